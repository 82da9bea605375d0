// Arquivos: the file-system calls every layer shares, each written once: whole writes that go on
// after an interrupted or short write, whole reads at a position, a file written whole, the
// atomic write (a temporary file beside the target, flushed, renamed over it, the folder flushed)
// and its form that never replaces a file, a file created only where nothing is, a rename that
// never replaces one, a folder flushed, a folder listed by a mask, an entry looked at, a file
// made when missing, given to another owner or removed, a folder made, the folder of the running
// executable, and the few facts of the process the upper layers ask (its effective user, whether
// its output is a terminal).
//
// The raising forms raise ErroArquivo with the failing call's error number (ErroSistema) and a
// message naming the file; the forms that return an error number never raise, for callers that
// must not (the log).
//
// Thread-safety: stateless.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ArquivoAberto.h"

namespace plataforma {

// "(%d) %s": the error number and the system's text for it.
std::string TextoErroSistema(int erro);

// Writes every byte, at the descriptor's position or at `posicao`; 0 when done, otherwise the
// error number of the call that failed (ENOSPC for a write that wrote nothing).
int GravarTudo(int fd, std::string_view dados) noexcept;
int GravarTudoEm(int fd, std::string_view dados, uint64_t posicao) noexcept;
// Reads up to `n` bytes at `posicao` (short only at the end of the file) into `lidos`; 0 when
// done, otherwise the error number.
int LerEm(int fd, void* destino, size_t n, uint64_t posicao, size_t& lidos) noexcept;

// Creates or replaces the file with the bytes, leaving it with the mode `modo`; with `sincronizar`,
// flushes it to disk before closing.
void GravarArquivo(const std::string& caminho, std::string_view dados, mode_t modo = 0644, bool sincronizar = false);
// The bytes reach `caminho` whole or not at all, and survive a power cut: written and flushed
// under a temporary name in the same folder, renamed over the file, the folder flushed.
void GravarArquivoAtomico(const std::string& caminho, std::string_view dados, mode_t modo = 0644);
// GravarArquivoAtomico without replacing anything: false, with nothing written, when `caminho`
// exists (whatever it is); the check and the renaming into place are one step (see
// RenomearSemSubstituir).
bool GravarArquivoNovo(const std::string& caminho, std::string_view dados, mode_t modo = 0644);
// The owner and group a file is given (uid, gid).
struct TDono {
  uint32_t usuario = 0;
  uint32_t grupo = 0;
};
// Creates `caminho` with the bytes only when no entry has that name (a link there counts as one
// and is never followed), with the mode `modo`, whatever the umask, and, with `dono`, that owner
// and group; not flushed to disk. Raises ErroArquivo "Não foi possível criar \"<caminho>\": ..."
// when the file cannot be created (EEXIST when the name is taken, and nothing changes), and "Não
// foi possível gravar \"<caminho>\": ..." when a write, the mode or the owner fails after it was:
// the file is then removed.
void GravarArquivoExclusivo(const std::string& caminho, std::string_view dados, unsigned modo,
                            const std::optional<TDono>& dono = std::nullopt);
// Renames `de` to `para` only when no entry has that name: true when renamed, false when `para`
// exists (nothing changes). Where the file system allows, the check and the rename are one step
// (renameat2 with RENAME_NOREPLACE; else a hard link under the new name, then the old name
// removed); where neither works, a look, then a rename. Raises ErroArquivo for any other failure
// (EXDEV across file systems among them).
bool RenomearSemSubstituir(const std::string& de, const std::string& para);
// Flushes a folder, so that a rename or a new name in it survives a power cut.
void SincronizarPasta(const std::string& pasta);

// Whether a file name matches a mask of '*' (any run) and '?' (any one character), without
// regard to ASCII letter case, as Windows matches "PV_*.XML"; no other character is special.
bool CorrespondeMascara(std::string_view nome, std::string_view mascara);

// Empties `lista`, then adds the folder of `mascara` followed by the name of every entry matching
// its last component by CorrespondeMascara (files and folders alike, "." and ".." excluded), in
// the order the file system lists them. A missing folder lists nothing.
void ListarArquivos(const std::string& mascara, std::vector<std::string>& lista);

// What the file system tells of an entry (lstat; with `seguir_link`, stat): `erro` 0 when it
// could be looked at, otherwise the error number (ENOENT for none) and every other field 0.
struct TEntrada {
  enum class TTipo { Nenhum, Regular, Pasta, Outro };
  int erro = 0;
  TTipo tipo = TTipo::Nenhum;
  unsigned modo = 0;  // the permission bits (07777)
  uint32_t dono = 0;
  uint64_t dispositivo = 0;
  uint64_t inode = 0;
  int64_t tamanho = 0;
  int64_t modificacao_ns = 0;  // st_mtim, in nanoseconds since the epoch
  int64_t mudanca_ns = 0;      // st_ctim, likewise
};
TEntrada ExaminarEntrada(const std::string& caminho, bool seguir_link = false) noexcept;
// Creates the file empty with `modo` (less the umask) when nothing has its name, and leaves an
// existing one as it is; never follows a link (ELOOP) nor waits on a FIFO. 0 when done, otherwise
// the error number (EISDIR for a folder).
int CriarArquivoSeFaltar(const std::string& caminho, unsigned modo) noexcept;
// Gives the entry to the owner and group (of a link, the link itself, never what it leads to); 0
// when done, otherwise the error number.
int EntregarArquivo(const std::string& caminho, const TDono& dono) noexcept;
// Removes a file (or a link, not what it leads to); 0 when done, otherwise the error number.
int RemoverArquivo(const std::string& caminho) noexcept;
// Makes a folder with `modo` (less the umask); 0 when done, otherwise the error number (EEXIST
// when the name is taken).
int CriarPasta(const std::string& caminho, unsigned modo) noexcept;

// The process's effective user id.
uint32_t UsuarioEfetivo() noexcept;
// Whether the process's standard output is a terminal.
bool SaidaEhTerminal() noexcept;

// The absolute path of the running executable; "" when it cannot be told.
std::string CaminhoDoExecutavel();
// The folder of the running executable, ending with '/'.
std::string DiretorioDoExecutavel();

}  // namespace plataforma
