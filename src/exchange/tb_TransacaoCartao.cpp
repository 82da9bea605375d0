/*
 * Creates or loads the card-transaction document, with the root "Cartao" spelled identically in
 * both.
 */
#include "exchange/tb_TransacaoCartao.h"

namespace tb_TransacaoCartao {

TXMLCartao NovoCartao() { return XMLDocumento::Novo<TXMLCartao>("Cartao"); }

TXMLCartao CarregarCartao(const std::string& caminho) { return XMLDocumento::Carregar<TXMLCartao>(caminho, "Cartao"); }

}  // namespace tb_TransacaoCartao
