// End-to-end: one cycle of the real executable (--ciclo), copied alone into a base folder of its
// own, exports what the point of sale closed, one document of each kind, and marks exactly the
// rows it delivered.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/DataHora.h"
#include "base/uTexto.h"
#include "support/Arquivos.h"
#include "support/BancoTeste.h"
#include "support/Processo.h"

namespace {

using teste::Escrever;
using teste::Ler;

namespace fs = std::filesystem;

// Gives each test its own database, base folder and copy of the executable, so nothing carries
// over from one test to the next. A test inserts the closed and open documents with Sql, runs
// Ciclo, and only then reads the outcome back three ways: file names with Arquivos, ENVIADO marks
// with Marcas and log lines with Linhas. Rows must be in place before Ciclo, because the process
// works from the database named in config.ini and has ended by the time Ciclo returns.
class Exportacoes : public ::testing::Test {
 protected:
  Exportacoes() {
    FExecutavel = FPasta.Caminho() + "orvendo-integracao-pafecf";
    fs::copy_file(ORV_BINARY_DIR "/orvendo-integracao-pafecf", FExecutavel);
    static std::atomic<int> serie{0};
    // The process id separates test programs running at the same time, and the counter separates
    // fixtures inside one program, giving for instance orvendo-teste-exportacoes-4321-1.
    FEvento = "orvendo-teste-exportacoes-" + std::to_string(::getpid()) + "-" + std::to_string(++serie);
    // ModoGravacao is inserted between whole lines of [GERAL], so its text must bring its own line
    // ending. LogDetalhado=1 and IgnorarRepetidos=0 matter here because the tests compare complete
    // lists of log lines.
    Escrever(FPasta.Caminho() + "config.ini",
             "[GERAL]\r\n" + teste::ModoGravacao() +
                 "LogDetalhado=1\r\nIgnorarRepetidos=0\r\nChaveSessao=abc123\r\n[BANCO_DADOS]\r\n"
                 "Ip=localhost\r\nPorta=3050\r\nCaminho=" +
                 FBanco.Caminho() + "\r\nSenha=" + teste::SenhaSysdba() + "\r\n");
    fs::create_directories(FPasta.Caminho() + "SCRIPTS");
    Escrever(FPasta.Caminho() + "SCRIPTS/UP2088.SQL", "update tb_controle set versao_banco = 2088;\n");
  }

  void Sql(const std::string& sql) { FBanco.Conexao().Executar(sql); }

  // Runs one cycle to its end; returns the exit status.
  int Ciclo() {
    teste::TProcesso p;
    p.programa = FExecutavel;
    p.argumentos = {"--ciclo"};
    p.ambiente = {{"ORVENDO_EVENTO", FEvento}, {"ORVENDO_PASTA_UNIDADES", FPasta.Caminho()}};
    p.saida = FPasta.Caminho() + "saida.txt";
    const pid_t pid = teste::Iniciar(p);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A process ended by a signal gives 128 plus the signal number, so SIGKILL (9) returns 137 and
    // cannot be confused with the 0 or 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Log() {
    // The log is stored as WIN1252, so it is converted before being compared with the accented
    // literals below. The date in the name is the one at the moment of the call.
    return uTexto::De8Bits(Ler(FPasta.Caminho() + "LOG/LOG_" + DataHora::Agora().Formatar("yyyymmdd") + ".TXT"),
                           uTexto::TCharSet::WIN1252);
  }
  // The log's lines of one category, without their time.
  std::vector<std::string> Linhas(const std::string& categoria) {
    std::vector<std::string> r;
    std::istringstream in(Log());
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      // The first 9 characters are the time, "hh:mm:ss ", and the category starts right after
      // them. The size test comes first because compare throws when its start lies beyond the end
      // of a shorter line.
      if (l.size() > 9 && l.compare(9, categoria.size(), categoria) == 0) r.push_back(l.substr(9));
    }
    return r;
  }
  std::vector<std::string> Arquivos(const std::string& pasta) {
    std::vector<std::string> r;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception, so an empty result means either no entries or no folder.
    for (const auto& e : fs::directory_iterator(FPasta.Caminho() + pasta, ec))
      r.push_back(e.path().filename().string());
    // Directory iteration has no defined order; the tests compare whole vectors.
    std::sort(r.begin(), r.end());
    return r;
  }
  // "key=ENVIADO" of every row of a table, in key order.
  std::vector<std::string> Marcas(const std::string& tabela, const std::string& chave) {
    std::vector<std::string> r;
    for (db::Consulta q =
             FBanco.Conexao().Consultar("SELECT " + chave + " AS K, ENVIADO FROM " + tabela + " ORDER BY 1");
         !q.Eof(); q.Proximo())
      r.push_back(uTexto::Aparar(q.Texto("K")) + "=" + q.Texto("ENVIADO"));
    return r;
  }

  // The constructor body uses both the database path and the folder, so these must stay members
  // with their own initialization, complete before that body runs.
  teste::BancoTeste FBanco{true};
  teste::PastaTemporaria FPasta;
  std::string FExecutavel;
  std::string FEvento;
};

TEST_F(Exportacoes, OneCycleDeliversOneDocumentOfEachKindAndMarksOnlyThoseDelivered) {
  Sql("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (1, 'BE0908')");
  // One of each kind ready to leave, and beside each one that is not.
  Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO) VALUES (1, 123, 45, '2026-12-15 09:41:27.1234', "
      "'F')");
  // The item hangs on its coupon by ECF and emission time, so the timestamp must repeat the
  // coupon's down to the fraction .1234.
  Sql("INSERT INTO TB_CUPOM_ITEM (ECF, DT_EMISSAO, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES "
      "(1, '2026-12-15 09:41:27.1234', 1, 200, 2)");
  Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO) VALUES (1, 124, 46, '2026-12-15 09:50:00', 'A')");
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO, ID_ECF) VALUES (10, 'F', 1)");
  Sql("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (10, 1, 100, 0.75)");
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (11, 'L')");
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, ID_ECF, COO_CUPOM) VALUES (20, 'F', 1, 123)");
  // This pre-sale is 'F' like number 20 but has coupon number 0 and no ECF, and must stay unsent:
  // the situation alone does not make it ready.
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, COO_CUPOM) VALUES (21, 'F', 0)");
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO, CRO) VALUES (1, 30, '2026-12-15 23:00:00.5', "
      "'2026-12-15', 2)");
  // The code 'T ' carries a trailing space on purpose, as the exported XML is expected to hold a
  // bare T. The amounts agree: 18% of 37 is 6.66.
  Sql("INSERT INTO TB_REDUCAOZ_ALIQUOTA VALUES (1, 30, 1, 'T ', 18, 37, 6.66)");
  // Already marked 'S', so its mark cannot show whether it was exported again; the exact file list
  // does, by having no RZ_001_20261214.XML.
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, ENVIADO) VALUES (1, 29, '2026-12-14', 'S')");
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO, VL_PAGO) VALUES (1, '778899', "
      "'2026-12-15 09:41:00', 37)");
  Sql("INSERT INTO TB_CUPOM_CARTAO_PARCELA VALUES (1, '778899', '1', '2027-01-15', 37)");
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, ENVIADO) VALUES (1, '778800', 'S')");
  Sql("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO) VALUES (4711, 'F')");
  Sql("INSERT INTO TB_CONTA_CLIENTE_ITEM (ID_CONTACLIENTE, ID_ITEM, ID_PRODUTO) VALUES (4711, 1, 100)");
  Sql("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO) VALUES (4712, 'A')");

  // Stops the test here on failure, since the checks below would only repeat the same cause; the
  // process output and the log go into the message.
  ASSERT_EQ(Ciclo(), 0) << Ler(FPasta.Caminho() + "saida.txt") << Log();

  // The whole list is compared, so an extra file fails as well as a missing one. Numbers are
  // zero-padded to a width set by the kind: account 4711 takes 9 digits, DAV 10 takes 10, coupon
  // 123 takes 6, while the card's NSU goes in as it is.
  EXPECT_EQ(Arquivos("ARQUIVOS/RECEBER"),
            (std::vector<std::string>{"CC_000004711.XML", "CP_001_000123.XML", "CT_001_778899.XML", "DV_0000000010.XML",
                                      "PV_0000000020.XML", "RZ_001_20261215.XML"}));
  EXPECT_TRUE(Arquivos("ARQUIVOS/TMP").empty());
  EXPECT_EQ(Marcas("TB_CUPOM", "COO"), (std::vector<std::string>{"123=S", "124=N"}));
  EXPECT_EQ(Marcas("TB_DAV", "ID_DAV"), (std::vector<std::string>{"10=S", "11=N"}));
  EXPECT_EQ(Marcas("TB_PREVENDA", "ID_PREVENDA"), (std::vector<std::string>{"20=S", "21=N"}));
  EXPECT_EQ(Marcas("TB_REDUCAOZ", "CRZ"), (std::vector<std::string>{"29=S", "30=S"}));
  EXPECT_EQ(Marcas("TB_CUPOM_CARTAO", "NSU_TRANSACAO"), (std::vector<std::string>{"778800=S", "778899=S"}));
  EXPECT_EQ(Marcas("TB_CONTA_CLIENTE", "ID_CONTACLIENTE"), (std::vector<std::string>{"4711=S", "4712=N"}));

  // The documents hold what hangs below them, and the phase ran the six in their order.
  const std::string rz = Ler(FPasta.Caminho() + "ARQUIVOS/RECEBER/RZ_001_20261215.XML");
  EXPECT_NE(rz.find("<aliquotas><aliquota><sit_tributaria>T</sit_tributaria>"), std::string::npos) << rz;
  // Linhas keeps the log's order, so this fixes the sequence coupon, DAV, pre-sale, Z reduction,
  // card, account, which the sorted file names cannot show. The time printed is hour and seconds:
  // 09:41:27 appears as 09:27. The NSU's 6 digits and the 24 spaces fill 30 positions.
  EXPECT_EQ(Linhas("RECEBER"), (std::vector<std::string>{
                                   "RECEBER    = GRAVAÇÃO CUPOM FISCAL ECF: 001 COO: 000123 DATA: 15/12/2026 09:27",
                                   "RECEBER    = GRAVAÇÃO DAV N.0000000010",
                                   "RECEBER    = GRAVAÇÃO PRÉ-VENDA N.0000000020",
                                   "RECEBER    = LEITURA DA REDUÇÃO DO DIA: 15/12/2026",
                                   "RECEBER    = GRAVAÇÃO TRANSAÇÃO CARTÃO ECF: 001 NSU: 778899" +
                                       std::string(24, ' ') + " DATA: 15/12/2026 09:00",
                                   "RECEBER    = GRAVAÇÃO CONTA CLIENTE NÚMERO: 000004711",
                               }));
  EXPECT_TRUE(Linhas("ERRO").empty()) << Log();
}

// The slash in NSU 12/34 would turn CT_001_12/34.XML into a file 34.XML inside a folder CT_001_12.
// Cards come just before accounts in the phase, so a delivered account proves the phase went on
// after the refusal.
TEST_F(Exportacoes, CardWithAnNsuThatDoesNotFitInAFileNameDoesNotBlockTheAccounts) {
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO) VALUES (1, '12/34')");
  Sql("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO) VALUES (4711, 'F')");
  EXPECT_EQ(Ciclo(), 1);  // a cycle that logged an ERRO line
  EXPECT_EQ(Arquivos("ARQUIVOS/RECEBER"), std::vector<std::string>{"CC_000004711.XML"});
  EXPECT_TRUE(Arquivos("ARQUIVOS/TMP").empty());
  // Searches the whole base folder, so a file written under a subfolder made from the slash would
  // be found wherever it landed.
  for (const auto& e : fs::recursive_directory_iterator(FPasta.Caminho()))
    EXPECT_EQ(e.path().filename().string().find("34.XML"), std::string::npos) << e.path();
  // The refused card keeps its N, since only a delivered document may be marked.
  EXPECT_EQ(Marcas("TB_CUPOM_CARTAO", "NSU_TRANSACAO"), std::vector<std::string>{"12/34=N"});
  EXPECT_EQ(Marcas("TB_CONTA_CLIENTE", "ID_CONTACLIENTE"), std::vector<std::string>{"4711=S"});
  EXPECT_EQ(Linhas("ERRO"),
            std::vector<std::string>{"ERRO       = ERRO \"GRAVARTRANSACOESCARTAO\": ERRO AO GRAVAR ARQUIVO: NOME DE "
                                     "ARQUIVO INVÁLIDO \"CT_001_12/34.XML\""});
}

}  // namespace
