/*
 * Describes the pre-sale export as data (kPreVendas: selection, item sub-query, mark, error
 * prefixes) plus one builder, Montar, and hands both to Exportacao::Exportar, which drives the
 * run. For a selected row, Montar fills the document, reads the items through the TExecucao and
 * returns them with the file name, mark key and log line. It writes, marks and logs nothing
 * itself; the course does that afterwards, in that order, so a row whose build fails stays unsent.
 */
#include "export/EnviarPreVenda.h"

#include <string>

#include "exchange/tb_PreVenda.h"
#include "export/Exportacao.h"
#include "base/uTexto.h"

namespace EnviarPreVenda {
namespace {

using Exportacao::Digitos;

// Position of the sub-query in kPreVendas.consultas; the two must keep the same order.
enum { kItens };

// Unlike the DAVs, a pre-sale leaves only once it has a fiscal coupon (COO_CUPOM > 0).
const Exportacao::TExportacao kPreVendas{
    .rotina = "GravarPreVendasFechadas",
    .selecao = {kSelecao,
                "Erro ao ler dados de Pré-Venda: "},
    .consultas = {{"SELECT * FROM VW_PREVENDA_ITEM WHERE {PAIS}", "ID_PREVENDA = CAST(:ID_PREVENDA AS BIGINT)",
                   "Erro ao ler itens: "}},
    .marca = {"UPDATE TB_PREVENDA SET ENVIADO = 'S' WHERE 1=1 AND "
              "ID_PREVENDA = CAST(:ID_PREVENDA AS BIGINT)",
              "Erro ao atualizar status: "},
    .prefixo_arquivo = "Erro ao gravar arquivo: ",
};

Exportacao::TEntrega Montar(const db::Linha& pre_vendas, Exportacao::TExecucao& execucao) {
  const int64_t id = pre_vendas.Inteiro("ID_PREVENDA");
  const int64_t id_ecf = pre_vendas.Inteiro("ID_ECF");

  tb_PreVenda::TXMLPreVenda pre_venda = tb_PreVenda::NovaPreVenda();
  pre_venda.Set_id(id);
  // Trailing blanks go first because a fixed-width column would return "C" padded, which would not
  // compare equal and would report a cancelled pre-sale as "N".
  pre_venda.Set_cancelado(Exportacao::SemBrancosFinais(pre_vendas.Texto("SITUACAO")) == "C" ? "S" : "N");
  pre_venda.Set_dt_cadastro(pre_vendas.DataHora("DT_CADASTRO"));
  pre_venda.Set_id_cliente(pre_vendas.Inteiro("ID_CLIENTE"));
  pre_venda.Set_id_vendedor(pre_vendas.Inteiro("ID_VENDEDOR"));
  tb_PreVenda::TXMLPreVendaECF ecf = pre_venda.Get_ecf();
  ecf.Set_sequencial(id_ecf);
  ecf.Set_numero_serie(pre_vendas.Texto("ECF_NUMERO_SERIE"));
  ecf.Set_coo_cupom(pre_vendas.Inteiro("COO_CUPOM"));
  ecf.Set_ccf_cupom(pre_vendas.Inteiro("CCF_CUPOM"));
  // Looked up once per printer in a run; later rows with the same ID_ECF reuse the stored value.
  ecf.Set_cro(execucao.CRO(id_ecf));

  Exportacao::TColecaoAoPrimeiroItem itens([&] { return pre_venda.Get_itens(); });
  execucao.ParaCada(kItens, {{"ID_PREVENDA", id}}, [&](const db::Linha& q) {
    tb_PreVenda::TXMLPreVendaItem item = itens.Add();
    item.Set_id(q.Inteiro("ID_ITEM"));
    item.Set_id_produto(q.Inteiro("ID_PRODUTO"));
    item.Set_quantidade(q.Real("QUANTIDADE"));
    item.Set_unidade(q.Texto("UNIDADE"));
    item.Set_vl_unitario(q.Real("VL_UNITARIO"));
    item.Set_vl_desconto(q.Real("VL_DESCONTO"));
    item.Set_sit_tributaria(uTexto::Aparar(q.Texto("ALIQUOTA_TIPO")));
    item.Set_aliquota(q.Real("ALIQUOTA_VALOR"));
    item.Set_cancelado(q.Texto("CANCELADO"));
  });

  // Zero-padded to ten digits: id 42 gives PV_0000000042.XML. A longer id is not cut.
  const std::string numero = Digitos(id, 10);
  return {
      .documento = pre_venda,
      .arquivo = "PV_" + numero + ".XML",
      .marca = {{"ID_PREVENDA", id}},
      .linha = "Gravação Pré-Venda N." + numero,
  };
}

}  // namespace

// Can be noexcept because Exportar catches whatever the run raises and logs it under
// kPreVendas.rotina.
void GravarPreVendasFechadas(db::Conexao& conexao) noexcept { Exportacao::Exportar(conexao, kPreVendas, Montar); }

}  // namespace EnviarPreVenda
