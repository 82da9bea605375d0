#include "db/Fila.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/Comando.h"
#include "db/Estado.h"
#include "db/Mensagem.h"

namespace db {

using namespace Firebird;
using detalhe::EstadoComando;

struct Fila::Estado {
  // One execution: its input message filled by the caller, or, for a statement with BLOB
  // parameters, its values, the message being filled by the worker.
  struct Item {
    std::shared_ptr<detalhe::EstadoComando> comando;
    IMessageMetadata* entrada = nullptr;  // a reference of its own, released with the item
    std::vector<unsigned char> mensagem;
    std::optional<std::vector<Valor>> valores;
    std::string contexto;

    Item() = default;
    Item(Item&& o) noexcept
        : comando(std::move(o.comando)),
          entrada(std::exchange(o.entrada, nullptr)),
          mensagem(std::move(o.mensagem)),
          valores(std::move(o.valores)),
          contexto(std::move(o.contexto)) {}
    Item& operator=(Item&&) = delete;
    ~Item() {
      if (entrada != nullptr) entrada->release();
    }
  };

  size_t capacidade;
  std::mutex m;
  std::condition_variable ha_trabalho;  // the worker waits here for items or the end
  std::condition_variable ha_espaco;    // the caller waits here for room, or for the queue to empty
  std::deque<Item> itens;
  bool trabalhando = false;  // the worker holds a batch taken from `itens`
  bool fim = false;
  std::exception_ptr erro;
  std::thread trabalhador;

  // The worker takes everything queued at once, so the caller is woken once per batch rather
  // than once per statement.
  void Trabalhar() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      ha_trabalho.wait(lk, [this] { return fim || !itens.empty(); });
      if (itens.empty()) return;
      std::deque<Item> lote;
      lote.swap(itens);
      trabalhando = true;
      ha_espaco.notify_all();
      lk.unlock();
      std::exception_ptr falha;
      for (Item& item : lote) {
        try {
          if (item.valores) {
            item.comando->ExecutarCom(*item.valores);
          } else {
            item.comando->ExigirValido();
            item.comando->Enviar(item.comando->conexao->Atual(), item.entrada, item.mensagem.data());
          }
        } catch (const Erro& x) {
          falha = std::make_exception_ptr(Erro(item.contexto + x.what(), x));
          break;
        } catch (const std::exception& x) {
          falha = std::make_exception_ptr(Erro(item.contexto + x.what()));
          break;
        } catch (...) {
          falha = std::make_exception_ptr(Erro(item.contexto + "erro desconhecido"));
          break;
        }
      }
      lote.clear();  // the values go on this thread, outside the lock
      lk.lock();
      trabalhando = false;
      if (falha) {
        if (!erro) erro = falha;
        itens.clear();  // nothing after a failure runs
      }
      ha_espaco.notify_all();
    }
  }

  void Esperar(std::unique_lock<std::mutex>& lk) {
    ha_espaco.wait(lk, [this] { return itens.empty() && !trabalhando; });
  }
};

Fila::Fila(size_t capacidade) : FEstado(std::make_unique<Estado>()) {
  FEstado->capacidade = std::max<size_t>(capacidade, 1);
  FEstado->trabalhador = std::thread([e = FEstado.get()] { e->Trabalhar(); });
}

Fila::~Fila() {
  {
    std::unique_lock<std::mutex> lk(FEstado->m);
    FEstado->Esperar(lk);
    FEstado->fim = true;
  }
  FEstado->ha_trabalho.notify_all();
  FEstado->trabalhador.join();
}

void Fila::Executar(Comando& comando, std::string_view contexto) {
  EstadoComando& e = *comando.FEstado;
  {
    // An earlier failure comes first, before anything of this record: when it lost the
    // connection, it tells which execution did.
    std::lock_guard<std::mutex> lk(FEstado->m);
    if (FEstado->erro) std::rethrow_exception(FEstado->erro);
  }
  e.ExigirValido();
  Estado::Item item;
  item.comando = comando.FEstado;
  item.contexto = std::string(contexto);
  if (e.TemBlob()) {
    item.valores = e.valores;
  } else if (!e.valores.empty()) {
    // The message is filled here, so the worker only sends it. A statement's messages are filled
    // on this side only, which keeps its buffers to this thread. A value the message cannot carry
    // is this record's failure, told as the worker would tell it.
    try {
      detalhe::Preencher(e, nullptr, e.valores);
    } catch (const Erro& x) {
      throw Erro(std::string(contexto) + x.what(), x);
    }
    item.entrada = e.entrada;
    item.entrada->addRef();
    item.mensagem = e.buffer;
  }
  std::unique_lock<std::mutex> lk(FEstado->m);
  FEstado->ha_espaco.wait(lk, [this] { return FEstado->erro || FEstado->itens.size() < FEstado->capacidade; });
  if (FEstado->erro) std::rethrow_exception(FEstado->erro);
  FEstado->itens.push_back(std::move(item));
  if (FEstado->itens.size() == 1) FEstado->ha_trabalho.notify_one();
}

void Fila::Concluir() {
  std::unique_lock<std::mutex> lk(FEstado->m);
  FEstado->Esperar(lk);
  if (FEstado->erro) std::rethrow_exception(FEstado->erro);
}

}  // namespace db
