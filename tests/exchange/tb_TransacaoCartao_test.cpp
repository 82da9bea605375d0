/*
 * Writes a card transaction with one instalment, checks its declaration and two of its leaves,
 * then loads the saved bytes and compares the values. The two dates set with a time differ:
 * dt_transacao returns with its time, while dt_cancelamento is stored as a day.
 */
#include "exchange/tb_TransacaoCartao.h"

#include <gtest/gtest.h>

#include <fstream>

#include "export/FolhasXML.h"
#include "support/BancoTeste.h"

namespace {

using DataHora::TDateTime;
namespace ct = tb_TransacaoCartao;

TEST(tb_TransacaoCartao, WritesUtf8WithoutADeclaredEncodingAndReadsBack) {
  ct::TXMLCartao c = ct::NovoCartao();
  c.Set_dt_transacao(TDateTime::De(2024, 3, 5, 14, 7, 9));
  c.Set_rede("Conceição");
  c.Set_valor(150.5);
  c.Set_dt_cancelamento(TDateTime::De(2024, 3, 6, 10, 11, 12));
  c.Get_ecf().Set_sequencial(7);
  ct::Parcela p = c.Get_parcelas().Add();
  p.Set_nsu_parcela("1");
  p.Set_dt_vencimento(TDateTime::De(2024, 4, 5));

  const std::string bytes = c.OwnerDocument()->Texto();
  const teste::DocumentoLido folhas = teste::LerFolhas(bytes);
  EXPECT_EQ(folhas.declaracao, "<?xml version=\"1.0\"?>");
  // The indexes follow the setter calls above: dt_transacao is 0, rede 1, valor 2 and
  // dt_cancelamento 3. A setter added or moved before these shifts them.
  EXPECT_EQ(folhas.folhas[1], (std::pair<std::string, std::string>{"Cartao/rede", "Concei\xC3\xA7\xC3\xA3o"}));
  EXPECT_EQ(folhas.folhas[3], (std::pair<std::string, std::string>{"Cartao/dt_cancelamento", "06/03/2024"}));

  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "ct.xml";
  std::ofstream(arquivo, std::ios::binary) << bytes;
  ct::TXMLCartao lido = ct::CarregarCartao(arquivo);
  EXPECT_EQ(lido.Get_dt_transacao(), TDateTime::De(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(lido.Get_rede(), "Conceição");
  EXPECT_DOUBLE_EQ(lido.Get_valor(), 150.5);
  EXPECT_EQ(lido.Get_dt_cancelamento(), TDateTime::De(2024, 3, 6));  // the time of day was dropped
  EXPECT_EQ(lido.Get_nsu_cancelamento(), "");
  EXPECT_EQ(lido.Get_ecf().Get_sequencial(), 7);
  ASSERT_EQ(lido.Get_parcelas().Count(), 1);
  EXPECT_EQ(lido.Get_parcelas()[0].Get_dt_vencimento(), TDateTime::De(2024, 4, 5));
  // The instalment was given no valor, and a missing decimal reads as 0.
  EXPECT_DOUBLE_EQ(lido.Get_parcelas()[0].Get_valor(), 0);
}

}  // namespace
