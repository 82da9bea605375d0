// Coupons per second of the fiscal-coupon export (EnviarCuponsFiscais::GravarCuponsFiscais),
// four sides in the same run, with the database's forced writes on as the shops run it:
//  - floor: the same statements, prepared once per export run, with the same parameters and the
//    same mark, issued straight on the Firebird OO API with the same transaction options (read
//    committed, autocommit: each mark commits on its own), and the same bytes written with plain
//    POSIX calls by the per-file hand-over (see PisoExportacao.h);
//  - grouped: ours with GravacaoEmGrupo on (the default): the folder flushed once per group, the
//    group's marks committed together;
//  - one: ours with GravacaoEmGrupo off, file by file and mark by mark like the floor;
//  - limit: the floor's code with no file or folder flushed on the way and every mark of the run
//    in one transaction, committed (and the folder flushed) at its end: what the export costs
//    without the disk's waits, the most any grouping could reach.
// The floor builds the document text by hand; in the first pass every file of one side is checked
// against the others'.
// The whole measure runs on localhost, then with every side's attachment through the latency
// forwarder (support/Retardador.h; ORV_BENCH_ATRASO_US microseconds each way, default 500, 0
// leaves it out), as when the point-of-sale database sits on another machine of the shop's LAN.
// There it prints each side's round trips per 1000 documents and ours grouped over the limit,
// target 3 or more: the floor and the limit read each document's sub-queries and printer on
// their own, as the exports did before they read many documents per selection, and the limit
// pays nothing else, so three times the limit is more than three times that export.
//
// Data: coupons of one printer with 5 items, 1 payment and 2 installments each, emission
// time-stamps carrying a fraction of a second, and a Z reduction for the CRO lookup.
//
//   exportar_cupons_bench [coupons [grouped|one|floor|limit]]   (default 600, all sides; needs
//   ORVENDO_TEST_SYSDBA_PASSWORD; ORV_BENCH_FORCED_WRITES=0 turns forced writes off). Naming one
//   side runs only that one, for profiling.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PisoExportacao.h"
#include "db/Firebird.h"
#include "export/EnviarCuponsFiscais.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "support/BancadaImportacao.h"
#include "support/BancoTeste.h"

using namespace Firebird;
using piso::Checar;
using piso::Linha;
using piso::Stmt;
namespace fs = std::filesystem;

namespace {

// The export's statements, with positional parameters.
const char* kSqlCupons = "SELECT * FROM VW_CUPOM WHERE SITUACAO IN ('F', 'C') AND ENVIADO='N'";
const char* kSqlCRO =
    "SELECT FIRST 1 CRO\nFROM TB_REDUCAOZ\nWHERE 1=1\nAND ECF = ?\n"
    "AND DT_MOVIMENTO BETWEEN (CURRENT_DATE - 15) and CURRENT_DATE\nORDER BY TB_REDUCAOZ.DT_MOVIMENTO DESC";
const char* kSqlItens = "SELECT * FROM VW_CUPOM_ITEM WHERE ECF=? AND DT_EMISSAO=?";
const char* kSqlGrade =
    "SELECT TB_CUPOM_ITEM_GRADE.ECF, TB_CUPOM_ITEM_GRADE.DT_EMISSAO, TB_CUPOM_ITEM_GRADE.ID_ITEM, "
    "TB_CUPOM_ITEM_GRADE.ID_PRODUTO, TB_CUPOM_ITEM_GRADE.ID_GRADE, TB_CUPOM_ITEM_GRADE.QUANTIDADE, "
    "TB_CUPOM_ITEM.CANCELADO FROM TB_CUPOM_ITEM_GRADE "
    "JOIN TB_CUPOM_ITEM ON TB_CUPOM_ITEM.ECF=TB_CUPOM_ITEM_GRADE.ECF "
    "AND TB_CUPOM_ITEM.DT_EMISSAO=TB_CUPOM_ITEM_GRADE.DT_EMISSAO AND TB_CUPOM_ITEM.ID_ITEM=TB_CUPOM_ITEM_GRADE.ID_ITEM "
    "WHERE TB_CUPOM_ITEM_GRADE.ECF=? AND TB_CUPOM_ITEM_GRADE.DT_EMISSAO=?";
const char* kSqlFinalizadoras = "SELECT * FROM VW_CUPOM_FINALIZADORA WHERE ECF=? AND DT_EMISSAO=?";
const char* kSqlParcelas = "SELECT * FROM VW_CUPOM_PARCELA WHERE ECF=? AND DT_EMISSAO=?";
const char* kSqlMarcar =
    "UPDATE TB_CUPOM SET ENVIADO='S' WHERE ECF IS NOT DISTINCT FROM ? AND CCF IS NOT DISTINCT FROM ? AND COO IS NOT "
    "DISTINCT FROM ?";

// Runs a sub-query for the coupon's ECF and time-stamp; `linha` is called for each row.
template <class F>
void Sub(Stmt& s, CheckStatusWrapper& st, ITransaction* tra, IUtil* util, const char* ecf, const char* ts, F&& linha) {
  std::memcpy(&s.bin[s.in->getOffset(&st, 0)], ecf, 4);
  std::memcpy(&s.bin[s.in->getOffset(&st, 1)], ts, 8);
  IResultSet* rs = s.stmt->openCursor(&st, tra, s.in, s.bin.data(), s.out, 0);
  Checar(&st);
  while (rs->fetchNext(&st, s.bout.data()) == IStatus::RESULT_OK) linha(Linha{st, s.out, s.bout.data(), util});
  Checar(&st);
  rs->close(&st);
  Checar(&st);
}

void Piso(IAttachment* att, ITransaction* tra, const std::string& base) {
  IMaster* master = fb_get_master_interface();
  IUtil* util = master->getUtilInterface();
  CheckStatusWrapper st(master->getStatus());
  Stmt cupons(att, tra, st, kSqlCupons);
  Stmt cro(att, tra, st, kSqlCRO), itens(att, tra, st, kSqlItens), grade(att, tra, st, kSqlGrade),
      fin(att, tra, st, kSqlFinalizadoras), parc(att, tra, st, kSqlParcelas), marcar(att, tra, st, kSqlMarcar);
  auto c = [&](const char* n) { return cupons.Col(n); };
  const unsigned cECF = c("ECF"), cDT = c("DT_EMISSAO"), cCOO = c("COO"), cCCF = c("CCF"), cDAV = c("ID_DAV"),
                 cPV = c("ID_PREVENDA"), cCLI = c("ID_CLIENTE"), cVEN = c("ID_VENDEDOR"), cOPE = c("ID_OPERADOR"),
                 cSUB = c("VL_SUBTOTAL"), cDES = c("VL_DESCONTO"), cACR = c("VL_ACRESCIMO"), cTOT = c("VL_TOTAL"),
                 cPAG = c("VL_PAGO"), cTRO = c("VL_TROCO"), cCAN = c("CANCELADO"), cSER = c("ECF_NUMERO_SERIE"),
                 cMOD = c("DFE_MODELO"), cXML = c("DFE_XML");
  const unsigned iID = itens.Col("ID_ITEM"), iPRO = itens.Col("ID_PRODUTO"), iQTD = itens.Col("QUANTIDADE"),
                 iUN = itens.Col("UNIDADE"), iUNI = itens.Col("VL_UNITARIO"), iDES = itens.Col("VL_DESCONTO"),
                 iACR = itens.Col("VL_ACRESCIMO"), iTOT = itens.Col("VL_TOTAL"), iTIP = itens.Col("ALIQUOTA_TIPO"),
                 iALI = itens.Col("ALIQUOTA_VALOR"), iCAN = itens.Col("CANCELADO"), iCFOP = itens.Col("CFOP");
  const unsigned fID = fin.Col("ID_FINALIZADORA"), fLIQ = fin.Col("VL_LIQUIDO"), fTRO = fin.Col("VL_TROCO");
  const unsigned pNUM = parc.Col("NUMERO"), pVEN = parc.Col("DT_VENCIMENTO"), pVAL = parc.Col("VL_PARCELA");

  IResultSet* rs = cupons.stmt->openCursor(&st, tra, nullptr, nullptr, cupons.out, 0);
  Checar(&st);
  char* b = cupons.bout.data();
  std::string x;
  while (rs->fetchNext(&st, b) == IStatus::RESULT_OK) {
    const Linha l{st, cupons.out, b, util};
    if (!l.Nulo(cXML)) {
      std::fprintf(stderr, "floor: the bench data has no electronic document\n");
      std::exit(1);
    }
    const char* ecf = l.P(cECF);
    const char* ts = l.P(cDT);
    x.assign("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<cupom>");
    piso::Elemento(x, "dthr_emissao", l.DataHora(cDT, true));
    piso::Elemento(x, "coo", l.Num(cCOO));
    piso::Elemento(x, "ccf", l.Num(cCCF));
    std::memcpy(&cro.bin[cro.in->getOffset(&st, 0)], ecf, 4);
    IResultSet* rc = cro.stmt->openCursor(&st, tra, cro.in, cro.bin.data(), cro.out, 0);
    Checar(&st);
    long long v_cro = 0;
    if (rc->fetchNext(&st, cro.bout.data()) == IStatus::RESULT_OK)
      v_cro = Linha{st, cro.out, cro.bout.data(), util}.Inteiro(0);
    Checar(&st);
    rc->close(&st);
    piso::Elemento(x, "cro", std::to_string(v_cro));
    piso::Elemento(x, "id_dav", l.Num(cDAV));
    piso::Elemento(x, "id_prevenda", l.Num(cPV));
    piso::Elemento(x, "id_cliente", l.Num(cCLI));
    piso::Elemento(x, "id_vendedor", l.Num(cVEN));
    piso::Elemento(x, "id_operador", l.Num(cOPE));
    piso::Elemento(x, "vl_subtotal", l.Decimal(cSUB, 2));
    piso::Elemento(x, "vl_desconto", l.Decimal(cDES, 2));
    piso::Elemento(x, "vl_acrescimo", l.Decimal(cACR, 2));
    piso::Elemento(x, "vl_total", l.Decimal(cTOT, 2));
    piso::Elemento(x, "vl_pago", l.Decimal(cPAG, 2));
    piso::Elemento(x, "vl_troco", l.Decimal(cTRO, 2));
    piso::Elemento(x, "cancelado", l.Texto(cCAN));
    x += "<ecf>";
    piso::Elemento(x, "sequencial", l.Num(cECF));
    piso::Elemento(x, "numero_serie", l.Texto(cSER));
    x += "</ecf><dfe>";
    piso::Elemento(x, "modelo", l.Num(cMOD));
    x += "</dfe>";
    bool algum = false;
    Sub(itens, st, tra, util, ecf, ts, [&](const Linha& r) {
      x += algum ? "<item>" : "<itens><item>";
      algum = true;
      piso::Elemento(x, "id", r.Num(iID));
      piso::Elemento(x, "id_produto", r.Num(iPRO));
      piso::Elemento(x, "quantidade", r.Decimal(iQTD, 3));
      piso::Elemento(x, "unidade", r.Texto(iUN));
      piso::Elemento(x, "vl_unitario", r.Decimal(iUNI, 2));
      piso::Elemento(x, "vl_desconto", r.Decimal(iDES, 2));
      piso::Elemento(x, "vl_acrescimo", r.Decimal(iACR, 2));
      piso::Elemento(x, "vl_total", r.Decimal(iTOT, 2));
      piso::Elemento(x, "sit_tributaria", r.Texto(iTIP, true));
      piso::Elemento(x, "aliquota", r.Decimal(iALI, 2));
      piso::Elemento(x, "cancelado", r.Texto(iCAN));
      piso::Elemento(x, "cfop", r.Num(iCFOP));
      x += "</item>";
    });
    if (algum) x += "</itens>";
    algum = false;
    Sub(grade, st, tra, util, ecf, ts, [&](const Linha& r) {
      x += algum ? "<item>" : "<itensGrade><item>";
      algum = true;
      piso::Elemento(x, "ecf", r.Num(0));
      piso::Elemento(x, "dt_emissao", r.DataHora(1, false));
      piso::Elemento(x, "id_item", r.Num(2));
      piso::Elemento(x, "id_produto", r.Num(3));
      piso::Elemento(x, "id_grade", r.Num(4));
      piso::Elemento(x, "quantidade", r.Decimal(5, 2));
      piso::Elemento(x, "cancelado", r.Texto(6));
      x += "</item>";
    });
    if (algum) x += "</itensGrade>";
    algum = false;
    Sub(fin, st, tra, util, ecf, ts, [&](const Linha& r) {
      x += algum ? "<finalizadora>" : "<finalizadoras><finalizadora>";
      algum = true;
      piso::Elemento(x, "id", r.Num(fID));
      piso::Elemento(x, "vl_pago", r.Decimal(fLIQ, 2));
      piso::Elemento(x, "vl_troco", r.Decimal(fTRO, 2));
      x += "</finalizadora>";
    });
    if (algum) x += "</finalizadoras>";
    algum = false;
    Sub(parc, st, tra, util, ecf, ts, [&](const Linha& r) {
      x += algum ? "<parcela>" : "<parcelas><parcela>";
      algum = true;
      piso::Elemento(x, "numero", r.Texto(pNUM));
      piso::Elemento(x, "dt_vencimento", r.DataHora(pVEN, false));
      piso::Elemento(x, "valor", r.Decimal(pVAL, 2));
      x += "</parcela>";
    });
    if (algum) x += "</parcelas>";
    x += "</cupom>\n";

    char nome[64];
    std::snprintf(nome, sizeof nome, "CP_%3.3lld_%6.6lld.XML", l.Inteiro(cECF), l.Inteiro(cCOO));
    piso::Entregar(base, nome, x);

    std::memcpy(&marcar.bin[marcar.in->getOffset(&st, 0)], ecf, 4);
    std::memcpy(&marcar.bin[marcar.in->getOffset(&st, 1)], l.P(cCCF), 4);
    std::memcpy(&marcar.bin[marcar.in->getOffset(&st, 2)], l.P(cCOO), 4);
    marcar.stmt->execute(&st, tra, marcar.in, marcar.bin.data(), nullptr, nullptr);
    Checar(&st);
    // As ours: a mark that changed no row would not be a success.
    if (marcar.stmt->getAffectedRecords(&st) == 0) {
      std::fprintf(stderr, "floor: a coupon's mark changed no row\n");
      std::exit(1);
    }
    Checar(&st);
  }
  Checar(&st);
  rs->close(&st);
  Checar(&st);
  st.dispose();
}

// ---------------------------------------------------------------------------------------------

void Preparar(db::Conexao& c, int cupons) {
  c.Executar("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (1, 'BE0908SC56200000001')");
  c.Executar("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (1, 1, CURRENT_DATE - 1, 3)");
  db::Transacao t(c);
  db::Comando cupom = c.Preparar(
      "INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, CANCELADO, ID_CLIENTE, ID_VENDEDOR, ID_OPERADOR, "
      "VL_SUBTOTAL, VL_DESCONTO, VL_ACRESCIMO, VL_TOTAL, VL_PAGO, VL_TROCO, DFE_MODELO) VALUES (1, :COO, :COO, :DT, "
      "'F', 'N', 17, 3, 2, 76.25, 1.25, 0, 75, 75, 0, 2)");
  db::Comando item = c.Preparar(
      "INSERT INTO TB_CUPOM_ITEM VALUES (1, :DT, :ID, :PRODUTO, 1.5, 'UN', 10.17, 0.25, 0, 15.00, :TIPO, :ALIQ, 'N', "
      "5102)");
  db::Comando fin = c.Preparar("INSERT INTO TB_CUPOM_FINALIZADORA VALUES (1, :DT, 1, 1, 75, 0)");
  db::Comando parc = c.Preparar("INSERT INTO TB_CUPOM_PARCELA VALUES (1, :DT, :NUMERO, :VENC, 37.5)");
  const DataHora::TDateTime base = DataHora::TDateTime::De(2024, 3, 5, 8, 0, 0, 1234);
  for (int i = 1; i <= cupons; ++i) {
    const DataHora::TDateTime dt = base.SomarSegundos(i * 7);
    cupom.Inteiro("COO", i);
    cupom.DataHora("DT", dt);
    cupom.Executar();
    for (int k = 1; k <= 5; ++k) {
      item.DataHora("DT", dt);
      item.Inteiro("ID", k);
      item.Inteiro("PRODUTO", 1000 + k);
      item.Texto("TIPO", k == 5 ? "FF" : "T");
      item.Real("ALIQ", k == 5 ? 0 : 18);
      item.Executar();
    }
    fin.DataHora("DT", dt);
    fin.Executar();
    for (int n = 1; n <= 2; ++n) {
      parc.DataHora("DT", dt);
      parc.Inteiro("NUMERO", n);
      parc.Data("VENC", dt.SoData().SomarMeses(n));
      parc.Executar();
    }
  }
  t.Confirmar();
}

}  // namespace

int main(int argc, char** argv) {
  const int cupons = argc > 1 ? std::atoi(argv[1]) : 600;
  const std::string so = argc > 2 ? argv[2] : "";
  if (!std::getenv("ORVENDO_TEST_SYSDBA_PASSWORD")) {
    std::fprintf(stderr, "set ORVENDO_TEST_SYSDBA_PASSWORD\n");
    return 2;
  }
  if (!so.empty() && so != "grouped" && so != "one" && so != "floor" && so != "limit") {
    std::fprintf(stderr, "usage: exportar_cupons_bench [coupons [grouped|one|floor|limit]]\n");
    return 2;
  }
  teste::BancoTeste banco;
  const auto p = banco.Parametros();
  // Forced writes on unless ORV_BENCH_FORCED_WRITES=0: the group hand-over is about the disk's
  // flushes.
  const bool forced_writes = teste::AjustarForcedWrites(p, true);
  Preparar(banco.Conexao(), cupons);
  banco.Conexao().Executar("UPDATE TB_CUPOM SET ENVIADO='S'");

  // All sides write into the same folders: the cost of creating and removing files on a
  // filesystem depends on where the folder lies, so separate folders would tilt the figures.
  teste::PastaTemporaria pasta;
  fs::create_directories(pasta.Caminho() + "ARQUIVOS/TMP");
  fs::create_directories(pasta.Caminho() + "ARQUIVOS/RECEBER");
  uDiretorios::DefinirDiretorioAplicacao(pasta.Caminho());

  auto pendentes = [&] {
    db::Consulta q = banco.Conexao().Consultar("SELECT COUNT(*) AS N FROM TB_CUPOM WHERE ENVIADO='N'");
    return q.Inteiro("N");
  };
  // Puts a slice of the coupons back to not sent, by COO.
  auto reabrir = [&](int de, int ate) {
    banco.Conexao().Executar("UPDATE TB_CUPOM SET ENVIADO='N' WHERE COO BETWEEN " + std::to_string(de) + " AND " +
                             std::to_string(ate));
  };
  // The files of a slice, read after the first side of the first pass exported it; the other
  // sides must write the same bytes. Each side finds the slice's files removed.
  auto arquivo = [&](int coo) {
    char nome[64];
    std::snprintf(nome, sizeof nome, "CP_001_%6.6d.XML", coo);
    return pasta.Caminho() + "ARQUIVOS/RECEBER/" + nome;
  };
  auto ler_fatia = [&](int de, int ate) {
    std::vector<std::string> r;
    for (int coo = de; coo <= ate; ++coo) r.push_back(piso::LerTudo(arquivo(coo)));
    return r;
  };
  auto remover_fatia = [&](int de, int ate) {
    for (int coo = de; coo <= ate; ++coo) fs::remove(arquivo(coo));
  };

  // The whole measure on localhost, then with every side's attachment through the latency
  // forwarder (the point-of-sale database on another machine of the shop's LAN).
  std::vector<teste::TRede> redes = teste::Redes(p);
  std::vector<double> agrupados;  // ours grouped, coupons per second, per network
  int rc = 0;
  for (size_t r = 0; r < redes.size() && rc == 0; ++r) {
    const teste::TRede& rede = redes[r];
    db::Conexao nossa(rede.parametros);
    nossa.Abrir();
    // The floor's attachments, closed (their transactions committed) once the passes are over.
    std::optional<piso::Conexao> conexao_piso, conexao_limite;
    conexao_piso.emplace(rede.parametros);
    conexao_limite.emplace(rede.parametros, false);

    // The machine is shared, so its load drifts: three passes over every coupon, each cut into
    // slices of about 200 coupons that the four sides export in turn (who goes first rotates), so
    // that all meet the same minutes. Each slice is one export run, preparation included.
    const int fatia = std::max(1, std::min(200, cupons));
    double t_lado[piso::kLados] = {};
    uint64_t turnos[piso::kLados] = {};
    int vez = 0;
    for (int passada = 0; passada < 3 && rc == 0; ++passada) {
      for (int de = 1; de <= cupons && rc == 0; de += fatia, ++vez) {
        const int ate = std::min(cupons, de + fatia - 1);
        std::vector<std::string> primeiro;
        for (int k = 0; k < piso::kLados && rc == 0; ++k) {
          const int lado = (vez + k) % piso::kLados;
          if (!so.empty() && so != piso::NomeLado(lado)) continue;
          if (!piso::LadoDoPiso(lado)) teste::DefinirGravacaoEmGrupo(lado == piso::kGrupo);
          reabrir(de, ate);
          // The back office has taken the slice's files: a file still waiting would not be replaced.
          remover_fatia(de, ate);
          const uint64_t turnos0 = rede.Turnos();
          const auto t0 = std::chrono::steady_clock::now();
          if (lado == piso::kPiso) {
            Piso(conexao_piso->att, conexao_piso->tra, pasta.Caminho());
          } else if (lado == piso::kLimite) {
            piso::g_limite = true;
            Piso(conexao_limite->att, conexao_limite->tra, pasta.Caminho());
            piso::FecharLimite(*conexao_limite, pasta.Caminho());
            piso::g_limite = false;
          } else {
            EnviarCuponsFiscais::GravarCuponsFiscais(nossa);
          }
          t_lado[lado] += piso::Segundos(t0);
          turnos[lado] += rede.Turnos() - turnos0;
          if (pendentes() != 0) {
            std::fprintf(stderr, "%s left coupons unmarked\n", piso::NomeLado(lado));
            rc = 1;
          } else if (passada == 0 && so.empty()) {
            std::vector<std::string> arquivos = ler_fatia(de, ate);
            if (k == 0) {
              primeiro = std::move(arquivos);
            } else {
              for (size_t i = 0; i < arquivos.size() && rc == 0; ++i) {
                if (arquivos[i].empty() || arquivos[i] != primeiro[i]) {
                  std::fprintf(stderr, "files differ for COO %d\nfirst:  %s\n%s: %s\n", de + static_cast<int>(i),
                               primeiro[i].c_str(), piso::NomeLado(lado), arquivos[i].c_str());
                  rc = 1;
                }
              }
            }
          }
        }
      }
    }
    conexao_piso.reset();
    conexao_limite.reset();
    nossa.Fechar();
    if (rc != 0) break;

    const double n = 3.0 * cupons;
    if (!so.empty()) {
      std::printf("%s, %s: %.0f coupons/s (forced writes %s)\n", so.c_str(), rede.nome.c_str(),
                  n / (t_lado[piso::kGrupo] + t_lado[piso::kUmAUm] + t_lado[piso::kPiso] + t_lado[piso::kLimite]),
                  forced_writes ? "on" : "off");
      continue;
    }
    std::printf(
        "%s: coupons per side %.0f (5 items, 1 payment, 2 installments each; identical files checked), forced "
        "writes %s\n",
        rede.nome.c_str(), n, forced_writes ? "on" : "off");
    auto lado = [&](const char* texto, int l) {
      std::printf("  %-40s %8.0f coupons/s", texto, n / t_lado[l]);
      if (rede.retardador) std::printf(", %6.0f round trips per 1000 coupons", 1000.0 * turnos[l] / n);
      std::printf("\n");
    };
    lado("floor, OO API + POSIX files, per file:", piso::kPiso);
    lado("ours grouped (GravacaoEmGrupo=1):", piso::kGrupo);
    lado("ours one by one (GravacaoEmGrupo=0):", piso::kUmAUm);
    lado("one-transaction limit, nothing flushed:", piso::kLimite);
    std::printf("  ratios: grouped/floor %.2f, grouped/limit %.2f%s, one by one/floor %.2f, grouped/one by one %.2f\n",
                t_lado[piso::kPiso] / t_lado[piso::kGrupo], t_lado[piso::kLimite] / t_lado[piso::kGrupo],
                rede.retardador ? " (target 3 or more)" : "", t_lado[piso::kPiso] / t_lado[piso::kUmAUm],
                t_lado[piso::kUmAUm] / t_lado[piso::kGrupo]);
    agrupados.push_back(n / t_lado[piso::kGrupo]);
  }
  uDiretorios::DefinirDiretorioAplicacao("");
  if (rc != 0) return rc;
  if (agrupados.size() > 1)
    std::printf("ours grouped through the forwarder over ours grouped on localhost: %.2f\n",
                agrupados[1] / agrupados[0]);
  return 0;
}
