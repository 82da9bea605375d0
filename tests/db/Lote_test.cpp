// Grouped executions travel many at a time, as blocks: what they write, how they fail and what
// they cost in round trips, against the real server through the latency forwarder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/Firebird.h"
#include "support/BancoTeste.h"
#include "support/Retardador.h"

namespace {

using db::Conexao;
using db::Erro;

class LoteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FBanco = new teste::BancoTeste(false);
    FBanco->ExecutarScript(R"(
      CREATE TABLE T (
        ID INTEGER NOT NULL PRIMARY KEY,
        NOME VARCHAR(10),
        SIGLA CHAR(4),
        VALOR NUMERIC(15,2),
        QTD NUMERIC(9,3),
        TAXA DOUBLE PRECISION,
        DIA DATE,
        MOMENTO TIMESTAMP,
        GRANDE BIGINT,
        ATIVO BOOLEAN,
        VERSAO INTEGER DEFAULT 0,
        CONSTRAINT T_VERSAO CHECK (VERSAO < 5)
      );
      CREATE TABLE LOG_T (ID INTEGER, NOME VARCHAR(10));
      CREATE TABLE LONGO (ID INTEGER NOT NULL PRIMARY KEY, TEXTO VARCHAR(1000) CHARACTER SET UTF8);
    )");
    FBanco->Conexao().Executar(
        "CREATE TRIGGER T_LOG FOR T AFTER INSERT OR UPDATE AS BEGIN INSERT INTO LOG_T VALUES (NEW.ID, NEW.NOME); END");
  }
  static void TearDownTestSuite() {
    delete FBanco;
    FBanco = nullptr;
  }
  void SetUp() override {
    FC.DefinirParametros(FBanco->Parametros());
    FC.Abrir();
    FC.Executar("DELETE FROM T");
    FC.Executar("DELETE FROM LOG_T");
  }
  // A connection through the forwarder: executions queue up while one block travels.
  static db::ParametrosConexao Lentos(const teste::TRetardador& r) {
    db::ParametrosConexao p = FBanco->Parametros();
    p.porta = r.Porta();
    return p;
  }
  std::vector<std::string> Tabela(const std::string& sql) {
    std::vector<std::string> r;
    for (auto q = FC.Consultar(sql); !q.Eof(); q.Proximo()) {
      std::string linha;
      for (int i = 0; i < q.NumeroColunas(); ++i) linha += q.Texto(q.NomeColuna(i)) + "|";
      r.push_back(linha);
    }
    return r;
  }

  static teste::BancoTeste* FBanco;
  Conexao FC;
};
teste::BancoTeste* LoteTest::FBanco = nullptr;

// The two statements of a record (Enfileirar, Registro).
constexpr const char* kInserir = "INSERT INTO T (ID, NOME, VALOR) VALUES (:ID, :NOME, :VALOR)";
constexpr const char* kAtualizar = "UPDATE T SET VERSAO = VERSAO + 1, NOME = NOME || '+' WHERE ID = :ID";

// Record i of the sequence: an insert, then an update of the same row that depends on it (the
// order of the two statements matters). Record `recusado` carries a NULL key: refused.
void Enfileirar(db::Fila& fila, db::Comando& ins, db::Comando& upd, int n, int recusado) {
  for (int i = 1; i <= n; ++i) {
    if (i == recusado)
      ins.Definir("ID", db::Valor{});
    else
      ins.Inteiro("ID", i);
    ins.Texto("NOME", "n" + std::to_string(i));
    ins.Real("VALOR", i * 1.25);
    fila.Executar(ins, "Registro " + std::to_string(i) + ": ");
    upd.Inteiro("ID", i);
    fila.Executar(upd, "Versão " + std::to_string(i) + ": ");
  }
}

// Record i as the table holds it once inserted and updated once (Enfileirar): its name with the
// update's '+', its value `valor`.
std::string Registro(int i, double valor) {
  return std::to_string(i) + "|n" + std::to_string(i) + "+|" + db::ValorComoTexto(db::Valor{valor}) + "|1|";
}

// Grouped (and so in blocks) or one at a time, a refused record anywhere leaves exactly the
// records before it, each with both statements applied in order, the trigger's rows with them,
// and the same error; without a refusal the blocks take a fraction of the round trips.
TEST_F(LoteTest, BlocksLeaveWhatOneAtATimeLeavesWithARefusedRecordAnywhere) {
  constexpr int kRegistros = 150;
  for (const int recusado : {1, 2, 64, 150, 0}) {
    SCOPED_TRACE("refused record " + std::to_string(recusado));
    std::optional<std::vector<std::string>> anterior;
    std::string erro_anterior;
    for (const bool em_grupo : {false, true}) {
      SCOPED_TRACE(em_grupo ? "grouped" : "one at a time");
      FC.Executar("DELETE FROM T");
      FC.Executar("DELETE FROM LOG_T");
      teste::TRetardador r(std::chrono::microseconds(200));
      Conexao lenta(Lentos(r));
      lenta.Abrir();
      auto ins = lenta.Preparar(kInserir);
      auto upd = lenta.Preparar(kAtualizar);
      const uint64_t turnos_antes = r.Turnos();
      std::string erro;
      {
        db::Fila fila(em_grupo ? std::optional<db::Grupo>(db::Grupo::Padrao()) : std::nullopt);
        try {
          fila.Produzir([&] { Enfileirar(fila, ins, upd, kRegistros, recusado); });
        } catch (const Erro& e) {
          erro = e.what();
        }
        EXPECT_EQ(fila.Confirmadas(), static_cast<uint64_t>(recusado ? 2 * (recusado - 1) : 2 * kRegistros));
      }
      const uint64_t turnos = r.Turnos() - turnos_antes;
      // The fixed expectation: records 1 to recusado-1, each inserted and then updated.
      const int escritos = recusado ? recusado - 1 : kRegistros;
      const std::vector<std::string> t = Tabela("SELECT ID, NOME, VALOR, VERSAO FROM T ORDER BY ID");
      ASSERT_EQ(t.size(), static_cast<size_t>(escritos));
      for (int i = 1; i <= escritos; ++i) EXPECT_EQ(t[i - 1], Registro(i, i * 1.25));
      EXPECT_EQ(Tabela("SELECT COUNT(*) FROM LOG_T")[0], std::to_string(2 * escritos) + "|")
          << "the trigger ran per row";
      if (recusado) {
        EXPECT_EQ(erro.rfind("Registro " + std::to_string(recusado) + ": ", 0), 0u) << erro;
      } else {
        EXPECT_EQ(erro, "");
        if (em_grupo) {
          EXPECT_LT(turnos, 2u * kRegistros / 8) << "blocks: a few round trips for many executions";
        }
      }
      if (anterior) {
        EXPECT_EQ(t, *anterior);
        EXPECT_EQ(erro, erro_anterior);
      }
      anterior = t;
      erro_anterior = erro;
    }
  }
}

// Every kind of value a block carries arrives as one at a time writes it, NULLs and a changing
// mix of kinds included; text follows the connection's character-set rule; a value the column
// cannot hold fails its own record with the server's message.
TEST_F(LoteTest, EveryKindOfValueCrossesABlockAsItCrossesAlone) {
  teste::TRetardador r(std::chrono::microseconds(200));
  Conexao lenta(Lentos(r));
  lenta.Abrir();
  auto ins = lenta.Preparar(
      "UPDATE OR INSERT INTO T (ID, NOME, SIGLA, VALOR, QTD, TAXA, DIA, MOMENTO, GRANDE, ATIVO) "
      "VALUES (:ID, :NOME, :SIGLA, :VALOR, :QTD, :TAXA, :DIA, :MOMENTO, :GRANDE, :ATIVO)");
  const DataHora::TDateTime momento = DataHora::TDateTime::De(2026, 12, 15, 9, 41, 27);
  auto encher = [&](db::Fila& fila, int base) {
    for (int i = 0; i < 60; ++i) {
      ins.Inteiro("ID", base + i);
      if (i % 3 == 0) {
        ins.Definir("NOME", db::Valor{});
        ins.Definir("VALOR", db::Valor{});
        ins.Definir("MOMENTO", db::Valor{});
      } else {
        ins.Texto("NOME", i % 3 == 1 ? "Ayşe Şahin" : "Conceição");  // 10 characters: fits
        ins.Texto("VALOR", "12.345");                                // text to a numeric column, rounded by the server
        ins.DataHora("MOMENTO", momento.SomarSegundos(i));
      }
      ins.Texto("SIGLA", "AB");
      ins.Real("QTD", i / 8.0);
      ins.Real("TAXA", 1.0 / 3.0);
      ins.Data("DIA", momento);
      ins.Inteiro("GRANDE", int64_t{1} << 40);
      ins.Texto("ATIVO", i % 2 ? "true" : "false");
      fila.Executar(ins);
    }
  };
  {
    db::Fila fila;  // one at a time
    encher(fila, 1000);
  }
  {
    db::Fila fila(db::Grupo::Padrao());
    encher(fila, 2000);
  }
  const char* colunas = "NOME, SIGLA, VALOR, QTD, TAXA, DIA, MOMENTO, GRANDE, ATIVO";
  const auto sozinhos = Tabela(std::string("SELECT ") + colunas + " FROM T WHERE ID < 2000 ORDER BY ID");
  const auto em_blocos = Tabela(std::string("SELECT ") + colunas + " FROM T WHERE ID >= 2000 ORDER BY ID");
  ASSERT_EQ(sozinhos.size(), 60u);
  EXPECT_EQ(em_blocos, sozinhos);
  EXPECT_EQ(sozinhos[1].substr(0, 16), "Ay?e ?ahin|AB  |") << "characters WIN1252 lacks become '?'";

  // A value too long for its column: its record alone fails, with the server's own words.
  std::string erros[2];
  for (const bool em_grupo : {false, true}) {
    FC.Executar("DELETE FROM T");
    db::Fila fila(em_grupo ? std::optional<db::Grupo>(db::Grupo::Padrao()) : std::nullopt);
    try {
      fila.Produzir([&] {
        for (int i = 1; i <= 40; ++i) {
          ins.Inteiro("ID", i);
          ins.Texto("NOME", i == 25 ? "onze letras" : "ok");
          fila.Executar(ins, "Registro " + std::to_string(i) + ": ");
        }
      });
    } catch (const Erro& e) {
      erros[em_grupo] = e.what();
    }
    EXPECT_EQ(Tabela("SELECT COUNT(*) FROM T")[0], "24|");
  }
  EXPECT_EQ(erros[1], erros[0]);
  EXPECT_NE(erros[0].find("Registro 25: "), std::string::npos) << erros[0];
  EXPECT_NE(erros[0].find("truncation"), std::string::npos) << erros[0];
}

// A block that meets a row another transaction holds: what came before it is committed (others
// see it while the queue waits), the held row is written once the lock goes, and so is the rest.
TEST_F(LoteTest, ABlockMeetingALockedRowCommitsWhatCameBeforeAndWaitsAlone) {
  for (int i = 1; i <= 100; ++i) FC.Executar("INSERT INTO T (ID, NOME) VALUES (" + std::to_string(i) + ", 'velho')");
  Conexao dono(FBanco->Parametros());
  dono.Abrir();
  std::optional<db::Transacao> trava(std::in_place, dono);
  dono.Executar("UPDATE T SET NOME = 'dono' WHERE ID = 60");

  teste::TRetardador r(std::chrono::microseconds(200));
  Conexao lenta(Lentos(r));
  lenta.Abrir();
  auto upd = lenta.Preparar("UPDATE T SET NOME = :NOME WHERE ID = :ID");
  std::string erro;
  std::thread fila_thread([&] {
    try {
      db::Fila fila(db::Grupo::Padrao());
      for (int i = 1; i <= 100; ++i) {
        upd.Inteiro("ID", i);
        upd.Texto("NOME", "novo");
        fila.Executar(upd);
      }
      fila.Concluir();
    } catch (const std::exception& e) {
      erro = e.what();
    }
  });
  Conexao outra(FBanco->Parametros());
  outra.Abrir();
  auto novos = [&] { return outra.Consultar("SELECT COUNT(*) AS N FROM T WHERE NOME = 'novo'").Inteiro("N"); };
  int64_t vistos = 0;
  for (int i = 0; i < 1000 && (vistos = novos()) < 59; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(vistos, 59) << "the rows before the held one are committed while the queue waits";
  trava->Desfazer();  // the point of sale gives its change up: the row is free
  trava.reset();
  fila_thread.join();
  EXPECT_EQ(erro, "");
  EXPECT_EQ(novos(), 100) << "the held row once its lock went, and every row after it";
}

// A row the point of sale holds, met by grouped writes (blocks) or one at a time, in the queue's
// own groups or in the caller's transaction: the server counts one wait for it in each case (the
// block's wait is not followed by a second one for the same row), the rows before it are written,
// the held row fails with the server's own words for it, and nothing after it runs, as one at a
// time leaves it.
TEST_F(LoteTest, AHeldRowIsWaitedForOnceWhateverTheGrouping) {
  for (int i = 1; i <= 100; ++i) FC.Executar("INSERT INTO T (ID, NOME) VALUES (" + std::to_string(i) + ", 'velho')");
  Conexao dono(FBanco->Parametros());
  dono.Abrir();
  db::Transacao trava(dono);
  dono.Executar("UPDATE T SET NOME = 'dono' WHERE ID = 60");

  struct TModo {
    const char* nome;
    std::optional<db::Grupo> grupo;
    bool na_transacao;  // the caller's Transacao, as a document copied whole
  };
  const TModo modos[] = {
      {"blocks in the caller's transaction", db::Grupo{SIZE_MAX, std::chrono::hours(24)}, true},
      {"one at a time in the caller's transaction", std::nullopt, true},
      {"blocks in the queue's own groups", db::Grupo::Padrao(), false},
      {"one at a time", std::nullopt, false},
  };
  std::optional<std::string> erro_anterior;
  for (const TModo& modo : modos) {
    SCOPED_TRACE(modo.nome);
    FC.Executar("UPDATE T SET NOME = 'velho' WHERE ID <> 60");
    teste::TRetardador r(std::chrono::microseconds(200));
    db::ParametrosConexao p = Lentos(r);
    p.limites.bloqueio = 1;  // the bound of the wait, small for the test
    Conexao lenta(p);
    lenta.Abrir();
    // Over three lines: the server places a failure in a block by its line.
    auto upd = lenta.Preparar("UPDATE T\nSET NOME = :NOME\nWHERE ID = :ID");
    const int64_t esperas = teste::EsperasPorRegistro(lenta);
    std::string erro;
    {
      std::optional<db::Transacao> transacao;
      if (modo.na_transacao) transacao.emplace(lenta);
      db::Fila fila(modo.grupo);
      try {
        fila.Produzir([&] {
          for (int i = 1; i <= 100; ++i) {
            upd.Inteiro("ID", i);
            upd.Texto("NOME", "novo");
            fila.Executar(upd, "Registro " + std::to_string(i) + ": ");
          }
        });
      } catch (const Erro& e) {
        erro = e.what();
        EXPECT_TRUE(e.Transitoria()) << erro;
      }
      if (transacao) transacao->Confirmar();  // what the queue wrote before the failure
    }
    EXPECT_EQ(teste::EsperasPorRegistro(lenta) - esperas, 1) << "the held row is waited for once";
    EXPECT_EQ(erro.rfind("Registro 60: ", 0), 0u) << erro;
    EXPECT_EQ(erro.find("At block"), std::string::npos) << erro;
    EXPECT_EQ(Tabela("SELECT COUNT(*) FROM T WHERE NOME = 'novo' AND ID < 60")[0], "59|");
    EXPECT_EQ(Tabela("SELECT COUNT(*) FROM T WHERE NOME = 'novo' AND ID > 60")[0], "0|") << "nothing after it ran";
    if (erro_anterior) {
      EXPECT_EQ(erro, *erro_anterior);
    }
    erro_anterior = erro;
  }
  trava.Desfazer();
}

// A counted UPDATE or DELETE: the rows it changed in one round trip, on keys of several types
// and NULLs; a refusal told in the statement's own words; a lock told as the statement tells it.
TEST_F(LoteTest, ACountedChangeSaysHowManyRowsInOneRoundTrip) {
  FC.Executar("INSERT INTO T (ID, NOME, SIGLA, DIA) VALUES (1, 'a''b', 'X', '2024-03-05')");
  FC.Executar("INSERT INTO T (ID, NOME, SIGLA, DIA) VALUES (2, 'a''b', NULL, '2024-03-05')");
  FC.Executar("INSERT INTO T (ID, NOME, SIGLA) VALUES (3, NULL, 'X')");
  teste::TRetardador r(std::chrono::microseconds(200));
  Conexao lenta(Lentos(r));
  lenta.Abrir();
  auto upd = lenta.Preparar(
      "UPDATE T SET VERSAO = VERSAO + :MAIS WHERE NOME IS NOT DISTINCT FROM :NOME AND DIA IS NOT DISTINCT FROM :DIA");
  struct TCaso {
    db::Valor nome, dia;
    int64_t linhas;
  };
  const TCaso casos[] = {
      {std::string("a'b"), db::Valor{DataHora::TDateTime::De(2024, 3, 5)}, 2},
      {db::Valor{}, db::Valor{}, 1},
      {std::string("a'b"), db::Valor{}, 0},
      {std::string("nenhum"), db::Valor{DataHora::TDateTime::De(2024, 3, 5)}, 0},
  };
  for (const TCaso& c : casos) {
    upd.Inteiro("MAIS", 1);
    upd.Definir("NOME", c.nome);
    upd.Definir("DIA", c.dia);
    const uint64_t antes = r.Turnos();
    EXPECT_EQ(upd.ExecutarContando(), c.linhas);
    // The first prepares the block; then one round trip per counted change.
    if (&c != &casos[0]) {
      EXPECT_EQ(r.Turnos() - antes, 1u) << "one round trip per counted change";
    }
  }
  EXPECT_EQ(Tabela("SELECT ID, VERSAO FROM T ORDER BY ID"), (std::vector<std::string>{"1|1|", "2|1|", "3|1|"}));

  // Refused by the check: nothing changed, and the message is the statement's own.
  upd.Inteiro("MAIS", 10);
  upd.Definir("NOME", db::Valor{});
  upd.Definir("DIA", db::Valor{});
  std::string sozinho, contado;
  try {
    upd.Executar();
  } catch (const Erro& e) {
    sozinho = e.what();
  }
  try {
    upd.ExecutarContando();
  } catch (const Erro& e) {
    contado = e.what();
  }
  EXPECT_NE(sozinho.find("T_VERSAO"), std::string::npos) << sozinho;
  EXPECT_EQ(contado, sozinho);
  EXPECT_EQ(Tabela("SELECT VERSAO FROM T WHERE ID = 3"), std::vector<std::string>{"1|"});

  // A row another transaction changes and commits while the counted change waits for it: the
  // conflict, told without the block's place in its text.
  Conexao dono(FBanco->Parametros());
  dono.Abrir();
  std::optional<db::Transacao> trava(std::in_place, dono);
  dono.Executar("UPDATE T SET VERSAO = 3 WHERE ID = 3");
  upd.Inteiro("MAIS", 1);
  std::string conflito;
  bool transitoria = false;
  std::thread contar([&] {
    try {
      upd.ExecutarContando();
    } catch (const Erro& e) {
      conflito = e.what();
      transitoria = e.Transitoria();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  trava->Confirmar();
  trava.reset();
  contar.join();
  EXPECT_TRUE(transitoria) << conflito;
  EXPECT_EQ(conflito.find("At block"), std::string::npos) << conflito;
  EXPECT_EQ(Tabela("SELECT VERSAO FROM T WHERE ID = 3"), std::vector<std::string>{"3|"});
}

// Many counted changes at once: each one's count in one round trip, whatever kinds its values
// take (NULLs among them); when one is refused, nothing of them took effect and nothing comes
// back, so that the caller runs them one by one.
TEST_F(LoteTest, ManyCountedChangesTravelTogetherOrNotAtAll) {
  for (int i = 1; i <= 4; ++i)
    FC.Executar("INSERT INTO T (ID, NOME) VALUES (" + std::to_string(i) + ", " + (i == 4 ? "NULL" : "'x'") + ")");
  teste::TRetardador r(std::chrono::microseconds(200));
  Conexao lenta(Lentos(r));
  lenta.Abrir();
  auto upd = lenta.Preparar("UPDATE T SET VERSAO = VERSAO + :MAIS WHERE ID = :ID OR NOME IS NOT DISTINCT FROM :NOME");
  using P = std::vector<std::pair<std::string, db::Valor>>;
  const std::vector<P> juntas = {
      {{"MAIS", int64_t{1}}, {"ID", int64_t{1}}, {"NOME", std::string("nenhum")}},
      {{"MAIS", int64_t{1}}, {"ID", int64_t{9}}},                              // NOME NULL: row 4
      {{"MAIS", int64_t{1}}, {"ID", int64_t{9}}, {"NOME", std::string("x")}},  // rows 1 to 3
      {{"MAIS", 1.0}, {"ID", int64_t{8}}, {"NOME", std::string("nenhum")}},
  };
  upd.ExecutarVariosContando(juntas);  // prepares the block
  FC.Executar("UPDATE T SET VERSAO = 0");
  const uint64_t antes = r.Turnos();
  const auto linhas = upd.ExecutarVariosContando(juntas);
  EXPECT_EQ(r.Turnos() - antes, 1u);
  ASSERT_TRUE(linhas.has_value());
  EXPECT_EQ(*linhas, (std::vector<int64_t>{1, 1, 3, 0}));
  EXPECT_EQ(Tabela("SELECT ID, VERSAO FROM T ORDER BY ID"), (std::vector<std::string>{"1|2|", "2|1|", "3|1|", "4|1|"}));

  const std::vector<P> recusadas = {{{"MAIS", int64_t{1}}, {"ID", int64_t{2}}},
                                    {{"MAIS", int64_t{9}}, {"ID", int64_t{3}}}};
  EXPECT_FALSE(upd.ExecutarVariosContando(recusadas).has_value());
  EXPECT_EQ(Tabela("SELECT ID, VERSAO FROM T ORDER BY ID"), (std::vector<std::string>{"1|2|", "2|1|", "3|1|", "4|1|"}))
      << "nothing of a refused block took effect";
}

// Many counted changes in the caller's transaction meeting a row another transaction holds: the
// block waits for it and fails whole; run again one by one, the changes before it are made and
// the one that met it fails at once with the block's failure, whether counted or not, so the
// server counts one wait. What the block remembers ends with its transaction: the next one waits
// for the row again.
TEST_F(LoteTest, ManyCountedChangesMeetingAHeldRowWaitForItOnce) {
  for (int i = 1; i <= 5; ++i) FC.Executar("INSERT INTO T (ID, NOME) VALUES (" + std::to_string(i) + ", 'x')");
  Conexao dono(FBanco->Parametros());
  dono.Abrir();
  db::Transacao trava(dono);
  dono.Executar("UPDATE T SET NOME = 'dono' WHERE ID = 3");
  db::ParametrosConexao p = FBanco->Parametros();
  p.limites.bloqueio = 1;  // the bound of the wait, small for the test
  Conexao c(p);
  c.Abrir();
  auto upd = c.Preparar("UPDATE T SET VERSAO = VERSAO + 1 WHERE ID = :ID");
  using P = std::vector<std::pair<std::string, db::Valor>>;
  std::vector<P> marcas;
  for (int i = 1; i <= 5; ++i) marcas.push_back({{"ID", int64_t{i}}});
  for (const bool contado : {true, false}) {
    SCOPED_TRACE(contado ? "counted" : "not counted");
    FC.Executar("UPDATE T SET VERSAO = 0 WHERE ID <> 3");
    const int64_t antes = teste::EsperasPorRegistro(c);
    std::string erro;
    int feitas = 0;
    {
      db::Transacao t(c);
      EXPECT_FALSE(upd.ExecutarVariosContando(marcas).has_value()) << "nothing of the block took effect";
      try {
        for (int i = 1; i <= 5; ++i, ++feitas) {
          upd.Inteiro("ID", i);
          if (contado)
            EXPECT_EQ(upd.ExecutarContando(), 1);
          else
            upd.Executar();
        }
      } catch (const Erro& e) {
        erro = e.what();
        EXPECT_TRUE(e.Transitoria()) << erro;
      }
      t.Confirmar();
    }
    EXPECT_EQ(teste::EsperasPorRegistro(c) - antes, 1) << "the held row is waited for once";
    EXPECT_EQ(feitas, 2);
    EXPECT_NE(erro.find("update conflicts with concurrent update"), std::string::npos) << erro;
    EXPECT_EQ(erro.find("At block"), std::string::npos) << erro;
    EXPECT_EQ(Tabela("SELECT ID, VERSAO FROM T ORDER BY ID"),
              (std::vector<std::string>{"1|1|", "2|1|", "3|0|", "4|0|", "5|0|"}));
  }
  // A block whose transaction ends before its changes run again: in the next transaction the
  // row, still held, is waited for anew.
  const int64_t antes = teste::EsperasPorRegistro(c);
  {
    db::Transacao t(c);
    EXPECT_FALSE(upd.ExecutarVariosContando({{{"ID", int64_t{3}}}, {{"ID", int64_t{4}}}}).has_value());
  }
  {
    db::Transacao t(c);
    upd.Inteiro("ID", 3);
    EXPECT_THROW(upd.Executar(), Erro);
  }
  EXPECT_EQ(teste::EsperasPorRegistro(c) - antes, 2) << "the block's wait, then the next transaction's own";
  trava.Desfazer();
}

// A block too large for the server (its contexts per statement) is cut smaller, not run one by
// one, and the connection keeps the ceiling it found, so the next queue does not look again.
TEST_F(LoteTest, ABlockTooLargeForTheServerGoesSmallerAndTheCeilingStays) {
  teste::TRetardador r(std::chrono::microseconds(200));
  Conexao lenta(Lentos(r));
  lenta.Abrir();
  // Four contexts per execution: 64 of them in one block pass the server's 255.
  auto ins = lenta.Preparar(
      "INSERT INTO T (ID, NOME) SELECT :ID, :NOME FROM RDB$DATABASE A JOIN RDB$DATABASE B ON 1 = 1 "
      "JOIN RDB$DATABASE C ON 1 = 1");
  std::vector<uint64_t> turnos;
  for (int vez = 0; vez < 2; ++vez) {
    const uint64_t antes = r.Turnos();
    db::Fila fila(db::Grupo::Padrao());
    fila.Produzir([&] {
      for (int i = 1; i <= 200; ++i) {
        ins.Inteiro("ID", vez * 1000 + i);
        ins.Texto("NOME", "n");
        fila.Executar(ins);
      }
    });
    fila.Concluir();
    turnos.push_back(r.Turnos() - antes);
  }
  EXPECT_EQ(Tabela("SELECT COUNT(*) FROM T"), std::vector<std::string>{"400|"});
  EXPECT_LT(turnos[0], 40u) << "smaller blocks, not one by one";
  EXPECT_LT(turnos[1], turnos[0]) << "the ceiling found is kept by the connection";
}

// A caller faster than the server: every block goes as large as its message allows (here 15
// executions of a 1,000-character text), whatever the size of the batches the worker takes; the
// rest of a batch waits for what the caller queues next instead of leaving as a short block.
TEST_F(LoteTest, AFastCallerFillsEveryBlockToTheLimitOfItsMessage) {
  teste::TRetardador r(std::chrono::microseconds(200));
  {
    Conexao lenta(Lentos(r));
    lenta.Abrir();
    auto ins = lenta.Preparar("INSERT INTO LONGO (ID, TEXTO) VALUES (:ID, :TEXTO)");
    constexpr int kExecucoes = 300;
    const uint64_t antes = r.Turnos();
    db::Fila fila(db::Grupo::Padrao());
    fila.Produzir([&] {
      for (int i = 1; i <= kExecucoes; ++i) {
        ins.Inteiro("ID", i);
        ins.Texto("TEXTO", std::string(i % 1000, 'x'));
        fila.Executar(ins);
      }
    });
    const uint64_t turnos = r.Turnos() - antes;
    // 20 full blocks, their preparation, the transaction's start and its commits; blocks cut to
    // a power of two (7 or 8 executions) would take over 40.
    EXPECT_LE(turnos, static_cast<uint64_t>(kExecucoes / 15 + 8));
    EXPECT_EQ(fila.Confirmadas(), static_cast<uint64_t>(kExecucoes));
  }
  EXPECT_EQ(Tabela("SELECT COUNT(*), SUM(CHAR_LENGTH(TEXTO)) FROM LONGO"), std::vector<std::string>{"300|45150|"});
}

// The rest of a run, shorter than a full block, goes in one round trip in a block already
// prepared for more of the same statements: the statements past the rest do not run (the
// trigger counts each one that does), and nothing is prepared again.
TEST_F(LoteTest, TheRestOfARunTravelsInOneBlockAlreadyPrepared) {
  teste::TRetardador r(std::chrono::microseconds(200));
  Conexao lenta(Lentos(r));
  lenta.Abrir();
  auto ins = lenta.Preparar(kInserir);
  auto upd = lenta.Preparar(kAtualizar);
  auto rodar = [&](int registros) {
    const uint64_t antes = r.Turnos();
    db::Fila fila(db::Grupo::Padrao());
    fila.Produzir([&] { Enfileirar(fila, ins, upd, registros, 0); });
    EXPECT_EQ(fila.Confirmadas(), static_cast<uint64_t>(2 * registros));
    return r.Turnos() - antes;
  };
  rodar(100);  // full blocks, and the rest
  // 60 executions: the transaction's start, one block, the commit. Blocks of a power of two
  // (32, 16, 8, 4), each prepared at its first use, would take eight more.
  // The worker takes what is queued when it wakes: a caller held up between its first two
  // executions leaves the first record's two to go on their own, two round trips more and the
  // same writes. The fewest round trips of up to three runs is the one that counts.
  uint64_t menos = UINT64_MAX;
  for (int vez = 0; vez < 3 && menos > 4; ++vez) {
    FC.Executar("DELETE FROM T");
    FC.Executar("DELETE FROM LOG_T");
    menos = std::min(menos, rodar(30));
    const std::vector<std::string> t = Tabela("SELECT ID, NOME, VALOR, VERSAO FROM T ORDER BY ID");
    ASSERT_EQ(t.size(), 30u);
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(t[i - 1], Registro(i, i * 1.25));
    EXPECT_EQ(Tabela("SELECT COUNT(*) FROM LOG_T")[0], "60|") << "only the statements of the rest ran";
  }
  EXPECT_LE(menos, 4u);
}

// A pause of the caller inside a record leaves the executions after it beginning inside one: the
// rest of that record goes alone, and the blocks after it take the shape already prepared, rather
// than a block of each other start (each one more preparation, the server's cost growing with the
// block's size). What is written is what one at a time writes.
TEST_F(LoteTest, BlocksAfterAPauseInsideARecordBeginAtARecordAgain) {
  constexpr int kRegistros = 120;
  // The blocks of more than 20 statements a fresh connection prepared for the records.
  auto formas = [&] {
    FC.Executar("DELETE FROM T");
    teste::TRetardador r(std::chrono::microseconds(200));
    Conexao lenta(Lentos(r));
    lenta.Abrir();
    auto ins = lenta.Preparar(kInserir);
    auto upd = lenta.Preparar(kAtualizar);
    auto dobro = lenta.Preparar("UPDATE T SET VALOR = VALOR * 2 WHERE ID = :ID");
    {
      db::Fila fila(db::Grupo::Padrao());
      fila.Produzir([&] {
        for (int i = 1; i <= kRegistros; ++i) {
          ins.Inteiro("ID", i);
          ins.Texto("NOME", "n" + std::to_string(i));
          ins.Real("VALOR", i * 1.25);
          fila.Executar(ins);
          upd.Inteiro("ID", i);
          fila.Executar(upd);
          // Records 40 and 80 stop after their second statement until the worker has taken it.
          if (i % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          dobro.Inteiro("ID", i);
          fila.Executar(dobro);
        }
      });
      EXPECT_EQ(fila.Confirmadas(), static_cast<uint64_t>(3 * kRegistros));
    }
    const std::vector<std::string> t = Tabela("SELECT ID, NOME, VALOR, VERSAO FROM T ORDER BY ID");
    EXPECT_EQ(t.size(), static_cast<size_t>(kRegistros));
    for (int i = 1; i <= kRegistros && i <= static_cast<int>(t.size()); ++i) EXPECT_EQ(t[i - 1], Registro(i, i * 2.5));
    const int64_t anexo = lenta.Consultar("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE").Inteiro("ID");
    auto grandes = FC.Preparar(
        "SELECT COUNT(*) AS N FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = :ANEXO "
        "AND MON$SQL_TEXT STARTING WITH 'EXECUTE BLOCK' AND MON$SQL_TEXT CONTAINING 'P_QUANTAS > 20)'");
    grandes.Inteiro("ANEXO", anexo);
    return grandes.Abrir().Inteiro("N");
  };
  // One shape, its records whole. A caller held up twice more at the wrong instants (a short
  // block run before any full one) adds a shape without writing otherwise: the fewest of up to
  // three runs is the one that counts.
  int64_t menos = INT64_MAX;
  for (int vez = 0; vez < 3 && menos > 1; ++vez) menos = std::min(menos, formas());
  EXPECT_EQ(menos, 1);
}

}  // namespace
