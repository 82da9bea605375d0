#include "export/EnviarCuponsFiscais.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "exchange/ArquivosXML.h"
#include "exchange/tb_cupomfiscal.h"
#include "service/FuncoesXML.h"
#include "service/uFuncoes.h"
#include "service/uTexto.h"

namespace EnviarCuponsFiscais {
namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

const char* const kSqlCupons = "SELECT * FROM VW_CUPOM WHERE SITUACAO IN ('F', 'C') AND ENVIADO='N'";

// Items, grade lines, payments and installments belong to a coupon by its printer and emission
// time-stamp. The time-stamp is bound as read from the coupon, to the ten-thousandth of a second,
// so that rows stored with a fraction of a second are found as well as whole-second ones.
const char* const kSqlItens = "SELECT * FROM VW_CUPOM_ITEM WHERE ECF=:ECF AND DT_EMISSAO=:DT_EMISSAO";
const char* const kSqlGrade =
    "SELECT TB_CUPOM_ITEM_GRADE.ECF, TB_CUPOM_ITEM_GRADE.DT_EMISSAO, TB_CUPOM_ITEM_GRADE.ID_ITEM, "
    "TB_CUPOM_ITEM_GRADE.ID_PRODUTO, TB_CUPOM_ITEM_GRADE.ID_GRADE, TB_CUPOM_ITEM_GRADE.QUANTIDADE, "
    "TB_CUPOM_ITEM.CANCELADO "
    "FROM TB_CUPOM_ITEM_GRADE "
    "JOIN TB_CUPOM_ITEM ON TB_CUPOM_ITEM.ECF=TB_CUPOM_ITEM_GRADE.ECF "
    "AND TB_CUPOM_ITEM.DT_EMISSAO=TB_CUPOM_ITEM_GRADE.DT_EMISSAO "
    "AND TB_CUPOM_ITEM.ID_ITEM=TB_CUPOM_ITEM_GRADE.ID_ITEM "
    "WHERE TB_CUPOM_ITEM_GRADE.ECF=:ECF AND TB_CUPOM_ITEM_GRADE.DT_EMISSAO=:DT_EMISSAO";
const char* const kSqlFinalizadoras = "SELECT * FROM VW_CUPOM_FINALIZADORA WHERE ECF=:ECF AND DT_EMISSAO=:DT_EMISSAO";
const char* const kSqlParcelas = "SELECT * FROM VW_CUPOM_PARCELA WHERE ECF=:ECF AND DT_EMISSAO=:DT_EMISSAO";

// The CRO lookup (most recent Z reduction of the printer within the last 15 days by the
// server's date), with the printer as a parameter so that one preparation serves every coupon.
const char* const kSqlCRO =
    "SELECT FIRST 1 CRO\n"
    "FROM TB_REDUCAOZ\n"
    "WHERE 1=1\n"
    "AND ECF = :ECF\n"
    "AND DT_MOVIMENTO BETWEEN (CURRENT_DATE - 15) and CURRENT_DATE\n"
    "ORDER BY TB_REDUCAOZ.DT_MOVIMENTO DESC";

const char* const kSqlMarcar = "UPDATE TB_CUPOM SET ENVIADO='S' WHERE ECF=:ECF AND CCF=:CCF";

const char* const kErroCupons = "Erro ao ler dados dos cupons: ";
const char* const kErroItens = "Erro ao ler itens: ";
const char* const kErroGrade = "Erro ao ler itens da Grade: ";
const char* const kErroFinalizadoras = "Erro ao ler finalizadoras: ";
const char* const kErroParcelas = "Erro ao ler parcelamento: ";
const char* const kErroArquivo = "Erro ao gravar arquivo: ";
const char* const kErroStatus = "Erro ao atualizar status: ";

// Runs f; an error it raises rises again as one whose text is `prefixo` followed by its own.
template <class F>
auto ComPrefixo(const char* prefixo, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    throw std::runtime_error(prefixo + std::string(e.what()));
  }
}

std::string Formatar(const char* formato, long long a, long long b) {
  char buf[128];
  std::snprintf(buf, sizeof buf, formato, a, b);
  return buf;
}

// The statements of one export run, prepared when the first coupon shows up.
struct Comandos {
  db::Comando cro;
  db::Comando itens;
  db::Comando grade;
  db::Comando finalizadoras;
  db::Comando parcelas;
  db::Comando marcar;

  explicit Comandos(db::Conexao& c)
      : cro(c.Preparar(kSqlCRO)),
        itens(ComPrefixo(kErroItens, [&] { return c.Preparar(kSqlItens); })),
        grade(ComPrefixo(kErroGrade, [&] { return c.Preparar(kSqlGrade); })),
        finalizadoras(ComPrefixo(kErroFinalizadoras, [&] { return c.Preparar(kSqlFinalizadoras); })),
        parcelas(ComPrefixo(kErroParcelas, [&] { return c.Preparar(kSqlParcelas); })),
        marcar(ComPrefixo(kErroStatus, [&] { return c.Preparar(kSqlMarcar); })) {}
};

// Opens a sub-query of the coupon's printer and emission time-stamp.
db::Consulta AbrirDoCupom(db::Comando& cmd, int64_t ecf, DataHora::TDateTime emissao) {
  cmd.Inteiro("ECF", ecf);
  cmd.DataHora("DT_EMISSAO", emissao);
  return cmd.Abrir();
}

int64_t BuscarCROPreparado(db::Comando& cmd, int64_t ecf) {
  cmd.Inteiro("ECF", ecf);
  db::Consulta q = cmd.Abrir();
  if (q.Eof()) return 0;
  return FuncoesXML::CampoParaInteiro(q.Campo("CRO"));
}

// Builds, hands over, marks and logs the coupon on the current row of `cupons`.
void GravarCupom(const db::Consulta& cupons, Comandos& cmd) {
  const int64_t ecf = cupons.Inteiro("ECF");
  const DataHora::TDateTime emissao = cupons.DataHora("DT_EMISSAO");
  const int64_t coo = cupons.Inteiro("COO");
  const int64_t ccf = cupons.Inteiro("CCF");

  tb_cupomfiscal::TXMLCupom cupom = tb_cupomfiscal::NovoCupom();
  cupom.Set_dthr_emissao(emissao);
  cupom.Set_coo(coo);
  cupom.Set_ccf(ccf);
  cupom.Set_cro(BuscarCROPreparado(cmd.cro, ecf));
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

  // Each collection element is created with its first child: an empty source leaves it out.
  ComPrefixo(kErroItens, [&] {
    std::optional<tb_cupomfiscal::TXMLCupomItens> itens;
    for (db::Consulta q = AbrirDoCupom(cmd.itens, ecf, emissao); !q.Eof(); q.Proximo()) {
      if (!itens) itens = cupom.Get_itens();
      tb_cupomfiscal::TXMLCupomItem item = itens->Add();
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
    }
  });

  ComPrefixo(kErroGrade, [&] {
    std::optional<tb_cupomfiscal::TXMLCupomItensGrade> grade;
    for (db::Consulta q = AbrirDoCupom(cmd.grade, ecf, emissao); !q.Eof(); q.Proximo()) {
      if (!grade) grade = cupom.Get_itensGrade();
      tb_cupomfiscal::TXMLCupomItemGrade item = grade->Add();
      item.Set_ecf(q.Inteiro("ECF"));
      item.Set_dt_emissao(q.DataHora("DT_EMISSAO"));
      item.Set_id_item(q.Inteiro("ID_ITEM"));
      item.Set_id_produto(q.Inteiro("ID_PRODUTO"));
      item.Set_id_grade(q.Inteiro("ID_GRADE"));
      item.Set_quantidade(q.Real("QUANTIDADE"));
      item.Set_cancelado(q.Texto("CANCELADO"));
    }
  });

  ComPrefixo(kErroFinalizadoras, [&] {
    std::optional<tb_cupomfiscal::TXMLCupomFinalizadoras> finalizadoras;
    for (db::Consulta q = AbrirDoCupom(cmd.finalizadoras, ecf, emissao); !q.Eof(); q.Proximo()) {
      if (!finalizadoras) finalizadoras = cupom.Get_finalizadoras();
      tb_cupomfiscal::TXMLCupomFinalizadora f = finalizadoras->Add();
      f.Set_id(q.Inteiro("ID_FINALIZADORA"));
      f.Set_vl_pago(q.Real("VL_LIQUIDO"));
      f.Set_vl_troco(q.Real("VL_TROCO"));
    }
  });

  ComPrefixo(kErroParcelas, [&] {
    std::optional<tb_cupomfiscal::TXMLCupomParcelas> parcelas;
    for (db::Consulta q = AbrirDoCupom(cmd.parcelas, ecf, emissao); !q.Eof(); q.Proximo()) {
      if (!parcelas) parcelas = cupom.Get_parcelas();
      tb_cupomfiscal::TXMLCupomParcela p = parcelas->Add();
      p.Set_numero(q.Texto("NUMERO"));
      p.Set_dt_vencimento(q.DataHora("DT_VENCIMENTO"));
      p.Set_valor(q.Real("VL_PARCELA"));
    }
  });

  const std::string arquivo = Formatar("CP_%3.3lld_%6.6lld.XML", ecf, coo);
  try {
    ArquivosXML::SalvarArquivoXML(cupom, arquivo);
  } catch (const std::exception& e) {
    throw std::runtime_error(kErroArquivo + ArquivosXML::TextoErroSistema(e) + " - " + e.what());
  }

  ComPrefixo(kErroStatus, [&] {
    cmd.marcar.Inteiro("ECF", ecf);
    cmd.marcar.Inteiro("CCF", ccf);
    cmd.marcar.Executar();
  });

  GravarLog(TTipoLog::RECEBER, Formatar("Gravação Cupom Fiscal ECF: %3.3lld COO: %6.6lld Data: ", ecf, coo) +
                                   emissao.Formatar("dd/mm/yyyy hh:ss"));
}

void Exportar(db::Conexao& conexao) {
  db::Consulta cupons = ComPrefixo(kErroCupons, [&] { return conexao.Abrir(kSqlCupons); });
  if (cupons.Eof()) return;
  Comandos cmd(conexao);
  while (!cupons.Eof()) {
    GravarCupom(cupons, cmd);
    ComPrefixo(kErroCupons, [&] { cupons.Proximo(); });
  }
}

}  // namespace

void GravarCuponsFiscais(db::Conexao& conexao) noexcept {
  try {
    Exportar(conexao);
  } catch (const std::exception& e) {
    GravarLog(TTipoLog::ERRO, std::string("ERRO \"GravarCuponsFiscais\": ") + e.what());
  } catch (...) {
    GravarLog(TTipoLog::ERRO, "ERRO \"GravarCuponsFiscais\": erro desconhecido");
  }
}

}  // namespace EnviarCuponsFiscais
