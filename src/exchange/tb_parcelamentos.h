// tb_parcelamentos: binding of the installment-plan document tb_parcelamentos.xml, root
// "parcelamentos" holding any number of "parcelamento" records. Elements are found by name; an
// absent element reads as an empty one. The service only reads this document.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/XMLDocumento.h"

namespace tb_parcelamentos {

class TXMLParcelamentos_parcelamento : public XMLDocumento::TXMLNode {
 public:
  using TXMLNode::TXMLNode;

  int64_t Get_codigo() const { return LerInteiro("codigo"); }
  std::string Get_descricao() const { return LerTexto("descricao"); }
  std::string Get_primeira_avista() const { return LerTexto("primeira_avista"); }
  std::string Get_diferenca_1parcela() const { return LerTexto("diferenca_1parcela"); }
  int64_t Get_parcelas_quantidade() const { return LerInteiro("parcelas_quantidade"); }
  int64_t Get_parcelas_intervalo() const { return LerInteiro("parcelas_intervalo"); }

  void Set_codigo(int64_t v) { GravarInteiro("codigo", v); }
  void Set_descricao(const std::string& v) { GravarTexto("descricao", v); }
  void Set_primeira_avista(const std::string& v) { GravarTexto("primeira_avista", v); }
  void Set_diferenca_1parcela(const std::string& v) { GravarTexto("diferenca_1parcela", v); }
  void Set_parcelas_quantidade(int64_t v) { GravarInteiro("parcelas_quantidade", v); }
  void Set_parcelas_intervalo(int64_t v) { GravarInteiro("parcelas_intervalo", v); }
};
using IXMLParcelamentos_parcelamento = TXMLParcelamentos_parcelamento;

class TXMLParcelamentos : public XMLDocumento::TXMLColecao<TXMLParcelamentos_parcelamento> {
 public:
  TXMLParcelamentos(XMLDocumento::PDocumento documento, _xmlNode* no)
      : TXMLColecao(std::move(documento), no, "parcelamento") {}
  TXMLParcelamentos_parcelamento Get_parcelamento(int indice) const { return Get_Item(indice); }
};
using IXMLParcelamentos = TXMLParcelamentos;

// Opens the file as a stream (XMLDocumento::CarregarLista) and binds its root "parcelamentos"; a file
// that cannot be read raises XMLDocumento::ErroXML. Given the counts of the validation (`contagem`),
// the file is not counted again.
// The opened file is read there and only there, as the items are reached: the collection keeps
// it open for as long as it or an item of it lives (see XMLDocumento::CarregarLista). The form
// that takes a path opens the file first.
TXMLParcelamentos CarregarParcelamentos(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                                        const XMLDocumento::TContagemFilhos* contagem = nullptr);
TXMLParcelamentos CarregarParcelamentos(const std::string& caminho,
                                        const XMLDocumento::TContagemFilhos* contagem = nullptr);

}  // namespace tb_parcelamentos
