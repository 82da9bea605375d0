// db: one snapshot of the database for the selections of a connection (Leitura).
//
// While a Leitura lives, every selection opened on its connection (Comando::Abrir, Conexao::Consultar)
// reads the database as it was when the Leitura began, whatever other connections commit
// meanwhile: rows read one after the other (a document, then its items) belong together. Every
// other statement runs as it would without it (committed on its own, or in the connection's
// Transacao) and sees what is committed when it runs. So a step can read a source in one
// consistent view and write to it by the rules of the rest of the layer.
//
// In the snapshot, RDB$RECORD_VERSION of a table's row is the version the snapshot reads: an
// UPDATE that requires it (run outside the snapshot) changes the row only while nobody has
// changed it since it was read.
//
// Read only. Not nested. Its end (leaving the scope) closes the result sets still open in it;
// on a lost connection it waits on nothing. Belongs to the thread of its connection (see
// Conexao.h).
#pragma once

namespace db {

class Conexao;

class Leitura {
 public:
  explicit Leitura(Conexao& c);
  Leitura(const Leitura&) = delete;
  Leitura& operator=(const Leitura&) = delete;
  ~Leitura();

 private:
  Conexao& FC;
};

// While it lives, the selections opened on its connection read what is committed now, as without
// a Leitura, even while one lives: for a step that reads one snapshot to look at the present
// state of some rows (whether they changed since the snapshot) before it writes. The result sets
// it opens must be closed before it ends. Not nested; belongs to the thread of its connection.
class ForaDaLeitura {
 public:
  explicit ForaDaLeitura(Conexao& c);
  ForaDaLeitura(const ForaDaLeitura&) = delete;
  ForaDaLeitura& operator=(const ForaDaLeitura&) = delete;
  ~ForaDaLeitura();

 private:
  Conexao& FC;
  void* FLeitura;  // the snapshot set aside, given back at the end
};

}  // namespace db
