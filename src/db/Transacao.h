// db: an explicit transaction on a connection (Transacao).
//
// Groups the statements run on a connection while it lives into one transaction: Confirmar
// commits them together; leaving the scope without Confirmar rolls them back. Not nested. On a
// lost connection Confirmar raises its Erro and the rollback is the server's (an attachment that
// ends takes its open transactions with it): leaving the scope waits on nothing.
//
// Belongs to the thread of its connection (see Conexao.h).
#pragma once

namespace db {

class Conexao;

class Transacao {
 public:
  explicit Transacao(Conexao& c);
  Transacao(const Transacao&) = delete;
  Transacao& operator=(const Transacao&) = delete;
  ~Transacao();
  void Confirmar();
  void Desfazer() noexcept;

 private:
  Conexao& FC;
  bool FAtiva = true;
};

}  // namespace db
