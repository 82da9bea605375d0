#include "db/Conexao.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "db/Detalhe.h"
#include "db/Vigia.h"

namespace db {

using namespace Firebird;
using namespace detalhe;

Conexao::Conexao() : FEstado(std::make_shared<EstadoConexao>()) {}
Conexao::Conexao(ParametrosConexao p) : Conexao() { FEstado->params = std::move(p); }
Conexao::~Conexao() { Fechar(); }

void Conexao::DefinirParametros(ParametrosConexao p) { FEstado->params = std::move(p); }
const ParametrosConexao& Conexao::Parametros() const { return FEstado->params; }
void Conexao::AoConectar(std::function<void(Conexao&)> f) { FEstado->ao_conectar = std::move(f); }
void Conexao::AntesDeDesconectar(std::function<void(Conexao&)> f) { FEstado->antes_de_desconectar = std::move(f); }
bool Conexao::Aberta() const { return FEstado->att != nullptr && !FEstado->perdida; }
bool Conexao::Perdida() const { return FEstado->att != nullptr && FEstado->perdida; }

namespace {

std::vector<unsigned char> MontarDpb(const ParametrosConexao& p, bool criar) {
  Status st;
  IXpbBuilder* dpb = Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  st.Verificar();
  dpb->insertString(&st, isc_dpb_user_name, p.usuario.c_str());
  dpb->insertString(&st, isc_dpb_password, p.senha.c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, NomeCharSet(p.charset));
  dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
  dpb->insertInt(&st, isc_dpb_connect_timeout, std::max(p.limites.conexao, 1));
  if (!p.papel.empty()) dpb->insertString(&st, isc_dpb_sql_role_name, p.papel.c_str());
  if (criar) {
    dpb->insertInt(&st, isc_dpb_page_size, 8192);
    dpb->insertString(&st, isc_dpb_set_db_charset, NomeCharSet(p.charset));
  }
  std::vector<unsigned char> r;
  if (!st.Falhou()) {
    const unsigned char* b = dpb->getBuffer(&st);
    r.assign(b, b + dpb->getBufferLength(&st));
  }
  dpb->dispose();
  st.Verificar();
  return r;
}

// Lets go of what is open on the connection (result sets, statements, transactions) and of the
// attachment itself, by detaching or, with `excluir`, by dropping the database. On a sound
// connection through the closing calls, each bounded by the watchdog; on a lost one, or from the
// first failure of the connection on, by releasing our references alone (see Encerrar). Returns
// the failure to drop the database.
std::optional<Erro> Desligar(EstadoConexao& c, bool excluir = false) noexcept {
  if (!c.att) return std::nullopt;
  while (!c.consultas.empty()) c.consultas.back()->Fechar();  // each unregisters itself
  while (!c.comandos.empty()) c.comandos.back()->Liberar();   // likewise
  LiberarBlocos(c);
  const auto desfazer = [](ITransaction* t, CheckStatusWrapper* st) { t->rollback(st); };
  Encerrar(&c, c.unidade, desfazer);
  Encerrar(&c, c.leitura, desfazer);
  if (c.autocommit && !c.perdida) {
    // Every statement was committed on its own already: this only ends the transaction.
    Chamada ch(c, false);
    c.autocommit->commit(&ch);
    if (ch.Falhou())
      (void)ch.Falha();
    else
      c.autocommit = nullptr;
  }
  Encerrar(&c, c.autocommit, desfazer);

  IAttachment* att = c.att;
  att->addRef();  // ours: the attachment stays valid for the watchdog until it can no longer see it
  std::optional<Erro> falha;
  bool encerrado = false;  // a closing call took the attachment's own reference with it
  if (excluir && !c.perdida) {
    Chamada ch(c, false);
    att->dropDatabase(&ch);
    if (ch.Falhou())
      falha = ch.Falha();
    else
      encerrado = true;
  }
  if (excluir && !encerrado && !falha) falha = ErroPerdida(c);
  if (!encerrado && !c.perdida) {
    Chamada ch(c, false);
    att->detach(&ch);
    if (ch.Falhou())
      (void)ch.Falha();
    else
      encerrado = true;
  }
  if (!encerrado) att->release();
  {
    std::lock_guard<std::mutex> lk(c.m);
    c.att = nullptr;
  }
  detalhe::Vigia::Instancia().Remover(&c);
  att->release();
  return falha;
}

// A failure to connect told with the database it was for: its name, when it has one, and its
// connection string, so that the log says which database refused and where it was looked for
// (the server's own text names neither, or the host alone). The codes stay the server's.
Erro ErroAoConectar(const ParametrosConexao& p, const Erro& e) {
  const std::string cs = p.StringConexao();
  const std::string alvo = p.nome.empty() ? cs : p.nome + " (" + cs + ")";
  return Erro("Não foi possível conectar ao " + alvo + ": " + e.what(), e);
}

// Attaches to the database, or creates it. A server that has not accepted the connection within
// the connect bound makes the client library give up with a bare "connection rejected": the
// message says that the bound ran out.
IAttachment* AnexarOuFalhar(const ParametrosConexao& p, bool criar) {
  const std::vector<unsigned char> dpb = MontarDpb(p, criar);
  const std::string cs = p.StringConexao();
  const int64_t inicio = Agora();
  Status st;
  IAttachment* att = criar ? Provedor()->createDatabase(&st, cs.c_str(), static_cast<unsigned>(dpb.size()), dpb.data())
                           : Provedor()->attachDatabase(&st, cs.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
  if (st.Falhou() && st.Codigo() == isc_connect_reject && Agora() - inicio >= Ticks(std::max(p.limites.conexao, 1))) {
    const Erro e(st.Texto(), st.Codigos());
    throw Erro(
        "O servidor não aceitou a conexão em " + std::to_string(std::max(p.limites.conexao, 1)) + " s: " + e.what(), e);
  }
  st.Verificar();
  return att;
}

IAttachment* Anexar(const ParametrosConexao& p, bool criar) {
  try {
    return AnexarOuFalhar(p, criar);
  } catch (const Erro& e) {
    throw ErroAoConectar(p, e);
  }
}

// Takes a new attachment into the connection: sound again, watched, with its autocommit
// transaction. On a failure the attachment is let go of and the failure raised.
void Ligar(const std::shared_ptr<EstadoConexao>& e, IAttachment* att) {
  EstadoConexao& c = *e;
  {
    std::lock_guard<std::mutex> lk(c.m);
    c.att = att;
    c.perdida = false;
    c.motivo.clear();
    c.codigos_motivo.clear();
  }
  c.limite_chamada = std::max(c.params.limites.chamada, 1);
  ++c.geracao;
  detalhe::Vigia::Instancia().Registrar(e);
  try {
    c.autocommit = IniciarTransacao(c, true);
  } catch (...) {
    Desligar(c);
    throw;
  }
}

}  // namespace

void Conexao::Abrir() {
  if (FEstado->att && !FEstado->perdida) return;
  Desligar(*FEstado);  // a lost connection: let go of it first, which waits on nothing
  Ligar(FEstado, Anexar(FEstado->params, false));
  if (FEstado->ao_conectar) {
    try {
      FEstado->ao_conectar(*this);
    } catch (const Erro& e) {
      Desligar(*FEstado);  // not a disconnection the before-disconnect hook has to see
      throw ErroAoConectar(FEstado->params, e);
    } catch (...) {
      Desligar(*FEstado);
      throw;
    }
  }
}

int Conexao::FecharConsultasAbertas() {
  int n = 0;
  while (!FEstado->consultas.empty()) {
    FEstado->consultas.back()->Fechar();
    ++n;
  }
  return n;
}

void Conexao::Fechar() noexcept {
  if (!FEstado->att) return;
  if (FEstado->antes_de_desconectar) {
    try {
      FEstado->antes_de_desconectar(*this);
    } catch (...) {
    }
  }
  Desligar(*FEstado);
}

Comando Conexao::Preparar(std::string_view sql) { return PrepararComo(sql, true); }

void Conexao::ExecutarTexto(std::string_view sql) { PrepararComo(sql, false).Executar(); }

Comando Conexao::PrepararComo(std::string_view sql, bool com_parametros) {
  FEstado->Exigir();
  auto c = std::make_shared<EstadoComando>();
  c->conexao = FEstado;
  c->geracao = FEstado->geracao;
  c->texto_original = std::string(sql);
  if (com_parametros) {
    c->sql = TraduzirParametros(sql);
  } else {
    c->sql.texto = std::string(sql);
  }
  // The statement's own text (literals and comments included) crosses the character set by the
  // same rule as the parameters.
  std::string texto;
  ParaConexao(c->sql.texto, FEstado->params.charset, texto);
  c->sql.texto = std::move(texto);
  {
    Chamada ch(*FEstado);
    c->stmt =
        FEstado->att->prepare(&ch, FEstado->Atual(), 0, c->sql.texto.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    ch.Verificar();
  }
  FEstado->comandos.push_back(c.get());
  Status st;
  c->tipo = c->stmt->getType(&st);
  c->entrada_original = c->stmt->getInputMetadata(&st);
  c->saida = c->stmt->getOutputMetadata(&st);
  st.Verificar();
  const unsigned nparams = c->entrada_original->getCount(&st);
  if (nparams != c->sql.nome_por_posicao.size())
    throw Erro("O comando tem " + std::to_string(nparams) + " parâmetros, mas " +
               std::to_string(c->sql.nome_por_posicao.size()) + " nomeados: " + c->texto_original);
  c->valores.assign(nparams, std::monostate{});
  for (unsigned i = 0; i < nparams; ++i) {
    c->tipo_original.push_back(c->entrada_original->getType(&st, i) & ~1u);
    c->tamanho_original.push_back(c->entrada_original->getLength(&st, i));
  }
  c->buffer_saida.assign(c->saida->getMessageLength(&st), 0);
  st.Verificar();
  return Comando(std::move(c));
}

void Conexao::Executar(std::string_view sql, const std::vector<std::pair<std::string, Valor>>& params) {
  Comando c = Preparar(sql);
  for (const auto& [n, v] : params) c.Definir(n, v);
  c.Executar();
}

Consulta Conexao::Consultar(std::string_view sql, const std::vector<std::pair<std::string, Valor>>& params) {
  Comando c = Preparar(sql);
  for (const auto& [n, v] : params) c.Definir(n, v);
  return c.Abrir();
}

std::vector<std::string> Conexao::Tabelas() {
  std::vector<std::string> r;
  Consulta q = Consultar(
      "SELECT TRIM(RDB$RELATION_NAME) AS NOME FROM RDB$RELATIONS "
      "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
  for (; !q.Eof(); q.Proximo()) r.push_back(q.Texto("NOME"));
  return r;
}

void Conexao::CriarBanco() {
  if (FEstado->att && !FEstado->perdida) throw Erro("A conexão já está aberta");
  Desligar(*FEstado);
  Ligar(FEstado, Anexar(FEstado->params, true));
}

void Conexao::ExcluirBanco() {
  FEstado->Exigir();
  if (std::optional<Erro> falha = Desligar(*FEstado, true)) throw *falha;
}

}  // namespace db
