/*
 * Checks the export of card transactions: documents with and without installments, NULL columns,
 * and an NSU that cannot be part of a file name. Rows go into TB_CUPOM_CARTAO and
 * TB_CUPOM_CARTAO_PARCELA, Exportar runs, and the folders, the marks and the log are compared.
 * Printer and NSU together form the file name, which is why a bad NSU surfaces as a failed write.
 * The last test then calls the customer account export on the same FExportacao to see that it
 * still delivers.
 */
#include "export/EnviarTransacaoCartao.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "export/EnviarContasCliente.h"
#include "export/ExportacaoTeste.h"

namespace {

using teste::Folhas;

class EnviarTransacaoCartaoTest : public teste::ExportacaoTeste {
 protected:
  void Exportar() { EnviarTransacaoCartao::GravarTransacoesCartao(FExportacao); }
  // The NSU is bound, not joined into the SQL, so the odd characters of the last test can be
  // looked up unchanged. A missing row gives "?", which matches neither "S" nor "N" and so fails
  // the check.
  std::string Enviado(int ecf, const std::string& nsu) {
    db::Consulta q = FBanco.Conexao().Consultar("SELECT ENVIADO FROM TB_CUPOM_CARTAO WHERE ECF=:E AND NSU_TRANSACAO=:N",
                                                {{"E", db::Valor(int64_t{ecf})}, {"N", db::Valor(nsu)}});
    return q.Eof() ? "?" : q.Texto("ENVIADO");
  }
  // Every file under the base folder whose name begins with CT_, wherever it is.
  std::vector<std::string> ArquivosCT() const {
    std::vector<std::string> r;
    // The walk yields folders too: NSU 12/34 taken as a path would need a folder CT_001_12, and
    // that would be caught as well.
    for (const auto& e : std::filesystem::recursive_directory_iterator(FBase.Caminho()))
      if (e.path().filename().string().rfind("CT_", 0) == 0) r.push_back(e.path().string());
    return r;
  }
};

TEST_F(EnviarTransacaoCartaoTest, ExportsTransactionsElementByElementInUtf8) {
  Sql("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (7, 'SERIE7')");
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO, VL_PAGO, TIPO, REDE, ADMINISTRADORA, "
      "AUTORIZACAO, CUPOM_VINCULADO) VALUES (7, '123456', '2024-03-05 14:07:09', 150.5, 'CREDITO', :REDE, 'VISA', "
      "'AUT01', 321)",
      {{"REDE", std::string("Rede Conceição")}});
  // Three installments, returned in the order they were stored.
  for (const char* p :
       {"'123456-3', '2024-08-05', 50.16", "'123456-1', '2024-04-05', 50.17", "'123456-2', '2024-05-05', 50.17"})
    Sql("INSERT INTO TB_CUPOM_CARTAO_PARCELA VALUES (7, '123456', " + std::string(p) + ")");
  // An installment of another printer with the same NSU does not belong to it.
  Sql("INSERT INTO TB_CUPOM_CARTAO_PARCELA VALUES (8, '123456', 'X', '2024-04-05', 1)");
  // A cancelled transaction of a printer with four digits and an NSU of 35 characters, without
  // installments.
  const std::string nsu_longo = "12345678901234567890123456789012345";
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO, NSU_CANCELAMENTO, DT_CANCELAMENTO) VALUES "
      "(1234, :N, '2024-03-06 09:10:11', 'C1', '2024-03-06 10:11:12')",
      {{"N", nsu_longo}});
  // Already sent, so no file CT_007_999.XML may appear below.
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, ENVIADO) VALUES (7, '999', 'S')");

  Exportar();

  // Here too the printer is padded to three digits, while the 35-character NSU goes into the name
  // uncut.
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"CT_007_123456.XML", "CT_1234_" + nsu_longo + ".XML"}));
  EXPECT_TRUE(Arquivos(Temporario()).empty());
  EXPECT_EQ(Enviado(7, "123456"), "S");
  EXPECT_EQ(Enviado(1234, nsu_longo), "S");

  const teste::DocumentoLido t = Documento("CT_007_123456.XML");
  EXPECT_EQ(t.declaracao, "<?xml version=\"1.0\"?>");  // no encoding: UTF-8
  // The installments keep their stored order 3, 1, 2, so sorting by NSU or due date would fail
  // here. The cancellation date is missing and shows as 30/12/1899.
  const Folhas esperado = {
      {"Cartao/dt_transacao", "05/03/2024 14:07:09"},
      {"Cartao/nsu_transacao", "123456"},
      {"Cartao/valor", "150.50"},
      {"Cartao/tipo", "CREDITO"},
      {"Cartao/rede", "Rede Concei\xC3\xA7\xC3\xA3o"},  // two bytes per letter
      {"Cartao/administradora", "VISA"},
      {"Cartao/autorizacao", "AUT01"},
      {"Cartao/nsu_cancelamento", ""},
      {"Cartao/dt_cancelamento", "30/12/1899"},
      {"Cartao/ecf/sequencial", "7"},
      {"Cartao/ecf/coo_cupom", "321"},
      {"Cartao/ecf/numero_serie", "SERIE7"},
      {"Cartao/parcelas/parcela/nsu_parcela", "123456-3"},
      {"Cartao/parcelas/parcela/dt_vencimento", "05/08/2024"},
      {"Cartao/parcelas/parcela/valor", "50.16"},
      {"Cartao/parcelas/parcela/nsu_parcela", "123456-1"},
      {"Cartao/parcelas/parcela/dt_vencimento", "05/04/2024"},
      {"Cartao/parcelas/parcela/valor", "50.17"},
      {"Cartao/parcelas/parcela/nsu_parcela", "123456-2"},
      {"Cartao/parcelas/parcela/dt_vencimento", "05/05/2024"},
      {"Cartao/parcelas/parcela/valor", "50.17"},
  };
  EXPECT_EQ(t.folhas, esperado);

  const teste::DocumentoLido cancelada = Documento("CT_1234_" + nsu_longo + ".XML");
  const Folhas esperado_cancelada = {
      {"Cartao/dt_transacao", "06/03/2024 09:10:11"},
      {"Cartao/nsu_transacao", nsu_longo},
      {"Cartao/valor", "0.00"},
      {"Cartao/tipo", ""},
      {"Cartao/rede", ""},
      {"Cartao/administradora", ""},
      {"Cartao/autorizacao", ""},
      {"Cartao/nsu_cancelamento", "C1"},
      {"Cartao/dt_cancelamento", "06/03/2024"},  // the date only
      {"Cartao/ecf/sequencial", "1234"},
      {"Cartao/ecf/coo_cupom", "0"},
      {"Cartao/ecf/numero_serie", ""},
  };
  EXPECT_EQ(cancelada.folhas, esperado_cancelada);
  EXPECT_EQ(std::count(cancelada.elementos.begin(), cancelada.elementos.end(), "Cartao/parcelas"), 0);

  // The NSU padded to 30 characters (a longer one whole); the time as hour and seconds.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "RECEBER    = GRAVAÇÃO TRANSAÇÃO CARTÃO ECF: 007 NSU: 123456" + std::string(24, ' ') +
                           " DATA: 05/03/2024 14:09",
                       "RECEBER    = GRAVAÇÃO TRANSAÇÃO CARTÃO ECF: 1234 NSU: " + nsu_longo + " DATA: 06/03/2024 09:11",
                   }));
}

TEST_F(EnviarTransacaoCartaoTest, AllNullViewRowGivesZerosAndEmpties) {
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO) VALUES (1, '1')");
  // The columns become typed NULLs except ENVIADO, which is read from the table so that the row
  // stays selectable.
  Sql("CREATE OR ALTER VIEW VW_TRANSACAO_CARTAO (ECF, NSU_TRANSACAO, ENVIADO, DT_TRANSACAO, VL_PAGO, TIPO, REDE, "
      "ADMINISTRADORA, AUTORIZACAO, NSU_CANCELAMENTO, DT_CANCELAMENTO, CUPOM_VINCULADO, NUMERO_SERIE) AS SELECT "
      "CAST(NULL AS INTEGER), CAST(NULL AS VARCHAR(50)), T.ENVIADO, CAST(NULL AS TIMESTAMP), "
      "CAST(NULL AS NUMERIC(15,2)), CAST(NULL AS VARCHAR(20)), CAST(NULL AS VARCHAR(30)), CAST(NULL AS VARCHAR(30)), "
      "CAST(NULL AS VARCHAR(20)), CAST(NULL AS VARCHAR(50)), CAST(NULL AS TIMESTAMP), CAST(NULL AS INTEGER), "
      "CAST(NULL AS VARCHAR(20)) FROM TB_CUPOM_CARTAO T");
  Exportar();
  ASSERT_EQ(Arquivos(Receber()), std::vector<std::string>{"CT_000_.XML"});
  const Folhas esperado = {
      {"Cartao/dt_transacao", "30/12/1899 00:00:00"},
      {"Cartao/nsu_transacao", ""},
      {"Cartao/valor", "0.00"},
      {"Cartao/tipo", ""},
      {"Cartao/rede", ""},
      {"Cartao/administradora", ""},
      {"Cartao/autorizacao", ""},
      {"Cartao/nsu_cancelamento", ""},
      {"Cartao/dt_cancelamento", "30/12/1899"},
      {"Cartao/ecf/sequencial", "0"},
      {"Cartao/ecf/coo_cupom", "0"},
      {"Cartao/ecf/numero_serie", ""},
  };
  EXPECT_EQ(Documento("CT_000_.XML").folhas, esperado);
  // The empty NSU is padded in the log, though not in the file name.
  EXPECT_EQ(Log(), std::vector<std::string>{"RECEBER    = GRAVAÇÃO TRANSAÇÃO CARTÃO ECF: 000 NSU: " +
                                            std::string(30, ' ') + " DATA: 30/12/1899 00:00"});
}

TEST_F(EnviarTransacaoCartaoTest, NsuThatAWindowsNameCannotHoldFailsTheFileWrite) {
  struct Caso {
    std::string nsu;
    std::string no_log;  // how the refused name shows in the log
  };
  // The \x01 literal is split because a hex escape takes every hex digit that follows, so \x0134
  // would be read as one character. In the log a control character shows as # and its code: 1
  // before 34 gives 12#134, a tab gives 12#934. The x of ../../x is logged in upper case.
  const Caso casos[] = {
      {"12\\34", "12\\34"},
      {"12/34", "12/34"},
      {"../../x", "../../X"},
      {"12:34", "12:34"},
      {"12*34", "12*34"},
      {"12?34", "12?34"},
      {"12\"34", "12\"34"},
      {"12<34", "12<34"},
      {"12>34", "12>34"},
      {"12|34", "12|34"},
      {"12\x01"
       "34",
       "12#134"},
      {"12\t34", "12#934"},
  };
  // A closed account, which the export at the end has to deliver.
  Sql("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO) VALUES (1, 'F')");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.no_log);
    // Each case starts with an empty table, as the rows of the case before stay unsent and would
    // be picked up again.
    Sql("DELETE FROM TB_CUPOM_CARTAO");
    Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO) VALUES (1, :N)", {{"N", c.nsu}});
    Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO) VALUES (1, '555')");  // after it: not reached
    LimparLog();
    Exportar();
    // The refused name must leave no file anywhere, and both rows keep 'N': the run ends at the
    // refused row instead of going on to 555.
    EXPECT_TRUE(ArquivosCT().empty());
    EXPECT_EQ(Enviado(1, c.nsu), "N");
    EXPECT_EQ(Enviado(1, "555"), "N");
    EXPECT_EQ(Log(), std::vector<std::string>{
                         "ERRO       = ERRO \"GRAVARTRANSACOESCARTAO\": ERRO AO GRAVAR ARQUIVO: NOME DE ARQUIVO "
                         "INVÁLIDO \"CT_001_" +
                         c.no_log + ".XML\""});
  }
  // The export that follows in the phase still runs.
  EnviarContasCliente::GravarContasCliente(FExportacao);
  // The list holds the account file alone, so none of the cases left anything in the receiving
  // folder.
  EXPECT_EQ(Arquivos(Receber()), std::vector<std::string>{"CC_000000001.XML"});
}

}  // namespace
