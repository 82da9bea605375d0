// tb_finalizadoras: binding of the payment-method document tb_finalizadoras.xml, root
// "formas_pagamento" holding any number of "forma_pagamento" records. Elements are found by
// name; an absent element reads as an empty one. The service only reads this document.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/XMLDocumento.h"

namespace tb_finalizadoras {

class TXMLFormas_pagamento_forma_pagamento : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_codigo() const { return LerInteiro("codigo"); }
  int64_t Get_tipo() const { return LerInteiro("tipo"); }
  std::string Get_descricao() const { return LerTexto("descricao"); }
  std::string Get_abre_gaveta() const { return LerTexto("abre_gaveta"); }
  std::string Get_solicita_supervisor() const { return LerTexto("solicita_supervisor"); }
  std::string Get_solicita_tef() const { return LerTexto("solicita_tef"); }
  std::string Get_permite_troco() const { return LerTexto("permite_troco"); }
  double Get_vl_maximo_troco() const { return LerDecimal("vl_maximo_troco"); }  // empty or absent: 0

  void Set_codigo(int64_t v) { GravarInteiro("codigo", v); }
  void Set_tipo(int64_t v) { GravarInteiro("tipo", v); }
  void Set_descricao(const std::string& v) { GravarTexto("descricao", v); }
  void Set_abre_gaveta(const std::string& v) { GravarTexto("abre_gaveta", v); }
  void Set_solicita_supervisor(const std::string& v) { GravarTexto("solicita_supervisor", v); }
  void Set_solicita_tef(const std::string& v) { GravarTexto("solicita_tef", v); }
  void Set_permite_troco(const std::string& v) { GravarTexto("permite_troco", v); }
  void Set_vl_maximo_troco(double v) { GravarDecimal("vl_maximo_troco", v, 2); }
};
using IXMLFormas_pagamento_forma_pagamento = TXMLFormas_pagamento_forma_pagamento;

class TXMLFormas_pagamento : public XMLDocumento::TXMLColecao<TXMLFormas_pagamento_forma_pagamento> {
 public:
  TXMLFormas_pagamento(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "forma_pagamento") {}
  TXMLFormas_pagamento_forma_pagamento Get_forma_pagamento(int indice) const { return Get_Item(indice); }
};
using IXMLFormas_pagamento = TXMLFormas_pagamento;

// Opens the file as a stream (XMLDocumento::CarregarLista) and binds its root "formas_pagamento"; a file
// that cannot be read raises XMLDocumento::ErroXML. Given the counts of the validation (`contagem`),
// the file is not counted again.
// The opened file is read there and only there, as the items are reached: the collection keeps
// it open for as long as it or an item of it lives (see XMLDocumento::CarregarLista). The form
// that takes a path opens the file first.
TXMLFormas_pagamento CarregarFormasPagamento(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                                             const XMLDocumento::TContagemFilhos* contagem = nullptr);
TXMLFormas_pagamento CarregarFormasPagamento(const std::string& caminho,
                                             const XMLDocumento::TContagemFilhos* contagem = nullptr);

}  // namespace tb_finalizadoras
