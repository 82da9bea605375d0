#include "db/Fila.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "db/Detalhe.h"
#include "db/Lote.h"
#include "db/Mensagem.h"

namespace db {

using namespace Firebird;
using detalhe::EstadoComando;

// The defaults, measured by bench/importar_*_bench with forced writes on: past a few hundred
// executions a group gains next to nothing (the commit's wait on the disk is already spread
// thin), and 50 ms keeps a row of ours locked far below the 100 ms the point of sale may be kept
// waiting by it, commit included.
Grupo Grupo::Padrao() { return Grupo{2000, std::chrono::milliseconds(50)}; }

struct Fila::Interno {
  using Relogio = std::chrono::steady_clock;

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
  std::optional<Grupo> grupo;
  std::mutex m;
  std::condition_variable ha_trabalho;  // the worker waits here for items, a deadline or the end
  std::condition_variable ha_espaco;    // the caller waits here for room, or for the queue to empty
  std::deque<Item> itens;
  bool trabalhando = false;  // the worker holds a batch taken from `itens`
  bool fim = false;
  bool confirmar = false;  // the caller waits for the open group to be committed
  std::exception_ptr erro;
  std::atomic<uint64_t> confirmadas{0};
  std::thread trabalhador;

  // The worker's own group, touched by the worker thread only. `aberta` is also read by the
  // caller under `m` (through `grupo_aberto`).
  std::shared_ptr<detalhe::EstadoConexao> conexao;  // of the open group
  ITransaction* transacao = nullptr;                // the group's, null while none is open
  bool propria = false;                             // started by this queue (not a Transacao's)
  uint64_t no_grupo = 0;                            // executions run in it
  Relogio::time_point prazo;                        // when it must be committed
  bool grupo_aberto = false;                        // under m
  // A group's executions go to the server many at a time (Lote.h); the worker's own.
  detalhe::TLotes lotes;
  std::vector<detalhe::TExecucao> execucoes;  // of the batch in hand, one per item
  // The statement of the first execution queued, which begins each record (Quantas).
  std::shared_ptr<detalhe::EstadoComando> registro;

  static void Enviar(Item& item) {
    if (item.valores) {
      item.comando->ExecutarCom(*item.valores);
    } else {
      item.comando->ExigirValido();
      item.comando->Enviar(item.comando->conexao->Atual(), item.entrada, item.mensagem.data());
    }
  }

  // Runs one execution, in the open group when grouping (opening one first); raises its failure.
  // A group's transaction does not wait on a locked row, so that the rows the group already
  // holds are never held for longer than the wait: on a locked row the group up to it is
  // committed, and the execution runs again on its own, waiting on the lock as any statement of
  // the connection does.
  void Rodar(Item& item) {
    if (!grupo) {
      Enviar(item);
      confirmadas.fetch_add(1, std::memory_order_release);
      return;
    }
    if (transacao == nullptr) Abrir(item.comando->conexao);
    try {
      Enviar(item);
    } catch (const Erro& e) {
      if (!propria || !detalhe::Bloqueio(e)) throw;
      Confirmar();
      Enviar(item);
      confirmadas.fetch_add(1, std::memory_order_release);
      return;
    }
    ++no_grupo;
  }

  void Abrir(const std::shared_ptr<detalhe::EstadoConexao>& c) {
    c->Exigir();
    conexao = c;
    if (c->unidade != nullptr) {
      // The caller's Transacao is open on the connection: the statements are its, and so is
      // their commit.
      transacao = c->unidade;
      propria = false;
    } else {
      transacao = detalhe::IniciarTransacao(*c, false, false);
      c->unidade = transacao;
      propria = true;
    }
    no_grupo = 0;
    prazo = Relogio::now() + grupo->intervalo;
    std::lock_guard<std::mutex> lk(m);
    grupo_aberto = true;
  }

  // Commits the open group, if any; raises the commit's failure, nothing of the group then being
  // written (the server takes back a transaction whose commit failed, or whose attachment ended).
  void Confirmar() {
    if (transacao == nullptr) return;
    detalhe::EstadoConexao& c = *conexao;
    const uint64_t n = std::exchange(no_grupo, 0);
    std::optional<Erro> falha;
    if (propria) {
      ITransaction* t = transacao;
      if (c.perdida) {
        falha = detalhe::ErroPerdida(c);
      } else {
        detalhe::Chamada ch(c, false);
        t->commit(&ch);
        if (ch.Falhou()) falha = ch.Falha();
      }
      if (falha) {
        detalhe::Encerrar(&c, t, [](ITransaction* x, CheckStatusWrapper* st) { x->rollback(st); });
      }
      c.unidade = nullptr;
    }
    transacao = nullptr;
    conexao.reset();
    {
      std::lock_guard<std::mutex> lk(m);
      grupo_aberto = false;
    }
    if (falha) throw *falha;
    confirmadas.fetch_add(n, std::memory_order_release);
  }

  // Commits the open group when it is full or old enough.
  void ConfirmarSeDevido() {
    if (transacao != nullptr && (no_grupo >= grupo->maximo || Relogio::now() >= prazo)) Confirmar();
  }

  static bool DeConexao(const std::exception_ptr& falha) {
    try {
      std::rethrow_exception(falha);
    } catch (const Erro& x) {
      return x.DeConexao();
    } catch (...) {
      return false;
    }
  }

  static std::exception_ptr ComContexto(const std::string& contexto) {
    try {
      throw;
    } catch (const Erro& x) {
      return std::make_exception_ptr(Erro(contexto + x.what(), x));
    } catch (const std::exception& x) {
      return std::make_exception_ptr(Erro(contexto + x.what()));
    } catch (...) {
      return std::make_exception_ptr(Erro(contexto + "erro desconhecido"));
    }
  }

  // Runs one execution; `falha` gets its failure, or that of committing the group after it.
  // With `ja`, the execution is not run: that is its failure, already met in a block.
  void RodarUm(Item& item, std::exception_ptr& falha, const Erro* ja = nullptr) {
    try {
      if (ja != nullptr) throw *ja;
      Rodar(item);
    } catch (...) {
      falha = ComContexto(item.contexto);
    }
    if (grupo) {
      // After a failure the group up to it is committed (the failing statement was undone
      // alone); a failure of that commit is the one that counts, nothing of the group being
      // written, unless the statement already lost the connection: its failure says which
      // execution did.
      try {
        if (falha)
          Confirmar();
        else
          ConfirmarSeDevido();
      } catch (...) {
        if (!falha || !DeConexao(falha)) falha = std::current_exception();
      }
    }
  }

  // How many executions from `pos` on go to the server as one block (1: the next alone), the
  // group's transaction opened for it.
  // `faltaram`: the block is smaller only because the batch ends (Quantas).
  size_t Bloco(size_t pos, size_t disponiveis, std::exception_ptr& falha, bool& faltaram) {
    faltaram = false;
    if (execucoes[pos].entrada == nullptr) return 1;
    if (disponiveis < 2) {
      faltaram = true;  // it could go in a block with what follows
      return 1;
    }
    try {
      if (transacao == nullptr) Abrir(execucoes[pos].comando->conexao);
      // A block never carries the group past its size.
      return lotes.Quantas(&execucoes[pos], disponiveis, grupo->maximo - std::min(no_grupo, grupo->maximo - 1),
                           transacao, &faltaram, registro.get());
    } catch (...) {
      // The connection failed on the way (reading its character sets): the execution tells.
      falha = ComContexto(std::string());
      return 1;
    }
  }

  // Runs n executions as one block in the open group. UmAUm when they must run one by one: the
  // block failed as a whole (nothing of it was written) for a reason one of them will tell
  // again; Menor when the server would not take a block that large (the ceiling is lowered, and
  // a smaller block goes); Travada when, in the caller's transaction, which waits for a locked
  // row, the block waited for one at one of its executions and failed whole: `bloqueio` says
  // which, and its failure; the executions before it must run again. Rodou otherwise, `falha`
  // set when the connection failed.
  enum class TBloco { Rodou, UmAUm, Menor, Travada };
  TBloco RodarBloco(std::deque<Item>& lote, size_t pos, size_t n, std::exception_ptr& falha,
                    std::optional<detalhe::BloqueioNoBloco>& bloqueio) {
    try {
      lotes.Executar(&execucoes[pos], n, transacao);
    } catch (const std::length_error&) {
      return TBloco::Menor;
    } catch (const detalhe::BloqueioNoBloco& b) {
      // The group's own transaction does not wait: the execution waits alone (Rodar).
      if (propria) return TBloco::UmAUm;
      bloqueio.emplace(b);
      return TBloco::Travada;
    } catch (const Erro& e) {
      if (!e.DeConexao()) return TBloco::UmAUm;
      falha = ComContexto(lote[pos].contexto);
      return TBloco::Rodou;
    }
    no_grupo += n;
    try {
      ConfirmarSeDevido();
    } catch (...) {
      falha = std::current_exception();
    }
    return TBloco::Rodou;
  }

  // Puts lote[pos..] back at the head of the queue when more has been queued behind it, unless
  // the open group is due: then the short block runs and the group is committed in time.
  bool Devolver(std::deque<Item>& lote, size_t pos) {
    if (transacao != nullptr && Relogio::now() >= prazo) return false;
    std::lock_guard<std::mutex> lk(m);
    if (itens.empty()) return false;
    for (size_t i = lote.size(); i > pos; --i) itens.push_front(std::move(lote[i - 1]));
    lote.resize(pos);
    return true;
  }

  // The worker takes everything queued at once, so the caller is woken once per batch rather
  // than once per statement. Between batches it commits an open group that is due, or that the
  // caller waits for.
  void Trabalhar() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      if (grupo_aberto) {
        const Relogio::time_point ate = prazo;
        ha_trabalho.wait_until(lk, ate, [&] { return fim || confirmar || !itens.empty(); });
        if (itens.empty()) {
          // Due, asked for, or the end: commit before anything else.
          lk.unlock();
          std::exception_ptr falha;
          try {
            Confirmar();
          } catch (...) {
            falha = std::current_exception();
          }
          lk.lock();
          confirmar = false;
          if (falha && !erro) erro = falha;
          ha_espaco.notify_all();
          continue;
        }
      } else {
        confirmar = false;
        ha_trabalho.wait(lk, [this] { return fim || !itens.empty(); });
        if (itens.empty()) return;
      }
      std::deque<Item> lote;
      lote.swap(itens);
      trabalhando = true;
      ha_espaco.notify_all();
      lk.unlock();
      std::exception_ptr falha;
      if (grupo) {
        execucoes.clear();
        if (!registro) registro = lote.front().comando;  // the first execution queued begins a record
        for (const Item& item : lote) {
          // An execution with BLOB values fills its message here, so it never goes in a block.
          execucoes.push_back({item.comando, item.valores ? nullptr : item.entrada, item.mensagem.data()});
        }
      }
      for (size_t pos = 0; pos < lote.size() && !falha;) {
        bool faltaram = false;
        const size_t n = grupo ? Bloco(pos, lote.size() - pos, falha, faltaram) : 1;
        if (falha) break;
        // The rest of the batch would make a short block while the caller has queued more
        // meanwhile: it goes back to the head of the queue and leaves with what follows, so a
        // caller faster than the server fills every block (each one a round trip).
        if (faltaram && Devolver(lote, pos)) break;
        if (n >= 2) {
          std::optional<detalhe::BloqueioNoBloco> bloqueio;
          const TBloco r = RodarBloco(lote, pos, n, falha, bloqueio);
          if (r == TBloco::Rodou) {
            pos += n;
            continue;
          }
          // Too large for the server: the ceiling is lower now, and a smaller block goes.
          if (r == TBloco::Menor) continue;
          if (r == TBloco::Travada) {
            // The executions before the locked row one by one, as the block left nothing of them;
            // then the one that met it fails as it did in the block, without a second wait.
            for (const size_t fim = pos + bloqueio->Execucao(); pos < fim && !falha; ++pos) RodarUm(lote[pos], falha);
            if (!falha) RodarUm(lote[pos], falha, &*bloqueio);
            break;
          }
        }
        // One by one; so too a block that failed, to find the execution that fails.
        for (const size_t fim = pos + n; pos < fim && !falha; ++pos) RodarUm(lote[pos], falha);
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

  // Waits until everything queued has run and the open group is committed.
  void Esperar(std::unique_lock<std::mutex>& lk) {
    if (grupo_aberto || !itens.empty() || trabalhando) {
      confirmar = true;
      ha_trabalho.notify_all();
    }
    ha_espaco.wait(lk, [this] {
      if (!itens.empty() || trabalhando) return false;
      if (grupo_aberto) {
        // Asked again: a batch run meanwhile may have opened a new group.
        confirmar = true;
        ha_trabalho.notify_all();
        return false;
      }
      return true;
    });
  }
};

Fila::Fila(size_t capacidade) : Fila(std::nullopt, capacidade) {}

Fila::Fila(std::optional<Grupo> grupo, size_t capacidade) : FInterno(std::make_unique<Interno>()) {
  FInterno->capacidade = std::max<size_t>(capacidade, 1);
  if (grupo) {
    grupo->maximo = std::max<size_t>(grupo->maximo, 1);
    FInterno->grupo = grupo;
  }
  FInterno->trabalhador = std::thread([e = FInterno.get()] { e->Trabalhar(); });
}

Fila::~Fila() {
  {
    std::unique_lock<std::mutex> lk(FInterno->m);
    FInterno->Esperar(lk);
    FInterno->fim = true;
  }
  FInterno->ha_trabalho.notify_all();
  FInterno->trabalhador.join();
}

void Fila::Executar(Comando& comando, std::string_view contexto) {
  EstadoComando& e = *comando.FEstado;
  {
    // An earlier failure comes first, before anything of this record: when it lost the
    // connection, it tells which execution did.
    std::lock_guard<std::mutex> lk(FInterno->m);
    if (FInterno->erro) std::rethrow_exception(FInterno->erro);
  }
  e.ExigirValido();
  Interno::Item item;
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
  std::unique_lock<std::mutex> lk(FInterno->m);
  FInterno->ha_espaco.wait(lk, [this] { return FInterno->erro || FInterno->itens.size() < FInterno->capacidade; });
  if (FInterno->erro) std::rethrow_exception(FInterno->erro);
  FInterno->itens.push_back(std::move(item));
  if (FInterno->itens.size() == 1) FInterno->ha_trabalho.notify_one();
}

uint64_t Fila::Confirmadas() const { return FInterno->confirmadas.load(std::memory_order_acquire); }

void Fila::Concluir() {
  std::unique_lock<std::mutex> lk(FInterno->m);
  FInterno->Esperar(lk);
  if (FInterno->erro) std::rethrow_exception(FInterno->erro);
}

}  // namespace db
