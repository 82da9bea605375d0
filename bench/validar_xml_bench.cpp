// ValidarXML against xmllint on the same client file, in the same run.
//
// Generates a client file of the given size (default 50 MB) in a temporary folder, then times
// ValidarXML(file, schemas/tb_clientes.xsd) in this process and
// `xmllint --stream --noout --schema schemas/tb_clientes.xsd file` as a child process, each the
// best of a few rounds. Prints both times, their ratio and the peak memory of each side.
//
//   validar_xml_bench [megabytes] [rounds]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/ValidacaoXML.h"

// Generates one client file, has the in-process validator and an xmllint child check that same
// file in turn, and compares their best times and peak memory. Each runner hands back a Medida,
// which main folds into a running minimum of time and maximum of memory per side. The file has to
// be complete on disk before the first round starts. A round in which either side fails removes
// the folder and ends the run with code 1, since the time of a failed validation compares with
// nothing.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

// Goes from bench/ up to the source root through the path fixed at compile time, so the source
// tree must still be there at run time. If the compiler was given a relative path, the result
// depends on the working directory.
std::string PastaFontes() { return fs::path(__FILE__).parent_path().parent_path().string(); }

// Writes clients until the file reaches `bytes`; returns the number of clients.
long GerarArquivo(const std::string& caminho, long bytes) {
  // Flushed and closed when it leaves scope at return, so the caller's file_size and both
  // validators see the whole file.
  std::ofstream out(caminho, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clientes>\n";
  long escritos = 0, clientes = 0;
  std::string registro;
  // Tested before each record, so the last one may run past the limit; the header and footer are
  // not counted. With 0 bytes the root element stays empty.
  while (escritos < bytes) {
    ++clientes;
    registro.clear();
    registro += "  <cliente>\n    <codigo>" + std::to_string(clientes) + "</codigo>\n";
    registro += "    <situacao>A</situacao>\n";
    registro += "    <nome>CLIENTE DE TESTE NÚMERO " + std::to_string(clientes) + " COMÉRCIO E AÇÃO LTDA</nome>\n";
    registro += "    <vl_limite>" + std::to_string(clientes % 10000) + ".50</vl_limite>\n";
    registro += "    <tipo_pessoa>" + std::string(clientes % 3 ? "F" : "J") + "</tipo_pessoa>\n";
    // Adding the counter to an 11-digit base keeps the width fixed: client 1 gets 10000000001. The
    // telephone below stays at four final digits the same way, from 1000 to 9999.
    registro += "    <cpf_cnpj>" + std::to_string(10000000000L + clientes) + "</cpf_cnpj>\n";
    registro += "    <telefone>(11) 3333-" + std::to_string(1000 + clientes % 9000) + "</telefone>\n";
    registro += "    <endereco>RUA DAS PALMEIRAS, " + std::to_string(clientes % 2000) + "</endereco>\n";
    registro += "    <complemento>SALA " + std::to_string(clientes % 50) + "</complemento>\n";
    registro += "    <bairro>CENTRO</bairro>\n    <cidade>SÃO PAULO</cidade>\n    <uf>SP</uf>\n";
    registro += "    <cep>01001-000</cep>\n    <observacao>cliente gerado para medição</observacao>\n";
    registro += "  </cliente>\n";
    out << registro;
    // size() counts bytes, not characters, so each accented letter weighs the two bytes it takes
    // in the file.
    escritos += static_cast<long>(registro.size());
  }
  out << "</clientes>\n";
  return clientes;
}

// Wall-clock seconds and peak resident memory, which Linux reports in kilobytes. A child that
// could not be started gives zeros with ok false.
struct Medida {
  double segundos;
  long pico_kb;
  bool ok;
};

Medida RodarXmllint(const std::string& xsd, const std::string& xml) {
  std::vector<std::string> args = {"xmllint", "--stream", "--noout", "--schema", xsd, xml};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn has
  // been made.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);  // "validates" line
  pid_t pid = 0;
  const auto inicio = Relogio::now();
  // The clock is already running, so the start-up of the child counts in its time.
  if (posix_spawnp(&pid, "xmllint", &acoes, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&acoes);
    return {0, 0, false};
  }
  int estado = 0;
  rusage uso{};
  // wait4 gives the usage of this one child; RUSAGE_CHILDREN would give the largest peak among the
  // children waited for so far.
  wait4(pid, &estado, 0, &uso);
  const double s = std::chrono::duration<double>(Relogio::now() - inicio).count();
  posix_spawn_file_actions_destroy(&acoes);
  return {s, uso.ru_maxrss, WIFEXITED(estado) && WEXITSTATUS(estado) == 0};
}

Medida RodarValidarXML(const std::string& xsd, const std::string& xml) {
  std::string erro;
  const auto inicio = Relogio::now();
  const bool ok = ValidacaoXML::ValidarXML(xml, xsd, erro);
  const double s = std::chrono::duration<double>(Relogio::now() - inicio).count();
  rusage uso{};
  // A high-water mark for the whole process since it started: it includes generating the file and
  // earlier rounds, and never goes down.
  getrusage(RUSAGE_SELF, &uso);
  if (!ok) std::fprintf(stderr, "ValidarXML: %s\n", erro.c_str());
  return {s, uso.ru_maxrss, ok};
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 50;
  const int rodadas = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string xsd = PastaFontes() + "/schemas/tb_clientes.xsd";

  char modelo[] = "/tmp/validar_xml_bench_XXXXXX";
  // mkdtemp writes the final name over the X's, so modelo has to be a writable array.
  if (mkdtemp(modelo) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string pasta = modelo;
  const std::string xml = pasta + "/tb_clientes.xml";
  const long clientes = GerarArquivo(xml, megabytes * 1024 * 1024);
  std::printf("arquivo: %.1f MB, %ld clientes; schema %s\n", fs::file_size(xml) / 1048576.0, clientes, xsd.c_str());

  Medida melhor_nosso{1e9, 0, true}, melhor_xmllint{1e9, 0, true};
  for (int r = 0; r < rodadas; ++r) {
    // Alternate the order so neither side always runs with a warmer page cache.
    const bool nosso_primeiro = r % 2 == 0;
    Medida a{}, b{};
    if (nosso_primeiro) {
      a = RodarValidarXML(xsd, xml);
      b = RodarXmllint(xsd, xml);
    } else {
      b = RodarXmllint(xsd, xml);
      a = RodarValidarXML(xsd, xml);
    }
    std::printf("rodada %d: ValidarXML %.3f s, xmllint %.3f s\n", r + 1, a.segundos, b.segundos);
    if (!a.ok || !b.ok) {
      std::printf("FALHA: ValidarXML %s, xmllint %s\n", a.ok ? "ok" : "falhou", b.ok ? "ok" : "falhou");
      fs::remove_all(pasta);
      return 1;
    }
    melhor_nosso.segundos = std::min(melhor_nosso.segundos, a.segundos);
    melhor_nosso.pico_kb = std::max(melhor_nosso.pico_kb, a.pico_kb);
    melhor_xmllint.segundos = std::min(melhor_xmllint.segundos, b.segundos);
    melhor_xmllint.pico_kb = std::max(melhor_xmllint.pico_kb, b.pico_kb);
  }
  fs::remove_all(pasta);

  // Above 1 means ValidarXML was slower: 1.2 s against 1.0 s prints 1.20. Missing either goal only
  // shows in the text; the exit code stays 0.
  const double razao = melhor_nosso.segundos / melhor_xmllint.segundos;
  std::printf("ValidarXML:                  %.3f s (melhor de %d), pico de memória do processo %.1f MB\n",
              melhor_nosso.segundos, rodadas, melhor_nosso.pico_kb / 1024.0);
  std::printf("xmllint --stream --schema:   %.3f s (melhor de %d), pico de memória %.1f MB\n", melhor_xmllint.segundos,
              rodadas, melhor_xmllint.pico_kb / 1024.0);
  std::printf("razão ValidarXML / xmllint:  %.2f (meta: <= 1.50); pico < 64 MB: %s\n", razao,
              melhor_nosso.pico_kb < 64 * 1024 ? "sim" : "NÃO");
  return 0;
}
