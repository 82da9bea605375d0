// tb_reducaoZ: binding of the Z-reduction document, root "reducaoZ", which carries one Z
// reduction (a printer's end-of-day closing) to the back office: its counters and totals, the
// printer ("ecf") and the tax totalizers ("aliquotas" of "aliquota").
//
// The service writes this document (EnviarReducaoZ) and never reads it back; every element
// nevertheless has a read and a write accessor. Writing appends an element at the end of its
// parent the first time, so a written document's element order is the order of setting. The
// document is created with declaration version "1.0" and encoding "iso-8859-1": an accented
// letter of a text element is one byte in the file.
//
// Forms: integers in decimal; money and rates with 2 decimals; dates "dd/mm/yyyy", date-times
// "dd/mm/yyyy hh:nn:ss". Reading: integers, dates and date-times are required (an empty or
// absent element raises XMLDocumento::ErroXML), decimals read 0 when empty.
//
// Besides its elements, the root offers three computed totals, Get_II, Get_FF and Get_NN: each
// takes the first "aliquota" whose sit_tributaria is exactly that code, removes it from the
// document and returns its vl_base; 0 when none matches (the document is then left as it was).
//
// Thread-safety: a document and its bindings belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/XMLDocumento.h"
#include "base/DataHora.h"

namespace tb_reducaoZ {

using DataHora::TDateTime;

class TXMLReducaoZECF : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_sequencial() const { return LerInteiro("sequencial"); }
  std::string Get_numero_serie() const { return LerTexto("numero_serie"); }
  std::string Get_marca() const { return LerTexto("marca"); }
  std::string Get_modelo() const { return LerTexto("modelo"); }
  int64_t Get_numero_proprietarios() const { return LerInteiro("numero_proprietarios"); }
  std::string Get_mf_adicional() const { return LerTexto("mf_adicional"); }
  std::string Get_versao_firmware() const { return LerTexto("versao_firmware"); }
  TDateTime Get_dthr_instalacao() const { return LerDataHora("dthr_instalacao"); }
  std::string Get_cniee() const { return LerTexto("cniee"); }

  void Set_sequencial(int64_t v) { GravarInteiro("sequencial", v); }
  void Set_numero_serie(std::string_view v) { GravarTexto("numero_serie", v); }
  void Set_marca(std::string_view v) { GravarTexto("marca", v); }
  void Set_modelo(std::string_view v) { GravarTexto("modelo", v); }
  void Set_numero_proprietarios(int64_t v) { GravarInteiro("numero_proprietarios", v); }
  void Set_mf_adicional(std::string_view v) { GravarTexto("mf_adicional", v); }
  void Set_versao_firmware(std::string_view v) { GravarTexto("versao_firmware", v); }
  void Set_dthr_instalacao(TDateTime v) { GravarDataHora("dthr_instalacao", v); }
  void Set_cniee(std::string_view v) { GravarTexto("cniee", v); }
};
using IXMLReducaoZECF = TXMLReducaoZECF;

class TXMLReducaoZAliquota : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  std::string Get_sit_tributaria() const { return LerTexto("sit_tributaria"); }
  double Get_aliquota() const { return LerDecimal("aliquota"); }
  double Get_vl_base() const { return LerDecimal("vl_base"); }
  double Get_vl_imposto() const { return LerDecimal("vl_imposto"); }

  void Set_sit_tributaria(std::string_view v) { GravarTexto("sit_tributaria", v); }
  void Set_aliquota(double v) { GravarDecimal("aliquota", v, 2); }
  void Set_vl_base(double v) { GravarDecimal("vl_base", v, 2); }
  void Set_vl_imposto(double v) { GravarDecimal("vl_imposto", v, 2); }
};
using IXMLReducaoZAliquota = TXMLReducaoZAliquota;

// Get_Item/operator[], Add and Insert come from TXMLColecao.
class TXMLReducaoZAliquotas : public XMLDocumento::TXMLColecao<TXMLReducaoZAliquota> {
 public:
  TXMLReducaoZAliquotas(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "aliquota") {}
};
using IXMLReducaoZAliquotas = TXMLReducaoZAliquotas;

class TXMLReducaoZ : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  TDateTime Get_dthr_emissao() const { return LerDataHora("dthr_emissao"); }
  TDateTime Get_dt_movimento() const { return LerData("dt_movimento"); }
  int64_t Get_coo() const { return LerInteiro("coo"); }
  int64_t Get_crz() const { return LerInteiro("crz"); }
  int64_t Get_cro() const { return LerInteiro("cro"); }
  int64_t Get_gnf() const { return LerInteiro("gnf"); }
  int64_t Get_ccf() const { return LerInteiro("ccf"); }
  int64_t Get_grg() const { return LerInteiro("grg"); }
  int64_t Get_cfd() const { return LerInteiro("cfd"); }
  int64_t Get_nfc() const { return LerInteiro("nfc"); }
  int64_t Get_cfc() const { return LerInteiro("cfc"); }
  int64_t Get_cdc() const { return LerInteiro("cdc"); }
  int64_t Get_ncn() const { return LerInteiro("ncn"); }
  int64_t Get_ccdc() const { return LerInteiro("ccdc"); }
  int64_t Get_coo_inicial() const { return LerInteiro("coo_inicial"); }
  int64_t Get_coo_final() const { return LerInteiro("coo_final"); }
  double Get_vl_gtinicial() const { return LerDecimal("vl_gtinicial"); }
  double Get_vl_gtfinal() const { return LerDecimal("vl_gtfinal"); }
  double Get_vl_vendabruta() const { return LerDecimal("vl_vendabruta"); }
  double Get_vl_vendaliquida() const { return LerDecimal("vl_vendaliquida"); }
  double Get_vl_sangria() const { return LerDecimal("vl_sangria"); }
  double Get_vl_suprimento() const { return LerDecimal("vl_suprimento"); }
  double Get_vl_operacaonaofiscal() const { return LerDecimal("vl_operacaonaofiscal"); }
  double Get_vl_cancelamentoicms() const { return LerDecimal("vl_cancelamentoicms"); }
  double Get_vl_descontoicms() const { return LerDecimal("vl_descontoicms"); }
  double Get_vl_acrescimoicms() const { return LerDecimal("vl_acrescimoicms"); }
  double Get_vl_cancelamentoissqn() const { return LerDecimal("vl_cancelamentoissqn"); }
  double Get_vl_descontoissqn() const { return LerDecimal("vl_descontoissqn"); }
  double Get_vl_acrescimoissqn() const { return LerDecimal("vl_acrescimoissqn"); }
  // Child record and collection, created at the end of "reducaoZ" when first reached.
  TXMLReducaoZECF Get_ecf() { return Filho<TXMLReducaoZECF>("ecf"); }
  TXMLReducaoZAliquotas Get_aliquotas() { return Filho<TXMLReducaoZAliquotas>("aliquotas"); }

  // The computed totals (see the header's opening): each call consumes the entry it returns.
  double Get_II() { return TomarBase("II"); }
  double Get_FF() { return TomarBase("FF"); }
  double Get_NN() { return TomarBase("NN"); }

  void Set_dthr_emissao(TDateTime v) { GravarDataHora("dthr_emissao", v); }
  void Set_dt_movimento(TDateTime v) { GravarData("dt_movimento", v); }
  void Set_coo(int64_t v) { GravarInteiro("coo", v); }
  void Set_crz(int64_t v) { GravarInteiro("crz", v); }
  void Set_cro(int64_t v) { GravarInteiro("cro", v); }
  void Set_gnf(int64_t v) { GravarInteiro("gnf", v); }
  void Set_ccf(int64_t v) { GravarInteiro("ccf", v); }
  void Set_grg(int64_t v) { GravarInteiro("grg", v); }
  void Set_cfd(int64_t v) { GravarInteiro("cfd", v); }
  void Set_nfc(int64_t v) { GravarInteiro("nfc", v); }
  void Set_cfc(int64_t v) { GravarInteiro("cfc", v); }
  void Set_cdc(int64_t v) { GravarInteiro("cdc", v); }
  void Set_ncn(int64_t v) { GravarInteiro("ncn", v); }
  void Set_ccdc(int64_t v) { GravarInteiro("ccdc", v); }
  void Set_coo_inicial(int64_t v) { GravarInteiro("coo_inicial", v); }
  void Set_coo_final(int64_t v) { GravarInteiro("coo_final", v); }
  void Set_vl_gtinicial(double v) { GravarDecimal("vl_gtinicial", v, 2); }
  void Set_vl_gtfinal(double v) { GravarDecimal("vl_gtfinal", v, 2); }
  void Set_vl_vendabruta(double v) { GravarDecimal("vl_vendabruta", v, 2); }
  void Set_vl_vendaliquida(double v) { GravarDecimal("vl_vendaliquida", v, 2); }
  void Set_vl_sangria(double v) { GravarDecimal("vl_sangria", v, 2); }
  void Set_vl_suprimento(double v) { GravarDecimal("vl_suprimento", v, 2); }
  void Set_vl_operacaonaofiscal(double v) { GravarDecimal("vl_operacaonaofiscal", v, 2); }
  void Set_vl_cancelamentoicms(double v) { GravarDecimal("vl_cancelamentoicms", v, 2); }
  void Set_vl_descontoicms(double v) { GravarDecimal("vl_descontoicms", v, 2); }
  void Set_vl_acrescimoicms(double v) { GravarDecimal("vl_acrescimoicms", v, 2); }
  void Set_vl_cancelamentoissqn(double v) { GravarDecimal("vl_cancelamentoissqn", v, 2); }
  void Set_vl_descontoissqn(double v) { GravarDecimal("vl_descontoissqn", v, 2); }
  void Set_vl_acrescimoissqn(double v) { GravarDecimal("vl_acrescimoissqn", v, 2); }

 private:
  double TomarBase(std::string_view codigo);
};
using IXMLReducaoZ = TXMLReducaoZ;

// A new, empty Z-reduction document (version "1.0", encoding "iso-8859-1") and its root binding;
// the document is reached through OwnerDocument() for saving.
TXMLReducaoZ NovaReducaoZ();

// Loads a Z-reduction file and binds its root "reducaoZ" (raises XMLDocumento::ErroXML when it
// cannot).
TXMLReducaoZ CarregarReducaoZ(const std::string& caminho);

}  // namespace tb_reducaoZ
