/*
 * Binds the installment-plan list under the root "parcelamentos"; both forms end in
 * XMLDocumento::CarregarLista.
 */
#include "exchange/tb_parcelamentos.h"

namespace tb_parcelamentos {

TXMLParcelamentos CarregarParcelamentos(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                                        const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLParcelamentos>(std::move(arquivo), "parcelamentos", contagem);
}

TXMLParcelamentos CarregarParcelamentos(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem) {
  // The counts go on unchanged, null included, so they must come from this same file.
  return XMLDocumento::CarregarLista<TXMLParcelamentos>(caminho, "parcelamentos", contagem);
}

}  // namespace tb_parcelamentos
