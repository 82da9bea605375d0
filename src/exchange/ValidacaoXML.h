// ValidacaoXML: validation of an incoming exchange file against its XSD schema, and the
// reading rules shared by validation and loading.
//
// An incoming file is read through one opened plataforma::TArquivoAberto: every entry point has
// a form that takes the opened file and reads that file only (with pread, from a position of its
// own), never the name again, so a newer file moved into place meanwhile is neither validated nor
// loaded in its place. The forms that take a path open the file and call those.
//
// Parsing is safe for files from outside: no network access, nothing loaded from outside the
// file, and no entity ever expanded: exchange documents have no DTD, so a document with a
// DOCTYPE declaration (internal subset or not) is refused as soon as the declaration is met,
// before its internal or external subset is read ("(9001) DOCUMENTO COM DTD (DOCTYPE) NÃO É
// ACEITO"). The text of an element is at most kMaximoTexto characters; a longer one is refused
// when the limit is passed ("(9002) TEXTO DO ELEMENTO ..."). A pass stops at its first error and
// reads no further, so validation, counting and loading take bounded memory whatever the file
// holds, and a refused file is not read past the point of its refusal.
//
// Validation runs libxml2's parser over the file with the schema's validator plugged into its
// events, building no tree. The same pass counts the root's children by name, so a streamed
// collection need not count them again. A malformed file gets libxml2's own report of it
// ("(4) DOCUMENT IS EMPTY", "(77) PREMATURE END OF DATA IN TAG ...", "(4) START TAG EXPECTED,
// '<' NOT FOUND"), as xmllint gives it.
//
// Encoding: a byte-order mark decides, then the encoding of the XML declaration; a file with
// neither whose bytes are not valid UTF-8 is read as "WINDOWS-1252", as the back office's Windows
// tools write it. A pass reads such a file as UTF-8 while checking its bytes, and reads it again
// as Windows-1252 only when they turn out not to be UTF-8.
//
// A read of an opened file that fails (an I/O error) raises plataforma::ErroArquivo: it is no
// fault of the document, and a later cycle may read it. (The forms that take a path report a
// file that cannot be opened as they report an invalid one.)
//
// Thread-safety: any thread may call these; libxml2's error hooks are per thread.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "exchange/XMLDocumento.h"

struct _xmlDoc;
struct _xmlError;
struct _xmlTextReader;

namespace plataforma {
class TArquivoAberto;
}

namespace ValidacaoXML {

// A schema file that cannot be read or is not a valid XSD 1.0 schema.
class ErroSchema : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest element text accepted, in characters (1 MiB).
constexpr size_t kMaximoTexto = 1048576;
// The codes of the two refusals of our own, beside libxml2's codes.
constexpr int kErroDTD = 9001;
constexpr int kErroTextoLongo = 9002;

// True with `erro` empty when the file is well-formed and valid against the schema. Otherwise
// false with `erro` = "(code) REASON": libxml2's code and message of the first error (or one of
// the refusals above), the message through FuncoesXML::NormalizarMensagem; a file that is
// missing, empty, not XML or wrongly encoded is reported the same way. A schema that cannot be
// read raises ErroSchema.
bool ValidarXML(const plataforma::TArquivoAberto& arquivo, const std::string& arquivo_xsd, std::string& erro);
bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro);

// ValidarXML that also counts, during the same pass, the root's children by name into
// `contagem` (meaningful when the file is valid).
bool ValidarXML(const plataforma::TArquivoAberto& arquivo, const std::string& arquivo_xsd, std::string& erro,
                XMLDocumento::TContagemFilhos& contagem);
bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro,
                XMLDocumento::TContagemFilhos& contagem);

// The counting of that pass without the validation: true with the root's name and its children
// by name in `contagem` when the file is well-formed (and has no DTD and no text too long);
// otherwise false with `erro` = "(code) REASON" as ValidarXML gives it.
bool ContarFilhos(const plataforma::TArquivoAberto& arquivo, XMLDocumento::TContagemFilhos& contagem,
                  std::string& erro);
bool ContarFilhos(const std::string& arquivo, XMLDocumento::TContagemFilhos& contagem, std::string& erro);

// Validates an incoming file against the schema named `nome_schema` in DiretorioSchemas, found
// without regard to letter case as a Windows machine copies it (the schema is ours and is read by
// its path). Raises std::runtime_error "Arquivo de schema \"%s\" não encontrado" (the expected
// path) when there is no such schema, and "Arquivo XML inválido %s" (the validator's text) when
// the file is not valid.
// Returns the counts of the root's children the validating pass made (see
// XMLDocumento::CarregarLista), so that the file is read only twice: validated, then loaded.
XMLDocumento::TContagemFilhos ValidarArquivoRecebido(const plataforma::TArquivoAberto& arquivo,
                                                     const std::string& nome_schema);
XMLDocumento::TContagemFilhos ValidarArquivoRecebido(const std::string& arquivo, const std::string& nome_schema);

// The encoding to impose on the parser for a file, or "" to let it decide: a byte-order mark
// decides, then the encoding of the XML declaration; a file with neither whose bytes are not
// valid UTF-8 is read as "WINDOWS-1252". Deciding that last case reads the whole file (in blocks).
std::string CodificacaoImposta(const plataforma::TArquivoAberto& arquivo);
std::string CodificacaoImposta(const std::string& caminho);  // "" when the file cannot be opened

// A streaming reader over a file from outside, with the safe options above and the encoding
// CodificacaoImposta decides; freed with xmlFreeTextReader. The reader keeps the file open (it
// holds `arquivo`) for as long as it lives. Before the reader is made, the file's prologue is
// read up to the root's start tag: a DOCTYPE or a malformed prologue raises XMLDocumento::ErroXML
// "Não foi possível ler o arquivo XML \"<path>\": (code) REASON". libxml2's reader keeps each
// text under its own limit of 10 MB; the 1 MiB limit is the caller's to check on what it reads
// (XMLDocumento's streamed collections do). A failed read of the file makes the reader fail.
_xmlTextReader* AbrirLeitor(std::shared_ptr<const plataforma::TArquivoAberto> arquivo);
// The same for a path: null when there is no such file or it cannot be opened.
_xmlTextReader* AbrirLeitor(const std::string& caminho);

// The document tree of a file, read by a pass under the same rules, its texts limited to
// `maximo_texto` characters (see XMLDocumento::TXMLDocumento::Carregar); freed with xmlFreeDoc.
// Null with `erro` = "(code) REASON" when the file is not well-formed or is refused.
_xmlDoc* CarregarArvore(const plataforma::TArquivoAberto& arquivo, std::string& erro,
                        size_t maximo_texto = kMaximoTexto);

// The number of characters of a UTF-8 text, libxml2's, counted by uTexto::ContarCaracteres.
size_t ContarCaracteres(const unsigned char* texto, size_t bytes);

// The error that keeps an XSD file from loading as a schema ("não foi possível lê-lo" when it
// cannot be read), or "" when it loads. Our own file, parsed without network access.
std::string ErroDoSchema(const std::string& caminho);

// libxml2's global state is made ready once, when the program starts (in ValidacaoXML.cpp, the
// unit every reader and writer of documents links), before any thread of ours parses or writes
// a document: no other code initialises the library.

// Collects the first error (not warning) that libxml2 reports on this thread while the object
// lives: it installs itself as the thread's structured error handler, silences libxml2's
// unstructured messages to stderr, and restores the previous handlers on destruction. Handlers
// given to a parser or validator call Anotar.
class TCapturaErros {
 public:
  // With `instalar` false the object is not installed on the thread and only hears the
  // handlers it is given to.
  explicit TCapturaErros(bool instalar = true);
  ~TCapturaErros();
  TCapturaErros(const TCapturaErros&) = delete;
  TCapturaErros& operator=(const TCapturaErros&) = delete;

  void Anotar(int codigo, int nivel, const char* mensagem);
  bool Houve() const { return FHouve; }
  int Codigo() const { return FCodigo; }
  // "(code) REASON", the reason normalised; `padrao` stands in when nothing was reported.
  std::string Texto(int codigo_padrao, const std::string& padrao) const;

  // libxml2's structured-error handler (xmlStructuredErrorFunc) for a TCapturaErros context.
  static void Manipulador(void* contexto, _xmlError* erro);

 private:
  bool FHouve = false;
  int FCodigo = 0;
  std::string FMensagem;
  void* FAnterior = nullptr;
  void* FContextoAnterior = nullptr;
  void* FGenericoAnterior = nullptr;
  void* FContextoGenericoAnterior = nullptr;
  bool FInstalado = false;
};

}  // namespace ValidacaoXML
