/*
 * Turns each selected DAV into one XML document with its printer data and items. kDAVs supplies
 * the SQL and error texts, while Montar builds the document from one row and returns it with its
 * file name, mark key and log line. Exportacao::Exportar receives both and runs the export.
 */
#include "export/EnviarDAV.h"

#include <string>

#include "exchange/tb_dav.h"
#include "export/Exportacao.h"
#include "base/uTexto.h"

namespace EnviarDAV {
namespace {

using Exportacao::Digitos;

enum { kItens };

// ID_DAV alone links the items and identifies the row to mark; the 1=1 adds no condition.
const Exportacao::TExportacao kDAVs{
    .rotina = "GravarDAVFechados",
    .selecao = {kSelecao, "Erro ao ler dados de DAV: "},
    .consultas = {{"SELECT * FROM VW_DAV_ITEM WHERE {PAIS}", "ID_DAV = CAST(:ID_DAV AS BIGINT)",
                   "Erro ao ler itens: "}},
    .marca = {"UPDATE TB_DAV SET ENVIADO = 'S' WHERE 1=1 AND ID_DAV = CAST(:ID_DAV AS BIGINT)",
              "Erro ao atualizar status: "},
    .prefixo_arquivo = "Erro ao gravar arquivo: ",
};

Exportacao::TEntrega Montar(const db::Linha& davs, Exportacao::TExecucao& execucao) {
  const int64_t id = davs.Inteiro("ID_DAV");
  const int64_t id_ecf = davs.Inteiro("ID_ECF");

  tb_dav::TXMLDav dav = tb_dav::NovoDAV();
  dav.Set_id(id);
  // Trailing blanks are dropped before comparing, so a padded "C  " still gives "S"; any other
  // value, an empty one included, gives "N".
  dav.Set_cancelado(Exportacao::SemBrancosFinais(davs.Texto("SITUACAO")) == "C" ? "S" : "N");
  dav.Set_dt_cadastro(davs.DataHora("DT_CADASTRO"));
  dav.Set_id_cliente(davs.Inteiro("ID_CLIENTE"));
  dav.Set_id_vendedor(davs.Inteiro("ID_VENDEDOR"));
  tb_dav::TXMLDavECF ecf = dav.Get_ecf();
  ecf.Set_sequencial(id_ecf);
  ecf.Set_numero_serie(davs.Texto("ECF_NUMERO_SERIE"));
  ecf.Set_coo_cupom(davs.Inteiro("COO_CUPOM"));
  ecf.Set_ccf_cupom(davs.Inteiro("CCF_CUPOM"));
  ecf.Set_coo_gerencial(davs.Inteiro("COO_GERENCIAL"));
  // Unlike its neighbours, the CRO is not a column of the DAV row: the run supplies it for the
  // printer number in ID_ECF.
  ecf.Set_cro(execucao.CRO(id_ecf));

  Exportacao::TColecaoAoPrimeiroItem itens([&] { return dav.Get_itens(); });
  execucao.ParaCada(kItens, {{"ID_DAV", id}}, [&](const db::Linha& q) {
    tb_dav::TXMLDavItem item = itens.Add();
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

  // Ten digits here: id 42 gives DV_0000000042.XML, and the log line repeats that number.
  const std::string numero = Digitos(id, 10);
  return {
      .documento = dav,
      .arquivo = "DV_" + numero + ".XML",
      .marca = {{"ID_DAV", id}},
      .linha = "Gravação DAV N." + numero,
  };
}

}  // namespace

// Since this is noexcept, an exception leaving Exportar would end the process, so failures must be
// handled inside it.
void GravarDAVFechados(db::Conexao& conexao) noexcept { Exportacao::Exportar(conexao, kDAVs, Montar); }

}  // namespace EnviarDAV
