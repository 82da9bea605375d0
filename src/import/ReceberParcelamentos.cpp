#include "import/ReceberParcelamentos.h"

#include "exchange/tb_parcelamentos.h"
#include "import/ReceberClientes.h"

namespace ReceberParcelamentos {

namespace {

const ReceberClientes::TCatalogo kParcelamentos{
    "AtualizarTabelaParcelamentos", "tb_parcelamentos",
    "UPDATE OR INSERT INTO TB_PARCELAMENTO (ID_PARCELAMENTO, DESCRICAO, PRIMEIRA_AVISTA, DIFERENCA_1PARCELA, "
    "QT_PARCELA, INTERVALO) VALUES (:ID, :DESCRICAO, :PRIMEIRA_AVISTA, :DIFERENCA_1PARCELA, :QT_PARCELA, "
    ":INTERVALO)"};

bool GravarParcelamento(const tb_parcelamentos::TXMLParcelamentos_parcelamento& plano, db::Comando& comando) {
  comando.Inteiro("ID", plano.Get_codigo());
  comando.Texto("DESCRICAO", plano.Get_descricao());
  comando.Texto("PRIMEIRA_AVISTA", plano.Get_primeira_avista());
  comando.Texto("DIFERENCA_1PARCELA", plano.Get_diferenca_1parcela());
  comando.Inteiro("QT_PARCELA", plano.Get_parcelas_quantidade());
  comando.Inteiro("INTERVALO", plano.Get_parcelas_intervalo());
  return true;
}

}  // namespace

void AtualizarTabelaParcelamentos(db::Conexao& conexao) noexcept {
  ReceberClientes::ImportarCatalogo(conexao, kParcelamentos, &tb_parcelamentos::CarregarParcelamentos,
                                    &GravarParcelamento);
}

}  // namespace ReceberParcelamentos
