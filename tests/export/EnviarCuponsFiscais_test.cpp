/*
 * Runs the fiscal coupon export end to end against a throwaway Firebird database and checks the
 * XML files, the log and the ENVIADO mark it leaves. A test inserts coupons and their contents,
 * calls Exportar, then reads the results back from the folder, the log file and TB_CUPOM. Delivery
 * goes through ARQUIVOS/TMP to ARQUIVOS/RECEBER, and the mark comes after the file, so a failure
 * in between leaves the coupon pending for the next run. Several tests therefore break one step,
 * check what remains, repair it and call Exportar again.
 */
#include "export/EnviarCuponsFiscais.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "exchange/tb_cupomfiscal.h"
#include "export/FolhasXML.h"
#include "support/BaseTemporaria.h"
#include "base/uTexto.h"
#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;
using Folhas = std::vector<std::pair<std::string, std::string>>;

// A throwaway database and application folder; the export runs on a connection of its own, as
// the export phase would, and the test inspects through the fixture's connection.
class EnviarCuponsFiscaisTest : public ::testing::Test {
 protected:
  // The settings are written before the export connection opens and before a test can call
  // Exportar. ModoGravacao supplies the line that selects whether coupons are saved one by one or
  // in groups, so the expectations here have to hold in both modes.
  void SetUp() override {
    FBase.EscreverConfig("[GERAL]\r\n" + teste::ModoGravacao() + "LogDetalhado=1\r\nIgnorarRepetidos=0\r\n");
    // The export connection takes its parameters from FBanco, so both connections reach the same
    // database; the parameters must be set before Abrir.
    FExportacao.DefinirParametros(FBanco.Parametros());
    FExportacao.Abrir();
  }

  // Runs on the inspection connection, not on the exporter's. The exporter can see these rows only
  // once they are committed, so the tests rely on a statement being committed by the time this
  // returns.
  void Sql(const std::string& sql, const std::vector<std::pair<std::string, db::Valor>>& params = {}) {
    FBanco.Conexao().Executar(sql, params);
  }

  void Exportar() { EnviarCuponsFiscais::GravarCuponsFiscais(FExportacao); }

  // A finished coupon with fixed totals; `emissao` is a Firebird timestamp literal.
  void Cupom(int ecf, int coo, int ccf, const std::string& emissao, const std::string& situacao = "F") {
    // ENVIADO is left out of the column list; the first test reads it back as 'N' for such a row,
    // which makes a finished coupon pending without further setup.
    Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, CANCELADO, VL_TOTAL) VALUES (" +
        std::to_string(ecf) + ", " + std::to_string(coo) + ", " + std::to_string(ccf) + ", '" + emissao + "', '" +
        situacao + "', 'N', 10)");
  }
  // One item, one grade line, one payment and one installment at (ecf, emissao).
  void Conteudo(int ecf, const std::string& emissao, int produto) {
    // Shared start of the VALUES lists, for example "1, '2024-03-05 10:00:00', ". The contents are
    // tied to a coupon by printer and time-stamp, so emissao must be the same literal that was
    // given to Cupom, fractions included.
    const std::string k = std::to_string(ecf) + ", '" + emissao + "', ";
    Sql("INSERT INTO TB_CUPOM_ITEM (ECF, DT_EMISSAO, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (" + k + "1, " +
        std::to_string(produto) + ", 1)");
    Sql("INSERT INTO TB_CUPOM_ITEM_GRADE (ECF, DT_EMISSAO, ID_ITEM, ID_GRADE, ID_PRODUTO, QUANTIDADE) VALUES (" + k +
        "1, 1, " + std::to_string(produto) + ", 1)");
    // The payment type takes the product number too, so that Produtos can tell from the id alone
    // which coupon a payment was written for.
    Sql("INSERT INTO TB_CUPOM_FINALIZADORA (ECF, DT_EMISSAO, SEQUENCIA, ID_FINALIZADORA, VL_PAGO) VALUES (" + k +
        "1, " + std::to_string(produto) + ", 10)");
    Sql("INSERT INTO TB_CUPOM_PARCELA (ECF, DT_EMISSAO, NUMERO, DT_VENCIMENTO, VL_PARCELA) VALUES (" + k + "1, '" +
        "2024-04-05', 10)");
  }

  // Gives "?" when no coupon matches, so a missing row fails a comparison with "N" or "S" instead
  // of passing for an unmarked one.
  std::string Enviado(int ecf, int coo) {
    db::Consulta q = FBanco.Conexao().Consultar("SELECT ENVIADO FROM TB_CUPOM WHERE ECF=" + std::to_string(ecf) +
                                                " AND COO=" + std::to_string(coo));
    return q.Eof() ? "?" : q.Texto("ENVIADO");
  }

  std::string Receber() const { return FBase.Caminho() + "ARQUIVOS/RECEBER/"; }
  std::string Temporario() const { return FBase.Caminho() + "ARQUIVOS/TMP/"; }

  static std::vector<std::string> Arquivos(const std::string& pasta) {
    std::vector<std::string> r;
    std::error_code ec;
    // A missing folder, or a plain file in its place, counts as empty. The error_code overload
    // keeps the check from throwing, which matters in tests where the export never got as far as
    // creating the folder.
    if (!fs::is_directory(pasta, ec)) return r;
    for (const auto& e : fs::directory_iterator(pasta)) r.push_back(e.path().filename().string());
    // directory_iterator gives no guaranteed order, and the tests compare whole lists, so the
    // names are sorted.
    std::sort(r.begin(), r.end());
    return r;
  }

  static std::string Ler(const std::string& arquivo) { return teste::BaseTemporaria::Ler(arquivo); }

  // The log's lines after "hh:mm:ss ", in UTF-8.
  std::vector<std::string> Log() const {
    // The log file is in Windows-1252; it is converted so that its accents compare equal to the
    // UTF-8 literals in the tests.
    const std::string texto = uTexto::De8Bits(FBase.LerLog(), uTexto::TCharSet::WIN1252);
    std::vector<std::string> linhas;
    size_t pos = 0;
    while (pos < texto.size()) {
      size_t fim = texto.find("\r\n", pos);
      // A last line without its CRLF still counts and runs to the end of the text.
      if (fim == std::string::npos) fim = texto.size();
      // The time and the blank after it take 9 characters, so "14:07:09 RECEBER" yields "RECEBER".
      // Blank lines are skipped.
      if (fim > pos) linhas.push_back(texto.substr(pos + 9, fim - pos - 9));
      pos = fim + 2;
    }
    return linhas;
  }

  // Lists which product or payment numbers ended up in a file, labelled by their collection and in
  // document order. The prefix "cupom/" has 6 characters and the next slash of
  // "cupom/itens/item/id_produto" is at 11, so the label is the 5 characters "itens" and the entry
  // reads "itens=111".
  std::vector<std::string> Produtos(const std::string& arquivo) {
    std::vector<std::string> r;
    for (const auto& [caminho, texto] : teste::LerFolhas(Ler(Receber() + arquivo)).folhas)
      if (caminho == "cupom/itens/item/id_produto" || caminho == "cupom/itensGrade/item/id_produto" ||
          caminho == "cupom/finalizadoras/finalizadora/id")
        r.push_back(caminho.substr(6, caminho.find('/', 6) - 6) + "=" + texto);
    return r;
  }

  // Members are destroyed in reverse order of declaration: the export connection goes first, then
  // the database, then the folder. Keep this order when adding members.
  teste::BaseTemporaria FBase;
  teste::BancoTeste FBanco;
  db::Conexao FExportacao;
};

// Covers both reasons for leaving a coupon out: status 'A' although unsent, and finished but
// already marked 'S'. A run with nothing to do must also leave the log empty, and the open coupon
// must still be unmarked.
TEST_F(EnviarCuponsFiscaisTest, NoPendingCupomWritesNothing) {
  Cupom(1, 1, 1, "2024-03-05 10:00:00", "A");  // still open
  Cupom(1, 2, 2, "2024-03-05 10:01:00");
  Sql("UPDATE TB_CUPOM SET ENVIADO='S' WHERE COO=2");
  Exportar();
  EXPECT_TRUE(Arquivos(Receber()).empty());
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Enviado(1, 1), "N");
}

TEST_F(EnviarCuponsFiscaisTest, ExportsAFinishedAndACancelledCupomElementByElement) {
  // Text outside ASCII travels as a parameter, converted to the connection's character set.
  FBanco.Conexao().Executar("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (1, :S)",
                            {{"S", std::string("BE09 ção")}});
  // Printer 1 has reductions 5 and 2 days old and the document must show CRO 7, that of the more
  // recent one. Printer 1234 has a single one, 16 days old, which is too old to be used, so its
  // coupon shows CRO 0. The dates are relative to CURRENT_DATE because the age counts, not the
  // calendar day.
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (1, 1, CURRENT_DATE - 5, 6)");
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (1, 2, CURRENT_DATE - 2, 7)");
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (1234, 1, CURRENT_DATE - 16, 9)");
  Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, CANCELADO, ID_DAV, ID_PREVENDA, ID_CLIENTE, "
      "ID_VENDEDOR, ID_OPERADOR, VL_SUBTOTAL, VL_DESCONTO, VL_ACRESCIMO, VL_TOTAL, VL_PAGO, VL_TROCO, DFE_MODELO, "
      "DFE_NUMERO, DFE_SERIE, DFE_NUM_SERIE_SAT, DFE_CHAVE, DFE_XML, DFE_STATUS, DFE_STATUS_MSG, DFE_PROTOCOLO, "
      "DFE_DTHRPROTOCOLO) VALUES (1, 123, 45, '2024-03-05 14:07:09', 'F', 'N', 10, NULL, 5, 6, 7, 30.5, 0.5, 0, "
      "30, 50, 20, 65, 321, 1, 'SAT123', '35240300000000000000650010000003211000003210', :XML, 100, "
      "'Autorizado o uso', '135240000000001', '2024-03-05 14:07:30')",
      {{"XML", std::string("<NFe>ç</NFe>")}});
  // Printer and time-stamp of the coupon above, repeated in each content row so that the export
  // finds them as its contents.
  const std::string k = "1, '2024-03-05 14:07:09', ";
  // These inserts name no columns, so the values must follow the column order of the table. The
  // closing NULL is the CFOP, which the document shows as 0.
  Sql("INSERT INTO TB_CUPOM_ITEM VALUES (" + k + "1, 100, 1.5, 'UN', 10, 0, 0, 15, 'FF', 0, 'N', NULL)");
  Sql("INSERT INTO TB_CUPOM_ITEM VALUES (" + k + "2, 200, 2, 'KG', 7.75, 0.5, 0.25, 15, 'T', 18, 'S', 5102)");
  Sql("INSERT INTO TB_CUPOM_ITEM_GRADE (ECF, DT_EMISSAO, ID_ITEM, ID_GRADE, ID_PRODUTO, QUANTIDADE) VALUES (" + k +
      "1, 3, 100, 1.5)");
  // The quantity 0.255 has three decimals while the grade line is written with two, so it appears
  // as 0.26. Quantities of plain items keep three decimals, as in 1.500.
  Sql("INSERT INTO TB_CUPOM_ITEM_GRADE (ECF, DT_EMISSAO, ID_ITEM, ID_GRADE, ID_PRODUTO, QUANTIDADE) VALUES (" + k +
      "2, 4, 200, 0.255)");
  // Paid 40 with 20 of change: the document must show vl_pago 20.00 and vl_troco 20.00. The second
  // payment has no change and keeps its 10.00.
  Sql("INSERT INTO TB_CUPOM_FINALIZADORA VALUES (" + k + "1, 1, 40, 20)");
  Sql("INSERT INTO TB_CUPOM_FINALIZADORA VALUES (" + k + "2, 3, 10, 0)");
  Sql("INSERT INTO TB_CUPOM_PARCELA VALUES (" + k + "1, '2024-04-05', 15)");
  Sql("INSERT INTO TB_CUPOM_PARCELA VALUES (" + k + "2, '2024-05-05', 15)");
  // A cancelled coupon of a printer with four digits, a blank electronic document and nothing
  // below it; its printer's only Z reduction is 16 days old.
  Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, CANCELADO, DFE_XML) VALUES "
      "(1234, 7, 8, '2024-03-06 09:00:00', 'C', 'S', ' ' || ASCII_CHAR(13) || ASCII_CHAR(10) || ASCII_CHAR(9))");

  Exportar();

  // The printer is padded to three digits and the coupon number to six; a longer printer number
  // such as 1234 is written whole, not cut.
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CP_001_000123.XML", "CP_1234_000007.XML"}));
  // The temporary folder must be empty after a good run, because a finished file is moved on to
  // RECEBER.
  EXPECT_TRUE(Arquivos(Temporario()).empty());
  EXPECT_EQ(Enviado(1, 123), "S");
  EXPECT_EQ(Enviado(1234, 7), "S");

  const teste::DocumentoLido finalizado = teste::LerFolhas(Ler(Receber() + "CP_001_000123.XML"));
  EXPECT_EQ(finalizado.declaracao, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>");
  // Leaves are compared in document order with their raw bytes, so a moved element fails as much
  // as a wrong value does. Accents are spelled as single bytes (E7, E3) because the file is in an
  // 8-bit character set, and the electronic document is carried as Base64 of its 8-bit text.
  const Folhas esperado = {
      {"cupom/dthr_emissao", "05/03/2024 14:07:09"},
      {"cupom/coo", "123"},
      {"cupom/ccf", "45"},
      {"cupom/cro", "7"},
      {"cupom/id_dav", "10"},
      {"cupom/id_prevenda", "0"},
      {"cupom/id_cliente", "5"},
      {"cupom/id_vendedor", "6"},
      {"cupom/id_operador", "7"},
      {"cupom/vl_subtotal", "30.50"},
      {"cupom/vl_desconto", "0.50"},
      {"cupom/vl_acrescimo", "0.00"},
      {"cupom/vl_total", "30.00"},
      {"cupom/vl_pago", "50.00"},
      {"cupom/vl_troco", "20.00"},
      {"cupom/cancelado", "N"},
      {"cupom/ecf/sequencial", "1"},
      {"cupom/ecf/numero_serie", "BE09 \xE7\xE3o"},
      {"cupom/dfe/modelo", "65"},
      {"cupom/dfe/numero", "321"},
      {"cupom/dfe/serie", "1"},
      {"cupom/dfe/numeroseriesat", "SAT123"},
      {"cupom/dfe/chave", "35240300000000000000650010000003211000003210"},
      {"cupom/dfe/xml", tb_cupomfiscal::CodificarBase64("<NFe>\xE7</NFe>")},
      {"cupom/dfe/CStat", "100"},
      {"cupom/dfe/xMotivo", "Autorizado o uso"},
      {"cupom/dfe/nProt", "135240000000001"},
      {"cupom/dfe/dhRecbto", "05/03/2024 14:07:30"},
      {"cupom/itens/item/id", "1"},
      {"cupom/itens/item/id_produto", "100"},
      {"cupom/itens/item/quantidade", "1.500"},
      {"cupom/itens/item/unidade", "UN"},
      {"cupom/itens/item/vl_unitario", "10.00"},
      {"cupom/itens/item/vl_desconto", "0.00"},
      {"cupom/itens/item/vl_acrescimo", "0.00"},
      {"cupom/itens/item/vl_total", "15.00"},
      {"cupom/itens/item/sit_tributaria", "FF"},
      {"cupom/itens/item/aliquota", "0.00"},
      {"cupom/itens/item/cancelado", "N"},
      {"cupom/itens/item/cfop", "0"},
      {"cupom/itens/item/id", "2"},
      {"cupom/itens/item/id_produto", "200"},
      {"cupom/itens/item/quantidade", "2.000"},
      {"cupom/itens/item/unidade", "KG"},
      {"cupom/itens/item/vl_unitario", "7.75"},
      {"cupom/itens/item/vl_desconto", "0.50"},
      {"cupom/itens/item/vl_acrescimo", "0.25"},
      {"cupom/itens/item/vl_total", "15.00"},
      {"cupom/itens/item/sit_tributaria", "T"},  // CHAR(2) trimmed
      {"cupom/itens/item/aliquota", "18.00"},
      {"cupom/itens/item/cancelado", "S"},
      {"cupom/itens/item/cfop", "5102"},
      {"cupom/itensGrade/item/ecf", "1"},
      {"cupom/itensGrade/item/dt_emissao", "05/03/2024"},
      {"cupom/itensGrade/item/id_item", "1"},
      {"cupom/itensGrade/item/id_produto", "100"},
      {"cupom/itensGrade/item/id_grade", "3"},
      {"cupom/itensGrade/item/quantidade", "1.50"},
      {"cupom/itensGrade/item/cancelado", "N"},
      {"cupom/itensGrade/item/ecf", "1"},
      {"cupom/itensGrade/item/dt_emissao", "05/03/2024"},
      {"cupom/itensGrade/item/id_item", "2"},
      {"cupom/itensGrade/item/id_produto", "200"},
      {"cupom/itensGrade/item/id_grade", "4"},
      {"cupom/itensGrade/item/quantidade", "0.26"},
      {"cupom/itensGrade/item/cancelado", "S"},  // the cancelled parent item's flag
      {"cupom/finalizadoras/finalizadora/id", "1"},
      {"cupom/finalizadoras/finalizadora/vl_pago", "20.00"},  // net of the change
      {"cupom/finalizadoras/finalizadora/vl_troco", "20.00"},
      {"cupom/finalizadoras/finalizadora/id", "3"},
      {"cupom/finalizadoras/finalizadora/vl_pago", "10.00"},
      {"cupom/finalizadoras/finalizadora/vl_troco", "0.00"},
      {"cupom/parcelas/parcela/numero", "1"},
      {"cupom/parcelas/parcela/dt_vencimento", "05/04/2024"},
      {"cupom/parcelas/parcela/valor", "15.00"},
      {"cupom/parcelas/parcela/numero", "2"},
      {"cupom/parcelas/parcela/dt_vencimento", "05/05/2024"},
      {"cupom/parcelas/parcela/valor", "15.00"},
  };
  EXPECT_EQ(finalizado.folhas, esperado);
  // Each collection element appears once.
  EXPECT_EQ(std::count(finalizado.elementos.begin(), finalizado.elementos.end(), "cupom/itens"), 1);

  const teste::DocumentoLido cancelado = teste::LerFolhas(Ler(Receber() + "CP_1234_000007.XML"));
  // An electronic document made of blanks, CR, LF and tab counts as absent: of the dfe group just
  // modelo remains. With no rows below the coupon, no leaf of the four collections appears either,
  // and numbers without a value are written as 0 or 0.00.
  const Folhas esperado_cancelado = {
      {"cupom/dthr_emissao", "06/03/2024 09:00:00"},
      {"cupom/coo", "7"},
      {"cupom/ccf", "8"},
      {"cupom/cro", "0"},
      {"cupom/id_dav", "0"},
      {"cupom/id_prevenda", "0"},
      {"cupom/id_cliente", "0"},
      {"cupom/id_vendedor", "0"},
      {"cupom/id_operador", "0"},
      {"cupom/vl_subtotal", "0.00"},
      {"cupom/vl_desconto", "0.00"},
      {"cupom/vl_acrescimo", "0.00"},
      {"cupom/vl_total", "0.00"},
      {"cupom/vl_pago", "0.00"},
      {"cupom/vl_troco", "0.00"},
      {"cupom/cancelado", "S"},
      {"cupom/ecf/sequencial", "1234"},
      {"cupom/ecf/numero_serie", ""},
      {"cupom/dfe/modelo", "0"},
  };
  EXPECT_EQ(cancelado.folhas, esperado_cancelado);

  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "RECEBER    = GRAVAÇÃO CUPOM FISCAL ECF: 001 COO: 000123 DATA: 05/03/2024 14:09",
                       "RECEBER    = GRAVAÇÃO CUPOM FISCAL ECF: 1234 COO: 000007 DATA: 06/03/2024 09:00",
                   }));

  // Marked coupons are not taken again.
  fs::remove(Receber() + "CP_001_000123.XML");
  Exportar();
  // One file was deleted before this second run. Had its coupon been taken again,
  // CP_001_000123.XML would be back; the other file is simply still there from the first run.
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CP_1234_000007.XML"}));
}

// Firebird keeps time-stamps to a ten-thousandth of a second. If contents were matched after
// rounding to whole seconds, each of the three files would hold 111, 222 and 333 together.
TEST_F(EnviarCuponsFiscaisTest, ContentBelongsToTheCupomByTheFullTimestamp) {
  // Two coupons of one printer within the same second, stored with fractions of a second.
  Cupom(1, 10, 10, "2024-03-05 10:00:00.1234");
  Cupom(1, 11, 11, "2024-03-05 10:00:00.5000");
  Cupom(1, 12, 12, "2024-03-05 10:00:00");
  // A different product number per coupon makes a row that strays into another file visible.
  Conteudo(1, "2024-03-05 10:00:00.1234", 111);
  Conteudo(1, "2024-03-05 10:00:00.5000", 222);
  Conteudo(1, "2024-03-05 10:00:00", 333);
  Exportar();
  EXPECT_EQ(Produtos("CP_001_000010.XML"),
            (std::vector<std::string>{"itens=111", "itensGrade=111", "finalizadoras=111"}));
  EXPECT_EQ(Produtos("CP_001_000011.XML"),
            (std::vector<std::string>{"itens=222", "itensGrade=222", "finalizadoras=222"}));
  EXPECT_EQ(Produtos("CP_001_000012.XML"),
            (std::vector<std::string>{"itens=333", "itensGrade=333", "finalizadoras=333"}));
  // Installments carry no product number, so they are counted instead: one per file, where a match
  // by whole second would give three.
  for (const char* arquivo : {"CP_001_000010.XML", "CP_001_000011.XML", "CP_001_000012.XML"}) {
    const auto lido = teste::LerFolhas(Ler(Receber() + arquivo));
    EXPECT_EQ(std::count(lido.elementos.begin(), lido.elementos.end(), "cupom/parcelas/parcela"), 1) << arquivo;
    EXPECT_EQ(lido.folhas.front().second, "05/03/2024 10:00:00") << arquivo;  // shown in whole seconds
  }
}

// Replaces the view with one where the columns read NULL, except SITUACAO and ENVIADO, which must
// keep their values or the row would not be selected. The test pins down how NULL is written: 0,
// 0.00, an empty text, or the zero date 30/12/1899.
TEST_F(EnviarCuponsFiscaisTest, AllNullViewRowGivesZerosAndEmpties) {
  Cupom(5, 1, 1, "2024-03-05 10:00:00");
  Sql("CREATE OR ALTER VIEW VW_CUPOM (ECF, DT_EMISSAO, COO, CCF, SITUACAO, ENVIADO, ID_DAV, ID_PREVENDA, ID_CLIENTE, "
      "ID_VENDEDOR, ID_OPERADOR, VL_SUBTOTAL, VL_DESCONTO, VL_ACRESCIMO, VL_TOTAL, VL_PAGO, VL_TROCO, CANCELADO, "
      "ECF_NUMERO_SERIE, DFE_MODELO, DFE_XML, DFE_NUMERO, DFE_SERIE, DFE_NUM_SERIE_SAT, DFE_CHAVE, DFE_STATUS, "
      "DFE_STATUS_MSG, DFE_PROTOCOLO, DFE_DTHRPROTOCOLO) AS SELECT CAST(NULL AS INTEGER), CAST(NULL AS TIMESTAMP), "
      "CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), C.SITUACAO, C.ENVIADO, CAST(NULL AS INTEGER), "
      "CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), "
      "CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), "
      "CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS CHAR(1)), "
      "CAST(NULL AS VARCHAR(20)), CAST(NULL AS INTEGER), CAST(NULL AS BLOB SUB_TYPE TEXT), CAST(NULL AS INTEGER), "
      "CAST(NULL AS INTEGER), CAST(NULL AS VARCHAR(20)), CAST(NULL AS VARCHAR(44)), CAST(NULL AS INTEGER), "
      "CAST(NULL AS VARCHAR(255)), CAST(NULL AS VARCHAR(20)), CAST(NULL AS TIMESTAMP) FROM TB_CUPOM C");
  Exportar();
  // NULL printer and coupon number read as 0, hence the name with zeros only. The file is
  // delivered even though the coupon cannot be marked afterwards.
  ASSERT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CP_000_000000.XML"}));
  const Folhas esperado = {
      {"cupom/dthr_emissao", "30/12/1899 00:00:00"},
      {"cupom/coo", "0"},
      {"cupom/ccf", "0"},
      {"cupom/cro", "0"},
      {"cupom/id_dav", "0"},
      {"cupom/id_prevenda", "0"},
      {"cupom/id_cliente", "0"},
      {"cupom/id_vendedor", "0"},
      {"cupom/id_operador", "0"},
      {"cupom/vl_subtotal", "0.00"},
      {"cupom/vl_desconto", "0.00"},
      {"cupom/vl_acrescimo", "0.00"},
      {"cupom/vl_total", "0.00"},
      {"cupom/vl_pago", "0.00"},
      {"cupom/vl_troco", "0.00"},
      {"cupom/cancelado", ""},
      {"cupom/ecf/sequencial", "0"},
      {"cupom/ecf/numero_serie", ""},
      {"cupom/dfe/modelo", "0"},
  };
  EXPECT_EQ(teste::LerFolhas(Ler(Receber() + "CP_000_000000.XML")).folhas, esperado);
  // Its mark finds no coupon of its identity: not a success, and nothing marked.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "ERRO       = ERRO \"GRAVARCUPONSFISCAIS\": ERRO AO ATUALIZAR STATUS: NENHUM CUPOM DE TB_CUPOM "
                       "TEM A IDENTIDADE DESTE, QUE FICA POR MARCAR (ECF=NULL, CCF=NULL, COO=NULL, DT_EMISSAO=NULL)"}));
  EXPECT_EQ(Enviado(5, 1), "N");
}

// The mark must match printer, CCF, COO and time-stamp together. With printer and CCF alone,
// exporting coupon 100 would also mark the open coupon 900, which would then be skipped once it
// was closed.
TEST_F(EnviarCuponsFiscaisTest, AMarkCoversTheCupomExportedAndNoOther) {
  Cupom(1, 100, 5, "2024-03-05 10:00:00");
  // A replaced printer starts its counters again: the same CCF on a coupon still open.
  Cupom(1, 900, 5, "2024-03-06 09:00:00", "A");
  // Inserted by hand because Cupom takes the CCF as an int and cannot pass NULL. In SQL, CCF =
  // NULL is never true, so a plain comparison would leave this coupon unmarked and export it on
  // every run.
  Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, VL_TOTAL) VALUES (1, 950, NULL, "
      "'2024-03-06 10:00:00', 'F', 10)");

  Exportar();

  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CP_001_000100.XML", "CP_001_000950.XML"}));
  EXPECT_EQ(Enviado(1, 100), "S");
  EXPECT_EQ(Enviado(1, 900), "N") << "not marked before it was ever exported";
  EXPECT_EQ(Enviado(1, 950), "S") << "a NULL CCF is matched as NULL";
  // One success line for each of the two files, and no error line.
  EXPECT_EQ(Log().size(), 2u);

  // The open coupon closed: exported in its turn; the one without CCF is not written again.
  Sql("UPDATE TB_CUPOM SET SITUACAO = 'F' WHERE COO = 900");
  // With the old log gone, the lines read below belong to the second run alone.
  std::filesystem::remove(FBase.ArquivoLog());
  Exportar();
  EXPECT_EQ(Enviado(1, 900), "S");
  EXPECT_EQ(
      Log(),
      (std::vector<std::string>{"RECEBER    = GRAVAÇÃO CUPOM FISCAL ECF: 001 COO: 000900 DATA: 06/03/2024 09:00"}));
}

// Checks that a long electronic document survives without truncation or damaged accents. The dash
// in the text exists in Windows-1252 but not in ISO-8859-1, so it also shows which of the two sets
// is used for the Base64 content.
TEST_F(EnviarCuponsFiscaisTest, OneMegabyteDFeXmlWithAccents) {
  std::string xml = "<?xml version=\"1.0\"?><NFe>";
  while (xml.size() < (1u << 20)) xml += "<xProd>Pão de açúcar – promoção</xProd>\n";
  xml += "</NFe>";
  Cupom(1, 1, 1, "2024-03-05 10:00:00");
  // The text goes in as a bound parameter, since a megabyte of it is far too long for an SQL
  // literal.
  db::Comando cmd = FBanco.Conexao().Preparar("UPDATE TB_CUPOM SET DFE_XML=:X, DFE_MODELO=59 WHERE COO=1");
  cmd.Texto("X", xml);
  cmd.Executar();
  Exportar();
  const auto lido = teste::LerFolhas(Ler(Receber() + "CP_001_000001.XML"));
  // Stays empty if the element is missing. The alphabet check would accept that, but the
  // comparison of the decoded text that follows would not.
  std::string b64;
  for (const auto& [caminho, texto] : lido.folhas)
    if (caminho == "cupom/dfe/xml") b64 = texto;
  // Only the Base64 alphabet and its padding may occur, so line breaks inside the encoded text
  // fail here.
  EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(tb_cupomfiscal::DecodificarBase64(b64), uTexto::Para8Bits(xml, uTexto::TCharSet::WIN1252));
  // Reads the file back through the importing side: the 8-bit content must return as the same
  // UTF-8 text that was stored.
  EXPECT_EQ(tb_cupomfiscal::CarregarCupom(Receber() + "CP_001_000001.XML").Get_dfe().Get_xml(), xml);
  // With no protocol time-stamp the date-time reads as the zero date.
  EXPECT_EQ(lido.folhas.back(), (std::pair<std::string, std::string>{"cupom/dfe/dhRecbto", "30/12/1899 00:00:00"}));
  EXPECT_EQ(Enviado(1, 1), "S");
}

// A failed hand-over must not lose the document or mark the coupon: the XML stays in the temporary
// folder and ENVIADO stays 'N', so the next run picks the coupon up again.
TEST_F(EnviarCuponsFiscaisTest, UnwritableOutputFolderLeavesTheCupomPendingAndTheFileInTemporary) {
  Cupom(1, 123, 1, "2024-03-05 10:00:00");
  fs::create_directories(FBase.Caminho() + "ARQUIVOS");
  // A plain file takes the folder's name, so a path below it fails with error 20 (not a
  // directory). Unlike removed permissions, this also fails when the tests run as root.
  std::ofstream(FBase.Caminho() + "ARQUIVOS/RECEBER") << "not a folder";
  Exportar();
  EXPECT_EQ(Enviado(1, 123), "N");
  EXPECT_EQ(Arquivos(Temporario()), (std::vector<std::string>{"CP_001_000123.XML"}));
  const auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  // The path is put in capitals because the log text is. This message is expected twice: as its
  // own line, and inside the second line without its "ERRO       = " start, which is 13 characters
  // long.
  const std::string salvar = "ERRO       = ERRO: NÃO FOI POSSÍVEL SALVAR O ARQUIVO \"" + uTexto::Maiusculas(Receber()) +
                             "CP_001_000123.XML\", MENSAGEM: (20) NOT A DIRECTORY";
  EXPECT_EQ(log[0], salvar);
  // The step's prefix, the system's text for the error of the call that failed (not whatever errno
  // holds after the log line written in between), then the hand-over's own message.
  EXPECT_EQ(log[1], "ERRO       = ERRO \"GRAVARCUPONSFISCAIS\": ERRO AO GRAVAR ARQUIVO: NOT A DIRECTORY - " +
                        salvar.substr(13));

  // Once the folder is there, the next cycle delivers it and clears the temporary copy.
  fs::remove(FBase.Caminho() + "ARQUIVOS/RECEBER");
  Exportar();
  EXPECT_EQ(Enviado(1, 123), "S");
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CP_001_000123.XML"}));
  EXPECT_TRUE(Arquivos(Temporario()).empty());
}

// A read error ends the run at the coupon concerned. The two before it stay delivered and marked,
// the third leaves no partial file in either folder, and the fourth is not attempted.
TEST_F(EnviarCuponsFiscaisTest, ErrorInTheInstallmentsOfTheThirdCupomStopsTheExport) {
  for (int coo = 1; coo <= 4; ++coo) {
    // A separate second per coupon, 10:00:01 to 10:00:04, keeps their contents apart and gives
    // them a clear order.
    const std::string emissao = "2024-03-05 10:00:0" + std::to_string(coo);
    Cupom(1, coo, coo, emissao);
    Conteudo(1, emissao, coo);
  }
  // Row 99 is valid in the table. The failure arises when the view computes 1 / (99 - 99), that
  // is, while the installments of coupon 3 are being read, after its other data.
  Sql("INSERT INTO TB_CUPOM_PARCELA VALUES (1, '2024-03-05 10:00:03', 99, '2024-04-05', 1)");
  // Installment 99 cannot be read: its value divides by zero.
  Sql("CREATE OR ALTER VIEW VW_CUPOM_PARCELA (ECF, DT_EMISSAO, NUMERO, DT_VENCIMENTO, VL_PARCELA) AS "
      "SELECT P.ECF, P.DT_EMISSAO, P.NUMERO, P.DT_VENCIMENTO, "
      "CASE WHEN P.NUMERO = 99 THEN P.VL_PARCELA / (P.NUMERO - 99) ELSE P.VL_PARCELA END FROM TB_CUPOM_PARCELA P");
  Exportar();
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CP_001_000001.XML", "CP_001_000002.XML"}));
  EXPECT_TRUE(Arquivos(Temporario()).empty());
  EXPECT_EQ(Enviado(1, 1), "S");
  EXPECT_EQ(Enviado(1, 2), "S");
  EXPECT_EQ(Enviado(1, 3), "N");
  EXPECT_EQ(Enviado(1, 4), "N");
  auto log = Log();
  // Two success lines and then the error, which must be the last thing logged.
  ASSERT_EQ(log.size(), 3u);
  // rfind with position 0 tests whether the line starts with this text; what follows depends on
  // the server.
  EXPECT_EQ(log[2].rfind("ERRO       = ERRO \"GRAVARCUPONSFISCAIS\": ERRO AO LER PARCELAMENTO: ", 0), 0u) << log[2];
  EXPECT_NE(log[2].find("ZERO"), std::string::npos) << log[2];  // the server's own message follows

  Sql("DELETE FROM TB_CUPOM_PARCELA WHERE NUMERO = 99");
  Exportar();
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CP_001_000001.XML", "CP_001_000002.XML",
                                                           "CP_001_000003.XML", "CP_001_000004.XML"}));
  EXPECT_EQ(Enviado(1, 3), "S");
  EXPECT_EQ(Enviado(1, 4), "S");
}

// The file is already in RECEBER when the mark fails. The coupon stays pending, so the next run
// writes the same file again rather than leaving the coupon undelivered.
TEST_F(EnviarCuponsFiscaisTest, MarkingFailureAfterTheFileDeliversAgainInTheNextCycle) {
  Cupom(1, 123, 45, "2024-03-05 10:00:00");
  Cupom(1, 124, 46, "2024-03-05 10:05:00");
  Sql("CREATE EXCEPTION E_BANCO_PERDIDO 'conexao perdida'");
  // The trigger rejects exactly the update that sets ENVIADO to 'S'; reading the coupons and
  // writing the files are unaffected.
  FBanco.Conexao().Executar(
      "CREATE TRIGGER TG_CUPOM_PERDIDO FOR TB_CUPOM BEFORE UPDATE AS BEGIN "
      "IF (NEW.ENVIADO = 'S') THEN EXCEPTION E_BANCO_PERDIDO; END");
  Exportar();
  // One by one, the run ends at the first mark; in groups, both files were in place before it.
  const bool em_grupo = teste::ModoGravacao().find("=1") != std::string::npos;
  EXPECT_EQ(Arquivos(Receber()), em_grupo ? (std::vector<std::string>{"CP_001_000123.XML", "CP_001_000124.XML"})
                                          : std::vector<std::string>{"CP_001_000123.XML"});
  // Kept to compare with the file of the second run.
  const std::string primeiro = Ler(Receber() + "CP_001_000123.XML");
  EXPECT_EQ(Enviado(1, 123), "N");
  EXPECT_EQ(Enviado(1, 124), "N");
  const auto log = Log();
  // The error is the sole line: the success line is not written for a file whose mark failed,
  // although the file is in place.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("ERRO       = ERRO \"GRAVARCUPONSFISCAIS\": ERRO AO ATUALIZAR STATUS: ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("CONEXAO PERDIDA"), std::string::npos) << log[0];

  Sql("DROP TRIGGER TG_CUPOM_PERDIDO");
  Exportar();
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CP_001_000123.XML", "CP_001_000124.XML"}));
  // The repeated delivery replaces the file with identical bytes, so a receiver sees no
  // difference.
  EXPECT_EQ(Ler(Receber() + "CP_001_000123.XML"), primeiro);
  EXPECT_EQ(Enviado(1, 123), "S");
  EXPECT_EQ(Enviado(1, 124), "S");
}

// The selection itself fails here. GravarCuponsFiscais must log the error and return, since an
// exception leaving it would fail the test; the inspection connection is separate and can still
// read the mark.
TEST_F(EnviarCuponsFiscaisTest, ConnectionLostBeforeTheSelection) {
  Cupom(1, 123, 45, "2024-03-05 10:00:00");
  FExportacao.Fechar();
  Exportar();
  EXPECT_TRUE(Arquivos(Receber()).empty());
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("ERRO       = ERRO \"GRAVARCUPONSFISCAIS\": ERRO AO LER DADOS DOS CUPONS: ", 0), 0u) << log[0];
  EXPECT_EQ(Enviado(1, 123), "N");
}

}  // namespace
