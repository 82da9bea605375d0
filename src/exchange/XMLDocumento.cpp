#include "exchange/XMLDocumento.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "exchange/ValidacaoXML.h"
#include "exchange/ValoresXML.h"
#include "service/uTexto.h"

namespace XMLDocumento {
namespace {

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

bool EhElemento(const xmlNode* n, std::string_view nome) {
  return n->type == XML_ELEMENT_NODE && n->name != nullptr &&
         std::string_view(reinterpret_cast<const char*>(n->name)) == nome;
}

// Text handed to libxml2 must be UTF-8; stray bytes of an 8-bit text are taken as Windows-1252.
std::string Utf8(std::string_view texto) {
  if (uTexto::Utf8Valido(texto)) return std::string(texto);
  std::string saida;
  for (size_t pos = 0; pos < texto.size();) uTexto::AcrescentarUtf8(saida, uTexto::ProximoCodigo(texto, pos));
  return saida;
}

[[noreturn]] void ErroValor(std::string_view nome, const std::string& texto, const char* o_que) {
  throw ErroXML("Elemento \"" + std::string(nome) + "\": '" + texto + "' não é " + o_que);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TXMLDocumento::~TXMLDocumento() { xmlFreeDoc(doc_); }

PDocumento TXMLDocumento::Carregar(const std::string& caminho) {
  ValidacaoXML::TCapturaErros captura;
  const std::string codificacao = ValidacaoXML::CodificacaoImposta(caminho);
  xmlDocPtr doc = xmlReadFile(caminho.c_str(), codificacao.empty() ? nullptr : codificacao.c_str(),
                              XML_PARSE_NONET | XML_PARSE_COMPACT);
  if (doc != nullptr && !captura.Houve() && xmlDocGetRootElement(doc) != nullptr)
    return PDocumento(new TXMLDocumento(doc));
  xmlFreeDoc(doc);
  throw ErroXML("Não foi possível ler o arquivo XML \"" + caminho +
                "\": " + captura.Texto(XML_ERR_DOCUMENT_EMPTY, "Documento vazio"));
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
  const bool declarada = doc_->encoding != nullptr;
  ValidacaoXML::TCapturaErros captura;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) throw std::bad_alloc();
  xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer, declarada ? reinterpret_cast<const char*>(doc_->encoding) : "UTF-8",
                                        declarada ? 0 : XML_SAVE_NO_DECL);
  long gravados = -1;
  if (ctxt != nullptr) {
    gravados = xmlSaveDoc(ctxt, doc_);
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
  return doc_->encoding != nullptr ? reinterpret_cast<const char*>(doc_->encoding) : "";
}

_xmlNode* TXMLDocumento::Raiz() const { return xmlDocGetRootElement(doc_); }

// ---------------------------------------------------------------------------------------------

TXMLNode::TXMLNode(PDocumento documento, _xmlNode* no) : documento_(std::move(documento)), no_(no) {
  if (!documento_ || no_ == nullptr) throw ErroXML("Elemento XML inexistente");
}

std::string TXMLNode::NodeName() const { return reinterpret_cast<const char*>(no_->name); }

_xmlNode* TXMLNode::ProcurarFilho(std::string_view nome) const {
  for (xmlNodePtr n = no_->children; n != nullptr; n = n->next)
    if (EhElemento(n, nome)) return n;
  return nullptr;
}

_xmlNode* TXMLNode::ObterFilho(std::string_view nome) {
  if (xmlNodePtr n = ProcurarFilho(nome)) return n;
  xmlNodePtr n = xmlNewDocNode(no_->doc, nullptr, X(std::string(nome)), nullptr);
  if (n == nullptr) throw std::bad_alloc();
  xmlAddChild(no_, n);
  documento_->Alterado();
  return n;
}

std::string TXMLNode::LerTexto(std::string_view nome) const {
  xmlNodePtr n = ProcurarFilho(nome);
  if (n == nullptr) return {};
  xmlChar* conteudo = xmlNodeGetContent(n);
  if (conteudo == nullptr) return {};
  std::string texto(reinterpret_cast<const char*>(conteudo));
  xmlFree(conteudo);
  return texto;
}

int64_t TXMLNode::LerInteiro(std::string_view nome) const {
  const std::string texto = LerTexto(nome);
  if (auto v = ValoresXML::TextoParaInteiro(texto)) return *v;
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
  if (auto v = ValoresXML::TextoParaDataHora(texto)) return *v;
  ErroValor(nome, texto, "uma data válida");
}

DataHora::TDateTime TXMLNode::LerDataHora(std::string_view nome) const {
  const std::string texto = LerTexto(nome);
  if (auto v = ValoresXML::TextoParaDataHora(texto)) return *v;
  ErroValor(nome, texto, "uma data e hora válida");
}

void TXMLNode::GravarTexto(std::string_view nome, std::string_view valor) {
  xmlNodePtr n = ObterFilho(nome);
  xmlNodeSetContent(n, nullptr);  // frees the old children
  const std::string texto = Utf8(valor);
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

// A collection streamed from its file: one libxml2 reader kept on the current item, each item
// copied out into a document of its own.
class TFonteItens {
 public:
  TFonteItens(std::string caminho, std::string raiz, std::string tag)
      : caminho_(std::move(caminho)), raiz_(std::move(raiz)), tag_(std::move(tag)) {
    total_ = Contar();
  }

  int Total() const { return total_; }

  // The item at `indice` (0..Total-1), as the root of a document of its own.
  PDocumento Item(int indice) {
    if (indice == indice_atual_ && atual_) return atual_;
    ValidacaoXML::TCapturaErros captura;
    if (!leitor_ || indice < indice_atual_) {
      leitor_.reset();
      erros_leitor_ = std::make_unique<ValidacaoXML::TCapturaErros>(false);
      bool vazio = false;
      leitor_ = Abrir(*erros_leitor_, captura, vazio);
      indice_atual_ = -1;
      sobre_item_ = false;
      fim_ = vazio;
      atual_.reset();
    }
    while (indice_atual_ < indice) {
      if (fim_ || !ProximoItem(leitor_.get(), sobre_item_, *erros_leitor_, captura)) {
        fim_ = true;
        throw ErroXML("O arquivo \"" + caminho_ + "\" terminou antes do item " + std::to_string(indice) +
                      " de \"" + tag_ + "\"");
      }
      ++indice_atual_;
    }
    xmlNodePtr no = xmlTextReaderExpand(leitor_.get());
    if (no == nullptr) Falhar(*erros_leitor_, captura);
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc == nullptr) throw std::bad_alloc();
    atual_ = TXMLDocumento::Adotar(doc);
    xmlDocSetRootElement(doc, Copiar(no, doc));
    return atual_;
  }

 private:
  struct LiberarLeitor {
    void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
  };
  using Leitor = std::unique_ptr<xmlTextReader, LiberarLeitor>;

  [[noreturn]] void Falhar(const ValidacaoXML::TCapturaErros& leitor, const ValidacaoXML::TCapturaErros& global) {
    const ValidacaoXML::TCapturaErros& c = leitor.Houve() ? leitor : global;
    throw ErroXML("Não foi possível ler o arquivo XML \"" + caminho_ +
                  "\": " + c.Texto(XML_ERR_DOCUMENT_EMPTY, "Documento vazio"));
  }

  // A reader on the first child of the root element; `vazio` when the root has none.
  Leitor Abrir(ValidacaoXML::TCapturaErros& erros, ValidacaoXML::TCapturaErros& global, bool& vazio) {
    Leitor r(ValidacaoXML::AbrirLeitor(caminho_));
    if (!r) Falhar(erros, global);
    xmlTextReaderSetStructuredErrorHandler(r.get(), &ValidacaoXML::TCapturaErros::Manipulador, &erros);
    int ret;
    while ((ret = xmlTextReaderRead(r.get())) == 1 && xmlTextReaderNodeType(r.get()) != XML_READER_TYPE_ELEMENT) {
    }
    if (ret != 1 || erros.Houve()) Falhar(erros, global);
    const std::string nome = reinterpret_cast<const char*>(xmlTextReaderConstName(r.get()));
    if (nome != raiz_)
      throw ErroXML("Elemento raiz \"" + nome + "\" no arquivo \"" + caminho_ + "\"; esperado \"" + raiz_ + "\"");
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
      if (xmlTextReaderDepth(r) == 1 && xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT &&
          tag_ == reinterpret_cast<const char*>(xmlTextReaderConstName(r))) {
        sobre_item = true;
        return true;
      }
    }
  }

  // One pass over the whole file: counts the items and checks that the file is well-formed.
  int Contar() {
    ValidacaoXML::TCapturaErros global;
    ValidacaoXML::TCapturaErros erros(false);
    bool vazio = false;
    Leitor r = Abrir(erros, global, vazio);
    int n = 0;
    bool sobre_item = false;
    if (!vazio)
      while (ProximoItem(r.get(), sobre_item, erros, global)) ++n;
    int ret;
    while ((ret = xmlTextReaderRead(r.get())) == 1) {
    }
    if (ret < 0 || erros.Houve() || global.Houve()) Falhar(erros, global);
    return n;
  }

  // Copies an element with its child elements and text; an entity reference becomes the text
  // the document declared for it, so the copy needs nothing of the original document.
  static xmlNodePtr Copiar(xmlNodePtr no, xmlDocPtr doc) {
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, no->name, nullptr);
    if (e == nullptr) throw std::bad_alloc();
    for (xmlNodePtr c = no->children; c != nullptr; c = c->next) {
      switch (c->type) {
        case XML_ELEMENT_NODE:
          xmlAddChild(e, Copiar(c, doc));
          break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          if (c->content != nullptr) xmlNodeAddContent(e, c->content);
          break;
        case XML_ENTITY_REF_NODE:
          if (xmlChar* t = xmlNodeGetContent(c)) {
            xmlNodeAddContent(e, t);
            xmlFree(t);
          }
          break;
        default:  // comments and processing instructions carry no value
          break;
      }
    }
    return e;
  }

  std::string caminho_, raiz_, tag_;
  int total_ = 0;
  std::unique_ptr<ValidacaoXML::TCapturaErros> erros_leitor_;  // outlives the reader using it
  Leitor leitor_;
  int indice_atual_ = -1;
  bool sobre_item_ = false;
  bool fim_ = false;
  PDocumento atual_;
};

// ---------------------------------------------------------------------------------------------

TXMLNodeCollection::TXMLNodeCollection(PDocumento documento, _xmlNode* no, std::string item_tag)
    : TXMLNode(std::move(documento), no), item_tag_(std::move(item_tag)) {}

void TXMLNodeCollection::LerDoArquivo(const std::string& caminho) {
  fonte_ = std::make_shared<TFonteItens>(caminho, NodeName(), item_tag_);
}

void TXMLNodeCollection::SomenteEmMemoria(const char* operacao) const {
  if (fonte_)
    throw std::logic_error(std::string(operacao) + ": a lista \"" + item_tag_ + "\" foi aberta somente para leitura");
}

const std::vector<_xmlNode*>& TXMLNodeCollection::Itens() const {
  if (geracao_itens_ != OwnerDocument()->Geracao()) {
    itens_.clear();
    for (xmlNodePtr n = No()->children; n != nullptr; n = n->next)
      if (EhElemento(n, item_tag_)) itens_.push_back(n);
    geracao_itens_ = OwnerDocument()->Geracao();
  }
  return itens_;
}

int TXMLNodeCollection::Count() const { return fonte_ ? fonte_->Total() : static_cast<int>(Itens().size()); }

TXMLNodeCollection::TRefItem TXMLNodeCollection::RefItem(int indice) const {
  const int total = Count();
  if (indice < 0 || indice >= total)
    throw std::out_of_range("Índice " + std::to_string(indice) + " fora dos limites da lista \"" + item_tag_ +
                            "\" (" + std::to_string(total) + " itens)");
  if (fonte_) {
    PDocumento doc = fonte_->Item(indice);
    _xmlNode* no = doc->Raiz();
    return {std::move(doc), no};
  }
  return {OwnerDocument(), Itens()[static_cast<size_t>(indice)]};
}

TXMLNodeCollection::TRefItem TXMLNodeCollection::AdicionarItem() {
  SomenteEmMemoria("Add");
  xmlNodePtr n = xmlNewDocNode(No()->doc, nullptr, X(item_tag_), nullptr);
  if (n == nullptr) throw std::bad_alloc();
  xmlAddChild(No(), n);
  OwnerDocument()->Alterado();
  return {OwnerDocument(), n};
}

TXMLNodeCollection::TRefItem TXMLNodeCollection::InserirItem(int indice) {
  SomenteEmMemoria("Insert");
  if (indice == Count()) return AdicionarItem();
  xmlNodePtr seguinte = RefItem(indice).no;
  xmlNodePtr n = xmlNewDocNode(No()->doc, nullptr, X(item_tag_), nullptr);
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
