#include "exchange/tb_parcelamentos.h"

namespace tb_parcelamentos {

TXMLParcelamentos CarregarParcelamentos(const std::string& caminho) {
  return XMLDocumento::CarregarLista<TXMLParcelamentos>(caminho, "parcelamentos");
}

}  // namespace tb_parcelamentos
