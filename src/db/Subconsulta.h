// db: the rows of many parents read in one round trip (Subconsulta).
//
// A selection run once per parent record ("the bar codes of this product", "the items of this
// coupon") costs a network round trip per parent. A Subconsulta runs it for many parents at once:
// the condition that picks one parent's rows is written once per parent, each copy with its own
// parameters, joined by OR, and the server itself says, for each row it returns, which of the
// parents' conditions the row meets: a column in front of the select list holds one character per
// parent, '1' where that parent's condition is true. Which row belongs to which parent is
// therefore decided exactly as the selection run for that parent alone would decide it (its types,
// its conversions, its collations: '007' against 7, 'p1' against 'P1'); no key is compared in our
// code, and a row that meets the conditions of two parents belongs to both. Across a LAN that is
// one round trip for up to `maximo` parents instead of one each.
//
// The rows of each parent come in the order the database returns them, as the selection run for
// that parent alone would return them when both read the same index (equal keys come in the
// order of their records); a selection that needs an order says so in its ORDER BY, which the
// parents' rows then keep.
//
// A parent is named by the values of its condition's parameters, exactly as they were passed to
// Ler (same kinds, same bytes): parents passed with the same values are one parent, since the
// server answers the same values the same way.
//
// The statement is prepared once, for `maximo` parents; a shorter list repeats its last parent in
// the remaining places. Every value travels bound. Belongs to its connection's thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/Comando.h"
#include "db/Tipos.h"

namespace db {

class Conexao;

class Subconsulta {
 public:
  // `sql`: the selection, beginning with SELECT, with the marker {PAIS} where the condition of
  // the parents goes ("SELECT * FROM TBEAN WHERE {PAIS}"); a select list of a bare * takes the
  // columns of the relation named right after FROM ("TBEAN.*"), so that a column can go in
  // front. `condicao`: the condition of one parent, with named parameters ("EAN_IDPRODUTO = :ID",
  // "ECF = :ECF AND DT_EMISSAO = :DT"). Prepared at the first Ler.
  Subconsulta(Conexao& c, std::string sql, std::string condicao, size_t maximo = 64);

  // Reads the rows of every parent of `pais` (each the values of the condition's parameters, in
  // their order), `maximo` parents per selection, and keeps them until the next Ler.
  void Ler(const std::vector<std::vector<Valor>>& pais);
  // The rows of one parent read by the last Ler; none when it has none.
  const std::vector<LinhaCopiada>& De(const std::vector<Valor>& pai) const;
  // Whether the last Ler read that parent (with or without rows).
  bool Lido(const std::vector<Valor>& pai) const;
  // The condition's parameters, upper case, in the order their values go in a parent's key.
  const std::vector<std::string>& Nomes() const { return FNomes; }

  // The name of a parent: its values exactly as they are (kind and bytes), never normalised.
  static std::string Chave(const std::vector<Valor>& valores);

 private:
  Conexao& FConexao;
  std::string FSql;
  std::vector<std::string> FNomes;  // the condition's parameters, in order of first appearance
  size_t FMaximo;
  std::optional<Comando> FComando;
  std::unordered_map<std::string, std::vector<LinhaCopiada>> FLinhas;  // by parent, every parent read
};

}  // namespace db
