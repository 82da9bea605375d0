// tb_clientes: binding of the client document tb_clientes.xml, root "clientes" holding any
// number of "cliente" records. Elements are found by name, so their order in the file does not
// matter; an absent element reads as an empty one. The service only reads this document.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/XMLDocumento.h"

namespace tb_clientes {

class TXMLClientes_cliente : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_codigo() const { return LerInteiro("codigo"); }
  std::string Get_situacao() const { return LerTexto("situacao"); }
  std::string Get_nome() const { return LerTexto("nome"); }
  double Get_vl_limite() const { return LerDecimal("vl_limite"); }  // empty or absent: 0
  std::string Get_tipo_pessoa() const { return LerTexto("tipo_pessoa"); }
  std::string Get_cpf_cnpj() const { return LerTexto("cpf_cnpj"); }
  std::string Get_telefone() const { return LerTexto("telefone"); }
  std::string Get_endereco() const { return LerTexto("endereco"); }
  std::string Get_complemento() const { return LerTexto("complemento"); }
  std::string Get_bairro() const { return LerTexto("bairro"); }
  std::string Get_cidade() const { return LerTexto("cidade"); }
  std::string Get_uf() const { return LerTexto("uf"); }
  std::string Get_cep() const { return LerTexto("cep"); }
  std::string Get_observacao() const { return LerTexto("observacao"); }

  void Set_codigo(int64_t v) { GravarInteiro("codigo", v); }
  void Set_situacao(const std::string& v) { GravarTexto("situacao", v); }
  void Set_nome(const std::string& v) { GravarTexto("nome", v); }
  void Set_vl_limite(double v) { GravarDecimal("vl_limite", v, 2); }
  void Set_tipo_pessoa(const std::string& v) { GravarTexto("tipo_pessoa", v); }
  void Set_cpf_cnpj(const std::string& v) { GravarTexto("cpf_cnpj", v); }
  void Set_telefone(const std::string& v) { GravarTexto("telefone", v); }
  void Set_endereco(const std::string& v) { GravarTexto("endereco", v); }
  void Set_complemento(const std::string& v) { GravarTexto("complemento", v); }
  void Set_bairro(const std::string& v) { GravarTexto("bairro", v); }
  void Set_cidade(const std::string& v) { GravarTexto("cidade", v); }
  void Set_uf(const std::string& v) { GravarTexto("uf", v); }
  void Set_cep(const std::string& v) { GravarTexto("cep", v); }
  void Set_observacao(const std::string& v) { GravarTexto("observacao", v); }
};
using IXMLClientes_cliente = TXMLClientes_cliente;

class TXMLClientes : public XMLDocumento::TXMLColecao<TXMLClientes_cliente> {
 public:
  TXMLClientes(XMLDocumento::PDocumento documento, _xmlNode* no) : TXMLColecao(std::move(documento), no, "cliente") {}
  TXMLClientes_cliente Get_cliente(int indice) const { return Get_Item(indice); }
};
using IXMLClientes = TXMLClientes;

// Opens the file as a stream (XMLDocumento::CarregarLista) and binds its root "clientes"; a file
// that cannot be read raises XMLDocumento::ErroXML. Given the counts of the validation (`contagem`),
// the file is not counted again.
// The opened file is read there and only there, as the items are reached: the collection keeps
// it open for as long as it or an item of it lives (see XMLDocumento::CarregarLista). The form
// that takes a path opens the file first.
TXMLClientes CarregarClientes(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                              const XMLDocumento::TContagemFilhos* contagem = nullptr);
TXMLClientes CarregarClientes(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem = nullptr);

}  // namespace tb_clientes
