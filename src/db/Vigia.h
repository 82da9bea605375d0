// db, internal: the watchdog of the calls to the server. Included by the sources of src/db only.
//
// One thread for the process looks every quarter of a second at the call in progress on each
// open connection and bounds it (Limites::chamada). Past the bound it asks the server to cancel
// the call (fb_cancel_raise: the call fails, the connection goes on); past as long again, at
// most kCarenciaCancelamento more, it abandons the connection (MarcarPerdida closes the socket,
// which makes the call return). The client library's cancelOperation is meant to be called from
// another thread while a call waits, so the watchdog never takes the connection's thread check
// (PosseDaConexao): it acts under the connection's mutex only.
//
// Registrar and Remover are called by the connection's owning thread when it opens and closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "db/Detalhe.h"

namespace db::detalhe {

class Vigia {
 public:
  static Vigia& Instancia();

  // Watches the connection from now on; starts the thread on first use.
  void Registrar(const std::shared_ptr<EstadoConexao>& c);
  // Stops watching the connection (and any that no longer exists).
  void Remover(const EstadoConexao* c);

 private:
  // The bounds are in seconds; a quarter of a second is precision enough.
  static constexpr std::chrono::milliseconds kPasso{250};

  Vigia() = default;
  void Trabalhar();
  static void Examinar(EstadoConexao& c, int64_t agora);

  std::mutex FM;
  std::condition_variable FCv;
  std::vector<std::weak_ptr<EstadoConexao>> FConexoes;
  bool FIniciada = false;
};

}  // namespace db::detalhe
