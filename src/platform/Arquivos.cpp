/*
 * Wraps the system's file calls so that interrupted and partial transfers are carried through and
 * each failing call's error number reaches the caller. The transfer loops are the base:
 * GravarArquivo writes through GravarTudo, and the two writers that go through a temporary file
 * call GravarArquivo, move the result into place and then flush the folder. That order is what
 * makes the result last, so a step moved or dropped weakens it. No state is kept between calls;
 * errno carries each failure and must be read before another call can change it.
 */
#include "platform/Arquivos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Interno.h"

namespace plataforma {

// The buffer has room for any 32-bit number: "(-2147483648) " and its terminator take 15 of the 32
// bytes.
std::string TextoErroSistema(int erro) {
  char prefixo[32];
  std::snprintf(prefixo, sizeof prefixo, "(%d) ", erro);
  return prefixo + std::system_category().message(erro);
}

// Each pass drops what the kernel took from the front of the view: if 6 of 10 bytes go out, the
// next call offers the last 4. Empty data returns 0 without a call.
int GravarTudo(int fd, std::string_view dados) noexcept {
  while (!dados.empty()) {
    const ssize_t n = ::write(fd, dados.data(), dados.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write of nothing sets no errno, and trying again could loop forever, so it is reported as
    // a full disk.
    if (n == 0) return ENOSPC;
    dados.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The descriptor's own position is neither used nor moved. The offset advances with the data: 10
// bytes for position 100 with 6 written leaves 4 bytes for position 106.
int GravarTudoEm(int fd, std::string_view dados, uint64_t posicao) noexcept {
  while (!dados.empty()) {
    const ssize_t n = ::pwrite(fd, dados.data(), dados.size(), static_cast<off_t>(posicao));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    dados.remove_prefix(static_cast<size_t>(n));
    posicao += static_cast<uint64_t>(n);
  }
  return 0;
}

// `lidos` is both the count returned and the offset of the next read, so after an error it still
// tells how many bytes at the start of `destino` are valid.
int LerEm(int fd, void* destino, size_t n, uint64_t posicao, size_t& lidos) noexcept {
  lidos = 0;
  auto* p = static_cast<char*>(destino);
  while (lidos < n) {
    const ssize_t r = ::pread(fd, p + lidos, n - lidos, static_cast<off_t>(posicao + lidos));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero means the end of the file, which is success: the caller learns of it by `lidos` being
    // less than `n`.
    if (r == 0) break;
    lidos += static_cast<size_t>(r);
  }
  return 0;
}

// An existing file is emptied at the open, so a failure later on leaves it cut short; callers that
// need the old content kept until the end use GravarArquivoAtomico.
void GravarArquivo(const std::string& caminho, std::string_view dados, mode_t modo, bool sincronizar) {
  TDescritor fd(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo));
  if (fd.Descritor() < 0) FalharArquivo("gravar o arquivo", caminho, errno);
  // The mode asked for, whatever the process's umask and the mode of a file replaced.
  if (::fchmod(fd.Descritor(), modo) != 0) FalharArquivo("gravar o arquivo", caminho, errno);
  if (const int erro = GravarTudo(fd.Descritor(), dados)) FalharArquivo("gravar o arquivo", caminho, erro);
  if (sincronizar && ::fsync(fd.Descritor()) != 0) FalharArquivo("gravar o arquivo", caminho, errno);
  // The close is checked too, because some file systems report a failed write only there.
  if (const int erro = fd.Fechar()) FalharArquivo("gravar o arquivo", caminho, erro);
}

void SincronizarPasta(const std::string& pasta) {
  // The parent path of a bare file name is empty, and stands for the current folder.
  TDescritor fd(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Descritor() < 0) FalharArquivo("sincronizar a pasta", pasta, errno);
  // Some file systems cannot flush a folder (EINVAL): there is nothing more to do there.
  if (::fsync(fd.Descritor()) != 0 && errno != EINVAL) FalharArquivo("sincronizar a pasta", pasta, errno);
}

void GravarArquivoAtomico(const std::string& caminho, std::string_view dados, mode_t modo) {
  const std::filesystem::path alvo(caminho);
  // For "dados/a.txt" this is "dados/.a.txt.parcial". It must share the target's folder because a
  // rename cannot cross file systems. One left by an interrupted run is emptied and used again.
  const std::string temporario = (alvo.parent_path() / ("." + alvo.filename().string() + ".parcial")).string();
  try {
    // The content is flushed before the rename; otherwise a power cut could leave the final name
    // leading to a file whose bytes never reached the disk.
    GravarArquivo(temporario, dados, modo, true);
    if (::rename(temporario.c_str(), caminho.c_str()) != 0) FalharArquivo("gravar o arquivo", caminho, errno);
  } catch (...) {
    ::unlink(temporario.c_str());
    throw;
  }
  // Outside the try because the temporary name is gone by now. If this raises, the new content is
  // already in place under `caminho`.
  SincronizarPasta(alvo.parent_path().string());
}

bool RenomearSemSubstituir(const std::string& de, const std::string& para) {
  if (::renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, para.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // EINVAL (a file system without the flag) and ENOSYS (a kernel without the call) lead to the
  // fallbacks; anything else is a real failure.
  if (errno != EINVAL && errno != ENOSYS) FalharArquivo("renomear o arquivo", para, errno);
  // The file system cannot rename without replacing: a second name, which is never given over an
  // existing one, then the first name removed.
  if (::link(de.c_str(), para.c_str()) == 0) {
    // If the old name cannot be removed, the file is left with both names and the error is raised.
    if (::unlink(de.c_str()) != 0) FalharArquivo("renomear o arquivo", de, errno);
    return true;
  }
  if (errno == EEXIST) return false;
  // A plain rename would fail across file systems as well, so the last fallback is not tried.
  if (errno == EXDEV) FalharArquivo("renomear o arquivo", para, errno);
  // Nor links: a look, then a rename.
  struct stat st {};
  // lstat makes a link count as an existing entry even when it leads nowhere.
  if (::lstat(para.c_str(), &st) == 0) return false;
  if (::rename(de.c_str(), para.c_str()) != 0) FalharArquivo("renomear o arquivo", para, errno);
  return true;
}

bool GravarArquivoNovo(const std::string& caminho, std::string_view dados, mode_t modo) {
  const std::filesystem::path alvo(caminho);
  const std::string temporario = (alvo.parent_path() / ("." + alvo.filename().string() + ".parcial")).string();
  bool colocado = false;
  try {
    GravarArquivo(temporario, dados, modo, true);
    // False means the target's name was taken; the temporary file is then still there and is
    // removed below.
    colocado = RenomearSemSubstituir(temporario, caminho);
  } catch (...) {
    ::unlink(temporario.c_str());
    throw;
  }
  if (!colocado) {
    ::unlink(temporario.c_str());
    return false;
  }
  SincronizarPasta(alvo.parent_path().string());
  return true;
}

void GravarArquivoExclusivo(const std::string& caminho, std::string_view dados, unsigned modo,
                            const std::optional<TDono>& dono) {
  // O_EXCL fails on any entry of that name, a link included, wherever the link leads.
  TDescritor fd(
      ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(modo)));
  if (fd.Descritor() < 0) FalharArquivo("criar", caminho, errno);
  // `erro` keeps the first failure and the later steps are skipped once it is set, so the message
  // names the cause.
  int erro = GravarTudo(fd.Descritor(), dados);
  // The mode asked for, whatever the process's umask.
  if (erro == 0 && ::fchmod(fd.Descritor(), static_cast<mode_t>(modo)) != 0) erro = errno;
  if (erro == 0 && dono && ::fchown(fd.Descritor(), dono->usuario, dono->grupo) != 0) erro = errno;
  fd.Fechar();
  if (erro != 0) {
    ::unlink(caminho.c_str());
    FalharArquivo("gravar", caminho, erro);
  }
}

namespace {
// Works on ASCII bytes alone, whatever the locale, so accented letters in UTF-8 must match
// exactly.
char Minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// For the name "pv_1.x.xml" and the mask "PV_*.XML", the '*' first takes nothing. Each mismatch
// then makes it take one more character, until it holds "1.x" and ".xml" meets ".XML".
bool CorrespondeMascara(std::string_view nome, std::string_view mascara) {
  // Iterative glob with one backtrack point for the last '*'.
  size_t n = 0, m = 0, estrela = std::string_view::npos, volta = 0;
  while (n < nome.size()) {
    if (m < mascara.size() && (mascara[m] == '?' || Minuscula(mascara[m]) == Minuscula(nome[n]))) {
      ++n;
      ++m;
    } else if (m < mascara.size() && mascara[m] == '*') {
      estrela = m++;
      volta = n;
    } else if (estrela != std::string_view::npos) {
      // Only the latest '*' needs another try: an earlier one already took the shortest run that
      // worked, which leaves the most text for what follows.
      m = estrela + 1;
      n = ++volta;
    } else {
      return false;
    }
  }
  while (m < mascara.size() && mascara[m] == '*') ++m;
  // The name is used up here, so whatever is left of the mask beyond trailing '*' is a failure.
  return m == mascara.size();
}

void ListarArquivos(const std::string& mascara, std::vector<std::string>& lista) {
  lista.clear();
  const size_t barra = mascara.rfind('/');
  // The slash stays with the folder so that names can be appended directly. Wildcards in this part
  // are not expanded, and a mask without a slash gives names without a folder.
  const std::string pasta = barra == std::string::npos ? std::string() : mascara.substr(0, barra + 1);
  const std::string padrao = barra == std::string::npos ? mascara : mascara.substr(barra + 1);
  DIR* d = ::opendir(pasta.empty() ? "." : pasta.c_str());
  // Whatever stops the folder from being opened, lack of permission included, gives an empty list
  // and no error.
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string nome = e->d_name;
    if (nome == "." || nome == "..") continue;
    if (CorrespondeMascara(nome, padrao)) lista.push_back(pasta + nome);
  }
  ::closedir(d);
}

TEntrada ExaminarEntrada(const std::string& caminho, bool seguir_link) noexcept {
  TEntrada e;
  struct stat st {};
  if ((seguir_link ? ::stat(caminho.c_str(), &st) : ::lstat(caminho.c_str(), &st)) != 0) {
    e.erro = errno;
    return e;
  }
  e.tipo = S_ISREG(st.st_mode)   ? TEntrada::TTipo::Regular
           : S_ISDIR(st.st_mode) ? TEntrada::TTipo::Pasta
                                 : TEntrada::TTipo::Outro;
  e.modo = static_cast<unsigned>(st.st_mode & 07777);
  e.dono = static_cast<uint32_t>(st.st_uid);
  e.dispositivo = static_cast<uint64_t>(st.st_dev);
  e.inode = static_cast<uint64_t>(st.st_ino);
  e.tamanho = static_cast<int64_t>(st.st_size);
  // The seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  e.modificacao_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  e.mudanca_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return e;
}

// Without O_EXCL or O_TRUNC an existing file opens with its content untouched. The open asks for
// reading and writing, so a file the process may not use that way gives EACCES.
int CriarArquivoSeFaltar(const std::string& caminho, unsigned modo) noexcept {
  const int fd =
      ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, static_cast<mode_t>(modo));
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int EntregarArquivo(const std::string& caminho, const TDono& dono) noexcept {
  return ::lchown(caminho.c_str(), dono.usuario, dono.grupo) == 0 ? 0 : errno;
}

int RemoverArquivo(const std::string& caminho) noexcept { return ::unlink(caminho.c_str()) == 0 ? 0 : errno; }

int CriarPasta(const std::string& caminho, unsigned modo) noexcept {
  return ::mkdir(caminho.c_str(), static_cast<mode_t>(modo)) == 0 ? 0 : errno;
}

uint32_t UsuarioEfetivo() noexcept { return static_cast<uint32_t>(::geteuid()); }

bool SaidaEhTerminal() noexcept { return ::isatty(STDOUT_FILENO) == 1; }

std::string CaminhoDoExecutavel() {
  // With the error code given, a link that cannot be read yields an empty string instead of an
  // exception.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

// "/opt/app/prog" gives "/opt/app/", and "/prog" gives "/" with no second slash. When the
// executable is unknown the result is "./", the current folder.
std::string DiretorioDoExecutavel() {
  const std::string exe = CaminhoDoExecutavel();
  std::string s = exe.empty() ? std::string(".") : std::filesystem::path(exe).parent_path().string();
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

}  // namespace plataforma
