#include "import/ReceberEstoque.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/ArquivosXML.h"
#include "exchange/ValidacaoXML.h"
#include "exchange/tb_AjusteEstoque.h"
#include "service/uFuncoes.h"
#include "upgrade/dAtualizarBanco.h"

namespace ReceberEstoque {

namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

// Each adjustment is a new movement. An UPDATE OR INSERT would match an earlier row on the
// table's key, and since the only time in the row is CURRENT_TIMESTAMP (milliseconds), two
// identical adjustments of one file written within the same millisecond would collapse into one
// row and a movement would be lost. A file's movements are applied as one unit (all or none),
// so a plain INSERT cannot count a retried file twice.
const char* const kSqlMovimento =
    "INSERT INTO TB_PRODUTO_MOVIMENTO (ID_PRODUTO, TIPO, QUANTIDADE, OBSERVACAO, DT_CADASTRO) "
    "VALUES (:ID_PRODUTO, :TIPO, :QUANTIDADE, :OBSERVACAO, CURRENT_TIMESTAMP)";

void Lancar(db::Conexao& conexao, const std::string& nome, std::optional<db::Comando>& comando) {
  const std::string arquivo = uFuncoes::DiretorioEnviar() + nome;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(arquivo, ec)) return;

  try {
    const XMLDocumento::TContagemFilhos contagem = ValidacaoXML::ValidarArquivoRecebido(arquivo, "AjusteEstoque.xsd");

    const tb_AjusteEstoque::TXMLEstoqueLancs ajustes = tb_AjusteEstoque::CarregarAjustesEstoque(arquivo, &contagem);
    std::vector<std::string> linhas;
    {
      // Opened at the first movement: a file whose adjustments are all skipped costs no round trip.
      std::optional<db::Transacao> unidade;
      for (const tb_AjusteEstoque::TXMLEstoqueLanc ajuste : ajustes) {
        const double quantidade = ajuste.Get_quantidade();
        if (quantidade <= 0) continue;
        const int64_t produto = ajuste.Get_codigo_produto();
        if (produto <= 0) continue;
        const std::string tipo = ajuste.Get_tipo();

        if (!unidade) unidade.emplace(conexao);
        if (!comando) comando.emplace(conexao.Preparar(kSqlMovimento));
        comando->LimparParametros();
        comando->Inteiro("ID_PRODUTO", produto);
        comando->Texto("TIPO", tipo);
        comando->Real("QUANTIDADE", quantidade);
        comando->Texto("OBSERVACAO", "LANCAMENTO INTEGRACAO");
        comando->Executar();
        linhas.push_back(nome + ": Efetuado lançamento de estoque, Produto: " + std::to_string(produto) +
                         ", Tipo: " + tipo);
      }
      if (unidade) unidade->Confirmar();  // leaving the scope without it rolls the file back
    }
    for (const std::string& linha : linhas) GravarLog(TTipoLog::ENVIAR, linha);
    ArquivosXML::ExcluirArquivo(arquivo);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("\"LancarEstoque\": ") + e.what());
  }
}

}  // namespace

void LancarEstoque(db::Conexao& conexao, const std::string& nome) {
  std::optional<db::Comando> comando;
  Lancar(conexao, nome, comando);
}

void AtualizarTabelaEstoque(db::Conexao& conexao) noexcept {
  try {
    std::vector<std::string> lista;
    dAtualizarBanco::ListarArquivos(uFuncoes::DiretorioEnviar() + "ES_*.XML", lista);
    std::optional<db::Comando> comando;
    for (const std::string& caminho : lista) {
      const std::string nome = std::filesystem::path(caminho).filename().string();
      try {
        Lancar(conexao, nome, comando);
      } catch (const std::exception& e) {
        GravarLog(TTipoLog::ERRO, std::string("ERRO \"AtualizarTabelaEstoque\": ") + e.what());
      } catch (...) {
        GravarLog(TTipoLog::ERRO, "ERRO \"AtualizarTabelaEstoque\": \"LancarEstoque\": erro desconhecido");
      }
    }
  } catch (const std::exception& e) {
    GravarLog(TTipoLog::ERRO, std::string("ERRO \"AtualizarTabelaEstoque\": ") + e.what());
  } catch (...) {
    GravarLog(TTipoLog::ERRO, "ERRO \"AtualizarTabelaEstoque\": erro desconhecido");
  }
}

}  // namespace ReceberEstoque
