// LancarDocumento: the course shared by the imports of one-document files (pre-sales, DAVs).
//
// A file gone before its turn is skipped without a word. Otherwise it is validated against its
// schema, loaded and written by `gravar`. It is deleted once written, and also when its own
// content cannot be read (no retry can help it); when the database refused or failed a
// statement it stays, so that the next cycle writes it again. Every failure rises with the
// routine's quoted name in front of its message.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "exchange/ArquivosXML.h"
#include "exchange/ValidacaoXML.h"
#include "exchange/XMLDocumento.h"
#include "service/uFuncoes.h"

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

}  // namespace LancarDocumento
