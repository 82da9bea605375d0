// Servico: the operating system's service manager, behind one seam. On Linux the manager is
// systemd: the service runs in the foreground (no fork), its requests arrive as signals, and it
// is registered by a unit file. A Windows service-control layer would implement this same header.
//
// Requests and their signals:
//   SIGTERM, SIGINT  stop
//   SIGUSR1          pause
//   SIGUSR2          continue
//   SIGHUP           pause followed by continue (so changed settings take effect)
// The signals are blocked in every thread and taken by the host thread alone (sigwaitinfo): no code
// runs in a signal handler, and every handler of the service runs in the thread that called
// ExecutarServico, one request at a time. ExecutarServico must therefore be called before the
// process makes any other thread.
//
// systemd is told (Type=notify) READY=1 once the start has been handled, STOPPING=1 when a stop
// begins, RELOADING=1 then READY=1 around a SIGHUP, and a STATUS line while paused.
//
// Registration: the unit "<nome>.service" is written into the unit folder, which is
// /etc/systemd/system unless the environment variable ORVENDO_PASTA_UNIDADES names another
// (tests and packaging use that). systemctl is asked to reload and enable (or disable and stop)
// the unit only when the folder is the real one and systemd is the running init. A stop waits for
// the cycle in progress however long it takes (TimeoutStopSec=infinity): systemd never kills the
// service in the middle of a cycle. The unit runs the service as its own user, never as root,
// sandboxed: no new privileges, the whole file system read-only but the base folder, a private
// /tmp, no home folders, and only the address families that reach a Firebird server (local and
// TCP/IP).
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace plataforma {

class ErroServico : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The handlers of the service module. Each may be empty. Errors are the handlers' own business:
// whatever they raise is swallowed, as a request is always reported done.
struct TManipuladoresServico {
  std::function<void()> Criar;      // once, before the start
  std::function<void()> Iniciar;    // start
  std::function<void()> Parar;      // stop
  std::function<void()> Pausar;     // pause (only while running)
  std::function<void()> Continuar;  // continue (only while paused)
};

// Runs the service until a stop request has been handled: Criar, Iniciar, then each request as
// it arrives. Blocks the request signals in the calling thread on entry (threads made from then
// on inherit that) and restores the thread's mask on return. Returns the process exit status (0).
int ExecutarServico(const TManipuladoresServico& m);

struct TRegistroServico {
  std::string nome;  // the unit is nome + ".service"
  std::string descricao;
  std::string documentacao;  // where the unit's documentation is ("man:page(1)"); may be empty
  std::string executavel;   // absolute path of the program; ExecStart runs it without arguments
  std::string dependencia;  // unit started before this one when it is installed (not required)
  std::string usuario;      // the system user (and group) the service runs as; never empty
  std::string pasta;        // absolute path of the base folder, the only one the service may write
};

// The unit folder in use (see above), without a trailing '/'.
std::string PastaUnidades();
// The text of the unit file. Raises ErroServico for a path that cannot be written into a unit,
// or an empty or invalid user.
std::string TextoUnidade(const TRegistroServico& r);

// Writes the unit (replacing an older one) and, on the real system, enables it for the boot.
// Reports what it did on `saida` unless silent (with a warning when the base folder lies where
// the sandbox hides it: /home, /root, /tmp, /var/tmp); raises ErroServico on failure.
void InstalarServico(const TRegistroServico& r, bool silencioso, std::ostream& saida);
// Stops and disables the unit on the real system, then removes its file. Removing a service
// that is not installed is not an error.
void DesinstalarServico(const std::string& nome, bool silencioso, std::ostream& saida);

}  // namespace plataforma
