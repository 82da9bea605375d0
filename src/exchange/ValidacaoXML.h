// ValidacaoXML: validation of an incoming exchange file against its XSD schema, and the
// reading rules shared by validation and loading.
//
// Parsing is safe for files from outside: no network access, no DTD or external entity loaded,
// no entity substituted (libxml2's amplification limits refuse a "billion laughs" file).
// Validation runs libxml2's push parser over the file in blocks with the schema's validator
// plugged into its events, building no tree, so memory stays bounded whatever the size of the
// file. The same pass counts the root's children by name, so a streamed collection need not
// count them again.
//
// Thread-safety: any thread may call these; libxml2's error hooks are per thread.
#pragma once

#include <stdexcept>
#include <string>

#include "exchange/XMLDocumento.h"

struct _xmlError;
struct _xmlTextReader;

namespace ValidacaoXML {

// A schema file that cannot be read or is not a valid XSD 1.0 schema.
class ErroSchema : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True with `erro` empty when the file is well-formed and valid against the schema. Otherwise
// false with `erro` = "(code) REASON": libxml2's code and message of the first error, the
// message through FuncoesXML::NormalizarMensagem; a file that is missing, empty, not XML or
// wrongly encoded is reported the same way. A schema that cannot be read raises ErroSchema.
bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro);

// ValidarXML that also counts, during the same pass, the root's children by name into
// `contagem` (meaningful when the file is valid).
bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro,
                XMLDocumento::TContagemFilhos& contagem);

// The counting of that pass without the validation: true with the root's name and its children
// by name in `contagem` when the file is well-formed; otherwise false with `erro` = "(code)
// REASON" as ValidarXML gives it.
bool ContarFilhos(const std::string& arquivo, XMLDocumento::TContagemFilhos& contagem, std::string& erro);

// Validates an incoming file against the schema named `nome_schema` in DiretorioSchemas, found
// without regard to letter case as a Windows machine copies it. Raises std::runtime_error
// "Arquivo de schema \"%s\" não encontrado" (the expected path) when there is no such schema, and
// "Arquivo XML inválido %s" (the validator's text) when the file is not valid.
// Returns the counts of the root's children the validating pass made (see
// XMLDocumento::CarregarLista), so that the file is read only twice: validated, then loaded.
XMLDocumento::TContagemFilhos ValidarArquivoRecebido(const std::string& arquivo, const std::string& nome_schema);

// The encoding to impose on the parser for a file, or "" to let it decide: a byte-order mark
// decides, then the encoding of the XML declaration; a file with neither whose bytes are not
// valid UTF-8 is read as "WINDOWS-1252", as the back office's Windows tools write it.
std::string CodificacaoImposta(const std::string& caminho);

// A streaming reader over a file from outside, with the safe options above and the encoding
// CodificacaoImposta decides; null when the file cannot be opened. Freed with xmlFreeTextReader.
_xmlTextReader* AbrirLeitor(const std::string& caminho);

// Collects the first error (not warning) that libxml2 reports on this thread while the object
// lives: it installs itself as the thread's structured error handler, silences libxml2's
// unstructured messages to stderr, and restores the previous handlers on destruction. Handlers given to a parser or validator call Anotar.
class TCapturaErros {
 public:
  // With `instalar` false the object is not installed on the thread and only hears the
  // handlers it is given to.
  explicit TCapturaErros(bool instalar = true);
  ~TCapturaErros();
  TCapturaErros(const TCapturaErros&) = delete;
  TCapturaErros& operator=(const TCapturaErros&) = delete;

  void Anotar(int codigo, int nivel, const char* mensagem);
  bool Houve() const { return houve_; }
  int Codigo() const { return codigo_; }
  // "(code) REASON", the reason normalised; `padrao` stands in when nothing was reported.
  std::string Texto(int codigo_padrao, const std::string& padrao) const;

  // libxml2's structured-error handler (xmlStructuredErrorFunc) for a TCapturaErros context.
  static void Manipulador(void* contexto, _xmlError* erro);

 private:
  bool houve_ = false;
  int codigo_ = 0;
  std::string mensagem_;
  void* anterior_ = nullptr;
  void* contexto_anterior_ = nullptr;
  void* generico_anterior_ = nullptr;
  void* contexto_generico_anterior_ = nullptr;
  bool instalado_ = false;
};

}  // namespace ValidacaoXML
