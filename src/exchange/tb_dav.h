// tb_dav: binding of the DAV document, root "DAV": one DAV with its printer ("ecf") and its
// items ("itens" of "item"). It travels both ways: the back office sends DV_*.XML files, and
// the service writes the DAVs closed or cancelled at the point of sale back in the same form.
// A new document declares version "1.0" and encoding "iso-8859-1"; elements written for the
// first time are appended to their parent, so the order of setting is the order in the file.
// Decimals are written with the places of their element (quantidade 3, money and rate 2).
//
// Thread-safety: a document and its bindings belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/XMLDocumento.h"
#include "base/DataHora.h"

namespace tb_dav {

class TXMLDavECF : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_sequencial() const { return LerInteiro("sequencial"); }
  std::string Get_numero_serie() const { return LerTexto("numero_serie"); }
  int64_t Get_coo_cupom() const { return LerInteiro("coo_cupom"); }
  int64_t Get_ccf_cupom() const { return LerInteiro("ccf_cupom"); }
  int64_t Get_coo_gerencial() const { return LerInteiro("coo_gerencial"); }
  int64_t Get_cro() const { return LerInteiro("cro"); }

  void Set_sequencial(int64_t v) { GravarInteiro("sequencial", v); }
  void Set_numero_serie(const std::string& v) { GravarTexto("numero_serie", v); }
  void Set_coo_cupom(int64_t v) { GravarInteiro("coo_cupom", v); }
  void Set_ccf_cupom(int64_t v) { GravarInteiro("ccf_cupom", v); }
  void Set_coo_gerencial(int64_t v) { GravarInteiro("coo_gerencial", v); }
  void Set_cro(int64_t v) { GravarInteiro("cro", v); }
};
using IXMLDavECF = TXMLDavECF;

class TXMLDavItem : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_id() const { return LerInteiro("id"); }
  int64_t Get_id_produto() const { return LerInteiro("id_produto"); }
  double Get_quantidade() const { return LerDecimal("quantidade"); }
  std::string Get_unidade() const { return LerTexto("unidade"); }
  double Get_vl_unitario() const { return LerDecimal("vl_unitario"); }
  double Get_vl_desconto() const { return LerDecimal("vl_desconto"); }
  std::string Get_sit_tributaria() const { return LerTexto("sit_tributaria"); }
  double Get_aliquota() const { return LerDecimal("aliquota"); }
  std::string Get_cancelado() const { return LerTexto("cancelado"); }

  void Set_id(int64_t v) { GravarInteiro("id", v); }
  void Set_id_produto(int64_t v) { GravarInteiro("id_produto", v); }
  void Set_quantidade(double v) { GravarDecimal("quantidade", v, 3); }
  void Set_unidade(const std::string& v) { GravarTexto("unidade", v); }
  void Set_vl_unitario(double v) { GravarDecimal("vl_unitario", v, 2); }
  void Set_vl_desconto(double v) { GravarDecimal("vl_desconto", v, 2); }
  void Set_sit_tributaria(const std::string& v) { GravarTexto("sit_tributaria", v); }
  void Set_aliquota(double v) { GravarDecimal("aliquota", v, 2); }
  void Set_cancelado(const std::string& v) { GravarTexto("cancelado", v); }
};
using IXMLDavItem = TXMLDavItem;

class TXMLDavItens : public XMLDocumento::TXMLColecao<TXMLDavItem> {
 public:
  TXMLDavItens(XMLDocumento::PDocumento documento, _xmlNode* no) : TXMLColecao(std::move(documento), no, "item") {}
  TXMLDavItem Get_item(int indice) const { return Get_Item(indice); }
};
using IXMLDavItens = TXMLDavItens;

class TXMLDav : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_id() const { return LerInteiro("id"); }
  std::string Get_cancelado() const { return LerTexto("cancelado"); }
  DataHora::TDateTime Get_dt_cadastro() const { return LerData("dt_cadastro"); }
  int64_t Get_id_cliente() const { return LerInteiro("id_cliente"); }
  int64_t Get_id_vendedor() const { return LerInteiro("id_vendedor"); }
  // "ecf" and "itens" are created at the end of the root when absent.
  TXMLDavECF Get_ecf() { return Filho<TXMLDavECF>("ecf"); }
  TXMLDavItens Get_itens() { return Filho<TXMLDavItens>("itens"); }

  void Set_id(int64_t v) { GravarInteiro("id", v); }
  void Set_cancelado(const std::string& v) { GravarTexto("cancelado", v); }
  void Set_dt_cadastro(DataHora::TDateTime v) { GravarData("dt_cadastro", v); }
  void Set_id_cliente(int64_t v) { GravarInteiro("id_cliente", v); }
  void Set_id_vendedor(int64_t v) { GravarInteiro("id_vendedor", v); }

  // The DAV's total: for each item whose cancelado is exactly "N", vl_unitario times quantidade
  // less vl_desconto, summed in document order in double precision and not rounded. Items with
  // any other cancelado (an empty one included) are left out; no items give 0.
  double GetValorTotal() const;
};
using IXMLDav = TXMLDav;

// Loads the file and binds its root "DAV" (raises XMLDocumento::ErroXML when it cannot): the
// opened file, read whole within the call, there and only there; or a path, opened first. One
// callable object takes both forms, so that it can be handed on as one value (an import's course
// receives it and calls it with what it has).
TXMLDav CarregarDAV(const plataforma::TArquivoAberto& arquivo);
TXMLDav CarregarDAV(const std::string& caminho);

// A new, empty DAV document: version "1.0", encoding "iso-8859-1", root "DAV".
TXMLDav NovoDAV();

}  // namespace tb_dav
