#include "db/Leitura.h"

#include "db/Conexao.h"
#include "db/Detalhe.h"

namespace db {

using namespace Firebird;
using namespace detalhe;

Leitura::Leitura(Conexao& c) : FC(c) {
  FC.FEstado->Exigir();
  if (FC.FEstado->leitura) throw Erro("Já existe uma leitura em andamento nesta conexão");
  FC.FEstado->leitura = IniciarTransacao(*FC.FEstado, false, true, true);
}

Leitura::~Leitura() {
  EstadoConexao& c = *FC.FEstado;
  if (!c.leitura) return;  // ended with the connection
  // Its result sets cannot outlive it; each unregisters itself.
  for (size_t i = c.consultas.size(); i-- > 0;) {
    if (i < c.consultas.size() && c.consultas[i]->tra == c.leitura) c.consultas[i]->Fechar();
  }
  Encerrar(&c, c.leitura, [](ITransaction* t, CheckStatusWrapper* st) { t->commit(st); });
}

ForaDaLeitura::ForaDaLeitura(Conexao& c) : FC(c), FLeitura(c.FEstado->leitura) { c.FEstado->leitura = nullptr; }

ForaDaLeitura::~ForaDaLeitura() {
  EstadoConexao& c = *FC.FEstado;
  // Given back unless the connection ended meanwhile (its transactions went with it).
  if (c.att != nullptr && c.leitura == nullptr) c.leitura = static_cast<ITransaction*>(FLeitura);
}

}  // namespace db
