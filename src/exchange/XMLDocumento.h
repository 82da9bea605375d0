// XMLDocumento: the binding layer of the exchange documents, over libxml2.
//
// An incoming document is read from one opened plataforma::TArquivoAberto, never from its name
// again (see ValidacaoXML); every loader also has a form that takes a path and opens it first.
// Loading follows the reading rules of ValidacaoXML: no DTD (a DOCTYPE is refused before anything
// in it is read), no entity expanded, no element text longer than ValidacaoXML::kMaximoTexto
// characters, so a hostile file costs bounded memory.
//
// A TXMLDocumento owns one document tree. Bindings are small handles onto its elements: a
// TXMLNode presents the child elements of one element as typed values found by name, and a
// TXMLColecao<Item> presents the run of like children of one element (those bearing its item
// tag) as a zero-based list. Handles share ownership of their document, so a binding obtained
// from a loaded or new document keeps it alive; copying a handle is cheap and both copies see
// the same element.
//
// Reading a child element that is absent behaves as reading an empty one and changes nothing;
// the value kinds (integer, text, decimal, date, date-time) are those of ValoresXML, and a
// required value that is empty or unreadable raises ErroXML naming the element. Writing a
// child element creates it at the end of its parent the first time and replaces its text
// afterwards, so a written document's element order is the order of setting. What is written is
// always XML: a character XML 1.0 cannot carry (a control character other than TAB, LF and CR,
// U+FFFE, U+FFFF, a surrogate, a byte that is not part of valid UTF-8) is written as '?'. Child records and
// collections (Filho<T>) are created at the end of their parent when first reached.
//
// A binding unit per document kind derives its classes from these; see tb_clientes.h.
//
// Thread-safety: a document and its bindings belong to one thread at a time.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ArquivoAberto.h"
#include "base/DataHora.h"

struct _xmlDoc;
struct _xmlNode;

namespace XMLDocumento {

// An exchange document that cannot be read, or a value of it that cannot be converted.
class ErroXML : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The limit on the texts of a loaded document: the reading rules' for a file from outside
// (ValidacaoXML::kMaximoTexto), or only libxml2's own (10 MB) for a document the service wrote
// itself and reads back (a coupon whose electronic document passes 1 MiB).
enum class TLimiteTexto { Recebido, Proprio };

class TXMLDocumento {
 public:
  TXMLDocumento(const TXMLDocumento&) = delete;
  TXMLDocumento& operator=(const TXMLDocumento&) = delete;
  ~TXMLDocumento();

  // Reads the opened file, whole, within the call. Its encoding is decided as
  // ValidacaoXML::CodificacaoImposta says (byte-order mark, then declaration, then Windows-1252
  // for bytes that are not UTF-8). No network access, no DTD, no entity substituted, no text
  // over the limit. A file that is not well-formed or is refused raises ErroXML "Não foi
  // possível ler o arquivo XML \"<path>\": (code) REASON" with the first error; a failed read of
  // the file raises plataforma::ErroArquivo.
  static std::shared_ptr<TXMLDocumento> Carregar(const plataforma::TArquivoAberto& arquivo,
                                                 TLimiteTexto limite = TLimiteTexto::Recebido);
  // The same for a path, opened first: a file that cannot be opened raises ErroXML too.
  static std::shared_ptr<TXMLDocumento> Carregar(const std::string& caminho,
                                                 TLimiteTexto limite = TLimiteTexto::Recebido);

  // A new document with declaration version "1.0" and the root element `raiz`. With an empty
  // `codificacao` the declaration carries no encoding and the text is UTF-8; otherwise (for
  // example "iso-8859-1") the declaration names it and the text is written in it, a character
  // the encoding lacks being written as a character reference.
  static std::shared_ptr<TXMLDocumento> Criar(std::string_view raiz, std::string_view codificacao = {});

  // Takes ownership of a libxml2 document.
  static std::shared_ptr<TXMLDocumento> Adotar(_xmlDoc* doc);

  // The document as the bytes of a file: declaration, then the elements without indentation.
  std::string Texto() const;
  std::string Codificacao() const;  // as declared; empty when the declaration has none

  _xmlNode* Raiz() const;
  _xmlDoc* Doc() const { return FDoc; }

  // Bumped on every change to the element structure; collections use it to keep their index.
  uint64_t Geracao() const { return FGeracao; }
  void Alterado() { ++FGeracao; }

 private:
  friend class TFonteItens;
  TXMLDocumento(_xmlDoc* doc, bool proprio) : FDoc(doc), FProprio(proprio) {}
  explicit TXMLDocumento(_xmlDoc* doc) : FDoc(doc) {}
  _xmlDoc* FDoc;
  bool FProprio = true;  // false for the reader's document of a streamed collection
  uint64_t FGeracao = 0;
};

using PDocumento = std::shared_ptr<TXMLDocumento>;

// The binding of one element that has child elements.
class TXMLNode {
 public:
  TXMLNode(PDocumento documento, _xmlNode* no);

  const PDocumento& OwnerDocument() const { return FDocumento; }
  _xmlNode* No() const { return FNo; }
  std::string NodeName() const;

  // The first child element of that name, or null.
  _xmlNode* ProcurarFilho(std::string_view nome) const;
  bool TemFilho(std::string_view nome) const { return ProcurarFilho(nome) != nullptr; }

  // Reading by value kind. An absent element reads as an empty one.
  std::string LerTexto(std::string_view nome) const;          // unchanged; empty when absent
  int64_t LerInteiro(std::string_view nome) const;            // empty or unreadable raises
  double LerDecimal(std::string_view nome) const;             // TextoParaValor; empty gives 0
  double LerDecimalObrigatorio(std::string_view nome) const;  // TextoParaValor; empty raises
  DataHora::TDateTime LerData(std::string_view nome) const;   // empty or unreadable raises
  DataHora::TDateTime LerDataHora(std::string_view nome) const;

  // Writing by value kind: the element is appended on first write, its text replaced later.
  void GravarTexto(std::string_view nome, std::string_view valor);
  void GravarInteiro(std::string_view nome, int64_t valor);
  void GravarDecimal(std::string_view nome, double valor, int casas);
  void GravarData(std::string_view nome, DataHora::TDateTime valor);
  void GravarDataHora(std::string_view nome, DataHora::TDateTime valor);

  // The child element of that name, appended when absent.
  _xmlNode* ObterFilho(std::string_view nome);

  // The binding of a nested record or collection, created at the end of this element when
  // absent. T is constructible from (PDocumento, _xmlNode*).
  template <class T>
  T Filho(std::string_view nome) {
    return T(FDocumento, ObterFilho(nome));
  }

 private:
  PDocumento FDocumento;
  _xmlNode* FNo;
};

class TFonteItens;

// How many child elements of each name the root element of a file has, in the order the names
// first appear, as a pass over the file counted them.
struct TContagemFilhos {
  std::string raiz;  // the root element's name
  std::vector<std::pair<std::string, int>> nomes;
  int Quantos(std::string_view nome) const;
};

// The untyped part of a collection binding: the children bearing the item tag, in document
// order. Other children are neither counted nor touched.
//
// A collection is either held in memory (documents created here, or loaded whole with
// Carregar) or streamed from its file (CarregarLista): the items are then read one at a time in
// document order and bound where the reader built them; an item the reader moves past is freed
// unless a handle to it is still held, in which case it is kept for as long as that handle lives.
// So memory stays bounded whatever the size of the file. Sequential access costs one pass; going
// back to an earlier index starts a new pass. A streamed collection is read-only: Add, Insert, Delete and
// Clear raise std::logic_error.
//
// Delete and Clear free the removed elements: handles to them must not be used afterwards.
class TXMLNodeCollection : public TXMLNode {
 public:
  TXMLNodeCollection(PDocumento documento, _xmlNode* no, std::string item_tag);

  const std::string& ItemTag() const { return FItemTag; }
  int Count() const;
  void Delete(int indice);  // removes the item at that index
  void Clear();             // removes every item

  // Binds this collection to the run of item elements under the root of the opened file, read
  // as a stream (see CarregarLista). Reads the file through once to count the items: a file that
  // is not well-formed, is refused, or whose root is not named as this element raises ErroXML.
  // Given `contagem`, the counts a pass over the same file already made (as the validation
  // does), the item count is taken from it and the file is not read here.
  //
  // The items are read after this returns, as they are reached: the collection (and every item
  // handle) holds `arquivo`, so the file stays open, and is the one read, for as long as any of
  // them lives. An item whose text (or the root's own text) is over the limit raises ErroXML
  // when it is reached; a failed read of the file makes the reading fail with ErroXML.
  void LerDoArquivo(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                    const TContagemFilhos* contagem = nullptr);
  // The same for a path, opened first: a file that cannot be opened raises ErroXML.
  void LerDoArquivo(const std::string& caminho, const TContagemFilhos* contagem = nullptr);

 protected:
  struct TRefItem {
    PDocumento documento;
    _xmlNode* no;
  };
  TRefItem RefItem(int indice) const;  // out of range raises std::out_of_range
  TRefItem AdicionarItem();            // a new, empty item at the end
  TRefItem InserirItem(int indice);    // a new, empty item at that index (0..Count)

 private:
  const std::vector<_xmlNode*>& Itens() const;
  void SomenteEmMemoria(const char* operacao) const;
  std::string FItemTag;
  mutable std::vector<_xmlNode*> FItens;
  mutable uint64_t FGeracaoItens = UINT64_MAX;
  std::shared_ptr<TFonteItens> FFonte;
};

// A collection whose items are bound by Item, constructible from (PDocumento, _xmlNode*).
template <class Item>
class TXMLColecao : public TXMLNodeCollection {
 public:
  using TXMLNodeCollection::TXMLNodeCollection;

  Item Get_Item(int indice) const { return Ligar(RefItem(indice)); }
  Item operator[](int indice) const { return Get_Item(indice); }
  Item Add() { return Ligar(AdicionarItem()); }
  Item Insert(int indice) { return Ligar(InserirItem(indice)); }

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Item;
    iterator() = default;
    iterator(const TXMLColecao* c, int i) : FC(c), FI(i) {}
    Item operator*() const { return FC->Get_Item(FI); }
    iterator& operator++() {
      ++FI;
      return *this;
    }
    iterator operator++(int) {
      iterator a = *this;
      ++FI;
      return a;
    }
    bool operator==(const iterator& o) const { return FI == o.FI; }

   private:
    const TXMLColecao* FC = nullptr;
    int FI = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, Count()); }

 private:
  static Item Ligar(TRefItem r) { return Item(std::move(r.documento), r.no); }
};

// An incoming file opened by its path for the loaders that take a path: a file that cannot be
// opened (missing, a folder, not a regular file) raises ErroXML "Não foi possível ler o arquivo
// XML \"<path>\": (code) REASON".
std::shared_ptr<const plataforma::TArquivoAberto> AbrirArquivo(const std::string& caminho);

// Loads the opened file (see TXMLDocumento::Carregar) and binds its root element as T; a root
// of another name raises ErroXML. The file is read whole within the call.
template <class T>
T Carregar(const plataforma::TArquivoAberto& arquivo, std::string_view raiz,
           TLimiteTexto limite = TLimiteTexto::Recebido) {
  PDocumento doc = TXMLDocumento::Carregar(arquivo, limite);
  _xmlNode* no = doc->Raiz();
  T binding(doc, no);
  if (binding.NodeName() != raiz)
    throw ErroXML("Elemento raiz \"" + binding.NodeName() + "\" no arquivo \"" + arquivo.Caminho() + "\"; esperado \"" +
                  std::string(raiz) + "\"");
  return binding;
}
template <class T>
T Carregar(const std::string& caminho, std::string_view raiz, TLimiteTexto limite = TLimiteTexto::Recebido) {
  return Carregar<T>(*AbrirArquivo(caminho), raiz, limite);
}

// Loads a document whose root is a collection (T derives from TXMLNodeCollection) as a stream:
// see TXMLNodeCollection::LerDoArquivo, and its rule on the file's lifetime: the binding keeps
// `arquivo` open and reads it after this returns. This is how the incoming catalogue files are
// read.
template <class T>
T CarregarLista(std::shared_ptr<const plataforma::TArquivoAberto> arquivo, std::string_view raiz,
                const TContagemFilhos* contagem = nullptr) {
  PDocumento doc = TXMLDocumento::Criar(raiz);
  _xmlNode* no = doc->Raiz();
  T binding(std::move(doc), no);
  binding.LerDoArquivo(std::move(arquivo), contagem);
  return binding;
}
template <class T>
T CarregarLista(const std::string& caminho, std::string_view raiz, const TContagemFilhos* contagem = nullptr) {
  return CarregarLista<T>(AbrirArquivo(caminho), raiz, contagem);
}

// Creates a document (see TXMLDocumento::Criar) and binds its root as T.
template <class T>
T Novo(std::string_view raiz, std::string_view codificacao = {}) {
  PDocumento doc = TXMLDocumento::Criar(raiz, codificacao);
  _xmlNode* no = doc->Raiz();
  return T(std::move(doc), no);
}

}  // namespace XMLDocumento
