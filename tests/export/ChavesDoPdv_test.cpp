// Exports over a point of sale whose views key their sub-rows otherwise than our reference
// schema: which rows belong to which document is what the server answers to each document's own
// selection, whatever the key's type or collation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/EnviarDAV.h"
#include "export/EnviarTransacaoCartao.h"
#include "export/ExportacaoTeste.h"

namespace {

class ChavesDoPdvTest : public teste::ExportacaoTeste {
 protected:
  // The values of one leaf path of a delivered document, in order.
  std::vector<std::string> Folhas(const std::string& arquivo, const std::string& caminho) const {
    std::vector<std::string> r;
    for (const auto& [c, v] : Documento(arquivo).folhas)
      if (c == caminho) r.push_back(v);
    return r;
  }
  // One column of a selection, as text, in the order returned.
  std::vector<std::string> Coluna(const std::string& sql, const std::string& coluna,
                                  const std::vector<std::pair<std::string, db::Valor>>& params = {}) {
    db::Comando c = FBanco.Conexao().Preparar(sql);
    for (const auto& [nome, valor] : params) c.Definir(nome, valor);
    std::vector<std::string> r;
    for (db::Consulta q = c.Abrir(); !q.Eof(); q.Proximo()) r.push_back(db::ValorComoTexto(q.Campo(coluna)));
    return r;
  }
};

// The items' view gives the DAV number as text, one DAV's with leading zeros.
TEST_F(ChavesDoPdvTest, DavItemsKeyedByTextGoWithTheirDav) {
  Sql("DROP VIEW VW_DAV_ITEM");
  Sql("CREATE VIEW VW_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE, UNIDADE, VL_UNITARIO, VL_DESCONTO, "
      "ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO) AS SELECT CAST(IIF(I.ID_DAV = 43, '0043', I.ID_DAV) AS VARCHAR(10)), "
      "I.ID_ITEM, I.ID_PRODUTO, I.QUANTIDADE, I.UNIDADE, I.VL_UNITARIO, I.VL_DESCONTO, I.ALIQUOTA_TIPO, "
      "I.ALIQUOTA_VALOR, I.CANCELADO FROM TB_DAV_ITEM I");
  for (int dav : {42, 43, 44}) {
    Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO, DT_CADASTRO) VALUES (" + std::to_string(dav) + ", 'F', '2024-03-05')");
    for (int item = 1; item <= dav - 41; ++item)
      Sql("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (" + std::to_string(dav) + ", " +
          std::to_string(item) + ", " + std::to_string(100 + item) + ", 1)");
  }

  EnviarDAV::GravarDAVFechados(FExportacao);

  for (int dav : {42, 43, 44}) {
    SCOPED_TRACE(dav);
    const std::string arquivo = "DV_00000000" + std::to_string(dav) + ".XML";
    // What the selection of this DAV alone returns, the number written into it.
    const std::vector<std::string> sozinho =
        Coluna("SELECT * FROM VW_DAV_ITEM WHERE ID_DAV = " + std::to_string(dav), "ID_ITEM");
    EXPECT_EQ(sozinho.size(), static_cast<size_t>(dav - 41));
    EXPECT_EQ(Folhas(arquivo, "DAV/itens/item/id"), sozinho);
    EXPECT_EQ(Valor("SELECT ENVIADO FROM TB_DAV WHERE ID_DAV = " + std::to_string(dav)), "S");
  }
  for (const std::string& linha : Log()) EXPECT_EQ(linha.find("ERRO"), std::string::npos) << linha;
}

// The installments' NSU is compared under a case-insensitive collation: 'p1' is the card 'P1'.
TEST_F(ChavesDoPdvTest, CardInstallmentsFollowTheViewsCollation) {
  Sql("DROP VIEW VW_TRANSACAO_CARTAO_PARCELA");
  Sql("CREATE VIEW VW_TRANSACAO_CARTAO_PARCELA (ECF, NSU_TRANSACAO, NSU_PARCELA, DT_VENCIMENTO, VL_PARCELA) AS "
      "SELECT P.ECF, CAST(P.NSU_TRANSACAO AS VARCHAR(50) CHARACTER SET WIN1252) COLLATE WIN_PTBR, P.NSU_PARCELA, "
      "P.DT_VENCIMENTO, P.VL_PARCELA FROM TB_CUPOM_CARTAO_PARCELA P");
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO) VALUES (1, 'P1', '2024-03-05 10:00:00')");
  Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO) VALUES (1, 'Q2', '2024-03-05 10:00:00')");
  Sql("INSERT INTO TB_CUPOM_CARTAO_PARCELA (ECF, NSU_TRANSACAO, NSU_PARCELA, VL_PARCELA) VALUES (1, 'p1', 'A', 10)");
  Sql("INSERT INTO TB_CUPOM_CARTAO_PARCELA (ECF, NSU_TRANSACAO, NSU_PARCELA, VL_PARCELA) VALUES (1, 'P1', 'B', 20)");
  Sql("INSERT INTO TB_CUPOM_CARTAO_PARCELA (ECF, NSU_TRANSACAO, NSU_PARCELA, VL_PARCELA) VALUES (1, 'q2', 'C', 30)");

  EnviarTransacaoCartao::GravarTransacoesCartao(FExportacao);

  for (const char* nsu : {"P1", "Q2"}) {
    SCOPED_TRACE(nsu);
    std::vector<std::string> sozinho =
        Coluna("SELECT * FROM VW_TRANSACAO_CARTAO_PARCELA WHERE ECF = :ECF AND NSU_TRANSACAO = :NSU", "NSU_PARCELA",
               {{"ECF", db::Valor(int64_t{1})}, {"NSU", db::Valor(std::string(nsu))}});
    std::vector<std::string> escritas = Folhas(std::string("CT_001_") + nsu + ".XML", "Cartao/parcelas/parcela/nsu_parcela");
    std::sort(sozinho.begin(), sozinho.end());
    std::sort(escritas.begin(), escritas.end());
    EXPECT_EQ(escritas, sozinho);
  }
  EXPECT_EQ(Folhas("CT_001_P1.XML", "Cartao/parcelas/parcela/nsu_parcela").size(), 2u);
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM TB_CUPOM_CARTAO WHERE ENVIADO = 'S'"), "2");
}

}  // namespace
