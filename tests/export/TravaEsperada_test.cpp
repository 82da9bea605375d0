// A document row the point of sale holds (an uncommitted change of its own) when the export marks
// it: the mark waits for it once, within the connection's bound, in groups (the group's marks in
// one block, then one by one) as one by one; the rows before it are marked, it and the rows after
// it stay for the next cycle, and the ERRO line gives the server's words for the lock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "export/EnviarCuponsFiscais.h"
#include "export/EnviarDAV.h"
#include "export/ExportacaoTeste.h"

namespace {

struct TTipo {
  const char* nome;
  std::function<std::string(int)> inserir;  // the statement that makes document i
  const char* travar;                       // the point of sale's change of document 3
  const char* marcas;                       // ENVIADO of the documents, in order
  void (*exportar)(db::Conexao&) noexcept;
  const char* rotina;
};

const TTipo kTipos[] = {
    {"DAV", [](int i) { return "INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (" + std::to_string(i) + ", 'F')"; },
     "UPDATE TB_DAV SET SITUACAO = SITUACAO WHERE ID_DAV = 3", "SELECT ENVIADO FROM TB_DAV ORDER BY ID_DAV",
     EnviarDAV::GravarDAVFechados, "GRAVARDAVFECHADOS"},
    {"Cupom",
     [](int i) {
       const std::string n = std::to_string(i);
       return "INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, CANCELADO, VL_TOTAL) VALUES (1, " + n + ", " +
              n + ", '2024-03-05 10:0" + n + ":00', 'F', 'N', 10)";
     },
     "UPDATE TB_CUPOM SET VL_TOTAL = VL_TOTAL WHERE COO = 3", "SELECT ENVIADO FROM TB_CUPOM ORDER BY COO",
     EnviarCuponsFiscais::GravarCuponsFiscais, "GRAVARCUPONSFISCAIS"},
};

class TravaEsperadaTest : public teste::ExportacaoTeste {};

TEST_F(TravaEsperadaTest, AHeldDocumentRowIsWaitedForOnceAndTheRowsBeforeItAreMarked) {
  // The export's connection waits 1 s for a locked row, not 30, for the test.
  db::ParametrosConexao p = FBanco.Parametros();
  p.limites.bloqueio = 1;
  FExportacao.Fechar();
  FExportacao.DefinirParametros(p);
  FExportacao.Abrir();
  for (const TTipo& tipo : kTipos) {
    SCOPED_TRACE(tipo.nome);
    for (int i = 1; i <= 5; ++i) Sql(tipo.inserir(i));
    LimparLog();
    db::Conexao pdv(FBanco.Parametros());
    pdv.Abrir();
    db::Transacao trava(pdv);
    pdv.Executar(tipo.travar);
    const int64_t antes = teste::EsperasPorRegistro(FExportacao);
    tipo.exportar(FExportacao);
    EXPECT_EQ(teste::EsperasPorRegistro(FExportacao) - antes, 1) << "the held row is waited for once";
    trava.Desfazer();

    std::string marcas;
    for (db::Consulta q = FBanco.Conexao().Consultar(tipo.marcas); !q.Eof(); q.Proximo()) marcas += q.Texto("ENVIADO");
    EXPECT_EQ(marcas, "SSNNN");
    const std::vector<std::string> linhas = Log();
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(linhas[0].rfind("RECEBER", 0), 0u) << linhas[0];
    EXPECT_EQ(linhas[1].rfind("RECEBER", 0), 0u) << linhas[1];
    const std::string erro = "ERRO       = ERRO \"" + std::string(tipo.rotina) + "\": ERRO AO ATUALIZAR STATUS: ";
    EXPECT_EQ(linhas[2].rfind(erro, 0), 0u) << linhas[2];
    EXPECT_NE(linhas[2].find("UPDATE CONFLICTS WITH CONCURRENT UPDATE"), std::string::npos) << linhas[2];
    EXPECT_EQ(linhas[2].find("AT BLOCK"), std::string::npos) << linhas[2];
  }
}

}  // namespace
