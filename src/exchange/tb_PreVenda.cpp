/*
 * Creates pre-sale documents, or loads them from an open file or a path, under the root
 * "pre_venda"; new ones declare iso-8859-1.
 */
#include "exchange/tb_PreVenda.h"

namespace tb_PreVenda {

TXMLPreVenda CarregarPreVenda(const plataforma::TArquivoAberto& arquivo) {
  return XMLDocumento::Carregar<TXMLPreVenda>(arquivo, "pre_venda");
}

TXMLPreVenda CarregarPreVenda(const std::string& caminho) {
  return XMLDocumento::Carregar<TXMLPreVenda>(caminho, "pre_venda");
}

TXMLPreVenda NovaPreVenda() { return XMLDocumento::Novo<TXMLPreVenda>("pre_venda", "iso-8859-1"); }

}  // namespace tb_PreVenda
