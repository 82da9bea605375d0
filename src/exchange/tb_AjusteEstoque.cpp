/*
 * Binds stock-adjustment files by passing both overloads to the streaming list loader with the
 * expected root "ajustes"; the open-file overload moves its shared pointer on instead of taking
 * another reference.
 */
#include "exchange/tb_AjusteEstoque.h"

namespace tb_AjusteEstoque {

TXMLEstoqueLancs CarregarAjustesEstoque(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                                        const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLEstoqueLancs>(std::move(arquivo), "ajustes", contagem);
}

TXMLEstoqueLancs CarregarAjustesEstoque(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLEstoqueLancs>(caminho, "ajustes", contagem);
}

}  // namespace tb_AjusteEstoque
