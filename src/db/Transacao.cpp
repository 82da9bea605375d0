#include "db/Transacao.h"

#include <optional>

#include "db/Conexao.h"
#include "db/Estado.h"

namespace db {

using namespace Firebird;
using namespace detalhe;

Transacao::Transacao(Conexao& c) : c_(c) {
  c_.e_->Exigir();
  if (c_.e_->unidade) throw Erro("Já existe uma transação em andamento nesta conexão");
  c_.e_->unidade = IniciarTransacao(*c_.e_, false);
}

Transacao::~Transacao() { Desfazer(); }

void Transacao::Confirmar() {
  if (!ativa_) throw Erro("A transação já foi encerrada");
  EstadoConexao& c = *c_.e_;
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
    Desfazer();
    throw *falha;
  }
  c.unidade = nullptr;
  ativa_ = false;
}

void Transacao::Desfazer() noexcept {
  if (!ativa_) return;
  ativa_ = false;
  EstadoConexao& c = *c_.e_;
  Encerrar(&c, c.unidade, [](ITransaction* t, CheckStatusWrapper* st) { t->rollback(st); });
}

}  // namespace db
