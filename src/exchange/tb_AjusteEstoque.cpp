#include "exchange/tb_AjusteEstoque.h"

namespace tb_AjusteEstoque {

TXMLEstoqueLancs CarregarAjustesEstoque(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLEstoqueLancs>(caminho, "ajustes", contagem);
}

}  // namespace tb_AjusteEstoque
