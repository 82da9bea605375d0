// The process entry of the service: runs as the service in the foreground (no argument),
// registers or removes it with the service manager, runs one cycle, wakes the running service,
// tells its state or checks the installation.

#include <climits>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/EstadoServico.h"
#include "app/Instalacao.h"
#include "app/Verificacao.h"
#include "app/uServico.h"
#include "platform/Arquivos.h"
#include "platform/EventoNomeado.h"
#include "platform/Servico.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"

namespace {

// The name put in front of error lines on standard error, and printed by the help text and
// --version.
constexpr const char* kPrograma = "orvendo-integracao-pafecf";

// The caller picks the stream: --help prints the text on standard output with status 0, while a
// wrong command line prints it on standard error, after the line naming the error, with status 2.
void Uso(std::ostream& o) {
  o << "Uso: " << kPrograma << " [opção]\n"
    << "\n"
    << "Sem opção      executa o serviço em primeiro plano até receber SIGTERM ou SIGINT\n"
    << "               (SIGUSR1 pausa, SIGUSR2 continua, SIGHUP pausa e continua).\n"
    << "/INSTALL       registra o serviço " << uServico::kNomeServico << " no systemd (iniciar com o\n"
    << "               sistema, depois de " << uServico::kServicoFirebird << " quando ele existe nesta\n"
    << "               máquina), rodando como o usuário " << Verificacao::kUsuarioServico
    << ", que deve existir; como root,\n"
    << "               faz o que --preparar faz. (O pacote .deb já traz a unidade: não é preciso.)\n"
    << "/UNINSTALL     para e remove o serviço do systemd.\n"
    << "/SILENT        com /INSTALL ou /UNINSTALL: não mostra mensagens de confirmação.\n"
    << "               ('-' vale por '/', em qualquer caixa.)\n"
    << "--ciclo        executa um único ciclo de sincronização e termina; status 0 quando o\n"
    << "               ciclo não gravou linha de ERRO no log, 1 quando gravou.\n"
    << "--sinalizar    faz o serviço em execução iniciar um ciclo agora; status 1 quando o serviço\n"
    << "               não confirmou (parado, pausado ou sem permissão).\n"
    << "--estado       mostra se o serviço roda, o último ciclo, os arquivos e documentos à espera e\n"
    << "               os bancos; status 0 quando tudo está saudável, 1 quando não.\n"
    << "--estado --json  os mesmos fatos num objeto JSON, para agentes de monitoração (campos\n"
    << "               descritos em man orvendo-integracao-pafecf); mesmo status de saída.\n"
    << "--preparar     como root: cria ou repara as pastas de trabalho, seus donos, modos e ACLs\n"
    << "               (ARQUIVOS/ENVIAR e ARQUIVOS/RECEBER compartilhadas com o grupo\n"
    << "               " << Verificacao::kGrupoRetaguarda << ") e, se faltar, o config.ini; não mexe na unidade.\n"
    << "--verificar    confere a instalação (config.ini, bancos, schemas, pastas), uma linha por\n"
    << "               item, dizendo o que fazer quando falha; status 1 quando algo falha.\n"
    << "--help         mostra esta ajuda.\n"
    << "--version      mostra a versão.\n"
    << "\n"
    << "A pasta do executável é a base de tudo: config.ini, LOG, SCHEMAS, SCRIPTS, ARQUIVOS, ESTADO;\n"
    << "ciclo.lock é a trava que faz os ciclos de dois processos na mesma pasta (o serviço e um\n"
    << "--ciclo) correrem um depois do outro: não o apague.\n"
    << "Ambiente: ORVENDO_PASTA_UNIDADES troca a pasta de unidades do systemd (padrão\n"
    << "/etc/systemd/system; outra pasta só recebe o arquivo, sem chamar o systemctl);\n"
    << "ORVENDO_EVENTO troca o nome do evento de despertar (padrão TThreadMonitorar, o socket\n"
    << "ESTADO/TThreadMonitorar.sock; um nome com '/' é o caminho do socket).\n";
}

// Converts only the ASCII letters a to z, whatever the locale; other bytes, such as those of
// accented letters in UTF-8, pass unchanged. It works on its own copy, so main still has the
// argument as typed for its error message.
std::string Maiusculas(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Turns an empty path into an exception, so that no unit is ever registered without an executable;
// Registrar catches it and ends with status 1.
std::string CaminhoExecutavel() {
  std::string caminho = plataforma::CaminhoDoExecutavel();
  if (caminho.empty()) throw std::runtime_error("Não foi possível determinar o caminho do executável");
  return caminho;
}

// Carries out /INSTALL or /UNINSTALL once main has read the whole command line. The steps run in
// order and the first exception skips the rest, giving one line on standard error and status 1;
// steps already done are not undone here.
int Registrar(bool instalar, bool silencioso) {
  try {
    if (instalar) {
      const Verificacao::TUsuario usuario = Verificacao::UsuarioServico();
      // Never as root: on the real system the service user must exist first.
      if (!usuario.existe && plataforma::PastaUnidades() == "/etc/systemd/system") {
        throw std::runtime_error(std::string("o usuário do serviço, ") + Verificacao::kUsuarioServico +
                                 ", não existe: crie-o (useradd --system --user-group --no-create-home --shell "
                                 "/usr/sbin/nologin " +
                                 Verificacao::kUsuarioServico +
                                 ") e rode /INSTALL de novo como root, ou instale o pacote .deb");
      }
      // Built before the folders are prepared: when the executable's path cannot be found, the
      // command ends before PrepararBase and CriarConfigIni have run.
      const plataforma::TRegistroServico r = uServico::RegistroServico(CaminhoExecutavel());
      // With a unit folder other than the system's, usuario may be whoever runs the command, since
      // the check above lets a missing service user through in that case.
      Instalacao::PrepararBase(usuario);
      // An empty result means there is no new file to announce. The path is printed even before
      // the unit is registered, so the user learns of the file also when InstalarServico then
      // fails.
      const std::string config = Instalacao::CriarConfigIni(usuario);
      if (!config.empty() && !silencioso) {
        std::cout << "Criado " << config << " (modo 0600): preencha [BANCO_DADOS] e rode --verificar.\n";
      }
      plataforma::InstalarServico(r, silencioso, std::cout);
    } else {
      // Removal needs only the service's name: neither the service user nor the executable's path
      // is looked up, so it still works after that user is gone.
      plataforma::DesinstalarServico(uServico::kNomeServico, silencioso, std::cout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << kPrograma << ": " << e.what() << "\n";
    return 1;
  }
}

// --preparar: the working folders, their owners, modes and ACLs, the lock and (when missing)
// config.ini, as root, without touching the unit: what the package runs after installing, and
// what repairs a delivery folder whose permissions were changed.
int Preparar() {
  try {
    const Verificacao::TUsuario usuario = Verificacao::UsuarioServico();
    // Checked before anything is changed. Unlike /INSTALL, this command demands root and an
    // existing service user whatever the unit folder is.
    if (plataforma::UsuarioEfetivo() != 0) throw std::runtime_error("--preparar precisa rodar como root");
    if (!usuario.existe) {
      throw std::runtime_error(std::string("o usuário do serviço, ") + Verificacao::kUsuarioServico +
                               ", não existe: crie-o (useradd --system --user-group --no-create-home --shell "
                               "/usr/sbin/nologin " +
                               Verificacao::kUsuarioServico + ") ou instale o pacote .deb");
    }
    Instalacao::PrepararBase(usuario);
    const std::string config = Instalacao::CriarConfigIni(usuario);
    std::cout << "Pastas de trabalho de " << uDiretorios::DiretorioAplicacao() << " preparadas para o usuário "
              << usuario.nome << " e o grupo " << Verificacao::kGrupoRetaguarda << ".\n";
    if (!config.empty()) {
      std::cout << "Criado " << config << " (modo 0600): preencha [BANCO_DADOS] e rode --verificar.\n";
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << kPrograma << ": " << e.what() << "\n";
    return 1;
  }
}

// Status 0 only when SinalizarEvento returns true. A false result and an exception each print
// their own line and both fall through to status 1.
int Sinalizar() {
  const std::string nome = uServico::NomeEvento();
  try {
    if (plataforma::SinalizarEvento(nome)) {
      std::cout << "Evento \"" << nome << "\" sinalizado: o serviço confirmou e inicia um ciclo agora.\n";
      return 0;
    }
    std::cerr << kPrograma << ": nenhum serviço em execução confirmou (\"" << plataforma::CaminhoEvento(nome)
              << "\"); veja --estado.\n";
  } catch (const std::exception& e) {
    std::cerr << kPrograma << ": " << e.what() << "\n";
  }
  return 1;
}

// Runs a command; an error it did not expect is one line on standard error and status 1.
template <typename F>
int Protegido(F&& f) {
  // The command's own status passes through unchanged, so a 1 returned by a failed check looks the
  // same to the caller as a 1 from an exception; only the latter adds a line on standard error.
  try {
    return f();
  } catch (const std::exception& e) {
    std::cerr << kPrograma << ": " << e.what() << "\n";
  } catch (...) {
    std::cerr << kPrograma << ": erro desconhecido\n";
  }
  return 1;
}

// The service in the foreground, marked as running for --estado. A second service on the same
// base folder would run every cycle twice: it refuses to start.
int ExecutarComoServico() {
  using uFuncoes::GravarLog;
  using uFuncoes::TTipoLog;
  // Declared outside the try block so that the mark lives until this function returns. It is also
  // declared before servico, so it is released only after the service object has been destroyed.
  std::optional<plataforma::TMarcaExecucao> marca;
  try {
    marca = EstadoServico::MarcarServico();
    // An empty mark and an exception are different cases: the first means another service holds
    // this folder and ends the start, the second only leaves this process unmarked.
    if (!marca) {
      const std::string texto =
          std::string(">>> ERRO AO INICIAR MONITORAÇÃO: o serviço já está em execução nesta pasta (") +
          EstadoServico::ArquivoServico() + ")";
      GravarLog(TTipoLog::ERRO, texto);
      std::cerr << kPrograma << ": " << texto << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    // Without the mark --estado cannot tell it runs; the service runs all the same.
    GravarLog(TTipoLog::ERRO, std::string(">>> ERRO \"Estado\": ") + e.what());
  }
  // A password readable by other users is said at every start; the service runs all the same.
  const std::string permissao = uConfigIni::ConfigIni().ProblemaDePermissao(true);
  if (!permissao.empty()) GravarLog(TTipoLog::ERRO, ">>> ERRO \"ConfigIni\": " + permissao);
  uServico::TOrvendo_IntegracaoPAFECF servico;
  return Protegido([&] { return servico.ServiceExecute(); });
}

}  // namespace

int main(int argc, char** argv) {
  // The configuration object lives from here to the end of the process.
  uConfigIni::ConfigIni();

  // The program's name is left out, so a size of 1 in the tests below means the option stands
  // alone.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return ExecutarComoServico();

  // The loop only collects these flags; nothing is registered or removed until every argument has
  // been read. So "/INSTALL /X" ends with status 2 and "/INSTALL --help" just prints the help.
  bool instalar = false, desinstalar = false, silencioso = false;
  for (const std::string& a : args) {
    const std::string m = Maiusculas(a);
    // A command that must stand alone fails this test when anything accompanies it, and then falls
    // through to the unknown-option branch: "--ciclo /SILENT" runs no cycle and gives status 2.
    if (m == "--CICLO" && args.size() == 1) {
      // From a terminal, the log's lines are shown as they are written.
      uFuncoes::DefinirEcoTerminal(plataforma::SaidaEhTerminal());
      return uServico::ExecutarCicloUnico();
    }
    if (m == "--SINALIZAR" && args.size() == 1) return Sinalizar();
    if (m == "--ESTADO" && args.size() <= 2) {
      // The size is tested first, so args[1] is read only when it exists. The order counts:
      // "--json --estado" stops at its first argument as unknown, and "--estado --x" leaves json
      // false and also ends with status 2.
      const bool json = args.size() == 2 && Maiusculas(args[1]) == "--JSON";
      if (args.size() == 1 || json) {
        return Protegido([json] {
          return EstadoServico::MostrarEstado(std::cout, json ? EstadoServico::TFormato::JSON : EstadoServico::TFormato::TEXTO);
        });
      }
    }
    if (m == "--PREPARAR" && args.size() == 1) return Preparar();
    if (m == "--VERIFICAR" && args.size() == 1) {
      return Protegido([] { return Verificacao::VerificarInstalacao(std::cout); });
    }
    // Not required to stand alone, but arguments are read from left to right, so an unknown one
    // before it wins. "-h" must be matched here, before the single-dash rule below would reduce it
    // to "H" and reject it.
    if (m == "--HELP" || m == "-H") {
      Uso(std::cout);
      return 0;
    }
    if (m == "--VERSION") {
      std::cout << kPrograma << " " << ORV_VERSION << "\n";
      return 0;
    }
    // Strips one leading '/' or '-': "/install" and "-INSTALL" both give "INSTALL". A double dash,
    // a lone "/", a word without prefix and an empty argument all give "", which matches no
    // option. The size test comes first because m[1] is read afterwards.
    const std::string sem = m.size() > 1 && (m[0] == '/' || m[0] == '-') && m[1] != '-' ? m.substr(1) : "";
    if (sem == "INSTALL")
      instalar = true;
    else if (sem == "UNINSTALL")
      desinstalar = true;
    else if (sem == "SILENT")
      silencioso = true;
    else {
      std::cerr << kPrograma << ": opção desconhecida ou fora de lugar: " << a << "\n\n";
      Uso(std::cerr);
      return 2;
    }
  }
  // Equal flags mean neither or both were given: "/SILENT" alone and "/INSTALL /UNINSTALL" are
  // both refused. Repeating the same option is harmless, as it sets the same flag again.
  if (instalar == desinstalar) {
    std::cerr << kPrograma << ": use /INSTALL ou /UNINSTALL\n\n";
    Uso(std::cerr);
    return 2;
  }
  // Exactly one of the two flags is set here, so instalar alone tells which action to take.
  return Registrar(instalar, silencioso);
}
