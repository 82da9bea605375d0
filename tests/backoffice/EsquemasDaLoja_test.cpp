// The direct import against back offices whose schema is not ours and whose rows change while a
// step copies them: keys given as text, child rows edited, added or removed during the copy, a
// mark meeting an edit committed meanwhile, and the states a point of sale keeps its documents
// in. For each, what the step leaves is compared with what the per-document selections and the
// per-row marks, with the number written into the statement, leave.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "OrvendoTeste.h"
#include "backoffice/Orvendo.Receber.Clientes.h"
#include "backoffice/Orvendo.Receber.DAV.h"
#include "backoffice/Orvendo.Receber.PreVenda.h"
#include "backoffice/Orvendo.Receber.Produtos.h"

namespace {

using teste::OrvendoTeste;

// A document step as the per-document selection and the per-row mark take it.
struct Documentos {
  const char* selecao;  // its documents, their number first
  const char* itens;    // the selection of one document's items, the number to follow ("... where id_pedido=")
  const char* produto;  // the items' product column
  const char* marca;    // the mark of one document, the number to follow
  const char* marcados;  // the documents marked, in number order
  const char* pdv;       // the point of sale's items of one document in item order, the number to follow
};

const Documentos kPedidos = {"select ID_PEDIDO from vw_pedido where situacao='F' and sincronizado='N'",
                             "select ID_PRODUTO from vw_pedidoitem where id_pedido=", "ID_PRODUTO",
                             "UPDATE TB_PEDIDO SET SINCRONIZADO='S' WHERE ID_PEDIDO=",
                             "SELECT ID_PEDIDO FROM TB_PEDIDO WHERE SINCRONIZADO = 'S' ORDER BY 1",
                             "SELECT ID_PRODUTO FROM TB_DAV_ITEM WHERE ID_DAV = %s ORDER BY ID_ITEM"};
const Documentos kComandas = {"select id_comanda from TB_COMANDA where situacao='F' and sincronizado='N'",
                              "select id_produto from TB_COMANDA_ITENS where ID_COMANDA=", "id_produto",
                              "UPDATE TB_COMANDA SET SINCRONIZADO='S' WHERE id_comanda=",
                              "SELECT ID_COMANDA FROM TB_COMANDA WHERE SINCRONIZADO = 'S' ORDER BY 1",
                              "SELECT ID_PRODUTO FROM TB_PREVENDA_ITEM WHERE ID_PREVENDA = %s ORDER BY ID_ITEM"};
const Documentos kVendas = {"select VEN_IDVENDA from vw_venda where ven_situacao='F' and ven_sincronizado='N'",
                            "select VENI_IDPRODUTO from VW_VENDAITEM where VENI_IDVENDA=", "VENI_IDPRODUTO",
                            "UPDATE TBVENDA SET VEN_SINCRONIZADO='S' WHERE VEN_IDVENDA=",
                            "SELECT VEN_IDVENDA FROM TBVENDA WHERE VEN_SINCRONIZADO = 'S' ORDER BY 1",
                            "SELECT ID_PRODUTO FROM TB_PREVENDA_ITEM WHERE ID_PREVENDA = %s ORDER BY ID_ITEM"};

class EsquemasDaLojaTest : public ::testing::Test {
 protected:
  // The first column of every row of `sql`, joined by commas.
  static std::vector<std::string> Linhas(db::Conexao& c, const std::string& sql) {
    std::vector<std::string> r;
    for (db::Consulta q = c.Consultar(sql); !q.Eof(); q.Proximo()) r.push_back(q.Texto(q.NomeColuna(0)));
    return r;
  }
  static std::string Lista(db::Conexao& c, const std::string& sql) {
    std::string r;
    for (const std::string& l : Linhas(c, sql)) r += (r.empty() ? "" : ",") + l;
    return r;
  }
  static std::string Trocar(std::string sql, const std::string& n) { return sql.replace(sql.find("%s"), 2, n); }

  // What the per-document selections and the per-row marks leave for the documents `d` offers
  // now: each document's items ("7:71,72 12:121 ") and, after the marks, run in a transaction
  // that is then undone, the documents marked.
  struct Resultado {
    std::string itens, marcados;
  };
  Resultado PelaParte(const Documentos& d) {
    db::Conexao& r = FTeste.Retaguarda();
    Resultado res;
    const std::vector<std::string> numeros = Linhas(r, d.selecao);
    for (const std::string& n : numeros) res.itens += n + ":" + Lista(r, d.itens + n) + " ";
    db::Transacao t(r);
    for (const std::string& n : numeros) r.Executar(d.marca + n);
    res.marcados = Lista(r, d.marcados);
    t.Desfazer();
    return res;
  }
  // What the step left of the documents numbered `numeros` (as PelaParte gives them) and the
  // documents marked now.
  Resultado PeloPasso(const Documentos& d, const Resultado& parte) {
    Resultado res;
    for (size_t i = 0, f; i < parte.itens.size(); i = f + 1) {
      f = parte.itens.find(' ', i);
      const std::string n = parte.itens.substr(i, parte.itens.find(':', i) - i);
      res.itens += n + ":" + Lista(FTeste.Pdv(), Trocar(d.pdv, n)) + " ";
    }
    res.marcados = Lista(FTeste.Retaguarda(), d.marcados);
    return res;
  }

  void Pedido(int id) {
    FTeste.ExecutarRetaguarda("INSERT INTO TB_PEDIDO (ID_PEDIDO, DT_CADASTRO, ID_CLIENTE, ID_USUARIO, VL_PEDIDO, "
                              "SITUACAO, SINCRONIZADO) VALUES (" +
                              std::to_string(id) + ", '2026-05-20', 11, 2, 99.5, 'F', 'N')");
  }
  void ItemPedido(int pedido, int item, int produto) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TB_PEDIDO_ITEM (ID_PEDIDO, ID_ITEM, ID_PRODUTO, QT_PEDIDA, ID_UNIDADE, VL_UNITARIO, VL_DESCONTO, "
        "IMPOSTO_TIPO, IMPOSTO_ALIQUOTA, CANCELADO) VALUES (" +
        std::to_string(pedido) + ", " + std::to_string(item) + ", " + std::to_string(produto) +
        ", 1.5, 'UN', 10, 0, 'T', 12, 'N')");
  }
  void Comanda(int id) {
    FTeste.ExecutarRetaguarda("INSERT INTO TB_COMANDA (ID_COMANDA, ID_VENDEDOR, SITUACAO, SINCRONIZADO) VALUES (" +
                              std::to_string(id) + ", 7, 'F', 'N')");
  }
  void ItemComanda(int comanda, int item, int produto) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TB_COMANDA_ITENS (ID_COMANDA, ID_ITEM, ID_PRODUTO, QUANTIDADE, VLR_DESCONTO, CANCELADO) VALUES (" +
        std::to_string(comanda) + ", " + std::to_string(item) + ", " + std::to_string(produto) + ", 2, 0, 'N')");
  }
  void Venda(int id) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TBVENDA (VEN_IDVENDA, VEN_IDUSUARIO, VEN_SITUACAO, VEN_SINCRONIZADO) VALUES (" +
        std::to_string(id) + ", 8, 'F', 'N')");
  }
  void ItemVenda(int venda, int item, int produto) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TBVENDAITEM (VENI_IDVENDA, VENI_ITEM, VENI_IDPRODUTO, VENI_QUANTIDADE, VENI_VLRDESCONTO, "
        "VENI_CANCELADO) VALUES (" +
        std::to_string(venda) + ", " + std::to_string(item) + ", " + std::to_string(produto) + ", 3, 0, 'N')");
  }
  void Produto(int id) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TBPRODUTO (PROD_IDPRODUTO, PROD_DESCRICAO, PROD_TPTRIBUTACAO, PROD_IMPOSTO, PROD_UNIDADE, "
        "PROD_VLRVENDA) VALUES (" +
        std::to_string(id) + ", 'PRODUTO', 'T', 18, 'UN', 10)");
    FTeste.ExecutarRetaguarda("INSERT INTO TBEAN VALUES (" + std::to_string(id) + ", '7890000" + std::to_string(id) +
                              "', 'UN', 12)");
  }
  std::string ProdutosMarcados() {
    return Lista(FTeste.Retaguarda(), "SELECT PROD_IDPRODUTO FROM TBPRODUTO WHERE PROD_SINCRONIZADO = 'S' ORDER BY 1");
  }
  std::string Pdv(const std::string& sql) { return OrvendoTeste::Texto(FTeste.Pdv(), sql); }
  void Davs() { Orvendo::Receber::DAV::AtualizarTabelaDav(FTeste.Pdv(), FTeste.Orvendo()); }
  void Comandas() { Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaComandas(FTeste.Pdv(), FTeste.Orvendo()); }
  void Vendas() { Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaVendas(FTeste.Pdv(), FTeste.Orvendo()); }
  void Produtos() { Orvendo::Receber::Produtos::AtualizarTabelaProdutos(FTeste.Pdv(), FTeste.Orvendo()); }
  // How many times the log holds `texto` (upper case, as the log writes it).
  int NoLog(const std::string& texto) {
    const std::string log = FTeste.Log();
    int n = 0;
    for (size_t p = log.find(texto); p != std::string::npos; p = log.find(texto, p + 1)) ++n;
    return n;
  }

  OrvendoTeste FTeste;
};

// Items views that give the document's number as text: VARCHAR with leading zeros ('007'), CHAR
// padded with blanks ('9         ', '007       '). The server compares them with the number as
// numbers, in the per-document selection and in the step alike.
TEST_F(EsquemasDaLojaTest, ItemsWhoseDocumentNumberIsTextAreFoundAsThePerDocumentSelectionFindsThem) {
  FTeste.MudarRetaguarda(
      "RECREATE VIEW VW_PEDIDOITEM (ID_PEDIDO, ID_ITEM, ID_PRODUTO, QT_PEDIDA, ID_UNIDADE, VL_UNITARIO, VL_DESCONTO, "
      "IMPOSTO_TIPO, IMPOSTO_ALIQUOTA, CANCELADO) AS SELECT CAST(LPAD(I.ID_PEDIDO, 3, '0') AS VARCHAR(10)), "
      "I.ID_ITEM, I.ID_PRODUTO, I.QT_PEDIDA, I.ID_UNIDADE, I.VL_UNITARIO, I.VL_DESCONTO, I.IMPOSTO_TIPO, "
      "I.IMPOSTO_ALIQUOTA, I.CANCELADO FROM TB_PEDIDO_ITEM I");
  FTeste.MudarRetaguarda(
      "RECREATE VIEW VW_VENDAITEM (VENI_IDVENDA, VENI_ITEM, VENI_IDPRODUTO, VENI_QUANTIDADE, VENI_VLRUNITARIO, "
      "VENI_VLRDESCONTO, VENI_CANCELADO) AS SELECT CAST(IIF(I.VENI_IDVENDA = 7, '007', "
      "CAST(I.VENI_IDVENDA AS VARCHAR(10))) AS CHAR(10)), I.VENI_ITEM, I.VENI_IDPRODUTO, I.VENI_QUANTIDADE, I.VENI_VLRUNITARIO, I.VENI_VLRDESCONTO, "
      "I.VENI_CANCELADO FROM TBVENDAITEM I");
  Pedido(7);
  ItemPedido(7, 1, 71);
  ItemPedido(7, 2, 72);
  Pedido(12);
  ItemPedido(12, 1, 121);
  // DAV 7 is at the point of sale already, open, with two items of an earlier version.
  FTeste.ExecutarPdv("INSERT INTO TB_DAV (ID_DAV, SITUACAO, VL_TOTAL) VALUES (7, 'L', 1)");
  FTeste.ExecutarPdv("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO) VALUES (7, 1, 701)");
  FTeste.ExecutarPdv("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO) VALUES (7, 2, 702)");
  Venda(9);
  ItemVenda(9, 1, 91);
  Venda(7);
  ItemVenda(7, 1, 171);
  ItemVenda(7, 2, 172);

  const Resultado pedidos = PelaParte(kPedidos);
  const Resultado vendas = PelaParte(kVendas);
  EXPECT_EQ(pedidos.itens, "7:71,72 12:121 ") << "the fixture gives each order its items";
  EXPECT_EQ(vendas.itens, "9:91 7:171,172 ");
  Davs();
  Vendas();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  const Resultado davs = PeloPasso(kPedidos, pedidos);
  EXPECT_EQ(davs.itens, pedidos.itens);
  EXPECT_EQ(davs.marcados, pedidos.marcados);
  const Resultado prevendas = PeloPasso(kVendas, vendas);
  EXPECT_EQ(prevendas.itens, vendas.itens);
  EXPECT_EQ(prevendas.marcados, vendas.marcados);
}

// A client code given as text: the client is marked as the mark with the code written into it
// marks it, and is not copied again.
TEST_F(EsquemasDaLojaTest, AClientCodeGivenAsTextIsMarked) {
  for (int id : {7, 12})
    FTeste.ExecutarRetaguarda("INSERT INTO TBCLIENTE (CLI_IDCLIENTE, CLI_NOME, CLI_SITUACAO) VALUES (" +
                              std::to_string(id) + ", 'Cliente', 'L')");
  FTeste.MudarRetaguarda(
      "RECREATE VIEW VW_CLIENTE_CARGA (CLI_CODCLIENTE, CLI_SITUACAO, CLI_NOME, CLI_VLRLIMITE, CLI_TPPESSOA, "
      "CLI_CPFCNPJ, CLI_FONE, CLI_ENDERECO, CLI_COMPLEMENTO, CLI_BAIRRO, CLI_CIDADE, CLI_UF, CLI_CEP, CLI_OBSERVACAO) "
      "AS SELECT CAST(LPAD(C.CLI_IDCLIENTE, 3, '0') AS VARCHAR(10)), C.CLI_SITUACAO, C.CLI_NOME, C.CLI_VLRLIMITE, "
      "C.CLI_TPPESSOA, C.CLI_CPFCNPJ, C.CLI_FONE, C.CLI_ENDERECO, C.CLI_COMPLEMENTO, C.CLI_BAIRRO, C.CLI_CIDADE, "
      "C.CLI_UF, C.CLI_CEP, C.CLI_OBSERVACAO FROM TBCLIENTE C WHERE COALESCE(C.CLI_SINCRONIZADO, 'N') <> 'S'");
  std::vector<std::string> marcas;
  for (const std::string& codigo : Linhas(FTeste.Retaguarda(), "SELECT CLI_CODCLIENTE FROM VW_CLIENTE_CARGA"))
    marcas.push_back("UPDATE TBCLIENTE SET CLI_SINCRONIZADO = 'S' WHERE CLI_IDCLIENTE=" + codigo);
  std::string pela_parte;
  {
    db::Transacao t(FTeste.Retaguarda());
    for (const std::string& m : marcas) FTeste.Retaguarda().Executar(m);
    pela_parte = Lista(FTeste.Retaguarda(), "SELECT CLI_IDCLIENTE FROM TBCLIENTE WHERE CLI_SINCRONIZADO = 'S'");
    t.Desfazer();
  }
  EXPECT_EQ(pela_parte, "7,12");

  Orvendo::Receber::Clientes::AtualizarTabelaClientes(FTeste.Pdv(), FTeste.Orvendo());

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(Lista(FTeste.Pdv(), "SELECT ID_CLIENTE FROM TB_CLIENTE ORDER BY 1"), "7,12");
  EXPECT_EQ(Lista(FTeste.Retaguarda(), "SELECT CLI_IDCLIENTE FROM TBCLIENTE WHERE CLI_SINCRONIZADO = 'S'"),
            pela_parte);
  FTeste.LimparLog();
  Orvendo::Receber::Clientes::AtualizarTabelaClientes(FTeste.Pdv(), FTeste.Orvendo());
  EXPECT_EQ(FTeste.Log(), "") << "nothing is copied again";
}

// Child rows changed between the step's reading and its marks: an order's item edited (its
// quantity), an item added to another, a comanda's item edited, a product's bar code given
// another unit or multiplier. The document or product is copied as it was read and stays
// unsynchronized; the next cycle brings the change, and leaves what the per-document selections
// and the per-row marks leave. The orders' items come from a view of two tables, which has no
// record versions.
TEST_F(EsquemasDaLojaTest, AnEditToAChildRowDuringTheCopyArrivesAtTheNextCycle) {
  FTeste.MudarRetaguarda(
      "RECREATE VIEW VW_PEDIDOITEM (ID_PEDIDO, ID_ITEM, ID_PRODUTO, QT_PEDIDA, ID_UNIDADE, VL_UNITARIO, VL_DESCONTO, "
      "IMPOSTO_TIPO, IMPOSTO_ALIQUOTA, CANCELADO) AS SELECT P.ID_PEDIDO, I.ID_ITEM, I.ID_PRODUTO, I.QT_PEDIDA, "
      "I.ID_UNIDADE, I.VL_UNITARIO, I.VL_DESCONTO, I.IMPOSTO_TIPO, I.IMPOSTO_ALIQUOTA, I.CANCELADO FROM TB_PEDIDO P "
      "JOIN TB_PEDIDO_ITEM I ON I.ID_PEDIDO = P.ID_PEDIDO");
  for (int id = 1; id <= 3; ++id) {
    Pedido(id);
    ItemPedido(id, 1, 10 * id + 1);
    Comanda(id);
    ItemComanda(id, 1, 10 * id + 2);
    Produto(id);
  }
  FTeste.NaRetaguardaAoGravar("TB_DAV", "NEW.ID_DAV = 1",
                              "EXECUTE BLOCK AS BEGIN UPDATE TB_PEDIDO_ITEM SET QT_PEDIDA = 9 WHERE ID_PEDIDO = 2; "
                              "INSERT INTO TB_PEDIDO_ITEM (ID_PEDIDO, ID_ITEM, ID_PRODUTO, QT_PEDIDA) VALUES (3, 2, "
                              "399, 1); END");
  FTeste.NaRetaguardaAoGravar("TB_PREVENDA", "NEW.ID_PREVENDA = 1",
                              "UPDATE TB_COMANDA_ITENS SET QUANTIDADE = 7 WHERE ID_COMANDA = 3");
  FTeste.NaRetaguardaAoGravar("TB_PRODUTO", "NEW.ID_PRODUTO = 1",
                              "EXECUTE BLOCK AS BEGIN UPDATE TBEAN SET EAN_IDUNIDADE = 'CX' WHERE EAN_IDPRODUTO = 2; "
                              "UPDATE TBEAN SET EAN_MULTIPLICADOR = 6 WHERE EAN_IDPRODUTO = 3; END");

  Produtos();
  Davs();
  Comandas();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(Lista(FTeste.Retaguarda(), "SELECT LIST(QT_PEDIDA) FROM TB_PEDIDO_ITEM WHERE ID_PEDIDO = 2"), "9.000")
      << "the edits were committed during the copy";
  // Copied as read, and not marked.
  EXPECT_EQ(Lista(FTeste.Retaguarda(), kPedidos.marcados), "1");
  EXPECT_EQ(Pdv("SELECT QUANTIDADE FROM TB_DAV_ITEM WHERE ID_DAV = 2"), "1.5");
  EXPECT_EQ(Lista(FTeste.Pdv(), "SELECT ID_PRODUTO FROM TB_DAV_ITEM WHERE ID_DAV = 3"), "31");
  EXPECT_EQ(Lista(FTeste.Retaguarda(), kComandas.marcados), "1,2");
  EXPECT_EQ(Pdv("SELECT QUANTIDADE FROM TB_PREVENDA_ITEM WHERE ID_PREVENDA = 3"), "2");
  EXPECT_EQ(ProdutosMarcados(), "1");
  EXPECT_EQ(Lista(FTeste.Pdv(), "SELECT UNIDADE || MULTIPLICADOR FROM TB_PRODUTO_EAN WHERE ID_PRODUTO > 1 ORDER BY "
                                "ID_PRODUTO"),
            "UN12,UN12");

  const Resultado pedidos = PelaParte(kPedidos);
  const Resultado comandas = PelaParte(kComandas);
  Produtos();
  Davs();
  Comandas();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  const Resultado davs = PeloPasso(kPedidos, pedidos);
  EXPECT_EQ(davs.itens, pedidos.itens);
  EXPECT_EQ(davs.itens, "2:21 3:31,399 ");
  EXPECT_EQ(davs.marcados, pedidos.marcados);
  EXPECT_EQ(Pdv("SELECT QUANTIDADE FROM TB_DAV_ITEM WHERE ID_DAV = 2"), "9");
  const Resultado prevendas = PeloPasso(kComandas, comandas);
  EXPECT_EQ(prevendas.itens, comandas.itens);
  EXPECT_EQ(prevendas.marcados, comandas.marcados);
  EXPECT_EQ(Pdv("SELECT QUANTIDADE FROM TB_PREVENDA_ITEM WHERE ID_PREVENDA = 3"), "7");
  EXPECT_EQ(ProdutosMarcados(), "1,2,3");
  EXPECT_EQ(Lista(FTeste.Pdv(), "SELECT UNIDADE || MULTIPLICADOR FROM TB_PRODUTO_EAN WHERE ID_PRODUTO > 1 ORDER BY "
                                "ID_PRODUTO"),
            "CX12,UN6");
}

// A back-office edit of a product, committed while the product's mark waits for the row the edit
// held: that product stays for the next cycle, with one NORMAL line, and the others are marked.
TEST_F(EsquemasDaLojaTest, AMarkMeetingACommittedEditLeavesThatRowForTheNextCycle) {
  for (int id = 1; id <= 4; ++id) Produto(id);
  db::Conexao monitor(FTeste.BancoRetaguarda().Parametros());
  monitor.Abrir();
  {
    db::Transacao edicao(FTeste.Retaguarda());
    FTeste.ExecutarRetaguarda("UPDATE TBPRODUTO SET PROD_VLRVENDA = 99 WHERE PROD_IDPRODUTO = 2");
    std::thread passo([&] { Produtos(); });
    // Waits (30 s at most) until a mark of the products waits on the row.
    EXPECT_TRUE(OrvendoTeste::EsperarComandoParado(monitor, "UPDATE TBPRODUTO"));
    edicao.Confirmar();
    passo.join();
  }
  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(NoLog("NORMAL     = PRODUTO 2: ALTERADO NA RETAGUARDA DURANTE A CÓPIA; FICA PARA O PRÓXIMO CICLO"), 1)
      << FTeste.Log();
  EXPECT_EQ(NoLog("NORMAL     ="), 1) << FTeste.Log();
  EXPECT_EQ(ProdutosMarcados(), "1,3,4");
  EXPECT_EQ(Pdv("SELECT VL_UNITARIO FROM TB_PRODUTO WHERE ID_PRODUTO = 2"), "10");

  Produtos();
  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(ProdutosMarcados(), "1,2,3,4");
  EXPECT_EQ(Pdv("SELECT VL_UNITARIO FROM TB_PRODUTO WHERE ID_PRODUTO = 2"), "99");
}

// Only a document the point of sale holds open ('L' for a DAV, 'A' for a pre-sale, blanks and
// case ignored) is written again; one in any other state, NULL included, stays as the cashier
// left it, with one line. A document the point of sale does not have is written.
TEST_F(EsquemasDaLojaTest, OnlyADocumentThePointOfSaleHoldsOpenIsWrittenAgain) {
  // A point of sale whose SITUACAO takes NULL and blanks.
  for (const char* tabela : {"TB_DAV", "TB_PREVENDA"}) {
    FTeste.Pdv().ExecutarTexto(std::string("ALTER TABLE ") + tabela + " ALTER SITUACAO TYPE CHAR(3)");
    FTeste.Pdv().ExecutarTexto(std::string("ALTER TABLE ") + tabela + " ALTER SITUACAO DROP NOT NULL");
  }
  struct Caso {
    const char* situacao;  // at the point of sale, as SQL; nullptr: the point of sale has no such document
    bool escrito;          // written again
    const char* registro;  // as the line names it
  };
  const Caso davs[] = {{"'L'", true, ""},         {"' l '", true, ""},  {nullptr, true, ""},
                       {"'f'", false, "f"},       {"'c'", false, "c"},  {"'X'", false, "X"},
                       {"NULL", false, "NULL"},   {"'P'", false, "P"},  {"'A'", false, "A"}};
  const Caso prevendas[] = {{"'A'", true, ""},       {"' a'", true, ""}, {nullptr, true, ""},
                            {"'F'", false, "F"},     {"'c'", false, "c"}, {"NULL", false, "NULL"},
                            {"'L'", false, "L"}};
  int n = 0;
  for (const Caso& c : davs) {
    Pedido(++n);
    ItemPedido(n, 1, 100 + n);
    if (!c.situacao) continue;
    FTeste.ExecutarPdv("INSERT INTO TB_DAV (ID_DAV, SITUACAO, VL_TOTAL) VALUES (" + std::to_string(n) + ", " +
                       c.situacao + ", 1)");
    FTeste.ExecutarPdv("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO) VALUES (" + std::to_string(n) +
                       ", 1, 900)");
  }
  n = 0;
  for (const Caso& c : prevendas) {
    Comanda(++n);
    ItemComanda(n, 1, 100 + n);
    if (!c.situacao) continue;
    FTeste.ExecutarPdv("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO) VALUES (" + std::to_string(n) + ", " +
                       c.situacao + ")");
    FTeste.ExecutarPdv("INSERT INTO TB_PREVENDA_ITEM (ID_PREVENDA, ID_ITEM, ID_PRODUTO) VALUES (" +
                       std::to_string(n) + ", 1, 900)");
  }

  Davs();
  Comandas();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  const auto verificar = [&](const Caso* casos, size_t quantos, const std::string& tabela, const std::string& itens,
                             const std::string& chave, const std::string& aberto, const std::string& linha) {
    for (size_t i = 0; i < quantos; ++i) {
      const Caso& c = casos[i];
      const std::string id = std::to_string(i + 1);
      const std::string situacao = c.situacao ? c.situacao : "(none)";
      const std::string produto = Pdv("SELECT ID_PRODUTO FROM " + itens + " WHERE " + chave + " = " + id);
      const std::string registro = linha + std::string(10 - id.size(), '0') + id;
      if (c.escrito) {
        EXPECT_EQ(Pdv("SELECT TRIM(SITUACAO) FROM " + tabela + " WHERE " + chave + " = " + id), aberto) << situacao;
        EXPECT_EQ(produto, std::to_string(101 + i)) << situacao;
        EXPECT_EQ(NoLog(registro + " NÃO ESTÁ"), 0) << situacao;
      } else {
        EXPECT_EQ(Pdv("SELECT COALESCE(TRIM(SITUACAO), 'NULL') FROM " + tabela + " WHERE " + chave + " = " + id),
                  c.registro)
            << situacao;
        EXPECT_EQ(produto, "900") << situacao << ": its items as the cashier left them";
        EXPECT_EQ(NoLog(registro + " NÃO ESTÁ"), 1) << situacao << "\n" << FTeste.Log();
      }
    }
  };
  verificar(davs, std::size(davs), "TB_DAV", "TB_DAV_ITEM", "ID_DAV", "L", "DAV N. ");
  verificar(prevendas, std::size(prevendas), "TB_PREVENDA", "TB_PREVENDA_ITEM", "ID_PREVENDA", "A",
            "PRÉ-VENDA N. ");
  EXPECT_NE(FTeste.Log().find("DAV N. 0000000007 NÃO ESTÁ ABERTO NO PDV (SITUACAO NULL): MANTIDO COMO ESTÁ"),
            std::string::npos)
      << FTeste.Log();
  // Every document is marked: the cashier's state is the point of sale's to keep.
  EXPECT_EQ(Lista(FTeste.Retaguarda(), kPedidos.marcados), "1,2,3,4,5,6,7,8,9");
  EXPECT_EQ(Lista(FTeste.Retaguarda(), kComandas.marcados), "1,2,3,4,5,6,7");
}

}  // namespace