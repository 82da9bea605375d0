#include "exchange/tb_PreVenda.h"

namespace tb_PreVenda {

TXMLPreVenda TCarregarPreVenda::operator()(const plataforma::TArquivoAberto& arquivo) const {
  return XMLDocumento::Carregar<TXMLPreVenda>(arquivo, "pre_venda");
}

TXMLPreVenda TCarregarPreVenda::operator()(const std::string& caminho) const {
  return XMLDocumento::Carregar<TXMLPreVenda>(caminho, "pre_venda");
}

TXMLPreVenda NovaPreVenda() { return XMLDocumento::Novo<TXMLPreVenda>("pre_venda", "iso-8859-1"); }

}  // namespace tb_PreVenda
