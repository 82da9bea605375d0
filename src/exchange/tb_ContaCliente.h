// tb_ContaCliente: binding of the customer-account document, root "ContaCliente", which carries
// one closed restaurant account (the bill of a table) to the back office: the account, the
// management report printed for it ("RelatorioGerencial"), the fiscal coupon that settled it
// ("CupomFiscal") and its items ("Itens" of "Item").
//
// The service writes this document (EnviarContasCliente) and never reads it back; every element
// nevertheless has a read and a write accessor. Writing appends an element at the end of its
// parent the first time, so a written document's element order is the order of setting. The
// document is created with declaration version "1.0" and no encoding, so the file is UTF-8: an
// accented letter takes two bytes. The opening time's element is spelled "DtHrAbertua", as the
// back office reads it.
//
// Forms: integers in decimal; money with 2 decimals, item quantities with 3; date-times
// "dd/mm/yyyy hh:nn:ss". Reading: integers and date-times are required (an empty or absent
// element raises XMLDocumento::ErroXML), decimals read 0 when empty.
//
// Thread-safety: a document and its bindings belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/XMLDocumento.h"
#include "base/DataHora.h"

namespace tb_ContaCliente {

using DataHora::TDateTime;

class TXMLContaCliente_RelatorioGerencial : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_COO() const { return LerInteiro("COO"); }
  std::string Get_EcfNumeroSerie() const { return LerTexto("EcfNumeroSerie"); }

  void Set_COO(int64_t v) { GravarInteiro("COO", v); }
  void Set_EcfNumeroSerie(std::string_view v) { GravarTexto("EcfNumeroSerie", v); }
};
using IXMLContaCliente_RelatorioGerencial = TXMLContaCliente_RelatorioGerencial;

class TXMLContaCliente_CupomFiscal : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_COO() const { return LerInteiro("COO"); }
  int64_t Get_CCF() const { return LerInteiro("CCF"); }
  std::string Get_EcfNumeroSerie() const { return LerTexto("EcfNumeroSerie"); }

  void Set_COO(int64_t v) { GravarInteiro("COO", v); }
  void Set_CCF(int64_t v) { GravarInteiro("CCF", v); }
  void Set_EcfNumeroSerie(std::string_view v) { GravarTexto("EcfNumeroSerie", v); }
};
using IXMLContaCliente_CupomFiscal = TXMLContaCliente_CupomFiscal;

class TXMLContaCliente_Itens_Item : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_IdGarcom() const { return LerInteiro("IdGarcom"); }
  int64_t Get_IdProduto() const { return LerInteiro("IdProduto"); }
  std::string Get_DescricaoProduto() const { return LerTexto("DescricaoProduto"); }
  std::string Get_Unidade() const { return LerTexto("Unidade"); }
  double Get_Quantidade() const { return LerDecimal("Quantidade"); }
  double Get_ValorUnitario() const { return LerDecimal("ValorUnitario"); }
  double Get_ValorTotal() const { return LerDecimal("ValorTotal"); }
  std::string Get_Cancelado() const { return LerTexto("Cancelado"); }
  int64_t Get_IdGarcomCancela() const { return LerInteiro("IdGarcomCancela"); }
  int64_t Get_MesaOrigem() const { return LerInteiro("MesaOrigem"); }
  std::string Get_GarcomNome() const { return LerTexto("GarcomNome"); }
  std::string Get_Observacao() const { return LerTexto("Observacao"); }

  void Set_IdGarcom(int64_t v) { GravarInteiro("IdGarcom", v); }
  void Set_IdProduto(int64_t v) { GravarInteiro("IdProduto", v); }
  void Set_DescricaoProduto(std::string_view v) { GravarTexto("DescricaoProduto", v); }
  void Set_Unidade(std::string_view v) { GravarTexto("Unidade", v); }
  void Set_Quantidade(double v) { GravarDecimal("Quantidade", v, 3); }
  void Set_ValorUnitario(double v) { GravarDecimal("ValorUnitario", v, 2); }
  void Set_ValorTotal(double v) { GravarDecimal("ValorTotal", v, 2); }
  void Set_Cancelado(std::string_view v) { GravarTexto("Cancelado", v); }
  void Set_IdGarcomCancela(int64_t v) { GravarInteiro("IdGarcomCancela", v); }
  void Set_MesaOrigem(int64_t v) { GravarInteiro("MesaOrigem", v); }
  void Set_GarcomNome(std::string_view v) { GravarTexto("GarcomNome", v); }
  void Set_Observacao(std::string_view v) { GravarTexto("Observacao", v); }
};
using IXMLContaCliente_Itens_Item = TXMLContaCliente_Itens_Item;

// Get_Item/operator[], Add and Insert come from TXMLColecao.
class TXMLContaCliente_Itens : public XMLDocumento::TXMLColecao<TXMLContaCliente_Itens_Item> {
 public:
  TXMLContaCliente_Itens(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "Item") {}
};
using IXMLContaCliente_Itens = TXMLContaCliente_Itens;

class TXMLContaCliente : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_IdConta() const { return LerInteiro("IdConta"); }
  int64_t Get_Mesa() const { return LerInteiro("Mesa"); }
  int64_t Get_IdGarcom() const { return LerInteiro("IdGarcom"); }
  std::string Get_Situacao() const { return LerTexto("Situacao"); }
  std::string Get_PediuConta() const { return LerTexto("PediuConta"); }
  std::string Get_MesaSuja() const { return LerTexto("MesaSuja"); }
  TDateTime Get_DtHrAbertua() const { return LerDataHora("DtHrAbertua"); }
  TDateTime Get_DtHrFechamento() const { return LerDataHora("DtHrFechamento"); }
  double Get_ValorTotal() const { return LerDecimal("ValorTotal"); }
  std::string Get_CNPJ() const { return LerTexto("CNPJ"); }
  int64_t Get_QuantidadePessoas() const { return LerInteiro("QuantidadePessoas"); }
  // Child records and collection, created at the end of "ContaCliente" when first reached.
  TXMLContaCliente_RelatorioGerencial Get_RelatorioGerencial() {
    return Filho<TXMLContaCliente_RelatorioGerencial>("RelatorioGerencial");
  }
  TXMLContaCliente_CupomFiscal Get_CupomFiscal() { return Filho<TXMLContaCliente_CupomFiscal>("CupomFiscal"); }
  TXMLContaCliente_Itens Get_Itens() { return Filho<TXMLContaCliente_Itens>("Itens"); }

  void Set_IdConta(int64_t v) { GravarInteiro("IdConta", v); }
  void Set_Mesa(int64_t v) { GravarInteiro("Mesa", v); }
  void Set_IdGarcom(int64_t v) { GravarInteiro("IdGarcom", v); }
  void Set_Situacao(std::string_view v) { GravarTexto("Situacao", v); }
  void Set_PediuConta(std::string_view v) { GravarTexto("PediuConta", v); }
  void Set_MesaSuja(std::string_view v) { GravarTexto("MesaSuja", v); }
  void Set_DtHrAbertua(TDateTime v) { GravarDataHora("DtHrAbertua", v); }
  void Set_DtHrFechamento(TDateTime v) { GravarDataHora("DtHrFechamento", v); }
  void Set_ValorTotal(double v) { GravarDecimal("ValorTotal", v, 2); }
  void Set_CNPJ(std::string_view v) { GravarTexto("CNPJ", v); }
  void Set_QuantidadePessoas(int64_t v) { GravarInteiro("QuantidadePessoas", v); }
};
using IXMLContaCliente = TXMLContaCliente;

// A new, empty customer-account document (version "1.0", no encoding: UTF-8) and its root
// binding; the document is reached through OwnerDocument() for saving.
TXMLContaCliente NovaContaCliente();

// Loads a customer-account file and binds its root "ContaCliente" (raises XMLDocumento::ErroXML
// when it cannot).
TXMLContaCliente CarregarContaCliente(const std::string& caminho);

}  // namespace tb_ContaCliente
