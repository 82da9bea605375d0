/*
 * Opens a path, decides from the descriptor whether it is a regular file, and keeps that
 * descriptor with the identity, size and time seen at opening. Ler and LerTudo read through the
 * descriptor, not the name, and MesmoArquivo compares both with what was kept. The object owns the
 * descriptor: moving hands it over, and the destructor closes it.
 */
#include "platform/ArquivoAberto.h"

#include "platform/Arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace plataforma {

namespace {

const char* Especie(mode_t modo) {
  if (S_ISLNK(modo)) return "link simbólico";
  if (S_ISFIFO(modo)) return "FIFO";
  if (S_ISCHR(modo)) return "dispositivo de caracteres";
  if (S_ISBLK(modo)) return "dispositivo de blocos";
  if (S_ISSOCK(modo)) return "soquete";
  return "tipo desconhecido";
}

[[noreturn]] void NaoComum(const std::string& caminho, mode_t modo) {
  throw ErroArquivo("Arquivo \"" + caminho + "\" não é um arquivo comum (" + Especie(modo) + ")");
}

}  // namespace

std::optional<TArquivoAberto> TArquivoAberto::Abrir(const std::string& caminho) {
  int fd;
  do {
    // O_NOFOLLOW guards only the last part of the path; links among its folders are still
    // followed. O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor out of programs started by exec.
    fd = ::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, since the lstat below may overwrite errno.
    const int erro = errno;
    if (erro == ENOENT || erro == ENOTDIR) return std::nullopt;
    // O_NOFOLLOW on a link fails with ELOOP; say what the name is rather than the errno.
    struct stat ls {};
    // Also names a socket, which open refuses with ENXIO. A regular file without read permission
    // passes both tests and gets the errno message.
    if (::lstat(caminho.c_str(), &ls) == 0) {
      if (S_ISDIR(ls.st_mode)) return std::nullopt;
      if (!S_ISREG(ls.st_mode)) NaoComum(caminho, ls.st_mode);
    }
    throw ErroArquivo("Não foi possível abrir o arquivo \"" + caminho + "\": " + TextoErroSistema(erro), erro);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int erro = errno;
    ::close(fd);
    throw ErroArquivo("Não foi possível abrir o arquivo \"" + caminho + "\": " + TextoErroSistema(erro), erro);
  }
  // A read-only open of a folder succeeds, so a readable folder is recognised here and an
  // unreadable one by the lstat above.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    NaoComum(caminho, st.st_mode);
  }
  // A regular file never blocks; reads go on in the ordinary mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return TArquivoAberto(caminho, fd, st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec));
}

TArquivoAberto::TArquivoAberto(std::string caminho, int fd, dev_t dispositivo, ino_t inode, uint64_t tamanho,
                               int64_t mtime_s, int64_t mtime_ns)
    : FCaminho(std::move(caminho)),
      FFd(fd),
      FDispositivo(dispositivo),
      FInode(inode),
      FTamanho(tamanho),
      FMtimeS(mtime_s),
      FMtimeNs(mtime_ns) {}

TArquivoAberto::TArquivoAberto(TArquivoAberto&& o) noexcept
    : FCaminho(std::move(o.FCaminho)),
      FFd(std::exchange(o.FFd, -1)),
      FDispositivo(o.FDispositivo),
      FInode(o.FInode),
      FTamanho(o.FTamanho),
      FMtimeS(o.FMtimeS),
      FMtimeNs(o.FMtimeNs) {}

TArquivoAberto& TArquivoAberto::operator=(TArquivoAberto&& o) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &o) {
    if (FFd >= 0) ::close(FFd);
    FCaminho = std::move(o.FCaminho);
    FFd = std::exchange(o.FFd, -1);
    FDispositivo = o.FDispositivo;
    FInode = o.FInode;
    FTamanho = o.FTamanho;
    FMtimeS = o.FMtimeS;
    FMtimeNs = o.FMtimeNs;
  }
  return *this;
}

TArquivoAberto::~TArquivoAberto() {
  if (FFd >= 0) ::close(FFd);
}

size_t TArquivoAberto::Ler(uint64_t posicao, void* destino, size_t n) const {
  size_t lidos = 0;
  if (const int erro = LerEm(FFd, destino, n, posicao, lidos))
    throw ErroArquivo("Não foi possível ler o arquivo \"" + FCaminho + "\": " + TextoErroSistema(erro), erro);
  return lidos;
}

std::string TArquivoAberto::LerTudo(size_t maximo) const {
  std::string r;
  char bloco[65536];
  for (;;) {
    // The bytes gathered so far are the next position. A file of 150000 bytes is read as 65536,
    // 65536 and 18928, then 0 ends the loop; the size kept at opening is not used.
    const size_t n = Ler(r.size(), bloco, sizeof bloco);
    if (n == 0) return r;
    // Tested before appending, so the result never exceeds the limit. With a maximum of 100, a
    // file of 100 bytes passes and one of 101 raises.
    if (r.size() + n > maximo)
      throw ErroArquivo("Arquivo \"" + FCaminho + "\" maior que " + std::to_string(maximo) + " bytes");
    r.append(bloco, n);
  }
}

bool TArquivoAberto::MesmoArquivo() const {
  struct stat nome {};
  // A name that is gone or cannot be examined counts as changed, so the caller gets false rather
  // than an error.
  if (::lstat(FCaminho.c_str(), &nome) != 0) return false;
  struct stat aberto {};
  if (::fstat(FFd, &aberto) != 0) return false;
  // The name's device and inode reveal a file moved into its place; the descriptor's size and time
  // reveal a rewrite of the same file, which keeps its inode.
  return nome.st_dev == FDispositivo && nome.st_ino == FInode && aberto.st_dev == FDispositivo &&
         aberto.st_ino == FInode && static_cast<uint64_t>(aberto.st_size) == FTamanho &&
         aberto.st_mtim.tv_sec == FMtimeS && aberto.st_mtim.tv_nsec == FMtimeNs;
}

}  // namespace plataforma
