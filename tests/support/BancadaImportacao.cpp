#include "support/BancadaImportacao.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "service/uDiretorios.h"
#include "service/uFuncoes.h"

using namespace Firebird;

namespace teste {

double Segundos(std::chrono::steady_clock::time_point inicio) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

void Checar(IStatus* s, const char* onde) {
  if (s->getState() & IStatus::STATE_ERRORS) {
    char buf[1024];
    fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, s);
    std::fprintf(stderr, "%s: %s\n", onde, buf);
    std::exit(1);
  }
}

IAttachment* Anexar(IMaster* master, IStatus* s, const db::ParametrosConexao& p, bool sem_forced_writes) {
  CheckStatusWrapper st(s);
  IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&st, isc_dpb_user_name, p.usuario.c_str());
  dpb->insertString(&st, isc_dpb_password, p.senha.c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
  dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
  if (sem_forced_writes) dpb->insertInt(&st, isc_dpb_force_write, 0);
  const std::string cs = p.StringConexao();
  IAttachment* att =
      master->getDispatcher()->attachDatabase(&st, cs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
  Checar(s, "attach");
  dpb->dispose();
  return att;
}

bool AjustarForcedWrites(const db::ParametrosConexao& p) {
  const char* fw = std::getenv("ORV_BENCH_FORCED_WRITES");
  const bool forced_writes = fw != nullptr && std::string(fw) == "1";
  if (!forced_writes) {
    IMaster* master = fb_get_master_interface();
    IStatus* s = master->getStatus();
    CheckStatusWrapper st(s);
    Anexar(master, s, p, true)->detach(&st);
    Checar(s, "forced writes");
    s->dispose();
  }
  return forced_writes;
}

double Importar(void (*importar)(db::Conexao&), db::Conexao& conexao, const std::string& arquivo) {
  const auto t0 = std::chrono::steady_clock::now();
  importar(conexao);
  const double s = Segundos(t0);
  if (std::filesystem::exists(arquivo)) {
    std::fprintf(stderr, "the import failed; see %s\n", uDiretorios::DiretorioLog().c_str());
    std::exit(1);
  }
  return s;
}

long PicoMemoriaKb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

}  // namespace teste
