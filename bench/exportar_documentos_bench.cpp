// Documents per second of the DAV, pre-sale, Z-reduction, card-transaction and customer-account
// exports (EnviarDAV, EnviarPreVenda, EnviarReducaoZ, EnviarTransacaoCartao, EnviarContasCliente),
// four sides in the same run, with the database's forced writes on as the shops run it:
//  - floor: the same statements, prepared once per export run, with the same parameters and the
//    same marks, issued straight on the Firebird OO API with the same transaction options
//    (autocommit: each mark commits on its own), and the same bytes written with plain POSIX calls
//    by the per-file hand-over (written and flushed in ARQUIVOS/TMP, renamed into ARQUIVOS/RECEBER,
//    the folder flushed; see PisoExportacao.h);
//  - grouped: ours with GravacaoEmGrupo on (the default): files flushed one by one, the folder
//    flushed once per group, the group's marks committed together;
//  - one: ours with GravacaoEmGrupo off, file by file and mark by mark like the floor;
//  - limit: the floor's code with no file or folder flushed on the way and every mark of the run
//    in one transaction, committed (and the folder flushed) at its end: what an export costs
//    without the disk's waits, the most any grouping could reach.
// The floor builds the document text by hand; in the first pass every file of one side is checked
// against the others'. It prints documents per second of each side and the ratios.
// The whole measure runs on localhost, then with every side's attachment through the latency
// forwarder (support/Retardador.h; ORV_BENCH_ATRASO_US microseconds each way, default 500, 0
// leaves it out), as when the point-of-sale database sits on another machine of the shop's LAN.
// There it prints each side's round trips per 1000 documents and ours grouped over the limit,
// target 3 or more: the floor and the limit read each document's sub-queries and printer on
// their own, as the exports did before they read many documents per selection, and the limit
// pays nothing else, so three times the limit is more than three times that export.
//
// Data, for each kind, `documentos` rows: DAVs and pre-sales with 3 items each (and the CRO lookup
// of their printer), Z reductions with 4 tax totalizers (one of zero base, left out) and emission
// time-stamps carrying a fraction of a second, card transactions with 2 installments, accounts
// with 3 items; accented letters in the card and account texts (UTF-8 documents).
//
//   exportar_documentos_bench [documents [grouped|one|floor|limit]]   (default 300 of each kind, all
//   sides; needs ORVENDO_TEST_SYSDBA_PASSWORD; ORV_BENCH_FORCED_WRITES=0 turns forced writes off).
//   Naming one side runs only that one, for profiling.
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PisoExportacao.h"
#include "db/Firebird.h"
#include "export/EnviarContasCliente.h"
#include "export/EnviarDAV.h"
#include "export/EnviarPreVenda.h"
#include "export/EnviarReducaoZ.h"
#include "export/EnviarTransacaoCartao.h"
#include "base/DataHora.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "support/BancadaImportacao.h"
#include "support/BancoTeste.h"

using namespace Firebird;
using piso::Linha;
using piso::Stmt;
namespace fs = std::filesystem;

namespace {

// The exports' statements, with positional parameters.
const char* const kSqlCRO =
    "SELECT FIRST 1 CRO\nFROM TB_REDUCAOZ\nWHERE 1=1\nAND ECF = ?\n"
    "AND DT_MOVIMENTO BETWEEN (CURRENT_DATE - 15) and CURRENT_DATE\nORDER BY TB_REDUCAOZ.DT_MOVIMENTO DESC";
const char* const kSqlDAV = "SELECT * FROM VW_DAV WHERE SITUACAO IN ('F', 'C') AND ENVIADO='N'";
const char* const kSqlDAVItens = "SELECT * FROM VW_DAV_ITEM WHERE ID_DAV = ?";
const char* const kSqlDAVMarca = "UPDATE TB_DAV SET ENVIADO = 'S' WHERE 1=1 AND ID_DAV = ?";
const char* const kSqlPV = "SELECT * FROM VW_PREVENDA WHERE SITUACAO IN ('F', 'C') AND ENVIADO='N' AND COO_CUPOM>0";
const char* const kSqlPVItens = "SELECT * FROM VW_PREVENDA_ITEM WHERE ID_PREVENDA = ?";
const char* const kSqlPVMarca = "UPDATE TB_PREVENDA SET ENVIADO = 'S' WHERE 1=1 AND ID_PREVENDA = ?";
const char* const kSqlRZ = "SELECT * FROM VW_REDUCAOZ WHERE ENVIADO = 'N'";
const char* const kSqlRZAliquotas =
    "SELECT * FROM VW_REDUCAOZ_ALIQUOTA WHERE ECF=? AND DT_EMISSAO=? AND VL_BASE > 0.00";
const char* const kSqlRZMarca = "UPDATE TB_REDUCAOZ SET ENVIADO = 'S' WHERE ECF=? AND CRZ=?";
const char* const kSqlCT = "SELECT * FROM VW_TRANSACAO_CARTAO WHERE ENVIADO='N'";
const char* const kSqlCTParcelas = "SELECT * FROM VW_TRANSACAO_CARTAO_PARCELA WHERE ECF=? AND NSU_TRANSACAO=?";
const char* const kSqlCTMarca = "UPDATE TB_CUPOM_CARTAO SET ENVIADO='S' WHERE ECF=? AND NSU_TRANSACAO=?";
const char* const kSqlCC = "SELECT * FROM TB_CONTA_CLIENTE WHERE SITUACAO='F' AND ENVIADO='N'";
const char* const kSqlCCItens = "SELECT * FROM TB_CONTA_CLIENTE_ITEM WHERE ID_CONTACLIENTE= ?";
const char* const kSqlCCMarca = "UPDATE TB_CONTA_CLIENTE SET ENVIADO='S' WHERE ID_CONTACLIENTE=?";

const char* const kIso = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n";
const char* const kUtf8 = "<?xml version=\"1.0\"?>\n";

// CPU seconds (user, system) this process has used so far.
std::pair<double, double> Cpu() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return {static_cast<double>(r.ru_utime.tv_sec) + r.ru_utime.tv_usec / 1e6,
          static_cast<double>(r.ru_stime.tv_sec) + r.ru_stime.tv_usec / 1e6};
}

std::string Nome(const char* formato, long long a) {
  char buf[96];
  std::snprintf(buf, sizeof buf, formato, a);
  return buf;
}

// The first movement day of the bench's Z reductions; reduction i closes day i after it.
const DataHora::TDateTime kDia0 = DataHora::TDateTime::De(2015, 1, 1);

// ---------------------------------------------------------------------------------------------
// The floor, one function per export

struct Piso {
  piso::Conexao& c;
  std::string base;
  IUtil* util = fb_get_master_interface()->getUtilInterface();

  // Runs the selection; `linha` is called for each row.
  template <class F>
  void Selecao(Stmt& s, F&& linha) {
    piso::Abrir(s, c.st, c.tra, util, linha);
  }
  long long CRO(Stmt& cro, const char* ecf) {
    cro.Param(c.st, 0, ecf, 4);
    long long v = 0;
    piso::Abrir(cro, c.st, c.tra, util, [&](const Linha& l) { v = l.Inteiro(0); });
    return v;
  }

  // The DAV and the pre-sale documents differ only in their root, their selection and one element.
  void DocumentoDeVenda(bool dav) {
    Stmt sel(c.att, c.tra, c.st, dav ? kSqlDAV : kSqlPV);
    Stmt cro(c.att, c.tra, c.st, kSqlCRO);
    Stmt itens(c.att, c.tra, c.st, dav ? kSqlDAVItens : kSqlPVItens);
    Stmt marca(c.att, c.tra, c.st, dav ? kSqlDAVMarca : kSqlPVMarca);
    const unsigned cID = sel.Col(dav ? "ID_DAV" : "ID_PREVENDA"), cSIT = sel.Col("SITUACAO"),
                   cCAD = sel.Col("DT_CADASTRO"), cCLI = sel.Col("ID_CLIENTE"), cVEN = sel.Col("ID_VENDEDOR"),
                   cECF = sel.Col("ID_ECF"), cSER = sel.Col("ECF_NUMERO_SERIE"), cCOO = sel.Col("COO_CUPOM"),
                   cCCF = sel.Col("CCF_CUPOM"), cGER = dav ? sel.Col("COO_GERENCIAL") : 0;
    const unsigned iID = itens.Col("ID_ITEM"), iPRO = itens.Col("ID_PRODUTO"), iQTD = itens.Col("QUANTIDADE"),
                   iUN = itens.Col("UNIDADE"), iUNI = itens.Col("VL_UNITARIO"), iDES = itens.Col("VL_DESCONTO"),
                   iTIP = itens.Col("ALIQUOTA_TIPO"), iALI = itens.Col("ALIQUOTA_VALOR"), iCAN = itens.Col("CANCELADO");
    const char* raiz = dav ? "DAV" : "pre_venda";
    std::string x;
    Selecao(sel, [&](const Linha& l) {
      x.assign(kIso);
      x += '<';
      x += raiz;
      x += '>';
      piso::Elemento(x, "id", l.Num(cID));
      piso::Elemento(x, "cancelado", l.Texto(cSIT, true) == "C" ? "S" : "N");
      piso::Elemento(x, "dt_cadastro", l.DataHora(cCAD, false));
      piso::Elemento(x, "id_cliente", l.Num(cCLI));
      piso::Elemento(x, "id_vendedor", l.Num(cVEN));
      x += "<ecf>";
      piso::Elemento(x, "sequencial", l.Num(cECF));
      piso::Elemento(x, "numero_serie", l.Texto(cSER));
      piso::Elemento(x, "coo_cupom", l.Num(cCOO));
      piso::Elemento(x, "ccf_cupom", l.Num(cCCF));
      if (dav) piso::Elemento(x, "coo_gerencial", l.Num(cGER));
      piso::Elemento(x, "cro", std::to_string(CRO(cro, l.P(cECF))));
      x += "</ecf>";
      bool algum = false;
      itens.Param(c.st, 0, l.P(cID), 4);
      piso::Abrir(itens, c.st, c.tra, util, [&](const Linha& r) {
        x += algum ? "<item>" : "<itens><item>";
        algum = true;
        piso::Elemento(x, "id", r.Num(iID));
        piso::Elemento(x, "id_produto", r.Num(iPRO));
        piso::Elemento(x, "quantidade", r.Decimal(iQTD, 3));
        piso::Elemento(x, "unidade", r.Texto(iUN));
        piso::Elemento(x, "vl_unitario", r.Decimal(iUNI, 2));
        piso::Elemento(x, "vl_desconto", r.Decimal(iDES, 2));
        piso::Elemento(x, "sit_tributaria", r.Texto(iTIP, true));
        piso::Elemento(x, "aliquota", r.Decimal(iALI, 2));
        piso::Elemento(x, "cancelado", r.Texto(iCAN));
        x += "</item>";
      });
      if (algum) x += "</itens>";
      x += "</";
      x += raiz;
      x += ">\n";
      piso::Entregar(base, Nome(dav ? "DV_%10.10lld.XML" : "PV_%10.10lld.XML", l.Inteiro(cID)), x);
      marca.Param(c.st, 0, l.P(cID), 4);
      piso::Executar(marca, c.st, c.tra);
    });
  }

  void ReducoesZ() {
    Stmt sel(c.att, c.tra, c.st, kSqlRZ);
    Stmt aliq(c.att, c.tra, c.st, kSqlRZAliquotas);
    Stmt marca(c.att, c.tra, c.st, kSqlRZMarca);
    const char* const inteiros[] = {"COO", "CRZ", "CRO", "GNF", "CCF",  "GRG",         "CFD",
                                    "NFC", "CFC", "CDC", "NCN", "CCDC", "COO_INICIAL", "COO_FINAL"};
    const char* const valores[] = {
        "VL_GTINICIAL",         "VL_GTFINAL",           "VL_VENDABRUTA",       "VL_VENDALIQUIDA", "VL_SANGRIA",
        "VL_SUPRIMENTO",        "VL_OPERACAONAOFISCAL", "VL_CANCELAMENTOICMS", "VL_DESCONTOICMS", "VL_ACRESCIMOICMS",
        "VL_CANCELAMENTOISSQN", "VL_DESCONTOISSQN",     "VL_ACRESCIMOISSQN"};
    std::vector<std::pair<std::string, unsigned>> cInt, cVal;
    for (const char* n : inteiros) {
      std::string e = n;
      for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      cInt.emplace_back(e, sel.Col(n));
    }
    for (const char* n : valores) {
      std::string e = n;
      for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      cVal.emplace_back(e, sel.Col(n));
    }
    const unsigned cECF = sel.Col("ECF"), cCRZ = sel.Col("CRZ"), cEMI = sel.Col("DT_EMISSAO"),
                   cMOV = sel.Col("DT_MOVIMENTO"), cSER = sel.Col("ECF_NUMERO_SERIE"), cMAR = sel.Col("ECF_MARCA"),
                   cMOD = sel.Col("ECF_MODELO"), cPRO = sel.Col("ECF_NUMERO_PROPRIETARIOS"),
                   cMF = sel.Col("ECF_MF_ADICIONAL"), cFW = sel.Col("ECF_FIRMWARE_VERSAO"),
                   cINS = sel.Col("ECF_FIRMWARE_DTHRINSTALACAO"), cCNI = sel.Col("ECF_CODIGO_NACIONAL_ECF");
    const unsigned aTIP = aliq.Col("TIPO"), aALI = aliq.Col("VL_ALIQUOTA"), aBAS = aliq.Col("VL_BASE"),
                   aIMP = aliq.Col("VL_IMPOSTO");
    std::string x;
    Selecao(sel, [&](const Linha& l) {
      x.assign(kIso);
      x += "<reducaoZ>";
      piso::Elemento(x, "dthr_emissao", l.DataHora(cEMI, true));
      piso::Elemento(x, "dt_movimento", l.DataHora(cMOV, false));
      for (const auto& [e, col] : cInt) piso::Elemento(x, e.c_str(), l.Num(col));
      for (const auto& [e, col] : cVal) piso::Elemento(x, e.c_str(), l.Decimal(col, 2));
      x += "<ecf>";
      piso::Elemento(x, "sequencial", l.Num(cECF));
      piso::Elemento(x, "numero_serie", l.Texto(cSER));
      piso::Elemento(x, "marca", l.Texto(cMAR));
      piso::Elemento(x, "modelo", l.Texto(cMOD));
      piso::Elemento(x, "numero_proprietarios", l.Num(cPRO));
      piso::Elemento(x, "mf_adicional", l.Texto(cMF));
      piso::Elemento(x, "versao_firmware", l.Texto(cFW));
      piso::Elemento(x, "dthr_instalacao", l.DataHora(cINS, true));
      piso::Elemento(x, "cniee", l.Texto(cCNI));
      x += "</ecf>";
      bool algum = false;
      aliq.Param(c.st, 0, l.P(cECF), 4);
      aliq.Param(c.st, 1, l.P(cEMI), 8);
      piso::Abrir(aliq, c.st, c.tra, util, [&](const Linha& r) {
        x += algum ? "<aliquota>" : "<aliquotas><aliquota>";
        algum = true;
        piso::Elemento(x, "sit_tributaria", r.Texto(aTIP, true));
        piso::Elemento(x, "aliquota", r.Decimal(aALI, 2));
        piso::Elemento(x, "vl_base", r.Decimal(aBAS, 2));
        piso::Elemento(x, "vl_imposto", r.Decimal(aIMP, 2));
        x += "</aliquota>";
      });
      if (algum) x += "</aliquotas>";
      x += "</reducaoZ>\n";
      const std::string dia = l.DataHora(cMOV, false);  // dd/mm/yyyy
      piso::Entregar(
          base, Nome("RZ_%3.3lld_", l.Inteiro(cECF)) + dia.substr(6, 4) + dia.substr(3, 2) + dia.substr(0, 2) + ".XML",
          x);
      marca.Param(c.st, 0, l.P(cECF), 4);
      marca.Param(c.st, 1, l.P(cCRZ), 4);
      piso::Executar(marca, c.st, c.tra);
    });
  }

  void TransacoesCartao() {
    Stmt sel(c.att, c.tra, c.st, kSqlCT);
    Stmt parc(c.att, c.tra, c.st, kSqlCTParcelas);
    Stmt marca(c.att, c.tra, c.st, kSqlCTMarca);
    const unsigned cDT = sel.Col("DT_TRANSACAO"), cNSU = sel.Col("NSU_TRANSACAO"), cVL = sel.Col("VL_PAGO"),
                   cTIP = sel.Col("TIPO"), cRED = sel.Col("REDE"), cADM = sel.Col("ADMINISTRADORA"),
                   cAUT = sel.Col("AUTORIZACAO"), cNCA = sel.Col("NSU_CANCELAMENTO"), cDCA = sel.Col("DT_CANCELAMENTO"),
                   cECF = sel.Col("ECF"), cCUP = sel.Col("CUPOM_VINCULADO"), cSER = sel.Col("NUMERO_SERIE");
    const unsigned pNSU = parc.Col("NSU_PARCELA"), pVEN = parc.Col("DT_VENCIMENTO"), pVAL = parc.Col("VL_PARCELA");
    std::string x;
    Selecao(sel, [&](const Linha& l) {
      x.assign(kUtf8);
      x += "<Cartao>";
      piso::Elemento(x, "dt_transacao", l.DataHora(cDT, true));
      piso::Elemento(x, "nsu_transacao", l.Texto(cNSU), true);
      piso::Elemento(x, "valor", l.Decimal(cVL, 2));
      piso::Elemento(x, "tipo", l.Texto(cTIP), true);
      piso::Elemento(x, "rede", l.Texto(cRED), true);
      piso::Elemento(x, "administradora", l.Texto(cADM), true);
      piso::Elemento(x, "autorizacao", l.Texto(cAUT), true);
      piso::Elemento(x, "nsu_cancelamento", l.Texto(cNCA), true);
      piso::Elemento(x, "dt_cancelamento", l.DataHora(cDCA, false));
      x += "<ecf>";
      piso::Elemento(x, "sequencial", l.Num(cECF));
      piso::Elemento(x, "coo_cupom", l.Num(cCUP));
      piso::Elemento(x, "numero_serie", l.Texto(cSER), true);
      x += "</ecf>";
      bool algum = false;
      parc.Param(c.st, 0, l.P(cECF), 4);
      parc.Param(c.st, 1, l.P(cNSU), l.TamanhoBruto(cNSU));
      piso::Abrir(parc, c.st, c.tra, util, [&](const Linha& r) {
        x += algum ? "<parcela>" : "<parcelas><parcela>";
        algum = true;
        piso::Elemento(x, "nsu_parcela", r.Texto(pNSU), true);
        piso::Elemento(x, "dt_vencimento", r.DataHora(pVEN, false));
        piso::Elemento(x, "valor", r.Decimal(pVAL, 2));
        x += "</parcela>";
      });
      if (algum) x += "</parcelas>";
      x += "</Cartao>\n";
      piso::Entregar(base, Nome("CT_%3.3lld_", l.Inteiro(cECF)) + l.Texto(cNSU) + ".XML", x);
      marca.Param(c.st, 0, l.P(cECF), 4);
      marca.Param(c.st, 1, l.P(cNSU), l.TamanhoBruto(cNSU));
      piso::Executar(marca, c.st, c.tra);
    });
  }

  void ContasCliente() {
    Stmt sel(c.att, c.tra, c.st, kSqlCC);
    Stmt itens(c.att, c.tra, c.st, kSqlCCItens);
    Stmt marca(c.att, c.tra, c.st, kSqlCCMarca);
    const unsigned cID = sel.Col("ID_CONTACLIENTE"), cMES = sel.Col("ID_MESA"), cGAR = sel.Col("ID_GARCOM"),
                   cSIT = sel.Col("SITUACAO"), cPED = sel.Col("PEDIU_CONTA"), cSUJ = sel.Col("MESA_SUJA"),
                   cABE = sel.Col("DTHR_ABERTURA"), cFEC = sel.Col("DTHR_FECHAMENTO"), cTOT = sel.Col("VL_TOTAL"),
                   cCNPJ = sel.Col("CNPJ"), cPES = sel.Col("QT_PESSOAS"), cRGC = sel.Col("RG_COO"),
                   cRGS = sel.Col("RG_NUMSERIE"), cCFC = sel.Col("CF_COO"), cCFF = sel.Col("CF_CCF"),
                   cCFS = sel.Col("CF_NUMSERIE");
    const unsigned iGAR = itens.Col("ID_GARCOM"), iPRO = itens.Col("ID_PRODUTO"), iDES = itens.Col("DESCR_PRODUTO"),
                   iUN = itens.Col("UNIDADE"), iQTD = itens.Col("QUANTIDADE"), iUNI = itens.Col("VL_UNITARIO"),
                   iTOT = itens.Col("VL_TOTAL"), iCAN = itens.Col("CANCELADO"), iGCA = itens.Col("ID_GARCOM_CANCELA"),
                   iORI = itens.Col("ID_MESA_ORIGEM"), iGNO = itens.Col("GARCOM_NOME"), iOBS = itens.Col("OBS");
    std::string x;
    Selecao(sel, [&](const Linha& l) {
      x.assign(kUtf8);
      x += "<ContaCliente>";
      piso::Elemento(x, "IdConta", l.Num(cID));
      piso::Elemento(x, "Mesa", l.Num(cMES));
      piso::Elemento(x, "IdGarcom", l.Num(cGAR));
      piso::Elemento(x, "Situacao", l.Texto(cSIT), true);
      piso::Elemento(x, "PediuConta", l.Texto(cPED), true);
      piso::Elemento(x, "MesaSuja", l.Texto(cSUJ), true);
      piso::Elemento(x, "DtHrAbertua", l.DataHora(cABE, true));
      piso::Elemento(x, "DtHrFechamento", l.DataHora(cFEC, true));
      piso::Elemento(x, "ValorTotal", l.Decimal(cTOT, 2));
      piso::Elemento(x, "CNPJ", l.Texto(cCNPJ), true);
      piso::Elemento(x, "QuantidadePessoas", l.Num(cPES));
      x += "<RelatorioGerencial>";
      piso::Elemento(x, "COO", l.Num(cRGC));
      piso::Elemento(x, "EcfNumeroSerie", l.Texto(cRGS), true);
      x += "</RelatorioGerencial><CupomFiscal>";
      piso::Elemento(x, "COO", l.Num(cCFC));
      piso::Elemento(x, "CCF", l.Num(cCFF));
      piso::Elemento(x, "EcfNumeroSerie", l.Texto(cCFS), true);
      x += "</CupomFiscal>";
      bool algum = false;
      itens.Param(c.st, 0, l.P(cID), 4);
      piso::Abrir(itens, c.st, c.tra, util, [&](const Linha& r) {
        x += algum ? "<Item>" : "<Itens><Item>";
        algum = true;
        piso::Elemento(x, "IdGarcom", r.Num(iGAR));
        piso::Elemento(x, "IdProduto", r.Num(iPRO));
        piso::Elemento(x, "DescricaoProduto", r.Texto(iDES), true);
        piso::Elemento(x, "Unidade", r.Texto(iUN), true);
        piso::Elemento(x, "Quantidade", r.Decimal(iQTD, 3));
        piso::Elemento(x, "ValorUnitario", r.Decimal(iUNI, 2));
        piso::Elemento(x, "ValorTotal", r.Decimal(iTOT, 2));
        piso::Elemento(x, "Cancelado", r.Texto(iCAN), true);
        piso::Elemento(x, "IdGarcomCancela", r.Num(iGCA));
        piso::Elemento(x, "MesaOrigem", r.Num(iORI));
        piso::Elemento(x, "GarcomNome", r.Texto(iGNO), true);
        piso::Elemento(x, "Observacao", r.Texto(iOBS), true);
        x += "</Item>";
      });
      if (algum) x += "</Itens>";
      x += "</ContaCliente>\n";
      piso::Entregar(base, Nome("CC_%9.9lld.XML", l.Inteiro(cID)), x);
      marca.Param(c.st, 0, l.P(cID), 4);
      piso::Executar(marca, c.st, c.tra);
    });
  }
};

// ---------------------------------------------------------------------------------------------
// The kinds, in the order of the export phase

struct TTipo {
  const char* nome;
  void (*nossa)(db::Conexao&) noexcept;
  void (Piso::*piso)();  // null for the DAVs and pre-sales, which share Piso::DocumentoDeVenda
  const char* reabrir;   // puts rows BETWEEN ? AND ? back to not sent (two :DE, :ATE parameters)
  const char* tabela;    // where ENVIADO is kept
  std::string (*arquivo)(int i);
};

const TTipo kTipos[] = {
    {"DAV", EnviarDAV::GravarDAVFechados, nullptr, "UPDATE TB_DAV SET ENVIADO='N' WHERE ID_DAV BETWEEN :DE AND :ATE",
     "TB_DAV", [](int i) { return Nome("DV_%10.10lld.XML", i); }},
    {"pre-sale", EnviarPreVenda::GravarPreVendasFechadas, nullptr,
     "UPDATE TB_PREVENDA SET ENVIADO='N' WHERE ID_PREVENDA BETWEEN :DE AND :ATE", "TB_PREVENDA",
     [](int i) { return Nome("PV_%10.10lld.XML", i); }},
    {"Z reduction", EnviarReducaoZ::GravarReducoesZ, &Piso::ReducoesZ,
     "UPDATE TB_REDUCAOZ SET ENVIADO='N' WHERE ECF=1 AND CRZ BETWEEN :DE AND :ATE", "TB_REDUCAOZ",
     [](int i) { return "RZ_001_" + kDia0.SomarDias(i).Formatar("yyyymmdd") + ".XML"; }},
    {"card", EnviarTransacaoCartao::GravarTransacoesCartao, &Piso::TransacoesCartao,
     "UPDATE TB_CUPOM_CARTAO SET ENVIADO='N' WHERE CUPOM_VINCULADO BETWEEN :DE AND :ATE", "TB_CUPOM_CARTAO",
     [](int i) { return Nome("CT_001_%6.6lld.XML", i); }},
    {"account", EnviarContasCliente::GravarContasCliente, &Piso::ContasCliente,
     "UPDATE TB_CONTA_CLIENTE SET ENVIADO='N' WHERE ID_CONTACLIENTE BETWEEN :DE AND :ATE", "TB_CONTA_CLIENTE",
     [](int i) { return Nome("CC_%9.9lld.XML", i); }},
};

void RodarPiso(Piso& p, size_t tipo) {
  switch (tipo) {
    case 0:
      p.DocumentoDeVenda(true);
      break;
    case 1:
      p.DocumentoDeVenda(false);
      break;
    default:
      (p.*kTipos[tipo].piso)();
      break;
  }
}

void Preparar(db::Conexao& c, int n) {
  c.Executar(
      "INSERT INTO TB_ECF VALUES (1, 'BE0908SC56200000001', 'BEMATECH', 'MP-4000 TH FI', 'ECF-IF', 1, 'N', "
      "'01.00.02', '2020-01-02 03:04:05', '123456')");
  c.Executar("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (2, 'BE0908SC56200000002')");
  // The CRO of the DAVs' and pre-sales' printer, already sent.
  c.Executar("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO, ENVIADO) VALUES (2, 1, CURRENT_DATE - 1, 3, 'S')");
  for (int k = 1; k <= 3; ++k)
    c.Executar("INSERT INTO TB_PRODUTO (ID_PRODUTO, UNIDADE, VL_UNITARIO, ALIQUOTA_TIPO, ALIQUOTA_VALOR) VALUES (" +
               std::to_string(1000 + k) + ", 'UN', 10.17, '" + (k == 3 ? "FF" : "T ") + "', " + (k == 3 ? "0" : "18") +
               ")");
  db::Transacao t(c);
  db::Comando dav = c.Preparar(
      "INSERT INTO TB_DAV (ID_DAV, SITUACAO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, ID_ECF, COO_CUPOM, CCF_CUPOM, "
      "COO_GERENCIAL) VALUES (:ID, :SIT, :DT, 17, 3, 2, :ID + 100, :ID + 50, :ID + 10)");
  db::Comando dav_item = c.Preparar(
      "INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE, UNIDADE, VL_UNITARIO, VL_DESCONTO, "
      "ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO) VALUES (:ID, :K, 1000 + :K, 1.5, 'UN', 10.17, 0.25, :TIPO, :ALIQ, "
      "'N')");
  db::Comando pv = c.Preparar(
      "INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, ID_ECF, COO_CUPOM, "
      "CCF_CUPOM) VALUES (:ID, 'F', :DT, 17, 3, 2, :ID + 100, :ID + 50)");
  db::Comando pv_item = c.Preparar(
      "INSERT INTO TB_PREVENDA_ITEM (ID_PREVENDA, ID_ITEM, ID_PRODUTO, QUANTIDADE, VL_DESCONTO, CANCELADO) VALUES "
      "(:ID, :K, 1000 + :K, 2, 0.5, 'N')");
  db::Comando rz = c.Preparar(
      "INSERT INTO TB_REDUCAOZ VALUES (1, :ID, :EMI, :MOV, :ID + 500, 2, 4, :ID + 300, 5, 6, 7, 8, 9, 10, 11, "
      ":ID + 400, :ID + 499, 123456789.5, 123460000.25, 3210.75, 3100, 100, 50, 1.5, 10, 20.5, 0.25, 1, 2, 3, 'N')");
  db::Comando rz_aliq = c.Preparar("INSERT INTO TB_REDUCAOZ_ALIQUOTA VALUES (1, :ID, :K, :TIPO, :ALIQ, :BASE, :IMP)");
  db::Comando ct = c.Preparar(
      "INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO, VL_PAGO, TIPO, REDE, ADMINISTRADORA, "
      "AUTORIZACAO, CUPOM_VINCULADO) VALUES (1, :NSU, :DT, 150.5, 'CREDITO', :REDE, 'VISA', 'AUT01', :ID)");
  db::Comando ct_parc =
      c.Preparar("INSERT INTO TB_CUPOM_CARTAO_PARCELA VALUES (1, :NSU, :NSU || '-' || :K, :VENC, 75.25)");
  db::Comando cc = c.Preparar(
      "INSERT INTO TB_CONTA_CLIENTE VALUES (:ID, 12, 3, 'F', 'S', 'N', :DT, :DT, 73.5, '11222333000181', 4, 88, "
      "'BE01', :ID + 100, :ID + 50, 'BE02', 'N')");
  db::Comando cc_item = c.Preparar(
      "INSERT INTO TB_CONTA_CLIENTE_ITEM VALUES (:ID, :K, 3, 1000 + :K, :DESCR, 'PR', 0.5, 40, 12, 'N', NULL, NULL, "
      ":GARCOM, NULL)");
  const DataHora::TDateTime base = DataHora::TDateTime::De(2024, 3, 5, 8, 0, 0);
  for (int i = 1; i <= n; ++i) {
    const auto id = static_cast<int64_t>(i);
    const DataHora::TDateTime dt = base.SomarSegundos(i * 7);
    dav.Inteiro("ID", id);
    dav.Texto("SIT", i % 5 == 0 ? "C" : "F");
    dav.DataHora("DT", dt);
    dav.Executar();
    pv.Inteiro("ID", id);
    pv.DataHora("DT", dt);
    pv.Executar();
    for (int k = 1; k <= 3; ++k) {
      dav_item.Inteiro("ID", id);
      dav_item.Inteiro("K", k);
      dav_item.Texto("TIPO", k == 3 ? "FF" : "T ");
      dav_item.Real("ALIQ", k == 3 ? 0 : 18);
      dav_item.Executar();
      pv_item.Inteiro("ID", id);
      pv_item.Inteiro("K", k);
      pv_item.Executar();
    }
    const DataHora::TDateTime dia = kDia0.SomarDias(i);
    rz.Inteiro("ID", id);
    rz.DataHora("EMI", DataHora::TDateTime::DeTicks(dia.SomarSegundos(22 * 3600).Ticks() + 1234));
    rz.Data("MOV", dia);
    rz.Executar();
    const struct {
      const char* tipo;
      double aliq, base, imp;
    } aliquotas[] = {{"T ", 18, 1000.5, 180.09}, {"T ", 12, 0, 0}, {"FF", 0, 200, 0}, {"II", 0, 50.25, 0}};
    for (int k = 0; k < 4; ++k) {
      rz_aliq.Inteiro("ID", id);
      rz_aliq.Inteiro("K", k + 1);
      rz_aliq.Texto("TIPO", aliquotas[k].tipo);
      rz_aliq.Real("ALIQ", aliquotas[k].aliq);
      rz_aliq.Real("BASE", aliquotas[k].base);
      rz_aliq.Real("IMP", aliquotas[k].imp);
      rz_aliq.Executar();
    }
    const std::string nsu = Nome("%6.6lld", i);
    ct.Texto("NSU", nsu);
    ct.DataHora("DT", dt);
    ct.Texto("REDE", "REDE CONCEIÇÃO");
    ct.Inteiro("ID", id);
    ct.Executar();
    for (int k = 1; k <= 2; ++k) {
      ct_parc.Texto("NSU", nsu);
      ct_parc.Inteiro("K", k);
      ct_parc.Data("VENC", dt.SoData().SomarMeses(k));
      ct_parc.Executar();
    }
    cc.Inteiro("ID", id);
    cc.DataHora("DT", dt);
    cc.Executar();
    for (int k = 1; k <= 3; ++k) {
      cc_item.Inteiro("ID", id);
      cc_item.Inteiro("K", k);
      cc_item.Texto("DESCR", "FEIJÃO TROPEIRO");
      cc_item.Texto("GARCOM", "JOÃO");
      cc_item.Executar();
    }
  }
  t.Confirmar();
  // Index statistics as a maintained database has them (the server computes them only when an
  // index is built or asked to): without them the optimizer takes every index as equally
  // selective and finds a reduction's totalizers by scanning those of its printer.
  std::vector<std::string> indices;
  for (db::Consulta q =
           c.Consultar("SELECT TRIM(RDB$INDEX_NAME) AS N FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
       !q.Eof(); q.Proximo())
    indices.push_back(q.Texto("N"));
  for (const std::string& indice : indices) c.Executar("SET STATISTICS INDEX " + indice);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 300;
  const std::string so = argc > 2 ? argv[2] : "";
  if (!std::getenv("ORVENDO_TEST_SYSDBA_PASSWORD")) {
    std::fprintf(stderr, "set ORVENDO_TEST_SYSDBA_PASSWORD\n");
    return 2;
  }
  if (!so.empty() && so != "grouped" && so != "one" && so != "floor" && so != "limit") {
    std::fprintf(stderr, "usage: exportar_documentos_bench [documents [grouped|one|floor|limit]]\n");
    return 2;
  }
  teste::BancoTeste banco;
  const auto p = banco.Parametros();
  // Forced writes on unless ORV_BENCH_FORCED_WRITES=0: the group hand-over is about the disk's
  // flushes.
  const bool forced_writes = teste::AjustarForcedWrites(p, true);
  Preparar(banco.Conexao(), n);
  for (const TTipo& t : kTipos) banco.Conexao().Executar("UPDATE " + std::string(t.tabela) + " SET ENVIADO='S'");

  // All sides write into the same folders: the cost of creating and removing files on a
  // filesystem depends on where the folder lies, so separate folders would tilt the figures.
  teste::PastaTemporaria pasta;
  fs::create_directories(pasta.Caminho() + "ARQUIVOS/TMP");
  fs::create_directories(pasta.Caminho() + "ARQUIVOS/RECEBER");
  uDiretorios::DefinirDiretorioAplicacao(pasta.Caminho());

  // The rows of one kind still to send; one kind's slice put back to not sent; its files.
  auto pendentes = [&](const TTipo& t) {
    db::Consulta q =
        banco.Conexao().Consultar("SELECT COUNT(*) AS N FROM " + std::string(t.tabela) + " WHERE ENVIADO='N'");
    return q.Inteiro("N");
  };
  auto reabrir = [&](const TTipo& t, int de, int ate) {
    banco.Conexao().Executar(t.reabrir, {{"DE", db::Valor(int64_t{de})}, {"ATE", db::Valor(int64_t{ate})}});
  };
  auto arquivos = [&](const TTipo& t, int de, int ate) {
    std::vector<std::string> r;
    for (int i = de; i <= ate; ++i) r.push_back(pasta.Caminho() + "ARQUIVOS/RECEBER/" + t.arquivo(i));
    return r;
  };

  // The whole measure on localhost, then with every side's attachment through the latency
  // forwarder (the point-of-sale database on another machine of the shop's LAN).
  std::vector<teste::TRede> redes = teste::Redes(p);
  std::vector<double> agrupados;  // ours grouped, seconds per document, per network
  int rc = 0;
  const size_t ntipos = std::size(kTipos);
  for (size_t r = 0; r < redes.size() && rc == 0; ++r) {
    const teste::TRede& rede = redes[r];
    db::Conexao nossa(rede.parametros);
    nossa.Abrir();
    std::vector<double> t_lado[piso::kLados];
    for (auto& t : t_lado) t.assign(ntipos, 0);
    uint64_t turnos[piso::kLados] = {};
    double cpu_u[piso::kLados] = {}, cpu_s[piso::kLados] = {};  // CPU of this process while each side ran
    {
      piso::Conexao conexao_piso(rede.parametros);
      Piso FPiso{conexao_piso, pasta.Caminho()};
      piso::Conexao conexao_limite(rede.parametros, false);
      Piso FLimite{conexao_limite, pasta.Caminho()};

      // The machine is shared, and the cost of creating files and flushing them drifts with what
      // the filesystem did in the last seconds: three passes over every document, each cut into
      // slices of about 100 documents; for each slice and kind, in the order of the export phase,
      // the four sides export the slice in turn (who goes first rotates), so that all meet the
      // same moments. Each turn is one run of that export, preparation included.
      const int fatia = std::max(1, std::min(100, n));
      int vez = 0;
      for (int passada = 0; passada < 3 && rc == 0; ++passada) {
        for (int de = 1; de <= n && rc == 0; de += fatia) {
          const int ate = std::min(n, de + fatia - 1);
          for (size_t t = 0; t < ntipos && rc == 0; ++t, ++vez) {
            const TTipo& tipo = kTipos[t];
            std::vector<std::string> primeiro;
            for (int k = 0; k < piso::kLados && rc == 0; ++k) {
              const int lado = (vez + k) % piso::kLados;
              if (!so.empty() && so != piso::NomeLado(lado)) continue;
              if (!piso::LadoDoPiso(lado)) teste::DefinirGravacaoEmGrupo(lado == piso::kGrupo);
              reabrir(tipo, de, ate);
              // The back office has taken the slice's files: a file still waiting would not be
              // replaced.
              for (const std::string& a : arquivos(tipo, de, ate)) fs::remove(a);
              const auto [u0, s0] = Cpu();
              const uint64_t turnos0 = rede.Turnos();
              const auto t0 = std::chrono::steady_clock::now();
              if (lado == piso::kPiso) {
                RodarPiso(FPiso, t);
              } else if (lado == piso::kLimite) {
                piso::g_limite = true;
                RodarPiso(FLimite, t);
                piso::FecharLimite(conexao_limite, pasta.Caminho());
                piso::g_limite = false;
              } else {
                tipo.nossa(nossa);
              }
              t_lado[lado][t] += piso::Segundos(t0);
              turnos[lado] += rede.Turnos() - turnos0;
              const auto [u1, s1] = Cpu();
              cpu_u[lado] += u1 - u0;
              cpu_s[lado] += s1 - s0;
              if (pendentes(tipo) != 0) {
                std::fprintf(stderr, "%s left %s documents unmarked\n", piso::NomeLado(lado), tipo.nome);
                rc = 1;
              } else if (passada == 0 && so.empty()) {
                const std::vector<std::string> nomes = arquivos(tipo, de, ate);
                std::vector<std::string> lidos;
                for (const std::string& a : nomes) lidos.push_back(piso::LerTudo(a));
                if (k == 0) {
                  primeiro = std::move(lidos);
                } else {
                  for (size_t i = 0; i < lidos.size() && rc == 0; ++i) {
                    if (lidos[i].empty() || lidos[i] != primeiro[i]) {
                      std::fprintf(stderr, "files differ: %s\nfirst:  %s\n%s: %s\n", nomes[i].c_str(),
                                   primeiro[i].c_str(), piso::NomeLado(lado), lidos[i].c_str());
                      rc = 1;
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
    nossa.Fechar();
    if (rc != 0) break;

    const double docs = 3.0 * n;
    if (!so.empty()) {
      double soma = 0;
      for (size_t t = 0; t < ntipos; ++t)
        for (const auto& lado : t_lado) soma += lado[t];
      std::printf("%s, %s: %.0f documents/s (forced writes %s)\n", so.c_str(), rede.nome.c_str(), ntipos * docs / soma,
                  forced_writes ? "on" : "off");
      continue;
    }
    std::printf("%s: documents per side and kind %.0f, forced writes %s (identical files checked)\n", rede.nome.c_str(),
                docs, forced_writes ? "on" : "off");
    std::printf("%-12s %10s %12s %10s %10s %10s %10s %9s\n", "kind", "floor d/s", "grouped d/s", "limit d/s", "one d/s",
                "grp/floor", "grp/limit", "one/floor");
    double soma[piso::kLados] = {};
    auto linha = [&](const char* nome, double f, double g, double l, double u) {
      std::printf("%-12s %10.0f %12.0f %10.0f %10.0f %10.2f %10.2f %9.2f\n", nome, docs / f, docs / g, docs / l,
                  docs / u, f / g, l / g, f / u);
    };
    for (size_t t = 0; t < ntipos; ++t) {
      for (int lado = 0; lado < piso::kLados; ++lado) soma[lado] += t_lado[lado][t];
      linha(kTipos[t].nome, t_lado[piso::kPiso][t], t_lado[piso::kGrupo][t], t_lado[piso::kLimite][t],
            t_lado[piso::kUmAUm][t]);
    }
    const double todos = static_cast<double>(ntipos);
    linha("all five", soma[piso::kPiso] / todos, soma[piso::kGrupo] / todos, soma[piso::kLimite] / todos,
          soma[piso::kUmAUm] / todos);
    if (rede.retardador) {
      std::printf("round trips per 1000 documents:");
      for (int lado = 0; lado < piso::kLados; ++lado)
        std::printf(" %s %.0f%s", piso::NomeLado(lado), 1000.0 * turnos[lado] / (todos * docs),
                    lado + 1 < piso::kLados ? "," : "\n");
      std::printf("ours grouped over the limit, all five: %.2f (target 3 or more)\n",
                  soma[piso::kLimite] / soma[piso::kGrupo]);
    }
    std::printf("CPU of this process per document, user + system:");
    for (int lado = 0; lado < piso::kLados; ++lado)
      std::printf(" %s %.0f + %.0f us%s", piso::NomeLado(lado), 1e6 * cpu_u[lado] / (todos * docs),
                  1e6 * cpu_s[lado] / (todos * docs), lado + 1 < piso::kLados ? "," : "\n");
    agrupados.push_back(soma[piso::kGrupo]);
  }
  uDiretorios::DefinirDiretorioAplicacao("");
  if (rc != 0) return rc;
  if (agrupados.size() > 1)
    std::printf("ours grouped through the forwarder over ours grouped on localhost: %.2f\n",
                agrupados[0] / agrupados[1]);
  return 0;
}
