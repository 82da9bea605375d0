#include "exchange/XMLDocumento.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "exchange/ValidacaoXML.h"
#include "exchange/ValoresXML.h"
#include "service/FuncoesXML.h"
#include "base/uTexto.h"

namespace XMLDocumento {
namespace {

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

bool EhElemento(const xmlNode* n, std::string_view nome) {
  return n->type == XML_ELEMENT_NODE && n->name != nullptr &&
         std::string_view(reinterpret_cast<const char*>(n->name)) == nome;
}

bool ControleProibido(unsigned char b) { return b < 0x20 && b != '\t' && b != '\n' && b != '\r'; }

// The text as XML 1.0 can carry it, in UTF-8 (what libxml2 takes): a character outside XML's
// Char production (controls other than TAB, LF and CR; U+FFFE, U+FFFF), a surrogate, an overlong
// form and a byte that does not begin or complete a UTF-8 sequence are each written as '?', so
// a written document always parses back.
std::string TextoXML(std::string_view texto) {
  size_t i = 0;
  while (i < texto.size() && static_cast<unsigned char>(texto[i]) < 0x80 &&
         !ControleProibido(static_cast<unsigned char>(texto[i])))
    ++i;
  if (i == texto.size()) return std::string(texto);
  std::string saida(texto.substr(0, i));
  saida.reserve(texto.size());
  while (i < texto.size()) {
    const auto b0 = static_cast<unsigned char>(texto[i]);
    if (b0 < 0x80) {
      saida.push_back(ControleProibido(b0) ? '?' : static_cast<char>(b0));
      ++i;
      continue;
    }
    // A sequence that is not UTF-8, or cut short, stands for one character as far as it goes.
    const uTexto::TSequenciaUtf8 seq = uTexto::LerUtf8(texto, i);
    if (seq.tipo == uTexto::TSequenciaUtf8::Valido && seq.codigo != 0xFFFE && seq.codigo != 0xFFFF)
      saida.append(texto.substr(i, seq.bytes));
    else
      saida.push_back('?');
    i += seq.bytes;
  }
  return saida;
}

// The root's own text and each element's text in an item, against the limit of the reading rules.
void VerificarTextos(const xmlNode* elemento, const std::string& caminho) {
  size_t caracteres = 0;
  for (const xmlNode* n = elemento->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      VerificarTextos(n, caminho);
    } else if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content != nullptr) {
      caracteres += ValidacaoXML::ContarCaracteres(n->content, std::strlen(reinterpret_cast<const char*>(n->content)));
    }
  }
  if (caracteres > ValidacaoXML::kMaximoTexto) {
    char codigo[32];
    std::snprintf(codigo, sizeof codigo, "(%d) ", ValidacaoXML::kErroTextoLongo);
    throw ErroXML("Não foi possível ler o arquivo XML \"" + caminho + "\": " + codigo +
                  FuncoesXML::NormalizarMensagem(
                      "Texto do elemento \"" + std::string(reinterpret_cast<const char*>(elemento->name)) +
                      "\" (linha " + std::to_string(xmlGetLineNo(elemento)) + ") excede o limite de " +
                      std::to_string(ValidacaoXML::kMaximoTexto) + " caracteres (1 MiB)"));
  }
}

[[noreturn]] void ErroValor(std::string_view nome, const std::string& texto, const char* o_que) {
  throw ErroXML("Elemento \"" + std::string(nome) + "\": '" + texto + "' não é " + o_que);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TXMLDocumento::~TXMLDocumento() {
  if (FProprio) xmlFreeDoc(FDoc);
}

std::shared_ptr<const plataforma::TArquivoAberto> AbrirArquivo(const std::string& caminho) {
  std::optional<plataforma::TArquivoAberto> arquivo;
  std::string motivo = "Não foi possível abrir o arquivo";
  try {
    arquivo = plataforma::TArquivoAberto::Abrir(caminho);
  } catch (const plataforma::ErroArquivo& e) {
    motivo = e.what();
  }
  if (!arquivo) {
    char codigo[32];
    std::snprintf(codigo, sizeof codigo, "(%d) ", XML_IO_LOAD_ERROR);
    throw ErroXML("Não foi possível ler o arquivo XML \"" + caminho + "\": " + codigo +
                  FuncoesXML::NormalizarMensagem(motivo));
  }
  return std::make_shared<const plataforma::TArquivoAberto>(std::move(*arquivo));
}

PDocumento TXMLDocumento::Carregar(const plataforma::TArquivoAberto& arquivo, TLimiteTexto limite) {
  std::string erro;
  xmlDocPtr doc = ValidacaoXML::CarregarArvore(
      arquivo, erro, limite == TLimiteTexto::Recebido ? ValidacaoXML::kMaximoTexto : SIZE_MAX);
  if (doc == nullptr) throw ErroXML("Não foi possível ler o arquivo XML \"" + arquivo.Caminho() + "\": " + erro);
  return PDocumento(new TXMLDocumento(doc));
}

PDocumento TXMLDocumento::Carregar(const std::string& caminho, TLimiteTexto limite) {
  return Carregar(*AbrirArquivo(caminho), limite);
}

PDocumento TXMLDocumento::Adotar(_xmlDoc* doc) {
  if (doc == nullptr) throw std::invalid_argument("Documento XML nulo");
  return PDocumento(new TXMLDocumento(doc));
}

PDocumento TXMLDocumento::Criar(std::string_view raiz, std::string_view codificacao) {
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc == nullptr) throw std::bad_alloc();
  PDocumento documento(new TXMLDocumento(doc));
  const std::string nome(raiz);
  xmlNodePtr no = xmlNewDocNode(doc, nullptr, X(nome), nullptr);
  if (no == nullptr) throw std::bad_alloc();
  xmlDocSetRootElement(doc, no);
  if (!codificacao.empty()) doc->encoding = xmlStrdup(X(std::string(codificacao)));
  return documento;
}

std::string TXMLDocumento::Texto() const {
  // A document without a declared encoding is written in UTF-8 with the declaration
  // '<?xml version="1.0"?>'; libxml2 would otherwise write its non-ASCII characters as
  // references. A declared encoding is named in the declaration libxml2 writes.
  const bool declarada = FDoc->encoding != nullptr;
  ValidacaoXML::TCapturaErros captura;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) throw std::bad_alloc();
  xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer, declarada ? reinterpret_cast<const char*>(FDoc->encoding) : "UTF-8",
                                        declarada ? 0 : XML_SAVE_NO_DECL);
  long gravados = -1;
  if (ctxt != nullptr) {
    gravados = xmlSaveDoc(ctxt, FDoc);
    if (xmlSaveClose(ctxt) < 0) gravados = -1;
  }
  std::string texto = declarada ? "" : "<?xml version=\"1.0\"?>\n";
  if (gravados >= 0 && !captura.Houve())
    texto.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  if (gravados < 0 || captura.Houve())
    throw ErroXML("Não foi possível gerar o texto do documento XML: " +
                  captura.Texto(XML_ERR_UNSUPPORTED_ENCODING, "codificação " + Codificacao()));
  return texto;
}

std::string TXMLDocumento::Codificacao() const {
  return FDoc->encoding != nullptr ? reinterpret_cast<const char*>(FDoc->encoding) : "";
}

_xmlNode* TXMLDocumento::Raiz() const { return xmlDocGetRootElement(FDoc); }

// ---------------------------------------------------------------------------------------------

TXMLNode::TXMLNode(PDocumento documento, _xmlNode* no) : FDocumento(std::move(documento)), FNo(no) {
  if (!FDocumento || FNo == nullptr) throw ErroXML("Elemento XML inexistente");
}

std::string TXMLNode::NodeName() const { return reinterpret_cast<const char*>(FNo->name); }

_xmlNode* TXMLNode::ProcurarFilho(std::string_view nome) const {
  for (xmlNodePtr n = FNo->children; n != nullptr; n = n->next)
    if (EhElemento(n, nome)) return n;
  return nullptr;
}

_xmlNode* TXMLNode::ObterFilho(std::string_view nome) {
  if (xmlNodePtr n = ProcurarFilho(nome)) return n;
  xmlNodePtr n = xmlNewDocNode(FNo->doc, nullptr, X(std::string(nome)), nullptr);
  if (n == nullptr) throw std::bad_alloc();
  xmlAddChild(FNo, n);
  FDocumento->Alterado();
  return n;
}

std::string TXMLNode::LerTexto(std::string_view nome) const {
  xmlNodePtr n = ProcurarFilho(nome);
  if (n == nullptr || n->children == nullptr) return {};
  // The usual element holds one text node: its text is taken as it stands.
  const xmlNode* unico = n->children;
  if (unico->next == nullptr && unico->type == XML_TEXT_NODE)
    return unico->content != nullptr ? std::string(reinterpret_cast<const char*>(unico->content)) : std::string();
  xmlChar* conteudo = xmlNodeGetContent(n);
  if (conteudo == nullptr) return {};
  std::string texto(reinterpret_cast<const char*>(conteudo));
  xmlFree(conteudo);
  return texto;
}

int64_t TXMLNode::LerInteiro(std::string_view nome) const {
  const std::string texto = LerTexto(nome);
  if (auto v = uTexto::TextoParaInteiroDecimal(texto)) return *v;
  ErroValor(nome, texto, "um valor inteiro válido");
}

double TXMLNode::LerDecimal(std::string_view nome) const { return ValoresXML::TextoParaValor(LerTexto(nome)); }

double TXMLNode::LerDecimalObrigatorio(std::string_view nome) const {
  const std::string texto = LerTexto(nome);
  if (uTexto::Aparar(texto).empty()) ErroValor(nome, texto, "um valor decimal válido");
  return ValoresXML::TextoParaValor(texto);
}

DataHora::TDateTime TXMLNode::LerData(std::string_view nome) const {
  const std::string texto = LerTexto(nome);
  if (auto v = DataHora::TextoParaDataHora(texto)) return *v;
  ErroValor(nome, texto, "uma data válida");
}

DataHora::TDateTime TXMLNode::LerDataHora(std::string_view nome) const {
  const std::string texto = LerTexto(nome);
  if (auto v = DataHora::TextoParaDataHora(texto)) return *v;
  ErroValor(nome, texto, "uma data e hora válida");
}

void TXMLNode::GravarTexto(std::string_view nome, std::string_view valor) {
  xmlNodePtr n = ObterFilho(nome);
  xmlNodeSetContent(n, nullptr);  // frees the old children
  const std::string texto = TextoXML(valor);
  // Added as a text node, so '&' and '<' are escaped when saved rather than parsed here.
  if (!texto.empty()) xmlNodeAddContentLen(n, X(texto), static_cast<int>(texto.size()));
}

void TXMLNode::GravarInteiro(std::string_view nome, int64_t valor) { GravarTexto(nome, std::to_string(valor)); }

void TXMLNode::GravarDecimal(std::string_view nome, double valor, int casas) {
  GravarTexto(nome, ValoresXML::ValorParaTexto(valor, casas));
}

void TXMLNode::GravarData(std::string_view nome, DataHora::TDateTime valor) {
  GravarTexto(nome, ValoresXML::DataParaTexto(valor));
}

void TXMLNode::GravarDataHora(std::string_view nome, DataHora::TDateTime valor) {
  GravarTexto(nome, ValoresXML::DataHoraParaTexto(valor));
}

// ---------------------------------------------------------------------------------------------

// A collection streamed from its file: one libxml2 reader kept on the current item, which is
// bound where the reader expanded it, in the reader's document.
class TFonteItens {
 public:
  // `total` below zero: the items are counted here, in a pass of their own.
  TFonteItens(std::shared_ptr<const plataforma::TArquivoAberto> arquivo, std::string raiz, std::string tag, int total)
      : FArquivo(std::move(arquivo)), FCaminho(FArquivo->Caminho()), FRaiz(std::move(raiz)), FTag(std::move(tag)) {
    FTotal = total >= 0 ? total : Contar();
  }

  int Total() const { return FTotal; }

  // The item at `indice` (0..Total-1): its document and its element.
  std::pair<PDocumento, _xmlNode*> Item(int indice) {
    if (indice == FIndiceAtual && FNoAtual != nullptr) return {FAtual, FNoAtual};
    ValidacaoXML::TCapturaErros captura;
    if (!FPassagem || indice < FIndiceAtual) {
      FPassagem.reset();
      FAtual.reset();
      FNoAtual = nullptr;
      auto p = std::make_shared<TPassagem>();
      bool vazio = false;
      p->leitor = Abrir(p->erros, captura, vazio);
      FPassagem = std::move(p);
      FTextoRaiz = 0;
      FIndiceAtual = -1;
      FSobreItem = false;
      FFim = vazio;
    }
    xmlTextReaderPtr r = FPassagem->leitor.get();
    while (FIndiceAtual < indice) {
      // The reader frees an item once it moves past it; one whose handle is still held is kept
      // (with its document and reader) for as long as the handle lives.
      if (FNoAtual != nullptr && FAtual.use_count() > 1) {
        xmlTextReaderPreserve(r);
        FAtual.reset();
      }
      FNoAtual = nullptr;
      if (FFim || !ProximoItem(r, FSobreItem, FPassagem->erros, captura)) {
        FFim = true;
        throw ErroXML("O arquivo \"" + FCaminho + "\" terminou antes do item " + std::to_string(indice) + " de \"" +
                      FTag + "\"");
      }
      ++FIndiceAtual;
    }
    xmlNodePtr no = xmlTextReaderExpand(r);
    if (no == nullptr || FPassagem->erros.Houve()) Falhar(FPassagem->erros, captura);
    VerificarTextos(no, FCaminho);
    if (!FAtual) {
      // From here on the document is ours to free (after the reader): the reader leaves it.
      if (FPassagem->doc == nullptr) FPassagem->doc = xmlTextReaderCurrentDoc(r);
      if (FPassagem->doc == nullptr) Falhar(FPassagem->erros, captura);
      std::shared_ptr<TPassagem> passagem = FPassagem;
      FAtual = PDocumento(new TXMLDocumento(FPassagem->doc, false), [passagem](TXMLDocumento* d) { delete d; });
    }
    FNoAtual = no;
    return {FAtual, FNoAtual};
  }

 private:
  struct LiberarLeitor {
    void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
  };
  using Leitor = std::unique_ptr<xmlTextReader, LiberarLeitor>;

  // One pass over the file. Item handles share it, so the reader and the nodes it kept live as
  // long as any of them.
  struct TPassagem {
    ValidacaoXML::TCapturaErros erros{false};  // outlives the reader reporting to it
    xmlDocPtr doc = nullptr;                   // taken from the reader once an item is bound
    Leitor leitor;
    TPassagem() = default;
    TPassagem(const TPassagem&) = delete;
    TPassagem& operator=(const TPassagem&) = delete;
    ~TPassagem() {
      leitor.reset();
      if (doc != nullptr) xmlFreeDoc(doc);
    }
  };

  [[noreturn]] void Falhar(const ValidacaoXML::TCapturaErros& leitor, const ValidacaoXML::TCapturaErros& global) {
    const ValidacaoXML::TCapturaErros& c = leitor.Houve() ? leitor : global;
    throw ErroXML("Não foi possível ler o arquivo XML \"" + FCaminho +
                  "\": " + c.Texto(XML_ERR_DOCUMENT_EMPTY, "Documento vazio"));
  }

  // A reader on the first child of the root element; `vazio` when the root has none.
  Leitor Abrir(ValidacaoXML::TCapturaErros& erros, ValidacaoXML::TCapturaErros& global, bool& vazio) {
    Leitor r(ValidacaoXML::AbrirLeitor(FArquivo));
    if (!r) Falhar(erros, global);
    xmlTextReaderSetStructuredErrorHandler(r.get(), &ValidacaoXML::TCapturaErros::Manipulador, &erros);
    int ret;
    while ((ret = xmlTextReaderRead(r.get())) == 1 && xmlTextReaderNodeType(r.get()) != XML_READER_TYPE_ELEMENT) {
    }
    if (ret != 1 || erros.Houve()) Falhar(erros, global);
    const std::string nome = reinterpret_cast<const char*>(xmlTextReaderConstName(r.get()));
    if (nome != FRaiz)
      throw ErroXML("Elemento raiz \"" + nome + "\" no arquivo \"" + FCaminho + "\"; esperado \"" + FRaiz + "\"");
    vazio = xmlTextReaderIsEmptyElement(r.get()) == 1;
    if (!vazio && xmlTextReaderRead(r.get()) != 1) Falhar(erros, global);
    return r;
  }

  // Moves to the next item element under the root, past the current one when the reader sits on
  // one; false at the end of the root.
  bool ProximoItem(xmlTextReaderPtr r, bool& sobre_item, const ValidacaoXML::TCapturaErros& erros,
                   const ValidacaoXML::TCapturaErros& global) {
    int ret = 1;
    if (sobre_item) {
      ret = xmlTextReaderNext(r);
      sobre_item = false;
    }
    for (;; ret = xmlTextReaderNext(r)) {
      if (ret < 0 || erros.Houve() || global.Houve()) Falhar(erros, global);
      if (ret == 0 || xmlTextReaderDepth(r) < 1) return false;
      if (xmlTextReaderDepth(r) != 1) continue;
      const int tipo = xmlTextReaderNodeType(r);
      if (tipo == XML_READER_TYPE_ELEMENT && FTag == reinterpret_cast<const char*>(xmlTextReaderConstName(r))) {
        sobre_item = true;
        return true;
      }
      if (tipo == XML_READER_TYPE_TEXT || tipo == XML_READER_TYPE_CDATA || tipo == XML_READER_TYPE_WHITESPACE ||
          tipo == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)
        MedirTextoRaiz(xmlTextReaderConstValue(r));
    }
  }

  // The root's own text between its children, against the limit of the reading rules.
  void MedirTextoRaiz(const xmlChar* texto) {
    if (texto == nullptr) return;
    FTextoRaiz += ValidacaoXML::ContarCaracteres(texto, std::strlen(reinterpret_cast<const char*>(texto)));
    if (FTextoRaiz <= ValidacaoXML::kMaximoTexto) return;
    char codigo[32];
    std::snprintf(codigo, sizeof codigo, "(%d) ", ValidacaoXML::kErroTextoLongo);
    throw ErroXML("Não foi possível ler o arquivo XML \"" + FCaminho + "\": " + codigo +
                  FuncoesXML::NormalizarMensagem("Texto do elemento \"" + FRaiz + "\" excede o limite de " +
                                                 std::to_string(ValidacaoXML::kMaximoTexto) + " caracteres (1 MiB)"));
  }

  // One pass over the whole file: counts the items and checks that the file is well-formed,
  // building no tree, under the same safe options and encoding rule as the reader.
  int Contar() {
    TContagemFilhos contagem;
    std::string erro;
    const bool lido = ValidacaoXML::ContarFilhos(*FArquivo, contagem, erro);
    if (!contagem.raiz.empty() && contagem.raiz != FRaiz)
      throw ErroXML("Elemento raiz \"" + contagem.raiz + "\" no arquivo \"" + FCaminho + "\"; esperado \"" + FRaiz +
                    "\"");
    if (!lido) throw ErroXML("Não foi possível ler o arquivo XML \"" + FCaminho + "\": " + erro);
    return contagem.Quantos(FTag);
  }

  std::shared_ptr<const plataforma::TArquivoAberto> FArquivo;
  std::string FCaminho, FRaiz, FTag;
  int FTotal = 0;
  size_t FTextoRaiz = 0;  // characters of the root's own text read in this pass
  std::shared_ptr<TPassagem> FPassagem;
  int FIndiceAtual = -1;
  bool FSobreItem = false;
  bool FFim = false;
  PDocumento FAtual;             // the document handle given out for the current item
  _xmlNode* FNoAtual = nullptr;  // the current item, once expanded
};

// ---------------------------------------------------------------------------------------------

TXMLNodeCollection::TXMLNodeCollection(PDocumento documento, _xmlNode* no, std::string item_tag)
    : TXMLNode(std::move(documento), no), FItemTag(std::move(item_tag)) {}

int TContagemFilhos::Quantos(std::string_view nome) const {
  for (const auto& [n, quantos] : nomes)
    if (n == nome) return quantos;
  return 0;
}

void TXMLNodeCollection::LerDoArquivo(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                                      const TContagemFilhos* contagem) {
  if (!arquivo) throw std::invalid_argument("Arquivo XML nulo");
  if (contagem != nullptr && contagem->raiz != NodeName())
    throw ErroXML("Elemento raiz \"" + contagem->raiz + "\" no arquivo \"" + arquivo->Caminho() + "\"; esperado \"" +
                  NodeName() + "\"");
  FFonte = std::make_shared<TFonteItens>(std::move(arquivo), NodeName(), FItemTag,
                                         contagem != nullptr ? contagem->Quantos(FItemTag) : -1);
}

void TXMLNodeCollection::LerDoArquivo(const std::string& caminho, const TContagemFilhos* contagem) {
  LerDoArquivo(AbrirArquivo(caminho), contagem);
}

void TXMLNodeCollection::SomenteEmMemoria(const char* operacao) const {
  if (FFonte)
    throw std::logic_error(std::string(operacao) + ": a lista \"" + FItemTag + "\" foi aberta somente para leitura");
}

const std::vector<_xmlNode*>& TXMLNodeCollection::Itens() const {
  if (FGeracaoItens != OwnerDocument()->Geracao()) {
    FItens.clear();
    for (xmlNodePtr n = No()->children; n != nullptr; n = n->next)
      if (EhElemento(n, FItemTag)) FItens.push_back(n);
    FGeracaoItens = OwnerDocument()->Geracao();
  }
  return FItens;
}

int TXMLNodeCollection::Count() const { return FFonte ? FFonte->Total() : static_cast<int>(Itens().size()); }

TXMLNodeCollection::TRefItem TXMLNodeCollection::RefItem(int indice) const {
  const int total = Count();
  if (indice < 0 || indice >= total)
    throw std::out_of_range("Índice " + std::to_string(indice) + " fora dos limites da lista \"" + FItemTag + "\" (" +
                            std::to_string(total) + " itens)");
  if (FFonte) {
    auto [doc, no] = FFonte->Item(indice);
    return {std::move(doc), no};
  }
  return {OwnerDocument(), Itens()[static_cast<size_t>(indice)]};
}

TXMLNodeCollection::TRefItem TXMLNodeCollection::AdicionarItem() {
  SomenteEmMemoria("Add");
  xmlNodePtr n = xmlNewDocNode(No()->doc, nullptr, X(FItemTag), nullptr);
  if (n == nullptr) throw std::bad_alloc();
  xmlAddChild(No(), n);
  OwnerDocument()->Alterado();
  return {OwnerDocument(), n};
}

TXMLNodeCollection::TRefItem TXMLNodeCollection::InserirItem(int indice) {
  SomenteEmMemoria("Insert");
  if (indice == Count()) return AdicionarItem();
  xmlNodePtr seguinte = RefItem(indice).no;
  xmlNodePtr n = xmlNewDocNode(No()->doc, nullptr, X(FItemTag), nullptr);
  if (n == nullptr) throw std::bad_alloc();
  xmlAddPrevSibling(seguinte, n);
  OwnerDocument()->Alterado();
  return {OwnerDocument(), n};
}

void TXMLNodeCollection::Delete(int indice) {
  SomenteEmMemoria("Delete");
  xmlNodePtr n = RefItem(indice).no;
  xmlUnlinkNode(n);
  xmlFreeNode(n);
  OwnerDocument()->Alterado();
}

void TXMLNodeCollection::Clear() {
  SomenteEmMemoria("Clear");
  const std::vector<_xmlNode*> itens = Itens();
  for (xmlNodePtr n : itens) {
    xmlUnlinkNode(n);
    xmlFreeNode(n);
  }
  OwnerDocument()->Alterado();
}

}  // namespace XMLDocumento
