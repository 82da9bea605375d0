/*
 * Binds client files through the streaming list loader with the expected root "clientes"; the
 * overloads differ only in starting from an already opened file or a path.
 */
#include "exchange/tb_clientes.h"

namespace tb_clientes {

TXMLClientes CarregarClientes(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                              const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLClientes>(std::move(arquivo), "clientes", contagem);
}

TXMLClientes CarregarClientes(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLClientes>(caminho, "clientes", contagem);
}

}  // namespace tb_clientes
