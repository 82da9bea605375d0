// ArquivoDoDia: the day's log file, written one line at a time.
//
// Every write leaves the file exactly as reading it into a list of lines (split at CR LF, CR or
// LF), replacing or appending one line and writing the whole list back with CR LF after every
// line would. Doing that literally costs a read and a rewrite of the whole file per line. Instead
// the file stays open between lines (plataforma::TArquivoVigiado: reopened when its name no
// longer leads to it, locked only while a line is written) and its content is kept in memory as
// the lines it holds, with their index (IndiceDeLinhas), together with what the file must look
// like if nothing else touched it since our last write (plataforma::TUltimaEscrita). While the
// file passes that check, a new line is appended and a replaced line is rewritten in place; when
// anything else touched the file (another size, another file under the name, a time set back or
// later than our write), it is read again and, if its bytes are not in that canonical form,
// rewritten whole.
//
// What is kept is the lines plus about 40 bytes a line (its start and its signature): under
// twice the size of the day's file for lines of usual length (a typical line is some 80 bytes).
//
// Thread-safety: none; its owner (the process's log, in uFuncoes) serialises the writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ArquivoVigiado.h"
#include "service/IndiceDeLinhas.h"

namespace ArquivoDoDia {

// What became of a line.
struct TGravacao {
  bool no_arquivo = false;  // the file took it
  bool repetida = false;    // and it replaced an earlier line there
};

class TArquivoDoDia {
 public:
  // Writes `linha` (its bytes as the file takes them, without a line break) into the file at
  // `caminho`, which `linha` ends with `mensagem`: with `procurar` set and `mensagem` not empty,
  // in place of the first line that contains `mensagem`; otherwise after the last line. Opens
  // the file when it is not open under that name, creating it, and LOG (uDiretorios) when that
  // is missing. A line the file could not take (another program holds the file's lock, LOG not
  // writable, the disk full) is not written, and a line torn by a full disk is cut off again; the
  // kept content is forgotten when it may no longer match the file. Never throws.
  TGravacao Gravar(const std::string& caminho, std::string_view mensagem, std::string_view linha,
                   bool procurar) noexcept;

  // Closes the file and drops what is kept, returning its memory; the next write opens the file
  // and reads it again. Never throws.
  void Esquecer() noexcept;

  // Bytes in use for the day's file: its lines and their index.
  size_t Memoria() const noexcept;

 private:
  bool GravarTravado(const plataforma::TEstadoArquivo& estado, const std::string& caminho, std::string_view mensagem,
                     std::string_view linha, bool procurar, bool& repetida);
  bool Carregar(const plataforma::TEstadoArquivo& estado);
  bool GravarEm(std::string_view dados, size_t posicao);
  bool Regravar(size_t desde);
  void EsquecerConteudo() noexcept;
  IndiceDeLinhas::TLinhas Linhas() const { return {FTexto, FInicios}; }

  plataforma::TArquivoVigiado FArquivo;
  std::string FCaminho;                // the file the content kept is of
  plataforma::TUltimaEscrita FUltima;  // what it looks like after our last write
  std::string FTexto;                  // every line followed by CR LF, as the bytes of the file
  std::vector<size_t> FInicios;        // where each line begins in FTexto
  IndiceDeLinhas::TIndiceDeLinhas FIndice;
  bool FNoDiscoCanonico = false;  // the file's bytes equal FTexto
};

}  // namespace ArquivoDoDia
