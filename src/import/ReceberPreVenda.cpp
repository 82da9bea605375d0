/*
 * Writes each pre-sale file as one header row and its item rows. Both entry points end in Lancar,
 * whose callback loads the document, asks the TGravacao for its connection and lets Gravar execute
 * the statements directly, without the queue of the catalogue imports. The two prepared statements
 * live in a TComandos owned by the entry point and passed by reference, so a walk over many files
 * shares one pair.
 */
#include "import/ReceberPreVenda.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "import/ImportarArquivo.h"
#include "exchange/tb_PreVenda.h"

namespace ReceberPreVenda {

namespace {


const char* const kSqlPreVenda =
    "UPDATE OR INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, VL_DESCONTO, VL_ACRESCIMO, DT_CADASTRO, "
    "ID_VENDEDOR, ID_CLIENTE) VALUES (:ID_PREVENDA, :SITUACAO, :VL_DESCONTO, :VL_ACRESCIMO, :DT_CADASTRO, "
    ":ID_VENDEDOR, :ID_CLIENTE)";
const char* const kSqlItem =
    "UPDATE OR INSERT INTO TB_PREVENDA_ITEM (ID_PREVENDA, ID_ITEM, ID_PRODUTO, QUANTIDADE, VL_DESCONTO, "
    "VL_ACRESCIMO, CANCELADO) VALUES (:ID_PREVENDA, :ID_ITEM, :ID_PRODUTO, :QUANTIDADE, :VL_DESCONTO, "
    ":VL_ACRESCIMO, :CANCELADO)";

// The statements of one run, prepared at their first use.
struct TComandos {
  explicit TComandos(db::Conexao& conexao) : prevenda(conexao, kSqlPreVenda), item(conexao, kSqlItem) {}
  db::Preparado prevenda;
  db::Preparado item;
};

void Gravar(const std::string& nome, tb_PreVenda::TXMLPreVenda& pre_venda, TComandos& cmds,
            ImportarArquivo::TGravacao& gravacao) {
  const int64_t id = pre_venda.Get_id();
  db::Comando& cmd = *cmds.prevenda;
  cmd.LimparParametros();
  cmd.Inteiro("ID_PREVENDA", id);
  // Only an exact "S" gives "C"; "N", a lower-case "s" or an empty text gives "A".
  cmd.Texto("SITUACAO", pre_venda.Get_cancelado() == "S" ? "C" : "A");
  // The header's discount and surcharge are fixed at 0; the discounts of the document are kept on
  // the item rows below.
  cmd.Real("VL_DESCONTO", 0);
  cmd.Real("VL_ACRESCIMO", 0);
  cmd.Data("DT_CADASTRO", pre_venda.Get_dt_cadastro());
  cmd.Inteiro("ID_VENDEDOR", pre_venda.Get_id_vendedor());
  const int64_t cliente = pre_venda.Get_id_cliente();
  // A client id of 0 or below is stored as NULL, so the row names no client instead of a client 0.
  if (cliente > 0)
    cmd.Inteiro("ID_CLIENTE", cliente);
  else
    cmd.Nulo("ID_CLIENTE");
  cmd.Executar();

  for (const tb_PreVenda::TXMLPreVendaItem item : pre_venda.Get_itens()) {
    db::Comando& ci = *cmds.item;
    // One statement serves all items, so it is cleared before each is bound.
    ci.LimparParametros();
    ci.Inteiro("ID_PREVENDA", id);
    ci.Inteiro("ID_ITEM", item.Get_id());
    ci.Inteiro("ID_PRODUTO", item.Get_id_produto());
    ci.Real("QUANTIDADE", item.Get_quantidade());
    ci.Real("VL_DESCONTO", item.Get_vl_desconto());
    ci.Real("VL_ACRESCIMO", 0);
    ci.Texto("CANCELADO", item.Get_cancelado());
    ci.Executar();
  }

  char numero[32];
  // The precision pads with zeros to ten digits: id 1234 gives "0000001234". Longer ids are
  // written whole, and the 32 bytes hold even the longest int64_t with its sign.
  std::snprintf(numero, sizeof numero, "%10.10lld", static_cast<long long>(id));
  gravacao.Linha("\"" + nome + "\", Cadastrada pré-venda N. " + numero);
}

const ImportarArquivo::TUnidade kUnidade{kSchema, "LancarPreVenda", true};

void Lancar(db::Conexao& conexao, const std::string& nome, TComandos& cmds) {
  ImportarArquivo::LancarArquivo(conexao, nome, kUnidade,
                                 [&](const ImportarArquivo::PArquivo& arquivo, const XMLDocumento::TContagemFilhos&,
                                     ImportarArquivo::TGravacao& gravacao) {
                                   // Loading comes first, so a document that cannot be loaded
                                   // raises before a statement is executed.
                                   tb_PreVenda::TXMLPreVenda documento = tb_PreVenda::CarregarPreVenda(*arquivo);
                                   gravacao.Conexao();  // header and items in one transaction
                                   Gravar(nome, documento, cmds, gravacao);
                                 });
}

}  // namespace

void LancarPreVenda(db::Conexao& conexao, const std::string& nome) {
  TComandos cmds(conexao);
  Lancar(conexao, nome, cmds);
}

void AtualizarTabelaPreVenda(db::Conexao& conexao) noexcept {
  // Declared outside the walk because the lambda holds it by reference for every file.
  TComandos cmds(conexao);
  ImportarArquivo::LancarCada("PV_*.XML", "ERRO \"AtualizarTabelaPreVenda\": Arquivo: ", true,
                              "AtualizarTabelaPreVenda", [&](const std::string& nome) { Lancar(conexao, nome, cmds); });
}

}  // namespace ReceberPreVenda
