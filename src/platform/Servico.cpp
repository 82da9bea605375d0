#include "platform/Servico.h"

#include "platform/Arquivos.h"
#include "platform/Systemd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace plataforma {

namespace {

constexpr const char* kPastaUnidadesSistema = "/etc/systemd/system";
constexpr int kSinais[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP};

void Chamar(const std::function<void()>& f) {
  if (!f) return;
  try {
    f();
  } catch (...) {
    // A request is always reported done; the handler logs its own errors.
  }
}

std::string TextoErro(int erro) { return std::string(std::strerror(erro)); }

// Runs systemctl with the given arguments (no shell); returns its exit status, 127 when it
// could not be run.
int Systemctl(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string prog = "systemctl";
  argv.push_back(prog.data());
  std::vector<std::string> copia = args;
  for (auto& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    ::execvp("systemctl", argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// True when the unit folder is the system's and systemd is the running init, so systemctl may
// be asked to act.
bool SistemaReal() { return PastaUnidades() == kPastaUnidadesSistema && ::access("/run/systemd/system", F_OK) == 0; }

std::string ArquivoUnidade(const std::string& nome) { return PastaUnidades() + "/" + nome + ".service"; }

// A system user's name as useradd accepts it.
void ValidarUsuario(const std::string& usuario) {
  bool ok = !usuario.empty() && usuario.size() <= 32 && usuario[0] != '-' && !(usuario[0] >= '0' && usuario[0] <= '9');
  for (char c : usuario) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
  }
  if (!ok) throw ErroServico("Usuário de serviço inválido: \"" + usuario + "\"");
  if (usuario == "root") throw ErroServico("O serviço não roda como root");
}

// The folders the sandbox hides from the service (ProtectHome, PrivateTmp).
bool PastaEscondida(const std::string& pasta) {
  for (const char* p : {"/home/", "/root/", "/run/user/", "/tmp/", "/var/tmp/"}) {
    if (pasta.rfind(p, 0) == 0) return true;
  }
  return false;
}

void ValidarNome(const std::string& nome) {
  if (nome.empty()) throw ErroServico("Nome de serviço vazio");
  for (char c : nome) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == '@';
    if (!ok) throw ErroServico("Nome de serviço inválido: " + nome);
  }
}

// A value for a unit line: specifiers ('%') and variables ('$') taken literally; no control
// characters (a line break would end the setting and start another).
std::string Literal(const std::string& texto, const char* campo) {
  std::string r;
  for (char c : texto) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
      throw ErroServico(std::string("Caractere de controle em ") + campo + ": não cabe numa unidade do systemd");
    }
    if (c == '%')
      r += "%%";
    else
      r += c;
  }
  return r;
}

// An absolute path as one quoted word of a unit line; `variaveis` where systemd expands '$'
// (ExecStart), so that it is doubled.
std::string Palavra(const std::string& caminho, const char* campo, bool variaveis) {
  if (caminho.empty() || caminho[0] != '/') {
    throw ErroServico(std::string("Caminho absoluto exigido para ") + campo + ": " + caminho);
  }
  std::string r = "\"";
  for (char c : Literal(caminho, campo)) {
    if (c == '"' || c == '\\') r += '\\';
    if (c == '$' && variaveis) r += '$';
    r += c;
  }
  return r + "\"";
}

// The program path as one quoted word of ExecStart.
std::string Comando(const std::string& caminho) { return Palavra(caminho, "o caminho do executável", true); }

}  // namespace

int ExecutarServico(const TManipuladoresServico& m) {
  // The request signals are blocked in this thread before any other thread exists, so every
  // thread made later (the worker thread, the database client's own) inherits the block and
  // only this thread takes them, with sigwaitinfo. No code runs in a signal handler, and the
  // Firebird client's SIGINT/SIGTERM handler, which would shut every connection down at once
  // and cut the cycle in progress, is never called.
  sigset_t conjunto;
  sigemptyset(&conjunto);
  for (int s : kSinais) sigaddset(&conjunto, s);
  sigset_t anterior;
  if (const int r = ::pthread_sigmask(SIG_BLOCK, &conjunto, &anterior); r != 0) {
    throw ErroServico("Não foi possível bloquear os sinais de pedido: " + TextoErro(r));
  }

  Chamar(m.Criar);
  Chamar(m.Iniciar);
  NotificarSystemd("READY=1");
  bool rodando = true;
  for (;;) {
    const int sinal = ::sigwaitinfo(&conjunto, nullptr);
    if (sinal < 0) continue;  // EINTR
    if (sinal == SIGTERM || sinal == SIGINT) {
      NotificarSystemd("STOPPING=1");
      Chamar(m.Parar);
      break;
    } else if (sinal == SIGUSR1) {
      if (rodando) Chamar(m.Pausar);
      rodando = false;
      NotificarSystemd("STATUS=pausado");
    } else if (sinal == SIGUSR2) {
      if (!rodando) Chamar(m.Continuar);
      if (!rodando) NotificarSystemd("STATUS=em execução");
      rodando = true;
    } else if (sinal == SIGHUP) {
      NotificarSystemd("RELOADING=1");
      if (rodando) Chamar(m.Pausar);
      Chamar(m.Continuar);
      rodando = true;
      NotificarSystemd("READY=1\nSTATUS=em execução");
    }
  }

  ::pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
  return 0;
}

std::string PastaUnidades() {
  const char* env = std::getenv("ORVENDO_PASTA_UNIDADES");
  std::string pasta = env != nullptr && *env != '\0' ? env : kPastaUnidadesSistema;
  while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
  return pasta;
}

std::string TextoUnidade(const TRegistroServico& r) {
  ValidarNome(r.nome);
  ValidarNome(r.dependencia);
  ValidarUsuario(r.usuario);
  std::string pasta = r.pasta;
  while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
  std::string t;
  t += "[Unit]\n";
  t += "Description=" + Literal(r.descricao, "a descrição") + "\n";
  if (!r.documentacao.empty()) t += "Documentation=" + Literal(r.documentacao, "a documentação") + "\n";
  // The local server's unit is started first when this machine has one; the database is often on
  // another machine (config.ini names it), and then the service starts all the same and its
  // cycles report the database they cannot reach. Wants= on a unit that does not exist is no
  // error, Requires= would refuse the start.
  t += "Wants=" + r.dependencia + "\n";
  t += "After=network-online.target " + r.dependencia + "\n";
  t += "Wants=network-online.target\n";
  t += "\n[Service]\n";
  // READY=1 once started, a STATUS line after every cycle.
  t += "Type=notify\n";
  t += "NotifyAccess=main\n";
  t += "User=" + r.usuario + "\n";
  t += "Group=" + r.usuario + "\n";
  t += "UMask=0027\n";
  t += "ExecStart=" + Comando(r.executavel) + "\n";
  // The shell's own kill: /bin/kill comes with procps, which a minimal Debian lacks.
  t += "ExecReload=/bin/sh -c 'kill -HUP \"$$1\"' reload $MAINPID\n";
  t += "Restart=on-failure\n";
  t += "RestartSec=5\n";
  // A stop lets the cycle in progress finish, and a cycle is never cut short: however long an
  // import takes, systemd must wait for it rather than kill the process when a timeout runs out.
  t += "TimeoutStopSec=infinity\n";
  // The sandbox: the base folder is the only place the service writes; the Firebird server is
  // reached over TCP/IP (or a local socket).
  t += "NoNewPrivileges=yes\n";
  t += "ProtectSystem=strict\n";
  t += "ReadWritePaths=" + Palavra(pasta, "a pasta base", false) + "\n";
  t += "PrivateTmp=yes\n";
  t += "ProtectHome=yes\n";
  t += "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n";
  t += "\n[Install]\n";
  t += "WantedBy=multi-user.target\n";
  return t;
}

void InstalarServico(const TRegistroServico& r, bool silencioso, std::ostream& saida) {
  const std::string texto = TextoUnidade(r);
  const std::string arquivo = ArquivoUnidade(r.nome);
  try {
    GravarArquivoAtomico(arquivo, texto, 0644);
  } catch (const ErroArquivo& e) {
    throw ErroServico(e.what());
  }
  if (!silencioso) {
    saida << "Serviço " << r.nome << " instalado: " << arquivo << " (usuário " << r.usuario << ")\n";
    if (PastaEscondida(r.pasta)) {
      saida << "Atenção: o systemd esconde " << r.pasta
            << " do serviço (ProtectHome, PrivateTmp); instale-o em outra pasta, como /opt.\n";
    }
  }
  if (!SistemaReal()) {
    if (!silencioso) saida << "O systemd não foi chamado (pasta de unidades de teste ou systemd fora de execução).\n";
    return;
  }
  if (Systemctl({"daemon-reload"}) != 0) throw ErroServico("systemctl daemon-reload falhou");
  if (Systemctl({"enable", r.nome + ".service"}) != 0) throw ErroServico("systemctl enable " + r.nome + " falhou");
  if (!silencioso) {
    saida << "Habilitado para iniciar com o sistema. Para iniciar agora: systemctl start " << r.nome << "\n";
  }
}

void DesinstalarServico(const std::string& nome, bool silencioso, std::ostream& saida) {
  ValidarNome(nome);
  const std::string arquivo = ArquivoUnidade(nome);
  const bool real = SistemaReal();
  if (real && ::access(arquivo.c_str(), F_OK) == 0) {
    // Stops the service (a running cycle finishes first) and removes it from the boot.
    if (Systemctl({"disable", "--now", nome + ".service"}) != 0) {
      throw ErroServico("systemctl disable --now " + nome + " falhou");
    }
  }
  if (::unlink(arquivo.c_str()) != 0) {
    if (errno != ENOENT) throw ErroServico("Não foi possível remover " + arquivo + ": " + TextoErro(errno));
    if (!silencioso) saida << "Serviço " << nome << " não estava instalado (" << arquivo << ").\n";
  } else if (!silencioso) {
    saida << "Serviço " << nome << " removido: " << arquivo << "\n";
  }
  if (real && Systemctl({"daemon-reload"}) != 0) throw ErroServico("systemctl daemon-reload falhou");
}

}  // namespace plataforma
