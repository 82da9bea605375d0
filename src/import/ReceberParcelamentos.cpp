/*
 * Joins the typed plan document to TB_PARCELAMENTO: ImportarCatalogo receives the statement, the
 * loader and GravarParcelamento, which binds one plan and queues its execution.
 */
#include "import/ReceberParcelamentos.h"

#include "exchange/tb_parcelamentos.h"
#include "import/ImportarArquivo.h"

namespace ReceberParcelamentos {

namespace {

// Without a MATCHING clause Firebird finds the row by primary key, so a plan sent again replaces
// the other columns of its row.
const ImportarArquivo::TCatalogo kParcelamentos{
    "AtualizarTabelaParcelamentos",
    kDocumento,
    {{"UPDATE OR INSERT INTO TB_PARCELAMENTO (ID_PARCELAMENTO, DESCRICAO, PRIMEIRA_AVISTA, DIFERENCA_1PARCELA, "
      "QT_PARCELA, INTERVALO) VALUES (:ID, :DESCRICAO, :PRIMEIRA_AVISTA, :DIFERENCA_1PARCELA, :QT_PARCELA, "
      ":INTERVALO)",
      ""}}};

tb_parcelamentos::TXMLParcelamentos Carregar(const ImportarArquivo::PArquivo& arquivo,
                                             const XMLDocumento::TContagemFilhos& contagem) {
  return tb_parcelamentos::CarregarParcelamentos(arquivo, &contagem);
}

// Unlike GravarFinalizadora, this leaves no code out: a plan of code 0 or 1 is written as well.
// All six parameters are bound each time, so no value carries over between plans.
void GravarParcelamento(const tb_parcelamentos::TXMLParcelamentos_parcelamento& plano,
                        ImportarArquivo::TPreparo& preparo, db::Fila& fila) {
  db::Comando& comando = preparo.Obter(0);
  comando.Inteiro("ID", plano.Get_codigo());
  comando.Texto("DESCRICAO", plano.Get_descricao());
  comando.Texto("PRIMEIRA_AVISTA", plano.Get_primeira_avista());
  comando.Texto("DIFERENCA_1PARCELA", plano.Get_diferenca_1parcela());
  comando.Inteiro("QT_PARCELA", plano.Get_parcelas_quantidade());
  comando.Inteiro("INTERVALO", plano.Get_parcelas_intervalo());
  fila.Executar(comando);
}

}  // namespace

void AtualizarTabelaParcelamentos(db::Conexao& conexao) noexcept {
  ImportarArquivo::ImportarCatalogo(conexao, kParcelamentos, &Carregar, &GravarParcelamento);
}

}  // namespace ReceberParcelamentos
