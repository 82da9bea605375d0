#include "exchange/XMLDocumento.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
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

TXMLDocumento::~TXMLDocumento() {
  if (proprio_) xmlFreeDoc(doc_);
}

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

// A collection streamed from its file: one libxml2 reader kept on the current item, which is
// bound where the reader expanded it, in the reader's document.
class TFonteItens {
 public:
  // `total` below zero: the items are counted here, in a pass of their own.
  TFonteItens(std::string caminho, std::string raiz, std::string tag, int total)
      : caminho_(std::move(caminho)), raiz_(std::move(raiz)), tag_(std::move(tag)) {
    total_ = total >= 0 ? total : Contar();
  }

  int Total() const { return total_; }

  // The item at `indice` (0..Total-1): its document and its element.
  std::pair<PDocumento, _xmlNode*> Item(int indice) {
    if (indice == indice_atual_ && no_atual_ != nullptr) return {atual_, no_atual_};
    ValidacaoXML::TCapturaErros captura;
    if (!passagem_ || indice < indice_atual_) {
      passagem_.reset();
      atual_.reset();
      no_atual_ = nullptr;
      auto p = std::make_shared<TPassagem>();
      bool vazio = false;
      p->leitor = Abrir(p->erros, captura, vazio);
      passagem_ = std::move(p);
      indice_atual_ = -1;
      sobre_item_ = false;
      fim_ = vazio;
    }
    xmlTextReaderPtr r = passagem_->leitor.get();
    while (indice_atual_ < indice) {
      // The reader frees an item once it moves past it; one whose handle is still held is kept
      // (with its document and reader) for as long as the handle lives.
      if (no_atual_ != nullptr && atual_.use_count() > 1) {
        xmlTextReaderPreserve(r);
        atual_.reset();
      }
      no_atual_ = nullptr;
      if (fim_ || !ProximoItem(r, sobre_item_, passagem_->erros, captura)) {
        fim_ = true;
        throw ErroXML("O arquivo \"" + caminho_ + "\" terminou antes do item " + std::to_string(indice) +
                      " de \"" + tag_ + "\"");
      }
      ++indice_atual_;
    }
    xmlNodePtr no = xmlTextReaderExpand(r);
    if (no == nullptr || passagem_->erros.Houve()) Falhar(passagem_->erros, captura);
    if (!atual_) {
      // From here on the document is ours to free (after the reader): the reader leaves it.
      if (passagem_->doc == nullptr) passagem_->doc = xmlTextReaderCurrentDoc(r);
      if (passagem_->doc == nullptr) Falhar(passagem_->erros, captura);
      std::shared_ptr<TPassagem> passagem = passagem_;
      atual_ = PDocumento(new TXMLDocumento(passagem_->doc, false),
                          [passagem](TXMLDocumento* d) { delete d; });
    }
    no_atual_ = no;
    return {atual_, no_atual_};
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

  // One pass over the whole file: counts the items and checks that the file is well-formed,
  // building no tree, under the same safe options and encoding rule as the reader.
  int Contar() {
    TContagemFilhos contagem;
    std::string erro;
    const bool lido = ValidacaoXML::ContarFilhos(caminho_, contagem, erro);
    if (!contagem.raiz.empty() && contagem.raiz != raiz_)
      throw ErroXML("Elemento raiz \"" + contagem.raiz + "\" no arquivo \"" + caminho_ + "\"; esperado \"" + raiz_ +
                    "\"");
    if (!lido) throw ErroXML("Não foi possível ler o arquivo XML \"" + caminho_ + "\": " + erro);
    return contagem.Quantos(tag_);
  }

  std::string caminho_, raiz_, tag_;
  int total_ = 0;
  std::shared_ptr<TPassagem> passagem_;
  int indice_atual_ = -1;
  bool sobre_item_ = false;
  bool fim_ = false;
  PDocumento atual_;             // the document handle given out for the current item
  _xmlNode* no_atual_ = nullptr;  // the current item, once expanded
};

// ---------------------------------------------------------------------------------------------

TXMLNodeCollection::TXMLNodeCollection(PDocumento documento, _xmlNode* no, std::string item_tag)
    : TXMLNode(std::move(documento), no), item_tag_(std::move(item_tag)) {}

int TContagemFilhos::Quantos(std::string_view nome) const {
  for (const auto& [n, quantos] : nomes)
    if (n == nome) return quantos;
  return 0;
}

void TXMLNodeCollection::LerDoArquivo(const std::string& caminho, const TContagemFilhos* contagem) {
  if (contagem != nullptr && contagem->raiz != NodeName())
    throw ErroXML("Elemento raiz \"" + contagem->raiz + "\" no arquivo \"" + caminho + "\"; esperado \"" +
                  NodeName() + "\"");
  fonte_ = std::make_shared<TFonteItens>(caminho, NodeName(), item_tag_,
                                         contagem != nullptr ? contagem->Quantos(item_tag_) : -1);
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
    auto [doc, no] = fonte_->Item(indice);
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
