#include "exchange/ValidacaoXML.h"

#include "exchange/ArquivosXML.h"
#include "service/uFuncoes.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "service/FuncoesXML.h"
#include "service/uTexto.h"

namespace ValidacaoXML {
namespace {

// Options for files from outside: no network; and, by leaving out XML_PARSE_NOENT,
// XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID and XML_PARSE_HUGE, no external subset or external entity
// read, no entity substituted, and libxml2's size and amplification limits in force.
constexpr int kOpcoesLeitura = XML_PARSE_NONET;

struct LiberarSchema {
  void operator()(xmlSchemaPtr s) const { xmlSchemaFree(s); }
};
struct LiberarContextoSchema {
  void operator()(xmlSchemaParserCtxtPtr c) const { xmlSchemaFreeParserCtxt(c); }
};
struct LiberarValidacao {
  void operator()(xmlSchemaValidCtxtPtr c) const { xmlSchemaFreeValidCtxt(c); }
};

// Whether the whole file is valid UTF-8, read in blocks so memory stays small. A sequence cut
// at the end of a block is carried into the next one.
bool ArquivoUtf8Valido(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  if (!in) return true;  // the parser reports the missing file
  std::string pendente;
  std::string bloco(1 << 16, '\0');
  while (in) {
    in.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    const size_t lidos = static_cast<size_t>(in.gcount());
    if (lidos == 0) break;
    std::string dados = pendente;
    dados.append(bloco.data(), lidos);
    // Keep back an incomplete sequence at the end (at most 3 bytes of one).
    size_t corte = dados.size();
    for (size_t volta = 1; volta <= 3 && volta <= dados.size(); ++volta) {
      const unsigned char c = static_cast<unsigned char>(dados[dados.size() - volta]);
      if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
      const size_t tamanho = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (tamanho > volta) corte = dados.size() - volta;
      break;
    }
    if (!uTexto::Utf8Valido(std::string_view(dados).substr(0, corte))) return false;
    pendente = dados.substr(corte);
  }
  return pendente.empty();
}

void IgnorarErroGenerico(void*, const char*, ...) {}

}  // namespace

// ---------------------------------------------------------------------------------------------

TCapturaErros::TCapturaErros(bool instalar) : instalado_(instalar) {
  if (!instalar) return;
  anterior_ = reinterpret_cast<void*>(xmlStructuredError);
  contexto_anterior_ = xmlStructuredErrorContext;
  generico_anterior_ = reinterpret_cast<void*>(xmlGenericError);
  contexto_generico_anterior_ = xmlGenericErrorContext;
  xmlSetStructuredErrorFunc(this, &TCapturaErros::Manipulador);
  // libxml2's unstructured notes ("Unimplemented block ...") would go to stderr; the service
  // reports through its log only.
  xmlSetGenericErrorFunc(nullptr, &IgnorarErroGenerico);
}

TCapturaErros::~TCapturaErros() {
  if (!instalado_) return;
  xmlSetStructuredErrorFunc(contexto_anterior_, reinterpret_cast<xmlStructuredErrorFunc>(anterior_));
  xmlSetGenericErrorFunc(contexto_generico_anterior_, reinterpret_cast<xmlGenericErrorFunc>(generico_anterior_));
}

void TCapturaErros::Anotar(int codigo, int nivel, const char* mensagem) {
  if (houve_ || nivel < XML_ERR_ERROR) return;
  houve_ = true;
  codigo_ = codigo;
  mensagem_ = mensagem != nullptr ? mensagem : "";
}

void TCapturaErros::Manipulador(void* contexto, _xmlError* erro) {
  if (contexto == nullptr || erro == nullptr) return;
  static_cast<TCapturaErros*>(contexto)->Anotar(erro->code, erro->level, erro->message);
}

std::string TCapturaErros::Texto(int codigo_padrao, const std::string& padrao) const {
  const int codigo = houve_ ? codigo_ : codigo_padrao;
  const std::string& mensagem = houve_ && !mensagem_.empty() ? mensagem_ : padrao;
  char prefixo[32];
  std::snprintf(prefixo, sizeof prefixo, "(%d) ", codigo);
  return prefixo + FuncoesXML::NormalizarMensagem(mensagem);
}

// ---------------------------------------------------------------------------------------------

std::string CodificacaoImposta(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  if (!in) return {};
  std::string inicio(1024, '\0');
  in.read(inicio.data(), static_cast<std::streamsize>(inicio.size()));
  inicio.resize(static_cast<size_t>(in.gcount()));
  in.close();

  const auto comeca = [&inicio](std::string_view s) { return inicio.compare(0, s.size(), s) == 0; };
  // Byte-order marks (UTF-8, UTF-16, UTF-32) and UTF-16/32 without one: the parser knows them.
  if (comeca("\xEF\xBB\xBF") || comeca("\xFE\xFF") || comeca("\xFF\xFE") ||
      comeca(std::string_view("\0\0\xFE\xFF", 4)) || comeca(std::string_view("<\0", 2)) ||
      comeca(std::string_view("\0<", 2)))
    return {};
  if (comeca("<?xml")) {
    const size_t fim = inicio.find("?>");
    const std::string declaracao = inicio.substr(0, fim);
    if (declaracao.find("encoding") != std::string::npos) return {};
  }
  return ArquivoUtf8Valido(caminho) ? std::string() : std::string("WINDOWS-1252");
}

// ---------------------------------------------------------------------------------------------

namespace {

// One pass of libxml2's push parser over a file from outside, fed in blocks of 64 KiB, with the
// safe options above and the encoding CodificacaoImposta decides. The handler `sax` is copied
// and `dados` reaches its callbacks as the parser context's _private. Errors reach the thread's
// structured error handler (see TCapturaErros).
class TAnalisador {
 public:
  TAnalisador(const std::string& caminho, const xmlSAXHandler& sax, void* dados);
  ~TAnalisador();
  TAnalisador(const TAnalisador&) = delete;
  TAnalisador& operator=(const TAnalisador&) = delete;

  // False when the file cannot be opened (nothing is reported then).
  bool Aberto() const { return contexto_ != nullptr; }
  xmlParserCtxt* Contexto() const { return contexto_; }
  // Feeds the file to the end, stopping early once `parar(dados)` is true after a block; true
  // when the whole file was read and the parser told it has ended. A read error of the file
  // stops it too.
  bool Ler(bool (*parar)(void*), void* dados);
  // Whether the parser found the document well-formed so far.
  bool BemFormado() const;

 private:
  std::ifstream in_;
  xmlParserCtxt* contexto_ = nullptr;
};

}  // namespace

TAnalisador::TAnalisador(const std::string& caminho, const xmlSAXHandler& sax, void* dados)
    : in_(caminho, std::ios::binary) {
  if (!in_) return;
  const std::string codificacao = CodificacaoImposta(caminho);
  // The first bytes go in with the context, as libxml2 detects the encoding from them.
  char inicio[4];
  in_.read(inicio, sizeof inicio);
  const int lidos = static_cast<int>(in_.gcount());
  contexto_ = xmlCreatePushParserCtxt(const_cast<xmlSAXHandler*>(&sax), nullptr, inicio, lidos, caminho.c_str());
  if (contexto_ == nullptr) throw std::bad_alloc();
  contexto_->_private = dados;
  contexto_->linenumbers = 1;
  xmlCtxtUseOptions(contexto_, kOpcoesLeitura);
  if (!codificacao.empty()) {
    xmlCharEncodingHandlerPtr conversor = xmlFindCharEncodingHandler(codificacao.c_str());
    if (conversor != nullptr) xmlSwitchToEncoding(contexto_, conversor);
  }
}

TAnalisador::~TAnalisador() {
  if (contexto_ != nullptr) {
    if (contexto_->myDoc != nullptr) xmlFreeDoc(contexto_->myDoc);
    contexto_->myDoc = nullptr;
    xmlFreeParserCtxt(contexto_);
  }
}

bool TAnalisador::Ler(bool (*parar)(void*), void* dados) {
  if (contexto_ == nullptr) return false;
  std::unique_ptr<char[]> bloco(new char[1 << 16]);
  while (in_) {
    if (parar != nullptr && parar(dados)) return false;
    in_.read(bloco.get(), 1 << 16);
    const int lidos = static_cast<int>(in_.gcount());
    if (lidos > 0) xmlParseChunk(contexto_, bloco.get(), lidos, 0);
  }
  if (in_.bad() || (parar != nullptr && parar(dados))) return false;
  xmlParseChunk(contexto_, nullptr, 0, 1);
  return true;
}

bool TAnalisador::BemFormado() const { return contexto_ != nullptr && contexto_->wellFormed != 0; }

// ---------------------------------------------------------------------------------------------

_xmlTextReader* AbrirLeitor(const std::string& caminho) {
  const std::string codificacao = CodificacaoImposta(caminho);
  return xmlReaderForFile(caminho.c_str(), codificacao.empty() ? nullptr : codificacao.c_str(), kOpcoesLeitura);
}

namespace {

// What the validating pass gathers besides the validator's verdict: the root's name and how
// many children of each name it has.
struct TPassagem {
  TCapturaErros* captura = nullptr;
  XMLDocumento::TContagemFilhos* contagem = nullptr;
  int profundidade = 0;
};

TPassagem* PassagemDe(void* ctx) { return static_cast<TPassagem*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

std::string NomeQualificado(const xmlChar* local, const xmlChar* prefixo) {
  std::string nome;
  if (prefixo != nullptr) nome.append(reinterpret_cast<const char*>(prefixo)).push_back(':');
  return nome.append(reinterpret_cast<const char*>(local));
}

// Element and text events that build no tree: the validator plugged in front of them does the
// work; these only count.
void InicioElemento(void* ctx, const xmlChar* local, const xmlChar* prefixo, const xmlChar*, int, const xmlChar**,
                    int, int, const xmlChar**) {
  TPassagem* p = PassagemDe(ctx);
  if (p->contagem != nullptr) {
    if (p->profundidade == 0) {
      p->contagem->raiz = NomeQualificado(local, prefixo);
    } else if (p->profundidade == 1) {
      const std::string nome = NomeQualificado(local, prefixo);
      auto& nomes = p->contagem->nomes;
      auto it = std::find_if(nomes.begin(), nomes.end(), [&nome](const auto& n) { return n.first == nome; });
      if (it == nomes.end())
        nomes.emplace_back(nome, 1);
      else
        ++it->second;
    }
  }
  ++p->profundidade;
}
void FimElemento(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { --PassagemDe(ctx)->profundidade; }
void IgnorarTexto(void*, const xmlChar*, int) {}

bool HouveErro(void* passagem) { return static_cast<TPassagem*>(passagem)->captura->Houve(); }

// The schema: a failure here is the caller's, not the document's.
std::unique_ptr<_xmlSchema, LiberarSchema> LerSchema(const std::string& arquivo_xsd) {
  std::unique_ptr<_xmlSchema, LiberarSchema> schema;
  TCapturaErros captura;
  std::unique_ptr<_xmlSchemaParserCtxt, LiberarContextoSchema> contexto(xmlSchemaNewParserCtxt(arquivo_xsd.c_str()));
  if (contexto) {
    xmlSchemaSetParserStructuredErrors(contexto.get(), &TCapturaErros::Manipulador, &captura);
    schema.reset(xmlSchemaParse(contexto.get()));
  }
  if (!schema)
    throw ErroSchema("Não foi possível ler o schema \"" + arquivo_xsd +
                     "\": " + captura.Texto(XML_SCHEMAP_FAILED_LOAD, "schema inválido"));
  return schema;
}

// The pass the validation and the counting share: the push parser over the file, its element
// events counted into `contagem` (when given), with the schema's validator `validacao` (when
// given) plugged in front of them; stopped at the first error, which `captura` holds. True when
// the file was read to its end without an error; `aberto` tells whether it could be opened.
bool Percorrer(const std::string& arquivo, _xmlSchemaValidCtxt* validacao, const std::string& arquivo_xsd,
               TCapturaErros& captura, XMLDocumento::TContagemFilhos* contagem, bool& aberto) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);  // keeps the parser's own DTD and entity handling
  sax.startElementNs = &InicioElemento;
  sax.endElementNs = &FimElemento;
  sax.characters = &IgnorarTexto;
  sax.ignorableWhitespace = &IgnorarTexto;
  sax.cdataBlock = &IgnorarTexto;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.reference = nullptr;
  TPassagem passagem;
  passagem.captura = &captura;
  passagem.contagem = contagem;
  if (contagem != nullptr) *contagem = {};
  TAnalisador analisador(arquivo, sax, &passagem);
  aberto = analisador.Aberto();
  if (!aberto) return false;
  if (validacao == nullptr) return analisador.Ler(&HouveErro, &passagem) && !captura.Houve() && analisador.BemFormado();

  // The validator takes the parser's events and hands them on to the handler above; it is
  // unplugged before the parser goes, which gets its own handler back.
  xmlParserCtxtPtr ctxt = analisador.Contexto();
  xmlSchemaSAXPlugPtr plug = xmlSchemaSAXPlug(validacao, &ctxt->sax, &ctxt->userData);
  if (plug == nullptr) throw ErroSchema("Não foi possível validar com o schema \"" + arquivo_xsd + "\"");
  const bool lido = analisador.Ler(&HouveErro, &passagem);
  xmlSchemaSAXUnplug(plug);
  return lido && !captura.Houve() && analisador.BemFormado() && xmlSchemaIsValid(validacao) == 1;
}

// One validating pass over the file.
bool Validar(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro,
             XMLDocumento::TContagemFilhos* contagem) {
  erro.clear();
  const auto schema = LerSchema(arquivo_xsd);

  TCapturaErros captura;
  std::unique_ptr<_xmlSchemaValidCtxt, LiberarValidacao> validacao(xmlSchemaNewValidCtxt(schema.get()));
  if (!validacao) throw ErroSchema("Não foi possível preparar a validação do schema \"" + arquivo_xsd + "\"");
  xmlSchemaSetValidStructuredErrors(validacao.get(), &TCapturaErros::Manipulador, &captura);

  bool aberto = false;
  if (Percorrer(arquivo_xml, validacao.get(), arquivo_xsd, captura, contagem, aberto)) return true;
  erro = aberto ? captura.Texto(XML_ERR_DOCUMENT_EMPTY, "Documento vazio")
                : captura.Texto(XML_IO_LOAD_ERROR, "Não foi possível abrir o arquivo " + arquivo_xml);
  return false;
}

}  // namespace

bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro) {
  return Validar(arquivo_xml, arquivo_xsd, erro, nullptr);
}

bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro,
                XMLDocumento::TContagemFilhos& contagem) {
  return Validar(arquivo_xml, arquivo_xsd, erro, &contagem);
}

bool ContarFilhos(const std::string& arquivo, XMLDocumento::TContagemFilhos& contagem, std::string& erro) {
  erro.clear();
  TCapturaErros captura;
  bool aberto = false;
  if (Percorrer(arquivo, nullptr, {}, captura, &contagem, aberto) && !contagem.raiz.empty()) return true;
  erro = aberto ? captura.Texto(XML_ERR_DOCUMENT_EMPTY, "Documento vazio")
                : captura.Texto(XML_IO_LOAD_ERROR, "Não foi possível abrir o arquivo");
  return false;
}

XMLDocumento::TContagemFilhos ValidarArquivoRecebido(const std::string& arquivo, const std::string& nome_schema) {
  const std::string pasta = uFuncoes::DiretorioSchemas();
  const std::string schema = ArquivosXML::LocalizarArquivo(pasta, nome_schema);
  if (schema.empty()) throw std::runtime_error("Arquivo de schema \"" + pasta + nome_schema + "\" não encontrado");
  std::string erro;
  XMLDocumento::TContagemFilhos contagem;
  if (!ValidarXML(arquivo, schema, erro, contagem)) throw std::runtime_error("Arquivo XML inválido " + erro);
  return contagem;
}

}  // namespace ValidacaoXML
