// tb_operadores: binding of the operator document tb_operadores.xml, root "usuarios" holding
// any number of "usuario" records. Elements are found by name; an absent element reads as an
// empty one. The service only reads this document.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/XMLDocumento.h"

namespace tb_operadores {

class TXMLUsuarios_usuario : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_codigo() const { return LerInteiro("codigo"); }
  std::string Get_tipo() const { return LerTexto("tipo"); }
  std::string Get_nome() const { return LerTexto("nome"); }
  std::string Get_senha() const { return LerTexto("senha"); }

  void Set_codigo(int64_t v) { GravarInteiro("codigo", v); }
  void Set_tipo(const std::string& v) { GravarTexto("tipo", v); }
  void Set_nome(const std::string& v) { GravarTexto("nome", v); }
  void Set_senha(const std::string& v) { GravarTexto("senha", v); }
};
using IXMLUsuarios_usuario = TXMLUsuarios_usuario;

class TXMLUsuarios : public XMLDocumento::TXMLColecao<TXMLUsuarios_usuario> {
 public:
  TXMLUsuarios(XMLDocumento::PDocumento documento, _xmlNode* no) : TXMLColecao(std::move(documento), no, "usuario") {}
  TXMLUsuarios_usuario Get_usuario(int indice) const { return Get_Item(indice); }
};
using IXMLUsuarios = TXMLUsuarios;

// Opens the file as a stream (XMLDocumento::CarregarLista) and binds its root "usuarios"; a file
// that cannot be read raises XMLDocumento::ErroXML. Given the counts of the validation (`contagem`),
// the file is not counted again.
// The opened file is read there and only there, as the items are reached: the collection keeps
// it open for as long as it or an item of it lives (see XMLDocumento::CarregarLista). The form
// that takes a path opens the file first.
TXMLUsuarios CarregarUsuarios(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                              const XMLDocumento::TContagemFilhos* contagem = nullptr);
TXMLUsuarios CarregarUsuarios(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem = nullptr);

}  // namespace tb_operadores
