#include "db/Vigia.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

namespace db::detalhe {

using namespace Firebird;

Vigia& Vigia::Instancia() {
  static Vigia* v = new Vigia;  // lives as long as the process, like its thread
  return *v;
}

void Vigia::Registrar(const std::shared_ptr<EstadoConexao>& c) {
  std::lock_guard<std::mutex> lk(FM);
  if (!FIniciada) {
    try {
      std::thread([this] { Trabalhar(); }).detach();
      FIniciada = true;
    } catch (const std::system_error&) {
      // No thread now: the calls go unwatched until a later connection starts it.
    }
  }
  for (const auto& w : FConexoes)
    if (w.lock() == c) return;
  FConexoes.push_back(c);
  FCv.notify_one();
}

void Vigia::Remover(const EstadoConexao* c) {
  std::lock_guard<std::mutex> lk(FM);
  FConexoes.erase(std::remove_if(FConexoes.begin(), FConexoes.end(),
                                 [c](const std::weak_ptr<EstadoConexao>& w) {
                                   auto p = w.lock();
                                   return !p || p.get() == c;
                                 }),
                  FConexoes.end());
}

void Vigia::Trabalhar() {
  std::unique_lock<std::mutex> lk(FM);
  for (;;) {
    if (FConexoes.empty())
      FCv.wait(lk);
    else
      FCv.wait_for(lk, kPasso);
    std::vector<std::shared_ptr<EstadoConexao>> vivas;
    for (const auto& w : FConexoes)
      if (auto c = w.lock()) vivas.push_back(std::move(c));
    lk.unlock();
    const int64_t agora = Agora();
    for (const auto& c : vivas) Examinar(*c, agora);
    vivas.clear();
    lk.lock();
  }
}

void Vigia::Examinar(EstadoConexao& c, int64_t agora) {
  const int64_t inicio = c.chamada_inicio.load();
  if (inicio == 0 || c.perdida) return;
  const int limite = std::max(c.limite_chamada.load(), 1);
  const int carencia = std::min(limite, kCarenciaCancelamento);
  const int64_t decorrido = agora - inicio;
  if (decorrido < Ticks(limite)) return;
  std::lock_guard<std::mutex> lk(c.m);
  if (c.chamada_inicio.load() != inicio || !c.att || c.perdida) return;
  if (decorrido >= Ticks(limite + carencia)) {
    MarcarPerdidaTravada(
        c, "o servidor não respondeu em " + std::to_string(limite + carencia) + " s e a conexão foi abandonada", {});
  } else if (!c.chamada_cancelada.exchange(true)) {
    // Asking the server to cancel sends a packet; a server that reads nothing could leave the
    // send waiting, so it goes on a thread of its own and the watchdog keeps its pace. The
    // reference keeps the attachment alive for that thread whatever the owner does meanwhile.
    IAttachment* att = c.att;
    att->addRef();
    try {
      std::thread([att] {
        Status st;
        att->cancelOperation(&st, fb_cancel_raise);
        att->release();
      }).detach();
    } catch (const std::system_error&) {
      att->release();
    }
  }
}

}  // namespace db::detalhe
