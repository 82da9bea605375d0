#include "exchange/tb_AjusteEstoque.h"

namespace tb_AjusteEstoque {

TXMLEstoqueLancs CarregarAjustesEstoque(const std::string& caminho) {
  return XMLDocumento::CarregarLista<TXMLEstoqueLancs>(caminho, "ajustes");
}

}  // namespace tb_AjusteEstoque
