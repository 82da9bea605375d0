/*
 * Checks the export of Z reductions: the XML built from a reduction, its printer and its tax
 * rates, and what happens to the file, the mark and the log when a name is taken or a query fails.
 * Tests fill TB_REDUCAOZ directly and the rates through Aliquota, run Exportar, then read the
 * documents back as ordered leaves. File names come from the printer and the movement date, so two
 * reductions of one day compete for one name. Two tests replace a view to bring about NULLs and a
 * failing read.
 */
#include "export/EnviarReducaoZ.h"

#include <gtest/gtest.h>

#include "export/ExportacaoTeste.h"

namespace {

using teste::Folhas;

// Builds repeated pieces of SQL; with vezes zero or less the result is empty.
std::string Repetir(const std::string& texto, int vezes) {
  std::string r;
  for (int i = 0; i < vezes; ++i) r += texto;
  return r;
}

class EnviarReducaoZTest : public teste::ExportacaoTeste {
 protected:
  void Exportar() { EnviarReducaoZ::GravarReducoesZ(FExportacao); }
  std::string Enviado(int ecf, int crz) {
    return Valor("SELECT ENVIADO FROM TB_REDUCAOZ WHERE ECF=" + std::to_string(ecf) +
                 " AND CRZ=" + std::to_string(crz));
  }
  // Adds one rate row. valores is pasted in as SQL and must hold three numbers in this order:
  // rate, base, tax. "18, 1000, 180" gives a rate of 18 on 1000 and 180 of tax. The INSERT names
  // no columns, so the order of the values must follow that of the table.
  void Aliquota(int ecf, int crz, int seq, const std::string& tipo, const std::string& valores) {
    Sql("INSERT INTO TB_REDUCAOZ_ALIQUOTA VALUES (" + std::to_string(ecf) + ", " + std::to_string(crz) + ", " +
        std::to_string(seq) + ", '" + tipo + "', " + valores + ")");
  }
  // The aliquota leaves of a document, as "tipo base" pairs.
  std::vector<std::string> Aliquotas(const std::string& arquivo) const {
    // The base is appended to the last type pushed, so this relies on sit_tributaria coming before
    // vl_base within a rate; a base coming first would call back() on an empty vector.
    std::vector<std::string> r;
    for (const auto& [caminho, texto] : Documento(arquivo).folhas) {
      if (caminho == "reducaoZ/aliquotas/aliquota/sit_tributaria") r.push_back(texto);
      if (caminho == "reducaoZ/aliquotas/aliquota/vl_base") r.back() += " " + texto;
    }
    return r;
  }
};

TEST_F(EnviarReducaoZTest, ExportsAReductionElementByElement) {
  Sql("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE, MARCA, MODELO, NUMERO_PROPRIETARIOS, MF_ADICIONAL, FIRMWARE_VERSAO, "
      "FIRMWARE_DTHRINSTALACAO, CODIGO_NACIONAL_ECF) VALUES (2, 'BE0908', :MARCA, 'MP-4000', 1, 'S', '01.00.02', "
      "'2020-01-02 03:04:05', '123456')",
      {{"MARCA", std::string("Bematech Ação")}});
  // The values follow the table's column order. Neighbouring values differ, so two swapped columns
  // would show in the comparison.
  Sql("INSERT INTO TB_REDUCAOZ VALUES (2, 15, '2023-12-15 23:50:01', '2023-12-15', 500, 3, 4, 300, 5, 6, 7, 8, 9, "
      "10, 11, 400, 499, 123456789.5, 123460000.25, 3210.75, 3100, 100, 50, 1.5, 10, 20.5, 0.25, 1, 2, 3, 'N')");
  // Five rates, of which those with a base above zero appear: sequences 1, 2 and 4. The padded "T
  // " comes out as "T", while "FF" and "II" stay whole.
  Aliquota(2, 15, 1, "T ", "18, 1000, 180");
  Aliquota(2, 15, 2, "FF", "0, 500, 0");
  Aliquota(2, 15, 3, "T ", "12, 0.00, 0");  // no base: left out
  Aliquota(2, 15, 4, "II", "0, 300.5, 0");
  Aliquota(2, 15, 5, "S ", "5, -1, 0");  // a negative base: left out
  // A printer with four digits whose every rate has a zero base; its totalizers are not those of
  // the other reduction, though both have the same CRZ.
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO, COO) VALUES (1234, 15, '2023-12-16 22:00:00', "
      "'2023-12-16', 77)");
  // Its only rate has a zero base, so nothing is left to list for this printer.
  Aliquota(1234, 15, 1, "T ", "18, 0, 0");

  Exportar();

  // The printer number is padded to three digits and a longer one is kept whole: 2 gives 002, 1234
  // stays 1234. The date is written as year, month, day.
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"RZ_002_20231215.XML", "RZ_1234_20231216.XML"}));
  EXPECT_TRUE(Arquivos(Temporario()).empty());
  EXPECT_EQ(Enviado(2, 15), "S");
  EXPECT_EQ(Enviado(1234, 15), "S");

  const teste::DocumentoLido rz = Documento("RZ_002_20231215.XML");
  EXPECT_EQ(rz.declaracao, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>");
  const Folhas esperado = {
      {"reducaoZ/dthr_emissao", "15/12/2023 23:50:01"},
      {"reducaoZ/dt_movimento", "15/12/2023"},
      {"reducaoZ/coo", "500"},
      {"reducaoZ/crz", "15"},
      {"reducaoZ/cro", "3"},
      {"reducaoZ/gnf", "4"},
      {"reducaoZ/ccf", "300"},
      {"reducaoZ/grg", "5"},
      {"reducaoZ/cfd", "6"},
      {"reducaoZ/nfc", "7"},
      {"reducaoZ/cfc", "8"},
      {"reducaoZ/cdc", "9"},
      {"reducaoZ/ncn", "10"},
      {"reducaoZ/ccdc", "11"},
      {"reducaoZ/coo_inicial", "400"},
      {"reducaoZ/coo_final", "499"},
      {"reducaoZ/vl_gtinicial", "123456789.50"},
      {"reducaoZ/vl_gtfinal", "123460000.25"},
      {"reducaoZ/vl_vendabruta", "3210.75"},
      {"reducaoZ/vl_vendaliquida", "3100.00"},
      {"reducaoZ/vl_sangria", "100.00"},
      {"reducaoZ/vl_suprimento", "50.00"},
      {"reducaoZ/vl_operacaonaofiscal", "1.50"},
      {"reducaoZ/vl_cancelamentoicms", "10.00"},
      {"reducaoZ/vl_descontoicms", "20.50"},
      {"reducaoZ/vl_acrescimoicms", "0.25"},
      {"reducaoZ/vl_cancelamentoissqn", "1.00"},
      {"reducaoZ/vl_descontoissqn", "2.00"},
      {"reducaoZ/vl_acrescimoissqn", "3.00"},
      {"reducaoZ/ecf/sequencial", "2"},
      {"reducaoZ/ecf/numero_serie", "BE0908"},
      {"reducaoZ/ecf/marca", "Bematech A\xE7\xE3o"},  // one byte per letter
      {"reducaoZ/ecf/modelo", "MP-4000"},
      {"reducaoZ/ecf/numero_proprietarios", "1"},
      {"reducaoZ/ecf/mf_adicional", "S"},
      {"reducaoZ/ecf/versao_firmware", "01.00.02"},
      {"reducaoZ/ecf/dthr_instalacao", "02/01/2020 03:04:05"},
      {"reducaoZ/ecf/cniee", "123456"},
      {"reducaoZ/aliquotas/aliquota/sit_tributaria", "T"},
      {"reducaoZ/aliquotas/aliquota/aliquota", "18.00"},
      {"reducaoZ/aliquotas/aliquota/vl_base", "1000.00"},
      {"reducaoZ/aliquotas/aliquota/vl_imposto", "180.00"},
      {"reducaoZ/aliquotas/aliquota/sit_tributaria", "FF"},
      {"reducaoZ/aliquotas/aliquota/aliquota", "0.00"},
      {"reducaoZ/aliquotas/aliquota/vl_base", "500.00"},
      {"reducaoZ/aliquotas/aliquota/vl_imposto", "0.00"},
      {"reducaoZ/aliquotas/aliquota/sit_tributaria", "II"},
      {"reducaoZ/aliquotas/aliquota/aliquota", "0.00"},
      {"reducaoZ/aliquotas/aliquota/vl_base", "300.50"},
      {"reducaoZ/aliquotas/aliquota/vl_imposto", "0.00"},
  };
  EXPECT_EQ(rz.folhas, esperado);

  const teste::DocumentoLido sem_base = Documento("RZ_1234_20231216.XML");
  // The whole aliquotas element must be absent when no rate qualifies, not present and empty; with
  // it gone, cniee closes the document.
  EXPECT_EQ(std::count(sem_base.elementos.begin(), sem_base.elementos.end(), "reducaoZ/aliquotas"), 0);
  EXPECT_EQ(sem_base.elementos.back(), "reducaoZ/ecf/cniee");

  EXPECT_EQ(Log(), (std::vector<std::string>{"RECEBER    = LEITURA DA REDUÇÃO DO DIA: 15/12/2023",
                                             "RECEBER    = LEITURA DA REDUÇÃO DO DIA: 16/12/2023"}));
  // Marked reductions are not taken again.
  LimparLog();
  Exportar();
  EXPECT_TRUE(Log().empty());
}

// The two time-stamps are a quarter of a second apart. Compared in whole seconds both would read
// 23:59:59, and each document could pick up the other's rate: bases 111 and 222 tell them apart.
TEST_F(EnviarReducaoZTest, TaxRatesOfAReductionStoredWithAFractionOfASecond) {
  // Two reductions of one printer within the same second: each gets its own totalizers, compared
  // at the full precision of the stored time-stamp.
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO) VALUES (1, 1, '2024-03-05 23:59:59.2500', "
      "'2024-03-04')");
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO) VALUES (1, 2, '2024-03-05 23:59:59', "
      "'2024-03-05')");
  Aliquota(1, 1, 1, "T ", "18, 111, 19.98");
  Aliquota(1, 2, 1, "T ", "18, 222, 39.96");
  Exportar();
  EXPECT_EQ(Aliquotas("RZ_001_20240304.XML"), std::vector<std::string>{"T 111.00"});
  EXPECT_EQ(Aliquotas("RZ_001_20240305.XML"), std::vector<std::string>{"T 222.00"});
  EXPECT_EQ(Documento("RZ_001_20240304.XML").folhas.front().second, "05/03/2024 23:59:59");  // whole seconds shown
}

TEST_F(EnviarReducaoZTest, ASecondReductionOfTheDayWaitsUntilTheBackOfficeTakesTheFirstsFile) {
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO) VALUES (2, 1, '2023-12-15 10:00:00', "
      "'2023-12-15')");
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO) VALUES (2, 2, '2023-12-15 23:00:00', "
      "'2023-12-15')");
  // The crz leaf is at index 3, after dthr_emissao, dt_movimento and coo; it tells which reduction
  // the shared file holds.
  const std::pair<std::string, std::string> crz1{"reducaoZ/crz", "1"}, crz2{"reducaoZ/crz", "2"};
  // Both share one file name: the first is delivered, the second does not replace it.
  for (int ciclo = 1; ciclo <= 2; ++ciclo) {
    // In the first round CRZ 1 is delivered and CRZ 2 finds the name taken; in the second CRZ 1 is
    // already marked and the file is still there, so nothing may change.
    SCOPED_TRACE(ciclo);
    Exportar();
    EXPECT_EQ(Arquivos(Receber()), std::vector<std::string>{"RZ_002_20231215.XML"});
    EXPECT_EQ(Documento("RZ_002_20231215.XML").folhas[3], crz1);
    EXPECT_EQ(Enviado(2, 1), "S");
    EXPECT_EQ(Enviado(2, 2), "N");
    // The log is not cleared between rounds, so this is the last line whichever round wrote it.
    // rfind with position 0 tests the beginning alone, leaving the rest of the line open.
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("NORMAL     = AGUARDANDO: O ARQUIVO RZ_002_20231215.XML EM RECEBER AINDA GUARDA OUTRO "
                               "DOCUMENTO",
                               0),
              0u)
        << log.back();
  }
  // Once the back office has taken it, the second goes.
  std::filesystem::remove(Receber() + "RZ_002_20231215.XML");
  // CRZ 2 kept its 'N', so it is picked up again without any reset.
  Exportar();
  EXPECT_EQ(Documento("RZ_002_20231215.XML").folhas[3], crz2);
  EXPECT_EQ(Enviado(2, 2), "S");
}

TEST_F(EnviarReducaoZTest, AllNullViewRowGivesZerosAndEmpties) {
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ) VALUES (9, 9)");
  // Replaces the view with one of typed NULLs in every column but ENVIADO, which comes from the
  // table so that the row still counts as not sent. The 13 repeated integers run from COO to
  // COO_FINAL.
  Sql("CREATE OR ALTER VIEW VW_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO, COO, CRO, GNF, CCF, GRG, CFD, NFC, CFC, "
      "CDC, NCN, CCDC, COO_INICIAL, COO_FINAL, VL_GTINICIAL, VL_GTFINAL, VL_VENDABRUTA, VL_VENDALIQUIDA, VL_SANGRIA, "
      "VL_SUPRIMENTO, VL_OPERACAONAOFISCAL, VL_CANCELAMENTOICMS, VL_DESCONTOICMS, VL_ACRESCIMOICMS, "
      "VL_CANCELAMENTOISSQN, VL_DESCONTOISSQN, VL_ACRESCIMOISSQN, ENVIADO, ECF_NUMERO_SERIE, ECF_MARCA, ECF_MODELO, "
      "ECF_NUMERO_PROPRIETARIOS, ECF_MF_ADICIONAL, ECF_FIRMWARE_VERSAO, ECF_FIRMWARE_DTHRINSTALACAO, "
      "ECF_CODIGO_NACIONAL_ECF) AS SELECT CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), CAST(NULL AS TIMESTAMP), "
      "CAST(NULL AS DATE), " +
      Repetir("CAST(NULL AS INTEGER), ", 13) +
      "CAST(NULL AS NUMERIC(18,2)), CAST(NULL AS NUMERIC(18,2)), CAST(NULL AS NUMERIC(15,2)), "
      "CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), "
      "CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), "
      "CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS NUMERIC(15,2)), "
      "CAST(NULL AS NUMERIC(15,2)), R.ENVIADO, CAST(NULL AS VARCHAR(20)), CAST(NULL AS VARCHAR(20)), "
      "CAST(NULL AS VARCHAR(20)), CAST(NULL AS INTEGER), CAST(NULL AS CHAR(1)), CAST(NULL AS VARCHAR(10)), "
      "CAST(NULL AS TIMESTAMP), CAST(NULL AS VARCHAR(6)) FROM TB_REDUCAOZ R");
  Exportar();
  ASSERT_EQ(Arquivos(Receber()), std::vector<std::string>{"RZ_000_18991230.XML"});
  Folhas esperado = {{"reducaoZ/dthr_emissao", "30/12/1899 00:00:00"}, {"reducaoZ/dt_movimento", "30/12/1899"}};
  // Leaves are added in document order, since the comparison goes by position: 14 integers with 0,
  // then 13 amounts with 0.00.
  for (const char* n : {"coo", "crz", "cro", "gnf", "ccf", "grg", "cfd", "nfc", "cfc", "cdc", "ncn", "ccdc",
                        "coo_inicial", "coo_final"})
    esperado.emplace_back(std::string("reducaoZ/") + n, "0");
  for (const char* n :
       {"gtinicial", "gtfinal", "vendabruta", "vendaliquida", "sangria", "suprimento", "operacaonaofiscal",
        "cancelamentoicms", "descontoicms", "acrescimoicms", "cancelamentoissqn", "descontoissqn", "acrescimoissqn"})
    esperado.emplace_back(std::string("reducaoZ/vl_") + n, "0.00");
  const Folhas ecf = {{"reducaoZ/ecf/sequencial", "0"},
                      {"reducaoZ/ecf/numero_serie", ""},
                      {"reducaoZ/ecf/marca", ""},
                      {"reducaoZ/ecf/modelo", ""},
                      {"reducaoZ/ecf/numero_proprietarios", "0"},
                      {"reducaoZ/ecf/mf_adicional", ""},
                      {"reducaoZ/ecf/versao_firmware", ""},
                      {"reducaoZ/ecf/dthr_instalacao", "30/12/1899 00:00:00"},
                      {"reducaoZ/ecf/cniee", ""}};
  // The printer block closes the document here, as no rates were inserted.
  esperado.insert(esperado.end(), ecf.begin(), ecf.end());
  EXPECT_EQ(Documento("RZ_000_18991230.XML").folhas, esperado);
  EXPECT_EQ(Log(), std::vector<std::string>{"RECEBER    = LEITURA DA REDUÇÃO DO DIA: 30/12/1899"});
}

TEST_F(EnviarReducaoZTest, FailingTaxRateQueryCarriesTheSelectionPrefix) {
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO) VALUES (1, 1, '2024-03-05 23:00:00', "
      "'2024-03-05')");
  Aliquota(1, 1, 1, "T ", "18, 100, 18");
  // The view divides by SEQUENCIA - 1. The rate inserted has sequence 1, so reading it divides 18
  // by zero: the reduction itself can still be selected, and the failure comes with its rates.
  Sql("CREATE OR ALTER VIEW VW_REDUCAOZ_ALIQUOTA (ECF, CRZ, DT_EMISSAO, SEQUENCIA, TIPO, VL_ALIQUOTA, VL_BASE, "
      "VL_IMPOSTO) AS SELECT A.ECF, A.CRZ, R.DT_EMISSAO, A.SEQUENCIA, A.TIPO, A.VL_ALIQUOTA, A.VL_BASE, "
      "A.VL_IMPOSTO / (A.SEQUENCIA - 1) FROM TB_REDUCAOZ_ALIQUOTA A JOIN TB_REDUCAOZ R ON R.ECF = A.ECF AND R.CRZ = "
      "A.CRZ");
  Exportar();
  // The failed read leaves no file in either folder, and the mark stays 'N', so the reduction is
  // still due in a later run.
  EXPECT_TRUE(Arquivos(Receber()).empty());
  EXPECT_TRUE(Arquivos(Temporario()).empty());
  EXPECT_EQ(Enviado(1, 1), "N");
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  // The line names the procedure, then the step that failed; further text follows, of which just
  // the word ZERO is checked, to tie the error to the division.
  EXPECT_EQ(log[0].rfind("ERRO       = ERRO \"GRAVARREDUCOESZ\": ERRO AO LER DADOS REDUÇÃO Z: ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("ZERO"), std::string::npos) << log[0];
}

}  // namespace
