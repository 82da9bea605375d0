/*
 * Turns each DAV file into a header row and its item rows, written in one transaction.
 * AtualizarTabelaDav walks the waiting files and LancarDAV takes a single one; both go through
 * Lancar, which gives LancarArquivo a callback that loads the document, opens the transaction and
 * calls Gravar. The prepared statements live in a TComandos owned by the entry point, so a walk
 * reuses them from file to file.
 */
#include "import/ReceberDAV.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "import/ImportarArquivo.h"
#include "exchange/tb_dav.h"
#include "service/FuncoesXML.h"
#include "base/uUtilTexto.h"

namespace ReceberDAV {

namespace {


// With no MATCHING clause, Firebird matches on the primary key, so a DAV sent again updates its
// row instead of adding another.
const char* const kSqlDav =
    "UPDATE OR INSERT INTO TB_DAV (ID_DAV, SITUACAO, IMPRESSO, VL_DESCONTO, VL_ACRESCIMO, DT_CADASTRO, "
    "ID_CLIENTE, ID_VENDEDOR, VL_TOTAL, OBSERVACOES) VALUES (:ID_DAV, :SITUACAO, :IMPRESSO, :VL_DESCONTO, "
    ":VL_ACRESCIMO, :DT_CADASTRO, :ID_CLIENTE, :ID_VENDEDOR, :VL_TOTAL, :OBSERVACOES)";
const char* const kSqlItem =
    "UPDATE OR INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, DT_INCLUSAO, QUANTIDADE, UNIDADE, "
    "VL_UNITARIO, VL_DESCONTO, VL_ACRESCIMO, ALIQUOTA_INDICE, ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO) "
    "VALUES (:ID_DAV, :ID_ITEM, :ID_PRODUTO, :DT_INCLUSAO, :QUANTIDADE, :UNIDADE, :VL_UNITARIO, :VL_DESCONTO, "
    ":VL_ACRESCIMO, :ALIQUOTA_INDICE, :ALIQUOTA_TIPO, :ALIQUOTA_VALOR, :CANCELADO)";

// The statements of one run, prepared at their first use.
struct TComandos {
  explicit TComandos(db::Conexao& conexao) : dav(conexao, kSqlDav), item(conexao, kSqlItem) {}
  db::Preparado dav;
  db::Preparado item;
};

void Gravar(const std::string& nome, tb_dav::TXMLDav& dav, TComandos& cmds,
            ImportarArquivo::TGravacao& gravacao) {
  // The header's values are all read before its statement runs, so an unreadable one fails with no
  // row written.
  const double total = dav.GetValorTotal();
  const int64_t id = dav.Get_id();
  const DataHora::TDateTime cadastro = dav.Get_dt_cadastro();
  db::Comando& cmd = *cmds.dav;
  cmd.LimparParametros();
  cmd.Inteiro("ID_DAV", id);
  // Only "S" gives "C"; any other value, even an empty one, gives "L".
  cmd.Texto("SITUACAO", dav.Get_cancelado() == "S" ? "C" : "L");
  // This and the other fixed values below also overwrite an existing row, so importing a DAV again
  // sets IMPRESSO back to "N".
  cmd.Texto("IMPRESSO", "N");
  cmd.Real("VL_DESCONTO", 0);
  cmd.Real("VL_ACRESCIMO", 0);
  cmd.Data("DT_CADASTRO", cadastro);
  cmd.Inteiro("ID_CLIENTE", dav.Get_id_cliente());  // 0 is kept as 0
  cmd.Inteiro("ID_VENDEDOR", dav.Get_id_vendedor());
  cmd.Real("VL_TOTAL", total);
  cmd.Nulo("OBSERVACOES");
  cmd.Executar();

  for (const tb_dav::TXMLDavItem item : dav.Get_itens()) {
    const std::string aliquota_tipo = uUtilTexto::CompletarDireita(item.Get_sit_tributaria(), 2, U' ');
    // When AliquotaConta rejects the type, 0 is stored and the item's rate is not even read.
    const double aliquota_valor = FuncoesXML::AliquotaConta(aliquota_tipo) ? item.Get_aliquota() : 0.0;

    db::Comando& ci = *cmds.item;
    ci.LimparParametros();
    ci.Inteiro("ID_DAV", id);
    ci.Inteiro("ID_ITEM", item.Get_id());
    ci.Inteiro("ID_PRODUTO", item.Get_id_produto());
    ci.Data("DT_INCLUSAO", cadastro);
    ci.Real("QUANTIDADE", item.Get_quantidade());
    ci.Texto("UNIDADE", item.Get_unidade());
    ci.Real("VL_UNITARIO", item.Get_vl_unitario());
    ci.Real("VL_DESCONTO", item.Get_vl_desconto());
    ci.Real("VL_ACRESCIMO", 0);
    ci.Inteiro("ALIQUOTA_INDICE", 0);
    ci.Texto("ALIQUOTA_TIPO", aliquota_tipo);
    ci.Real("ALIQUOTA_VALOR", aliquota_valor);
    ci.Texto("CANCELADO", item.Get_cancelado());
    ci.Executar();
  }

  char numero[32];
  // The precision pads with zeros to ten digits: id 123 gives 0000000123. The longest int64_t, 19
  // digits and a sign, still fits the buffer.
  std::snprintf(numero, sizeof numero, "%10.10lld", static_cast<long long>(id));
  gravacao.Linha("\"" + nome + "\", Cadastrado DAV N. " + numero);
}

// The true lets LancarArquivo delete a file whose loading or writing fails for good.
const ImportarArquivo::TUnidade kUnidade{kSchema, "LancarDAV", true};

void Lancar(db::Conexao& conexao, const std::string& nome, TComandos& cmds) {
  ImportarArquivo::LancarArquivo(conexao, nome, kUnidade,
                                 [&](const ImportarArquivo::PArquivo& arquivo, const XMLDocumento::TContagemFilhos&,
                                     ImportarArquivo::TGravacao& gravacao) {
                                   tb_dav::TXMLDav documento = tb_dav::CarregarDAV(*arquivo);
                                   // The commands in `cmds` run on the connection directly, not
                                   // through `gravacao`, so this call has to come before Gravar;
                                   // otherwise no transaction would be open to commit or roll
                                   // back.
                                   gravacao.Conexao();  // header and items in one transaction
                                   Gravar(nome, documento, cmds, gravacao);
                                 });
}

}  // namespace

void LancarDAV(db::Conexao& conexao, const std::string& nome) {
  TComandos cmds(conexao);
  Lancar(conexao, nome, cmds);
}

void AtualizarTabelaDav(db::Conexao& conexao) noexcept {
  TComandos cmds(conexao);
  // The true puts the file name in the error line, and LancarArquivo adds its own prefix after it:
  // ERRO "AtualizarTabelaDav" Arquivo: DV_1.XML - "LancarDAV": and then the cause.
  ImportarArquivo::LancarCada("DV_*.XML", "ERRO \"AtualizarTabelaDav\" Arquivo: ", true, "AtualizarTabelaDav",
                              [&](const std::string& nome) { Lancar(conexao, nome, cmds); });
}

}  // namespace ReceberDAV
