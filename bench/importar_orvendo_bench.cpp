// The back-office product copy, against the per-statement floor and the one-transaction limit
// in the same run.
//
// A back-office database (sql/orvendo.sql) holds the given number of products, each with two bar
// codes. Ours: AtualizarTabelaProdutos on a back-office connection and a point-of-sale connection
// of our access layer: it reads VW_PRODUTO_CARGA, and for each product writes TB_PRODUTO, runs the
// bar-code, grade and reference queries, writes the bar codes, reads the product's record version
// and marks the product in TBPRODUTO at that version.
// Ours runs twice: grouped (GravacaoEmGrupo=1 in the base folder's config.ini: short transactions
// of many statements, the marks of a group committed after its rows) and per statement
// (GravacaoEmGrupo=0: a commit per statement), for information. The floor: the same statements,
// queries and marks written straight on the Firebird OO API, in one transaction with the
// autocommit option on each attachment (a commit per statement), every value moved from the back
// office's row buffer into the statement's buffer by hand (texts trimmed in place, numbers copied
// in the back office's own type, the server converting), no conversion of text through UTF-8,
// nothing allocated per row. The limit: the floor's statements, queries and marks in one explicit
// transaction on each attachment per copy, committed at its end. All prepare their statements
// once per copy. Each side writes its own point-of-sale database.
//
// The databases' forced writes are on, as the shops run it (every commit waits for the disk);
// ORV_BENCH_FORCED_WRITES=0 turns them off. The sides that commit every statement are slow there,
// so they copy a twentieth of the products unless told otherwise; the figures are rows per
// second. The rounds turn the order of the four sides. In each, a slice of the products is offered
// (its marks reset to N, untimed) and a side copies it twice: once inserting into its
// point-of-sale database, once updating; the per-statement sides are offered the start of the
// slice. Rows counted are products plus bar codes. Printed: the four rates side by side, ours
// grouped over the floor and over the limit, and their spread per round.
//
//   importar_orvendo_bench [products=10000] [per-statement products=products/20]
//                          (needs ORVENDO_TEST_SYSDBA_PASSWORD)
#include <firebird/Interface.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/Orvendo.Receber.Produtos.h"
#include "db/Firebird.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "support/BancadaImportacao.h"
#include "support/BancoTeste.h"

using namespace Firebird;

namespace {

// The product statement's columns, in our order; each taken from the back-office column named,
// trimmed or as read, or computed.
enum class Fonte { Aparado, ComoLido, Numero, Fixo, Codigo, TipoAliquota, Aliquota };
struct Coluna {
  const char* nome;
  Fonte fonte;
  const char* origem;  // back-office column, or the fixed text
};
const Coluna kColunas[] = {
    {"ID_PRODUTO", Fonte::Codigo, "PROD_CODPRODUTO"},
    {"ATIVO", Fonte::Aparado, "PROD_ATIVO"},
    {"DESCRICAO", Fonte::Aparado, "PROD_DESCRICAO"},
    {"DEPARTAMENTO", Fonte::Numero, "PROD_IDDEPARTAMENTO"},
    {"SECAO", Fonte::Numero, "PROD_IDSECAO"},
    {"UNIDADE", Fonte::Aparado, "PROD_UNIDADE"},
    {"VL_UNITARIO", Fonte::Numero, "PROD_VLRVENDA"},
    {"ALIQUOTA_TIPO", Fonte::TipoAliquota, "PROD_TPTRIBUTACAO"},
    {"ALIQUOTA_VALOR", Fonte::Aliquota, "PROD_IMPOSTO"},
    {"TIPO_PRODUCAO", Fonte::Fixo, "T"},
    {"TIPO_ARREDONDAMENTO", Fonte::Fixo, "T"},
    {"BALANCA", Fonte::Aparado, "PROD_BALANCA"},
    {"PESADO", Fonte::Aparado, "PROD_PESADO"},
    {"UTILIZA_3DECIMAIS", Fonte::Aparado, "PROD_UTIL3DECIMAIS"},
    {"PRODUTO_COMPOSTO", Fonte::Fixo, "N"},
    {"CST", Fonte::Aparado, "PROD_CST"},
    {"NCM", Fonte::Aparado, "PROD_NCM"},
    {"LOCALIZACAO", Fonte::Aparado, "PROD_LOCALIZACAO"},
    {"REFERENCIA", Fonte::Aparado, "PROD_REFERENCIA"},
    {"QT_ESTOQUE", Fonte::Numero, "PROD_ESTOQUE"},
    {"ALIQ_APROX_IMPOSTOS", Fonte::Numero, "PROD_ALIQ_APROX"},
    {"DESCRICAO_DEPARTAMENTO", Fonte::Aparado, "PROD_DEPARTAMENTO"},
    {"DESCRICAO_SECAO", Fonte::Aparado, "PROD_SECAO"},
    {"IMPRIME_COZINHA", Fonte::Aparado, "PROD_IMPRIME_COZINHA"},
    {"IMPRIME_COPA", Fonte::Aparado, "PROD_IMPRIME_COPA"},
    {"IMPRIME_PIZZARIA", Fonte::Aparado, "PROD_IMPRIME_PIZZARIA"},
    {"PIS_CST", Fonte::Aparado, "PROD_PIS_CST"},
    {"PIS_BC", Fonte::Numero, "PROD_PIS_BC"},
    {"PIS_ALIQ", Fonte::Numero, "PROD_PIS_ALIQUOTA"},
    {"COFINS_CST", Fonte::Aparado, "PROD_COFINS_CST"},
    {"COFINS_BC", Fonte::Numero, "PROD_COFINS_BC"},
    {"COFINS_ALIQ", Fonte::Numero, "PROD_COFINS_ALIQUOTA"},
    {"ORIGEM", Fonte::Numero, "PROD_ORIGEM"},
    {"CFOP", Fonte::Numero, "PROD_CFOP"},
    {"CSOSN", Fonte::ComoLido, "PROD_CSOSN"},
    {"GAS_PGLP", Fonte::Numero, "PROD_GAS_PGLP"},
    {"GAS_PGNN", Fonte::Numero, "PROD_GAS_PGNN"},
    {"GAS_PGNI", Fonte::Numero, "PROD_GAS_PGNI"},
    {"GAS_VPART", Fonte::Numero, "PROD_GAS_VPART"},
    {"TRIB_GTIN", Fonte::ComoLido, "PROD_TRIB_GTIN"},
    {"TRIB_UNID", Fonte::ComoLido, "PROD_TRIB_UNID"},
    {"TRIB_QT", Fonte::Numero, "PROD_TRIB_QT"},
};

// The product statement with positional markers, DT_ALTERACAO in its place as CURRENT_TIMESTAMP.
std::string SqlProduto() {
  std::string colunas, marcas;
  for (const Coluna& c : kColunas) {
    colunas += std::string(colunas.empty() ? "" : ", ") + c.nome;
    marcas += marcas.empty() ? "?" : ", ?";
    if (std::string(c.nome) == "QT_ESTOQUE") {
      colunas += ", DT_ALTERACAO";
      marcas += ", CURRENT_TIMESTAMP";
    }
  }
  return "UPDATE OR INSERT INTO TB_PRODUTO (" + colunas + ") VALUES (" + marcas + ")";
}

const char* const kSqlProdutos = "SELECT * FROM VW_PRODUTO_CARGA";
const char* const kSqlEans = "SELECT * FROM TBEAN WHERE EAN_IDPRODUTO = ?";
const char* const kSqlGrades = "SELECT * FROM TB_PRODUTO_GRADE WHERE ID_PRODUTO = ?";
const char* const kSqlReferencias = "SELECT * FROM TB_PRODUTO_REFERENCIA WHERE ID_PRODUTO = ?";
// The product's version as read, and the mark of that version only, as ours marks.
const char* const kSqlVersao = "SELECT RDB$RECORD_VERSION FROM TBPRODUTO WHERE PROD_IDPRODUTO = ?";
const char* const kSqlMarcar =
    "UPDATE TBPRODUTO SET PROD_SINCRONIZADO = 'S' WHERE PROD_IDPRODUTO = ? AND RDB$RECORD_VERSION = ?";
const char* const kSqlEan =
    "UPDATE OR INSERT INTO TB_PRODUTO_EAN (ID_PRODUTO, EAN, UNIDADE, MULTIPLICADOR) VALUES (?, ?, ?, ?)";
const char* const kSqlGrade =
    "UPDATE OR INSERT INTO TB_PRODUTO_GRADE (ID_GRADE, ID_PRODUTO, COR, TAMANHO, QT_ESTOQUE, QT_ENTRADAS, QT_SAIDAS) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
const char* const kSqlReferencia = "UPDATE OR INSERT INTO TB_PRODUTO_REFERENCIA (ID_PRODUTO, REFERENCIA) VALUES (?, ?)";

// One column of a row buffer as its metadata describes it.
struct Campo {
  unsigned tipo = 0, tamanho = 0, deslocamento = 0, nulo = 0, charset = 0;
  int escala = 0;
};

bool EhTexto(unsigned tipo) { return tipo == SQL_TEXT || tipo == SQL_VARYING; }

// The bytes of a text field of `buf`, trimmed of characters of code 32 or less when asked.
void Texto(const unsigned char* buf, const Campo& c, bool aparar, const unsigned char*& p, unsigned& n) {
  if (*reinterpret_cast<const short*>(buf + c.nulo)) {
    p = buf;
    n = 0;
    return;
  }
  if (c.tipo == SQL_VARYING) {
    uint16_t len;
    std::memcpy(&len, buf + c.deslocamento, 2);
    p = buf + c.deslocamento + 2;
    n = len;
  } else {
    p = buf + c.deslocamento;
    n = c.tamanho;
  }
  if (aparar) {
    while (n > 0 && p[0] <= 32) {
      ++p;
      --n;
    }
    while (n > 0 && p[n - 1] <= 32) --n;
  }
}

void PorTexto(unsigned char* buf, const Campo& destino, const unsigned char* p, unsigned n) {
  *reinterpret_cast<short*>(buf + destino.nulo) = 0;
  const uint16_t len = static_cast<uint16_t>(n);
  std::memcpy(buf + destino.deslocamento, &len, 2);
  std::memcpy(buf + destino.deslocamento + 2, p, n);
}

// A number of the row, its NULL written as zero.
void PorNumero(unsigned char* buf, const Campo& destino, const unsigned char* linha, const Campo& origem) {
  *reinterpret_cast<short*>(buf + destino.nulo) = 0;
  if (*reinterpret_cast<const short*>(linha + origem.nulo)) {
    std::memset(buf + destino.deslocamento, 0, destino.tamanho);
  } else {
    std::memcpy(buf + destino.deslocamento, linha + origem.deslocamento, destino.tamanho);
  }
}

void PorInteiro(unsigned char* buf, const Campo& destino, int64_t v) {
  *reinterpret_cast<short*>(buf + destino.nulo) = 0;
  std::memcpy(buf + destino.deslocamento, &v, 8);
}

int64_t Inteiro(const unsigned char* linha, const Campo& c) {
  if (*reinterpret_cast<const short*>(linha + c.nulo)) return 0;
  switch (c.tipo) {
    case SQL_SHORT: {
      int16_t v;
      std::memcpy(&v, linha + c.deslocamento, 2);
      return v;
    }
    case SQL_LONG: {
      int32_t v;
      std::memcpy(&v, linha + c.deslocamento, 4);
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, linha + c.deslocamento, 8);
      return v;
    }
  }
}

std::vector<Campo> Campos(IMessageMetadata* m, CheckStatusWrapper* st) {
  std::vector<Campo> r(m->getCount(st));
  for (unsigned i = 0; i < r.size(); ++i)
    r[i] = {m->getType(st, i) & ~1u, m->getLength(st, i),  m->getOffset(st, i),
            m->getNullOffset(st, i), m->getCharSet(st, i), m->getScale(st, i)};
  return r;
}

int Indice(IMessageMetadata* m, CheckStatusWrapper* st, const char* nome) {
  for (unsigned i = 0; i < m->getCount(st); ++i)
    if (std::strcmp(m->getAlias(st, i), nome) == 0) return static_cast<int>(i);
  std::fprintf(stderr, "floor: no column %s\n", nome);
  std::exit(1);
}

// A statement of the floor: prepared once, its input message laid out by `tipos` (built with
// the metadata builder from the server's own), its output read from its row buffer.
class ComandoPiso {
 public:
  ComandoPiso(IAttachment* att, ITransaction* tra, CheckStatusWrapper& st, const char* sql) : FSt(st), FTra(tra) {
    FStmt = att->prepare(&FSt, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    teste::Checar(&FSt, "floor prepare");
    FEntrada = FStmt->getInputMetadata(&FSt);
    FSaida = FStmt->getOutputMetadata(&FSt);
    FLinha.assign(FSaida->getMessageLength(&FSt), 0);
    FSaidas = Campos(FSaida, &FSt);
  }
  ~ComandoPiso() {
    FEntrada->release();
    FSaida->release();
    FStmt->free(&FSt);
  }
  // Lays out the input message: for parameter i, `ajustar(builder, i)` sets its type.
  template <class F>
  void Entrada(F ajustar) {
    IMetadataBuilder* b = FEntrada->getBuilder(&FSt);
    for (unsigned i = 0; i < FEntrada->getCount(&FSt); ++i) ajustar(b, i);
    IMessageMetadata* m = b->getMetadata(&FSt);
    b->release();
    teste::Checar(&FSt, "floor metadata");
    FEntrada->release();
    FEntrada = m;
    FBuffer.assign(FEntrada->getMessageLength(&FSt), 0);
    FEntradas = Campos(FEntrada, &FSt);
  }
  void Executar() {
    FStmt->execute(&FSt, FTra, FEntrada, FBuffer.data(), nullptr, nullptr);
    teste::Checar(&FSt, "floor execute");
  }
  IResultSet* Abrir() {
    IResultSet* rs = FStmt->openCursor(&FSt, FTra, FEntrada, FBuffer.empty() ? nullptr : FBuffer.data(), FSaida, 0);
    teste::Checar(&FSt, "floor open");
    return rs;
  }
  bool Buscar(IResultSet* rs) {
    const int r = rs->fetchNext(&FSt, FLinha.data());
    teste::Checar(&FSt, "floor fetch");
    return r == IStatus::RESULT_OK;
  }

  IMessageMetadata* FSaida = nullptr;
  std::vector<Campo> FEntradas, FSaidas;
  std::vector<unsigned char> FBuffer, FLinha;

 private:
  CheckStatusWrapper& FSt;
  ITransaction* FTra;
  IStatement* FStmt = nullptr;
  IMessageMetadata* FEntrada = nullptr;
};

void SetarInt64(IMetadataBuilder* b, CheckStatusWrapper* st, unsigned i) {
  b->setType(st, i, SQL_INT64 + 1);
  b->setScale(st, i, 0);
  b->setLength(st, i, 8);
}

// A parameter taking a text field as it is in the back office: VARCHAR of its length and set.
void SetarTextoDe(IMetadataBuilder* b, CheckStatusWrapper* st, unsigned i, const Campo& c) {
  b->setType(st, i, SQL_VARYING + 1);
  b->setLength(st, i, c.tamanho);
  b->setCharSet(st, i, c.charset);
}

void SetarComo(IMetadataBuilder* b, CheckStatusWrapper* st, unsigned i, const Campo& c) {
  if (EhTexto(c.tipo)) return SetarTextoDe(b, st, i, c);
  b->setType(st, i, c.tipo + 1);
  b->setScale(st, i, c.escala);
  b->setLength(st, i, c.tamanho);
}

void SetarTextoFixo(IMetadataBuilder* b, CheckStatusWrapper* st, unsigned i, unsigned tamanho) {
  b->setType(st, i, SQL_VARYING + 1);
  b->setLength(st, i, tamanho);
  b->setCharSet(st, i, 0);
}

// The floor and the limit: one attachment to each database for the whole run. The floor reads
// and writes in one autocommit transaction on each, kept for the whole run; the limit in one
// transaction on each per copy, the point of sale's committed first, then the back office's
// marks, so no product is marked before its rows are in.
class Piso {
 public:
  Piso(const db::ParametrosConexao& retaguarda, const db::ParametrosConexao& pdv, bool uma_transacao)
      : FMaster(fb_get_master_interface()), FS(FMaster->getStatus()), FSt(FS), FUmaTransacao(uma_transacao) {
    FOrv = teste::Anexar(FMaster, FS, retaguarda, std::nullopt, "ISO8859_1");
    FPdv = teste::Anexar(FMaster, FS, pdv, std::nullopt, "WIN1252");
    if (!FUmaTransacao) {
      FTraOrv = teste::IniciarTransacao(FMaster, FOrv, FSt, true);
      FTraPdv = teste::IniciarTransacao(FMaster, FPdv, FSt, true);
    }
  }
  ~Piso() {
    if (FTraOrv) FTraOrv->commit(&FSt);
    if (FTraPdv) FTraPdv->commit(&FSt);
    FOrv->detach(&FSt);
    FPdv->detach(&FSt);
    FS->dispose();
  }

  // Copies the products offered; returns the seconds taken.
  double Copiar() {
    const auto t0 = std::chrono::steady_clock::now();
    if (!FUmaTransacao) {
      CopiarEm(FTraOrv, FTraPdv);
      return teste::Segundos(t0);
    }
    ITransaction* orv = teste::IniciarTransacao(FMaster, FOrv, FSt, false);
    ITransaction* pdv = teste::IniciarTransacao(FMaster, FPdv, FSt, false);
    CopiarEm(orv, pdv);
    pdv->commit(&FSt);  // releases the transaction
    teste::Checar(FS, "limit commit");
    orv->commit(&FSt);
    teste::Checar(FS, "limit commit");
    return teste::Segundos(t0);
  }

 private:
  void CopiarEm(ITransaction* tra_orv, ITransaction* tra_pdv) {
    ComandoPiso produtos(FOrv, tra_orv, FSt, kSqlProdutos);
    ComandoPiso eans(FOrv, tra_orv, FSt, kSqlEans);
    ComandoPiso grades(FOrv, tra_orv, FSt, kSqlGrades);
    ComandoPiso referencias(FOrv, tra_orv, FSt, kSqlReferencias);
    ComandoPiso versao(FOrv, tra_orv, FSt, kSqlVersao);
    ComandoPiso marcar(FOrv, tra_orv, FSt, kSqlMarcar);
    const std::string sql_produto = SqlProduto();
    ComandoPiso produto(FPdv, tra_pdv, FSt, sql_produto.c_str());
    ComandoPiso ean(FPdv, tra_pdv, FSt, kSqlEan);
    ComandoPiso grade(FPdv, tra_pdv, FSt, kSqlGrade);
    ComandoPiso referencia(FPdv, tra_pdv, FSt, kSqlReferencia);
    for (ComandoPiso* c : {&eans, &grades, &referencias, &versao, &marcar})
      c->Entrada([&](IMetadataBuilder* b, unsigned i) { SetarInt64(b, &FSt, i); });

    // The product's parameters take the back office's own types.
    std::vector<int> origem;
    for (const Coluna& c : kColunas)
      origem.push_back(c.fonte == Fonte::Fixo ? -1 : Indice(produtos.FSaida, &FSt, c.origem));
    const int tipo_aliquota = Indice(produtos.FSaida, &FSt, "PROD_TPTRIBUTACAO");
    produto.Entrada([&](IMetadataBuilder* b, unsigned i) {
      const Coluna& c = kColunas[i];
      switch (c.fonte) {
        case Fonte::Codigo:
          SetarInt64(b, &FSt, i);
          break;
        case Fonte::Fixo:
          SetarTextoFixo(b, &FSt, i, 1);
          break;
        case Fonte::TipoAliquota:
          SetarTextoFixo(b, &FSt, i, 4);
          break;
        default:
          SetarComo(b, &FSt, i, produtos.FSaidas[static_cast<size_t>(origem[i])]);
          break;
      }
    });
    const int ean_codigo = Indice(eans.FSaida, &FSt, "EAN_CODEAN");
    const int ean_unidade = Indice(eans.FSaida, &FSt, "EAN_IDUNIDADE");
    const int ean_multiplicador = Indice(eans.FSaida, &FSt, "EAN_MULTIPLICADOR");
    ean.Entrada([&](IMetadataBuilder* b, unsigned i) {
      if (i == 0) SetarInt64(b, &FSt, i);
      if (i == 1) SetarTextoDe(b, &FSt, i, eans.FSaidas[static_cast<size_t>(ean_codigo)]);
      if (i == 2) SetarTextoDe(b, &FSt, i, eans.FSaidas[static_cast<size_t>(ean_unidade)]);
      if (i == 3) SetarComo(b, &FSt, i, eans.FSaidas[static_cast<size_t>(ean_multiplicador)]);
    });
    const int codigo = Indice(produtos.FSaida, &FSt, "PROD_CODPRODUTO");

    IResultSet* rs = produtos.Abrir();
    const unsigned char* linha = produtos.FLinha.data();
    unsigned char* p = produto.FBuffer.data();
    while (produtos.Buscar(rs)) {
      const int64_t n = Inteiro(linha, produtos.FSaidas[static_cast<size_t>(codigo)]);
      const unsigned char* tipo;
      unsigned tipo_n;
      Texto(linha, produtos.FSaidas[static_cast<size_t>(tipo_aliquota)], true, tipo, tipo_n);
      const bool tributado = tipo_n == 1 && (tipo[0] == 'T' || tipo[0] == 'S');
      for (size_t i = 0; i < std::size(kColunas); ++i) {
        const Coluna& c = kColunas[i];
        const Campo& destino = produto.FEntradas[i];
        const Campo* de = origem[i] >= 0 ? &produtos.FSaidas[static_cast<size_t>(origem[i])] : nullptr;
        switch (c.fonte) {
          case Fonte::Codigo:
            PorInteiro(p, destino, n);
            break;
          case Fonte::Fixo:
            PorTexto(p, destino, reinterpret_cast<const unsigned char*>(c.origem), 1);
            break;
          case Fonte::TipoAliquota: {
            static const unsigned char kDuplos[][2] = {{'F', 'F'}, {'I', 'I'}, {'N', 'N'}};
            const unsigned char* duplo = nullptr;
            if (tipo_n > 0 && tipo[0] == 'F') duplo = kDuplos[0];
            if (tipo_n > 0 && tipo[0] == 'I') duplo = kDuplos[1];
            if (tipo_n > 0 && tipo[0] == 'N') duplo = kDuplos[2];
            if (duplo)
              PorTexto(p, destino, duplo, 2);
            else
              PorTexto(p, destino, tipo, std::min(tipo_n, 4u));
            break;
          }
          case Fonte::Aliquota:
            if (tributado) {
              PorNumero(p, destino, linha, *de);
            } else {
              *reinterpret_cast<short*>(p + destino.nulo) = 0;
              std::memset(p + destino.deslocamento, 0, destino.tamanho);
            }
            break;
          case Fonte::Numero:
            PorNumero(p, destino, linha, *de);
            break;
          case Fonte::Aparado:
          case Fonte::ComoLido: {
            const unsigned char* t;
            unsigned tn;
            Texto(linha, *de, c.fonte == Fonte::Aparado, t, tn);
            PorTexto(p, destino, t, tn);
            break;
          }
        }
      }
      produto.Executar();

      PorInteiro(eans.FBuffer.data(), eans.FEntradas[0], n);
      IResultSet* re = eans.Abrir();
      while (eans.Buscar(re)) {
        const unsigned char* e = eans.FLinha.data();
        const unsigned char* t;
        unsigned tn;
        Texto(e, eans.FSaidas[static_cast<size_t>(ean_codigo)], true, t, tn);
        if (tn < 8) continue;
        unsigned char digitos[64];
        unsigned dn = 0;
        for (unsigned k = 0; k < tn && dn < sizeof digitos; ++k)
          if (t[k] >= '0' && t[k] <= '9') digitos[dn++] = t[k];
        unsigned char* b = ean.FBuffer.data();
        PorInteiro(b, ean.FEntradas[0], n);
        PorTexto(b, ean.FEntradas[1], digitos, dn);
        Texto(e, eans.FSaidas[static_cast<size_t>(ean_unidade)], true, t, tn);
        PorTexto(b, ean.FEntradas[2], t, tn);
        PorNumero(b, ean.FEntradas[3], e, eans.FSaidas[static_cast<size_t>(ean_multiplicador)]);
        ean.Executar();
      }
      re->close(&FSt);
      // No grade rows nor references in this back office: the queries run and return nothing.
      for (ComandoPiso* sub : {&grades, &referencias}) {
        PorInteiro(sub->FBuffer.data(), sub->FEntradas[0], n);
        IResultSet* r = sub->Abrir();
        while (sub->Buscar(r)) {
          std::fprintf(stderr, "floor: the benchmark's back office has no grade rows nor references\n");
          std::exit(1);
        }
        r->close(&FSt);
      }
      PorInteiro(versao.FBuffer.data(), versao.FEntradas[0], n);
      IResultSet* rv = versao.Abrir();
      const int64_t v = versao.Buscar(rv) ? Inteiro(versao.FLinha.data(), versao.FSaidas[0]) : -1;
      rv->close(&FSt);
      PorInteiro(marcar.FBuffer.data(), marcar.FEntradas[0], n);
      PorInteiro(marcar.FBuffer.data(), marcar.FEntradas[1], v);
      marcar.Executar();
    }
    rs->close(&FSt);
    teste::Checar(FS, "floor close");
  }

  IMaster* FMaster;
  IStatus* FS;
  CheckStatusWrapper FSt;
  bool FUmaTransacao;
  IAttachment* FOrv = nullptr;
  IAttachment* FPdv = nullptr;
  ITransaction* FTraOrv = nullptr;
  ITransaction* FTraPdv = nullptr;
};

// Fills the back office with `n` products of two bar codes each, all marked as synchronized.
void Popular(db::Conexao& c, long n) {
  db::Transacao t(c);
  c.Executar("INSERT INTO TBDEPARTAMENTO VALUES (1, 'MERCEARIA')");
  c.Executar("INSERT INTO TBSECAO VALUES (1, 'GRÃOS')");
  db::Comando produto = c.Preparar(
      "INSERT INTO TBPRODUTO (PROD_IDPRODUTO, PROD_ATIVO, PROD_DESCRICAO, PROD_IDDEPARTAMENTO, PROD_IDSECAO, "
      "PROD_UNIDADE, PROD_VLRVENDA, PROD_TPTRIBUTACAO, PROD_IMPOSTO, PROD_BALANCA, PROD_PESADO, PROD_UTIL3DECIMAIS, "
      "PROD_CST, PROD_NCM, PROD_LOCALIZACAO, PROD_REFERENCIA, PROD_ESTOQUE, PROD_ALIQ_APROX, PROD_IMPRIME_COZINHA, "
      "PROD_IMPRIME_COPA, PROD_IMPRIME_PIZZARIA, PROD_PIS_CST, PROD_PIS_BC, PROD_PIS_ALIQUOTA, PROD_COFINS_CST, "
      "PROD_COFINS_BC, PROD_COFINS_ALIQUOTA, PROD_ORIGEM, PROD_CFOP, PROD_CSOSN, PROD_GAS_PGLP, PROD_GAS_PGNN, "
      "PROD_GAS_PGNI, PROD_GAS_VPART, PROD_TRIB_GTIN, PROD_TRIB_UNID, PROD_TRIB_QT, PROD_SINCRONIZADO) VALUES (:ID, "
      "'S', :DESCRICAO, 1, 1, 'UN', :PRECO, :TIPO, 18, 'N', 'N', 'N', '000', '10063021', :LOCAL, :REF, 5, 7.5, "
      "'N', 'N', 'N', '01', 10.5, 1.65, '01', 10.5, 7.6, 0, 5102, '102', 0, 0, 0, 0, '', 'UN', 1, 'S')");
  db::Comando ean = c.Preparar("INSERT INTO TBEAN VALUES (:ID, :EAN, :UNIDADE, :MULT)");
  for (long id = 1; id <= n; ++id) {
    produto.Inteiro("ID", id);
    produto.Texto("DESCRICAO", " Produto Conceição " + std::to_string(id) + " ");
    produto.Real("PRECO", static_cast<double>(id % 900) + 0.9);
    produto.Texto("TIPO", id % 3 == 0 ? "F" : " T ");
    produto.Texto("LOCAL", "Gôndola " + std::to_string(id % 30));
    produto.Texto("REF", "REF-" + std::to_string(id));
    produto.Executar();
    const std::string codigo = std::to_string(7890000000000L + id);
    ean.Inteiro("ID", id);
    ean.Texto("EAN", codigo);
    ean.Texto("UNIDADE", "UN");
    ean.Inteiro("MULT", 1);
    ean.Executar();
    ean.Texto("EAN", " 1" + codigo + " ");
    ean.Texto("UNIDADE", "CX");
    ean.Inteiro("MULT", 12);
    ean.Executar();
  }
  t.Confirmar();
}

void Oferecer(db::Conexao& c, long primeiro, long ultimo) {
  c.Executar("UPDATE TBPRODUTO SET PROD_SINCRONIZADO = 'N' WHERE PROD_IDPRODUTO BETWEEN :A AND :B",
             {{"A", db::Valor(int64_t{primeiro})}, {"B", db::Valor(int64_t{ultimo})}});
}

// Ends the benchmark unless every product of the slice was marked and written by the side.
void Conferir(db::Conexao& retaguarda, db::Conexao& pdv, long primeiro, long ultimo, const char* lado) {
  const std::vector<std::pair<std::string, db::Valor>> faixa = {{"A", db::Valor(int64_t{primeiro})},
                                                                {"B", db::Valor(int64_t{ultimo})}};
  const int64_t abertos = retaguarda
                              .Consultar(
                                  "SELECT COUNT(*) AS N FROM TBPRODUTO WHERE PROD_SINCRONIZADO <> 'S' AND "
                                  "PROD_IDPRODUTO BETWEEN :A AND :B",
                                  faixa)
                              .Inteiro("N");
  const int64_t eans =
      pdv.Consultar("SELECT COUNT(*) AS N FROM TB_PRODUTO_EAN WHERE ID_PRODUTO BETWEEN :A AND :B", faixa).Inteiro("N");
  if (abertos != 0 || eans != 2 * (ultimo - primeiro + 1)) {
    std::fprintf(stderr, "%s: %lld products left unmarked, %lld bar codes written of %ld; see %s\n", lado,
                 static_cast<long long>(abertos), static_cast<long long>(eans), 2 * (ultimo - primeiro + 1),
                 uDiretorios::DiretorioLog().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long produtos = argc > 1 ? std::atol(argv[1]) : 10000;
  const long produtos_por_comando = argc > 2 ? std::atol(argv[2]) : produtos / 20;
  if (!std::getenv("ORVENDO_TEST_SYSDBA_PASSWORD") || produtos < 10) {
    std::fprintf(stderr,
                 "usage: importar_orvendo_bench [products >= 10] [per-statement products] "
                 "(set ORVENDO_TEST_SYSDBA_PASSWORD)\n");
    return 2;
  }
  teste::PastaTemporaria base;
  uDiretorios::DefinirDiretorioAplicacao(base.Caminho());  // config.ini holds the writing mode only
  teste::DefinirGravacaoEmGrupo(true);

  teste::BancoTeste retaguarda(false, db::CharSet::ISO8859_1);
  retaguarda.ExecutarScript(teste::LerArquivo(std::string(ORV_SOURCE_DIR) + "/sql/orvendo.sql"));
  Popular(retaguarda.Conexao(), produtos);
  // The point-of-sale database of each side, in the order of teste::kLados.
  std::array<teste::BancoTeste, 4> pdvs;
  bool forced_writes = teste::AjustarForcedWrites(retaguarda.Parametros(), true);
  for (teste::BancoTeste& b : pdvs) forced_writes = teste::AjustarForcedWrites(b.Parametros(), true);
  auto pdv_de = [&](teste::Lado lado) -> teste::BancoTeste& { return pdvs[static_cast<size_t>(lado)]; };

  // Three networks: both databases on localhost; the back office across the forwarder (its own
  // server elsewhere on the shop's LAN) and the point of sale on localhost; both across it.
  // Across the forwarder the per-statement sides pay round trips and commits per row and so copy
  // a quarter of theirs.
  std::vector<teste::TRede> redes = teste::Redes(retaguarda.Parametros());
  struct TConfiguracao {
    std::string nome;
    bool retaguarda_atraves, pdv_atraves;
  };
  std::vector<TConfiguracao> configuracoes = {{"localhost", false, false}};
  if (redes.size() > 1) {
    configuracoes.push_back({"back office " + redes[1].nome + ", point of sale on localhost", true, false});
    configuracoes.push_back({"both databases " + redes[1].nome, true, true});
  }
  auto atraves = [&](db::ParametrosConexao p) {
    p.host = redes[1].parametros.host;
    p.porta = redes[1].parametros.porta;
    return p;
  };
  std::vector<teste::Placar> placares;
  std::vector<double> agrupados;
  for (const TConfiguracao& cfg : configuracoes) {
    const db::ParametrosConexao p_ret =
        cfg.retaguarda_atraves ? atraves(retaguarda.Parametros()) : retaguarda.Parametros();
    auto p_pdv = [&](teste::Lado lado) {
      const db::ParametrosConexao p = pdv_de(lado).Parametros();
      return cfg.pdv_atraves ? atraves(p) : p;
    };
    db::Conexao orvendo(p_ret);
    db::Conexao pdv_agrupado(p_pdv(teste::Lado::Agrupado));
    db::Conexao pdv_por_comando(p_pdv(teste::Lado::PorComando));
    orvendo.Abrir();
    pdv_agrupado.Abrir();
    pdv_por_comando.Abrir();
    Piso piso(p_ret, p_pdv(teste::Lado::Piso), false);
    Piso limite(p_ret, p_pdv(teste::Lado::Limite), true);

    const bool local = !cfg.retaguarda_atraves && !cfg.pdv_atraves;
    const int rodadas = local ? 10 : 4;
    const long parte = produtos / rodadas;
    const long por_comando = local ? produtos_por_comando : std::max(1L, produtos_por_comando / 4);
    const long parte_por_comando = std::clamp(por_comando / rodadas, 1L, parte);
    teste::Placar placar(rodadas);
    for (int r = 0; r < rodadas; ++r) {
      for (int k = 0; k < 4; ++k) {
        const teste::Lado lado = teste::LadoDaVez(r, k);
        const long primeiro = 1 + r * parte;
        const long ultimo = primeiro + (teste::PorComando(lado) ? parte_por_comando : parte) - 1;
        if (lado == teste::Lado::Agrupado || lado == teste::Lado::PorComando)
          teste::DefinirGravacaoEmGrupo(lado == teste::Lado::Agrupado);
        for (int vez = 0; vez < 2; ++vez) {  // insert, then update
          Oferecer(retaguarda.Conexao(), primeiro, ultimo);
          const uint64_t turnos = redes.size() > 1 ? redes[1].Turnos() : 0;
          double s = 0;
          const char* nome = "ours";
          switch (lado) {
            case teste::Lado::Agrupado:
            case teste::Lado::PorComando: {
              db::Conexao& pdv = lado == teste::Lado::Agrupado ? pdv_agrupado : pdv_por_comando;
              const auto t0 = std::chrono::steady_clock::now();
              Orvendo::Receber::Produtos::AtualizarTabelaProdutos(pdv, orvendo);
              s = teste::Segundos(t0);
              break;
            }
            case teste::Lado::Piso:
              s = piso.Copiar();
              nome = "floor";
              break;
            case teste::Lado::Limite:
              s = limite.Copiar();
              nome = "limit";
              break;
          }
          const uint64_t feitos = redes.size() > 1 ? redes[1].Turnos() - turnos : 0;
          Conferir(retaguarda.Conexao(), pdv_de(lado).Conexao(), primeiro, ultimo, nome);
          // A product and its 2 bar codes.
          placar.Somar(lado, r, 3.0 * static_cast<double>(ultimo - primeiro + 1), s, feitos);
        }
      }
    }
    if (local) {
      std::printf("back-office products with 2 bar codes each, copied twice (insert, then update); rows are\n");
      std::printf("  products plus bar codes, and each product also runs 4 queries (bar codes, grades, references,\n");
      std::printf("  its version) and 1 mark on the back office.\n");
      std::printf(
          "  Ours: AtualizarTabelaProdutos; the floor and the limit: the statements and marks on the OO API.\n");
    }
    // Across the forwarder the limit still pays a round trip per query, write and mark, as the
    // copy did before it read and wrote many records per round trip: ours over it is the gain.
    placar.Imprimir(forced_writes, cfg.nome, local ? 1.5 : 5.0);
    agrupados.push_back(placar.LinhasPorSegundo(teste::Lado::Agrupado));
    placares.push_back(std::move(placar));
    orvendo.Fechar();
    pdv_agrupado.Fechar();
    pdv_por_comando.Fechar();
  }
  for (size_t i = 1; i < agrupados.size(); ++i) {
    std::printf("ours grouped, %s / on localhost: %.2f (target 0.5 or more: within 2 times)\n",
                configuracoes[i].nome.c_str(), agrupados[0] > 0 ? agrupados[i] / agrupados[0] : 0);
  }
  uDiretorios::DefinirDiretorioAplicacao("");
  return 0;
}
