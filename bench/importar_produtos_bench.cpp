// The product import, end to end, against the per-statement floor and the one-transaction limit
// in the same run.
//
// Ours: AtualizarTabelaProdutos on a tb_produtos.xml in ARQUIVOS/ENVIAR of a temporary base
// folder: locating, validating against schemas/tb_produtos.xsd, reading every "produto" and its
// two "EAN" records, writing them with the import's statements (the product statement with or
// without stock, then the bar-code statement, on the import's statement queue, which runs them
// on a worker thread while the next product is read), then deleting the file. The validation
// pass must end before the first write, so its time counts in full. Ours runs twice: grouped
// (GravacaoEmGrupo=1 in the base folder's config.ini: short transactions of many statements) and
// per statement (GravacaoEmGrupo=0: a commit per statement), for information. The floor: the
// same statements and the same values (already in the connection's character set), bound by
// hand on the Firebird OO API in one transaction with the autocommit option (a commit per
// statement), no XML at all. The limit: the floor's statements and values in one explicit
// transaction per batch, committed at its end. All prepare their statements once per batch.
//
// The database's forced writes are on, as the shops run it (every commit waits for the disk);
// ORV_BENCH_FORCED_WRITES=0 turns them off. The sides that commit every statement are slow
// there, so they write a tenth of the products unless told otherwise; the figures are rows per
// second. The rounds turn the order of the four sides; in each, a side inserts a batch of new
// products and then updates the same products. Rows counted are products plus bar codes.
// Printed: the four rates side by side, ours grouped over the floor and over the limit, and
// their spread per round.
//
// Then, unless told otherwise, a product file of the given number of products is imported
// whole, grouped, and the peak memory of the process (its high-water resident set) is printed
// before and after. That part measures memory, not the disk: it turns forced writes off, so a
// large file stays quick.
//
//   importar_produtos_bench [products=20000] [large file products=100000]
//                           [per-statement products=products/10] (needs ORVENDO_TEST_SYSDBA_PASSWORD)
#include <firebird/Interface.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "import/ReceberProdutos.h"
#include "base/DataHora.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/BancadaImportacao.h"
#include "support/BancoTeste.h"

using namespace Firebird;

namespace {

namespace fs = std::filesystem;

// The import's statements, with positional markers for the floor. The product columns are
// those of the import, in its order; kEstoque is the index of QT_ESTOQUE, which the statement
// without stock leaves out.
const std::array<const char*, 26> kColunas = {
    "ID_PRODUTO",  "ATIVO",         "DESCRICAO",         "DEPARTAMENTO",     "UNIDADE",
    "VL_UNITARIO", "ALIQUOTA_TIPO", "ALIQUOTA_VALOR",    "TIPO_PRODUCAO",    "TIPO_ARREDONDAMENTO",
    "BALANCA",     "PESADO",        "UTILIZA_3DECIMAIS", "PRODUTO_COMPOSTO", "CST",
    "NCM",         "LOCALIZACAO",   "REFERENCIA",        "QT_ESTOQUE",       "DT_ALTERACAO",
    "PIS_CST",     "PIS_BC",        "PIS_ALIQ",          "COFINS_CST",       "COFINS_BC",
    "COFINS_ALIQ"};
constexpr size_t kEstoque = 18;
const char* kSqlEan =
    "UPDATE OR INSERT INTO TB_PRODUTO_EAN (ID_PRODUTO, EAN, UNIDADE, MULTIPLICADOR) VALUES (?, ?, ?, ?)";

std::string SqlProduto(bool com_estoque) {
  std::string colunas, marcas;
  for (size_t k = 0; k < kColunas.size(); ++k) {
    if (!com_estoque && k == kEstoque) continue;
    colunas += (colunas.empty() ? "" : ", ") + std::string(kColunas[k]);
    marcas += marcas.empty() ? "?" : ", ?";
  }
  return "UPDATE OR INSERT INTO TB_PRODUTO (" + colunas + ") VALUES (" + marcas + ")";
}

// One product as the import writes it: the 26 values as text (UTF-8; DT_ALTERACAO is taken
// from the clock when bound), whether it carries stock, and its two bar codes.
struct Produto {
  std::array<std::string, 26> valores;
  bool com_estoque;
  std::array<std::array<std::string, 4>, 2> eans;
};

Produto GerarProduto(long id) {
  Produto p;
  p.com_estoque = id % 2 == 0;
  p.valores = {std::to_string(id),
               "S",
               "Produto Conceição " + std::to_string(id),
               std::to_string(id % 50),
               "UN",
               std::to_string(id % 900) + ".90",
               "T ",
               "18.00",
               "T",
               "T",
               "N",
               "N",
               "N",
               "N",
               "000",
               "10063021",
               "Gôndola " + std::to_string(id % 30),
               "REF-" + std::to_string(id),
               p.com_estoque ? "5.000" : "",
               "",
               "01",
               "10.50",
               "1.65",
               "01",
               "10.50",
               "7.60"};
  const std::string ean = std::to_string(7890000000000L + id);
  p.eans = {{{std::to_string(id), ean, "UN", "1"}, {std::to_string(id), "1" + ean, "CX", "12"}}};
  return p;
}

void EscreverProduto(std::ostream& out, const Produto& p) {
  const auto& v = p.valores;
  out << "<produto><codigo>" << v[0] << "</codigo><ativo>" << v[1] << "</ativo><descricao>" << v[2]
      << "</descricao><departamento>" << v[3] << "</departamento><unidade>" << v[4] << "</unidade><vl_unitario>" << v[5]
      << "</vl_unitario><aliquota_tipo>T</aliquota_tipo><aliquota_valor>" << v[7] << "</aliquota_valor><pesado>"
      << v[10] << "</pesado><fracionado>" << v[11] << "</fracionado><cst>" << v[14] << "</cst><ncm>" << v[15]
      << "</ncm><localizacao>" << v[16] << "</localizacao><referencia>" << v[17] << "</referencia>";
  if (p.com_estoque) out << "<estoque>" << v[kEstoque] << "</estoque>";
  out << "<pis_cst>" << v[20] << "</pis_cst><pis_bc>" << v[21] << "</pis_bc><pis_aliq>" << v[22]
      << "</pis_aliq><cofins_cst>" << v[23] << "</cofins_cst><cofins_bc>" << v[24] << "</cofins_bc><cofins_aliq>"
      << v[25] << "</cofins_aliq><EANs>";
  for (const auto& e : p.eans)
    out << "<EAN><codigo>" << e[1] << "</codigo><unidade>" << e[2] << "</unidade><multiplicador>" << e[3]
        << "</multiplicador></EAN>";
  out << "</EANs></produto>\n";
}

void EscreverArquivo(const std::string& caminho, long primeiro, long quantos) {
  std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<produtos>\n";
  for (long id = primeiro; id < primeiro + quantos; ++id) EscreverProduto(out, GerarProduto(id));
  out << "</produtos>\n";
}

// A statement of the floor prepared with its input message laid out from the metadata.
class ComandoPiso {
 public:
  ComandoPiso(IAttachment* att, ITransaction* tra, CheckStatusWrapper& st, const std::string& sql)
      : FSt(st), FTra(tra) {
    FStmt = att->prepare(&FSt, tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    teste::Checar(&FSt, "floor prepare");
    FMeta = FStmt->getInputMetadata(&FSt);
    const unsigned n = FMeta->getCount(&FSt);
    for (unsigned k = 0; k < n; ++k)
      FCampos.push_back({FMeta->getType(&FSt, k) & ~1u, FMeta->getLength(&FSt, k), FMeta->getOffset(&FSt, k),
                         FMeta->getNullOffset(&FSt, k), FMeta->getScale(&FSt, k)});
    FBuf.assign(FMeta->getMessageLength(&FSt), '\0');
  }
  ~ComandoPiso() {
    FMeta->release();
    FStmt->free(&FSt);
  }

  // Binds the values (already in WIN1252) to the markers in order; a timestamp takes the clock.
  template <class Valores>
  void Executar(const Valores& v, size_t pular = SIZE_MAX) {
    char* b = FBuf.data();
    size_t i = 0;
    for (size_t k = 0; k < FCampos.size(); ++k, ++i) {
      if (i == pular) ++i;
      const Campo& c = FCampos[k];
      char* campo = b + c.deslocamento;
      *reinterpret_cast<short*>(b + c.nulo) = 0;
      switch (c.tipo) {
        case SQL_LONG:
        case SQL_INT64: {  // INTEGER, NUMERIC(p,s): the value scaled
          double d = std::strtod(v[i].c_str(), nullptr);
          for (int e = c.escala; e < 0; ++e) d *= 10;
          const int64_t valor = static_cast<int64_t>(d + (d < 0 ? -0.5 : 0.5));
          if (c.tipo == SQL_LONG) {
            const int32_t i32 = static_cast<int32_t>(valor);
            std::memcpy(campo, &i32, 4);
          } else {
            std::memcpy(campo, &valor, 8);
          }
          break;
        }
        case SQL_TEXT: {  // CHAR(n): blank-padded
          const size_t len = std::min<size_t>(v[i].size(), c.tamanho);
          std::memcpy(campo, v[i].data(), len);
          std::memset(campo + len, ' ', c.tamanho - len);
          break;
        }
        case SQL_VARYING: {
          const uint16_t len = static_cast<uint16_t>(std::min<size_t>(v[i].size(), c.tamanho));
          std::memcpy(campo, &len, 2);
          std::memcpy(campo + 2, v[i].data(), len);
          break;
        }
        case SQL_TIMESTAMP: {
          const DataHora::TDateTime agora = DataHora::Agora();
          const int32_t data = agora.DataFirebird();
          const uint32_t hora = agora.HoraFirebird();
          std::memcpy(campo, &data, 4);
          std::memcpy(campo + 4, &hora, 4);
          break;
        }
        default:
          std::fprintf(stderr, "floor: parameter %zu of unexpected type %u\n", k, c.tipo);
          std::exit(1);
      }
    }
    FStmt->execute(&FSt, FTra, FMeta, b, nullptr, nullptr);
    teste::Checar(&FSt, "floor execute");
  }

 private:
  struct Campo {
    unsigned tipo, tamanho, deslocamento, nulo;
    int escala;
  };
  CheckStatusWrapper& FSt;
  ITransaction* FTra;
  IStatement* FStmt = nullptr;
  IMessageMetadata* FMeta = nullptr;
  std::vector<Campo> FCampos;
  std::string FBuf;
};

// The floor and the limit: one attachment for the whole run, the statements prepared once per
// batch, every value bound by hand from the input metadata. The floor writes in one autocommit
// transaction kept for the whole run; the limit in one transaction per batch, committed at its end.
class Piso {
 public:
  explicit Piso(const db::ParametrosConexao& p)
      : FMaster(fb_get_master_interface()), FS(FMaster->getStatus()), FSt(FS) {
    FAtt = teste::Anexar(FMaster, FS, p);
    FTra = teste::IniciarTransacao(FMaster, FAtt, FSt, true);
  }
  ~Piso() {
    FTra->commit(&FSt);
    FAtt->detach(&FSt);
    FS->dispose();
  }

  // Writes the products and their bar codes (values already in WIN1252), each statement
  // committed on its own or, with `uma_transacao`, all in one transaction; returns the seconds.
  double Gravar(const std::vector<Produto>& produtos, bool uma_transacao) {
    const auto t0 = std::chrono::steady_clock::now();
    ITransaction* tra = uma_transacao ? teste::IniciarTransacao(FMaster, FAtt, FSt, false) : FTra;
    {
      ComandoPiso com_estoque(FAtt, tra, FSt, SqlProduto(true));
      ComandoPiso sem_estoque(FAtt, tra, FSt, SqlProduto(false));
      ComandoPiso ean(FAtt, tra, FSt, kSqlEan);
      for (const Produto& p : produtos) {
        if (p.com_estoque)
          com_estoque.Executar(p.valores);
        else
          sem_estoque.Executar(p.valores, kEstoque);
        for (const auto& e : p.eans) ean.Executar(e);
      }
    }
    if (uma_transacao) {
      tra->commit(&FSt);  // releases the transaction
      teste::Checar(FS, "limit commit");
    }
    return teste::Segundos(t0);
  }

 private:
  IMaster* FMaster;
  IStatus* FS;
  CheckStatusWrapper FSt;
  IAttachment* FAtt = nullptr;
  ITransaction* FTra = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const long produtos = argc > 1 ? std::atol(argv[1]) : 20000;
  const long grande = argc > 2 ? std::atol(argv[2]) : 100000;
  const long produtos_por_comando = argc > 3 ? std::atol(argv[3]) : produtos / 10;
  if (!std::getenv("ORVENDO_TEST_SYSDBA_PASSWORD")) {
    std::fprintf(stderr, "set ORVENDO_TEST_SYSDBA_PASSWORD\n");
    return 2;
  }
  teste::PastaTemporaria base;
  uDiretorios::DefinirDiretorioAplicacao(base.Caminho());
  const std::string fontes = fs::path(__FILE__).parent_path().parent_path().string();
  fs::copy_file(fontes + "/schemas/tb_produtos.xsd", uDiretorios::DiretorioSchemas() + "tb_produtos.xsd");
  const std::string arquivo = uDiretorios::DiretorioEnviar() + "tb_produtos.xml";

  teste::BancoTeste banco;
  const db::ParametrosConexao p = banco.Parametros();
  const bool forced_writes = teste::AjustarForcedWrites(p, true);

  // Each side writes its batch of products twice (insert, then update): a product and its two
  // bar codes, six rows per product.
  std::vector<teste::TRede> redes = teste::Redes(p);
  std::vector<std::unique_ptr<db::Conexao>> conexoes;
  std::vector<std::unique_ptr<Piso>> pisos;
  for (const teste::TRede& rede : redes) {
    conexoes.push_back(std::make_unique<db::Conexao>(rede.parametros));
    conexoes.back()->Abrir();
    pisos.push_back(std::make_unique<Piso>(rede.parametros));
  }
  const std::vector<teste::Placar> placares = teste::RodarLados(
      redes, 10, produtos, produtos_por_comando, 6.0, [&](size_t n, teste::Lado lado, long primeiro, long quantos) {
        double s = 0;
        if (lado == teste::Lado::Piso || lado == teste::Lado::Limite) {
          std::vector<Produto> lote;
          lote.reserve(static_cast<size_t>(quantos));
          for (long id = primeiro; id < primeiro + quantos; ++id) {
            Produto prod = GerarProduto(id);
            for (auto& texto : prod.valores) texto = uTexto::Para8Bits(texto, uTexto::TCharSet::WIN1252);
            lote.push_back(std::move(prod));
          }
          const bool uma_transacao = lado == teste::Lado::Limite;
          s = pisos[n]->Gravar(lote, uma_transacao) + pisos[n]->Gravar(lote, uma_transacao);  // insert, then update
        } else {
          teste::DefinirGravacaoEmGrupo(lado == teste::Lado::Agrupado);
          for (int vez = 0; vez < 2; ++vez) {  // insert, then update
            EscreverArquivo(arquivo, primeiro, quantos);
            s += teste::Importar(&ReceberProdutos::AtualizarTabelaProdutos, *conexoes[n], arquivo);
          }
        }
        return s;
      });
  std::printf("products with 2 bar codes each (half inserts, half updates, half the products with stock);\n");
  std::printf("  rows are products plus bar codes. Ours: AtualizarTabelaProdutos (validate, read, write,\n");
  std::printf("  delete the file); the floor and the limit: the statements alone on the OO API.\n");
  for (size_t n = 0; n < redes.size(); ++n) {
    placares[n].Imprimir(forced_writes, redes[n].nome, n == 0 ? 1.5 : 8.0);
    conexoes[n]->Fechar();
  }
  pisos.clear();
  if (placares.size() > 1) teste::ImprimirRedes(placares[0], placares[1]);

  db::Conexao conexao(p);
  conexao.Abrir();
  if (grande > 0) {
    // This part measures memory, not the disk: forced writes off keeps a large file's import short.
    teste::DefinirGravacaoEmGrupo(true);
    teste::DefinirForcedWrites(p, false);
    EscreverArquivo(arquivo, 50000001L, grande);
    const double tamanho = static_cast<double>(fs::file_size(arquivo)) / (1024 * 1024);
    const long antes = teste::PicoMemoriaKb();
    const double s = teste::Importar(&ReceberProdutos::AtualizarTabelaProdutos, conexao, arquivo);
    const long depois = teste::PicoMemoriaKb();
    std::printf(
        "large file: %.1f MB, %ld products (%ld rows), imported grouped, forced writes off, in %.1f s (%.0f rows/s)\n",
        tamanho, grande, 3 * grande, s, 3 * grande / s);
    std::printf("peak resident memory of the process: %.1f MB before the import, %.1f MB after\n", antes / 1024.0,
                depois / 1024.0);
  }
  conexao.Fechar();
  uDiretorios::DefinirDiretorioAplicacao("");
  return 0;
}
