#include "exchange/tb_operadores.h"

namespace tb_operadores {

TXMLUsuarios CarregarUsuarios(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLUsuarios>(caminho, "usuarios", contagem);
}

}  // namespace tb_operadores
