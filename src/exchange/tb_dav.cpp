/*
 * Totals a DAV's items and loads or creates DAV documents, both bound to the root "DAV" through
 * the XMLDocumento templates.
 */
#include "exchange/tb_dav.h"

namespace tb_dav {

double TXMLDav::GetValorTotal() const {
  double total = 0;
  // A plain lookup, since Get_itens would add a missing "itens" to the document while merely
  // totalling.
  _xmlNode* no_itens = ProcurarFilho("itens");
  if (no_itens == nullptr) return total;
  const TXMLDavItens itens(OwnerDocument(), no_itens);
  for (const TXMLDavItem item : itens) {
    if (item.Get_cancelado() != "N") continue;
    // The discount counts once per item, not per unit: 2.50 * 3 - 0.50 adds 7.00.
    total += item.Get_vl_unitario() * item.Get_quantidade() - item.Get_vl_desconto();
  }
  return total;
}

TXMLDav CarregarDAV(const plataforma::TArquivoAberto& arquivo) {
  return XMLDocumento::Carregar<TXMLDav>(arquivo, "DAV");
}

TXMLDav CarregarDAV(const std::string& caminho) { return XMLDocumento::Carregar<TXMLDav>(caminho, "DAV"); }

TXMLDav NovoDAV() { return XMLDocumento::Novo<TXMLDav>("DAV", "iso-8859-1"); }

}  // namespace tb_dav
