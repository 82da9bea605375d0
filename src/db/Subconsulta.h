// db: the rows of many parents read in one round trip (Subconsulta).
//
// A selection run once per parent record ("the bar codes of this product", "the items of this
// coupon") costs a network round trip per parent. A Subconsulta runs it for many parents at once:
// the condition that picks one parent's rows is written once per parent, each copy with its own
// parameters, joined by OR, and the rows that come back are handed to their parents by the
// columns that hold the parent's key. Across a LAN that is one round trip for up to `maximo`
// parents instead of one each.
//
// The rows of each parent come in the order the database returns them, as the selection run for
// that parent alone would return them when both read the same index (equal keys come in the
// order of their records); a selection that needs an order says so in its ORDER BY, which the
// parents' rows then keep.
//
// The statement is prepared once, for `maximo` parents; a shorter list repeats its last parent in
// the remaining places. Every value travels bound. Belongs to its connection's thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/Comando.h"
#include "db/Tipos.h"

namespace db {

class Conexao;

class Subconsulta {
 public:
  // `sql`: the selection, with the marker {PAIS} where the condition of the parents goes
  // ("SELECT * FROM TBEAN WHERE {PAIS}"). `condicao`: the condition of one parent, with named
  // parameters ("EAN_IDPRODUTO = :ID", "ECF = :ECF AND DT_EMISSAO = :DT"). `colunas`: the
  // result columns that hold the values of those parameters, in the order the parameters first
  // appear in the condition; none: the columns are named as the parameters. Prepared at the
  // first Ler.
  Subconsulta(Conexao& c, std::string sql, std::string condicao, std::vector<std::string> colunas, size_t maximo = 64);

  // Reads the rows of every parent of `pais` (each the values of the condition's parameters, in
  // their order), `maximo` parents per selection, and keeps them until the next Ler.
  void Ler(const std::vector<std::vector<Valor>>& pais);
  // The rows of one parent read by the last Ler; none when it has none.
  const std::vector<LinhaCopiada>& De(const std::vector<Valor>& pai) const;
  // Whether the last Ler read that parent (with or without rows).
  bool Lido(const std::vector<Valor>& pai) const;
  // The condition's parameters, upper case, in the order their values go in a parent's key.
  const std::vector<std::string>& Nomes() const { return FNomes; }

  // The form in which two keys compare equal: numbers by their value, texts without trailing
  // blanks (as the database compares CHAR), dates and times to the ten-thousandth of a second.
  static std::string Chave(const std::vector<Valor>& valores);

 private:
  Conexao& FConexao;
  std::string FSql;
  std::vector<std::string> FNomes;  // the condition's parameters, in order of first appearance
  std::vector<std::string> FColunas;
  size_t FMaximo;
  std::optional<Comando> FComando;
  std::unordered_map<std::string, std::vector<LinhaCopiada>> FLinhas;
  std::unordered_set<std::string> FLidos;
};

}  // namespace db
