/*
 * Creates or loads the customer-account document; both paths must name the same root,
 * "ContaCliente", to stay compatible.
 */
#include "exchange/tb_ContaCliente.h"

namespace tb_ContaCliente {

TXMLContaCliente NovaContaCliente() { return XMLDocumento::Novo<TXMLContaCliente>("ContaCliente"); }

TXMLContaCliente CarregarContaCliente(const std::string& caminho) {
  return XMLDocumento::Carregar<TXMLContaCliente>(caminho, "ContaCliente");
}

}  // namespace tb_ContaCliente
