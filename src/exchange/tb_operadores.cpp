/*
 * Binds the operator list under the root "usuarios", leaving opening, streaming and errors to
 * XMLDocumento::CarregarLista.
 */
#include "exchange/tb_operadores.h"

namespace tb_operadores {

TXMLUsuarios CarregarUsuarios(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                              const XMLDocumento::TContagemFilhos* contagem) {
  // Moved because the loader takes over this share; `arquivo` must not be used afterwards.
  return XMLDocumento::CarregarLista<TXMLUsuarios>(std::move(arquivo), "usuarios", contagem);
}

TXMLUsuarios CarregarUsuarios(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLUsuarios>(caminho, "usuarios", contagem);
}

}  // namespace tb_operadores
