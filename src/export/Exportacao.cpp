#include "export/Exportacao.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "exchange/ArquivosXML.h"
#include "service/FuncoesXML.h"
#include "service/uFuncoes.h"

namespace Exportacao {
namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

// The printer's CRO (see TExecucao::CRO), with the printer as a parameter so that one preparation
// serves every row of the run.
const char* const kSqlCRO =
    "SELECT FIRST 1 CRO\n"
    "FROM TB_REDUCAOZ\n"
    "WHERE 1=1\n"
    "AND ECF = :ECF\n"
    "AND DT_MOVIMENTO BETWEEN (CURRENT_DATE - 15) and CURRENT_DATE\n"
    "ORDER BY TB_REDUCAOZ.DT_MOVIMENTO DESC";

db::Comando& Preparado(db::Conexao& conexao, std::optional<db::Comando>& comando, const char* sql) {
  if (!comando) comando.emplace(conexao.Preparar(sql));
  return *comando;
}

// The name as the technician should read it in the log: a control character shown by its code
// ("#9"), since the log line must stay one line.
std::string NomeLegivel(std::string_view nome) {
  std::string r;
  for (const char c : nome) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32) r += "#" + std::to_string(u);
    else r += c;
  }
  return r;
}

// Writes the document into ARQUIVOS/RECEBER under its name (see ArquivosXML::SalvarArquivoXML); a
// failure rises with the file stage's text.
void Entregar(const TExportacao& exportacao, const TEntrega& entrega) {
  try {
    if (!NomeArquivoValido(entrega.arquivo))
      throw ArquivosXML::ErroGravacao("Nome de arquivo inválido \"" + NomeLegivel(entrega.arquivo) + "\"", EINVAL);
    ArquivosXML::SalvarArquivoXML(entrega.documento, entrega.arquivo);
  } catch (const std::exception& e) {
    std::string texto = exportacao.prefixo_arquivo;
    if (exportacao.arquivo_com_texto_do_sistema) texto += ArquivosXML::TextoErroSistema(e) + " - ";
    throw std::runtime_error(texto + e.what());
  }
}

void RegistrarErro(const char* rotina, const char* texto) noexcept {
  try {
    GravarLog(TTipoLog::ERRO, "ERRO \"" + std::string(rotina) + "\": " + texto);
  } catch (...) {
    // Only building the line can fail, for lack of memory; the log itself never throws.
  }
}

void Percorrer(db::Conexao& conexao, const TExportacao& exportacao, TMontar montar) {
  const char* const prefixo_selecao = exportacao.selecao.prefixo;
  db::Consulta linhas = ComPrefixo(prefixo_selecao, [&] { return conexao.Abrir(exportacao.selecao.sql); });
  if (linhas.Eof()) return;
  TExecucao execucao(conexao, exportacao);
  while (!linhas.Eof()) {
    {
      const TEntrega entrega = montar(linhas, execucao);
      Entregar(exportacao, entrega);
      execucao.Marcar(entrega.marca);
      GravarLog(TTipoLog::RECEBER, entrega.linha);
    }  // the row's document is released before the next row is taken
    ComPrefixo(prefixo_selecao, [&] { linhas.Proximo(); });
  }
}

}  // namespace

TExecucao::TExecucao(db::Conexao& conexao, const TExportacao& exportacao)
    : conexao_(conexao), exportacao_(exportacao), consultas_(exportacao.consultas.size()) {}

db::Comando& TExecucao::Comando(size_t consulta) {
  return Preparado(conexao_, consultas_.at(consulta), exportacao_.consultas.at(consulta).sql);
}

int64_t TExecucao::CRO(int64_t ecf) {
  db::Comando& cmd = Preparado(conexao_, cro_, kSqlCRO);
  cmd.Inteiro("ECF", ecf);
  db::Consulta q = cmd.Abrir();
  if (q.Eof()) return 0;
  return FuncoesXML::CampoParaInteiro(q.Campo("CRO"));
}

void TExecucao::Marcar(const TParametros& parametros) {
  ComPrefixo(exportacao_.marca.prefixo, [&] {
    db::Comando& cmd = Preparado(conexao_, marca_, exportacao_.marca.sql);
    for (const auto& [nome, valor] : parametros) cmd.Definir(nome, valor);
    cmd.Executar();
  });
}

void Exportar(db::Conexao& conexao, const TExportacao& exportacao, TMontar montar) noexcept {
  try {
    Percorrer(conexao, exportacao, montar);
  } catch (const std::exception& e) {
    RegistrarErro(exportacao.rotina, e.what());
  } catch (...) {
    RegistrarErro(exportacao.rotina, "erro desconhecido");
  }
}

bool NomeArquivoValido(std::string_view nome) {
  if (nome.empty()) return false;
  for (const char c : nome) {
    if (static_cast<unsigned char>(c) < 32) return false;
    if (std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

std::string SemBrancosFinais(std::string_view texto) {
  const size_t fim = texto.find_last_not_of(' ');
  return std::string(fim == std::string_view::npos ? std::string_view() : texto.substr(0, fim + 1));
}

std::string Digitos(int64_t valor, int digitos) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*lld", digitos, static_cast<long long>(valor));
  return buf;
}

}  // namespace Exportacao
