// tb_TransacaoCartao: binding of the card-transaction document, root "Cartao", which carries one
// card (TEF) payment to the back office: the transaction, the printer and coupon it paid ("ecf")
// and its installments ("parcelas" of "parcela").
//
// The service writes this document (EnviarTransacaoCartao) and never reads it back; every element
// nevertheless has a read and a write accessor. Writing appends an element at the end of its
// parent the first time, so a written document's element order is the order of setting. The
// document is created with declaration version "1.0" and no encoding, so the file is UTF-8: an
// accented letter takes two bytes.
//
// Forms: integers in decimal; money with 2 decimals; dt_transacao "dd/mm/yyyy hh:nn:ss";
// dt_cancelamento and dt_vencimento "dd/mm/yyyy" (the time of day is dropped). Reading: integers,
// dates and date-times are required (an empty or absent element raises XMLDocumento::ErroXML),
// decimals read 0 when empty; date elements read back as date-times at midnight.
//
// The record and collection classes are also known by the short names Ecf, Parcelas, Parcela.
//
// Thread-safety: a document and its bindings belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/XMLDocumento.h"
#include "base/DataHora.h"

namespace tb_TransacaoCartao {

using DataHora::TDateTime;

class TXMLEcf : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_sequencial() const { return LerInteiro("sequencial"); }
  int64_t Get_coo_cupom() const { return LerInteiro("coo_cupom"); }
  std::string Get_numero_serie() const { return LerTexto("numero_serie"); }

  void Set_sequencial(int64_t v) { GravarInteiro("sequencial", v); }
  void Set_coo_cupom(int64_t v) { GravarInteiro("coo_cupom", v); }
  void Set_numero_serie(std::string_view v) { GravarTexto("numero_serie", v); }
};
using Ecf = TXMLEcf;

class TXMLParcela : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  std::string Get_nsu_parcela() const { return LerTexto("nsu_parcela"); }
  TDateTime Get_dt_vencimento() const { return LerData("dt_vencimento"); }
  double Get_valor() const { return LerDecimal("valor"); }

  void Set_nsu_parcela(std::string_view v) { GravarTexto("nsu_parcela", v); }
  void Set_dt_vencimento(TDateTime v) { GravarData("dt_vencimento", v); }
  void Set_valor(double v) { GravarDecimal("valor", v, 2); }
};
using Parcela = TXMLParcela;

// Get_Item/operator[], Add and Insert come from TXMLColecao.
class TXMLParcelas : public XMLDocumento::TXMLColecao<TXMLParcela> {
 public:
  TXMLParcelas(XMLDocumento::PDocumento documento, _xmlNode* no) : TXMLColecao(std::move(documento), no, "parcela") {}
};
using Parcelas = TXMLParcelas;

class TXMLCartao : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  TDateTime Get_dt_transacao() const { return LerDataHora("dt_transacao"); }
  std::string Get_nsu_transacao() const { return LerTexto("nsu_transacao"); }
  double Get_valor() const { return LerDecimal("valor"); }
  std::string Get_tipo() const { return LerTexto("tipo"); }
  std::string Get_rede() const { return LerTexto("rede"); }
  std::string Get_administradora() const { return LerTexto("administradora"); }
  std::string Get_autorizacao() const { return LerTexto("autorizacao"); }
  std::string Get_nsu_cancelamento() const { return LerTexto("nsu_cancelamento"); }
  TDateTime Get_dt_cancelamento() const { return LerData("dt_cancelamento"); }
  // Child record and collection, created at the end of "Cartao" when first reached.
  TXMLEcf Get_ecf() { return Filho<TXMLEcf>("ecf"); }
  TXMLParcelas Get_parcelas() { return Filho<TXMLParcelas>("parcelas"); }

  void Set_dt_transacao(TDateTime v) { GravarDataHora("dt_transacao", v); }
  void Set_nsu_transacao(std::string_view v) { GravarTexto("nsu_transacao", v); }
  void Set_valor(double v) { GravarDecimal("valor", v, 2); }
  void Set_tipo(std::string_view v) { GravarTexto("tipo", v); }
  void Set_rede(std::string_view v) { GravarTexto("rede", v); }
  void Set_administradora(std::string_view v) { GravarTexto("administradora", v); }
  void Set_autorizacao(std::string_view v) { GravarTexto("autorizacao", v); }
  void Set_nsu_cancelamento(std::string_view v) { GravarTexto("nsu_cancelamento", v); }
  void Set_dt_cancelamento(TDateTime v) { GravarData("dt_cancelamento", v); }
};
using IXMLCartao = TXMLCartao;

// A new, empty card-transaction document (version "1.0", no encoding: UTF-8) and its root
// binding; the document is reached through OwnerDocument() for saving.
TXMLCartao NovoCartao();

// Loads a card-transaction file and binds its root "Cartao" (raises XMLDocumento::ErroXML when it
// cannot).
TXMLCartao CarregarCartao(const std::string& caminho);

}  // namespace tb_TransacaoCartao
