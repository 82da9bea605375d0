#include "export/EscritaArquivos.h"

#include <cerrno>

namespace Exportacao {
namespace {

// The name as the technician should read it in the log: a control character shown by its code
// ("#9"), since the log line must stay one line.
std::string NomeLegivel(std::string_view nome) {
  std::string r;
  for (const char c : nome) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32)
      r += "#" + std::to_string(u);
    else
      r += c;
  }
  return r;
}

}  // namespace

std::runtime_error FalhaDoArquivo(const TExportacao& exportacao, const std::exception& e) {
  std::string texto = exportacao.prefixo_arquivo;
  if (exportacao.arquivo_com_texto_do_sistema) texto += ArquivosXML::TextoErroSistema(e) + " - ";
  return std::runtime_error(texto + e.what());
}

void ExigirNomeValido(const TEntrega& entrega) {
  if (!NomeArquivoValido(entrega.arquivo))
    throw ArquivosXML::ErroGravacao("Nome de arquivo inválido \"" + NomeLegivel(entrega.arquivo) + "\"", EINVAL);
}

ArquivosXML::TColocacao Entregar(const TExportacao& exportacao, const TEntrega& entrega) {
  try {
    ExigirNomeValido(entrega);
    return ArquivosXML::SalvarArquivoXML(entrega.documento, entrega.arquivo);
  } catch (const std::exception& e) {
    throw FalhaDoArquivo(exportacao, e);
  }
}

}  // namespace Exportacao
