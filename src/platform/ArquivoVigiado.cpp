#include "platform/ArquivoVigiado.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Arquivos.h"

namespace plataforma {

namespace {

int64_t Nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// How far the clock the kernel stamps files with (the coarse real-time clock, read at each tick)
// may lag the real-time clock: two of its ticks.
int64_t AtrasoDoCarimbo() noexcept {
  static const int64_t atraso = [] {
    struct timespec r {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &r) != 0 || Nanos(r) <= 0) return int64_t{20000000};
    return 2 * Nanos(r);
  }();
  return atraso;
}

TEstadoArquivo EstadoDe(const struct stat& st) {
  TEstadoArquivo e;
  e.dispositivo = static_cast<uint64_t>(st.st_dev);
  e.inode = static_cast<uint64_t>(st.st_ino);
  e.tamanho = static_cast<uint64_t>(st.st_size);
  e.modificacaoNs = Nanos(st.st_mtim);
  e.mudancaNs = Nanos(st.st_ctim);
  return e;
}

int Abrir(const std::string& caminho) {
  int fd;
  do {
    fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int64_t TUltimaEscrita::Relogio() noexcept {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return Nanos(t);
}

void TUltimaEscrita::Registrar(const TEstadoArquivo& arquivo, uint64_t tamanho, int64_t inicio) noexcept {
  FValida = true;
  FDispositivo = arquivo.dispositivo;
  FInode = arquivo.inode;
  FTamanho = tamanho;
  FInicio = inicio;
  FFim = Relogio();
}

void TUltimaEscrita::Esquecer() noexcept { *this = TUltimaEscrita{}; }

bool TUltimaEscrita::Confere(const TEstadoArquivo& e) const noexcept {
  return FValida && e.dispositivo == FDispositivo && e.inode == FInode && e.tamanho == FTamanho &&
         e.modificacaoNs >= FInicio - AtrasoDoCarimbo() && e.modificacaoNs <= FFim && e.mudancaNs <= FFim;
}

// ---------------------------------------------------------------------------------------------

TArquivoVigiado::~TArquivoVigiado() { Fechar(); }

int TArquivoVigiado::Travar(const std::string& caminho, TEstadoArquivo& estado) noexcept {
  struct stat st;
  if (FFd >= 0) {
    if (caminho == FCaminho) {
      if (const int erro = Trancar(); erro != 0) return erro;
      if (!FVigia.Mudou()) {
        // Nothing happened under the name since it was last seen leading to the file held.
        if (::fstat(FFd, &st) == 0) {
          estado = EstadoDe(st);
          return 0;
        }
      } else {
        // The watch is set again before the look, so that what the look finds stays watched.
        (void)FVigia.Vigiar(caminho, false);
        if (::stat(caminho.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == FDispositivo &&
            static_cast<uint64_t>(st.st_ino) == FInode) {
          estado = EstadoDe(st);
          return 0;
        }
      }
    }
    Fechar();
  }
  // The watch, which needs the folder, is set before the name is opened; where the folder is
  // missing, the caller's next call, once it is there, sets it.
  (void)FVigia.Vigiar(caminho, false);
  const int fd = Abrir(caminho);
  if (fd < 0) return errno;
  try {
    FCaminho = caminho;
  } catch (...) {
    ::close(fd);
    return ENOMEM;
  }
  FFd = fd;
  if (const int erro = Trancar(); erro != 0) {
    Fechar();
    return erro;
  }
  if (::fstat(FFd, &st) != 0) {
    const int erro = errno;
    Fechar();
    return erro;
  }
  FDispositivo = static_cast<uint64_t>(st.st_dev);
  FInode = static_cast<uint64_t>(st.st_ino);
  estado = EstadoDe(st);
  return 0;
}

void TArquivoVigiado::Destravar() noexcept {
  if (FFd >= 0) (void)::flock(FFd, LOCK_UN);
}

void TArquivoVigiado::Fechar() noexcept {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FCaminho.clear();
}

int TArquivoVigiado::Trancar() noexcept {
  // Only a lock another program holds stops the write: a file system without locks (ENOLCK,
  // EINVAL...) is written all the same.
  if (::flock(FFd, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? EWOULDBLOCK : 0;
}

int TArquivoVigiado::LerEm(void* destino, size_t n, uint64_t posicao, size_t& lidos) noexcept {
  return plataforma::LerEm(FFd, destino, n, posicao, lidos);
}

int TArquivoVigiado::GravarEm(std::string_view dados, uint64_t posicao) noexcept {
  return GravarTudoEm(FFd, dados, posicao);
}

int TArquivoVigiado::Truncar(uint64_t tamanho) noexcept {
  int r;
  do {
    r = ::ftruncate(FFd, static_cast<off_t>(tamanho));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

}  // namespace plataforma
