// The activity log: our GravarLog against the literal algorithm (read the whole day's file into
// a list of lines, replace or append one, write the whole list back) on the same machine, in
// the same run, writing N distinct messages (default 20,000) into one day's file. Both files
// are compared at the end, so the figures are for the same result.
//
//   log_bench [N]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "service/DataHora.h"
#include "service/FuncoesXML.h"
#include "service/uConfigIni.h"
#include "service/uFuncoes.h"
#include "service/uTexto.h"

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
  const std::string pasta = uFuncoes::DiretorioLog();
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

template <typename F>
double Medir(const std::string& base, int n, F gravar) {
  fs::remove_all(base + "LOG");
  const auto inicio = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    gravar(TTipoLog::ENVIAR, "Produto " + std::to_string(i) + " importado de tb_produtos.xml (ação concluída)");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  char modelo[] = "/tmp/orvendo-log-bench-XXXXXX";
  if (!mkdtemp(modelo)) return 1;
  const std::string base = std::string(modelo) + "/";
  uFuncoes::DefinirDiretorioAplicacao(base);
  uConfigIni::RecriarConfigIni();
  std::ofstream(base + "config.ini") << "[GERAL]\r\nLogDetalhado=1\r\nIgnorarRepetidos=1\r\n";
  DataHora::DefinirRelogio([] { return DataHora::TDateTime::De(2026, 5, 31, 10, 0, 0); });
  const std::string arquivo = base + "LOG/LOG_20260531.TXT";

  const double nosso = Medir(base, n, uFuncoes::GravarLog);
  const std::string r_nosso = Ler(arquivo);
  const double literal = Medir(base, n, GravarLogLiteral);
  const std::string r_literal = Ler(arquivo);
  fs::remove_all(base);

  std::printf("log_bench: %d distinct messages into one day's file (%zu bytes at the end)\n", n, r_nosso.size());
  std::printf("  GravarLog (append, kept content)      : %9.3f s  %9.1f us/line\n", nosso, nosso * 1e6 / n);
  std::printf("  literal (read all, rewrite all)       : %9.3f s  %9.1f us/line\n", literal, literal * 1e6 / n);
  std::printf("  ratio literal / ours                  : %9.1f x\n", literal / nosso);
  std::printf("  same file content                     : %s\n", r_nosso == r_literal ? "yes" : "NO");
  return r_nosso == r_literal ? 0 : 1;
}
