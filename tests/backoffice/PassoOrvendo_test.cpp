// What every direct-mode step shares: a step whose back-office rows are none prepares nothing on
// the point of sale, so a point-of-sale database that lacks the step's table logs nothing.
#include "backoffice/PassoOrvendo.h"

#include <gtest/gtest.h>

#include "OrvendoTeste.h"
#include "backoffice/Orvendo.Receber.Contador.h"
#include "backoffice/Orvendo.Receber.Finalizadoras.h"
#include "backoffice/Orvendo.Receber.Garcons.h"
#include "backoffice/Orvendo.Receber.Operadores.h"
#include "backoffice/Orvendo.Receber.Parcelamentos.h"
#include "backoffice/Orvendo.Receber.Produtos.h"

namespace {

TEST(PassoOrvendo, AStepWithNoRowsPreparesAndLogsNothing) {
  teste::OrvendoTeste teste;
  struct Caso {
    const char* tabela;  // of the point of sale, dropped
    void (*passo)(db::Conexao&, db::Conexao&) noexcept;
  } casos[] = {
      {"TB_CONTADOR", Orvendo::Receber::Contador::AtualizarTabelaContador},
      {"TB_FINALIZADORA", Orvendo::Receber::Finalizadoras::AtualizarTabelaFinalizadoras},
      {"TB_GARCOM", Orvendo::Receber::Garcons::AtualizarTabelaGarcom},
      {"TB_USUARIO", Orvendo::Receber::Operadores::AtualizarTabelaOperadores},
      {"TB_PARCELAMENTO", Orvendo::Receber::Parcelamentos::AtualizarTabelaParcelamentos},
      {"TB_PRODUTO_GRADE", Orvendo::Receber::Produtos::AtualizarTabelaProdutos},
  };
  for (const Caso& c : casos) teste.Pdv().ExecutarTexto(std::string("DROP TABLE ") + c.tabela);
  for (const Caso& c : casos) {
    c.passo(teste.Pdv(), teste.Orvendo());
    EXPECT_EQ(teste.LinhasErro(), 0) << c.tabela << "\n" << teste.Log();
  }
}

}  // namespace
