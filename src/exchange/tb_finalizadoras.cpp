#include "exchange/tb_finalizadoras.h"

namespace tb_finalizadoras {

TXMLFormas_pagamento CarregarFormasPagamento(const std::string& caminho) {
  return XMLDocumento::CarregarLista<TXMLFormas_pagamento>(caminho, "formas_pagamento");
}

}  // namespace tb_finalizadoras
