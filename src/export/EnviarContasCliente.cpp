/*
 * Turns each pending customer account into one XML document, with its table, waiter, totals,
 * management report, fiscal coupon and items. kContas holds the SQL and error texts, and Montar
 * maps one account row to a document plus the file name, mark keys and log line that go with it.
 * GravarContasCliente hands both to Exportacao::Exportar, which drives the run, so Montar itself
 * neither writes the file nor marks the row.
 */
#include "export/EnviarContasCliente.h"

#include <string>

#include "exchange/tb_ContaCliente.h"
#include "export/Exportacao.h"

namespace EnviarContasCliente {
namespace {

// Position of the item query in kContas.consultas; a query added there needs its enumerator at the
// same position.
enum { kItens };

// Parameter names tie this table to Montar: :ID_CONTACLIENTE in the item query and in the mark
// must match the keys Montar supplies, letter for letter.
const Exportacao::TExportacao kContas{
    .rotina = "GravarContasCliente",
    .selecao = {kSelecao,
                "Erro ao ler dados das Contas de Clientes: "},
    .consultas = {{"SELECT * FROM TB_CONTA_CLIENTE_ITEM WHERE {PAIS}",
                   "ID_CONTACLIENTE= CAST(:ID_CONTACLIENTE AS BIGINT)",
                   "Erro ao ler itens da Conta Cliente: "}},
    .marca = {"UPDATE TB_CONTA_CLIENTE SET ENVIADO='S' WHERE ID_CONTACLIENTE=CAST(:ID_CONTACLIENTE AS BIGINT)",
              "Erro ao atualizar status: "},
    .prefixo_arquivo = "Erro ao gravar arquivo: ",
    .arquivo_com_texto_do_sistema = true,
};

Exportacao::TEntrega Montar(const db::Linha& contas, Exportacao::TExecucao& execucao) {
  const int64_t id = contas.Inteiro("ID_CONTACLIENTE");

  tb_ContaCliente::TXMLContaCliente conta = tb_ContaCliente::NovaContaCliente();
  conta.Set_IdConta(id);
  conta.Set_Mesa(contas.Inteiro("ID_MESA"));
  conta.Set_IdGarcom(contas.Inteiro("ID_GARCOM"));
  conta.Set_Situacao(contas.Texto("SITUACAO"));
  conta.Set_PediuConta(contas.Texto("PEDIU_CONTA"));
  conta.Set_MesaSuja(contas.Texto("MESA_SUJA"));
  conta.Set_DtHrAbertua(contas.DataHora("DTHR_ABERTURA"));
  conta.Set_DtHrFechamento(contas.DataHora("DTHR_FECHAMENTO"));
  conta.Set_ValorTotal(contas.Real("VL_TOTAL"));
  conta.Set_CNPJ(contas.Texto("CNPJ"));
  conta.Set_QuantidadePessoas(contas.Inteiro("QT_PESSOAS"));
  // The report and coupon elements are filled for every account, whatever the RG_ and CF_ columns
  // hold.
  tb_ContaCliente::TXMLContaCliente_RelatorioGerencial relatorio = conta.Get_RelatorioGerencial();
  relatorio.Set_COO(contas.Inteiro("RG_COO"));
  relatorio.Set_EcfNumeroSerie(contas.Texto("RG_NUMSERIE"));
  tb_ContaCliente::TXMLContaCliente_CupomFiscal cupom = conta.Get_CupomFiscal();
  cupom.Set_COO(contas.Inteiro("CF_COO"));
  cupom.Set_CCF(contas.Inteiro("CF_CCF"));
  cupom.Set_EcfNumeroSerie(contas.Texto("CF_NUMSERIE"));

  // The lambda holds conta by reference, so conta has to stay alive until ParaCada has gone
  // through the rows.
  Exportacao::TColecaoAoPrimeiroItem itens([&] { return conta.Get_Itens(); });
  // Cancelled items are not filtered out: each row becomes an item, and CANCELADO travels with it.
  execucao.ParaCada(kItens, {{"ID_CONTACLIENTE", id}}, [&](const db::Linha& q) {
    tb_ContaCliente::TXMLContaCliente_Itens_Item item = itens.Add();
    item.Set_IdGarcom(q.Inteiro("ID_GARCOM"));
    item.Set_IdProduto(q.Inteiro("ID_PRODUTO"));
    item.Set_DescricaoProduto(q.Texto("DESCR_PRODUTO"));
    item.Set_Unidade(q.Texto("UNIDADE"));
    item.Set_Quantidade(q.Real("QUANTIDADE"));
    item.Set_ValorUnitario(q.Real("VL_UNITARIO"));
    item.Set_ValorTotal(q.Real("VL_TOTAL"));
    item.Set_Cancelado(q.Texto("CANCELADO"));
    item.Set_IdGarcomCancela(q.Inteiro("ID_GARCOM_CANCELA"));
    item.Set_MesaOrigem(q.Inteiro("ID_MESA_ORIGEM"));
    item.Set_GarcomNome(q.Texto("GARCOM_NOME"));
    item.Set_Observacao(q.Texto("OBS"));
  });

  // The same padded number serves file name and log line: id 42 gives CC_000000042.XML.
  const std::string numero = Exportacao::Digitos(id, 9);
  return {
      .documento = conta,
      .arquivo = "CC_" + numero + ".XML",
      .marca = {{"ID_CONTACLIENTE", id}},
      .linha = "Gravação Conta Cliente Número: " + numero,
  };
}

}  // namespace

void GravarContasCliente(db::Conexao& conexao) noexcept { Exportacao::Exportar(conexao, kContas, Montar); }

}  // namespace EnviarContasCliente
