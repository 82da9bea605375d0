#include "exchange/tb_reducaoZ.h"

namespace tb_reducaoZ {

double TXMLReducaoZ::TomarBase(std::string_view codigo) {
  // Looked up without creating "aliquotas": a total of a document without it leaves it as it was.
  _xmlNode* no = ProcurarFilho("aliquotas");
  if (no == nullptr) return 0;
  TXMLReducaoZAliquotas aliquotas(OwnerDocument(), no);
  const int total = aliquotas.Count();
  for (int i = 0; i < total; ++i) {
    const TXMLReducaoZAliquota aliquota = aliquotas.Get_Item(i);
    if (aliquota.Get_sit_tributaria() != codigo) continue;
    const double base = aliquota.Get_vl_base();
    aliquotas.Delete(i);
    return base;
  }
  return 0;
}

TXMLReducaoZ NovaReducaoZ() { return XMLDocumento::Novo<TXMLReducaoZ>("reducaoZ", "iso-8859-1"); }

TXMLReducaoZ CarregarReducaoZ(const std::string& caminho) {
  return XMLDocumento::Carregar<TXMLReducaoZ>(caminho, "reducaoZ");
}

}  // namespace tb_reducaoZ
