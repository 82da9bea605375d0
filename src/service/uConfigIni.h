#include "service/uDiretorios.h"
// uConfigIni: the settings of the service, in "config.ini" beside the executable.
//
// TIniFile is our INI-file reader and writer, in the syntax a Windows technician writes:
// "[SECTION]" lines followed by "Key=value" lines; section and key names match without regard
// to (ASCII) case; blanks around names and values are removed, and one pair of matching single
// or double quotes around a value is dropped; a line whose first non-blank character is ';' is
// a comment; lines that are neither are ignored. The first occurrence of a key in the first
// section of that name wins. Each line is read as UTF-8 when it is valid UTF-8 (a leading BOM
// is skipped) and as Windows-1252 otherwise, so a file saved either way reads right. Only the
// first 8 MiB of a file are read: a real config.ini is a few hundred bytes, and an enormous
// or binary file must neither exhaust memory nor stall every read.
//
// The file is opened as an incoming file is (plataforma::TArquivoAberto): without following a
// symbolic link and without blocking, regular files only, so a link, a FIFO or a device named
// config.ini reads as empty instead of being followed or holding the reader.
//
// Every read looks at the file at that moment, so a change takes effect at the next read; but
// the bytes are read again only when the file's identity (device, inode, size, modification and
// change times, by lstat) differs from that of the last reading, since every log line reads two
// settings. A file modified less than kMargemConfianca before the last reading (or later, or
// with its clock in the future) is read again all the same: a rewrite of the same size within
// the granularity of the file system's timestamps would leave its identity as it was. A write
// through this object forgets the last reading. Once a reading has been used twice, a watch on
// the name (plataforma::TVigiaDeNome) is set before the file is looked at again: while it hears
// of no change under the name (written, attributes changed, created, deleted, renamed), a read
// takes the last reading without a look at the file; where the watch cannot be trusted (a
// network share) or is not available, every read looks as above. Reading never fails (a missing or unreadable
// file reads as empty); a write that cannot be done raises std::system_error. VerificarArquivo
// says what is wrong with the file (missing, not a regular file, UTF-16, binary), for the log.
//
// For the installation check, the file also tells which sections and keys it holds (Entradas),
// which of them the service knows (ChaveConhecida), and whether its permissions keep a password
// it holds from other users (ProblemaDePermissao).
//
// TConfigFile is that file with typed properties and their defaults. No password or key is
// built in: a missing Senha, ChaveSessao or ChaveSenha reads as an empty text, and whoever
// needs it reports it.
//
// Thread-safety: reads may run from any thread; the last reading is shared under a short lock,
// and the file itself is read outside it. The process-wide instance
// (ConfigIni) lives until the process ends; RecriarConfigIni is meant for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/VigiaDeNome.h"

namespace uConfigIni {

class TIniFile {
 public:
  // How long after its modification a file's identity is trusted to tell a change.
  static constexpr int64_t kMargemConfiancaNs = 2'000'000'000;

  explicit TIniFile(std::string arquivo);
  virtual ~TIniFile() = default;
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  std::string FileName() const;

  // What is wrong with the file, naming it, or an empty text when it is a readable text file: no
  // such file (or a folder of that name), not a regular file (a symbolic link, a FIFO, a device),
  // not readable, larger than the reading limit ("grande demais"), UTF-16 with or without BOM, or
  // binary (control bytes other than tab, line breaks and the end-of-file mark). A file that
  // cannot be opened or read is part of the answer, never an exception.
  std::string VerificarArquivo() const;

  // A section header (chave empty) or a key line of the file, in file order, with its line number
  // (from 1). Lines that are neither are left out.
  struct TEntrada {
    std::string secao;
    std::string chave;
    int linha = 0;
  };
  std::vector<TEntrada> Entradas() const;

  // The value of the key; `padrao` only when the key is absent (a key with nothing after '='
  // reads as an empty text).
  std::string ReadString(std::string_view secao, std::string_view chave, std::string_view padrao) const;
  // A text longer than two characters that begins with "0x" (either case), or one beginning with
  // '$', is hexadecimal; anything else is decimal. Absent, empty, not an integer or outside the
  // 32-bit range: `padrao`.
  int ReadInteger(std::string_view secao, std::string_view chave, int padrao) const;
  // An integer by ReadInteger with `padrao` as 0 or 1; any non-zero integer is true.
  bool ReadBool(std::string_view secao, std::string_view chave, bool padrao) const;

  // Stores the value under the key at once: the key's line is rewritten in place, a new key goes
  // after the last key of its section, a new section goes at the end. Other lines keep their
  // bytes. Raises std::system_error when the file cannot be read or written.
  void WriteString(std::string_view secao, std::string_view chave, std::string_view valor);
  void WriteInteger(std::string_view secao, std::string_view chave, int valor);  // decimal text
  void WriteBool(std::string_view secao, std::string_view chave, bool valor);    // 1 or 0

  // How many times the reads found the file changed (or its identity not to be trusted) and read
  // its bytes, as opposed to reusing the last reading.
  uint64_t LeiturasDoArquivo() const;

 protected:
  // Points the object at another file (used by RecriarConfigIni).
  void DefinirArquivo(std::string arquivo);
  // The bytes of the file as the reads see them (empty when it cannot be read).
  std::shared_ptr<const std::string> Conteudo() const;

 private:
  // The file's identity, by lstat.
  struct TIdentidade {
    uint64_t dev = 0;
    uint64_t ino = 0;
    int64_t tamanho = 0;
    int64_t mtime = 0;  // nanoseconds since 1970
    int64_t ctime = 0;
    bool operator==(const TIdentidade&) const = default;
  };
  // The last reading of the file.
  struct TLeitura {
    std::string arquivo;
    TIdentidade id;
    int64_t lida = 0;  // wall-clock time (ns) just before the file was looked at
    std::shared_ptr<const std::string> dados;
    // The watch on the name was set before the file was read: while it hears nothing, the
    // reading stands without a look at the file.
    bool vigiada = false;
  };
  // Forgets the last reading; a reading in progress is not kept either. Caller holds FMutex.
  void Esquecer();

  // Guards FArquivo and the last reading. The look at the file that finds it unchanged runs
  // under it; reading the file does not.
  mutable std::mutex FMutex;
  std::string FArquivo;
  mutable std::optional<TLeitura> FLeitura;
  mutable plataforma::TVigiaDeNome FVigia;
  mutable uint64_t FVigias = 0;  // counts the times the watch was set
  uint64_t FGeracao = 0;         // counts Esquecer: a reading begun before one is not kept
  mutable uint64_t FLeituras = 0;
};

class TConfigFile;

class TConfigFile_Base {
 public:
  explicit TConfigFile_Base(TConfigFile& owner) : FOwner(owner) {}
  virtual ~TConfigFile_Base() = default;

 protected:
  TConfigFile& FOwner;  // not owned
};

// One database-connection section.
class TConfigFile_Conexao : public TConfigFile_Base {
 public:
  static constexpr const char* kCaminhoPadrao = "c:\\orvendo_pafecf\\orvendo.fdb";

  TConfigFile_Conexao(TConfigFile& owner, std::string secao);

  std::string Ip() const;       // default "localhost"
  int Porta() const;            // default 3050
  std::string Caminho() const;  // trimmed; blank or absent gives kCaminhoPadrao
  std::string Senha() const;    // password of "sysdba"; absent gives ""
  // "%s/%d:%s" from Ip, Porta and Caminho.
  std::string GetStringConexao() const;
  // What the section's database is, for the messages that name it: "banco do PDV [BANCO_DADOS]",
  // "banco da retaguarda [ORVENDO]".
  std::string NomeBanco() const;

 protected:
  std::string FSessao;
};

// The back-office section ORVENDO.
class TConfigFile_Orvendo : public TConfigFile_Conexao {
 public:
  explicit TConfigFile_Orvendo(TConfigFile& owner);

  bool Utilizar() const;  // default false
  void SetUtilizar(bool valor);
  std::string ChaveSenha() const;  // absent gives ""
};

class TConfigFile : public TIniFile {
 public:
  explicit TConfigFile(std::string arquivo);
  ~TConfigFile() override;

  bool Debug() const;             // GERAL/LogDetalhado, default false
  bool IgnorarRepetidos() const;  // GERAL/IgnorarRepetidos, default true
  // Debug and IgnorarRepetidos from one reading of the file, for a log write.
  struct TOpcoesLog {
    bool Debug = false;
    bool IgnorarRepetidos = true;
  };
  TOpcoesLog OpcoesLog() const;
  int IntervaloMonitoracao() const;  // GERAL/IntervaloMonitoracao, seconds, default 30
  void SetIntervaloMonitoracao(int segundos);
  std::string ChaveSessao() const;  // GERAL/ChaveSessao, absent gives ""
  // GERAL/GravacaoEmGrupo, default true: the imports write their rows in short transactions of
  // many statements and the exports mark their documents in groups; false commits every
  // statement and every document on its own.
  bool GravacaoEmGrupo() const;

  // Whether a password is set (Senha of BANCO_DADOS or ORVENDO, ChaveSenha).
  bool TemSenha() const;
  // What is wrong with the file's permissions, naming the file and its mode, or an empty text:
  // readable or writable by anyone but its owner. With `so_com_senha`, only when the file holds
  // a password (TemSenha). A file that does not exist has nothing wrong here.
  std::string ProblemaDePermissao(bool so_com_senha) const;

  TConfigFile_Conexao& Conexao() { return *FConexao; }  // BANCO_DADOS
  const TConfigFile_Conexao& Conexao() const { return *FConexao; }
  TConfigFile_Orvendo& Orvendo() { return *FOrvendo; }  // ORVENDO
  const TConfigFile_Orvendo& Orvendo() const { return *FOrvendo; }

 private:
  friend void RecriarConfigIni();
  std::unique_ptr<TConfigFile_Conexao> FConexao;
  std::unique_ptr<TConfigFile_Orvendo> FOrvendo;
  // The log options of the last reading of the file they were taken from.
  mutable std::mutex FMutexOpcoes;
  mutable std::shared_ptr<const std::string> FDadosOpcoes;
  mutable TOpcoesLog FOpcoes;
};

// Whether the service knows the section, and the key in that section (names without regard to
// case): GERAL (LogDetalhado, IgnorarRepetidos, IntervaloMonitoracao, ChaveSessao, GravacaoEmGrupo), BANCO_DADOS
// (Ip, Porta, Caminho, Senha) and ORVENDO (those and Utilizar, ChaveSenha).
bool SecaoConhecida(std::string_view secao);
bool ChaveConhecida(std::string_view secao, std::string_view chave);

// The process-wide instance. Its file is uDiretorios::DiretorioAplicacao() + "config.ini",
// evaluated when the instance is first used.
TConfigFile& ConfigIni();

// For tests: points the process-wide instance at DiretorioAplicacao() + "config.ini" evaluated
// now (after uDiretorios::DefinirDiretorioAplicacao). References to the instance stay valid.
void RecriarConfigIni();

}  // namespace uConfigIni
