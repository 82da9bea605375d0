#include "exchange/tb_clientes.h"

namespace tb_clientes {

TXMLClientes CarregarClientes(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLClientes>(caminho, "clientes", contagem);
}

}  // namespace tb_clientes
