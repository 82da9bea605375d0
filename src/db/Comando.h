// db: a prepared statement (Comando) and the rows of a selection (Consulta).
//
// Statements take named parameters ":NAME" (case-insensitive; a name may repeat; quotes,
// comments and a colon inside a literal are left alone) with typed values, are prepared once and
// executed many times. Result sets read columns by name (case-insensitive) and type; NULL reads
// as 0, the empty text or the zero date-time. Text crosses the connection's character set here
// and nowhere else: the rest of the program is UTF-8. One rule holds for parameters and
// statement texts alike: a character the set lacks ("ş" or "→" on WIN1252, "€" on ISO8859_1)
// goes to the server as '?', so that a foreign name never stops a record, nor a stray character
// in a comment a script. Every error is an Erro whose message is the server's own status text.
//
// Both are made from a Conexao (Conexao::Preparar, Conexao::Consultar) and belong to its thread: see
// Conexao.h. Once their connection is closed or lost, every use raises an Erro whose DeConexao()
// is true.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/Tipos.h"

namespace db {

class Conexao;
class Consulta;

namespace detalhe {
struct EstadoConexao;
struct EstadoComando;
struct EstadoConsulta;
}  // namespace detalhe

// A prepared statement with named parameters. Values keep their type until replaced.
class Comando {
 public:
  Comando(Comando&&) noexcept;
  Comando& operator=(Comando&&) noexcept;
  ~Comando();

  void Inteiro(std::string_view nome, int64_t v);
  void Texto(std::string_view nome, std::string_view v);
  void Real(std::string_view nome, double v);
  void Data(std::string_view nome, TDateTime v);      // DATE: the day of v
  void DataHora(std::string_view nome, TDateTime v);  // TIMESTAMP, to the ten-thousandth
  void Nulo(std::string_view nome);
  void Definir(std::string_view nome, const Valor& v);
  void LimparParametros();  // every parameter back to NULL

  std::vector<std::string> NomesParametros() const;

  // Runs the statement.
  void Executar();
  // Runs the statement (an UPDATE or a DELETE) and returns the rows it changed: across a network
  // in one round trip where the statement can travel inside an EXECUTE BLOCK that returns its
  // count, else as Executar followed by LinhasAfetadas. Fails as Executar would, with the same
  // message.
  int64_t ExecutarContando();
  // Runs the statement (an UPDATE or a DELETE) once for each set of values in `execucoes` (by
  // name, as Definir takes them; a parameter left out is NULL), all of them in one round trip,
  // and returns the rows each changed, in order. Nothing when they cannot travel together, or
  // when together they failed other than by losing the connection: then nothing of them took
  // effect, and the caller runs them one by one, where each fails or waits in its own words. A
  // lost connection rises. The parameters hold the last set's values afterwards.
  std::optional<std::vector<int64_t>> ExecutarVariosContando(
      const std::vector<std::vector<std::pair<std::string, Valor>>>& execucoes);
  // The rows the last execution changed. Asks the server, so it costs a round trip: call it
  // only where the count matters.
  int64_t LinhasAfetadas();
  // Runs a selection; the result set reads rows until its end.
  Consulta Abrir();

 private:
  friend class Conexao;
  friend class Consulta;
  friend class Fila;
  explicit Comando(std::shared_ptr<detalhe::EstadoComando> e);
  std::shared_ptr<detalhe::EstadoComando> FEstado;
};

// A statement prepared at its first use: a step with no rows prepares nothing, and a statement
// whose table or column the database lacks fails only the records that need it.
class Preparado {
 public:
  Preparado(Conexao& conexao, std::string sql) : FConexao(conexao), FSql(std::move(sql)) {}
  Comando& operator*();
  Comando* operator->() { return &**this; }
  bool Pronto() const { return FComando != nullptr; }

 private:
  Conexao& FConexao;
  std::string FSql;
  std::unique_ptr<Comando> FComando;
};

// The columns of one row, read by name (without regard to case) and type: the row a Consulta
// stands on, or a LinhaCopiada kept after the cursor moved on.
class Linha {
 public:
  virtual ~Linha() = default;

  virtual int NumeroColunas() const = 0;
  virtual std::string NomeColuna(int i) const = 0;
  virtual bool TemColuna(std::string_view nome) const = 0;
  virtual const Valor& Campo(std::string_view nome) const = 0;  // an unknown name raises Erro naming it

  bool Nulo(std::string_view nome) const;
  int64_t Inteiro(std::string_view nome) const;  // floats are truncated, text is parsed
  double Real(std::string_view nome) const;
  std::string Texto(std::string_view nome) const;  // CHAR keeps its trailing blanks
  TDateTime DataHora(std::string_view nome) const;
};

// A row of a selection kept as it was read; the names of its columns are shared with the other
// rows copied from the same cursor.
class LinhaCopiada : public Linha {
 public:
  struct Colunas {
    std::vector<std::string> nomes;
    std::unordered_map<std::string, int> indice;  // upper-case name -> position
  };
  LinhaCopiada(std::shared_ptr<const Colunas> colunas, std::vector<Valor> valores);

  int NumeroColunas() const override;
  std::string NomeColuna(int i) const override;
  bool TemColuna(std::string_view nome) const override;
  const Valor& Campo(std::string_view nome) const override;

 private:
  std::shared_ptr<const Colunas> FColunas;
  std::vector<Valor> FValores;
};

// The rows of a selection, read forward.
class Consulta : public Linha {
 public:
  Consulta(Consulta&&) noexcept;
  Consulta& operator=(Consulta&&) noexcept;
  ~Consulta() override;

  // True while positioned on a row. A new result set is already on its first row, if any.
  bool Eof() const;
  void Proximo();
  void Fechar();
  // The row it stands on, kept.
  LinhaCopiada Copiar() const;

  int NumeroColunas() const override;
  std::string NomeColuna(int i) const override;
  bool TemColuna(std::string_view nome) const override;
  const Valor& Campo(std::string_view nome) const override;

 private:
  friend class Comando;
  explicit Consulta(std::unique_ptr<detalhe::EstadoConsulta> e);
  std::unique_ptr<detalhe::EstadoConsulta> FEstado;
};

}  // namespace db
