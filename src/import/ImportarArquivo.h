// ImportarArquivo: the one course of every import of an exchange file, and its three variants.
//
// The course: find the file in ARQUIVOS/ENVIAR; open it once (without following a link, regular
// files only: a link, FIFO or device is refused with an error naming it and stays where it is);
// validate that open file against its schema before a single value is read; read its records and
// write them; log; delete the name, but only while it still refers to the file that was read
// (a newer file moved into place meanwhile stays for the next cycle).
//
// The variants:
//  - a catalogue (clients, operators, payment methods, installment plans, products): one file of
//    a fixed name, its records streamed and written one by one through a db::Fila, committed in
//    groups or each statement on its own as config.ini says (Gravacao); any failure leaves the
//    file for the next cycle and what was written before it stays written; the file is deleted
//    only once its last group is committed;
//  - a unit file (stock adjustments, pre-sales, DAVs): any number of files of a mask, each written
//    as one transaction, all or nothing, so that a failure never leaves half a file written. A
//    stock file stays after any failure; a document (pre-sale, DAV) stays only when a retry can
//    help (the connection or the server failed, a lock, I/O) and is otherwise deleted, its own
//    content being at fault.
//
// Statements are prepared on the side while the file is validated, and a statement counts only
// once a record needs it: a statement that no record needs is never a failure.
//
// Thread-safety: run by the worker thread on the phase's connection.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "exchange/XMLDocumento.h"
#include "platform/ArquivoAberto.h"
#include "service/Gravacao.h"
#include "service/uFuncoes.h"

namespace ImportarArquivo {

using PArquivo = std::shared_ptr<const plataforma::TArquivoAberto>;

// Opens an incoming file: null when there is no such name or it is a folder; raises
// plataforma::ErroArquivo naming it when it is not a regular file or cannot be opened.
PArquivo Abrir(const std::string& caminho);

// Validates the open file against the schema `nome_schema` of DiretorioSchemas; raises "Arquivo de
// schema \"%s\" não encontrado" or "Arquivo XML inválido %s". Returns the counts of the root's
// children the validating pass made.
XMLDocumento::TContagemFilhos Validar(const PArquivo& arquivo, const std::string& nome_schema);

// Deletes the file's name when it still refers to the file that was read (ExcluirArquivo, which
// logs a failure); otherwise leaves the newer file for the next cycle, with a line saying so.
void Excluir(const plataforma::TArquivoAberto& arquivo) noexcept;

// Whether a failure may go away by itself, so that keeping the file for the next cycle can help:
// the database's transient failures (db::Erro::Transitoria), a read of the file that failed, memory
// exhausted. A value the database refuses or a document that cannot be read is not.
bool Transitoria(const std::exception& erro);

// Statements prepared together on a thread of their own while the caller validates the file. Each
// is had at its first need: Obter waits for the preparation and raises that statement's failure to
// prepare, with its prefix in front. Until the first Obter (or the destructor) returns, the caller
// runs nothing on the connection.
class TPreparo {
 public:
  struct TDeclaracao {
    std::string sql;
    std::string prefixo;  // put in front of this statement's failures ("Erro ao cadastrar ...: ")
  };
  TPreparo(db::Conexao& conexao, std::vector<TDeclaracao> declaracoes);
  ~TPreparo();
  TPreparo(const TPreparo&) = delete;
  TPreparo& operator=(const TPreparo&) = delete;

  db::Comando& Obter(size_t indice);
  const std::string& Prefixo(size_t indice) const { return FDeclaracoes.at(indice).prefixo; }

 private:
  struct TResultado {
    std::optional<db::Comando> comando;
    std::exception_ptr erro;
  };
  std::vector<TDeclaracao> FDeclaracoes;
  std::future<std::vector<TResultado>> FFuturo;
  std::optional<std::vector<TResultado>> FResultados;
};

// ---------------------------------------------------------------------------------------------
// Catalogues

struct TCatalogo {
  const char* rotina;     // the name its ERRO lines carry ("AtualizarTabelaClientes")
  const char* documento;  // base name of its document and schema ("tb_clientes")
  std::vector<TPreparo::TDeclaracao> comandos;
};

namespace detalhe {
// The file of the catalogue in DiretorioEnviar, found without regard to letter case; "" for none.
std::string Localizar(const TCatalogo& catalogo);
void RegistrarTotal(const TCatalogo& catalogo, int total) noexcept;
}  // namespace detalhe

// The catalogue course. `carregar(arquivo, contagem)` binds the root collection of the validated
// file; `gravar(item, preparo, fila)` reads one record and queues the executions that write it
// (none when the record is left out), raising on a value it cannot read. Executions run on a
// db::Fila, so the server writes one record while the next is read. The ENVIAR line
// "<documento>: Atualizados %d registro(s)." counts the records; one ERRO line
// "ERRO \"<rotina>\": <message>" reports a failure. Never raises.
template <class Colecao, class Gravar>
void ImportarCatalogo(db::Conexao& conexao, const TCatalogo& catalogo,
                      Colecao (*carregar)(const PArquivo&, const XMLDocumento::TContagemFilhos&),
                      Gravar gravar) noexcept {
  try {
    const std::string caminho = detalhe::Localizar(catalogo);
    if (caminho.empty()) return;
    const PArquivo arquivo = Abrir(caminho);
    if (!arquivo) return;
    TPreparo preparo(conexao, catalogo.comandos);
    const XMLDocumento::TContagemFilhos contagem = Validar(arquivo, std::string(catalogo.documento) + ".xsd");
    const Colecao colecao = carregar(arquivo, contagem);
    const int total = colecao.Count();
    if (total > 0) {
      db::Fila fila(Gravacao::Grupo());
      fila.Produzir([&] {
        for (int i = 0; i < total; ++i) {
          gravar(colecao.Get_Item(i), preparo, fila);
          // A large file shows its progress on the terminal of a one-off cycle.
          if ((i + 1) % 1000 == 0 || i + 1 == total)
            uFuncoes::InformarProgresso(catalogo.documento, static_cast<uint64_t>(i) + 1, static_cast<uint64_t>(total));
        }
      });
      detalhe::RegistrarTotal(catalogo, total);
    }
    Excluir(*arquivo);
  } catch (const std::exception& e) {
    uFuncoes::GravarErroDaRotina(catalogo.rotina, e.what());
  } catch (...) {
    uFuncoes::GravarErroDaRotina(catalogo.rotina, "erro desconhecido");
  }
}

// ---------------------------------------------------------------------------------------------
// Unit files

// What a unit file's writing may use: the connection, inside one transaction opened at the first
// statement (a file that writes nothing costs no round trip), and the ENVIAR lines to write once
// the transaction is committed.
class TGravacao {
 public:
  explicit TGravacao(db::Conexao& conexao) : FConexao(conexao) {}
  // The connection, the file's transaction opened on it.
  db::Conexao& Conexao();
  // Whether ENVIAR lines will be written (detailed logging on): a caller gathers them only then.
  bool Detalhado() const;
  // An ENVIAR line written after the commit.
  void Linha(std::string texto);

 private:
  friend void LancarArquivo(
      db::Conexao& conexao, const std::string& nome, const struct TUnidade& unidade,
      const std::function<void(const PArquivo&, const XMLDocumento::TContagemFilhos&, TGravacao&)>& gravar);
  void Confirmar();
  void RegistrarLinhas() noexcept;

  db::Conexao& FConexao;
  std::optional<db::Transacao> FTransacao;
  mutable std::optional<bool> FDetalhado;
  std::vector<std::string> FLinhas;
};

struct TUnidade {
  const char* schema;  // "PreVenda.xsd"
  const char* rotina;  // "LancarPreVenda": the quoted name in front of its failures
  // Delete the file after a failure that no retry can help (documents); otherwise it stays.
  bool excluir_se_definitiva;
};

// One unit file of DiretorioEnviar (`nome` without folder): nothing when there is no such name
// or it is a folder. `gravar(arquivo, contagem, gravacao)` loads the validated file and writes
// it through `gravacao`; the transaction is committed when it returns, its ENVIAR lines are
// written, and the file is deleted. Every failure rises with "\"<rotina>\": " in front of its
// message (a db::Erro keeps its codes).
void LancarArquivo(
    db::Conexao& conexao, const std::string& nome, const TUnidade& unidade,
    const std::function<void(const PArquivo&, const XMLDocumento::TContagemFilhos&, TGravacao&)>& gravar);

// Runs `lancar(nome)` for each entry of DiretorioEnviar matching `mascara` ("PV_*.XML"), in the
// order the folder lists them. A file's failure is logged as `prefixo` + (with `com_nome`, the
// name and " - ") + its message, and the next file still runs; after a failure of the connection
// itself the walk ends there, the next cycle connecting again. A failure outside the files is
// logged as "ERRO \"<rotina>\": <message>". Never raises.
void LancarCada(const char* mascara, const std::string& prefixo, bool com_nome, const char* rotina,
                const std::function<void(const std::string&)>& lancar) noexcept;

}  // namespace ImportarArquivo
