// LancarDocumento: the course shared by the imports of one-document files (pre-sales, DAVs).
//
// A file gone before its turn is skipped without a word. Otherwise it is validated against its
// schema, loaded and written by `gravar`. It is deleted once written, and also when its own
// content cannot be read (no retry can help it); when the database refused or failed a
// statement it stays, so that the next cycle writes it again. Every failure rises with the
// routine's quoted name in front of its message.
//
// LancarCada runs that course for every waiting file of a kind, one file's failure not stopping
// the next.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Firebird.h"

#include "exchange/ArquivosXML.h"
#include "exchange/ValidacaoXML.h"
#include "exchange/XMLDocumento.h"
#include "service/uFuncoes.h"
#include "upgrade/dAtualizarBanco.h"

namespace LancarDocumento {

template <class Carregar, class Gravar>
void Lancar(const std::string& nome, const char* schema, const char* rotina, Carregar carregar, Gravar gravar) {
  const std::string arquivo = uFuncoes::DiretorioEnviar() + nome;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(arquivo, ec)) return;

  try {
    ValidacaoXML::ValidarArquivoRecebido(arquivo, schema);
    auto documento = carregar(arquivo);
    try {
      gravar(documento);
    } catch (const XMLDocumento::ErroXML&) {
      ArquivosXML::ExcluirArquivo(arquivo);
      throw;
    }
    ArquivosXML::ExcluirArquivo(arquivo);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("\"") + rotina + "\": " + e.what());
  }
}

// A statement of a run, prepared at its first use.
inline db::Comando& Preparado(db::Conexao& conexao, std::optional<db::Comando>& cmd, const char* sql) {
  if (!cmd) cmd.emplace(conexao.Preparar(sql));
  return *cmd;
}

// Runs `lancar(nome)` for each file of ARQUIVOS/ENVIAR matching `padrao` ("PV_*.XML"), in the
// order listed. A file's failure is logged as "<prefixo_arquivo><nome> - <message>" and the next
// file still runs; a failure outside the files as "ERRO \"<rotina>\": <message>".
template <class F>
void LancarCada(const char* padrao, const std::string& prefixo_arquivo, const char* rotina, F lancar) noexcept {
  using uFuncoes::GravarLog;
  using uFuncoes::TTipoLog;
  try {
    std::vector<std::string> lista;
    dAtualizarBanco::ListarArquivos(uFuncoes::DiretorioEnviar() + padrao, lista);
    for (const std::string& caminho : lista) {
      const std::string nome = std::filesystem::path(caminho).filename().string();
      try {
        lancar(nome);
      } catch (const std::exception& e) {
        GravarLog(TTipoLog::ERRO, prefixo_arquivo + nome + " - " + e.what());
      } catch (...) {
        GravarLog(TTipoLog::ERRO, prefixo_arquivo + nome + " - erro desconhecido");
      }
    }
  } catch (const std::exception& e) {
    GravarLog(TTipoLog::ERRO, std::string("ERRO \"") + rotina + "\": " + e.what());
  } catch (...) {
    GravarLog(TTipoLog::ERRO, std::string("ERRO \"") + rotina + "\": erro desconhecido");
  }
}

}  // namespace LancarDocumento
