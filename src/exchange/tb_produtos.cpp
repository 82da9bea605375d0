/*
 * Applies the reading rules of the product catalogue and opens it as a streamed list. The
 * accessors compute their value from the element's text on each call and store nothing back, so a
 * default is seen by readers but not written into the document. Two helpers supply the defaults:
 * one returns trimmed text, the other keeps the text as written.
 */
#include "exchange/tb_produtos.h"

#include "base/uTexto.h"
#include "base/uUtilTexto.h"

namespace tb_produtos {

namespace {

// The element's text trimmed, or `padrao` when nothing is left.
std::string AparadoOuPadrao(const XMLDocumento::TXMLNode& no, std::string_view nome, std::string_view padrao) {
  std::string v = uTexto::Aparar(no.LerTexto(nome));
  // Tested after trimming, so absent, empty and all-blank elements alike give the default, while "
  // KG " gives "KG".
  if (v.empty()) v = padrao;
  return v;
}

// The element's text as written, or `padrao` when it is empty or only blanks.
std::string ComoEscritoOuPadrao(const XMLDocumento::TXMLNode& no, std::string_view nome, std::string_view padrao) {
  std::string v = no.LerTexto(nome);
  // Trims only for the test: " 01" comes back with its blank, while a text of blanks alone gives
  // `padrao`.
  if (uTexto::Aparar(v).empty()) return std::string(padrao);
  return v;
}

}  // namespace

// A bar code without a unit reads as "UN", not as the unit of its product.
std::string TXMLProdutos_produto_EANs_EAN::Get_unidade() const { return AparadoOuPadrao(*this, "unidade", "UN"); }

std::string TXMLProdutos_produto::Get_descricao() const { return uTexto::Aparar(LerTexto("descricao")); }
std::string TXMLProdutos_produto::Get_unidade() const { return AparadoOuPadrao(*this, "unidade", "UN"); }
std::string TXMLProdutos_produto::Get_cst() const { return uTexto::Aparar(LerTexto("cst")); }
std::string TXMLProdutos_produto::Get_aliquota_tipo() const {
  // Not trimmed first, so leading blanks count towards the two characters: "T" gives "T ", but "
  // T1" gives " T". Comparisons must allow for the padding.
  return uUtilTexto::CompletarDireita(LerTexto("aliquota_tipo"), 2, U' ');
}
// No default here: an absent element gives an empty string, which callers must expect.
std::string TXMLProdutos_produto::Get_pesado() const { return uTexto::Aparar(LerTexto("pesado")); }
std::string TXMLProdutos_produto::Get_fracionado() const { return uTexto::Aparar(LerTexto("fracionado")); }
std::string TXMLProdutos_produto::Get_ncm() const { return AparadoOuPadrao(*this, "ncm", "99"); }
std::string TXMLProdutos_produto::Get_localizacao() const { return uTexto::Aparar(LerTexto("localizacao")); }
std::string TXMLProdutos_produto::Get_referencia() const { return uTexto::Aparar(LerTexto("referencia")); }
// A product whose "ativo" is absent or blank reads as "S".
std::string TXMLProdutos_produto::Get_ativo() const { return AparadoOuPadrao(*this, "ativo", "S"); }
std::string TXMLProdutos_produto::Get_pis_cst() const { return ComoEscritoOuPadrao(*this, "pis_cst", "07"); }
std::string TXMLProdutos_produto::Get_cofins_cst() const { return ComoEscritoOuPadrao(*this, "cofins_cst", "07"); }

TXMLProdutos CarregarProdutos(std::shared_ptr<const plataforma::TArquivoAberto> arquivo,
                              const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLProdutos>(std::move(arquivo), "produtos", contagem);
}

TXMLProdutos CarregarProdutos(const std::string& caminho, const XMLDocumento::TContagemFilhos* contagem) {
  return XMLDocumento::CarregarLista<TXMLProdutos>(caminho, "produtos", contagem);
}

}  // namespace tb_produtos
