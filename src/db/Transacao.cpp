/*
 * Holds the connection's single transaction slot, unidade, from construction until commit or
 * rollback. Confirmar empties it after a successful commit; Desfazer, which the destructor also
 * runs, passes it to Encerrar with the rollback. FAtiva lets only the first ending act.
 */
#include "db/Transacao.h"

#include <optional>

#include "db/Conexao.h"
#include "db/Detalhe.h"

namespace db {

using namespace Firebird;
using namespace detalhe;

Transacao::Transacao(Conexao& c) : FC(c) {
  FC.FEstado->Exigir();
  if (FC.FEstado->unidade) throw Erro("Já existe uma transação em andamento nesta conexão");
  FC.FEstado->unidade = IniciarTransacao(*FC.FEstado, false);
}

Transacao::~Transacao() { Desfazer(); }

void Transacao::Confirmar() {
  if (!FAtiva) throw Erro("A transação já foi encerrada");
  EstadoConexao& c = *FC.FEstado;
  ITransaction* t = c.unidade;
  if (!t) throw Erro("A transação foi encerrada com a conexão");
  std::optional<Erro> falha;
  if (c.perdida) {
    falha = ErroPerdida(c);
  } else {
    Chamada ch(c, false);
    t->commit(&ch);
    if (ch.Falhou()) falha = ch.Falha();
  }
  if (falha) {
    // Ends the transaction before throwing, so the destructor finds nothing left to do and a
    // second Confirmar is refused.
    Desfazer();
    throw *falha;
  }
  c.unidade = nullptr;
  FAtiva = false;
  EsquecerTravadas(c);
}

void Transacao::Desfazer() noexcept {
  if (!FAtiva) return;
  FAtiva = false;
  EstadoConexao& c = *FC.FEstado;
  EsquecerTravadas(c);
  Encerrar(&c, c.unidade, [](ITransaction* t, CheckStatusWrapper* st) { t->rollback(st); });
}

}  // namespace db
