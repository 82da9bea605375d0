#include "exchange/ValidacaoXML.h"

#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "base/uTexto.h"
#include "exchange/ArquivosXML.h"
#include "exchange/FonteXML.h"
#include "platform/ArquivoAberto.h"
#include "service/uDiretorios.h"

namespace ValidacaoXML {
namespace {

// The one initialisation of libxml2 in the process (see ValidacaoXML.h).
const bool kLibxml2Pronta = (xmlInitParser(), true);

using FonteXML::CodificacaoDecidida;
using FonteXML::TFonte;
using FonteXML::TFonteLeitor;

// Options for files from outside: no network; and, by leaving out XML_PARSE_NOENT,
// XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID and XML_PARSE_HUGE, no external subset or external entity
// read, no entity substituted, and libxml2's size limits in force. A DOCTYPE is refused outright
// by the passes below.
constexpr int kOpcoesLeitura = XML_PARSE_NONET;
constexpr const char* kWindows1252 = "WINDOWS-1252";

struct LiberarSchema {
  void operator()(xmlSchemaPtr s) const { xmlSchemaFree(s); }
};
struct LiberarContextoSchema {
  void operator()(xmlSchemaParserCtxtPtr c) const { xmlSchemaFreeParserCtxt(c); }
};
struct LiberarValidacao {
  void operator()(xmlSchemaValidCtxtPtr c) const { xmlSchemaFreeValidCtxt(c); }
};
struct LiberarDocumento {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using PDoc = std::unique_ptr<xmlDoc, LiberarDocumento>;

}  // namespace

size_t ContarCaracteres(const unsigned char* texto, size_t bytes) {
  return uTexto::ContarCaracteres(std::string_view(reinterpret_cast<const char*>(texto), bytes));
}

// ---------------------------------------------------------------------------------------------

std::string CodificacaoImposta(const plataforma::TArquivoAberto& arquivo) {
  if (CodificacaoDecidida(arquivo)) return {};
  TFonte fonte(arquivo, true);
  fonte.VerificarResto();
  return fonte.Utf8Invalido() ? kWindows1252 : "";
}

std::string CodificacaoImposta(const std::string& caminho) {
  std::optional<plataforma::TArquivoAberto> arquivo;
  try {
    arquivo = plataforma::TArquivoAberto::Abrir(caminho);
  } catch (const plataforma::ErroArquivo&) {
  }
  return arquivo ? CodificacaoImposta(*arquivo) : std::string();
}

// ---------------------------------------------------------------------------------------------

namespace {

// What a pass over a file does besides parsing it.
struct TOpcoes {
  xmlSchemaPtr schema = nullptr;                      // validates against it
  const std::string* arquivo_xsd = nullptr;           // the schema's path, for messages
  XMLDocumento::TContagemFilhos* contagem = nullptr;  // counts the root's children by name
  bool arvore = false;                                // builds the document tree
  size_t maximo_texto = kMaximoTexto;                 // characters of an element's text
  bool ate_raiz = false;                              // reads the prologue only, up to the root's start tag
};

struct TResultado {
  bool ok = false;
  bool recusado = false;  // by a refusal of our own (DTD, text too long)
  std::string erro;       // "(code) REASON" when not ok
  PDoc doc;               // the tree, when built
};

// An element open in the pass, and the characters of text it holds so far.
struct TAberto {
  const xmlChar* nome;  // from the parser's dictionary: lives as long as the pass
  size_t caracteres;
};

// The state of one pass, reached by its handlers as the parser context's _private. The parser
// calls the handlers below; they apply the limits and count, then hand each event on to
// `seguinte` (the validator's handlers, or libxml2's tree builder) with `dados_seguinte`.
struct TPassagem {
  xmlParserCtxtPtr ctxt = nullptr;
  TCapturaErros* captura = nullptr;
  XMLDocumento::TContagemFilhos* contagem = nullptr;
  bool ate_raiz = false;
  bool raiz_vista = false;
  bool recusado = false;
  size_t maximo_texto = kMaximoTexto;
  const xmlSAXHandler* seguinte = nullptr;
  void* dados_seguinte = nullptr;
  std::vector<TAberto> abertos;
  // The parser hands a long text on in pieces (of 300 bytes when it is not ASCII), and libxml2's
  // validator joins each piece to what it holds with a copy, which costs the square of the text.
  // With `juntar`, the pieces after the first are joined here and handed on as one before the
  // next event (at most kMaximoTexto characters are ever held).
  bool juntar = false;
  bool em_texto = false;
  std::string pendente;
  // An exception of a handler (out of memory) cannot cross libxml2: it stops the pass and is
  // raised once the parser is done.
  std::exception_ptr falha;
};

TPassagem& PassagemDe(void* ctx) { return *static_cast<TPassagem*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// Runs a handler's work, keeping what it raises for after the parser.
template <class F>
void Protegido(TPassagem& p, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    if (!p.falha) p.falha = std::current_exception();
    xmlStopParser(p.ctxt);
  }
}

std::string NomeQualificado(const xmlChar* local, const xmlChar* prefixo) {
  std::string nome;
  if (prefixo != nullptr) nome.append(reinterpret_cast<const char*>(prefixo)).push_back(':');
  return nome.append(reinterpret_cast<const char*>(local));
}

// Stops the pass with a refusal of our own. libxml2 lets a SAX handler stop its parser.
void Recusar(TPassagem& p, int codigo, const std::string& mensagem) {
  p.recusado = true;
  p.captura->Anotar(codigo, XML_ERR_FATAL, mensagem.c_str());
  xmlStopParser(p.ctxt);
}

// After an event was handed on: an error the validator found in it ends the pass there.
void Conferir(TPassagem& p) {
  if (p.captura->Houve()) xmlStopParser(p.ctxt);
}

// Hands on the text joined so far, before any other event; false when the pass ended there.
bool Descarregar(TPassagem& p) {
  p.em_texto = false;
  if (!p.pendente.empty()) {
    p.seguinte->characters(p.dados_seguinte, reinterpret_cast<const xmlChar*>(p.pendente.data()),
                           static_cast<int>(p.pendente.size()));
    p.pendente.clear();
    Conferir(p);
  }
  return !p.captura->Houve();
}

// A DOCTYPE: refused before its internal subset (entity declarations) or external subset is read.
void SubconjuntoInterno(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  TPassagem& p = PassagemDe(ctx);
  Protegido(p, [&] { Recusar(p, kErroDTD, "Documento com DTD (DOCTYPE) não é aceito"); });
}

void InicioElemento(void* ctx, const xmlChar* local, const xmlChar* prefixo, const xmlChar* uri, int n_ns,
                    const xmlChar** ns, int n_atributos, int n_padrao, const xmlChar** atributos) {
  TPassagem& p = PassagemDe(ctx);
  Protegido(p, [&] {
    if (p.ate_raiz) {
      p.raiz_vista = true;
      xmlStopParser(p.ctxt);
      return;
    }
    if (p.contagem != nullptr) {
      if (p.abertos.empty()) {
        p.contagem->raiz = NomeQualificado(local, prefixo);
      } else if (p.abertos.size() == 1) {
        const std::string nome = NomeQualificado(local, prefixo);
        auto& nomes = p.contagem->nomes;
        auto it = std::find_if(nomes.begin(), nomes.end(), [&nome](const auto& n) { return n.first == nome; });
        if (it == nomes.end())
          nomes.emplace_back(nome, 1);
        else
          ++it->second;
      }
    }
    p.abertos.push_back({local, 0});
    if (!Descarregar(p)) return;
    if (p.seguinte != nullptr && p.seguinte->startElementNs != nullptr) {
      p.seguinte->startElementNs(p.dados_seguinte, local, prefixo, uri, n_ns, ns, n_atributos, n_padrao, atributos);
      Conferir(p);
    }
  });
}

void FimElemento(void* ctx, const xmlChar* local, const xmlChar* prefixo, const xmlChar* uri) {
  TPassagem& p = PassagemDe(ctx);
  if (!p.abertos.empty()) p.abertos.pop_back();
  if (!Descarregar(p)) return;
  if (p.seguinte != nullptr && p.seguinte->endElementNs != nullptr) {
    p.seguinte->endElementNs(p.dados_seguinte, local, prefixo, uri);
    Conferir(p);
  }
}

// Adds a piece of text to the open element's count; false (and the pass stopped) past the limit.
bool Medir(TPassagem& p, const xmlChar* texto, int bytes) {
  if (p.abertos.empty() || bytes <= 0) return true;
  TAberto& aberto = p.abertos.back();
  aberto.caracteres += ContarCaracteres(texto, static_cast<size_t>(bytes));
  if (aberto.caracteres <= p.maximo_texto) return true;
  Recusar(p, kErroTextoLongo,
          "Texto do elemento \"" + std::string(reinterpret_cast<const char*>(aberto.nome)) + "\" (linha " +
              std::to_string(xmlSAX2GetLineNumber(p.ctxt)) + ") excede o limite de " + std::to_string(kMaximoTexto) +
              " caracteres (1 MiB)");
  return false;
}

// Text and white space (one handler for both, so the parser does not look for ignorable blanks).
void Texto(void* ctx, const xmlChar* texto, int bytes) {
  TPassagem& p = PassagemDe(ctx);
  Protegido(p, [&] {
    if (!Medir(p, texto, bytes)) return;
    if (p.seguinte != nullptr && p.seguinte->characters != nullptr) {
      if (p.juntar && p.em_texto) {
        p.pendente.append(reinterpret_cast<const char*>(texto), static_cast<size_t>(bytes));
        return;
      }
      p.em_texto = true;
      p.seguinte->characters(p.dados_seguinte, texto, bytes);
      Conferir(p);
    }
  });
}

void SecaoCdata(void* ctx, const xmlChar* texto, int bytes) {
  TPassagem& p = PassagemDe(ctx);
  Protegido(p, [&] {
    if (!Medir(p, texto, bytes) || !Descarregar(p)) return;
    if (p.seguinte != nullptr && p.seguinte->cdataBlock != nullptr) {
      p.seguinte->cdataBlock(p.dados_seguinte, texto, bytes);
      Conferir(p);
    }
  });
}

void Referencia(void* ctx, const xmlChar* nome) {
  TPassagem& p = PassagemDe(ctx);
  if (!Descarregar(p)) return;
  if (p.seguinte != nullptr && p.seguinte->reference != nullptr) {
    p.seguinte->reference(p.dados_seguinte, nome);
    Conferir(p);
  }
}

// libxml2's tree builder, which the loading pass hands its events on to.
const xmlSAXHandler& ConstrutorArvore() {
  static const xmlSAXHandler sax = [] {
    xmlSAXHandler s;
    std::memset(&s, 0, sizeof s);
    xmlSAXVersion(&s, 2);
    return s;
  }();
  return sax;
}

struct LiberarAnalisador {
  void operator()(xmlParserCtxtPtr c) const {
    if (c->myDoc != nullptr) xmlFreeDoc(c->myDoc);
    c->myDoc = nullptr;
    xmlFreeParserCtxt(c);
  }
};

// One pass of libxml2's parser over the file, read through `fonte`, with `codificacao` imposed
// when not null. Stopped at the first error, which the result carries.
TResultado Tentar(TFonte& fonte, const TOpcoes& o, const char* codificacao) {
  TResultado r;
  TCapturaErros captura;
  struct TLigada {  // the source reads while this capture lives, and no longer
    TFonte& fonte;
    ~TLigada() { fonte.PararCom(nullptr); }
  } ligada{fonte};
  fonte.PararCom(&captura);

  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);  // the parser's own handling of everything not set here
  if (!o.arvore) {
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
  }
  sax.internalSubset = &SubconjuntoInterno;
  sax.startElementNs = &InicioElemento;
  sax.endElementNs = &FimElemento;
  sax.characters = &Texto;
  sax.ignorableWhitespace = &Texto;
  sax.cdataBlock = &SecaoCdata;
  sax.reference = &Referencia;

  TPassagem p;
  p.captura = &captura;
  p.contagem = o.contagem;
  p.ate_raiz = o.ate_raiz;
  p.maximo_texto = o.maximo_texto;
  if (o.contagem != nullptr) *o.contagem = {};

  std::unique_ptr<xmlParserCtxt, LiberarAnalisador> ctxt(
      xmlCreateIOParserCtxt(&sax, nullptr, &TFonte::Ler, &TFonte::Fechar, &fonte, XML_CHAR_ENCODING_NONE));
  if (!ctxt) throw std::bad_alloc();
  p.ctxt = ctxt.get();
  ctxt->_private = &p;
  xmlCtxtUseOptions(ctxt.get(), o.arvore ? kOpcoesLeitura | XML_PARSE_COMPACT : kOpcoesLeitura);
  ctxt->linenumbers = 1;
  if (codificacao != nullptr) {
    if (xmlCharEncodingHandlerPtr conversor = xmlFindCharEncodingHandler(codificacao)) {
      xmlSwitchToEncoding(ctxt.get(), conversor);
      ctxt->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(codificacao));
    }
  }

  std::unique_ptr<_xmlSchemaValidCtxt, LiberarValidacao> validacao;
  xmlSchemaSAXPlugPtr plug = nullptr;
  if (o.schema != nullptr) {
    validacao.reset(xmlSchemaNewValidCtxt(o.schema));
    if (!validacao) throw ErroSchema("Não foi possível preparar a validação do schema \"" + *o.arquivo_xsd + "\"");
    xmlSchemaSetValidStructuredErrors(validacao.get(), &TCapturaErros::Manipulador, &captura);
    // Plugged on no handler of ours, the validator gives its own handlers, which ours call.
    xmlSAXHandlerPtr sax_validador = nullptr;
    plug = xmlSchemaSAXPlug(validacao.get(), &sax_validador, &p.dados_seguinte);
    if (plug == nullptr) throw ErroSchema("Não foi possível validar com o schema \"" + *o.arquivo_xsd + "\"");
    p.seguinte = sax_validador;
    p.juntar = true;
  } else if (o.arvore) {
    p.seguinte = &ConstrutorArvore();
    p.dados_seguinte = ctxt.get();
  }

  xmlParseDocument(ctxt.get());
  // The parser takes a NUL character after the root element for the end of the input and says
  // nothing of what follows it, where the reader that reads the items refuses it. Refused here as
  // the reader does, so that a file that passes always reads.
  if (!o.ate_raiz && !captura.Houve() && ctxt->wellFormed != 0 && ctxt->input != nullptr &&
      ctxt->input->cur != nullptr && (ctxt->input->cur < ctxt->input->end || !fonte.Fim()))
    captura.Anotar(XML_ERR_DOCUMENT_END, XML_ERR_FATAL, "Extra content at the end of the document");
  const bool valido = validacao == nullptr || xmlSchemaIsValid(validacao.get()) == 1;
  if (plug != nullptr) xmlSchemaSAXUnplug(plug);
  if (p.falha) std::rethrow_exception(p.falha);

  if (o.ate_raiz)
    r.ok = p.raiz_vista && !captura.Houve();
  else
    r.ok = !captura.Houve() && ctxt->wellFormed != 0 && valido &&
           (o.contagem == nullptr || !o.contagem->raiz.empty()) &&
           (!o.arvore || (ctxt->myDoc != nullptr && xmlDocGetRootElement(ctxt->myDoc) != nullptr));
  r.recusado = p.recusado;
  if (!r.ok) {
    r.erro = captura.Texto(XML_ERR_DOCUMENT_EMPTY, "Documento vazio");
  } else if (o.arvore) {
    r.doc.reset(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  return r;
}

// A pass over the whole file under the encoding rule: a file whose start does not decide its
// encoding is read as UTF-8 with its bytes checked on the way, and read again as Windows-1252
// when they are not UTF-8. A pass that ends early (at an error) settles it without reading the
// rest when what was read is ASCII, which both readings see alike, or when the error is a refusal
// of our own, which does not depend on the reading; otherwise the rest of the file is checked.
TResultado Passar(const plataforma::TArquivoAberto& arquivo, const TOpcoes& o) {
  const bool decidida = CodificacaoDecidida(arquivo);
  {
    TFonte fonte(arquivo, !decidida);
    TResultado r = Tentar(fonte, o, nullptr);
    fonte.RelancarFalha();
    if (decidida) return r;
    if (!fonte.Utf8Invalido()) {
      if (fonte.Fim() || !fonte.NaoAscii() || r.recusado) return r;
      fonte.VerificarResto();
      fonte.RelancarFalha();
      if (!fonte.Utf8Invalido()) return r;
    }
  }
  TFonte fonte(arquivo, false);
  TResultado r = Tentar(fonte, o, kWindows1252);
  fonte.RelancarFalha();
  return r;
}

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

// "(code) REASON" for a failure of our own.
std::string Formatar(int codigo, const std::string& mensagem) { return TCapturaErros(false).Texto(codigo, mensagem); }

// The file at a path, opened for the forms that take a path; nullopt with `erro` set when there
// is no such file or it cannot be opened.
std::optional<plataforma::TArquivoAberto> AbrirCaminho(const std::string& caminho, std::string& erro) {
  try {
    std::optional<plataforma::TArquivoAberto> arquivo = plataforma::TArquivoAberto::Abrir(caminho);
    if (!arquivo) erro = Formatar(XML_IO_LOAD_ERROR, "Não foi possível abrir o arquivo " + caminho);
    return arquivo;
  } catch (const plataforma::ErroArquivo& e) {
    erro = Formatar(XML_IO_LOAD_ERROR, e.what());
    return std::nullopt;
  }
}

// One validating pass over the file; `arquivo` null stands for a file that could not be opened,
// whose `erro` is already set (the schema is still read first, so a bad schema always raises).
bool Validar(const plataforma::TArquivoAberto* arquivo, const std::string& arquivo_xsd, std::string& erro,
             XMLDocumento::TContagemFilhos* contagem) {
  const auto schema = LerSchema(arquivo_xsd);
  if (arquivo == nullptr) return false;
  erro.clear();
  TOpcoes o;
  o.schema = schema.get();
  o.arquivo_xsd = &arquivo_xsd;
  o.contagem = contagem;
  TResultado r = Passar(*arquivo, o);
  if (!r.ok) erro = std::move(r.erro);
  return r.ok;
}

bool ValidarCaminho(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro,
                    XMLDocumento::TContagemFilhos* contagem) {
  erro.clear();
  std::string falha;
  const std::optional<plataforma::TArquivoAberto> arquivo = AbrirCaminho(arquivo_xml, falha);
  const bool ok = Validar(arquivo ? &*arquivo : nullptr, arquivo_xsd, erro, contagem);
  if (!arquivo) erro = falha;
  return ok;
}

}  // namespace

bool ValidarXML(const plataforma::TArquivoAberto& arquivo, const std::string& arquivo_xsd, std::string& erro) {
  return Validar(&arquivo, arquivo_xsd, erro, nullptr);
}

bool ValidarXML(const plataforma::TArquivoAberto& arquivo, const std::string& arquivo_xsd, std::string& erro,
                XMLDocumento::TContagemFilhos& contagem) {
  return Validar(&arquivo, arquivo_xsd, erro, &contagem);
}

bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro) {
  return ValidarCaminho(arquivo_xml, arquivo_xsd, erro, nullptr);
}

bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro,
                XMLDocumento::TContagemFilhos& contagem) {
  return ValidarCaminho(arquivo_xml, arquivo_xsd, erro, &contagem);
}

bool ContarFilhos(const plataforma::TArquivoAberto& arquivo, XMLDocumento::TContagemFilhos& contagem,
                  std::string& erro) {
  erro.clear();
  TOpcoes o;
  o.contagem = &contagem;
  TResultado r = Passar(arquivo, o);
  if (!r.ok) erro = std::move(r.erro);
  return r.ok;
}

bool ContarFilhos(const std::string& arquivo, XMLDocumento::TContagemFilhos& contagem, std::string& erro) {
  contagem = {};
  const std::optional<plataforma::TArquivoAberto> aberto = AbrirCaminho(arquivo, erro);
  return aberto && ContarFilhos(*aberto, contagem, erro);
}

XMLDocumento::TContagemFilhos ValidarArquivoRecebido(const plataforma::TArquivoAberto& arquivo,
                                                     const std::string& nome_schema) {
  const std::string pasta = uDiretorios::DiretorioSchemas();
  const std::string schema = ArquivosXML::LocalizarArquivo(pasta, nome_schema);
  if (schema.empty()) throw std::runtime_error("Arquivo de schema \"" + pasta + nome_schema + "\" não encontrado");
  std::string erro;
  XMLDocumento::TContagemFilhos contagem;
  if (!ValidarXML(arquivo, schema, erro, contagem)) throw std::runtime_error("Arquivo XML inválido " + erro);
  return contagem;
}

XMLDocumento::TContagemFilhos ValidarArquivoRecebido(const std::string& arquivo, const std::string& nome_schema) {
  std::string falha;
  const std::optional<plataforma::TArquivoAberto> aberto = AbrirCaminho(arquivo, falha);
  if (aberto) return ValidarArquivoRecebido(*aberto, nome_schema);
  // The schema is looked for first, as when the file is there.
  const std::string pasta = uDiretorios::DiretorioSchemas();
  if (ArquivosXML::LocalizarArquivo(pasta, nome_schema).empty())
    throw std::runtime_error("Arquivo de schema \"" + pasta + nome_schema + "\" não encontrado");
  throw std::runtime_error("Arquivo XML inválido " + falha);
}

_xmlDoc* CarregarArvore(const plataforma::TArquivoAberto& arquivo, std::string& erro, size_t maximo_texto) {
  erro.clear();
  TOpcoes o;
  o.arvore = true;
  o.maximo_texto = maximo_texto;
  TResultado r = Passar(arquivo, o);
  if (!r.ok) {
    erro = std::move(r.erro);
    return nullptr;
  }
  return r.doc.release();
}

_xmlTextReader* AbrirLeitor(std::shared_ptr<const plataforma::TArquivoAberto> arquivo) {
  if (!arquivo) return nullptr;
  const std::string codificacao = CodificacaoImposta(*arquivo);
  const char* imposta = codificacao.empty() ? nullptr : codificacao.c_str();
  {
    TFonte fonte(*arquivo, false);
    TOpcoes o;
    o.ate_raiz = true;
    const TResultado r = Tentar(fonte, o, imposta);
    fonte.RelancarFalha();
    if (!r.ok)
      throw XMLDocumento::ErroXML("Não foi possível ler o arquivo XML \"" + arquivo->Caminho() + "\": " + r.erro);
  }
  const std::string url = arquivo->Caminho();
  auto* fonte = new TFonteLeitor(std::move(arquivo));
  // The reader owns the source from here on (it closes it even when it cannot be made).
  return xmlReaderForIO(&TFonte::Ler, &TFonteLeitor::Fechar, fonte, url.c_str(), imposta, kOpcoesLeitura);
}

_xmlTextReader* AbrirLeitor(const std::string& caminho) {
  std::string erro;
  std::optional<plataforma::TArquivoAberto> arquivo = AbrirCaminho(caminho, erro);
  if (!arquivo) return nullptr;
  return AbrirLeitor(std::make_shared<const plataforma::TArquivoAberto>(std::move(*arquivo)));
}

}  // namespace ValidacaoXML
