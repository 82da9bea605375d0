// tb_AjusteEstoque: binding of the stock-adjustment documents ES_*.XML, root "ajustes" holding
// any number of "ajuste" records (product, movement type, quantity). Elements are found by
// name; an absent element reads as an empty one. The service only reads these documents.
//
// Thread-safety: a document and its bindings belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/XMLDocumento.h"

namespace tb_AjusteEstoque {

class TXMLEstoqueLanc : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_codigo_produto() const { return LerInteiro("codigo_produto"); }
  std::string Get_tipo() const { return LerTexto("tipo"); }           // exactly as written
  double Get_quantidade() const { return LerDecimal("quantidade"); }  // not a number: 0

  void Set_codigo_produto(int64_t v) { GravarInteiro("codigo_produto", v); }
  void Set_tipo(const std::string& v) { GravarTexto("tipo", v); }
  void Set_quantidade(double v) { GravarDecimal("quantidade", v, 3); }
};
using IXMLEstoqueLanc = TXMLEstoqueLanc;

class TXMLEstoqueLancs : public XMLDocumento::TXMLColecao<TXMLEstoqueLanc> {
 public:
  TXMLEstoqueLancs(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "ajuste") {}
  TXMLEstoqueLanc Get_ajuste(int indice) const { return Get_Item(indice); }
};
using IXMLEstoqueLancs = TXMLEstoqueLancs;

// Binds the file's root "ajustes", read as a stream (one adjustment at a time, in document
// order); the result is read-only. Raises XMLDocumento::ErroXML when the file cannot be read.
// Given the counts of the validation (`contagem`), the file is not counted again.
// The opened file is read there and only there, as the items are reached: the collection keeps
// it open for as long as it or an item of it lives (see XMLDocumento::CarregarLista). The form
// that takes a path opens the file first.
TXMLEstoqueLancs CarregarAjustesEstoque(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                                        const XMLDocumento::TContagemFilhos* contagem = nullptr);
TXMLEstoqueLancs CarregarAjustesEstoque(const std::string& caminho,
                                        const XMLDocumento::TContagemFilhos* contagem = nullptr);

}  // namespace tb_AjusteEstoque
