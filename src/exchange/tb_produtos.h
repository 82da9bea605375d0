// tb_produtos: binding of the product catalogue tb_produtos.xml, root "produtos" holding any
// number of "produto" records, each with its bar codes in "EANs" (a run of "EAN" records).
// Elements are found by name, so their order in the file does not matter; an absent element
// reads as an empty one.
//
// The read accessors apply the import's reading rules (trimming, defaults, the two-character
// tax type), so every reader of the document sees the same values. Decimals are written with
// 2 places. The service only reads this document; the writers serve documents built in memory.
//
// Thread-safety: a document and its bindings belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/XMLDocumento.h"

namespace tb_produtos {

class TXMLProdutos_produto_EANs_EAN : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  std::string Get_codigo() const { return LerTexto("codigo"); }  // as written, not trimmed
  std::string Get_unidade() const;                               // trimmed; "UN" when empty
  int64_t Get_multiplicador() const { return LerInteiro("multiplicador"); }

  void Set_codigo(const std::string& v) { GravarTexto("codigo", v); }
  void Set_unidade(const std::string& v) { GravarTexto("unidade", v); }
  void Set_multiplicador(int64_t v) { GravarInteiro("multiplicador", v); }
};
using IXMLProdutos_produto_EANs_EAN = TXMLProdutos_produto_EANs_EAN;

class TXMLProdutos_produto_EANs : public XMLDocumento::TXMLColecao<TXMLProdutos_produto_EANs_EAN> {
 public:
  TXMLProdutos_produto_EANs(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "EAN") {}
  TXMLProdutos_produto_EANs_EAN Get_EAN(int indice) const { return Get_Item(indice); }
};
using IXMLProdutos_produto_EANs = TXMLProdutos_produto_EANs;

class TXMLProdutos_produto : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_codigo() const { return LerInteiro("codigo"); }
  std::string Get_descricao() const;  // trimmed
  int64_t Get_departamento() const { return LerInteiro("departamento"); }
  std::string Get_unidade() const;  // trimmed; "UN" when empty
  double Get_vl_unitario() const { return LerDecimal("vl_unitario"); }
  std::string Get_cst() const;            // trimmed
  std::string Get_aliquota_tipo() const;  // cut or right-padded with blanks to 2 characters
  // The rate as written; the import uses it only for the tax types "T" and "S".
  double Get_aliquota_valor() const { return LerDecimal("aliquota_valor"); }
  std::string Get_pesado() const;       // trimmed
  std::string Get_fracionado() const;   // trimmed
  std::string Get_ncm() const;          // trimmed; "99" when empty
  std::string Get_localizacao() const;  // trimmed
  std::string Get_referencia() const;   // trimmed
  // The bar codes; the element is created in memory when absent (the file is not changed).
  TXMLProdutos_produto_EANs Get_EANs() { return Filho<TXMLProdutos_produto_EANs>("EANs"); }

  void Set_codigo(int64_t v) { GravarInteiro("codigo", v); }
  void Set_descricao(const std::string& v) { GravarTexto("descricao", v); }
  void Set_departamento(int64_t v) { GravarInteiro("departamento", v); }
  void Set_unidade(const std::string& v) { GravarTexto("unidade", v); }
  void Set_vl_unitario(double v) { GravarDecimal("vl_unitario", v, 2); }
  void Set_cst(const std::string& v) { GravarTexto("cst", v); }
  void Set_aliquota_tipo(const std::string& v) { GravarTexto("aliquota_tipo", v); }
  void Set_aliquota_valor(double v) { GravarDecimal("aliquota_valor", v, 2); }
  void Set_pesado(const std::string& v) { GravarTexto("pesado", v); }
  void Set_fracionado(const std::string& v) { GravarTexto("fracionado", v); }
  void Set_ncm(const std::string& v) { GravarTexto("ncm", v); }
  void Set_localizacao(const std::string& v) { GravarTexto("localizacao", v); }
  void Set_referencia(const std::string& v) { GravarTexto("referencia", v); }

  void Set_ativo(const std::string& v) { GravarTexto("ativo", v); }
  std::string Get_ativo() const;  // trimmed; "S" when empty

  void Set_estoque(double v) { GravarDecimal("estoque", v, 2); }
  double Get_estoque() const { return LerDecimal("estoque"); }

  std::string Get_pis_cst() const;  // "07" when empty or only blanks, otherwise as written
  double Get_pis_bc() const { return LerDecimal("pis_bc"); }
  double Get_pis_aliq() const { return LerDecimal("pis_aliq"); }
  std::string Get_cofins_cst() const;  // "07" when empty or only blanks, otherwise as written
  double Get_cofins_bc() const { return LerDecimal("cofins_bc"); }
  double Get_cofins_aliq() const { return LerDecimal("cofins_aliq"); }

  void Set_pis_cst(const std::string& v) { GravarTexto("pis_cst", v); }
  void Set_pis_bc(double v) { GravarDecimal("pis_bc", v, 2); }
  void Set_pis_aliq(double v) { GravarDecimal("pis_aliq", v, 2); }
  void Set_cofins_cst(const std::string& v) { GravarTexto("cofins_cst", v); }
  void Set_cofins_bc(double v) { GravarDecimal("cofins_bc", v, 2); }
  void Set_cofins_aliq(double v) { GravarDecimal("cofins_aliq", v, 2); }
};
using IXMLProdutos_produto = TXMLProdutos_produto;

class TXMLProdutos : public XMLDocumento::TXMLColecao<TXMLProdutos_produto> {
 public:
  TXMLProdutos(XMLDocumento::PDocumento documento, _xmlNode* no) : TXMLColecao(std::move(documento), no, "produto") {}
  TXMLProdutos_produto Get_produto(int indice) const { return Get_Item(indice); }
};
using IXMLProdutos = TXMLProdutos;

// Binds the file's root "produtos", read as a stream: the products come one at a time in
// document order, so memory stays bounded whatever the size of the catalogue. The result is
// read-only. Raises XMLDocumento::ErroXML when the file cannot be read. Given the counts of the
// validation (`contagem`), the file is not counted again.
// The opened file is read there and only there, as the items are reached: the collection keeps
// it open for as long as it or an item of it lives (see XMLDocumento::CarregarLista). The form
// that takes a path opens the file first.
TXMLProdutos CarregarProdutos(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                              const XMLDocumento::TContagemFilhos* contagem = nullptr);
TXMLProdutos CarregarProdutos(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem = nullptr);

}  // namespace tb_produtos
