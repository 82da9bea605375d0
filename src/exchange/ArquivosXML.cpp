#include "exchange/ArquivosXML.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/ArquivoAberto.h"
#include "platform/Arquivos.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"

namespace ArquivosXML {
namespace {

namespace fs = std::filesystem;

bool NomeSimples(const std::string& nome) {
  return !nome.empty() && nome != "." && nome != ".." && nome.find('/') == std::string::npos &&
         nome.find('\0') == std::string::npos;
}


// Whether the entry exists and is not a folder (not following a link).
bool EntradaNaoPasta(const std::string& caminho) {
  const plataforma::TEntrada e = plataforma::ExaminarEntrada(caminho);
  return e.erro == 0 && e.tipo != plataforma::TEntrada::TTipo::Pasta;
}

}  // namespace

std::string TextoErroSistema(const std::exception& erro) {
  int numero = EINVAL;
  if (const auto* g = dynamic_cast<const ErroGravacao*>(&erro))
    numero = g->ErroSistema();
  else if (dynamic_cast<const std::bad_alloc*>(&erro))
    numero = ENOMEM;
  return std::system_category().message(numero);
}

TArquivoTemporario GravarTemporario(const XMLDocumento::TXMLDocumento& documento, const std::string& nome) {
  if (!NomeSimples(nome)) throw ErroGravacao("Nome de arquivo inválido \"" + nome + "\"", EINVAL);
  TArquivoTemporario arquivo{nome, documento.Texto()};
  try {
    plataforma::GravarArquivo(uDiretorios::DiretorioTemporario() + nome, arquivo.texto, 0644, true);
  } catch (const plataforma::ErroArquivo& f) {
    throw ErroGravacao(f.what(), f.ErroSistema());
  }
  return arquivo;
}

TArquivoTemporario GravarTemporario(const XMLDocumento::TXMLNode& raiz, const std::string& nome) {
  return GravarTemporario(*raiz.OwnerDocument(), nome);
}

namespace {

// How many times a name found free again after a refused rename is tried again: the back office
// takes files, it never puts any here, so the second try finds the name free for good.
constexpr int kTentativasNome = 3;

std::function<void(const std::string&)>& AntesDeComparar() {
  static std::function<void(const std::string&)> f;
  return f;
}

// Whether the file already under the final name holds these bytes; nullopt when the name is free
// again (the back office took the file after the rename was refused). A folder, or anything but a
// regular file, under that name is a failure of the hand-over, as a rename over it would be.
std::optional<bool> MesmosBytes(const std::string& final, const std::string& texto) {
  const std::optional<plataforma::TArquivoAberto> aberto = plataforma::TArquivoAberto::Abrir(final);
  if (!aberto) {
    const plataforma::TEntrada e = plataforma::ExaminarEntrada(final);
    if (e.erro == ENOENT) return std::nullopt;
    throw plataforma::ErroArquivo(final, e.erro != 0 ? e.erro : EISDIR);
  }
  if (aberto->Tamanho() != texto.size()) return false;
  return aberto->LerTudo(texto.size()) == texto;
}

}  // namespace

void DefinirAntesDeComparar(std::function<void(const std::string& final)> antes) {
  AntesDeComparar() = std::move(antes);
}

TColocacao ColocarEmReceber(const TArquivoTemporario& arquivo, TSincronizacao sincronizacao) {
  const std::string temporario = uDiretorios::DiretorioTemporario() + arquivo.nome;
  const std::string pasta_final = uDiretorios::DiretorioReceber();
  const std::string final = pasta_final + arquivo.nome;
  bool copiado = false;
  bool colocado = false;
  TColocacao r = TColocacao::Colocado;
  try {
    for (int tentativa = 1;; ++tentativa) {
      if (!copiado) {
        try {
          colocado = plataforma::RenomearSemSubstituir(temporario, final);
        } catch (const plataforma::ErroArquivo& f) {
          if (f.ErroSistema() != EXDEV) throw;
          // The folders are on different file systems: the text is written beside its final name
          // and renamed into place, so the back office never sees it half-written.
          copiado = true;
        }
      }
      if (copiado) colocado = plataforma::GravarArquivoNovo(final, arquivo.texto, 0644);
      if (colocado) break;
      if (const auto& antes = AntesDeComparar()) antes(final);
      const std::optional<bool> mesmos = MesmosBytes(final, arquivo.texto);
      if (mesmos) {
        r = *mesmos ? TColocacao::JaEntregue : TColocacao::Ocupado;
        break;
      }
      // The file was taken meanwhile: the name is free, and the hand-over goes on. Should the
      // name keep changing hands, the document waits for a later hand-over, as for a file there.
      if (tentativa == kTentativasNome) {
        r = TColocacao::Ocupado;
        break;
      }
    }
    // The name made durable, unless the copy did it already.
    if (r != TColocacao::Ocupado && !(copiado && colocado) && sincronizacao == TSincronizacao::Arquivo)
      plataforma::SincronizarPasta(pasta_final);
  } catch (const plataforma::ErroArquivo& f) {
    throw ErroGravacao("ERRO: Não foi possível salvar o arquivo \"" + final +
                           "\", MENSAGEM: " + plataforma::TextoErroSistema(f.ErroSistema()),
                       f.ErroSistema());
  }
  if (copiado)
    ExcluirArquivo(temporario);
  else if (r != TColocacao::Colocado)
    DescartarTemporario(arquivo.nome);
  return r;
}

TColocacao SalvarArquivoXML(const XMLDocumento::TXMLDocumento& documento, const std::string& nome) {
  const TArquivoTemporario arquivo = GravarTemporario(documento, nome);
  try {
    return ColocarEmReceber(arquivo, TSincronizacao::Arquivo);
  } catch (const ErroGravacao& e) {
    uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, e.what());
    throw;
  }
}

TColocacao SalvarArquivoXML(const XMLDocumento::TXMLNode& raiz, const std::string& nome) {
  return SalvarArquivoXML(*raiz.OwnerDocument(), nome);
}

void SincronizarPastaReceber() {
  const std::string pasta = uDiretorios::DiretorioReceber();
  try {
    plataforma::SincronizarPasta(pasta);
  } catch (const plataforma::ErroArquivo& f) {
    const std::string mensagem = "ERRO: Não foi possível salvar os arquivos em \"" + pasta +
                                 "\", MENSAGEM: " + plataforma::TextoErroSistema(f.ErroSistema());
    uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, mensagem);
    throw ErroGravacao(mensagem, f.ErroSistema());
  }
}

void DescartarTemporario(const std::string& nome) noexcept {
  try {
    if (NomeSimples(nome)) plataforma::RemoverArquivo(uDiretorios::DiretorioTemporario() + nome);
  } catch (...) {
    // Only building the path can fail, for lack of memory: the file then stays, harmless.
  }
}

void ExcluirArquivo(const std::string& caminho) noexcept {
  const int erro = plataforma::RemoverArquivo(caminho);
  if (erro == 0) return;
  try {
    uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, "ERRO: Não foi possível excluir o arquivo \"" + caminho +
                                                      "\", MENSAGEM: " + plataforma::TextoErroSistema(erro));
  } catch (...) {
    // Building the message can only fail for lack of memory; the log itself never throws.
  }
}

std::string LocalizarArquivo(const std::string& pasta, std::string_view nome) {
  if (nome.empty() || pasta.empty()) return {};
  const std::string base = pasta.back() == '/' ? pasta : pasta + "/";
  std::error_code ec;
  const std::string exato = base + std::string(nome);
  if (EntradaNaoPasta(exato)) return exato;

  std::string achado;
  fs::directory_iterator it(base, ec);
  if (ec) return {};
  for (const fs::directory_iterator fim; it != fim; it.increment(ec)) {
    if (ec) break;
    const std::string entrada = it->path().filename().string();
    if (!uTexto::IgualSemCaixa(entrada, nome)) continue;
    if (!EntradaNaoPasta(base + entrada)) continue;
    if (achado.empty() || entrada < achado) achado = entrada;
  }
  return achado.empty() ? std::string() : base + achado;
}

}  // namespace ArquivosXML
