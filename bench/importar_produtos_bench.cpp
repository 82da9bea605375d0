// The product import, end to end, against a floor in the same run.
//
// Ours: AtualizarTabelaProdutos on a tb_produtos.xml in ARQUIVOS/ENVIAR of a temporary base
// folder: locating, validating against schemas/tb_produtos.xsd, reading every "produto" and its
// two "EAN" records, writing them with the import's statements (the product statement with or
// without stock, then the bar-code statement, on the import's statement queue, which runs them
// on a worker thread while the next product is read), then deleting the file. The validation
// pass must end before the first write, so its time counts in full. The floor: the same
// statements and the same values (already in the connection's character set), bound by hand on
// the Firebird OO API, in the same commit mode (one transaction with the autocommit option), no
// XML at all. Both prepare their statements once per batch. The rounds alternate the sides; in
// each, a side inserts a batch of new products and then updates the same products. Rows counted
// are products plus bar codes.
//
// Then, unless told otherwise, a product file of the given number of products is imported
// whole and the peak memory of the process (its high-water resident set) is printed before and
// after.
//
//   importar_produtos_bench [products=20000] [large file products=100000]
//                           (needs ORVENDO_TEST_SYSDBA_PASSWORD)
#include <firebird/Interface.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "support/Rodadas.h"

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

// The floor: one attachment and one autocommit transaction for the whole run, the statements
// prepared once per batch, every value bound by hand from the input metadata.
class Piso {
 public:
  explicit Piso(const db::ParametrosConexao& p)
      : FMaster(fb_get_master_interface()), FS(FMaster->getStatus()), FSt(FS) {
    FAtt = teste::Anexar(FMaster, FS, p, false);
    IXpbBuilder* tpb = FMaster->getUtilInterface()->getXpbBuilder(&FSt, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&FSt, isc_tpb_read_committed);
    tpb->insertTag(&FSt, isc_tpb_rec_version);
    tpb->insertTag(&FSt, isc_tpb_wait);
    tpb->insertTag(&FSt, isc_tpb_write);
    tpb->insertTag(&FSt, isc_tpb_autocommit);
    FTra = FAtt->startTransaction(&FSt, tpb->getBufferLength(&FSt), tpb->getBuffer(&FSt));
    teste::Checar(FS, "floor transaction");
    tpb->dispose();
  }
  ~Piso() {
    FTra->commit(&FSt);
    FAtt->detach(&FSt);
    FS->dispose();
  }

  // Writes the products and their bar codes (values already in WIN1252); returns the seconds.
  double Gravar(const std::vector<Produto>& produtos) {
    const auto t0 = std::chrono::steady_clock::now();
    ComandoPiso com_estoque(FAtt, FTra, FSt, SqlProduto(true));
    ComandoPiso sem_estoque(FAtt, FTra, FSt, SqlProduto(false));
    ComandoPiso ean(FAtt, FTra, FSt, kSqlEan);
    for (const Produto& p : produtos) {
      if (p.com_estoque)
        com_estoque.Executar(p.valores);
      else
        sem_estoque.Executar(p.valores, kEstoque);
      for (const auto& e : p.eans) ean.Executar(e);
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
  const bool forced_writes = teste::AjustarForcedWrites(p);

  db::Conexao conexao(p);
  conexao.Abrir();
  Piso piso(p);

  const int rodadas = 10;
  const long parte = std::max(1L, produtos / rodadas / 2);
  std::vector<double> rodada_piso(rodadas), rodada_nossa(rodadas);
  double t_piso = 0, t_nossa = 0;
  long n = 0;
  for (int r = 0; r < rodadas; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int lado = (r + k) % 2;
      const long primeiro = 1 + lado * 10000000L + r * parte;
      if (lado == 0) {
        std::vector<Produto> lote;
        lote.reserve(static_cast<size_t>(parte));
        for (long id = primeiro; id < primeiro + parte; ++id) {
          Produto prod = GerarProduto(id);
          for (auto& texto : prod.valores) texto = uTexto::Para8Bits(texto, uTexto::TCharSet::WIN1252);
          lote.push_back(std::move(prod));
        }
        const double s = piso.Gravar(lote) + piso.Gravar(lote);  // insert, then update
        t_piso += s;
        rodada_piso[static_cast<size_t>(r)] = s;
      } else {
        for (int vez = 0; vez < 2; ++vez) {  // insert, then update
          EscreverArquivo(arquivo, primeiro, parte);
          const double s = teste::Importar(&ReceberProdutos::AtualizarTabelaProdutos, conexao, arquivo);
          t_nossa += s;
          rodada_nossa[static_cast<size_t>(r)] += s;
        }
      }
    }
    n += 2 * parte;
  }
  const double linhas = 3.0 * n;  // a product and its two bar codes
  const double rps_piso = linhas / t_piso, rps_nossa = linhas / t_nossa;
  std::printf("products per side: %ld with 2 bar codes each = %.0f rows (half inserts, half updates,\n", n, linhas);
  std::printf("  half the products with stock; autocommit, forced writes %s)\n", forced_writes ? "on" : "off");
  std::printf("floor, OO API, statements only:            %10.0f rows/s\n", rps_piso);
  std::printf("ours, AtualizarTabelaProdutos (validate,   %10.0f rows/s\n", rps_nossa);
  std::printf("      read, write, delete the file)\n");
  std::printf("ratio ours/floor: %.3f (target >= 0.9)\n", rps_nossa / rps_piso);
  std::printf("%s\n", teste::ResumoRodadas(rodada_piso, rodada_nossa).c_str());

  if (grande > 0) {
    EscreverArquivo(arquivo, 20000001L, grande);
    const double tamanho = static_cast<double>(fs::file_size(arquivo)) / (1024 * 1024);
    const long antes = teste::PicoMemoriaKb();
    const double s = teste::Importar(&ReceberProdutos::AtualizarTabelaProdutos, conexao, arquivo);
    const long depois = teste::PicoMemoriaKb();
    std::printf("large file: %.1f MB, %ld products (%ld rows), imported in %.1f s (%.0f rows/s)\n", tamanho, grande,
                3 * grande, s, 3 * grande / s);
    std::printf("peak resident memory of the process: %.1f MB before the import, %.1f MB after\n", antes / 1024.0,
                depois / 1024.0);
  }
  conexao.Fechar();
  uDiretorios::DefinirDiretorioAplicacao("");
  return 0;
}
