// Where in a cycle the process was when it was killed, told from the day's log as the service
// wrote it: the phase banners (detailed logging on) and the line each step writes per unit of
// work it finished (a catalogue's total, a stock, pre-sale or DAV file's lines, one line per
// exported document). The steps run in a fixed order, so the step in progress is the first one
// that had work at the launch and has not yet logged all of it.
//
// TLeitorLog follows the log while a process runs, noting when each new line was seen, so that a
// first whole cycle measures how long each step lasts and the killed cycles can wait for the
// start of the step they aim at.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/FalhasCenario.h"

namespace falhas {

// The stretches of a file-mode cycle, in the order they run. Inicio: from the exec to the import
// phase's banner (start-up, connection, schema upgrade); EntreFases: from the last import to the
// export phase's banner; Fim: after the last export.
enum class TPasso {
  Inicio,
  Clientes,
  Produtos,
  Estoque,
  PreVendas,
  DAVs,
  EntreFases,
  Cupons,
  DAVsEnviados,
  PreVendasEnviadas,
  ReducoesZ,
  Cartoes,
  ContasCliente,
  Fim,
  Quantos
};

inline const char* NomePasso(TPasso p) {
  switch (p) {
    case TPasso::Inicio:
      return "start-up";
    case TPasso::Clientes:
      return "clients (tb_clientes.xml)";
    case TPasso::Produtos:
      return "products (tb_produtos.xml)";
    case TPasso::Estoque:
      return "stock files (ES_)";
    case TPasso::PreVendas:
      return "pre-sale files (PV_)";
    case TPasso::DAVs:
      return "DAV files (DV_)";
    case TPasso::EntreFases:
      return "between the phases";
    case TPasso::Cupons:
      return "export: coupons";
    case TPasso::DAVsEnviados:
      return "export: DAVs";
    case TPasso::PreVendasEnviadas:
      return "export: pre-sales";
    case TPasso::ReducoesZ:
      return "export: Z reductions";
    case TPasso::Cartoes:
      return "export: card transactions";
    case TPasso::ContasCliente:
      return "export: customer accounts";
    case TPasso::Fim:
      return "after the exports";
    case TPasso::Quantos:
      break;
  }
  return "?";
}

// The steps that do the work: each must receive its share of the kills.
inline bool Ocupado(TPasso p) { return p != TPasso::Inicio && p != TPasso::EntreFases && p != TPasso::Fim; }
inline bool DeImportacao(TPasso p) { return p >= TPasso::Clientes && p <= TPasso::DAVs; }

inline std::vector<TPasso> TodosOsPassos() {
  std::vector<TPasso> r;
  for (int i = 0; i < static_cast<int>(TPasso::Quantos); ++i) r.push_back(static_cast<TPasso>(i));
  return r;
}

// What one line of the log tells: a phase banner, or a unit finished by a step (its key: the
// file or the document, so that a step's lines for one unit count once).
struct TMarcaLog {
  enum Tipo { Nada, InicioImportacao, InicioExportacao, Unidade } tipo = Nada;
  TPasso passo = TPasso::Inicio;
  std::string chave;
};

inline TMarcaLog LerMarca(const std::string& linha) {
  TMarcaLog m;
  if (linha.size() < 22 || linha.compare(19, 3, " = ") != 0) return m;
  const std::string categoria = linha.substr(9, 10);
  const std::string msg = linha.substr(22);
  auto comeca = [&](const char* p) { return msg.rfind(p, 0) == 0; };
  auto tem = [&](const char* p) { return msg.find(p) != std::string::npos; };
  auto unidade = [&](TPasso p, std::string chave) {
    m.tipo = TMarcaLog::Unidade;
    m.passo = p;
    m.chave = std::move(chave);
  };
  if (categoria == "NORMAL    ") {
    if (comeca(">>> INICIANDO ATUALIZA")) m.tipo = TMarcaLog::InicioImportacao;
    if (comeca(">>> INICIANDO GERA")) m.tipo = TMarcaLog::InicioExportacao;
  } else if (categoria == "ENVIAR    ") {
    if (comeca("TB_CLIENTES: ATUALIZADOS"))
      unidade(TPasso::Clientes, "tb_clientes");
    else if (comeca("TB_PRODUTOS: ATUALIZADOS"))
      unidade(TPasso::Produtos, "tb_produtos");
    else if (comeca("ES_"))
      unidade(TPasso::Estoque, msg.substr(0, msg.find(':')));
    else if (comeca("\"PV_"))
      unidade(TPasso::PreVendas, msg.substr(0, msg.find('"', 1)));
    else if (comeca("\"DV_"))
      unidade(TPasso::DAVs, msg.substr(0, msg.find('"', 1)));
  } else if (categoria == "RECEBER   ") {
    if (tem("CUPOM FISCAL"))
      unidade(TPasso::Cupons, msg);
    else if (tem(" DAV N."))
      unidade(TPasso::DAVsEnviados, msg);
    else if (tem("-VENDA N."))
      unidade(TPasso::PreVendasEnviadas, msg);
    else if (comeca("LEITURA DA REDU"))
      unidade(TPasso::ReducoesZ, msg);
    else if (tem(" NSU: "))
      unidade(TPasso::Cartoes, msg);
    else if (tem("CONTA CLIENTE"))
      unidade(TPasso::ContasCliente, msg);
  }
  return m;
}

// The work each step has at a launch: files waiting in ENVIAR for the imports, rows not marked as
// sent for the exports.
using TPlano = std::map<TPasso, size_t>;

inline TPlano PlanoDoCiclo(TCenario& c) {
  TPlano p;
  for (const std::string& nome : Arquivos(c.Enviar())) {
    if (nome == "tb_clientes.xml") ++p[TPasso::Clientes];
    if (nome == "tb_produtos.xml") ++p[TPasso::Produtos];
    if (nome.rfind("ES_", 0) == 0) ++p[TPasso::Estoque];
    if (nome.rfind("PV_", 0) == 0) ++p[TPasso::PreVendas];
    if (nome.rfind("DV_", 0) == 0) ++p[TPasso::DAVs];
  }
  const std::map<std::string, TPasso> exportacoes = {
      {"CP_", TPasso::Cupons},    {"DV_", TPasso::DAVsEnviados}, {"PV_", TPasso::PreVendasEnviadas},
      {"RZ_", TPasso::ReducoesZ}, {"CT_", TPasso::Cartoes},      {"CC_", TPasso::ContasCliente}};
  for (const auto& [nome, enviado] : c.Marcas())
    if (!enviado) ++p[exportacoes.at(nome.substr(0, 3))];
  return p;
}

// What the lines of one run have told so far, and the step in progress they show.
class TAndamento {
 public:
  explicit TAndamento(TPlano plano) : FPlano(std::move(plano)) {}

  void Anotar(const std::string& linha) {
    const TMarcaLog m = LerMarca(linha);
    if (m.tipo == TMarcaLog::InicioImportacao) FImportacao = true;
    if (m.tipo == TMarcaLog::InicioExportacao) FExportacao = true;
    if (m.tipo == TMarcaLog::Unidade) FFeitas[m.passo].insert(m.chave);
  }

  TPasso Atual() const {
    for (TPasso p : TodosOsPassos()) {
      if (!Ocupado(p)) continue;
      const auto n = FPlano.find(p);
      if (n == FPlano.end() || n->second == 0) continue;
      const auto f = FFeitas.find(p);
      if (f != FFeitas.end() && f->second.size() >= n->second) continue;
      if (DeImportacao(p)) return FImportacao ? p : TPasso::Inicio;
      return FExportacao ? p : FImportacao ? TPasso::EntreFases : TPasso::Inicio;
    }
    return FExportacao ? TPasso::Fim : FImportacao ? TPasso::EntreFases : TPasso::Inicio;
  }

 private:
  TPlano FPlano;
  bool FImportacao = false;
  bool FExportacao = false;
  std::map<TPasso, std::set<std::string>> FFeitas;
};

// Whether the process still runs (seen without reaping it, so that its status stays to be read).
// A process started `desde` more than `limite` ago counts as hung, a cycle here lasting seconds:
// the test fails with what its threads are doing, it is killed, and it no longer runs.
inline bool Rodando(pid_t pid, Relogio::time_point desde, std::chrono::seconds limite = std::chrono::seconds(180)) {
  siginfo_t info{};
  const bool rodando =
      ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  if (rodando && Relogio::now() - desde > limite) {
    ADD_FAILURE() << "a cycle still ran after " << limite.count() << " s\n" << TCenario::Retrato(pid);
    ::kill(pid, SIGKILL);
    return false;
  }
  return rodando;
}

// Follows a log file from where it stood at construction: the whole lines added since, each once.
// Made for each launch, with the day's name at that moment.
class TLeitorLog {
 public:
  explicit TLeitorLog(std::string arquivo) : FArquivo(std::move(arquivo)) {
    std::ifstream f(FArquivo, std::ios::binary | std::ios::ate);
    if (f) FPosicao = static_cast<std::streamoff>(f.tellg());
  }
  std::vector<std::string> Novas() {
    std::vector<std::string> r;
    std::ifstream f(FArquivo, std::ios::binary);
    if (!f) return r;
    f.seekg(FPosicao);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t i = 0;
    for (size_t fim; (fim = bytes.find("\r\n", i)) != std::string::npos; i = fim + 2)
      r.push_back(bytes.substr(i, fim - i));
    FPosicao += static_cast<std::streamoff>(i);
    return r;
  }

 private:
  std::string FArquivo;
  std::streamoff FPosicao = 0;
};

}  // namespace falhas
