// Back-office orders, comandas and sales against two real databases: each document written
// whole or not at all, numbered items, the synchronized mark, and how a failure ends the step.
#include "backoffice/Orvendo.Receber.DAV.h"

#include <gtest/gtest.h>

#include <string>

#include "OrvendoTeste.h"
#include "backoffice/Orvendo.Receber.PreVenda.h"

namespace {

using Orvendo::Receber::DAV::AtualizarTabelaDav;
using Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaComandas;
using Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaVendas;
using teste::OrvendoTeste;

// Runs the steps that carry orders, comandas and sales from the back office to the point of sale,
// and checks what they leave on both sides. The fixture's builders insert closed, unmarked
// documents in the back office; a test runs a step and then reads the point of sale's tables, the
// marks and the log. Everything passes through FTeste, so rows and log lines of one run are still
// there for the next run in the same test unless it deletes or clears them. A trigger, hook or
// changed view has to be in place before the step it is meant to disturb.
class DocumentosTest : public ::testing::Test {
 protected:
  // SITUACAO 'F' with SINCRONIZADO 'N' is what gets an order taken. The default date carries a
  // time so that a test can see it dropped. The date is pasted into the SQL as it is, so it must
  // not hold a quote.
  void Pedido(int id, const std::string& dt_cadastro = "2026-05-20 15:42:10") {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TB_PEDIDO (ID_PEDIDO, DT_CADASTRO, ID_CLIENTE, ID_USUARIO, VL_PEDIDO, SITUACAO, "
        "SINCRONIZADO) VALUES (" +
        std::to_string(id) + ", '" + dt_cadastro + "', 11, 2, 99.5, 'F', 'N')");
  }
  // The type is bound as a parameter, so '' and ' F' reach the column as given. The unit ' UN' has
  // a leading blank to show that it is copied untrimmed.
  void ItemPedido(int pedido, int item, int produto, const std::string& tipo = "T", double aliquota = 12) {
    db::Comando c = FTeste.Retaguarda().Preparar(
        "INSERT INTO TB_PEDIDO_ITEM (ID_PEDIDO, ID_ITEM, ID_PRODUTO, QT_PEDIDA, ID_UNIDADE, VL_UNITARIO, VL_DESCONTO, "
        "IMPOSTO_TIPO, IMPOSTO_ALIQUOTA, CANCELADO) VALUES (:P, :I, :PRODUTO, 1.5, ' UN', 10, 0.5, :TIPO, :ALIQ, 'N')");
    c.Inteiro("P", pedido);
    c.Inteiro("I", item);
    c.Inteiro("PRODUTO", produto);
    c.Texto("TIPO", tipo);
    c.Real("ALIQ", aliquota);
    c.Executar();
  }
  // Seller 7 here against user 8 in Venda tells which of the two wrote a pre-sale's header.
  void Comanda(int id) {
    FTeste.ExecutarRetaguarda("INSERT INTO TB_COMANDA (ID_COMANDA, ID_VENDEDOR, SITUACAO, SINCRONIZADO) VALUES (" +
                              std::to_string(id) + ", 7, 'F', 'N')");
  }
  void ItemComanda(int comanda, int item, int produto) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TB_COMANDA_ITENS (ID_COMANDA, ID_ITEM, ID_PRODUTO, QUANTIDADE, VLR_DESCONTO, "
        "CANCELADO) VALUES (" +
        std::to_string(comanda) + ", " + std::to_string(item) + ", " + std::to_string(produto) + ", 2, 1.25, 'N')");
  }
  void Venda(int id) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TBVENDA (VEN_IDVENDA, VEN_IDUSUARIO, VEN_SITUACAO, VEN_SINCRONIZADO) VALUES (" +
        std::to_string(id) + ", 8, 'F', 'N')");
  }
  // Quantity 3, discount 0 and cancelled 'S' differ from ItemComanda's 2, 1.25 and 'N', so a
  // copied row shows which document it came from.
  void ItemVenda(int venda, int item, int produto) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TBVENDAITEM (VENI_IDVENDA, VENI_ITEM, VENI_IDPRODUTO, VENI_QUANTIDADE, "
        "VENI_VLRDESCONTO, VENI_CANCELADO) VALUES (" +
        std::to_string(venda) + ", " + std::to_string(item) + ", " + std::to_string(produto) + ", 3, 0, 'S')");
  }
  // The point of sale refuses every item row of product 77.
  void RecusarProduto77(const std::string& tabela) {
    // The exception has to exist before the trigger that names it. Both names are fixed, so a
    // second call on the same database would fail.
    FTeste.Pdv().ExecutarTexto("CREATE EXCEPTION E_TESTE 'item recusado'");
    // The trigger covers insert and update, so the row is refused whichever way the step writes
    // it.
    FTeste.Pdv().ExecutarTexto(
        "CREATE TRIGGER T_TESTE FOR " + tabela +
        " BEFORE INSERT OR UPDATE AS BEGIN IF (NEW.ID_PRODUTO = 77) THEN EXCEPTION E_TESTE; END");
  }
  std::string Pdv(const std::string& sql) { return OrvendoTeste::Texto(FTeste.Pdv(), sql); }
  // `de` is whatever follows FROM, so a WHERE clause may come along with the table name.
  int64_t ContarPdv(const std::string& de) { return OrvendoTeste::Contar(FTeste.Pdv(), de); }
  // Numbers of the documents of `tabela` whose `coluna` is 'S', in order ("1,2").
  std::string Marcados(const std::string& tabela, const std::string& id, const std::string& coluna) {
    std::string r;
    db::Consulta q =
        FTeste.Retaguarda().Consultar("SELECT " + id + " FROM " + tabela + " WHERE " + coluna + " = 'S' ORDER BY 1");
    // The column is a parameter, so its name is asked of the query. The comma goes in front of
    // every number but the first, and no marked row gives "".
    for (; !q.Eof(); q.Proximo()) r += (r.empty() ? "" : ",") + q.Texto(q.NomeColuna(0));
    return r;
  }
  void Davs() { AtualizarTabelaDav(FTeste.Pdv(), FTeste.Orvendo()); }

  // GoogleTest builds a new fixture for every test, so this object is not shared between tests,
  // only between the steps of one.
  OrvendoTeste FTeste;
};

TEST_F(DocumentosTest, OrderBecomesADavWithNumberedItems) {
  Pedido(7);
  // Back-office item numbers are not kept; the tax type is formed from its first character.
  struct Item {
    // The numbers have gaps (5, 9, 12, 20, 31, 40) so that a copied number cannot pass for the new
    // 1 to 6.
    int numero_retaguarda;
    const char* tipo;
    double aliquota;
    const char* aliquota_tipo;  // as the CHAR(2) column reads
    // T with 12 keeps its rate as "12" and S with 5 as "5", while F and an empty type give "0"
    // whatever the rate. 'F' and 'F ' are written "FF", but ' F', which begins with a blank, gives
    // "F ".
    const char* aliquota_valor;
  } itens[] = {
      {5, "T", 12, "T ", "12"}, {9, "F", 12, "FF", "0"},  {12, "", 12, "  ", "0"},
      {20, "F ", 5, "FF", "0"}, {31, " F", 5, "F ", "0"}, {40, "S", 5, "S ", "5"},
  };
  // Products run from 101 to 106 in item order, so the product expected at the point of sale is
  // 100 plus the new item number.
  int produto = 100;
  for (const Item& i : itens) ItemPedido(7, i.numero_retaguarda, ++produto, i.tipo, i.aliquota);
  // An order without items still becomes a DAV: it counts in TB_DAV, is marked and has its log
  // line.
  Pedido(8);  // no items
  FTeste.ExecutarRetaguarda("INSERT INTO TB_PEDIDO (ID_PEDIDO, SITUACAO, SINCRONIZADO) VALUES (9, 'A', 'N')");  // open

  Davs();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  db::Consulta d = FTeste.Pdv().Consultar("SELECT * FROM TB_DAV WHERE ID_DAV = 7");
  ASSERT_FALSE(d.Eof());
  EXPECT_EQ(d.Texto("SITUACAO") + d.Texto("IMPRESSO"), "LN");
  EXPECT_EQ(d.Texto("DT_CADASTRO"), "20/05/2026 00:00:00") << "the date alone";
  EXPECT_EQ(d.Inteiro("ID_CLIENTE"), 11);
  EXPECT_EQ(d.Inteiro("ID_VENDEDOR"), 2);
  EXPECT_DOUBLE_EQ(d.Real("VL_TOTAL"), 99.5);
  // The items' discounts of 0.5 are not summed into the header.
  EXPECT_DOUBLE_EQ(d.Real("VL_DESCONTO") + d.Real("VL_ACRESCIMO"), 0);
  EXPECT_TRUE(d.Nulo("OBSERVACOES"));
  d.Fechar();
  db::Consulta q = FTeste.Pdv().Consultar("SELECT * FROM TB_DAV_ITEM WHERE ID_DAV = 7 ORDER BY ID_ITEM");
  int numero = 0;
  for (const Item& i : itens) {
    ASSERT_FALSE(q.Eof());
    // The increment comes first, so the product check below uses the new number: item 1 expects
    // 101.
    EXPECT_EQ(q.Inteiro("ID_ITEM"), ++numero);
    EXPECT_EQ(q.Inteiro("ID_PRODUTO"), 100 + numero);
    EXPECT_EQ(q.Texto("DT_INCLUSAO"), "20/05/2026");
    EXPECT_EQ(q.Texto("UNIDADE"), " UN");
    EXPECT_DOUBLE_EQ(q.Real("QUANTIDADE"), 1.5);
    EXPECT_DOUBLE_EQ(q.Real("VL_UNITARIO"), 10);
    EXPECT_DOUBLE_EQ(q.Real("VL_DESCONTO"), 0.5);
    EXPECT_EQ(q.Texto("ALIQUOTA_TIPO"), i.aliquota_tipo) << "IMPOSTO_TIPO '" << i.tipo << "'";
    EXPECT_EQ(q.Texto("ALIQUOTA_VALOR"), i.aliquota_valor) << "IMPOSTO_TIPO '" << i.tipo << "'";
    EXPECT_EQ(q.Inteiro("ALIQUOTA_INDICE"), 0);
    EXPECT_EQ(q.Texto("CANCELADO"), "N");
    q.Proximo();
  }
  // Six items went in, so a seventh row would be a duplicate or a leftover.
  EXPECT_TRUE(q.Eof());
  q.Fechar();
  EXPECT_EQ(ContarPdv("TB_DAV"), 2);
  EXPECT_EQ(ContarPdv("TB_DAV_ITEM WHERE ID_DAV = 8"), 0);
  // Order 9 is still open ('A') and is neither copied nor marked.
  EXPECT_EQ(Marcados("TB_PEDIDO", "ID_PEDIDO", "SINCRONIZADO"), "7,8");
  const std::string log = FTeste.Log();
  // The number is padded with zeros to ten digits.
  EXPECT_NE(log.find("ENVIAR     = CADASTRADO DAV N. 0000000007"), std::string::npos) << log;
  EXPECT_NE(log.find("ENVIAR     = CADASTRADO DAV N. 0000000008"), std::string::npos) << log;

  // Taken only once.
  FTeste.LimparLog();
  Davs();
  // With both orders marked there is nothing to take, and a run without work logs nothing.
  EXPECT_EQ(FTeste.Log(), "");
}

// Orders are committed one by one: 1 is written and marked, 2 fails at its second item and 3 is
// not reached. A single transaction around the whole step would lose order 1 as well.
TEST_F(DocumentosTest, AFailingOrderLeavesNoHalfDav) {
  RecusarProduto77("TB_DAV_ITEM");
  Pedido(1);
  ItemPedido(1, 1, 10);
  Pedido(2);
  ItemPedido(2, 1, 20);
  ItemPedido(2, 2, 77);
  Pedido(3);
  ItemPedido(3, 1, 30);
  // What the point of sale had of order 2 from an earlier import stays as it was.
  FTeste.ExecutarPdv("INSERT INTO TB_DAV (ID_DAV, SITUACAO, VL_TOTAL) VALUES (2, 'L', 1)");

  Davs();

  EXPECT_EQ(Marcados("TB_PEDIDO", "ID_PEDIDO", "SINCRONIZADO"), "1");
  EXPECT_EQ(ContarPdv("TB_DAV_ITEM WHERE ID_DAV = 1"), 1);
  // The fixture's orders total 99.5, so the 1 inserted above shows that the header written before
  // the refused item was undone too.
  EXPECT_EQ(Pdv("SELECT VL_TOTAL FROM TB_DAV WHERE ID_DAV = 2"), "1") << "the failing order is rolled back whole";
  // Product 20 was accepted before 77 was refused; its row goes with the rollback.
  EXPECT_EQ(ContarPdv("TB_DAV_ITEM WHERE ID_DAV = 2"), 0);
  EXPECT_EQ(ContarPdv("TB_DAV WHERE ID_DAV = 3"), 0) << "the step ends at the failure";
  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELADAV\": ERRO AO INTEGRAR ITEM DO DAV - PRODUTO \"77\" : PEDIDO 2, ITEM 2: "),
            std::string::npos)
      << log;
  // The log holds its text in upper case, so the trigger's 'item recusado' has to be searched for
  // this way.
  EXPECT_NE(log.find("ITEM RECUSADO"), std::string::npos) << log;
  // The success line must not appear for a document that was rolled back.
  EXPECT_EQ(log.find("DAV N. 0000000002"), std::string::npos) << log;

  // A failure of the document query itself carries no item prefix.
  FTeste.LimparLog();
  FTeste.MudarRetaguarda("RECREATE VIEW VW_PEDIDO AS SELECT ID_PEDIDO, SITUACAO FROM TB_PEDIDO");
  Davs();
  EXPECT_NE(FTeste.Log().find("ERRO \"ATUALIZARTABELADAV\": "), std::string::npos) << FTeste.Log();
  EXPECT_EQ(FTeste.Log().find("ERRO AO INTEGRAR"), std::string::npos) << FTeste.Log();
}

// A view without one of these columns can still be queried; the failure comes when the field is
// looked up for an order already read. That is why the message can name order 1, while the product
// is still "0" because no item has been reached.
TEST_F(DocumentosTest, AClientOrUserColumnTheViewLacksIsReportedWithTheOrdersPrefix) {
  for (const char* coluna : {"ID_CLIENTE", "ID_USUARIO"}) {
    FTeste.LimparLog();
    // The list drops just the column under test and keeps the other, so the error can name one
    // field only.
    const std::string colunas = std::string("ID_PEDIDO, DT_CADASTRO, ") +
                                (std::string(coluna) == "ID_CLIENTE" ? "ID_USUARIO" : "ID_CLIENTE") +
                                ", VL_PEDIDO, SITUACAO, SINCRONIZADO";
    FTeste.MudarRetaguarda("RECREATE VIEW VW_PEDIDO AS SELECT " + colunas + " FROM TB_PEDIDO");
    Pedido(1);
    Davs();
    const std::string log = FTeste.Log();
    EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
    EXPECT_NE(log.find("ERRO \"ATUALIZARTABELADAV\": ERRO AO INTEGRAR ITEM DO DAV - PRODUTO \"0\" : PEDIDO 1: "
                       "CAMPO NÃO ENCONTRADO: " +
                       std::string(coluna)),
              std::string::npos)
        << log;
    EXPECT_EQ(ContarPdv("TB_DAV"), 0);
    // The next pass inserts order 1 again and expects a single order and a single error line.
    FTeste.ExecutarRetaguarda("DELETE FROM TB_PEDIDO");
  }
}

TEST_F(DocumentosTest, ItemsAreReadWithTheirOrderWhateverTheBackOfficeCommitsMeanwhile) {
  for (int id = 1; id <= 2; ++id) {
    // Order 1 gets products 11 and 12, order 2 gets 21 and 22.
    Pedido(id);
    ItemPedido(id, 1, 10 * id + 1);
    ItemPedido(id, 2, 10 * id + 2);
  }
  // As the step writes DAV 1, the back office deletes the items of order 2 to insert them again,
  // and commits the deletion.
  FTeste.NaRetaguardaAoGravar("TB_DAV", "NEW.ID_DAV = 1", "DELETE FROM TB_PEDIDO_ITEM WHERE ID_PEDIDO = 2");

  Davs();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(FTeste.Contar(FTeste.Retaguarda(), "TB_PEDIDO_ITEM WHERE ID_PEDIDO = 2"), 0) << "deleted meanwhile";
  // The deletion is committed while DAV 1 is being written, before DAV 2. Reading the items afresh
  // for each order would find none here and write an empty DAV.
  EXPECT_EQ(Pdv("SELECT LIST(ID_PRODUTO) FROM TB_DAV_ITEM WHERE ID_DAV = 2"), "21,22")
      << "the items order 2 had when it was read";
  // Its mark does not cover the items removed meanwhile: it is taken again, as it is now.
  EXPECT_EQ(Marcados("TB_PEDIDO", "ID_PEDIDO", "SINCRONIZADO"), "1");
  Davs();
  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  // The second run takes order 2 as it now stands, without items, so the 21 and 22 written before
  // have to go.
  EXPECT_EQ(ContarPdv("TB_DAV_ITEM WHERE ID_DAV = 2"), 0);
  EXPECT_EQ(Marcados("TB_PEDIDO", "ID_PEDIDO", "SINCRONIZADO"), "1,2");
}

// The second sending has fewer items than the first. Writing over rows by number alone would leave
// the old item 3 behind, so the earlier set has to be removed as well.
TEST_F(DocumentosTest, ADocumentSentAgainHasExactlyItsNewItems) {
  Pedido(10);
  for (int i = 1; i <= 3; ++i) ItemPedido(10, i, 100 + i);
  Comanda(5);
  for (int i = 1; i <= 3; ++i) ItemComanda(5, i, 200 + i);
  Davs();
  AtualizarTabelaPreVendaComandas(FTeste.Pdv(), FTeste.Orvendo());
  ASSERT_EQ(ContarPdv("TB_DAV_ITEM WHERE ID_DAV = 10"), 3);
  ASSERT_EQ(ContarPdv("TB_PREVENDA_ITEM WHERE ID_PREVENDA = 5"), 3);

  // The back office takes one item out of each and sends them again.
  FTeste.ExecutarRetaguarda("DELETE FROM TB_PEDIDO_ITEM WHERE ID_PEDIDO = 10 AND ID_ITEM = 2");
  // Setting the mark back to 'N' is what makes the step take the order again; the new total of 40
  // shows that the header is rewritten too.
  FTeste.ExecutarRetaguarda("UPDATE TB_PEDIDO SET SINCRONIZADO = 'N', VL_PEDIDO = 40 WHERE ID_PEDIDO = 10");
  FTeste.ExecutarRetaguarda("DELETE FROM TB_COMANDA_ITENS WHERE ID_COMANDA = 5 AND ID_ITEM = 1");
  FTeste.ExecutarRetaguarda("UPDATE TB_COMANDA SET SINCRONIZADO = 'N' WHERE ID_COMANDA = 5");
  Davs();
  AtualizarTabelaPreVendaComandas(FTeste.Pdv(), FTeste.Orvendo());

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(Pdv("SELECT VL_TOTAL FROM TB_DAV WHERE ID_DAV = 10"), "40");
  // Of 1:101, 2:102 and 3:103 the middle one is gone, and 103 moves up to number 2. In the comanda
  // the first is gone, so 202 and 203 become 1 and 2.
  EXPECT_EQ(Pdv("SELECT LIST(ID_ITEM || ':' || ID_PRODUTO) FROM TB_DAV_ITEM WHERE ID_DAV = 10"), "1:101,2:103");
  EXPECT_EQ(Pdv("SELECT LIST(ID_ITEM || ':' || ID_PRODUTO) FROM TB_PREVENDA_ITEM WHERE ID_PREVENDA = 5"),
            "1:202,2:203");
}

// First the copies reach the point of sale while two marks fail, which leaves documents present
// there but unmarked. Then the cashier changes them and the steps run again: the point of sale's
// version has to win, and the documents must still be marked.
TEST_F(DocumentosTest, ADocumentThePointOfSaleClosedIsNotReopenedAndAFailedMarkIsToldAsOne) {
  Pedido(10);
  ItemPedido(10, 1, 101);
  ItemPedido(10, 2, 102);
  Comanda(5);
  ItemComanda(5, 1, 201);
  Venda(6);
  ItemVenda(6, 1, 301);
  // The first time, the marks cannot be written: the back office holds the rows.
  auto p = FTeste.BancoRetaguarda().Parametros();
  // The rows are locked by this same thread, so a long wait could not be ended by the lock's
  // release. A small limit turns the conflict into an error soon. The steps need a connection of
  // their own, because a transaction does not conflict with its own locks.
  p.limites.bloqueio = 2;
  db::Conexao orvendo(p);
  orvendo.Abrir();
  {
    // This stays open to the end of the block, so the two rows updated below remain locked while
    // the steps try to mark them.
    db::Transacao trava(FTeste.Retaguarda());
    // The client is already 11: the update changes nothing and serves to lock the row.
    FTeste.ExecutarRetaguarda("UPDATE TB_PEDIDO SET ID_CLIENTE = 11 WHERE ID_PEDIDO = 10");
    FTeste.ExecutarRetaguarda("UPDATE TB_COMANDA SET MESA = 1 WHERE ID_COMANDA = 5");
    // This step logs its failure and returns, while the comanda step below throws, so only that
    // one needs the try.
    AtualizarTabelaDav(FTeste.Pdv(), orvendo);
    try {
      AtualizarTabelaPreVendaComandas(FTeste.Pdv(), orvendo);
      ADD_FAILURE() << "the comanda step raises its failure to the phase";
    } catch (const std::exception& e) {
      // rfind with position 0 can match only at the start, so a result of 0 means the message
      // begins with this text. Unlike the log, the exception keeps its mixed case.
      EXPECT_EQ(std::string(e.what()).rfind(
                    "ERRO \"AtualizarTabelaPreVenda\": Erro ao marcar como sincronizado: comanda 5: ", 0),
                0u)
          << e.what();
    }
  }
  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELADAV\": ERRO AO MARCAR COMO SINCRONIZADO: PEDIDO 10: "), std::string::npos)
      << log;
  EXPECT_EQ(log.find("ITEM DO DAV"), std::string::npos) << "no item is blamed for the mark\n" << log;
  EXPECT_EQ(Marcados("TB_PEDIDO", "ID_PEDIDO", "SINCRONIZADO"), "");
  // The sale's row was never locked, so its mark succeeds on the same connection.
  AtualizarTabelaPreVendaVendas(FTeste.Pdv(), orvendo);
  EXPECT_EQ(Marcados("TBVENDA", "VEN_IDVENDA", "VEN_SINCRONIZADO"), "6");

  // Meanwhile the cashier bills DAV 10 and pre-sale 5, cancels pre-sale 6, and the back office
  // sends the sale again.
  FTeste.ExecutarPdv("UPDATE TB_DAV SET SITUACAO = 'F', COO_CUPOM = 501 WHERE ID_DAV = 10");
  FTeste.ExecutarPdv("UPDATE TB_PREVENDA SET SITUACAO = 'F', COO_CUPOM = 502 WHERE ID_PREVENDA = 5");
  FTeste.ExecutarPdv("UPDATE TB_PREVENDA SET SITUACAO = 'C' WHERE ID_PREVENDA = 6");
  // The sale was marked in the first round and has to be reset; the order and the comanda are
  // still 'N'.
  FTeste.ExecutarRetaguarda("UPDATE TBVENDA SET VEN_SINCRONIZADO = 'N' WHERE VEN_IDVENDA = 6");
  // Now the order has one item and the DAV two, so a count of 2 afterwards proves that the DAV was
  // not rewritten.
  FTeste.ExecutarRetaguarda("DELETE FROM TB_PEDIDO_ITEM WHERE ID_PEDIDO = 10 AND ID_ITEM = 2");
  FTeste.LimparLog();

  Davs();
  AtualizarTabelaPreVendaComandas(FTeste.Pdv(), FTeste.Orvendo());
  AtualizarTabelaPreVendaVendas(FTeste.Pdv(), FTeste.Orvendo());

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(Pdv("SELECT SITUACAO || COO_CUPOM FROM TB_DAV WHERE ID_DAV = 10"), "F501");
  EXPECT_EQ(ContarPdv("TB_DAV_ITEM WHERE ID_DAV = 10"), 2) << "its items as the cashier billed them";
  EXPECT_EQ(Pdv("SELECT SITUACAO || COO_CUPOM FROM TB_PREVENDA WHERE ID_PREVENDA = 5"), "F502");
  EXPECT_EQ(Pdv("SELECT SITUACAO FROM TB_PREVENDA WHERE ID_PREVENDA = 6"), "C");
  // A document that is kept as it is still gets its mark; otherwise every later run would take it
  // up again.
  EXPECT_EQ(Marcados("TB_PEDIDO", "ID_PEDIDO", "SINCRONIZADO"), "10");
  EXPECT_EQ(Marcados("TB_COMANDA", "ID_COMANDA", "SINCRONIZADO"), "5");
  EXPECT_EQ(Marcados("TBVENDA", "VEN_IDVENDA", "VEN_SINCRONIZADO"), "6");
  const std::string depois = FTeste.Log();
  EXPECT_NE(depois.find("ENVIAR     = DAV N. 0000000010 NÃO ESTÁ ABERTO NO PDV (SITUACAO F): MANTIDO COMO ESTÁ"),
            std::string::npos)
      << depois;
  EXPECT_NE(depois.find("ENVIAR     = PRÉ-VENDA N. 0000000005 NÃO ESTÁ ABERTA NO PDV (SITUACAO F)"),
            std::string::npos)
      << depois;
  EXPECT_NE(depois.find("ENVIAR     = PRÉ-VENDA N. 0000000006 NÃO ESTÁ ABERTA NO PDV (SITUACAO C)"),
            std::string::npos)
      << depois;
  // The stem without its last letter matches both CADASTRADO for a DAV and CADASTRADA for a
  // pre-sale.
  EXPECT_EQ(depois.find("CADASTRAD"), std::string::npos) << depois;
}

TEST_F(DocumentosTest, ComandasAndSalesBecomePreVendas) {
  Comanda(5);
  ItemComanda(5, 10, 101);
  ItemComanda(5, 11, 102);
  ItemComanda(5, 12, 103);
  Venda(5);  // the same number: the same pre-sale, written after the comanda
  ItemVenda(5, 1, 201);
  Venda(6);
  ItemVenda(6, 4, 202);

  AtualizarTabelaPreVendaComandas(FTeste.Pdv(), FTeste.Orvendo());
  // Checked between the two steps: seller 7 shows that the comanda did write the header, so the 8
  // found later is an overwrite.
  EXPECT_EQ(Pdv("SELECT ID_VENDEDOR FROM TB_PREVENDA WHERE ID_PREVENDA = 5"), "7");
  AtualizarTabelaPreVendaVendas(FTeste.Pdv(), FTeste.Orvendo());

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  db::Consulta p = FTeste.Pdv().Consultar("SELECT * FROM TB_PREVENDA WHERE ID_PREVENDA = 5");
  ASSERT_FALSE(p.Eof());
  EXPECT_EQ(p.Texto("SITUACAO"), "A");
  EXPECT_EQ(p.Texto("DT_CADASTRO"), "31/05/2026 00:00:00") << "today's date of the service's clock";
  EXPECT_EQ(p.Inteiro("ID_VENDEDOR"), 8) << "the sale overwrote the comanda's header";
  EXPECT_TRUE(p.Nulo("ID_CLIENTE"));
  EXPECT_DOUBLE_EQ(p.Real("VL_DESCONTO") + p.Real("VL_ACRESCIMO"), 0);
  p.Fechar();
  // The sale's items, and only those: the comanda's items beyond them went with its version.
  std::string itens;
  db::Consulta i = FTeste.Pdv().Consultar("SELECT * FROM TB_PREVENDA_ITEM WHERE ID_PREVENDA = 5 ORDER BY ID_ITEM");
  for (; !i.Eof(); i.Proximo())
    itens += i.Texto("ID_ITEM") + ":" + i.Texto("ID_PRODUTO") + ":" + i.Texto("QUANTIDADE") + ":" +
             i.Texto("VL_DESCONTO") + ":" + i.Texto("CANCELADO") + " ";
  i.Fechar();
  // The fields are number, product, quantity, discount and cancelled. 3, 0 and S are the sale's
  // values, so a cancelled item is copied with its flag and not left out.
  EXPECT_EQ(itens, "1:201:3:0:S ");
  // Item 4 in the back office becomes item 1 here, as with orders.
  EXPECT_EQ(Pdv("SELECT ID_PRODUTO FROM TB_PREVENDA_ITEM WHERE ID_PREVENDA = 6 AND ID_ITEM = 1"), "202");
  EXPECT_EQ(Marcados("TB_COMANDA", "ID_COMANDA", "SINCRONIZADO"), "5");
  EXPECT_EQ(Marcados("TBVENDA", "VEN_IDVENDA", "VEN_SINCRONIZADO"), "5,6");
  EXPECT_NE(FTeste.Log().find("ENVIAR     = CADASTRADA PRÉ-VENDA N. 0000000006"), std::string::npos) << FTeste.Log();
}

TEST_F(DocumentosTest, FifthOfEightComandasFailsAndBreaksThePhase) {
  RecusarProduto77("TB_PREVENDA_ITEM");
  for (int id = 1; id <= 8; ++id) {
    Comanda(id);
    ItemComanda(id, 1, 10 + id);
    // Product 15 is accepted as the first item, so comanda 5 fails with a header and an item
    // already written.
    if (id == 5) ItemComanda(id, 2, 77);
  }
  try {
    AtualizarTabelaPreVendaComandas(FTeste.Pdv(), FTeste.Orvendo());
    ADD_FAILURE() << "the comanda step must raise its failure to the phase";
  } catch (const std::exception& e) {
    const std::string mensagem = e.what();
    EXPECT_EQ(mensagem.rfind("ERRO \"AtualizarTabelaPreVenda\": ", 0), 0u) << mensagem;
    EXPECT_NE(mensagem.find("item recusado"), std::string::npos) << mensagem;
  }
  EXPECT_EQ(Marcados("TB_COMANDA", "ID_COMANDA", "SINCRONIZADO"), "1,2,3,4");
  // Pre-sales 1 to 4 were committed on their own before the failure; 6 to 8 were never tried.
  EXPECT_EQ(ContarPdv("TB_PREVENDA"), 4);
  EXPECT_EQ(ContarPdv("TB_PREVENDA_ITEM WHERE ID_PREVENDA = 5"), 0) << "the failing comanda is rolled back whole";
  EXPECT_EQ(FTeste.LinhasErro(), 0) << "the phase logs it, not the step";
}

}  // namespace
