#include "backoffice/Orvendo.Receber.Produtos.h"

#include <string>
#include <vector>

#include "backoffice/PassoOrvendo.h"
#include "service/FuncoesXML.h"
#include "base/uTexto.h"
#include "base/uUtilTexto.h"

namespace Orvendo::Receber::Produtos {

namespace {

// How a TB_PRODUTO column is filled from the back-office row.
enum class Tipo { Inteiro, Real, Aparado, ComoLido, Fixo, Calculado };

struct Coluna {
  const char* nome;  // the column, and its parameter
  Tipo tipo;
  const char* origem;  // the back-office column, or the fixed value
};

// The columns of the product statement, in their order. DT_ALTERACAO is the server's
// CURRENT_TIMESTAMP, written by the statement itself.
const Coluna kColunas[] = {
    {"ID_PRODUTO", Tipo::Calculado, nullptr},
    {"ATIVO", Tipo::Aparado, "PROD_ATIVO"},
    {"DESCRICAO", Tipo::Aparado, "PROD_DESCRICAO"},
    {"DEPARTAMENTO", Tipo::Inteiro, "PROD_IDDEPARTAMENTO"},
    {"SECAO", Tipo::Inteiro, "PROD_IDSECAO"},
    {"UNIDADE", Tipo::Aparado, "PROD_UNIDADE"},
    {"VL_UNITARIO", Tipo::Real, "PROD_VLRVENDA"},
    {"ALIQUOTA_TIPO", Tipo::Calculado, nullptr},
    {"ALIQUOTA_VALOR", Tipo::Calculado, nullptr},
    {"TIPO_PRODUCAO", Tipo::Fixo, "T"},
    {"TIPO_ARREDONDAMENTO", Tipo::Fixo, "T"},
    {"BALANCA", Tipo::Aparado, "PROD_BALANCA"},
    {"PESADO", Tipo::Aparado, "PROD_PESADO"},
    {"UTILIZA_3DECIMAIS", Tipo::Aparado, "PROD_UTIL3DECIMAIS"},
    {"PRODUTO_COMPOSTO", Tipo::Fixo, "N"},
    {"CST", Tipo::Aparado, "PROD_CST"},
    {"NCM", Tipo::Aparado, "PROD_NCM"},
    {"LOCALIZACAO", Tipo::Aparado, "PROD_LOCALIZACAO"},
    {"REFERENCIA", Tipo::Aparado, "PROD_REFERENCIA"},
    {"QT_ESTOQUE", Tipo::Real, "PROD_ESTOQUE"},
    {"DT_ALTERACAO", Tipo::Calculado, nullptr},
    {"ALIQ_APROX_IMPOSTOS", Tipo::Real, "PROD_ALIQ_APROX"},
    {"DESCRICAO_DEPARTAMENTO", Tipo::Aparado, "PROD_DEPARTAMENTO"},
    {"DESCRICAO_SECAO", Tipo::Aparado, "PROD_SECAO"},
    {"IMPRIME_COZINHA", Tipo::Aparado, "PROD_IMPRIME_COZINHA"},
    {"IMPRIME_COPA", Tipo::Aparado, "PROD_IMPRIME_COPA"},
    {"IMPRIME_PIZZARIA", Tipo::Aparado, "PROD_IMPRIME_PIZZARIA"},
    {"PIS_CST", Tipo::Aparado, "PROD_PIS_CST"},
    {"PIS_BC", Tipo::Real, "PROD_PIS_BC"},
    {"PIS_ALIQ", Tipo::Real, "PROD_PIS_ALIQUOTA"},
    {"COFINS_CST", Tipo::Aparado, "PROD_COFINS_CST"},
    {"COFINS_BC", Tipo::Real, "PROD_COFINS_BC"},
    {"COFINS_ALIQ", Tipo::Real, "PROD_COFINS_ALIQUOTA"},
    {"ORIGEM", Tipo::Inteiro, "PROD_ORIGEM"},
    {"CFOP", Tipo::Inteiro, "PROD_CFOP"},
    {"CSOSN", Tipo::ComoLido, "PROD_CSOSN"},
    {"GAS_PGLP", Tipo::Real, "PROD_GAS_PGLP"},
    {"GAS_PGNN", Tipo::Real, "PROD_GAS_PGNN"},
    {"GAS_PGNI", Tipo::Real, "PROD_GAS_PGNI"},
    {"GAS_VPART", Tipo::Real, "PROD_GAS_VPART"},
    {"TRIB_GTIN", Tipo::ComoLido, "PROD_TRIB_GTIN"},
    {"TRIB_UNID", Tipo::ComoLido, "PROD_TRIB_UNID"},
    {"TRIB_QT", Tipo::Real, "PROD_TRIB_QT"},
};

std::string SqlProduto() {
  std::string colunas, valores;
  for (const Coluna& c : kColunas) {
    if (!colunas.empty()) {
      colunas += ", ";
      valores += ", ";
    }
    colunas += c.nome;
    valores +=
        std::string_view(c.nome) == "DT_ALTERACAO" ? std::string("CURRENT_TIMESTAMP") : std::string(":") + c.nome;
  }
  return "UPDATE OR INSERT INTO TB_PRODUTO (" + colunas + ") VALUES (" + valores + ")";
}

const char* const kSqlEan =
    "UPDATE OR INSERT INTO TB_PRODUTO_EAN (ID_PRODUTO, EAN, UNIDADE, MULTIPLICADOR) "
    "VALUES (:ID_PRODUTO, :EAN, :UNIDADE, :MULTIPLICADOR)";
const char* const kSqlGrade =
    "UPDATE OR INSERT INTO TB_PRODUTO_GRADE (ID_GRADE, ID_PRODUTO, COR, TAMANHO, QT_ESTOQUE, QT_ENTRADAS, QT_SAIDAS) "
    "VALUES (:ID_GRADE, :ID_PRODUTO, :COR, :TAMANHO, :QT_ESTOQUE, :QT_ENTRADAS, :QT_SAIDAS)";
const char* const kSqlReferencia =
    "UPDATE OR INSERT INTO TB_PRODUTO_REFERENCIA (ID_PRODUTO, REFERENCIA) VALUES (:ID_PRODUTO, :REFERENCIA)";

// The back office's selections and mark; the product number is always a bound parameter, which
// the server compares as the number itself (PassoOrvendo::CondicaoDoNumero). The bar codes,
// grades, references and versions of kPorLeitura products are read in one selection each
// (db::Subconsulta): one round trip for many products.
const char* const kSqlProdutos = "SELECT * FROM VW_PRODUTO_CARGA";
constexpr size_t kPorLeitura = 64;
// The child sources of a product: the mark requires them unchanged since they were read, as it
// requires the product's own row (see PassoOrvendo::TMarcacao).
const std::vector<PassoOrvendo::TFilhos> kFilhos = {
    {"TBEAN", "EAN_IDPRODUTO", {}},
    {"TB_PRODUTO_GRADE", "ID_PRODUTO", {}},
    {"TB_PRODUTO_REFERENCIA", "ID_PRODUTO", {}},
};

const char* const kErroProduto = "Erro ao cadastrar produto: ";
const char* const kErroEan = "Erro ao cadastrar Código Barra: ";

// A bar code shorter than this, trimmed, is no bar code and is skipped.
constexpr size_t kMinimoEan = 8;

struct Comandos {
  explicit Comandos(db::Conexao& conexao, db::Conexao& orvendo)
      : eans(orvendo, "SELECT TBEAN.* FROM TBEAN WHERE {PAIS}", PassoOrvendo::CondicaoDoNumero("EAN_IDPRODUTO"),
             kPorLeitura),
        grades(orvendo, "SELECT TB_PRODUTO_GRADE.* FROM TB_PRODUTO_GRADE WHERE {PAIS}",
               PassoOrvendo::CondicaoDoNumero("ID_PRODUTO"), kPorLeitura),
        referencias(orvendo, "SELECT TB_PRODUTO_REFERENCIA.* FROM TB_PRODUTO_REFERENCIA WHERE {PAIS}",
                    PassoOrvendo::CondicaoDoNumero("ID_PRODUTO"), kPorLeitura),
        marcacao(orvendo, "TBPRODUTO", "PROD_IDPRODUTO", "PROD_SINCRONIZADO = 'S'", kFilhos, kPorLeitura),
        produto(conexao, SqlProduto()),
        ean(conexao, kSqlEan),
        grade(conexao, kSqlGrade),
        referencia(conexao, kSqlReferencia) {}
  db::Subconsulta eans, grades, referencias;  // back office
  PassoOrvendo::TMarcacao marcacao;
  db::Preparado produto, ean, grade, referencia;       // point of sale, each at its first need
};

// Binds the product row of `q` with the number `n`.
void LigarProduto(db::Comando& cmd, const db::Linha& q, int64_t n) {
  const std::string tipo = PassoOrvendo::Aparado(q, "PROD_TPTRIBUTACAO");
  const double aliquota = FuncoesXML::AliquotaConta(tipo) ? q.Real("PROD_IMPOSTO") : 0.0;
  cmd.LimparParametros();
  for (const Coluna& c : kColunas) {
    switch (c.tipo) {
      case Tipo::Inteiro:
        cmd.Inteiro(c.nome, q.Inteiro(c.origem));
        break;
      case Tipo::Real:
        cmd.Real(c.nome, q.Real(c.origem));
        break;
      case Tipo::Aparado:
        cmd.Texto(c.nome, PassoOrvendo::Aparado(q, c.origem));
        break;
      case Tipo::ComoLido:
        cmd.Texto(c.nome, q.Texto(c.origem));
        break;
      case Tipo::Fixo:
        cmd.Texto(c.nome, c.origem);
        break;
      case Tipo::Calculado:
        break;
    }
  }
  cmd.Inteiro("ID_PRODUTO", n);
  cmd.Texto("ALIQUOTA_TIPO", FuncoesXML::TipoAliquota(tipo));
  cmd.Real("ALIQUOTA_VALOR", aliquota);
}

// Queues the writes of product `n` of the row of `q` and of everything of it (read beforehand,
// for its whole slice of products) on the copy; they run while the next rows are bound. A failure
// of an earlier write rises from the next queued one, the earliest failure first, as if everything
// had run one after the other.
void GravarProduto(Comandos& c, PassoOrvendo::TCopia& copia, const db::Linha& q, int64_t n) {
  // Each failure names the record the database refused, after the step's own prefix.
  const std::string produto = "produto " + std::to_string(n);
  const std::vector<db::Valor> chave{db::Valor(n)};
  // Preparing the statement at its first need and reading the row's columns fail, when they
  // do, with the prefix of the write they are for.
  const auto com_prefixo = [](const std::string& prefixo, auto&& ligar) {
    try {
      ligar();
    } catch (...) {
      PassoOrvendo::Relancar(std::current_exception(), prefixo);
    }
  };
  const std::string erro_produto = kErroProduto + produto + ": ";
  com_prefixo(erro_produto, [&] { LigarProduto(copia.Preparar(c.produto), q, n); });
  copia.Gravar(*c.produto, erro_produto);
  for (const db::LinhaCopiada& e : c.eans.De(chave)) {
    std::string codigo;
    com_prefixo(kErroEan + produto + ": ", [&] { codigo = PassoOrvendo::Aparado(e, "EAN_CODEAN"); });
    if (uTexto::ContarCaracteres(codigo) < kMinimoEan) continue;
    const std::string erro_ean = kErroEan + produto + ", código \"" + codigo + "\": ";
    com_prefixo(erro_ean, [&] {
      db::Comando& ean = copia.Preparar(c.ean);
      ean.LimparParametros();
      ean.Inteiro("ID_PRODUTO", n);
      ean.Texto("EAN", uUtilTexto::SomenteNumeros(codigo));
      ean.Texto("UNIDADE", PassoOrvendo::Aparado(e, "EAN_IDUNIDADE"));
      ean.Inteiro("MULTIPLICADOR", e.Inteiro("EAN_MULTIPLICADOR"));
    });
    copia.Gravar(*c.ean, erro_ean);
  }

  const std::string erro_grade = "Erro ao cadastrar grade do produto \"" + std::to_string(n) + "\": ";
  for (const db::LinhaCopiada& g : c.grades.De(chave)) {
    int64_t id_grade = 0;
    com_prefixo(erro_grade, [&] {
      db::Comando& grade = copia.Preparar(c.grade);
      grade.LimparParametros();
      id_grade = g.Inteiro("ID_GRADE");
      grade.Inteiro("ID_GRADE", id_grade);
      grade.Inteiro("ID_PRODUTO", n);
      grade.Texto("COR", g.Texto("COR"));
      grade.Texto("TAMANHO", g.Texto("TAMANHO"));
      grade.Real("QT_ESTOQUE", g.Real("QT_ESTOQUE"));
      grade.Real("QT_ENTRADAS", g.Real("QT_ENTRADAS"));
      grade.Real("QT_SAIDAS", g.Real("QT_SAIDAS"));
    });
    copia.Gravar(*c.grade, erro_grade + "grade " + std::to_string(id_grade) + ": ");
  }

  const std::string erro_referencia = "Erro ao cadastrar referencia do produto \"" + std::to_string(n) + "\": ";
  for (const db::LinhaCopiada& r : c.referencias.De(chave)) {
    std::string texto;
    com_prefixo(erro_referencia, [&] {
      db::Comando& referencia = copia.Preparar(c.referencia);
      referencia.LimparParametros();
      referencia.Inteiro("ID_PRODUTO", n);
      texto = r.Texto("REFERENCIA");
      referencia.Texto("REFERENCIA", texto);
    });
    copia.Gravar(*c.referencia, erro_referencia + "referência \"" + texto + "\": ");
  }
}

}  // namespace

void AtualizarTabelaProdutos(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar("AtualizarTabelaProdutos", [&] {
    // Every product and everything of it read from one snapshot of the back office; each mark
    // names the version of the product that snapshot read (see PassoOrvendo::TCopia).
    const db::Leitura leitura(orvendo);
    Comandos c(conexao, orvendo);
    db::Comando produtos = orvendo.Preparar(kSqlProdutos);
    int64_t total = 0;
    PassoOrvendo::TCopia copia(orvendo, c.marcacao);
    copia.Produzir([&] {
      db::Consulta q = produtos.Abrir();
      std::vector<db::LinhaCopiada> fatia;
      std::vector<std::vector<db::Valor>> chaves;
      while (!q.Eof()) {
        // The next slice of products, then everything of them in one selection each.
        fatia.clear();
        chaves.clear();
        for (; !q.Eof() && fatia.size() < kPorLeitura; q.Proximo()) {
          fatia.push_back(q.Copiar());
          chaves.push_back({db::Valor(q.Inteiro("PROD_CODPRODUTO"))});
        }
        for (db::Subconsulta* s : {&c.eans, &c.grades, &c.referencias}) s->Ler(chaves);
        c.marcacao.Ler(chaves);
        for (size_t i = 0; i < fatia.size(); ++i) {
          ++total;
          const int64_t n = std::get<int64_t>(chaves[i][0]);
          GravarProduto(c, copia, fatia[i], n);
          copia.Marcar(c.marcacao.Parametros(chaves[i]), "produto " + std::to_string(n));
        }
      }
    });
    if (total > 0) PassoOrvendo::RegistrarTotal("tb_produtos", total);
  });
}

}  // namespace Orvendo::Receber::Produtos
