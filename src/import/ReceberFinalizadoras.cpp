/*
 * Hands ImportarCatalogo a catalogue entry and two callbacks: Carregar turns the document into its
 * typed root, and GravarFinalizadora binds one record to the prepared statement and puts its
 * execution on the queue. The file handling and the logging are left to ImportarArquivo.
 */
#include "import/ReceberFinalizadoras.h"

#include "exchange/tb_finalizadoras.h"
#include "import/ImportarArquivo.h"

namespace ReceberFinalizadoras {

namespace {

// There is no MATCHING clause, so Firebird looks the row up by primary key: a code already in the
// table has its row overwritten, a new one is inserted.
const ImportarArquivo::TCatalogo kFinalizadoras{
    "AtualizarTabelaFinalizadoras",
    kDocumento,
    {{"UPDATE OR INSERT INTO TB_FINALIZADORA (ID_FINALIZADORA, TIPO, DESCRICAO, ABRIR_GAVETA, "
      "SOLICITAR_SUPERVISOR, SOLICITAR_TEF, PERMITIR_TROCO, VL_MAXIMO_TROCO) VALUES (:ID, :TIPO, :DESCRICAO, "
      ":ABRIR_GAVETA, :SOLICITAR_SUPERVISOR, :SOLICITAR_TEF, :PERMITIR_TROCO, :VL_MAXIMO_TROCO)",
      ""}}};

tb_finalizadoras::TXMLFormas_pagamento Carregar(const ImportarArquivo::PArquivo& arquivo,
                                                const XMLDocumento::TContagemFilhos& contagem) {
  return tb_finalizadoras::CarregarFormasPagamento(arquivo, &contagem);
}

void GravarFinalizadora(const tb_finalizadoras::TXMLFormas_pagamento_forma_pagamento& forma,
                        ImportarArquivo::TPreparo& preparo, db::Fila& fila) {
  // The code is read first, so an empty one stops the file even on a record that is left out; a
  // record left out needs no statement.
  const int64_t codigo = forma.Get_codigo();
  // Codes 1, 0 and below leave here before another field is read; 2 is the first code written.
  if (codigo <= 1) return;
  // All eight parameters are bound for each record written, so none can keep a value of the record
  // before.
  db::Comando& comando = preparo.Obter(0);
  comando.Inteiro("ID", codigo);
  comando.Inteiro("TIPO", forma.Get_tipo());
  comando.Texto("DESCRICAO", forma.Get_descricao());
  comando.Texto("ABRIR_GAVETA", forma.Get_abre_gaveta());
  comando.Texto("SOLICITAR_SUPERVISOR", forma.Get_solicita_supervisor());
  comando.Texto("SOLICITAR_TEF", forma.Get_solicita_tef());
  comando.Texto("PERMITIR_TROCO", forma.Get_permite_troco());
  comando.Real("VL_MAXIMO_TROCO", forma.Get_vl_maximo_troco());
  fila.Executar(comando);
}

}  // namespace

void AtualizarTabelaFinalizadoras(db::Conexao& conexao) noexcept {
  ImportarArquivo::ImportarCatalogo(conexao, kFinalizadoras, &Carregar, &GravarFinalizadora);
}

}  // namespace ReceberFinalizadoras
