#include "exchange/tb_operadores.h"

namespace tb_operadores {

TXMLUsuarios CarregarUsuarios(const std::string& caminho) {
  return XMLDocumento::CarregarLista<TXMLUsuarios>(caminho, "usuarios");
}

}  // namespace tb_operadores
