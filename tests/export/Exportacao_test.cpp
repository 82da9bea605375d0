// The export course under the faults every export shares, run through each of the six exports:
// nothing pending, the outgoing folder not writable, the mark failing after the file, the
// connection lost in the middle of a run. Each kind's own documents are tested in its own file.
#include "export/Exportacao.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "export/EnviarContasCliente.h"
#include "export/EnviarCuponsFiscais.h"
#include "export/EnviarDAV.h"
#include "export/EnviarPreVenda.h"
#include "export/EnviarReducaoZ.h"
#include "export/EnviarTransacaoCartao.h"
#include "export/ExportacaoTeste.h"

namespace {

namespace fs = std::filesystem;

// One export as these tests drive it. In the SQL texts "{k}" stands for the row's number, 1 to 3.
struct TTipo {
  const char* nome;
  void (*exportar)(db::Conexao&) noexcept;
  const char* rotina;           // as the log writes it
  const char* pendente;         // inserts pending row k
  const char* tabela;           // the table the mark updates
  const char* chave;            // the WHERE clause of row k in that table
  const char* arquivo;          // the file name of row k
  const char* prefixo_arquivo;  // the file stage's text up to the hand-over's message, as logged
};

// Test names and failure messages show the kind by its name.
void PrintTo(const TTipo& tipo, std::ostream* os) { *os << tipo.nome; }

std::string Com(const char* modelo, int k) {
  std::string s = modelo;
  for (size_t p; (p = s.find("{k}")) != std::string::npos;) s.replace(p, 3, std::to_string(k));
  return s;
}

const TTipo kTipos[] = {
    {"Cupons", EnviarCuponsFiscais::GravarCuponsFiscais, "GRAVARCUPONSFISCAIS",
     "INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO) VALUES (1, {k}, {k}, '2024-03-05 10:00:0{k}', 'F')",
     "TB_CUPOM", "ECF=1 AND COO={k}", "CP_001_00000{k}.XML", "ERRO AO GRAVAR ARQUIVO: NOT A DIRECTORY - "},
    {"DAV", EnviarDAV::GravarDAVFechados, "GRAVARDAVFECHADOS",
     "INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES ({k}, 'F')", "TB_DAV", "ID_DAV={k}", "DV_000000000{k}.XML",
     "ERRO AO GRAVAR ARQUIVO: "},
    {"PreVenda", EnviarPreVenda::GravarPreVendasFechadas, "GRAVARPREVENDASFECHADAS",
     "INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, COO_CUPOM) VALUES ({k}, 'F', 7)", "TB_PREVENDA",
     "ID_PREVENDA={k}", "PV_000000000{k}.XML", "ERRO AO GRAVAR ARQUIVO: "},
    {"ReducaoZ", EnviarReducaoZ::GravarReducoesZ, "GRAVARREDUCOESZ",
     "INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO) VALUES (1, {k}, '2024-03-0{k} 23:00:00', "
     "'2024-03-0{k}')",
     "TB_REDUCAOZ", "ECF=1 AND CRZ={k}", "RZ_001_2024030{k}.XML", "ERRO AO GRAVAR ARQUIVO: "},
    {"TransacaoCartao", EnviarTransacaoCartao::GravarTransacoesCartao, "GRAVARTRANSACOESCARTAO",
     "INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO) VALUES (1, '00{k}', '2024-03-05 10:00:00')",
     "TB_CUPOM_CARTAO", "ECF=1 AND NSU_TRANSACAO='00{k}'", "CT_001_00{k}.XML", "ERRO AO GRAVAR ARQUIVO: "},
    {"ContasCliente", EnviarContasCliente::GravarContasCliente, "GRAVARCONTASCLIENTE",
     "INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO) VALUES ({k}, 'F')", "TB_CONTA_CLIENTE",
     "ID_CONTACLIENTE={k}", "CC_00000000{k}.XML", "ERRO AO GRAVAR ARQUIVO: NOT A DIRECTORY - "},
};

class ExportacaoTest : public teste::ExportacaoTeste, public ::testing::WithParamInterface<TTipo> {
 protected:
  const TTipo& T() const { return GetParam(); }
  void Exportar() { T().exportar(FExportacao); }
  void Pendentes(int n) {
    for (int k = 1; k <= n; ++k) Sql(Com(T().pendente, k));
  }
  std::string Enviado(int k) {
    return Valor("SELECT ENVIADO FROM " + std::string(T().tabela) + " WHERE " + Com(T().chave, k));
  }
  std::string Arquivo(int k) const { return Com(T().arquivo, k); }
  std::string Erro() const { return "ERRO       = ERRO \"" + std::string(T().rotina) + "\": "; }
  // A trigger that refuses every change of the table's rows to sent.
  void RecusarMarca() {
    Sql("CREATE EXCEPTION E_MARCA_RECUSADA 'marca recusada'");
    Sql("CREATE TRIGGER TG_MARCA_RECUSADA FOR " + std::string(T().tabela) +
        " BEFORE UPDATE AS BEGIN IF (NEW.ENVIADO = 'S') THEN EXCEPTION E_MARCA_RECUSADA; END");
  }
};

TEST_P(ExportacaoTest, NothingPendingNothingWrittenNothingLoggedNothingUpdated) {
  Pendentes(1);
  Sql("UPDATE " + std::string(T().tabela) + " SET ENVIADO='S'");
  // Any update the export tried would fail and be logged.
  RecusarMarca();
  Exportar();
  EXPECT_TRUE(Arquivos(Receber()).empty());
  EXPECT_TRUE(Arquivos(Temporario()).empty());
  EXPECT_TRUE(Log().empty());
}

TEST_P(ExportacaoTest, UnwritableOutputFolderLeavesItPendingAndTheFileInTemporary) {
  Pendentes(2);
  fs::create_directories(FBase.Caminho() + "ARQUIVOS");
  std::ofstream(FBase.Caminho() + "ARQUIVOS/RECEBER") << "not a folder";
  Exportar();
  EXPECT_EQ(Enviado(1), "N");
  EXPECT_EQ(Enviado(2), "N");
  EXPECT_EQ(Arquivos(Temporario()), std::vector<std::string>{Arquivo(1)});  // the first error ends the run
  const std::string salvar = "ERRO: NÃO FOI POSSÍVEL SALVAR O ARQUIVO \"" + uTexto::Maiusculas(Receber()) + Arquivo(1) +
                             "\", MENSAGEM: (20) NOT A DIRECTORY";
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERRO       = " + salvar, Erro() + T().prefixo_arquivo + salvar}));

  // Delivered in the next cycle, once the folder can be written; the temporary copy goes.
  fs::remove(FBase.Caminho() + "ARQUIVOS/RECEBER");
  Exportar();
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{Arquivo(1), Arquivo(2)}));
  EXPECT_TRUE(Arquivos(Temporario()).empty());
  EXPECT_EQ(Enviado(1), "S");
  EXPECT_EQ(Enviado(2), "S");
}

TEST_P(ExportacaoTest, MarkingThatFailsAfterTheFileDeliversAgainInTheNextCycle) {
  Pendentes(2);
  RecusarMarca();
  Exportar();
  // One by one, the run ends at the first mark; in groups, both files were in place before it.
  EXPECT_EQ(Arquivos(Receber()),
            EmGrupo() ? (std::vector<std::string>{Arquivo(1), Arquivo(2)}) : std::vector<std::string>{Arquivo(1)});
  const std::string primeiro = Ler(Receber() + Arquivo(1));
  EXPECT_EQ(Enviado(1), "N");
  EXPECT_EQ(Enviado(2), "N");
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind(Erro() + "ERRO AO ATUALIZAR STATUS: ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("MARCA RECUSADA"), std::string::npos) << log[0];

  Sql("DROP TRIGGER TG_MARCA_RECUSADA");
  LimparLog();
  Exportar();
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{Arquivo(1), Arquivo(2)}));
  EXPECT_EQ(Ler(Receber() + Arquivo(1)), primeiro);
  EXPECT_EQ(Enviado(1), "S");
  EXPECT_EQ(Enviado(2), "S");
  EXPECT_EQ(Log().size(), 2u);  // one RECEBER line each
}

TEST_P(ExportacaoTest, ConnectionLostMidwayMarksNothingThatWasNotDelivered) {
  Pendentes(3);
  const int64_t id = FExportacao.Consultar("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE").Inteiro("ID");
  {
    // The second row is held by another transaction, so its mark waits; meanwhile the export's
    // attachment is cut off by the server, as when the connection drops.
    db::Transacao trava(FBanco.Conexao());
    Sql("UPDATE " + std::string(T().tabela) + " SET ENVIADO = ENVIADO WHERE " + Com(T().chave, 2));
    std::thread corte([&] {
      const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!fs::exists(Receber() + Arquivo(2)) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      db::Conexao admin(FBanco.Parametros());
      admin.Abrir();
      admin.Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID", {{"ID", db::Valor(id)}});
    });
    Exportar();
    corte.join();
  }
  EXPECT_EQ(Enviado(2), "N");  // delivered, not marked
  EXPECT_EQ(Enviado(3), "N");
  const auto log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind(Erro() + "ERRO AO ATUALIZAR STATUS: ", 0), 0u) << log.back();
  if (EmGrupo()) {
    // The group's transaction went with the connection: none of its marks is committed, and its
    // files, all delivered, go again in the next cycle. Row 1 is marked only if its group closed
    // before row 2 was delivered (250 ms after its file).
    const std::vector<std::string> arquivos = Arquivos(Receber());
    EXPECT_TRUE(arquivos == (std::vector<std::string>{Arquivo(1), Arquivo(2), Arquivo(3)}) ||
                arquivos == (std::vector<std::string>{Arquivo(1), Arquivo(2)}));
    EXPECT_EQ(log.size(), Enviado(1) == "S" ? 2u : 1u);
  } else {
    EXPECT_EQ(Enviado(1), "S");
    EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{Arquivo(1), Arquivo(2)}));
    EXPECT_EQ(log.size(), 2u);
  }

  // The next cycle opens a new connection and completes the export.
  FExportacao.Fechar();
  FExportacao.Abrir();
  Exportar();
  EXPECT_EQ(Enviado(2), "S");
  EXPECT_EQ(Enviado(3), "S");
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{Arquivo(1), Arquivo(2), Arquivo(3)}));
}

TEST_P(ExportacaoTest, BothModesWriteTheSameFilesMarksAndLines) {
  Pendentes(3);
  struct TEstado {
    std::vector<std::pair<std::string, std::string>> arquivos;
    std::vector<std::string> marcas;
    std::vector<std::string> linhas;
  };
  std::vector<TEstado> estados;
  for (const bool em_grupo : {true, false}) {
    DefinirModo(em_grupo);
    Sql("UPDATE " + std::string(T().tabela) + " SET ENVIADO='N'");
    fs::remove_all(Receber());
    LimparLog();
    Exportar();
    TEstado e;
    for (const std::string& nome : Arquivos(Receber())) e.arquivos.emplace_back(nome, Ler(Receber() + nome));
    for (int k = 1; k <= 3; ++k) e.marcas.push_back(Enviado(k));
    e.linhas = Log();
    estados.push_back(std::move(e));
  }
  EXPECT_EQ(estados[0].arquivos.size(), 3u);
  EXPECT_EQ(estados[0].marcas, (std::vector<std::string>{"S", "S", "S"}));
  EXPECT_EQ(estados[0].linhas.size(), 3u);
  EXPECT_EQ(estados[0].arquivos, estados[1].arquivos);
  EXPECT_EQ(estados[0].marcas, estados[1].marcas);
  EXPECT_EQ(estados[0].linhas, estados[1].linhas);
}

INSTANTIATE_TEST_SUITE_P(SixExports, ExportacaoTest, ::testing::ValuesIn(kTipos),
                         [](const ::testing::TestParamInfo<TTipo>& info) { return std::string(info.param.nome); });

// The next row is read while a file is written: when both fail, the earlier row's failure is the
// one reported, and the later row leaves no trace.
class ExportacaoOrderTest : public teste::ExportacaoTeste {};

TEST_F(ExportacaoOrderTest, FailureOfTheEarlierRowComesBeforeFailureOfTheNext) {
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (1, 'F')");
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (2, 'F')");
  Sql("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, QUANTIDADE) VALUES (2, 1, 1)");
  // The items of DAV 2 cannot be read: their quantity divides by zero.
  Sql("CREATE OR ALTER VIEW VW_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE, UNIDADE, VL_UNITARIO, VL_DESCONTO, "
      "ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO) AS SELECT I.ID_DAV, I.ID_ITEM, I.ID_PRODUTO, I.QUANTIDADE / (2 - "
      "I.ID_DAV), I.UNIDADE, I.VL_UNITARIO, I.VL_DESCONTO, I.ALIQUOTA_TIPO, I.ALIQUOTA_VALOR, I.CANCELADO FROM "
      "TB_DAV_ITEM I");
  fs::create_directories(FBase.Caminho() + "ARQUIVOS");
  std::ofstream(FBase.Caminho() + "ARQUIVOS/RECEBER") << "not a folder";
  EnviarDAV::GravarDAVFechados(FExportacao);
  const auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].rfind("ERRO       = ERRO \"GRAVARDAVFECHADOS\": ERRO AO GRAVAR ARQUIVO: ERRO: N", 0), 0u) << log[1];
  EXPECT_EQ(Arquivos(Temporario()), std::vector<std::string>{"DV_0000000001.XML"});
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM TB_DAV WHERE ENVIADO='N'"), "2");

  // With the folder back, DAV 1 leaves, is marked and logged before DAV 2's failure.
  fs::remove(FBase.Caminho() + "ARQUIVOS/RECEBER");
  LimparLog();
  EnviarDAV::GravarDAVFechados(FExportacao);
  EXPECT_EQ(Arquivos(Receber()), std::vector<std::string>{"DV_0000000001.XML"});
  EXPECT_EQ(Valor("SELECT ENVIADO FROM TB_DAV WHERE ID_DAV=1"), "S");
  EXPECT_EQ(Valor("SELECT ENVIADO FROM TB_DAV WHERE ID_DAV=2"), "N");
  const auto depois = Log();
  ASSERT_EQ(depois.size(), 2u);
  EXPECT_EQ(depois[0], "RECEBER    = GRAVAÇÃO DAV N.0000000001");
  EXPECT_EQ(depois[1].rfind("ERRO       = ERRO \"GRAVARDAVFECHADOS\": ERRO AO LER ITENS: ", 0), 0u) << depois[1];
}

TEST(NomeArquivoValido, RefusesWhatAWindowsNameCannotHold) {
  EXPECT_TRUE(Exportacao::NomeArquivoValido("CT_001_123456.XML"));
  EXPECT_TRUE(Exportacao::NomeArquivoValido("CT_001_AB-12 ção.XML"));
  for (const char* ruim : {"", "a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\tb",
                           "a\x01"
                           "b",
                           "a\x1F"
                           "b"})
    EXPECT_FALSE(Exportacao::NomeArquivoValido(ruim)) << ruim;
  EXPECT_FALSE(Exportacao::NomeArquivoValido(std::string("a\0b", 3)));
}

}  // namespace
