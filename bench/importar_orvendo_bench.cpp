// The back-office product copy, against a floor in the same run.
//
// A back-office database (sql/orvendo.sql) holds the given number of products, each with two bar
// codes. Ours: AtualizarTabelaProdutos on a back-office connection and a point-of-sale connection
// of our access layer: it reads VW_PRODUTO_CARGA, and for each product writes TB_PRODUTO, runs the
// bar-code, grade and reference queries, writes the bar codes and marks the product in TBPRODUTO.
// The floor: the same statements, queries and marks written straight on the Firebird OO API, in
// the same commit mode (one transaction with the autocommit option on each attachment), every
// value moved from the back office's row buffer into the statement's buffer by hand (texts
// trimmed in place, numbers copied in the back office's own type, the server converting), no
// conversion of text through UTF-8, nothing allocated per row. Both prepare their statements once
// per run. Each side writes its own point-of-sale database.
//
// The rounds alternate the sides. In each, a slice of the products is offered (its marks reset to
// N, untimed) and a side copies it twice: once inserting into its point-of-sale database, once
// updating. Rows counted are products plus bar codes.
//
//   importar_orvendo_bench [products=20000] (needs ORVENDO_TEST_SYSDBA_PASSWORD)
#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "backoffice/Orvendo.Receber.Produtos.h"
#include "db/Firebird.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "support/BancadaImportacao.h"
#include "support/BancoTeste.h"
#include "support/Rodadas.h"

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
const char* const kSqlMarcar = "UPDATE TBPRODUTO SET PROD_SINCRONIZADO = 'S' WHERE PROD_IDPRODUTO = ?";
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

IAttachment* Anexar(IMaster* master, IStatus* s, const db::ParametrosConexao& p, const char* charset) {
  CheckStatusWrapper st(s);
  IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&st, isc_dpb_user_name, p.usuario.c_str());
  dpb->insertString(&st, isc_dpb_password, p.senha.c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, charset);
  dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
  const std::string cs = p.StringConexao();
  IAttachment* att =
      master->getDispatcher()->attachDatabase(&st, cs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
  teste::Checar(s, "floor attach");
  dpb->dispose();
  return att;
}

ITransaction* Autocommit(IMaster* master, IAttachment* att, CheckStatusWrapper& st) {
  IXpbBuilder* tpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
  tpb->insertTag(&st, isc_tpb_read_committed);
  tpb->insertTag(&st, isc_tpb_rec_version);
  tpb->insertTag(&st, isc_tpb_wait);
  tpb->insertTag(&st, isc_tpb_write);
  tpb->insertTag(&st, isc_tpb_autocommit);
  ITransaction* t = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
  teste::Checar(&st, "floor transaction");
  tpb->dispose();
  return t;
}

// The floor: one attachment and one autocommit transaction on each database for the whole run.
class Piso {
 public:
  Piso(const db::ParametrosConexao& retaguarda, const db::ParametrosConexao& pdv)
      : FMaster(fb_get_master_interface()), FS(FMaster->getStatus()), FSt(FS) {
    FOrv = Anexar(FMaster, FS, retaguarda, "ISO8859_1");
    FPdv = Anexar(FMaster, FS, pdv, "WIN1252");
    FTraOrv = Autocommit(FMaster, FOrv, FSt);
    FTraPdv = Autocommit(FMaster, FPdv, FSt);
  }
  ~Piso() {
    FTraOrv->commit(&FSt);
    FTraPdv->commit(&FSt);
    FOrv->detach(&FSt);
    FPdv->detach(&FSt);
    FS->dispose();
  }

  // Copies the products offered; returns the seconds taken.
  double Copiar() {
    const auto t0 = std::chrono::steady_clock::now();
    ComandoPiso produtos(FOrv, FTraOrv, FSt, kSqlProdutos);
    ComandoPiso eans(FOrv, FTraOrv, FSt, kSqlEans);
    ComandoPiso grades(FOrv, FTraOrv, FSt, kSqlGrades);
    ComandoPiso referencias(FOrv, FTraOrv, FSt, kSqlReferencias);
    ComandoPiso marcar(FOrv, FTraOrv, FSt, kSqlMarcar);
    const std::string sql_produto = SqlProduto();
    ComandoPiso produto(FPdv, FTraPdv, FSt, sql_produto.c_str());
    ComandoPiso ean(FPdv, FTraPdv, FSt, kSqlEan);
    ComandoPiso grade(FPdv, FTraPdv, FSt, kSqlGrade);
    ComandoPiso referencia(FPdv, FTraPdv, FSt, kSqlReferencia);
    for (ComandoPiso* c : {&eans, &grades, &referencias, &marcar})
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
      PorInteiro(marcar.FBuffer.data(), marcar.FEntradas[0], n);
      marcar.Executar();
    }
    rs->close(&FSt);
    teste::Checar(FS, "floor close");
    return teste::Segundos(t0);
  }

 private:
  IMaster* FMaster;
  IStatus* FS;
  CheckStatusWrapper FSt;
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
                              .Abrir(
                                  "SELECT COUNT(*) AS N FROM TBPRODUTO WHERE PROD_SINCRONIZADO <> 'S' AND "
                                  "PROD_IDPRODUTO BETWEEN :A AND :B",
                                  faixa)
                              .Inteiro("N");
  const int64_t eans =
      pdv.Abrir("SELECT COUNT(*) AS N FROM TB_PRODUTO_EAN WHERE ID_PRODUTO BETWEEN :A AND :B", faixa).Inteiro("N");
  if (abertos != 0 || eans != 2 * (ultimo - primeiro + 1)) {
    std::fprintf(stderr, "%s: %lld products left unmarked, %lld bar codes written of %ld; see %s\n", lado,
                 static_cast<long long>(abertos), static_cast<long long>(eans), 2 * (ultimo - primeiro + 1),
                 uDiretorios::DiretorioLog().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long produtos = argc > 1 ? std::atol(argv[1]) : 20000;
  if (!std::getenv("ORVENDO_TEST_SYSDBA_PASSWORD") || produtos < 10) {
    std::fprintf(stderr, "usage: importar_orvendo_bench [products >= 10] (set ORVENDO_TEST_SYSDBA_PASSWORD)\n");
    return 2;
  }
  teste::PastaTemporaria base;
  uDiretorios::DefinirDiretorioAplicacao(base.Caminho());  // no config.ini: only ERRO lines are logged

  teste::BancoTeste retaguarda(false, db::CharSet::ISO8859_1);
  retaguarda.ExecutarScript(teste::LerArquivo(std::string(ORV_SOURCE_DIR) + "/sql/orvendo.sql"));
  Popular(retaguarda.Conexao(), produtos);
  teste::BancoTeste pdv_nosso, pdv_piso;
  bool forced_writes = false;
  for (teste::BancoTeste* b : {&retaguarda, &pdv_nosso, &pdv_piso})
    forced_writes = teste::AjustarForcedWrites(b->Parametros());

  db::Conexao orvendo(retaguarda.Parametros()), pdv(pdv_nosso.Parametros());
  orvendo.Abrir();
  pdv.Abrir();
  Piso piso(retaguarda.Parametros(), pdv_piso.Parametros());

  const int rodadas = 10;
  const long parte = produtos / rodadas;
  std::vector<double> rodada_piso(rodadas), rodada_nossa(rodadas);
  double t_piso = 0, t_nossa = 0;
  for (int r = 0; r < rodadas; ++r) {
    const long primeiro = 1 + r * parte, ultimo = primeiro + parte - 1;
    for (int k = 0; k < 2; ++k) {
      const bool nosso = (r + k) % 2 == 1;
      for (int vez = 0; vez < 2; ++vez) {  // insert, then update
        Oferecer(retaguarda.Conexao(), primeiro, ultimo);
        double s;
        if (nosso) {
          const auto t0 = std::chrono::steady_clock::now();
          Orvendo::Receber::Produtos::AtualizarTabelaProdutos(pdv, orvendo);
          s = teste::Segundos(t0);
          Conferir(retaguarda.Conexao(), pdv_nosso.Conexao(), primeiro, ultimo, "ours");
          t_nossa += s;
          rodada_nossa[static_cast<size_t>(r)] += s;
        } else {
          s = piso.Copiar();
          Conferir(retaguarda.Conexao(), pdv_piso.Conexao(), primeiro, ultimo, "floor");
          t_piso += s;
          rodada_piso[static_cast<size_t>(r)] += s;
        }
      }
    }
  }
  const double linhas = 3.0 * 2 * parte * rodadas;  // a product and its two bar codes, inserted and updated
  const double rps_piso = linhas / t_piso, rps_nossa = linhas / t_nossa;
  std::printf("back-office products per side: %ld with 2 bar codes each, copied twice (insert, then update)\n",
              parte * rodadas);
  std::printf("  = %.0f rows; each product also runs 3 queries and 1 mark on the back office;\n", linhas);
  std::printf("  autocommit on both databases, forced writes %s\n", forced_writes ? "on" : "off");
  std::printf("floor, OO API, statements and marks only: %10.0f rows/s\n", rps_piso);
  std::printf("ours, AtualizarTabelaProdutos:            %10.0f rows/s\n", rps_nossa);
  std::printf("ratio ours/floor: %.3f (target >= 0.9)\n", rps_nossa / rps_piso);
  std::printf("%s\n", teste::ResumoRodadas(rodada_piso, rodada_nossa).c_str());

  orvendo.Fechar();
  pdv.Fechar();
  uDiretorios::DefinirDiretorioAplicacao("");
  return 0;
}
