#include "import/ReceberProdutos.h"

#include <future>
#include <stdexcept>
#include <string>

#include "exchange/ArquivosXML.h"
#include "exchange/ValidacaoXML.h"
#include "exchange/tb_produtos.h"
#include "service/DataHora.h"
#include "service/uFuncoes.h"
#include "service/uTexto.h"

namespace ReceberProdutos {

namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

const char* const kColunasProduto[] = {
    "ID_PRODUTO", "ATIVO", "DESCRICAO", "DEPARTAMENTO", "UNIDADE", "VL_UNITARIO", "ALIQUOTA_TIPO",
    "ALIQUOTA_VALOR", "TIPO_PRODUCAO", "TIPO_ARREDONDAMENTO", "BALANCA", "PESADO", "UTILIZA_3DECIMAIS",
    "PRODUTO_COMPOSTO", "CST", "NCM", "LOCALIZACAO", "REFERENCIA", "QT_ESTOQUE", "DT_ALTERACAO",
    "PIS_CST", "PIS_BC", "PIS_ALIQ", "COFINS_CST", "COFINS_BC", "COFINS_ALIQ"};

// "UPDATE OR INSERT INTO TB_PRODUTO (...) VALUES (:...)" with or without QT_ESTOQUE.
std::string SqlProduto(bool com_estoque) {
  std::string colunas, valores;
  for (const char* c : kColunasProduto) {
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

// The three statements of one run, prepared once.
struct TComandos {
  explicit TComandos(db::Conexao& c)
      : com_estoque(c.Preparar(SqlProduto(true))),
        sem_estoque(c.Preparar(SqlProduto(false))),
        ean(c.Preparar(kSqlEan)) {}
  db::Comando com_estoque;
  db::Comando sem_estoque;
  db::Comando ean;
};

// Binds one product and its bar codes and queues their executions on `fila`.
void GravarProduto(TComandos& cmds, db::Fila& fila, tb_produtos::TXMLProdutos_produto& produto) {
  const std::string aliquota_tipo = produto.Get_aliquota_tipo();
  const std::string tipo_aparado = uTexto::Aparar(aliquota_tipo);
  const double aliquota_valor = (tipo_aparado == "T" || tipo_aparado == "S") ? produto.Get_aliquota_valor() : 0.0;
  const int64_t codigo = produto.Get_codigo();
  const double estoque = produto.Get_estoque();

  db::Comando& cmd = estoque > 0 ? cmds.com_estoque : cmds.sem_estoque;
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
  if (estoque > 0) cmd.Real("QT_ESTOQUE", estoque);
  cmd.DataHora("DT_ALTERACAO", DataHora::Agora());
  cmd.Texto("PIS_CST", produto.Get_pis_cst());
  cmd.Real("PIS_BC", produto.Get_pis_bc());
  cmd.Real("PIS_ALIQ", produto.Get_pis_aliq());
  cmd.Texto("COFINS_CST", produto.Get_cofins_cst());
  cmd.Real("COFINS_BC", produto.Get_cofins_bc());
  cmd.Real("COFINS_ALIQ", produto.Get_cofins_aliq());
  fila.Executar(cmd, "Erro ao cadastrar produto via XML: ");

  for (const tb_produtos::TXMLProdutos_produto_EANs_EAN ean : produto.Get_EANs()) {
    cmds.ean.LimparParametros();
    cmds.ean.Inteiro("ID_PRODUTO", codigo);
    cmds.ean.Texto("EAN", ean.Get_codigo());
    cmds.ean.Texto("UNIDADE", ean.Get_unidade());
    cmds.ean.Inteiro("MULTIPLICADOR", ean.Get_multiplicador());
    fila.Executar(cmds.ean, "Erro ao cadastrar Código Barra: ");
  }
}

void Importar(db::Conexao& conexao) {
  // The back office's Windows tools may write the name in any letter case.
  const std::string arquivo = ArquivosXML::LocalizarArquivo(uFuncoes::DiretorioEnviar(), "tb_produtos.xml");
  if (arquivo.empty()) return;

  // The statements are prepared on the side while the file is validated; a failure to prepare
  // them is reported after the validation's, as when they were prepared then.
  std::future<TComandos> preparo = conexao.AoLado([](db::Conexao& c) { return TComandos(c); });
  const XMLDocumento::TContagemFilhos contagem = ValidacaoXML::ValidarArquivoRecebido(arquivo, "tb_produtos.xsd");

  TComandos comandos = preparo.get();
  tb_produtos::TXMLProdutos produtos = tb_produtos::CarregarProdutos(arquivo, &contagem);
  const int total = produtos.Count();
  if (total > 0) {
    // The server writes one product while the next is read.
    db::Fila fila;
    fila.Produzir([&] {
      for (tb_produtos::TXMLProdutos_produto produto : produtos) GravarProduto(comandos, fila, produto);
    });
    GravarLog(TTipoLog::ENVIAR, "tb_produtos: Atualizados " + std::to_string(total) + " registro(s).");
  }
  ArquivosXML::ExcluirArquivo(arquivo);
}

}  // namespace

void AtualizarTabelaProdutos(db::Conexao& conexao) noexcept {
  try {
    Importar(conexao);
  } catch (const std::exception& e) {
    GravarLog(TTipoLog::ERRO, std::string("ERRO \"AtualizarTabelaProdutos\": ") + e.what());
  } catch (...) {
    GravarLog(TTipoLog::ERRO, "ERRO \"AtualizarTabelaProdutos\": erro desconhecido");
  }
}

}  // namespace ReceberProdutos
