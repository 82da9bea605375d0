/*
 * Runs the DAV import against a database and checks what becomes of the file, the rows and the
 * log. Dav and Item build the XML text, FTeste.Enviar puts it where the import looks for files,
 * AtualizarTabelaDav processes what is waiting, and the assertions then read TB_DAV, TB_DAV_ITEM
 * and the log. The tests pin down when a file is removed: after it is stored, but also when a
 * value in it cannot be read or the database refuses a row for good. A file that breaks the
 * schema, finds no schema or loses its connection midway stays for a later cycle.
 */
#include "import/ReceberDAV.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/ImportacaoTeste.h"

namespace {

using ReceberDAV::AtualizarTabelaDav;

// Wraps ready-made item elements in a DAV header with fixed date, seller and ecf block. With itens
// empty, the whole itens element is left out instead of being written empty, so the default call
// also covers a document without it.
std::string Dav(const std::string& id, const std::string& cancelado, const std::string& itens = "",
                const std::string& cliente = "0") {
  return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><DAV><id>" + id + "</id><cancelado>" + cancelado +
         "</cancelado><dt_cadastro>05/03/2024</dt_cadastro><id_cliente>" + cliente +
         "</id_cliente><id_vendedor>3</id_vendedor><ecf><sequencial>1</sequencial><numero_serie>X</numero_serie>"
         "<coo_cupom>0</coo_cupom><ccf_cupom>0</ccf_cupom><coo_gerencial>0</coo_gerencial><cro>0</cro></ecf>" +
         (itens.empty() ? "" : "<itens>" + itens + "</itens>") + "</DAV>";
}
// The product code is the item id with a 0 appended, so item 1 carries product 10 and a mix-up of
// the two columns would show. Numbers are passed as text to let each test choose their exact
// spelling, such as "2" or "2.000".
std::string Item(const std::string& id, const std::string& quantidade, const std::string& unitario,
                 const std::string& desconto, const std::string& cancelado, const std::string& tipo = "T",
                 const std::string& aliquota = "18.00") {
  return "<item><id>" + id + "</id><id_produto>" + id + "0</id_produto><quantidade>" + quantidade +
         "</quantidade><unidade>UN</unidade><vl_unitario>" + unitario + "</vl_unitario><vl_desconto>" + desconto +
         "</vl_desconto><sit_tributaria>" + tipo + "</sit_tributaria><aliquota>" + aliquota + "</aliquota><cancelado>" +
         cancelado + "</cancelado></item>";
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

class ReceberDAVTest : public ::testing::Test {
 protected:
  // A NULL column and a missing row both come back as an empty text here. Tests that must tell
  // NULL from an empty value ask db::EhNulo as well.
  std::string Campo(int id, const std::string& coluna) {
    return db::ValorComoTexto(FTeste.Valor("SELECT " + coluna + " FROM TB_DAV WHERE ID_DAV = " + std::to_string(id)));
  }
  // Reads the total as a number, so that comparisons do not depend on how a decimal is formatted
  // as text.
  double Total(int id) {
    db::Consulta c = FTeste.Conexao().Consultar("SELECT VL_TOTAL FROM TB_DAV WHERE ID_DAV = " + std::to_string(id));
    return c.Real("VL_TOTAL");
  }
  teste::ImportacaoTeste FTeste;
};

// Item 1 gives 2 x 10.00 - 1.00 = 19. Item 2 is cancelled, so its 5.00 stays out of the total
// although its row is still written.
TEST_F(ReceberDAVTest, StoresTheDavWithTheTotalOfItemsNotCancelledAndDeletesTheFile) {
  FTeste.Enviar(
      "DV_1.XML",
      Dav("1", "N", Item("1", "2.000", "10.00", "1.00", "N") + Item("2", "1.000", "5.00", "0.00", "S", "FF", "18.00")));
  AtualizarTabelaDav(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("DV_1.XML"));
  const std::pair<const char*, std::string> esperado[] = {{"SITUACAO", "L"},
                                                          {"IMPRESSO", "N"},
                                                          {"VL_DESCONTO", "0"},
                                                          {"VL_ACRESCIMO", "0"},
                                                          {"DT_CADASTRO", "05/03/2024 00:00:00"},
                                                          {"ID_CLIENTE", "0"},
                                                          {"ID_VENDEDOR", "3"},
                                                          {"OBSERVACOES", ""}};
  for (const auto& [coluna, valor] : esperado) EXPECT_EQ(Campo(1, coluna), valor) << coluna;
  EXPECT_DOUBLE_EQ(Total(1), 19);
  EXPECT_FALSE(db::EhNulo(FTeste.Valor("SELECT ID_CLIENTE FROM TB_DAV WHERE ID_DAV = 1")));  // 0, not NULL
  EXPECT_TRUE(db::EhNulo(FTeste.Valor("SELECT OBSERVACOES FROM TB_DAV WHERE ID_DAV = 1")));

  db::Consulta i = FTeste.Conexao().Consultar("SELECT * FROM TB_DAV_ITEM WHERE ID_DAV = 1 ORDER BY ID_ITEM");
  ASSERT_FALSE(i.Eof());
  EXPECT_EQ(i.Inteiro("ID_PRODUTO"), 10);
  // The item element has no date of its own; the expected value is the header's dt_cadastro.
  EXPECT_EQ(db::ValorComoTexto(i.Campo("DT_INCLUSAO")), "05/03/2024");
  EXPECT_DOUBLE_EQ(i.Real("QUANTIDADE"), 2);
  EXPECT_EQ(i.Texto("UNIDADE"), "UN");
  EXPECT_DOUBLE_EQ(i.Real("VL_UNITARIO"), 10);
  EXPECT_DOUBLE_EQ(i.Real("VL_DESCONTO"), 1);
  EXPECT_EQ(i.Inteiro("ALIQUOTA_INDICE"), 0);
  // The one-letter type is read back padded with a blank to two characters, so comparing with "T"
  // would fail.
  EXPECT_EQ(i.Texto("ALIQUOTA_TIPO"), "T ");
  EXPECT_DOUBLE_EQ(i.Real("ALIQUOTA_VALOR"), 18);
  EXPECT_EQ(i.Texto("CANCELADO"), "N");
  i.Proximo();
  ASSERT_FALSE(i.Eof());
  EXPECT_EQ(i.Texto("ALIQUOTA_TIPO"), "FF");
  // The file gives 18.00 for this item too, but with type FF the stored rate is 0.
  EXPECT_DOUBLE_EQ(i.Real("ALIQUOTA_VALOR"), 0);
  EXPECT_EQ(i.Texto("CANCELADO"), "S");
  i.Fechar();

  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ENVIAR     = \"DV_1.XML\", CADASTRADO DAV N. 0000000001\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;
}

// The row of DAV 2 starts with values that differ from the ones the import writes, so each check
// below proves an overwrite and not a leftover.
TEST_F(ReceberDAVTest, ResendRestoresTheFixedValuesAndTheStatusFromCancelado) {
  FTeste.Conexao().Executar(
      "INSERT INTO TB_DAV (ID_DAV, SITUACAO, IMPRESSO, VL_DESCONTO, VL_ACRESCIMO, OBSERVACOES, ENVIADO) "
      "VALUES (2, 'F', 'S', 5, 6, 'nota', 'S')");
  // Item 9 does not appear in the resent file, which makes it the witness that old items survive a
  // resend.
  FTeste.Conexao().Executar("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO) VALUES (2, 9, 90)");
  const struct {
    const char* arquivo;
    int id;
    const char* cancelado;
    const char* situacao;
    std::string itens;
    // Only an upper-case S cancels a DAV: "s" and an empty value both give L. For the items of DAV
    // 3, neither an empty cancelado nor S counts, hence total 0 where N would have given 2 x 10 -
    // 1 = 19 for the first. DAV 4 gives 0.5 x 3.34 = 1.67.
    double total;
  } casos[] = {{"DV_2.XML", 2, "S", "C", "", 0},
               {"dv_3.xml", 3, "s", "L", Item("1", "2", "10", "1", "") + Item("2", "1", "5", "0", "S"), 0},
               {"DV_4.XML", 4, "", "L", Item("1", "0.5", "3.34", "0", "N"), 1.67}};
  // All three files wait together and a single run must take them, including the one with a
  // lower-case name.
  for (const auto& c : casos) FTeste.Enviar(c.arquivo, Dav(std::to_string(c.id), c.cancelado, c.itens));

  AtualizarTabelaDav(FTeste.Conexao());

  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo);
    EXPECT_FALSE(FTeste.ExisteEmEnviar(c.arquivo));
    EXPECT_EQ(Campo(c.id, "SITUACAO"), c.situacao);
    EXPECT_DOUBLE_EQ(Total(c.id), c.total);
  }
  EXPECT_EQ(Campo(2, "IMPRESSO"), "N");
  EXPECT_EQ(Campo(2, "VL_DESCONTO"), "0");
  EXPECT_EQ(Campo(2, "VL_ACRESCIMO"), "0");
  EXPECT_TRUE(db::EhNulo(FTeste.Valor("SELECT OBSERVACOES FROM TB_DAV WHERE ID_DAV = 2")));
  // ENVIADO keeps the S it had before the resend, unlike the fixed columns above.
  EXPECT_EQ(Campo(2, "ENVIADO"), "S");
  // Items are never deleted; both items of DAV 3 are written though neither counts in its total.
  EXPECT_EQ(FTeste.Contar("TB_DAV_ITEM"), 4);
}

// A DAV is one unit: when the database refuses its third item for good (a constraint no retry
// can satisfy), nothing of it is left and the file goes; the DAVs of other files are unaffected.
TEST_F(ReceberDAVTest, RefusedItemUndoesTheWholeDocumentAndDeletesTheFile) {
  // The check refuses item 3 alone, so the header and items 1 and 2 meet no obstacle of their own
  // and their absence afterwards shows that they were undone.
  FTeste.Conexao().Executar("ALTER TABLE TB_DAV_ITEM ADD CONSTRAINT CK_TESTE_BLOQUEIO CHECK (ID_ITEM <> 3)");
  FTeste.Enviar(
      "DV_5.XML",
      Dav("5", "N", Item("1", "1", "10", "0", "N") + Item("2", "1", "20", "0", "N") + Item("3", "1", "30", "0", "N")));
  FTeste.Enviar("DV_6.XML", Dav("6", "N", Item("1", "1", "10", "0", "N")));
  AtualizarTabelaDav(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("DV_5.XML"));
  EXPECT_FALSE(FTeste.ExisteEmEnviar("DV_6.XML"));
  EXPECT_EQ(FTeste.Contar("TB_DAV"), 1);
  EXPECT_EQ(FTeste.Contar("TB_DAV_ITEM"), 1);
  EXPECT_EQ(Campo(5, "SITUACAO"), "");  // no header of DAV 5
  EXPECT_DOUBLE_EQ(Total(6), 10);
  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ERRO       = ERRO \"ATUALIZARTABELADAV\" ARQUIVO: DV_5.XML - \"LANCARDAV\": "), std::string::npos)
      << log;
  EXPECT_NE(log.find("CK_TESTE_BLOQUEIO"), std::string::npos) << log;
  EXPECT_EQ(log.find("CADASTRADO DAV N. 0000000005"), std::string::npos) << log;
  EXPECT_NE(log.find("CADASTRADO DAV N. 0000000006"), std::string::npos) << log;
}

// The connection lost in the middle of a DAV (its third item waiting on a row another connection
// holds): nothing of it is left, the file stays, and the next cycle writes it whole.
TEST_F(ReceberDAVTest, ConnectionLostMidDocumentKeepsTheFileAndLeavesNothing) {
  // This row has the same key as the third item of the file, so writing that item needs the row
  // locked just below.
  FTeste.Conexao().Executar("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (5, 3, 99, 9)");
  db::Conexao bloqueio(FTeste.Banco().Parametros());
  bloqueio.Abrir();
  // The optional lets the locking transaction end at a chosen point, by reset, instead of at the
  // end of the test.
  std::optional<db::Transacao> trava;
  trava.emplace(bloqueio);
  bloqueio.Executar("UPDATE TB_DAV_ITEM SET QUANTIDADE = 8 WHERE ID_DAV = 5 AND ID_ITEM = 3");

  FTeste.Enviar(
      "DV_5.XML",
      Dav("5", "N", Item("1", "1", "10", "0", "N") + Item("2", "1", "20", "0", "N") + Item("3", "1", "30", "0", "N")));
  // The attachment number must be read before the thread starts, because from then until the join
  // the import alone uses this connection.
  const int64_t anexo = std::get<int64_t>(FTeste.Valor("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
  std::thread importacao([&] { AtualizarTabelaDav(FTeste.Conexao()); });

  // Once the import waits on the third item, its attachment is cut from another connection.
  db::Conexao observador(FTeste.Banco().Parametros());
  observador.Abrir();
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The deadline keeps the test from polling forever if the import never reaches the statement;
  // the checks further down then decide the result.
  for (bool esperando = false; !esperando && std::chrono::steady_clock::now() < limite;) {
    db::Transacao instantaneo(observador);  // the monitoring tables are read anew in each transaction
    db::Consulta c = observador.Consultar(
        "SELECT COUNT(*) AS N FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(anexo) +
        " AND MON$STATE = 1 AND MON$SQL_TEXT STARTING WITH 'UPDATE OR INSERT INTO TB_DAV_ITEM'");
    esperando = c.Inteiro("N") > 0;
    if (!esperando) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Deleting a row of this monitoring table makes the server end that attachment, which the import
  // sees as a lost connection.
  observador.Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(anexo));
  // The join comes before the lock is released. In the other order the third item could be written
  // and the document might succeed.
  importacao.join();
  trava.reset();

  EXPECT_TRUE(FTeste.ExisteEmEnviar("DV_5.XML"));
  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ERRO       = ERRO \"ATUALIZARTABELADAV\" ARQUIVO: DV_5.XML - \"LANCARDAV\": "), std::string::npos)
      << log;
  // The old attachment is gone, so the connection is reopened before it can count rows or import
  // again.
  FTeste.Conexao().Fechar();
  FTeste.Conexao().Abrir();
  EXPECT_EQ(FTeste.Contar("TB_DAV"), 0);
  EXPECT_EQ(FTeste.Contar("TB_DAV_ITEM"), 1);  // only the row that was there before

  AtualizarTabelaDav(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("DV_5.XML"));
  // Items 1 and 2 are new while item 3 overwrites the existing row, so there are 3 rows and not 4;
  // the total is 10 + 20 + 30 = 60.
  EXPECT_EQ(FTeste.Contar("TB_DAV_ITEM"), 3);
  EXPECT_DOUBLE_EQ(Total(5), 60);
  EXPECT_NE(FTeste.Log().find("\"DV_5.XML\", CADASTRADO DAV N. 0000000005"), std::string::npos) << FTeste.Log();
}

// DV_6 has an empty date and DV_7 lacks id_cliente: both pass the schema and fail when the value
// is read, so they are deleted. DV_8 has an element the schema does not know and stays. DV_9 comes
// last and is still stored.
TEST_F(ReceberDAVTest, UnreadableContentIsDeletedInvalidStaysAndTheOthersGoOn) {
  FTeste.Enviar("DV_6.XML",
                "<DAV><id>6</id><cancelado>N</cancelado><dt_cadastro></dt_cadastro>"
                "<id_cliente>1</id_cliente><id_vendedor>1</id_vendedor></DAV>");
  FTeste.Enviar("DV_7.XML",
                "<DAV><id>7</id><cancelado>N</cancelado><dt_cadastro>05/03/2024</dt_cadastro>"
                "<id_vendedor>1</id_vendedor></DAV>");
  FTeste.Enviar("DV_8.XML", "<DAV><id>8</id><total>1</total></DAV>");
  FTeste.Enviar("DV_9.XML", Dav("9", "N"));

  AtualizarTabelaDav(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("DV_6.XML"));
  EXPECT_FALSE(FTeste.ExisteEmEnviar("DV_7.XML"));
  EXPECT_TRUE(FTeste.ExisteEmEnviar("DV_8.XML"));
  EXPECT_FALSE(FTeste.ExisteEmEnviar("DV_9.XML"));
  EXPECT_EQ(FTeste.Contar("TB_DAV"), 1);
  EXPECT_DOUBLE_EQ(Total(9), 0);  // no items
  EXPECT_EQ(FTeste.Contar("TB_DAV_ITEM"), 0);

  const std::string log = FTeste.Log();
  const std::string prefixo = "ERRO       = ERRO \"ATUALIZARTABELADAV\" ARQUIVO: ";
  EXPECT_NE(log.find(prefixo + "DV_6.XML - \"LANCARDAV\": ELEMENTO \"DT_CADASTRO\""), std::string::npos) << log;
  EXPECT_NE(log.find(prefixo + "DV_7.XML - \"LANCARDAV\": ELEMENTO \"ID_CLIENTE\""), std::string::npos) << log;
  EXPECT_NE(log.find(prefixo + "DV_8.XML - \"LANCARDAV\": ARQUIVO XML INVÁLIDO ("), std::string::npos) << log;
  // Exactly one error line for each of the three bad files, so the good one added none.
  EXPECT_EQ(Ocorrencias(log, "ERRO       ="), 3u) << log;

  // A missing schema: the file stays, the line names the schema's full path.
  FTeste.LimparLog();
  FTeste.RemoverSchema("DAV.xsd");
  // DV_8.XML is still waiting from the first run, so it meets the missing schema without being
  // sent again.
  AtualizarTabelaDav(FTeste.Conexao());
  EXPECT_TRUE(FTeste.ExisteEmEnviar("DV_8.XML"));
  EXPECT_NE(FTeste.Log().find(uTexto::Maiusculas("DV_8.XML - \"LancarDAV\": Arquivo de schema \"" +
                                                 uDiretorios::DiretorioSchemas() + "DAV.xsd\" não encontrado")),
            std::string::npos)
      << FTeste.Log();
  // No file of this name was ever sent; a file that has vanished by the time it is processed must
  // not raise an exception.
  EXPECT_NO_THROW(ReceberDAV::LancarDAV(FTeste.Conexao(), "DV_SUMIU.XML"));
}

}  // namespace
