// The activity log, on the same machine and in the same run:
//
//  - our GravarLog against a plain append (per line: the time, the prefix, then open, lock,
//    write and close of the day's file), writing N distinct messages (default 20,000) each into
//    a day's file of its own. The two run in alternating rounds of N/20 lines, so that a change
//    in the load of a shared machine weighs on both alike. The plain append is what a line cannot
//    cost less than; ours also normalises the message and looks for an earlier line holding it.
//  - our GravarLog against the literal algorithm (read the whole day's file into a list of
//    lines, replace or append one, write the whole list back), writing L distinct messages
//    (default N; the literal cost grows with the square of L).
//
// The files are compared at the end, so the figures are for the same result.
//
// Then the memory the log keeps: a day's file of MB megabytes (default 96) is laid down, and the
// process's resident memory is printed before the first write into it, after that write (which
// takes the day's lines into memory) and after 2,000 more writes, new and repeated messages.
// MB 0 leaves that part out; N 0 leaves out the first two, L 0 the literal one.
//
//   log_bench [N] [MB] [L]

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/DataHora.h"
#include "service/FuncoesXML.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"

namespace {

namespace fs = std::filesystem;
using uFuncoes::TTipoLog;

std::string Ler(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The floor: every write reads the file into a list of lines, looks for the message line by
// line, and writes the whole list back.
std::mutex g_literal;
void GravarLogLiteral(TTipoLog tipo, std::string_view mensagem) {
  std::lock_guard<std::mutex> lock(g_literal);
  uConfigIni::TConfigFile& config = uConfigIni::ConfigIni();
  if (tipo != TTipoLog::ERRO && !config.Debug()) return;
  const DataHora::TDateTime agora = DataHora::Agora();
  const std::string pasta = uDiretorios::DiretorioLog();
  fs::remove(pasta + uFuncoes::NomeArquivoLog(agora.SomarMeses(-15)));
  const std::string msg = FuncoesXML::NormalizarMensagem(mensagem);
  char prefixo[64];
  std::snprintf(prefixo, sizeof prefixo, "%s %-10s = ", agora.Formatar("hh:nn:ss").c_str(),
                uFuncoes::NomeTipoLog(tipo).c_str());
  const std::string arquivo = pasta + uFuncoes::NomeArquivoLog(agora);

  std::vector<std::string> linhas;
  if (fs::exists(arquivo)) {
    const std::string texto = uTexto::De8Bits(Ler(arquivo), uTexto::TCharSet::WIN1252);
    size_t p = 0;
    while (p < texto.size()) {
      size_t f = texto.find_first_of("\r\n", p);
      if (f == std::string::npos) f = texto.size();
      linhas.push_back(texto.substr(p, f - p));
      p = f;
      if (p < texto.size() && texto[p] == '\r') ++p;
      if (p < texto.size() && texto[p] == '\n') ++p;
    }
  }
  bool trocou = false;
  if (config.IgnorarRepetidos() && !msg.empty()) {
    for (auto& l : linhas) {
      if (l.find(msg) != std::string::npos) {
        l = prefixo + msg;
        trocou = true;
        break;
      }
    }
  }
  if (!trocou) linhas.push_back(prefixo + msg);
  std::string saida;
  for (const auto& l : linhas) saida += l + "\r\n";
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out << uTexto::Para8Bits(saida, uTexto::TCharSet::WIN1252, '?');
}

// The floor: a plain append of the line, already in its final form, to the day's file in
// `pasta`, the way a simple logger writes one.
void GravarAnexando(const std::string& pasta, TTipoLog tipo, const std::string& mensagem8) {
  const DataHora::TDateTime agora = DataHora::Agora();
  char prefixo[64];
  std::snprintf(prefixo, sizeof prefixo, "%s %-10s = ", agora.Formatar("hh:nn:ss").c_str(),
                uFuncoes::NomeTipoLog(tipo).c_str());
  const std::string linha = prefixo + mensagem8 + "\r\n";
  const std::string arquivo = pasta + uFuncoes::NomeArquivoLog(agora);
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX) == 0 && ::write(fd, linha.data(), linha.size()) < 0) std::perror("log_bench");
  ::close(fd);
}

std::string Mensagem(int i) {
  return "Produto " + std::to_string(i) + " importado de tb_produtos.xml (ação concluída)";
}

// Ours and the plain append in alternating rounds, each into its own day's file.
int MedirContraAnexar(const std::string& base, int n) {
  const std::string pasta_plana = base + "plano/LOG/";
  fs::remove_all(base + "LOG");
  fs::remove_all(base + "plano");
  fs::create_directories(pasta_plana);
  std::vector<std::string> mensagens, mensagens8;
  for (int i = 0; i < n; ++i) {
    mensagens.push_back(Mensagem(i));
    mensagens8.push_back(
        uTexto::Para8Bits(FuncoesXML::NormalizarMensagem(mensagens.back()), uTexto::TCharSet::WIN1252, '?'));
  }
  using Relogio = std::chrono::steady_clock;
  Relogio::duration nosso{}, plano{};
  const int rodada = std::max(1, n / 20);
  for (int inicio = 0; inicio < n; inicio += rodada) {
    const int fim = std::min(n, inicio + rodada);
    auto t0 = Relogio::now();
    for (int i = inicio; i < fim; ++i) uFuncoes::GravarLog(TTipoLog::ENVIAR, mensagens[i]);
    auto t1 = Relogio::now();
    for (int i = inicio; i < fim; ++i) GravarAnexando(pasta_plana, TTipoLog::ENVIAR, mensagens8[i]);
    auto t2 = Relogio::now();
    nosso += t1 - t0;
    plano += t2 - t1;
  }
  const double s_nosso = std::chrono::duration<double>(nosso).count();
  const double s_plano = std::chrono::duration<double>(plano).count();
  const std::string r_nosso = Ler(base + "LOG/LOG_20260531.TXT");
  const bool igual = r_nosso == Ler(pasta_plana + "LOG_20260531.TXT");
  std::printf("log_bench: %d distinct messages, ours against a plain append (open, lock, write, close)\n", n);
  std::printf("  GravarLog                             : %9.3f s  %9.2f us/line\n", s_nosso, s_nosso * 1e6 / n);
  std::printf("  plain append                          : %9.3f s  %9.2f us/line\n", s_plano, s_plano * 1e6 / n);
  std::printf("  ratio ours / plain append             : %9.2f x\n", s_nosso / s_plano);
  std::printf("  same file content                     : %s\n", igual ? "yes" : "NO");
  return igual ? 0 : 1;
}

// Resident memory of this process, in bytes (VmRSS).
uint64_t Residente() {
  std::ifstream in("/proc/self/status");
  std::string linha;
  while (std::getline(in, linha)) {
    if (linha.rfind("VmRSS:", 0) == 0) return std::strtoull(linha.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Lays down a day's file of about `mb` megabytes of distinct import lines, then writes into it
// through GravarLog and prints the resident memory at each step.
int MedirMemoria(const std::string& base, int mb) {
  fs::remove_all(base + "LOG");
  const std::string arquivo = uDiretorios::DiretorioLog() + "LOG_20260531.TXT";
  {
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    std::string bloco;
    uint64_t escrito = 0;
    char linha[160];
    for (long i = 0; escrito < static_cast<uint64_t>(mb) << 20; ++i) {
      const int n = std::snprintf(linha, sizeof linha,
                                  "%02ld:%02ld:%02ld ENVIAR     = PRODUTO %ld IMPORTADO DE TB_PRODUTOS.XML "
                                  "(A\xC7\xC3O CONCLU\xCD"
                                  "DA)\r\n",
                                  i / 3600 % 24, i / 60 % 60, i % 60, i);
      bloco.append(linha, static_cast<size_t>(n));
      if (bloco.size() > (1u << 20)) {
        out << bloco;
        escrito += bloco.size();
        bloco.clear();
      }
    }
    out << bloco;
  }
  const uint64_t tamanho = fs::file_size(arquivo);
  const uint64_t antes = Residente();
  uFuncoes::GravarLog(TTipoLog::ENVIAR, "primeira linha nova do dia");
  const uint64_t depois = Residente();
  for (int i = 0; i < 2000; ++i) {
    // Half new lines, half repeats of a recent one (replaced in place); every 500th write
    // replaces a line far up the file with a shorter one, which moves everything after it.
    if (i % 500 == 499)
      uFuncoes::GravarLog(TTipoLog::ERRO, "PRODUTO " + std::to_string(i * 37) + " IMPORTADO DE");
    else if (i % 2 == 0)
      uFuncoes::GravarLog(TTipoLog::ENVIAR, "Linha nova " + std::to_string(i));
    else
      uFuncoes::GravarLog(TTipoLog::ENVIAR, "Linha nova " + std::to_string(i - 1));
  }
  const uint64_t mais = Residente();
  const uint64_t final = fs::file_size(arquivo);
  std::printf("log_bench: memory kept for a day's file of %.1f MiB (%.1f MiB after the writes)\n", MiB(tamanho),
              MiB(final));
  std::printf("  resident before the first write        : %9.1f MiB\n", MiB(antes));
  std::printf("  resident after the first write         : %9.1f MiB  (+%.1f MiB, %.2f x the file)\n", MiB(depois),
              MiB(depois - antes), static_cast<double>(depois - antes) / static_cast<double>(tamanho));
  std::printf("  resident after 2,000 more writes       : %9.1f MiB  (+%.1f MiB, %.2f x the file)\n", MiB(mais),
              MiB(mais - antes), static_cast<double>(mais - antes) / static_cast<double>(final));
  return final > tamanho ? 0 : 1;
}

template <typename F>
double Medir(const std::string& base, int n, F gravar) {
  fs::remove_all(base + "LOG");
  const auto inicio = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) gravar(TTipoLog::ENVIAR, Mensagem(i));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int mb = argc > 2 ? std::atoi(argv[2]) : 96;
  const int l = argc > 3 ? std::atoi(argv[3]) : n;
  char modelo[] = "/tmp/orvendo-log-bench-XXXXXX";
  if (!mkdtemp(modelo)) return 1;
  const std::string base = std::string(modelo) + "/";
  uDiretorios::DefinirDiretorioAplicacao(base);
  uConfigIni::RecriarConfigIni();
  std::ofstream(base + "config.ini") << "[GERAL]\r\nLogDetalhado=1\r\nIgnorarRepetidos=1\r\n";
  // As in a shop, config.ini was written long before: a file modified within the last seconds is
  // read again at every line (its identity cannot tell a rewrite of the same size yet).
  fs::last_write_time(base + "config.ini", fs::file_time_type::clock::now() - std::chrono::hours(1));
  DataHora::DefinirRelogio([] { return DataHora::TDateTime::De(2026, 5, 31, 10, 0, 0); });
  const std::string arquivo = base + "LOG/LOG_20260531.TXT";

  int status = 0;
  if (n > 0 && MedirContraAnexar(base, n) != 0) status = 1;
  if (n > 0 && l > 0) {
    const double nosso = Medir(base, l, uFuncoes::GravarLog);
    const std::string r_nosso = Ler(arquivo);
    const double literal = Medir(base, l, GravarLogLiteral);
    const std::string r_literal = Ler(arquivo);

    std::printf("log_bench: %d distinct messages into one day's file (%zu bytes at the end)\n", l, r_nosso.size());
    std::printf("  GravarLog (append, kept content)      : %9.3f s  %9.1f us/line\n", nosso, nosso * 1e6 / l);
    std::printf("  literal (read all, rewrite all)       : %9.3f s  %9.1f us/line\n", literal, literal * 1e6 / l);
    std::printf("  ratio literal / ours                  : %9.1f x\n", literal / nosso);
    std::printf("  same file content                     : %s\n", r_nosso == r_literal ? "yes" : "NO");
    if (r_nosso != r_literal) status = 1;
  }
  if (mb > 0 && MedirMemoria(base, mb) != 0) status = 1;
  fs::remove_all(base);
  return status;
}
