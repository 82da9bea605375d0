/*
 * Builds a customer account in memory, checks the leaves of its XML text, then saves that text and
 * reads it back through the getters. The same bytes serve both halves, so a change to a written
 * format shows first in the leaf list and then in the values read.
 */
#include "exchange/tb_ContaCliente.h"

#include <gtest/gtest.h>

#include <fstream>

#include "export/FolhasXML.h"
#include "support/BancoTeste.h"

namespace {

using DataHora::TDateTime;
namespace cc = tb_ContaCliente;

TEST(tb_ContaCliente, WritesInWriteOrderInUtf8AndReadsBack) {
  cc::TXMLContaCliente c = cc::NovaContaCliente();
  c.Set_IdConta(4711);
  c.Set_DtHrAbertua(TDateTime::De(2024, 3, 5, 19, 30, 0));
  c.Set_QuantidadePessoas(4);
  // The nested part needs no separate creation step: setting a value through the getter is enough
  // for it to appear in the output.
  c.Get_RelatorioGerencial().Set_COO(88);
  c.Get_CupomFiscal().Set_CCF(45);
  cc::TXMLContaCliente_Itens_Item item = c.Get_Itens().Add();
  item.Set_DescricaoProduto("Feijão");
  item.Set_Quantidade(0.5);

  const std::string bytes = c.OwnerDocument()->Texto();
  const teste::DocumentoLido folhas = teste::LerFolhas(bytes);
  EXPECT_EQ(folhas.declaracao, "<?xml version=\"1.0\"?>");
  // The vector comparison checks paths, values, order and count together, so an extra or moved
  // element also fails. Moving a setter call above means moving its row here.
  const std::vector<std::pair<std::string, std::string>> esperado = {
      {"ContaCliente/IdConta", "4711"},
      {"ContaCliente/DtHrAbertua", "05/03/2024 19:30:00"},
      {"ContaCliente/QuantidadePessoas", "4"},
      {"ContaCliente/RelatorioGerencial/COO", "88"},
      {"ContaCliente/CupomFiscal/CCF", "45"},
      {"ContaCliente/Itens/Item/DescricaoProduto", "Feij\xC3\xA3o"},
      {"ContaCliente/Itens/Item/Quantidade", "0.500"},
  };
  EXPECT_EQ(folhas.folhas, esperado);

  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "cc.xml";
  std::ofstream(arquivo, std::ios::binary) << bytes;
  cc::TXMLContaCliente lido = cc::CarregarContaCliente(arquivo);
  EXPECT_EQ(lido.Get_IdConta(), 4711);
  EXPECT_EQ(lido.Get_DtHrAbertua(), TDateTime::De(2024, 3, 5, 19, 30, 0));
  EXPECT_THROW(lido.Get_DtHrFechamento(), XMLDocumento::ErroXML);  // absent: a date-time is required
  EXPECT_DOUBLE_EQ(lido.Get_ValorTotal(), 0);                      // absent: a decimal reads 0
  EXPECT_EQ(lido.Get_RelatorioGerencial().Get_COO(), 88);
  EXPECT_EQ(lido.Get_CupomFiscal().Get_CCF(), 45);
  // ASSERT stops the test here if the list is empty, so the indexing below never runs on a missing
  // item.
  ASSERT_EQ(lido.Get_Itens().Count(), 1);
  EXPECT_EQ(lido.Get_Itens()[0].Get_DescricaoProduto(), "Feijão");
  EXPECT_DOUBLE_EQ(lido.Get_Itens()[0].Get_Quantidade(), 0.5);
}

}  // namespace
