// ReceberClientes: the client import of file mode, and the course every catalogue import
// (clients, operators, payment methods, installment plans) follows.
//
// The course, for a catalogue document such as tb_clientes.xml:
//  1. the file is looked for in ARQUIVOS/ENVIAR without regard to letter case
//     (TB_CLIENTES.XML will do); without one the import returns and logs nothing;
//  2. its schema is looked for in SCHEMAS the same way; a missing one is an error;
//  3. the file is validated against the schema before a single value is read;
//  4. the document is loaded and, when it holds records, each record is written in document
//     order with the statement prepared once (while 2 and 3 run), each execution committed on its
//     own; a statement that cannot be prepared fails here, after the file was found valid; then
//     the ENVIAR line "<document>: Atualizados %d registro(s)." counts the records;
//  5. the file is deleted (also when it held no record).
// Any error of 2 to 5 ends the import with one ERRO line "ERRO \"<routine>\": <message>"; the
// file stays for the next cycle and the records written before the error stay written. Writing
// the same file again gives the same table contents, every statement being an UPDATE OR INSERT on
// the table's key.
//
// Thread-safety: run by the worker thread on the phase's connection.
#pragma once

#include <exception>
#include <future>
#include <string>

#include "db/Firebird.h"
#include "exchange/ArquivosXML.h"
#include "exchange/XMLDocumento.h"

namespace ReceberClientes {

// Writes every "cliente" of tb_clientes.xml into TB_CLIENTE. Never raises: errors are logged.
void AtualizarTabelaClientes(db::Conexao& conexao) noexcept;

// One catalogue import: the name its ERRO lines carry, the base name of its document and schema
// ("tb_clientes" for tb_clientes.xml and tb_clientes.xsd) and its statement.
struct TCatalogo {
  const char* rotina;
  const char* documento;
  const char* sql;
};

namespace detalhe {
// Step 1: the incoming file, or an empty path when there is none.
std::string Localizar(const TCatalogo& catalogo);
// Steps 2 and 3: the counts the validation of `arquivo` made (see
// ValidacaoXML::ValidarArquivoRecebido). Raises when the schema is missing or the file is invalid.
XMLDocumento::TContagemFilhos Validar(const TCatalogo& catalogo, const std::string& arquivo);
void RegistrarTotal(const TCatalogo& catalogo, int total) noexcept;
void RegistrarErro(const TCatalogo& catalogo, const char* mensagem) noexcept;
}  // namespace detalhe

// The course above. `carregar` binds the root collection of the validated file, given the
// validation's counts;
// `gravar(item, comando)` binds one record's values to the prepared statement and says whether
// the record is written (the payment methods leave some out), raising on a value it cannot read.
// The executions run on a db::Fila, so the server writes one record while the next is read.
template <class Colecao, class Gravar>
void ImportarCatalogo(db::Conexao& conexao, const TCatalogo& catalogo,
                      Colecao (*carregar)(const std::string&, const XMLDocumento::TContagemFilhos*),
                      Gravar gravar) noexcept {
  try {
    const std::string arquivo = detalhe::Localizar(catalogo);
    if (arquivo.empty()) return;
    // The statement is prepared on the side while the file is validated and opened. Its failure
    // counts only once there is a record to write, where the import would have prepared it.
    std::future<db::Comando> preparo = conexao.AoLado([sql = catalogo.sql](db::Conexao& c) { return c.Preparar(sql); });
    const XMLDocumento::TContagemFilhos contagem = detalhe::Validar(catalogo, arquivo);
    const Colecao colecao = carregar(arquivo, &contagem);
    const int total = colecao.Count();
    if (total > 0) {
      db::Comando comando = preparo.get();
      db::Fila fila;
      fila.Produzir([&] {
        for (int i = 0; i < total; ++i)
          if (gravar(colecao.Get_Item(i), comando)) fila.Executar(comando);
      });
      detalhe::RegistrarTotal(catalogo, total);
    }
    ArquivosXML::ExcluirArquivo(arquivo);
  } catch (const std::exception& e) {
    detalhe::RegistrarErro(catalogo, e.what());
  } catch (...) {
    detalhe::RegistrarErro(catalogo, "erro desconhecido");
  }
}

}  // namespace ReceberClientes
