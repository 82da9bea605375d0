// tb_cupomfiscal: binding of the fiscal-coupon document, root "cupom", which carries one coupon
// closed at the point of sale to the back office: its header and totals, the printer ("ecf"),
// the electronic fiscal document ("dfe"), and the collections "itens", "itensGrade" (both of
// "item"), "finalizadoras" of "finalizadora" and "parcelas" of "parcela".
//
// The service writes this document (EnviarCuponsFiscais) and never reads it back; every element
// nevertheless has a read and a write accessor. Writing appends an element at the end of its
// parent the first time, so a written document's element order is the order of setting. The
// document is created with declaration version "1.0" and encoding "iso-8859-1": an accented
// letter of a text element is one byte in the file.
//
// Forms: integers in decimal; money with 2 decimals; item quantities with 3 decimals, grade
// quantities with 2; dates "dd/mm/yyyy", date-times "dd/mm/yyyy hh:nn:ss"; dfe/xml holds the
// electronic document's XML as Base64 of its Windows-1252 bytes (the accessor encodes and
// decodes). Reading differs from the plain conversions in three places: item/cfop falls back on
// the tax situation (5405 for one beginning with "F", else 5102) when it is not a non-zero
// integer; dfe/dhRecbto reads as the zero date-time when empty; the status code is written as
// "CStat" and read from "CStat", or from "cStat" when that one is absent (0 when neither holds an
// integer).
//
// Thread-safety: a document and its bindings belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/XMLDocumento.h"
#include "base/DataHora.h"

namespace tb_cupomfiscal {

using DataHora::TDateTime;

// Base64 with the standard alphabet, '=' padding, no line breaks.
std::string CodificarBase64(std::string_view bytes);
// Decodes Base64, skipping every character outside the alphabet (padding and line breaks
// included); one leftover character at the end yields one byte, two yield one, three yield two.
std::string DecodificarBase64(std::string_view texto);

class TXMLCupomECF : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_sequencial() const { return LerInteiro("sequencial"); }
  std::string Get_numero_serie() const { return LerTexto("numero_serie"); }

  void Set_sequencial(int64_t v) { GravarInteiro("sequencial", v); }
  void Set_numero_serie(std::string_view v) { GravarTexto("numero_serie", v); }
};
using IXMLCupomECF = TXMLCupomECF;

class TXMLCupomDFe : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_modelo() const { return LerInteiro("modelo"); }
  int64_t Get_numero() const { return LerInteiro("numero"); }
  int64_t Get_serie() const { return LerInteiro("serie"); }
  std::string Get_numeroseriesat() const { return LerTexto("numeroseriesat"); }
  std::string Get_xml() const;  // decoded from Base64, back from Windows-1252
  std::string Get_chave() const { return LerTexto("chave"); }

  void Set_modelo(int64_t v) { GravarInteiro("modelo", v); }
  void Set_numero(int64_t v) { GravarInteiro("numero", v); }
  void Set_serie(int64_t v) { GravarInteiro("serie", v); }
  void Set_numeroseriesat(std::string_view v) { GravarTexto("numeroseriesat", v); }
  // Stored as Base64 of the text in Windows-1252 (a character that set lacks becomes '?').
  void Set_xml(std::string_view v);
  void Set_chave(std::string_view v) { GravarTexto("chave", v); }

  int64_t Get_CStat() const;
  TDateTime Get_dhRecbto() const;  // empty or absent: the zero date-time
  std::string Get_nProt() const { return LerTexto("nProt"); }
  std::string Get_xMotivo() const { return LerTexto("xMotivo"); }

  void Set_CStat(int64_t v) { GravarInteiro("CStat", v); }
  void Set_dhRecbto(TDateTime v) { GravarDataHora("dhRecbto", v); }
  void Set_nProt(std::string_view v) { GravarTexto("nProt", v); }
  void Set_xMotivo(std::string_view v) { GravarTexto("xMotivo", v); }
};
using IXMLCupomDFe = TXMLCupomDFe;

class TXMLCupomItem : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_id() const { return LerInteiro("id"); }
  int64_t Get_id_produto() const { return LerInteiro("id_produto"); }
  double Get_quantidade() const { return LerDecimal("quantidade"); }
  std::string Get_unidade() const { return LerTexto("unidade"); }
  double Get_vl_unitario() const { return LerDecimal("vl_unitario"); }
  double Get_vl_desconto() const { return LerDecimal("vl_desconto"); }
  double Get_vl_acrescimo() const { return LerDecimal("vl_acrescimo"); }
  double Get_vl_total() const { return LerDecimal("vl_total"); }
  std::string Get_sit_tributaria() const { return LerTexto("sit_tributaria"); }
  double Get_aliquota() const { return LerDecimal("aliquota"); }
  std::string Get_cancelado() const { return LerTexto("cancelado"); }

  void Set_id(int64_t v) { GravarInteiro("id", v); }
  void Set_id_produto(int64_t v) { GravarInteiro("id_produto", v); }
  void Set_quantidade(double v) { GravarDecimal("quantidade", v, 3); }
  void Set_unidade(std::string_view v) { GravarTexto("unidade", v); }
  void Set_vl_unitario(double v) { GravarDecimal("vl_unitario", v, 2); }
  void Set_vl_desconto(double v) { GravarDecimal("vl_desconto", v, 2); }
  void Set_vl_acrescimo(double v) { GravarDecimal("vl_acrescimo", v, 2); }
  void Set_vl_total(double v) { GravarDecimal("vl_total", v, 2); }
  void Set_sit_tributaria(std::string_view v) { GravarTexto("sit_tributaria", v); }
  void Set_aliquota(double v) { GravarDecimal("aliquota", v, 2); }
  void Set_cancelado(std::string_view v) { GravarTexto("cancelado", v); }

  // A non-zero integer as written; otherwise 5405 when sit_tributaria begins with "F", else 5102.
  int64_t Get_cfop() const;
  void Set_cfop(int64_t v) { GravarInteiro("cfop", v); }
};
using IXMLCupomItem = TXMLCupomItem;

class TXMLCupomItemGrade : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_ecf() const { return LerInteiro("ecf"); }
  TDateTime Get_dt_emissao() const { return LerData("dt_emissao"); }
  int64_t Get_id_item() const { return LerInteiro("id_item"); }
  int64_t Get_id_produto() const { return LerInteiro("id_produto"); }
  int64_t Get_id_grade() const { return LerInteiro("id_grade"); }
  double Get_quantidade() const { return LerDecimal("quantidade"); }
  std::string Get_cancelado() const { return LerTexto("cancelado"); }

  void Set_ecf(int64_t v) { GravarInteiro("ecf", v); }
  void Set_dt_emissao(TDateTime v) { GravarData("dt_emissao", v); }  // the date only
  void Set_id_item(int64_t v) { GravarInteiro("id_item", v); }
  void Set_id_produto(int64_t v) { GravarInteiro("id_produto", v); }
  void Set_id_grade(int64_t v) { GravarInteiro("id_grade", v); }
  void Set_quantidade(double v) { GravarDecimal("quantidade", v, 2); }
  void Set_cancelado(std::string_view v) { GravarTexto("cancelado", v); }
};
using IXMLCupomItemGrade = TXMLCupomItemGrade;

class TXMLCupomFinalizadora : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_id() const { return LerInteiro("id"); }
  double Get_vl_pago() const { return LerDecimal("vl_pago"); }
  double Get_vl_troco() const { return LerDecimal("vl_troco"); }

  void Set_id(int64_t v) { GravarInteiro("id", v); }
  void Set_vl_pago(double v) { GravarDecimal("vl_pago", v, 2); }
  void Set_vl_troco(double v) { GravarDecimal("vl_troco", v, 2); }
};
using IXMLCupomFinalizadora = TXMLCupomFinalizadora;

class TXMLCupomParcela : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  std::string Get_numero() const { return LerTexto("numero"); }
  TDateTime Get_dt_vencimento() const { return LerData("dt_vencimento"); }
  double Get_valor() const { return LerDecimal("valor"); }

  void Set_numero(std::string_view v) { GravarTexto("numero", v); }
  void Set_dt_vencimento(TDateTime v) { GravarData("dt_vencimento", v); }
  void Set_valor(double v) { GravarDecimal("valor", v, 2); }
};
using IXMLCupomParcela = TXMLCupomParcela;

// The four collections; Get_Item/operator[], Add and Insert come from TXMLColecao.
class TXMLCupomItens : public XMLDocumento::TXMLColecao<TXMLCupomItem> {
 public:
  TXMLCupomItens(XMLDocumento::PDocumento documento, _xmlNode* no) : TXMLColecao(std::move(documento), no, "item") {}
};
using IXMLCupomItens = TXMLCupomItens;

class TXMLCupomItensGrade : public XMLDocumento::TXMLColecao<TXMLCupomItemGrade> {
 public:
  TXMLCupomItensGrade(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "item") {}
};
using IXMLCupomItensGrade = TXMLCupomItensGrade;

class TXMLCupomFinalizadoras : public XMLDocumento::TXMLColecao<TXMLCupomFinalizadora> {
 public:
  TXMLCupomFinalizadoras(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "finalizadora") {}
};
using IXMLCupomFinalizadoras = TXMLCupomFinalizadoras;

class TXMLCupomParcelas : public XMLDocumento::TXMLColecao<TXMLCupomParcela> {
 public:
  TXMLCupomParcelas(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "parcela") {}
};
using IXMLCupomParcelas = TXMLCupomParcelas;

class TXMLCupom : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  TDateTime Get_dthr_emissao() const { return LerDataHora("dthr_emissao"); }
  int64_t Get_coo() const { return LerInteiro("coo"); }
  int64_t Get_ccf() const { return LerInteiro("ccf"); }
  int64_t Get_cro() const { return LerInteiro("cro"); }
  int64_t Get_id_dav() const { return LerInteiro("id_dav"); }
  int64_t Get_id_prevenda() const { return LerInteiro("id_prevenda"); }
  int64_t Get_id_cliente() const { return LerInteiro("id_cliente"); }
  int64_t Get_id_vendedor() const { return LerInteiro("id_vendedor"); }
  int64_t Get_id_operador() const { return LerInteiro("id_operador"); }
  double Get_vl_subtotal() const { return LerDecimal("vl_subtotal"); }
  double Get_vl_desconto() const { return LerDecimal("vl_desconto"); }
  double Get_vl_acrescimo() const { return LerDecimal("vl_acrescimo"); }
  double Get_vl_total() const { return LerDecimal("vl_total"); }
  double Get_vl_pago() const { return LerDecimal("vl_pago"); }
  double Get_vl_troco() const { return LerDecimal("vl_troco"); }
  std::string Get_cancelado() const { return LerTexto("cancelado"); }
  // Child records and collections, created at the end of "cupom" when first reached.
  TXMLCupomECF Get_ecf() { return Filho<TXMLCupomECF>("ecf"); }
  TXMLCupomDFe Get_dfe() { return Filho<TXMLCupomDFe>("dfe"); }
  TXMLCupomItens Get_itens() { return Filho<TXMLCupomItens>("itens"); }
  TXMLCupomItensGrade Get_itensGrade() { return Filho<TXMLCupomItensGrade>("itensGrade"); }
  TXMLCupomFinalizadoras Get_finalizadoras() { return Filho<TXMLCupomFinalizadoras>("finalizadoras"); }
  TXMLCupomParcelas Get_parcelas() { return Filho<TXMLCupomParcelas>("parcelas"); }

  void Set_dthr_emissao(TDateTime v) { GravarDataHora("dthr_emissao", v); }
  void Set_coo(int64_t v) { GravarInteiro("coo", v); }
  void Set_ccf(int64_t v) { GravarInteiro("ccf", v); }
  void Set_cro(int64_t v) { GravarInteiro("cro", v); }
  void Set_id_dav(int64_t v) { GravarInteiro("id_dav", v); }
  void Set_id_prevenda(int64_t v) { GravarInteiro("id_prevenda", v); }
  void Set_id_cliente(int64_t v) { GravarInteiro("id_cliente", v); }
  void Set_id_vendedor(int64_t v) { GravarInteiro("id_vendedor", v); }
  void Set_id_operador(int64_t v) { GravarInteiro("id_operador", v); }
  void Set_vl_subtotal(double v) { GravarDecimal("vl_subtotal", v, 2); }
  void Set_vl_desconto(double v) { GravarDecimal("vl_desconto", v, 2); }
  void Set_vl_acrescimo(double v) { GravarDecimal("vl_acrescimo", v, 2); }
  void Set_vl_total(double v) { GravarDecimal("vl_total", v, 2); }
  void Set_vl_pago(double v) { GravarDecimal("vl_pago", v, 2); }
  void Set_vl_troco(double v) { GravarDecimal("vl_troco", v, 2); }
  void Set_cancelado(std::string_view v) { GravarTexto("cancelado", v); }
};
using IXMLCupom = TXMLCupom;

// A new, empty coupon document (version "1.0", encoding "iso-8859-1") and its root binding; the
// document is reached through OwnerDocument() for saving.
TXMLCupom NovoCupom();

// Loads a coupon file and binds its root "cupom" (raises XMLDocumento::ErroXML when it cannot).
// A coupon is the service's own document read back: its texts are held to libxml2's limit only
// (XMLDocumento::TLimiteTexto::Proprio), as its electronic document may pass 1 MiB.
TXMLCupom CarregarCupom(const plataforma::TArquivoAberto& arquivo);  // read whole within the call
TXMLCupom CarregarCupom(const std::string& caminho);

}  // namespace tb_cupomfiscal
