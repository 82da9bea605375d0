#include "export/EnviarCuponsFiscais.h"

#include <string>
#include <vector>

#include "exchange/tb_cupomfiscal.h"
#include "export/Exportacao.h"
#include "base/uTexto.h"

namespace EnviarCuponsFiscais {
namespace {

using Exportacao::Digitos;

// Items, grade lines, payments and installments belong to a coupon by its printer and emission
// time-stamp. The printer is compared as a number, whatever the column's type ('007' is 7); the
// time-stamp is bound as read from the coupon, to the ten-thousandth of a second, so that rows
// stored with a fraction of a second are found as well as whole-second ones.
enum { kItens, kGrade, kFinalizadoras, kParcelas };

// The mark covers the coupon exported and no other: by every column of its identity that TB_CUPOM
// has, each matched as read, a NULL as NULL. The printer and the CCF always; the COO and the
// emission time-stamp where the table has them (a replaced printer starts its counters again, so
// they tell apart coupons of one printer and CCF; a point of sale whose table lacks the COO takes
// it from elsewhere). The first of these statements that the database prepares is the mark.
const std::string kMarca =
    "UPDATE TB_CUPOM SET ENVIADO='S' WHERE ECF IS NOT DISTINCT FROM :ECF AND CCF IS NOT DISTINCT FROM :CCF";
const std::vector<std::string> kMarcas = {
    kMarca + " AND COO IS NOT DISTINCT FROM :COO AND DT_EMISSAO IS NOT DISTINCT FROM :DT_EMISSAO",
    kMarca + " AND COO IS NOT DISTINCT FROM :COO",
    kMarca + " AND DT_EMISSAO IS NOT DISTINCT FROM :DT_EMISSAO",
    kMarca,
};

const Exportacao::TExportacao kCupons{
    .rotina = "GravarCuponsFiscais",
    .selecao = {kSelecao, "Erro ao ler dados dos cupons: "},
    .consultas =
        {
            {"SELECT * FROM VW_CUPOM_ITEM WHERE {PAIS}", "ECF=CAST(:ECF AS BIGINT) AND DT_EMISSAO=:DT_EMISSAO",
             "Erro ao ler itens: "},
            {"SELECT TB_CUPOM_ITEM_GRADE.ECF, TB_CUPOM_ITEM_GRADE.DT_EMISSAO, TB_CUPOM_ITEM_GRADE.ID_ITEM, "
             "TB_CUPOM_ITEM_GRADE.ID_PRODUTO, TB_CUPOM_ITEM_GRADE.ID_GRADE, TB_CUPOM_ITEM_GRADE.QUANTIDADE, "
             "TB_CUPOM_ITEM.CANCELADO "
             "FROM TB_CUPOM_ITEM_GRADE "
             "JOIN TB_CUPOM_ITEM ON TB_CUPOM_ITEM.ECF=TB_CUPOM_ITEM_GRADE.ECF "
             "AND TB_CUPOM_ITEM.DT_EMISSAO=TB_CUPOM_ITEM_GRADE.DT_EMISSAO "
             "AND TB_CUPOM_ITEM.ID_ITEM=TB_CUPOM_ITEM_GRADE.ID_ITEM "
             "WHERE {PAIS}",
             "TB_CUPOM_ITEM_GRADE.ECF=CAST(:ECF AS BIGINT) AND TB_CUPOM_ITEM_GRADE.DT_EMISSAO=:DT_EMISSAO",
             "Erro ao ler itens da Grade: "},
            {"SELECT * FROM VW_CUPOM_FINALIZADORA WHERE {PAIS}", "ECF=CAST(:ECF AS BIGINT) AND DT_EMISSAO=:DT_EMISSAO",
             "Erro ao ler finalizadoras: "},
            {"SELECT * FROM VW_CUPOM_PARCELA WHERE {PAIS}", "ECF=CAST(:ECF AS BIGINT) AND DT_EMISSAO=:DT_EMISSAO",
             "Erro ao ler parcelamento: "},
        },
    .marca = {kMarca.c_str(), "Erro ao atualizar status: "},
    .marca_sem_linha = "nenhum cupom de TB_CUPOM tem a identidade deste, que fica por marcar",
    .prefixo_arquivo = "Erro ao gravar arquivo: ",
    .arquivo_com_texto_do_sistema = true,
    .marcas_da_base = kMarcas,
    .marca_compartilhada = "Mais de um cupom tem a identidade deste, e a marca de um marca todos",
};

Exportacao::TEntrega Montar(const db::Linha& cupons, Exportacao::TExecucao& execucao) {
  const int64_t ecf = cupons.Inteiro("ECF");
  const DataHora::TDateTime emissao = cupons.DataHora("DT_EMISSAO");
  const int64_t coo = cupons.Inteiro("COO");
  const int64_t ccf = cupons.Inteiro("CCF");

  tb_cupomfiscal::TXMLCupom cupom = tb_cupomfiscal::NovoCupom();
  cupom.Set_dthr_emissao(emissao);
  cupom.Set_coo(coo);
  cupom.Set_ccf(ccf);
  cupom.Set_cro(execucao.CRO(ecf));
  cupom.Set_id_dav(cupons.Inteiro("ID_DAV"));
  cupom.Set_id_prevenda(cupons.Inteiro("ID_PREVENDA"));
  cupom.Set_id_cliente(cupons.Inteiro("ID_CLIENTE"));
  cupom.Set_id_vendedor(cupons.Inteiro("ID_VENDEDOR"));
  cupom.Set_id_operador(cupons.Inteiro("ID_OPERADOR"));
  cupom.Set_vl_subtotal(cupons.Real("VL_SUBTOTAL"));
  cupom.Set_vl_desconto(cupons.Real("VL_DESCONTO"));
  cupom.Set_vl_acrescimo(cupons.Real("VL_ACRESCIMO"));
  cupom.Set_vl_total(cupons.Real("VL_TOTAL"));
  cupom.Set_vl_pago(cupons.Real("VL_PAGO"));
  cupom.Set_vl_troco(cupons.Real("VL_TROCO"));
  cupom.Set_cancelado(cupons.Texto("CANCELADO"));
  tb_cupomfiscal::TXMLCupomECF ecf_no = cupom.Get_ecf();
  ecf_no.Set_sequencial(ecf);
  ecf_no.Set_numero_serie(cupons.Texto("ECF_NUMERO_SERIE"));
  tb_cupomfiscal::TXMLCupomDFe dfe = cupom.Get_dfe();
  dfe.Set_modelo(cupons.Inteiro("DFE_MODELO"));

  const std::string dfe_xml = cupons.Texto("DFE_XML");
  if (!uTexto::Aparar(dfe_xml).empty()) {
    dfe.Set_modelo(cupons.Inteiro("DFE_MODELO"));
    dfe.Set_numero(cupons.Inteiro("DFE_NUMERO"));
    dfe.Set_serie(cupons.Inteiro("DFE_SERIE"));
    dfe.Set_numeroseriesat(cupons.Texto("DFE_NUM_SERIE_SAT"));
    dfe.Set_chave(cupons.Texto("DFE_CHAVE"));
    dfe.Set_xml(dfe_xml);
    dfe.Set_CStat(cupons.Inteiro("DFE_STATUS"));
    dfe.Set_xMotivo(cupons.Texto("DFE_STATUS_MSG"));
    dfe.Set_nProt(cupons.Texto("DFE_PROTOCOLO"));
    dfe.Set_dhRecbto(cupons.DataHora("DFE_DTHRPROTOCOLO"));
  }

  Exportacao::TColecaoAoPrimeiroItem itens([&] { return cupom.Get_itens(); });
  execucao.ParaCada(kItens, {{"ECF", ecf}, {"DT_EMISSAO", emissao}}, [&](const db::Linha& q) {
    tb_cupomfiscal::TXMLCupomItem item = itens.Add();
    item.Set_id(q.Inteiro("ID_ITEM"));
    item.Set_id_produto(q.Inteiro("ID_PRODUTO"));
    item.Set_quantidade(q.Real("QUANTIDADE"));
    item.Set_unidade(q.Texto("UNIDADE"));
    item.Set_vl_unitario(q.Real("VL_UNITARIO"));
    item.Set_vl_desconto(q.Real("VL_DESCONTO"));
    item.Set_vl_acrescimo(q.Real("VL_ACRESCIMO"));
    item.Set_vl_total(q.Real("VL_TOTAL"));
    item.Set_sit_tributaria(uTexto::Aparar(q.Texto("ALIQUOTA_TIPO")));
    item.Set_aliquota(q.Real("ALIQUOTA_VALOR"));
    item.Set_cancelado(q.Texto("CANCELADO"));
    item.Set_cfop(q.Inteiro("CFOP"));
  });

  Exportacao::TColecaoAoPrimeiroItem grade([&] { return cupom.Get_itensGrade(); });
  execucao.ParaCada(kGrade, {{"ECF", ecf}, {"DT_EMISSAO", emissao}}, [&](const db::Linha& q) {
    tb_cupomfiscal::TXMLCupomItemGrade item = grade.Add();
    item.Set_ecf(q.Inteiro("ECF"));
    item.Set_dt_emissao(q.DataHora("DT_EMISSAO"));
    item.Set_id_item(q.Inteiro("ID_ITEM"));
    item.Set_id_produto(q.Inteiro("ID_PRODUTO"));
    item.Set_id_grade(q.Inteiro("ID_GRADE"));
    item.Set_quantidade(q.Real("QUANTIDADE"));
    item.Set_cancelado(q.Texto("CANCELADO"));
  });

  Exportacao::TColecaoAoPrimeiroItem finalizadoras([&] { return cupom.Get_finalizadoras(); });
  execucao.ParaCada(kFinalizadoras, {{"ECF", ecf}, {"DT_EMISSAO", emissao}}, [&](const db::Linha& q) {
    tb_cupomfiscal::TXMLCupomFinalizadora f = finalizadoras.Add();
    f.Set_id(q.Inteiro("ID_FINALIZADORA"));
    f.Set_vl_pago(q.Real("VL_LIQUIDO"));
    f.Set_vl_troco(q.Real("VL_TROCO"));
  });

  Exportacao::TColecaoAoPrimeiroItem parcelas([&] { return cupom.Get_parcelas(); });
  execucao.ParaCada(kParcelas, {{"ECF", ecf}, {"DT_EMISSAO", emissao}}, [&](const db::Linha& q) {
    tb_cupomfiscal::TXMLCupomParcela p = parcelas.Add();
    p.Set_numero(q.Texto("NUMERO"));
    p.Set_dt_vencimento(q.DataHora("DT_VENCIMENTO"));
    p.Set_valor(q.Real("VL_PARCELA"));
  });

  return {
      .documento = cupom,
      .arquivo = "CP_" + Digitos(ecf, 3) + "_" + Digitos(coo, 6) + ".XML",
      // Its identity as read; the mark binds the columns TB_CUPOM has.
      .marca = {{"ECF", cupons.Campo("ECF")},
                {"CCF", cupons.Campo("CCF")},
                {"COO", cupons.Campo("COO")},
                {"DT_EMISSAO", cupons.Campo("DT_EMISSAO")}},
      .linha = "Gravação Cupom Fiscal ECF: " + Digitos(ecf, 3) + " COO: " + Digitos(coo, 6) +
               " Data: " + emissao.Formatar("dd/mm/yyyy hh:ss"),
  };
}

}  // namespace

void GravarCuponsFiscais(db::Conexao& conexao) noexcept { Exportacao::Exportar(conexao, kCupons, Montar); }

}  // namespace EnviarCuponsFiscais
