#include "import/ReceberEstoque.h"

#include <optional>
#include <string>

#include "exchange/tb_AjusteEstoque.h"
#include "import/ImportarArquivo.h"
#include "base/Sha256.h"

namespace ReceberEstoque {

namespace {

// Each adjustment is a new movement. An UPDATE OR INSERT would match an earlier row on the
// table's key, and since the only time in the row is CURRENT_TIMESTAMP (milliseconds), two
// identical adjustments of one file written within the same millisecond would collapse into one
// row and a movement would be lost. A file is applied once (its record below), so a plain INSERT
// cannot count a retried file twice.
const char* const kSqlMovimento =
    "INSERT INTO TB_PRODUTO_MOVIMENTO (ID_PRODUTO, TIPO, QUANTIDADE, OBSERVACAO, DT_CADASTRO) "
    "VALUES (:ID_PRODUTO, :TIPO, :QUANTIDADE, :OBSERVACAO, CURRENT_TIMESTAMP)";

const char* const kSqlExisteTabela =
    "SELECT COUNT(*) AS N FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TB_ESTOQUE_ARQUIVO'";
const char* const kSqlCriarTabela =
    "CREATE TABLE TB_ESTOQUE_ARQUIVO (NOME VARCHAR(255) NOT NULL, MODIFICACAO BIGINT NOT NULL, "
    "RESUMO CHAR(64) NOT NULL, DT_APLICACAO TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL, "
    "CONSTRAINT PK_TB_ESTOQUE_ARQUIVO PRIMARY KEY (NOME, MODIFICACAO, RESUMO))";
const char* const kSqlAplicado =
    "SELECT COUNT(*) AS N FROM TB_ESTOQUE_ARQUIVO WHERE NOME = :NOME AND MODIFICACAO = :MODIFICACAO "
    "AND RESUMO = :RESUMO";
const char* const kSqlRegistrar =
    "INSERT INTO TB_ESTOQUE_ARQUIVO (NOME, MODIFICACAO, RESUMO) VALUES (:NOME, :MODIFICACAO, :RESUMO)";

const ImportarArquivo::TUnidade kUnidade{kSchema, "LancarEstoque", false};

// The statements of one run, prepared at their first use.
struct TComandos {
  explicit TComandos(db::Conexao& conexao)
      : movimento(conexao, kSqlMovimento), aplicado(conexao, kSqlAplicado), registrar(conexao, kSqlRegistrar) {}
  bool tabela_pronta = false;
  db::Preparado movimento;
  db::Preparado aplicado;
  db::Preparado registrar;
};

// Creates the table of the files applied when it is missing, on its own commit (outside the
// file's transaction: a table is usable only once its creation is committed).
void GarantirTabela(db::Conexao& conexao, TComandos& cmds) {
  if (cmds.tabela_pronta) return;
  bool existe;
  {
    db::Consulta q = conexao.Consultar(kSqlExisteTabela);
    existe = !q.Eof() && q.Inteiro("N") > 0;
  }
  if (!existe) conexao.Executar(kSqlCriarTabela);
  cmds.tabela_pronta = true;
}

std::string Resumo(const plataforma::TArquivoAberto& arquivo) {
  Sha256::TSha256 sha;
  char bloco[65536];
  uint64_t posicao = 0;
  for (size_t n; (n = arquivo.Ler(posicao, bloco, sizeof bloco)) > 0; posicao += n) sha.Acrescentar(bloco, n);
  return sha.Hex();
}

void Gravar(db::Conexao& conexao, const std::string& nome, TComandos& cmds, const ImportarArquivo::PArquivo& arquivo,
            const XMLDocumento::TContagemFilhos& contagem, ImportarArquivo::TGravacao& gravacao) {
  const tb_AjusteEstoque::TXMLEstoqueLancs ajustes = tb_AjusteEstoque::CarregarAjustesEstoque(arquivo, &contagem);
  bool registrado = false;
  for (const tb_AjusteEstoque::TXMLEstoqueLanc ajuste : ajustes) {
    const double quantidade = ajuste.Get_quantidade();
    if (quantidade <= 0) continue;
    const int64_t produto = ajuste.Get_codigo_produto();
    if (produto <= 0) continue;
    const std::string tipo = ajuste.Get_tipo();

    if (!registrado) {
      // The first movement to apply: the file is recorded in the same transaction as its
      // movements, unless it was applied already.
      GarantirTabela(conexao, cmds);
      gravacao.Conexao();  // the file's transaction from here on
      db::Comando& aplicado = *cmds.aplicado;
      const std::string resumo = Resumo(*arquivo);
      aplicado.Texto("NOME", nome);
      aplicado.Inteiro("MODIFICACAO", arquivo->ModificacaoNs());
      aplicado.Texto("RESUMO", resumo);
      bool ja_aplicado;
      {
        db::Consulta q = aplicado.Abrir();
        ja_aplicado = !q.Eof() && q.Inteiro("N") > 0;
      }
      if (ja_aplicado) {
        gravacao.Linha(nome + ": arquivo de estoque já aplicado, excluído sem novo lançamento");
        return;
      }
      db::Comando& registrar = *cmds.registrar;
      registrar.Texto("NOME", nome);
      registrar.Inteiro("MODIFICACAO", arquivo->ModificacaoNs());
      registrar.Texto("RESUMO", resumo);
      registrar.Executar();
      registrado = true;
    }

    db::Comando& movimento = *cmds.movimento;
    movimento.LimparParametros();
    movimento.Inteiro("ID_PRODUTO", produto);
    movimento.Texto("TIPO", tipo);
    movimento.Real("QUANTIDADE", quantidade);
    movimento.Texto("OBSERVACAO", "LANCAMENTO INTEGRACAO");
    movimento.Executar();
    if (gravacao.Detalhado())
      gravacao.Linha(nome + ": Efetuado lançamento de estoque, Produto: " + std::to_string(produto) +
                     ", Tipo: " + tipo);
  }
}

void Lancar(db::Conexao& conexao, const std::string& nome, TComandos& cmds) {
  ImportarArquivo::LancarArquivo(
      conexao, nome, kUnidade,
      [&](const ImportarArquivo::PArquivo& arquivo, const XMLDocumento::TContagemFilhos& contagem,
          ImportarArquivo::TGravacao& gravacao) { Gravar(conexao, nome, cmds, arquivo, contagem, gravacao); });
}

}  // namespace

void LancarEstoque(db::Conexao& conexao, const std::string& nome) {
  TComandos cmds(conexao);
  Lancar(conexao, nome, cmds);
}

void AtualizarTabelaEstoque(db::Conexao& conexao) noexcept {
  TComandos cmds(conexao);
  ImportarArquivo::LancarCada("ES_*.XML", "ERRO \"AtualizarTabelaEstoque\": ", false, "AtualizarTabelaEstoque",
                              [&](const std::string& nome) { Lancar(conexao, nome, cmds); });
}

}  // namespace ReceberEstoque
