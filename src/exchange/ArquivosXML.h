// ArquivosXML: the hand-over of exchange files between the service and the back office.
//
// An outgoing document reaches ARQUIVOS/RECEBER only whole: it is written and flushed in
// ARQUIVOS/TMP, then renamed into place, so the back office never sees a half-written file. A
// file still waiting there is never replaced: one that holds the same bytes is the document
// delivered already (TColocacao::JaEntregue); one that holds other bytes is another document (or
// another version of it) the back office has not taken yet, and the new one waits for a later
// hand-over (TColocacao::Ocupado), so that nothing delivered is lost before it is taken. Its name in ARQUIVOS/RECEBER
// survives a power cut once that folder has been flushed: after each file (SalvarArquivoXML), or once for a group of
// files (ColocarEmReceber with TSincronizacao::Grupo, then SincronizarPastaReceber). A caller marks
// a document as sent only after its name is flushed, so a power cut never leaves a document marked
// as sent with no file or an empty one. Incoming names are matched without regard to letter case, as the
// back office's Windows machines expect.
//
// Thread-safety: stateless; called by the worker thread, and GravarTemporario by the threads an
// export writes its files on.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "exchange/XMLDocumento.h"

namespace ArquivosXML {

// A hand-over that failed in a system call: carries that call's error number, so that the
// caller's message names the error of the call that failed, not whatever errno holds after the
// log line written in between.
class ErroGravacao : public std::runtime_error {
 public:
  ErroGravacao(const std::string& mensagem, int erro_sistema)
      : std::runtime_error(mensagem), FErroSistema(erro_sistema) {}
  int ErroSistema() const { return FErroSistema; }

 private:
  int FErroSistema;
};

// The system's text for the error of a failed hand-over: the error number an ErroGravacao
// carries; ENOMEM for memory exhausted; EINVAL for anything else.
std::string TextoErroSistema(const std::exception& erro);

// What became of a document handed over into DiretorioReceber.
enum class TColocacao {
  Colocado,    // its file is in place under its name
  JaEntregue,  // a file of its name held the same bytes already: delivered before
  Ocupado,     // a file of its name holds another document: nothing was changed, it waits
};

// Writes the document into DiretorioReceber under `nome` (a bare file name), by way of
// DiretorioTemporario: GravarTemporario, then ColocarEmReceber with TSincronizacao::Arquivo, whose
// failure's text is logged as an ERRO line before it rises:
//  - the text goes to DiretorioTemporario + nome (replacing a file there) and is flushed to disk;
//    a failure here raises std::runtime_error and nothing reaches the outgoing folder;
//  - the temporary file is renamed to DiretorioReceber + nome unless a file of that name is there
//    (see TColocacao), and the folder is flushed. When a rename cannot work (the folders on
//    different filesystems) the file is copied beside its final name, flushed, renamed into
//    place, and the temporary file deleted with ExcluirArquivo;
//  - when that step fails, the ERRO line "ERRO: Não foi possível salvar o arquivo \"%s\",
//    MENSAGEM: (%d) %s" (final path, system error number and text) is logged, the temporary file
//    stays, and ErroGravacao with the same text is raised, so the caller does not mark the
//    document as sent.
// Every failure raises ErroGravacao carrying the failing call's error number; a name that is not
// a bare file name (empty, ".", "..", or holding '/') raises it with EINVAL.
TColocacao SalvarArquivoXML(const XMLDocumento::TXMLDocumento& documento, const std::string& nome);
TColocacao SalvarArquivoXML(const XMLDocumento::TXMLNode& raiz, const std::string& nome);  // its document

// The two halves of SalvarArquivoXML, for a caller that hands many documents over at once: their
// temporary files written on several threads (the flushes of files written together share the
// filesystem's journal commits), put in place in its own order, the folder flushed once.

// A document written and flushed in DiretorioTemporario, not yet in the outgoing folder.
struct TArquivoTemporario {
  std::string nome;   // the bare file name, the same in both folders
  std::string texto;  // its bytes, for the copy when a rename cannot reach the outgoing folder
};

// The first half: the document's text written into DiretorioTemporario + nome (replacing a file
// there) and flushed to disk. A failure raises ErroGravacao (EINVAL for a name that is not a bare
// file name), logs nothing, and nothing reaches the outgoing folder. Thread-safe for distinct names.
TArquivoTemporario GravarTemporario(const XMLDocumento::TXMLDocumento& documento, const std::string& nome);
TArquivoTemporario GravarTemporario(const XMLDocumento::TXMLNode& raiz, const std::string& nome);

// When ColocarEmReceber flushes the outgoing folder.
enum class TSincronizacao {
  Arquivo,  // after the file: its name survives a power cut once the call returns
  Grupo,    // not at all: SincronizarPastaReceber does it once for the files of a group
};

// The second half: the temporary file renamed to DiretorioReceber + nome, unless an entry of that
// name is there, then (TSincronizacao::Arquivo) the folder flushed. Across filesystems the text
// is written beside its final name, flushed, renamed into place, the folder flushed whatever
// `sincronizacao` says, and the temporary file deleted with ExcluirArquivo. A file already there
// is compared with the document: the same bytes are the document delivered before
// (TColocacao::JaEntregue; the folder is flushed as for a new name), other bytes another document
// not yet taken (TColocacao::Ocupado); either way it is left as it is and the temporary file is
// deleted. A file the back office takes between the refused rename and the comparison leaves the
// name free: the hand-over goes on and puts the document there (after a few such turns in a row
// it counts as TColocacao::Ocupado). A failure (a folder or anything but a file under that name
// among them) raises ErroGravacao with the text "ERRO: Não foi possível salvar o arquivo \"%s\",
// MENSAGEM: (%d) %s" (final path, system error number and text) and leaves the temporary file; it
// logs nothing: that text is the caller's ERRO line to write (SalvarArquivoXML writes it at once).
TColocacao ColocarEmReceber(const TArquivoTemporario& arquivo, TSincronizacao sincronizacao);

// For tests: `antes` (when set; empty to unset) is called with the final path after each rename
// refused because the name is taken, before the file under that name is looked at: the moment
// the back office may take that file.
void DefinirAntesDeComparar(std::function<void(const std::string& final)> antes);

// Flushes DiretorioReceber, so that the name of every file renamed into it so far survives a power
// cut: the end of a group put in place with TSincronizacao::Grupo, before any of its documents is
// marked as sent. A failure logs the ERRO line "ERRO: Não foi possível salvar os arquivos em
// \"%s\", MENSAGEM: (%d) %s" (the folder, system error number and text) and raises ErroGravacao
// with the same text: none of the group's documents may then be marked, and each is saved again,
// under the same name, in a later cycle.
void SincronizarPastaReceber();

// Deletes DiretorioTemporario + nome, if it is there, without a word: the temporary file of a
// document that is not going to be put in place (a document before it failed).
void DescartarTemporario(const std::string& nome) noexcept;

// Deletes the file. A failure is logged as "ERRO: Não foi possível excluir o arquivo \"%s\",
// MENSAGEM: (%d) %s" with the system error number and text (2 for a missing file); nothing is
// raised.
void ExcluirArquivo(const std::string& caminho) noexcept;

// The path of the entry of `pasta` (anything but a folder: a link, a FIFO or a device is found
// too, so that opening it can say what it is) whose name equals `nome` without regard to ASCII
// letter case ("TB_CLIENTES.XML" for "tb_clientes.xml"), or "" when there is none. An exact match
// wins; among several others the first in byte order is taken. `pasta` may or may not end with
// '/'.
std::string LocalizarArquivo(const std::string& pasta, std::string_view nome);

}  // namespace ArquivosXML
