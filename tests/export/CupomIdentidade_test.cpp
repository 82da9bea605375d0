// The coupon export on shops whose coupons are not told apart the way ours are: a printer whose
// counters restarted (two coupons of one ECF, CCF and COO on two dates), and a TB_CUPOM without
// the COO, which its view takes from another table. Each fixture is compared with what the
// per-coupon statements of the coupon export leave: every coupon of the selection written under
// its own name with the items of its printer and time-stamp, and marked by its ECF and CCF.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "export/EnviarCuponsFiscais.h"
#include "export/Exportacao.h"
#include "export/ExportacaoTeste.h"

namespace {

// A document as the back office files it: its name, its emission and its items' products.
struct Entregue {
  std::string arquivo;
  std::string emissao;
  std::string produtos;
  auto operator<=>(const Entregue&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entregue& e) {
  return os << e.arquivo << " " << e.emissao << " [" << e.produtos << "]";
}

class CupomIdentidadeTest : public teste::ExportacaoTeste {
 protected:
  // One item of product `produto` at (ecf, emissao).
  void Item(int ecf, const std::string& emissao, int produto) {
    Sql("INSERT INTO TB_CUPOM_ITEM (ECF, DT_EMISSAO, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (" + std::to_string(ecf) +
        ", '" + emissao + "', 1, " + std::to_string(produto) + ", 1)");
  }

  // ENVIADO of every TB_CUPOM row, by ECF, CCF and emission.
  std::string Enviados() {
    std::string r;
    for (db::Consulta q = FBanco.Conexao().Consultar("SELECT ENVIADO FROM TB_CUPOM ORDER BY ECF, CCF, DT_EMISSAO");
         !q.Eof(); q.Proximo())
      r += q.Texto("ENVIADO");
    return r;
  }

  // What the per-coupon statements leave, worked out before the export runs: the documents of the
  // coupons selected (the items by the printer and the time-stamp written as a literal), and the
  // ENVIADO of every row once each coupon's mark by its ECF and CCF has run (in a transaction
  // undone afterwards).
  std::pair<std::vector<Entregue>, std::string> CupomACupom() {
    db::Conexao& c = FBanco.Conexao();
    std::vector<db::LinhaCopiada> cupons;
    for (db::Consulta q = c.Consultar(EnviarCuponsFiscais::kSelecao); !q.Eof(); q.Proximo())
      cupons.push_back(q.Copiar());
    std::vector<Entregue> documentos;
    for (const db::LinhaCopiada& cupom : cupons) {
      const DataHora::TDateTime emissao = cupom.DataHora("DT_EMISSAO");
      Entregue e{"CP_" + Exportacao::Digitos(cupom.Inteiro("ECF"), 3) + "_" +
                     Exportacao::Digitos(cupom.Inteiro("COO"), 6) + ".XML",
                 emissao.Formatar("dd/mm/yyyy hh:nn:ss"), ""};
      for (db::Consulta q =
               c.Consultar("SELECT ID_PRODUTO FROM VW_CUPOM_ITEM WHERE ECF=" + std::to_string(cupom.Inteiro("ECF")) +
                           " AND DT_EMISSAO='" + emissao.Formatar("mm/dd/yyyy hh:nn:ss") + "'");
           !q.Eof(); q.Proximo())
        e.produtos += (e.produtos.empty() ? "" : ",") + q.Texto("ID_PRODUTO");
      documentos.push_back(e);
    }
    std::sort(documentos.begin(), documentos.end());
    db::Transacao t(c);
    for (const db::LinhaCopiada& cupom : cupons)
      c.Executar("UPDATE TB_CUPOM SET ENVIADO='S' WHERE ECF=" + std::to_string(cupom.Inteiro("ECF")) +
                 " AND CCF=" + std::to_string(cupom.Inteiro("CCF")));
    const std::string enviados = Enviados();
    t.Desfazer();
    return {documentos, enviados};
  }

  // Export cycles, the back office taking every file after each, until a cycle delivers nothing
  // (at most five): every document delivered, sorted, and the cycles that delivered.
  std::pair<std::vector<Entregue>, int> Ciclos() {
    std::vector<Entregue> todos;
    int ciclos = 0;
    for (int i = 0; i < 5; ++i) {
      EnviarCuponsFiscais::GravarCuponsFiscais(FExportacao);
      const std::vector<std::string> arquivos = Arquivos(Receber());
      if (arquivos.empty()) break;
      ++ciclos;
      for (const std::string& arquivo : arquivos) {
        Entregue e{arquivo, "", ""};
        for (const auto& [caminho, texto] : Documento(arquivo).folhas) {
          if (caminho == "cupom/dthr_emissao") e.emissao = texto;
          if (caminho == "cupom/itens/item/id_produto") e.produtos += (e.produtos.empty() ? "" : ",") + texto;
        }
        todos.push_back(e);
        std::filesystem::remove(Receber() + arquivo);
      }
    }
    std::sort(todos.begin(), todos.end());
    return {todos, ciclos};
  }

  // The log's lines that begin with `inicio`.
  std::vector<std::string> Linhas(const std::string& inicio) const {
    std::vector<std::string> r;
    for (const std::string& l : Log())
      if (l.rfind(inicio, 0) == 0) r.push_back(l);
    return r;
  }
};

// A printer replaced, its counters restarted: two coupons of ECF 1, CCF 5 and COO 5 a year apart.
// Both go under one name: the second waits until the back office has taken the first, then goes.
TEST_F(CupomIdentidadeTest, TwoCuponsOfOneNumberOnTwoDatesAreEachDeliveredAndMarkedOnce) {
  Sql("ALTER TABLE TB_CUPOM DROP CONSTRAINT PK_TB_CUPOM");
  Sql("ALTER TABLE TB_CUPOM ADD CONSTRAINT PK_TB_CUPOM PRIMARY KEY (ECF, COO, DT_EMISSAO)");
  const struct {
    int coo, ccf;
    const char* emissao;
    int produto;
  } cupons[] = {
      {5, 5, "2024-03-05 10:00:00", 100}, {6, 6, "2024-03-05 10:05:00", 200}, {5, 5, "2025-03-07 08:00:00", 300}};
  for (const auto& c : cupons) {
    Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, VL_TOTAL) VALUES (1, " + std::to_string(c.coo) +
        ", " + std::to_string(c.ccf) + ", '" + c.emissao + "', 'F', 10)");
    Item(1, c.emissao, c.produto);
  }
  const auto [documentos, enviados] = CupomACupom();
  ASSERT_EQ(documentos.size(), 3u);
  ASSERT_EQ(enviados, "SSS");

  const auto [entregues, ciclos] = Ciclos();
  EXPECT_EQ(entregues, documentos);  // each coupon once, with its own items
  EXPECT_EQ(ciclos, 2);
  EXPECT_EQ(Enviados(), enviados);
  EXPECT_TRUE(Linhas("ERRO").empty());
  EXPECT_EQ(Linhas("RECEBER").size(), 3u);
  // The second of one name waited once, and no identity was shared.
  const auto normais = Linhas("NORMAL");
  ASSERT_EQ(normais.size(), 1u);
  EXPECT_NE(normais[0].find("AGUARDANDO: O ARQUIVO CP_001_000005.XML"), std::string::npos) << normais[0];
}

// A TB_CUPOM without the COO: the shop keys its coupons by an ID of its own, and its view takes
// the COO from another table. Two coupons of one printer, CCF and emission (told apart only by
// their ID and COO) share their identity, and so do the two rows of a coupon that has two COOs:
// each row is delivered, and one line per identity says so. The first two are
// the first and the last coupon written, so that the view returns them at both ends of the
// selection, more rows apart than the export reads at once: the second is still delivered after
// the first's mark has marked it.
TEST_F(CupomIdentidadeTest, ATableWithoutCOODeliversAndMarksEveryCupomOnce) {
  for (const char* sql : {
           "DROP VIEW VW_CUPOM",
           "ALTER TABLE TB_CUPOM DROP CONSTRAINT PK_TB_CUPOM",
           "ALTER TABLE TB_CUPOM DROP COO",
           "ALTER TABLE TB_CUPOM ADD ID INTEGER NOT NULL",
           "ALTER TABLE TB_CUPOM ADD CONSTRAINT PK_TB_CUPOM PRIMARY KEY (ID)",
           "CREATE TABLE TB_CUPOM_COO (ID_CUPOM INTEGER NOT NULL, COO INTEGER NOT NULL, PRIMARY KEY (ID_CUPOM, COO))",
           "CREATE VIEW VW_CUPOM (ECF, DT_EMISSAO, COO, CCF, SITUACAO, ENVIADO, ID_DAV, ID_PREVENDA, ID_CLIENTE, "
           "ID_VENDEDOR, ID_OPERADOR, VL_SUBTOTAL, VL_DESCONTO, VL_ACRESCIMO, VL_TOTAL, VL_PAGO, VL_TROCO, CANCELADO, "
           "ECF_NUMERO_SERIE, DFE_MODELO, DFE_XML, DFE_NUMERO, DFE_SERIE, DFE_NUM_SERIE_SAT, DFE_CHAVE, DFE_STATUS, "
           "DFE_STATUS_MSG, DFE_PROTOCOLO, DFE_DTHRPROTOCOLO) AS "
           "SELECT C.ECF, C.DT_EMISSAO, N.COO, C.CCF, C.SITUACAO, C.ENVIADO, C.ID_DAV, C.ID_PREVENDA, C.ID_CLIENTE, "
           "C.ID_VENDEDOR, C.ID_OPERADOR, C.VL_SUBTOTAL, C.VL_DESCONTO, C.VL_ACRESCIMO, C.VL_TOTAL, C.VL_PAGO, "
           "C.VL_TROCO, C.CANCELADO, E.NUMERO_SERIE, C.DFE_MODELO, C.DFE_XML, C.DFE_NUMERO, C.DFE_SERIE, "
           "C.DFE_NUM_SERIE_SAT, C.DFE_CHAVE, C.DFE_STATUS, C.DFE_STATUS_MSG, C.DFE_PROTOCOLO, C.DFE_DTHRPROTOCOLO "
           "FROM TB_CUPOM C JOIN TB_CUPOM_COO N ON N.ID_CUPOM = C.ID LEFT JOIN TB_ECF E ON E.ID_ECF = C.ECF",
       })
    Sql(sql);
  auto cupom = [&](int id, int ecf, int ccf, int coo, const std::string& emissao) {
    Sql("INSERT INTO TB_CUPOM (ID, ECF, CCF, DT_EMISSAO, SITUACAO, VL_TOTAL) VALUES (" + std::to_string(id) + ", " +
        std::to_string(ecf) + ", " + std::to_string(ccf) + ", '" + emissao + "', 'F', 10)");
    Sql("INSERT INTO TB_CUPOM_COO (ID_CUPOM, COO) VALUES (" + std::to_string(id) + ", " + std::to_string(coo) + ")");
  };
  constexpr int kCupons = 150;
  cupom(1, 1, 900, 1, "2024-03-06 12:00:00");
  for (int i = 2; i <= kCupons + 1; ++i) {
    const std::string emissao =
        "2024-03-05 " + Exportacao::Digitos(10 + i / 60, 2) + ":" + Exportacao::Digitos(i % 60, 2) + ":00";
    cupom(i, 1, i, 100 + i, emissao);
    Item(1, emissao, 1000 + i);
  }
  cupom(kCupons + 2, 1, 900, 999, "2024-03-06 12:00:00");
  Item(1, "2024-03-06 12:00:00", 5000);
  // One coupon under two COOs: the view returns it twice, one identity for both rows.
  cupom(kCupons + 3, 2, 1, 500, "2024-03-07 09:00:00");
  Sql("INSERT INTO TB_CUPOM_COO (ID_CUPOM, COO) VALUES (" + std::to_string(kCupons + 3) + ", 501)");
  Item(2, "2024-03-07 09:00:00", 6000);
  const auto [documentos, enviados] = CupomACupom();
  ASSERT_EQ(documentos.size(), kCupons + 4u);
  ASSERT_EQ(enviados, std::string(kCupons + 3, 'S'));

  const auto [entregues, ciclos] = Ciclos();
  EXPECT_EQ(entregues, documentos);
  EXPECT_EQ(ciclos, 1);
  EXPECT_EQ(Enviados(), enviados);
  EXPECT_TRUE(Linhas("ERRO").empty());
  EXPECT_EQ(Linhas("RECEBER").size(), kCupons + 4u);
  // One line per shared identity: at the first mark of the two rows of TB_CUPOM, and at the second
  // row of the coupon the view returned twice.
  const std::string dita = "NORMAL     = MAIS DE UM CUPOM TEM A IDENTIDADE DESTE, E A MARCA DE UM MARCA TODOS ";
  auto normais = Linhas("NORMAL");
  std::sort(normais.begin(), normais.end());
  ASSERT_EQ(normais.size(), 2u);
  EXPECT_EQ(normais[0], dita +
                            "(ECF=1, CCF=900, DT_EMISSAO=06/03/2024 12:00:00): GRAVAÇÃO CUPOM FISCAL ECF: 001 COO: "
                            "000001 DATA: 06/03/2024 12:00");
  EXPECT_EQ(normais[1].rfind(dita + "(ECF=2, CCF=1, DT_EMISSAO=07/03/2024 09:00:00): GRAVAÇÃO CUPOM FISCAL ECF: 002 "
                                    "COO: 00050",
                             0),
            0u)
      << normais[1];
}

}  // namespace
