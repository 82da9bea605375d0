/*
 * Turns each product into one TB_PRODUTO statement followed by one TB_PRODUTO_EAN statement per
 * bar code, all put on the queue that ImportarCatalogo passes in. The product SQL exists in two
 * forms, with and without QT_ESTOQUE, both generated from one column list. GravarProduto picks the
 * form by the stock value, and its binds must agree with that list.
 */
#include "import/ReceberProdutos.h"

#include <string>

#include "exchange/tb_produtos.h"
#include "import/ImportarArquivo.h"
#include "base/DataHora.h"
#include "service/FuncoesXML.h"

namespace ReceberProdutos {

namespace {

// Each name serves as column and as parameter, so a name added here also needs a bind of the same
// name in GravarProduto.
const char* const kColunasProduto[] = {
    "ID_PRODUTO",  "ATIVO",         "DESCRICAO",         "DEPARTAMENTO",     "UNIDADE",
    "VL_UNITARIO", "ALIQUOTA_TIPO", "ALIQUOTA_VALOR",    "TIPO_PRODUCAO",    "TIPO_ARREDONDAMENTO",
    "BALANCA",     "PESADO",        "UTILIZA_3DECIMAIS", "PRODUTO_COMPOSTO", "CST",
    "NCM",         "LOCALIZACAO",   "REFERENCIA",        "QT_ESTOQUE",       "DT_ALTERACAO",
    "PIS_CST",     "PIS_BC",        "PIS_ALIQ",          "COFINS_CST",       "COFINS_BC",
    "COFINS_ALIQ"};

// "UPDATE OR INSERT INTO TB_PRODUTO (...) VALUES (:...)" with or without QT_ESTOQUE.
std::string SqlProduto(bool com_estoque) {
  std::string colunas, valores;
  for (const char* c : kColunasProduto) {
    // Leaving the column out, rather than binding 0 or NULL, lets an update keep the stock already
    // in the row. The list's 26 columns become 25.
    if (!com_estoque && std::string_view(c) == "QT_ESTOQUE") continue;
    if (!colunas.empty()) {
      colunas += ", ";
      valores += ", ";
    }
    colunas += c;
    valores += ":";
    valores += c;
  }
  return "UPDATE OR INSERT INTO TB_PRODUTO (" + colunas + ") VALUES (" + valores + ")";
}

const char* const kSqlEan =
    "UPDATE OR INSERT INTO TB_PRODUTO_EAN (ID_PRODUTO, EAN, UNIDADE, MULTIPLICADOR) "
    "VALUES (:ID_PRODUTO, :EAN, :UNIDADE, :MULTIPLICADOR)";

const char* const kErroProduto = "Erro ao cadastrar produto via XML: ";
const char* const kErroEan = "Erro ao cadastrar Código Barra: ";

// The statements of a run, each had at its first need: a file whose products carry no bar code
// never depends on the bar-code statement.
enum : size_t { kComEstoque, kSemEstoque, kEan };

// The order must follow the enum above, whose values are the indexes given to Obter: 0 with stock,
// 1 without, 2 for the bar code.
ImportarArquivo::TCatalogo Catalogo() {
  return {"AtualizarTabelaProdutos",
          kDocumento,
          {{SqlProduto(true), kErroProduto}, {SqlProduto(false), kErroProduto}, {kSqlEan, kErroEan}}};
}

tb_produtos::TXMLProdutos Carregar(const ImportarArquivo::PArquivo& arquivo,
                                   const XMLDocumento::TContagemFilhos& contagem) {
  return tb_produtos::CarregarProdutos(arquivo, &contagem);
}

// Binds one product and its bar codes and queues their executions on `fila`.
void GravarProduto(const tb_produtos::TXMLProdutos_produto& produto, ImportarArquivo::TPreparo& preparo,
                   db::Fila& fila) {
  const std::string aliquota_tipo = produto.Get_aliquota_tipo();
  // The rate is read only for a type that AliquotaConta accepts; for the others 0 is stored,
  // whatever the document holds.
  const double aliquota_valor = FuncoesXML::AliquotaConta(aliquota_tipo) ? produto.Get_aliquota_valor() : 0.0;
  const int64_t codigo = produto.Get_codigo();
  const double estoque = produto.Get_estoque();

  // A stock of 5 takes the form with QT_ESTOQUE; 0 or a negative stock takes the other, so the
  // import can raise or lower a stock figure but not set it to zero.
  db::Comando& cmd = preparo.Obter(estoque > 0 ? kComEstoque : kSemEstoque);
  // Both forms and all products pass through here, so values of an earlier product are cleared
  // before binding.
  cmd.LimparParametros();
  cmd.Inteiro("ID_PRODUTO", codigo);
  cmd.Texto("ATIVO", produto.Get_ativo());
  cmd.Texto("DESCRICAO", produto.Get_descricao());
  cmd.Inteiro("DEPARTAMENTO", produto.Get_departamento());
  cmd.Texto("UNIDADE", produto.Get_unidade());
  cmd.Real("VL_UNITARIO", produto.Get_vl_unitario());
  cmd.Texto("ALIQUOTA_TIPO", aliquota_tipo);
  cmd.Real("ALIQUOTA_VALOR", aliquota_valor);
  cmd.Texto("TIPO_PRODUCAO", "T");
  cmd.Texto("TIPO_ARREDONDAMENTO", "T");
  cmd.Texto("BALANCA", produto.Get_pesado());     // the element "pesado" feeds BALANCA
  cmd.Texto("PESADO", produto.Get_fracionado());  // and "fracionado" feeds PESADO
  cmd.Texto("UTILIZA_3DECIMAIS", "N");
  cmd.Texto("PRODUTO_COMPOSTO", "N");
  cmd.Texto("CST", produto.Get_cst());
  cmd.Texto("NCM", produto.Get_ncm());
  cmd.Texto("LOCALIZACAO", produto.Get_localizacao());
  cmd.Texto("REFERENCIA", produto.Get_referencia());
  // This must be the same test that chose the statement: the form without stock has no such
  // parameter.
  if (estoque > 0) cmd.Real("QT_ESTOQUE", estoque);
  // The change date is taken anew for each product and does not come from the document.
  cmd.DataHora("DT_ALTERACAO", DataHora::Agora());
  cmd.Texto("PIS_CST", produto.Get_pis_cst());
  cmd.Real("PIS_BC", produto.Get_pis_bc());
  cmd.Real("PIS_ALIQ", produto.Get_pis_aliq());
  cmd.Texto("COFINS_CST", produto.Get_cofins_cst());
  cmd.Real("COFINS_BC", produto.Get_cofins_bc());
  cmd.Real("COFINS_ALIQ", produto.Get_cofins_aliq());
  fila.Executar(cmd, kErroProduto);

  tb_produtos::TXMLProdutos_produto registro = produto;  // a handle: reaching "EANs" may create it
  // The product is queued ahead of its bar codes, which carry its code as ID_PRODUTO. A product
  // without bar codes never asks for the third statement.
  for (const tb_produtos::TXMLProdutos_produto_EANs_EAN ean : registro.Get_EANs()) {
    db::Comando& cean = preparo.Obter(kEan);
    cean.LimparParametros();
    cean.Inteiro("ID_PRODUTO", codigo);
    cean.Texto("EAN", ean.Get_codigo());
    cean.Texto("UNIDADE", ean.Get_unidade());
    cean.Inteiro("MULTIPLICADOR", ean.Get_multiplicador());
    fila.Executar(cean, kErroEan);
  }
}

}  // namespace

void AtualizarTabelaProdutos(db::Conexao& conexao) noexcept {
  // Built at the first call and kept afterwards, so the SQL texts are assembled once per process.
  static const ImportarArquivo::TCatalogo kProdutos = Catalogo();
  ImportarArquivo::ImportarCatalogo(conexao, kProdutos, &Carregar, &GravarProduto);
}

}  // namespace ReceberProdutos
