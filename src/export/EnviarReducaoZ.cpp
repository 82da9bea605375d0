#include "export/EnviarReducaoZ.h"

#include <string>

#include "exchange/tb_reducaoZ.h"
#include "export/Exportacao.h"
#include "service/FuncoesXML.h"
#include "base/uTexto.h"

namespace EnviarReducaoZ {
namespace {

enum { kAliquotas };

// A reduction's totalizers are found by its printer and emission time-stamp; the time-stamp is
// bound as read from the reduction, to the ten-thousandth of a second, so that one stored with a
// fraction of a second finds its totalizers as a whole-second one does. Rates whose base is zero
// or negative never reach the document.
const Exportacao::TExportacao kReducoes{
    .rotina = "GravarReducoesZ",
    .selecao = {kSelecao, "Erro ao ler dados redução Z: "},
    .consultas = {{"SELECT * FROM VW_REDUCAOZ_ALIQUOTA WHERE ({PAIS}) AND VL_BASE > 0.00",
                   "ECF=CAST(:ECF AS BIGINT) AND DT_EMISSAO=:DT_EMISSAO",
                   "Erro ao ler dados redução Z: "}},
    .marca = {"UPDATE TB_REDUCAOZ SET ENVIADO = 'S' WHERE ECF=CAST(:ECF AS BIGINT) AND CRZ=CAST(:CRZ AS BIGINT)",
              "Erro ao atualizar status: "},
    .prefixo_arquivo = "Erro ao gravar arquivo: ",
};

Exportacao::TEntrega Montar(const db::Linha& reducoes, Exportacao::TExecucao& execucao) {
  // The key of the totalizers, the file name and the mark: a printer number or CRZ that is NULL
  // or not an integer counts as 0, a NULL movement day as the zero date.
  const int64_t ecf = FuncoesXML::CampoParaInteiro(reducoes.Campo("ECF"));
  const int64_t crz = FuncoesXML::CampoParaInteiro(reducoes.Campo("CRZ"));
  const DataHora::TDateTime movimento = FuncoesXML::CampoParaData(reducoes.Campo("DT_MOVIMENTO"));
  const DataHora::TDateTime emissao = reducoes.DataHora("DT_EMISSAO");

  tb_reducaoZ::TXMLReducaoZ reducao = tb_reducaoZ::NovaReducaoZ();
  reducao.Set_dthr_emissao(emissao);
  reducao.Set_dt_movimento(reducoes.DataHora("DT_MOVIMENTO"));
  reducao.Set_coo(reducoes.Inteiro("COO"));
  reducao.Set_crz(reducoes.Inteiro("CRZ"));
  reducao.Set_cro(reducoes.Inteiro("CRO"));
  reducao.Set_gnf(reducoes.Inteiro("GNF"));
  reducao.Set_ccf(reducoes.Inteiro("CCF"));
  reducao.Set_grg(reducoes.Inteiro("GRG"));
  reducao.Set_cfd(reducoes.Inteiro("CFD"));
  reducao.Set_nfc(reducoes.Inteiro("NFC"));
  reducao.Set_cfc(reducoes.Inteiro("CFC"));
  reducao.Set_cdc(reducoes.Inteiro("CDC"));
  reducao.Set_ncn(reducoes.Inteiro("NCN"));
  reducao.Set_ccdc(reducoes.Inteiro("CCDC"));
  reducao.Set_coo_inicial(reducoes.Inteiro("COO_INICIAL"));
  reducao.Set_coo_final(reducoes.Inteiro("COO_FINAL"));
  reducao.Set_vl_gtinicial(reducoes.Real("VL_GTINICIAL"));
  reducao.Set_vl_gtfinal(reducoes.Real("VL_GTFINAL"));
  reducao.Set_vl_vendabruta(reducoes.Real("VL_VENDABRUTA"));
  reducao.Set_vl_vendaliquida(reducoes.Real("VL_VENDALIQUIDA"));
  reducao.Set_vl_sangria(reducoes.Real("VL_SANGRIA"));
  reducao.Set_vl_suprimento(reducoes.Real("VL_SUPRIMENTO"));
  reducao.Set_vl_operacaonaofiscal(reducoes.Real("VL_OPERACAONAOFISCAL"));
  reducao.Set_vl_cancelamentoicms(reducoes.Real("VL_CANCELAMENTOICMS"));
  reducao.Set_vl_descontoicms(reducoes.Real("VL_DESCONTOICMS"));
  reducao.Set_vl_acrescimoicms(reducoes.Real("VL_ACRESCIMOICMS"));
  reducao.Set_vl_cancelamentoissqn(reducoes.Real("VL_CANCELAMENTOISSQN"));
  reducao.Set_vl_descontoissqn(reducoes.Real("VL_DESCONTOISSQN"));
  reducao.Set_vl_acrescimoissqn(reducoes.Real("VL_ACRESCIMOISSQN"));

  tb_reducaoZ::TXMLReducaoZECF impressora = reducao.Get_ecf();
  impressora.Set_sequencial(reducoes.Inteiro("ECF"));
  impressora.Set_numero_serie(reducoes.Texto("ECF_NUMERO_SERIE"));
  impressora.Set_marca(reducoes.Texto("ECF_MARCA"));
  impressora.Set_modelo(reducoes.Texto("ECF_MODELO"));
  impressora.Set_numero_proprietarios(reducoes.Inteiro("ECF_NUMERO_PROPRIETARIOS"));
  impressora.Set_mf_adicional(reducoes.Texto("ECF_MF_ADICIONAL"));
  impressora.Set_versao_firmware(reducoes.Texto("ECF_FIRMWARE_VERSAO"));
  impressora.Set_dthr_instalacao(reducoes.DataHora("ECF_FIRMWARE_DTHRINSTALACAO"));
  impressora.Set_cniee(reducoes.Texto("ECF_CODIGO_NACIONAL_ECF"));

  Exportacao::TColecaoAoPrimeiroItem aliquotas([&] { return reducao.Get_aliquotas(); });
  execucao.ParaCada(kAliquotas, {{"ECF", ecf}, {"DT_EMISSAO", emissao}}, [&](const db::Linha& q) {
    tb_reducaoZ::TXMLReducaoZAliquota aliquota = aliquotas.Add();
    aliquota.Set_sit_tributaria(uTexto::Aparar(q.Texto("TIPO")));
    aliquota.Set_aliquota(q.Real("VL_ALIQUOTA"));
    aliquota.Set_vl_base(q.Real("VL_BASE"));
    aliquota.Set_vl_imposto(q.Real("VL_IMPOSTO"));
  });

  return {
      .documento = reducao,
      .arquivo = "RZ_" + Exportacao::Digitos(ecf, 3) + "_" + movimento.Formatar("yyyymmdd") + ".XML",
      .marca = {{"ECF", ecf}, {"CRZ", crz}},
      .linha = "Leitura da Redução do dia: " + movimento.Formatar("dd/mm/yyyy"),
  };
}

}  // namespace

void GravarReducoesZ(db::Conexao& conexao) noexcept { Exportacao::Exportar(conexao, kReducoes, Montar); }

}  // namespace EnviarReducaoZ
