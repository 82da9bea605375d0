#include "exchange/tb_clientes.h"

namespace tb_clientes {

TXMLClientes CarregarClientes(const std::string& caminho) {
  return XMLDocumento::CarregarLista<TXMLClientes>(caminho, "clientes");
}

}  // namespace tb_clientes
