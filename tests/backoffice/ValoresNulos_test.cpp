// Every step of the direct import against a back office whose rows hold NULL in every column
// the steps read (but the ones its selections filter on): nothing stops, every NULL is written
// as 0, the empty text or the zero date, and the one thing no NULL can do is mark a client.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OrvendoTeste.h"
#include "backoffice/Orvendo.Receber.Clientes.h"
#include "backoffice/Orvendo.Receber.Contador.h"
#include "backoffice/Orvendo.Receber.DAV.h"
#include "backoffice/Orvendo.Receber.Empresa.h"
#include "backoffice/Orvendo.Receber.Finalizadoras.h"
#include "backoffice/Orvendo.Receber.Garcons.h"
#include "backoffice/Orvendo.Receber.Operadores.h"
#include "backoffice/Orvendo.Receber.Parcelamentos.h"
#include "backoffice/Orvendo.Receber.PreVenda.h"
#include "backoffice/Orvendo.Receber.Produtos.h"

namespace {

using teste::OrvendoTeste;

class ValoresNulosTest : public ::testing::Test {
 protected:
  // Replaces the back-office table or view `nome` by a view of one row with the same columns,
  // all NULL except those of `fixos` (column and SQL value).
  void TrocarPorNulos(const std::string& nome, bool visao, const std::map<std::string, std::string>& fixos = {}) {
    std::vector<std::string> colunas;
    {
      db::Consulta q = FTeste.Retaguarda().Consultar("SELECT FIRST 0 * FROM " + nome);
      for (int i = 0; i < q.NumeroColunas(); ++i) colunas.push_back(q.NomeColuna(i));
    }
    std::string lista, valores;
    for (const std::string& c : colunas) {
      lista += (lista.empty() ? "" : ", ") + c;
      const auto f = fixos.find(c);
      valores += (valores.empty() ? "" : ", ") + (f != fixos.end() ? f->second : "CAST(NULL AS VARCHAR(10))");
    }
    FTeste.MudarRetaguarda((visao ? "DROP VIEW " : "DROP TABLE ") + nome);
    FTeste.MudarRetaguarda("CREATE VIEW " + nome + " (" + lista + ") AS SELECT " + valores + " FROM RDB$DATABASE");
  }
  int64_t ContarPdv(const std::string& de) { return OrvendoTeste::Contar(FTeste.Pdv(), de); }

  OrvendoTeste FTeste;
};

TEST_F(ValoresNulosTest, NothingStopsAndNullBecomesZeroOrEmpty) {
  for (const char* tabela : {"TBEMPRESA", "TB_CONTADOR", "TBUSUARIO", "TB_GARCOM", "TBPARCELAMENTO", "TBFINALIZADORA",
                             "TB_PRODUTO_GRADE", "TB_PRODUTO_REFERENCIA", "TB_COMANDA_ITENS"})
    TrocarPorNulos(tabela, false,
                   {{"ID_PRODUTO", "0"}, {"ID_COMANDA", "0"}});  // the link of the sub-rows to document 0
  TrocarPorNulos("TBEAN", false, {{"EAN_IDPRODUTO", "0"}, {"EAN_CODEAN", "'78900000'"}});
  TrocarPorNulos("VW_CLIENTE_CARGA", true);
  TrocarPorNulos("VW_PRODUTO_CARGA", true);
  TrocarPorNulos("VW_PEDIDO", true, {{"SITUACAO", "'F'"}, {"SINCRONIZADO", "'N'"}});
  TrocarPorNulos("VW_PEDIDOITEM", true, {{"ID_PEDIDO", "0"}});
  TrocarPorNulos("VW_VENDA", true, {{"VEN_SITUACAO", "'F'"}, {"VEN_SINCRONIZADO", "'N'"}});
  TrocarPorNulos("VW_VENDAITEM", true, {{"VENI_IDVENDA", "0"}});
  FTeste.ExecutarRetaguarda("INSERT INTO TB_COMANDA (ID_COMANDA, SITUACAO, SINCRONIZADO) VALUES (0, 'F', 'N')");

  db::Conexao& pdv = FTeste.Pdv();
  db::Conexao& orvendo = FTeste.Orvendo();
  Orvendo::Receber::Empresa::Orvendo_AtualizarTabelaEmpresa(pdv, orvendo);
  Orvendo::Receber::Contador::AtualizarTabelaContador(pdv, orvendo);
  Orvendo::Receber::Operadores::AtualizarTabelaOperadores(pdv, orvendo);
  Orvendo::Receber::Garcons::AtualizarTabelaGarcom(pdv, orvendo);
  Orvendo::Receber::Parcelamentos::AtualizarTabelaParcelamentos(pdv, orvendo);
  Orvendo::Receber::Finalizadoras::AtualizarTabelaFinalizadoras(pdv, orvendo);
  Orvendo::Receber::Clientes::AtualizarTabelaClientes(pdv, orvendo);
  Orvendo::Receber::Produtos::AtualizarTabelaProdutos(pdv, orvendo);
  Orvendo::Receber::DAV::AtualizarTabelaDav(pdv, orvendo);
  EXPECT_NO_THROW(Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaComandas(pdv, orvendo));
  EXPECT_NO_THROW(Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaVendas(pdv, orvendo));

  const std::string log = FTeste.Log();
  // The client with no code is written as client 0, but "WHERE CLI_IDCLIENTE = <nothing>" marks
  // nothing and fails: the step's one line.
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELACLIENTES\": "), std::string::npos) << log;
  EXPECT_EQ(ContarPdv("TB_CLIENTE WHERE ID_CLIENTE = 0 AND NOME = '' AND SITUACAO = 'B' AND CPF_CNPJ = "
                      "'00000000000000' AND TELEFONE = '0000000000' AND VL_LIMITE = 0"),
            1);
  EXPECT_EQ(ContarPdv("TB_EMPRESA WHERE CNPJ = '' AND RAZAO_SOCIAL = '' AND CRT = 3"), 1);
  EXPECT_EQ(ContarPdv("TB_CONTADOR WHERE ID_CONTADOR = 0 AND NOME = ''"), 1);
  EXPECT_EQ(ContarPdv("TB_USUARIO WHERE ID_USUARIO = 0 AND TIPO = 'S' AND SENHA = '' AND NOME = ''"), 1);
  EXPECT_EQ(ContarPdv("TB_GARCOM WHERE ID_GARCOM = 0 AND SENHA = ''"), 1);
  EXPECT_EQ(ContarPdv("TB_PARCELAMENTO WHERE ID_PARCELAMENTO = 0 AND QT_PARCELA = 0"), 1);
  EXPECT_EQ(ContarPdv("TB_FINALIZADORA WHERE ID_FINALIZADORA = 0 AND VL_MAXIMO_TROCO = 0"), 1);
  EXPECT_EQ(ContarPdv("TB_PRODUTO WHERE ID_PRODUTO = 0 AND ALIQUOTA_TIPO = '' AND ALIQUOTA_VALOR = 0 AND "
                      "DESCRICAO = '' AND CSOSN = '' AND CFOP = 0"),
            1);
  EXPECT_EQ(ContarPdv("TB_PRODUTO_EAN WHERE ID_PRODUTO = 0 AND EAN = '78900000' AND UNIDADE = '' AND "
                      "MULTIPLICADOR = 0"),
            1);
  EXPECT_EQ(ContarPdv("TB_PRODUTO_GRADE WHERE ID_PRODUTO = 0 AND ID_GRADE = 0 AND COR = ''"), 1);
  EXPECT_EQ(ContarPdv("TB_PRODUTO_REFERENCIA WHERE ID_PRODUTO = 0 AND REFERENCIA = ''"), 1);
  EXPECT_EQ(ContarPdv("TB_DAV WHERE ID_DAV = 0 AND DT_CADASTRO = '1899-12-30' AND VL_TOTAL = 0"), 1);
  EXPECT_EQ(ContarPdv("TB_DAV_ITEM WHERE ID_DAV = 0 AND ID_ITEM = 1 AND ALIQUOTA_TIPO = '' AND CANCELADO = ''"), 1);
  EXPECT_EQ(ContarPdv("TB_PREVENDA WHERE ID_PREVENDA = 0 AND ID_VENDEDOR = 0"), 1);
  EXPECT_EQ(ContarPdv("TB_PREVENDA_ITEM WHERE ID_PREVENDA = 0 AND ID_ITEM = 1 AND QUANTIDADE = 0"), 1);
  EXPECT_EQ(OrvendoTeste::Texto(FTeste.Retaguarda(), "SELECT SINCRONIZADO FROM TB_COMANDA"), "S");
}

}  // namespace
