/*
 * Binds the payment-method list through XMLDocumento::CarregarLista, from an opened file or from a
 * path, under the one root name "formas_pagamento".
 */
#include "exchange/tb_finalizadoras.h"

namespace tb_finalizadoras {

TXMLFormas_pagamento CarregarFormasPagamento(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                                             const XMLDocumento::TContagemFilhos* contagem) {
  // Gives up this parameter's share of the file; a caller that kept its own pointer still holds
  // the file.
  return XMLDocumento::CarregarLista<TXMLFormas_pagamento>(std::move(arquivo), "formas_pagamento", contagem);
}

TXMLFormas_pagamento CarregarFormasPagamento(const std::string& caminho,
                                             const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLFormas_pagamento>(caminho, "formas_pagamento", contagem);
}

}  // namespace tb_finalizadoras
