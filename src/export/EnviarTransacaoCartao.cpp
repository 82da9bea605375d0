/*
 * Supplies the card-transaction export with its SQL (kTransacoes) and its document builder
 * (Montar), and leaves the run to Exportacao::Exportar. The pair ECF and NSU_TRANSACAO, read once
 * at the top of Montar, ties the steps together: it selects the installments, names the file and
 * identifies the rows to mark. Montar only builds and returns; the file is in place before the
 * mark runs, and the log line comes last.
 */
#include "export/EnviarTransacaoCartao.h"

#include <string>

#include "exchange/tb_TransacaoCartao.h"
#include "export/Exportacao.h"
#include "base/uTexto.h"

namespace EnviarTransacaoCartao {
namespace {

// Position of the sub-query in kTransacoes.consultas; the two must keep the same order.
enum { kParcelas };

// A transaction is the pair (ECF, NSU_TRANSACAO): its installments and its mark are found by both,
// bound as an integer and a text.
const Exportacao::TExportacao kTransacoes{
    .rotina = "GravarTransacoesCartao",
    .selecao = {kSelecao, "erro ao ler dados das transações: "},
    .consultas = {{"SELECT * FROM VW_TRANSACAO_CARTAO_PARCELA WHERE {PAIS}", "ECF=:ECF AND NSU_TRANSACAO=:NSU_TRANSACAO",
                   "erro ao ler parcelas: "}},
    .marca = {"UPDATE TB_CUPOM_CARTAO SET ENVIADO='S' WHERE ECF=:ECF AND NSU_TRANSACAO=:NSU_TRANSACAO",
              "erro ao atualizar status: "},
    .prefixo_arquivo = "erro ao gravar arquivo: ",
};

// The text followed by blanks up to `largura` characters; a longer text stays whole.
std::string CompletarAte(std::string texto, size_t largura) {
  // Counts characters, not bytes, so that an accented letter does not shorten the padding.
  const size_t n = uTexto::ContarCaracteres(texto);
  // The test also protects the unsigned subtraction: with 32 characters and a width of 30 it would
  // wrap to a huge count. A 12-character text gets 18 blanks.
  if (n < largura) texto.append(largura - n, ' ');
  return texto;
}

Exportacao::TEntrega Montar(const db::Linha& transacoes, Exportacao::TExecucao& execucao) {
  const int64_t ecf = transacoes.Inteiro("ECF");
  // Kept exactly as read, since the same text is later bound to find the installments and to mark
  // the transaction.
  const std::string nsu = transacoes.Texto("NSU_TRANSACAO");
  const DataHora::TDateTime data = transacoes.DataHora("DT_TRANSACAO");

  tb_TransacaoCartao::TXMLCartao cartao = tb_TransacaoCartao::NovoCartao();
  cartao.Set_dt_transacao(data);
  cartao.Set_nsu_transacao(nsu);
  cartao.Set_valor(transacoes.Real("VL_PAGO"));
  cartao.Set_tipo(transacoes.Texto("TIPO"));
  cartao.Set_rede(transacoes.Texto("REDE"));
  cartao.Set_administradora(transacoes.Texto("ADMINISTRADORA"));
  cartao.Set_autorizacao(transacoes.Texto("AUTORIZACAO"));
  cartao.Set_nsu_cancelamento(transacoes.Texto("NSU_CANCELAMENTO"));
  cartao.Set_dt_cancelamento(transacoes.DataHora("DT_CANCELAMENTO"));
  tb_TransacaoCartao::TXMLEcf impressora = cartao.Get_ecf();
  impressora.Set_sequencial(ecf);
  impressora.Set_coo_cupom(transacoes.Inteiro("CUPOM_VINCULADO"));
  impressora.Set_numero_serie(transacoes.Texto("NUMERO_SERIE"));

  Exportacao::TColecaoAoPrimeiroItem parcelas([&] { return cartao.Get_parcelas(); });
  // Both values are needed: ECF alone would bring in the installments of the printer's other
  // transactions. The names must match the parameters of the sub-query's condition.
  execucao.ParaCada(kParcelas, {{"ECF", ecf}, {"NSU_TRANSACAO", nsu}}, [&](const db::Linha& q) {
    tb_TransacaoCartao::TXMLParcela parcela = parcelas.Add();
    parcela.Set_nsu_parcela(q.Texto("NSU_PARCELA"));
    parcela.Set_dt_vencimento(q.DataHora("DT_VENCIMENTO"));
    parcela.Set_valor(q.Real("VL_PARCELA"));
  });

  // The NSU goes into the file name unchanged; the course refuses a name Windows cannot hold.
  const std::string numero_ecf = Exportacao::Digitos(ecf, 3);
  // ECF 2 with NSU 123456 gives CT_002_123456.XML; an ECF above 999 keeps all its digits. In the
  // log line the NSU is padded to 30 characters so that the dates line up. The names in the mark
  // must match the parameters of the UPDATE in kTransacoes.
  return {
      .documento = cartao,
      .arquivo = "CT_" + numero_ecf + "_" + nsu + ".XML",
      .marca = {{"ECF", ecf}, {"NSU_TRANSACAO", nsu}},
      .linha = "Gravação Transação Cartão ECF: " + numero_ecf + " NSU: " + CompletarAte(nsu, 30) +
               " Data: " + data.Formatar("dd/mm/yyyy hh:ss"),
  };
}

}  // namespace

// Failures end inside Exportar, which logs them under kTransacoes.rotina, so the caller gets no
// result to check.
void GravarTransacoesCartao(db::Conexao& conexao) noexcept { Exportacao::Exportar(conexao, kTransacoes, Montar); }

}  // namespace EnviarTransacaoCartao
