// The process entry of the service: runs as the service in the foreground (no argument),
// registers or removes it with the service manager, runs one cycle, or wakes the running service.
#include <unistd.h>

#include <climits>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/EventoNomeado.h"
#include "platform/Servico.h"
#include "service/uConfigIni.h"
#include "app/uServico.h"

namespace {

constexpr const char* kPrograma = "orvendo-integracao-pafecf";

void Uso(std::ostream& o) {
  o << "Uso: " << kPrograma << " [opção]\n"
    << "\n"
    << "Sem opção      executa o serviço em primeiro plano até receber SIGTERM ou SIGINT\n"
    << "               (SIGUSR1 pausa, SIGUSR2 continua, SIGHUP pausa e continua).\n"
    << "/INSTALL       registra o serviço " << uServico::kNomeServico << " no systemd (iniciar com o\n"
    << "               sistema, depende de " << uServico::kServicoFirebird << ").\n"
    << "/UNINSTALL     para e remove o serviço do systemd.\n"
    << "/SILENT        com /INSTALL ou /UNINSTALL: não mostra mensagens de confirmação.\n"
    << "               ('-' vale por '/', em qualquer caixa.)\n"
    << "--ciclo        executa um único ciclo de sincronização e termina; status 0 quando o\n"
    << "               ciclo não gravou linha de ERRO no log, 1 quando gravou.\n"
    << "--sinalizar    faz o serviço em execução iniciar um ciclo agora; status 1 quando não há\n"
    << "               serviço em execução.\n"
    << "--help         mostra esta ajuda.\n"
    << "--version      mostra a versão.\n"
    << "\n"
    << "A pasta do executável é a base de tudo: config.ini, LOG, SCHEMAS, SCRIPTS, ARQUIVOS;\n"
    << "ciclo.lock é a trava que faz os ciclos de dois processos na mesma pasta (o serviço e um\n"
    << "--ciclo) correrem um depois do outro: não o apague.\n"
    << "Ambiente: ORVENDO_PASTA_UNIDADES troca a pasta de unidades do systemd (padrão\n"
    << "/etc/systemd/system; outra pasta só recebe o arquivo, sem chamar o systemctl);\n"
    << "ORVENDO_EVENTO troca o nome do evento de despertar (padrão TThreadMonitorar).\n";
}

std::string Maiusculas(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string CaminhoExecutavel() {
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) throw std::runtime_error("Não foi possível determinar o caminho do executável");
  return std::string(buf, static_cast<size_t>(n));
}

int Registrar(bool instalar, bool silencioso) {
  try {
    if (instalar) {
      plataforma::TRegistroServico r;
      r.nome = uServico::kNomeServico;
      r.descricao = uServico::kDescricaoServico;
      r.executavel = CaminhoExecutavel();
      r.dependencia = uServico::kServicoFirebird;
      plataforma::InstalarServico(r, silencioso, std::cout);
    } else {
      plataforma::DesinstalarServico(uServico::kNomeServico, silencioso, std::cout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << kPrograma << ": " << e.what() << "\n";
    return 1;
  }
}

int Sinalizar() {
  const std::string nome = uServico::NomeEvento();
  try {
    if (plataforma::SinalizarEvento(nome)) {
      std::cout << "Evento \"" << nome << "\" sinalizado: o serviço inicia um ciclo agora.\n";
      return 0;
    }
    std::cerr << kPrograma << ": nenhum serviço em execução (o evento \"" << nome << "\" não está aberto).\n";
  } catch (const std::exception& e) {
    std::cerr << kPrograma << ": " << e.what() << "\n";
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The configuration object lives from here to the end of the process.
  uConfigIni::ConfigIni();

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    uServico::TOrvendo_IntegracaoPAFECF servico;
    try {
      return servico.ServiceExecute();
    } catch (const std::exception& e) {
      std::cerr << kPrograma << ": " << e.what() << "\n";
      return 1;
    }
  }

  bool instalar = false, desinstalar = false, silencioso = false;
  for (const std::string& a : args) {
    const std::string m = Maiusculas(a);
    if (m == "--CICLO" && args.size() == 1) return uServico::ExecutarCicloUnico();
    if (m == "--SINALIZAR" && args.size() == 1) return Sinalizar();
    if (m == "--HELP" || m == "-H") {
      Uso(std::cout);
      return 0;
    }
    if (m == "--VERSION") {
      std::cout << kPrograma << " " << ORV_VERSION << "\n";
      return 0;
    }
    const std::string sem = m.size() > 1 && (m[0] == '/' || m[0] == '-') && m[1] != '-' ? m.substr(1) : "";
    if (sem == "INSTALL") instalar = true;
    else if (sem == "UNINSTALL") desinstalar = true;
    else if (sem == "SILENT") silencioso = true;
    else {
      std::cerr << kPrograma << ": opção desconhecida ou fora de lugar: " << a << "\n\n";
      Uso(std::cerr);
      return 2;
    }
  }
  if (instalar == desinstalar) {
    std::cerr << kPrograma << ": use /INSTALL ou /UNINSTALL\n\n";
    Uso(std::cerr);
    return 2;
  }
  return Registrar(instalar, silencioso);
}
