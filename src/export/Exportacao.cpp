#include "export/Exportacao.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "exchange/ArquivosXML.h"
#include "base/uTexto.h"
#include "export/EscritaArquivos.h"
#include "service/FuncoesXML.h"
#include "service/uConfigIni.h"
#include "service/uFuncoes.h"

namespace Exportacao {
namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

// A group of the grouped mode closes after this many files, or once this long has passed since
// its first file, whichever comes first, and at the end of the rows. Measured with the database's
// forced writes on (bench/exportar_documentos_bench): 16 files a group give clearly fewer
// documents per second than 32, while 64 or 100 give about as many as 32 and hold the marks'
// transaction about twice and three times as long (32 marks and their commit: 3 to 7 ms on
// average). Groups of 32 documents take some 25 to 100 ms, so the age closes only the groups of
// slow documents.
constexpr size_t kArquivosPorGrupo = 32;
// Rows read ahead, whose sub-queries are read together.
constexpr size_t kPorLeitura = 64;
constexpr std::chrono::milliseconds kDuracaoGrupo{250};

// The line of a row whose file name is still taken in ARQUIVOS/RECEBER by another document the
// back office has not taken: the row stays unmarked for a later cycle.
std::string LinhaDeEspera(const TEntrega& entrega) {
  return "Aguardando: o arquivo " + entrega.arquivo +
         " em RECEBER ainda guarda outro documento, que a retaguarda não retirou; fica para o próximo ciclo: " +
         entrega.linha;
}

// Whether a mark that failed leaves the marks after it worth trying: a value or a rule the
// database refuses concerns that row alone, whereas a lock or the connection would fail them too.
bool SoDaLinha(const std::exception_ptr& falha) {
  try {
    std::rethrow_exception(falha);
  } catch (const db::Erro& e) {
    return !e.Transitoria();
  } catch (...) {
    return true;
  }
}

// The rows delivered in grouped mode whose files are in ARQUIVOS/RECEBER but not yet flushed
// there, nor marked: their marks and RECEBER lines, in row order.
class TGrupo {
 public:
  TGrupo(db::Conexao& conexao, const TExportacao& exportacao, TExecucao& execucao)
      : FConexao(conexao), FExportacao(exportacao), FExecucao(execucao) {}

  // The row whose file has just been put in place; or, with `aguarda`, whose file waits (see
  // LinhaDeEspera): it is not marked, and its line goes in its place among the group's lines.
  void Adicionar(const TEntrega& entrega, bool aguarda = false) {
    if (FPendentes.empty()) FInicio = std::chrono::steady_clock::now();
    FPendentes.push_back({entrega.marca, aguarda ? LinhaDeEspera(entrega) : entrega.linha, aguarda});
  }

  // Whether the group has reached its size or its age (see kArquivosPorGrupo, kDuracaoGrupo).
  bool Completo() const {
    return !FPendentes.empty() &&
           (FPendentes.size() >= kArquivosPorGrupo || std::chrono::steady_clock::now() - FInicio >= kDuracaoGrupo);
  }

  // Makes the group's files durable (one flush of ARQUIVOS/RECEBER), then marks its rows in one
  // transaction committed once (all the marks in one round trip where they can go together; when
  // together they fail, nothing of them took effect and they go one by one, as follows), then
  // writes their lines; the group is empty afterwards, whatever
  // happened. A failed flush rises with the file stage's text and marks nothing. A mark that fails
  // is undone alone by the server; when the failure is the row's own (a refused value, no row to
  // mark), the rows after it in the group, whose files are delivered too, are marked as well, so
  // that only the failing row goes again; a lock or a failure of the connection ends the marking
  // there. The marks made are committed and their lines written, in row order, then the first
  // failure rises. A failed commit marks nothing and rises with the mark's prefix (or, after a
  // failed mark, as that mark's failure). A row left unmarked is delivered again, under the same
  // name, in the next cycle.
  void Fechar() {
    if (FPendentes.empty()) return;
    std::vector<TPendente> pendentes;
    pendentes.swap(FPendentes);
    try {
      ArquivosXML::SincronizarPastaReceber();
    } catch (const std::exception& e) {
      throw FalhaDoArquivo(FExportacao, e);
    }
    std::vector<bool> marcada(pendentes.size(), false);
    std::vector<int64_t> contadas(pendentes.size(), -1);  // the rows each mark changed
    bool alguma = false;
    std::exception_ptr falha;
    {
      std::optional<db::Transacao> transacao;
      ComPrefixo(FExportacao.marca.prefixo, [&] { transacao.emplace(FConexao); });
      // All the group's marks in one round trip; when they cannot go together (nothing of them
      // then took effect), one by one.
      std::vector<const TParametros*> marcas;
      for (const TPendente& p : pendentes)
        if (!p.aguarda) marcas.push_back(&p.marca);
      std::optional<std::vector<TExecucao::TMarcada>> juntas;
      if (marcas.size() >= 2) {
        try {
          juntas = FExecucao.MarcarVarios(marcas);
        } catch (...) {
          falha = std::current_exception();  // the connection: nothing more can be marked
        }
      }
      const bool perdida = falha != nullptr;
      for (size_t i = 0, k = 0; i < pendentes.size() && !perdida; ++i) {
        if (pendentes[i].aguarda) continue;
        if (juntas) {
          const TExecucao::TMarcada& esta = (*juntas)[k++];
          if (!esta.falha) {
            marcada[i] = alguma = true;
            contadas[i] = esta.linhas;
          } else if (!falha) {
            falha = esta.falha;
          }
          continue;
        }
        try {
          contadas[i] = FExecucao.Marcar(pendentes[i].marca);
          marcada[i] = alguma = true;
        } catch (...) {
          const std::exception_ptr esta = std::current_exception();
          if (!falha) falha = esta;
          if (!SoDaLinha(esta)) break;
        }
      }
      if (alguma) {
        try {
          ComPrefixo(FExportacao.marca.prefixo, [&] { transacao->Confirmar(); });
        } catch (...) {
          if (falha) std::rethrow_exception(falha);
          throw;
        }
      }
    }
    for (size_t i = 0; i < pendentes.size(); ++i) {
      if (pendentes[i].aguarda) {
        GravarLog(TTipoLog::NORMAL, pendentes[i].linha);
      } else if (marcada[i]) {
        GravarLog(TTipoLog::RECEBER, pendentes[i].linha);
        if (const auto dita = FExecucao.Compartilhada(pendentes[i].marca, contadas[i], pendentes[i].linha))
          GravarLog(TTipoLog::NORMAL, *dita);
      }
    }
    if (falha) std::rethrow_exception(falha);
  }

 private:
  struct TPendente {
    TParametros marca;
    std::string linha;
    bool aguarda;
  };
  db::Conexao& FConexao;
  const TExportacao& FExportacao;
  TExecucao& FExecucao;
  std::vector<TPendente> FPendentes;
  std::chrono::steady_clock::time_point FInicio;
};

// The rows in the order the selection returns them, each handed over, then marked, then logged;
// the first error ends the run, and a failure of an earlier row comes before any failure of a
// later one: reading or building a row, or moving to the next, that fails first finishes what is
// in hand (`concluir`), and so does the end of the rows. `entregar` takes each built row.
template <class Entregar, class Concluir>
void Andar(db::Consulta& linhas, TExecucao& execucao, const TExportacao& exportacao, TMontar montar, Entregar entregar,
           Concluir concluir) {
  std::vector<db::LinhaCopiada> fatia;
  while (!linhas.Eof()) {
    // The next slice of rows, then the sub-queries of all of them. A row that cannot be read ends
    // the slice: the rows before it are exported first, then its failure rises, as when each row
    // was read after the previous one was delivered.
    fatia.clear();
    std::exception_ptr falha;
    try {
      fatia.push_back(linhas.Copiar());
      ComPrefixo(exportacao.selecao.prefixo, [&] {
        for (linhas.Proximo(); !linhas.Eof() && fatia.size() < kPorLeitura; linhas.Proximo())
          fatia.push_back(linhas.Copiar());
      });
    } catch (...) {
      falha = std::current_exception();
    }
    execucao.LerFatia(fatia);
    for (const db::LinhaCopiada& linha : fatia) {
      std::optional<TEntrega> entrega;
      try {
        entrega.emplace(montar(linha, execucao));
      } catch (...) {
        concluir();
        throw;
      }
      entregar(std::move(*entrega));
    }
    if (falha) {
      concluir();
      std::rethrow_exception(falha);
    }
  }
  concluir();
}

// One by one (GravacaoEmGrupo off): the next row is read and built while the previous file is
// being written; a row is handed over only once the row before it is marked and logged.
void PercorrerUmAUm(db::Consulta& linhas, TExecucao& execucao, const TExportacao& exportacao, TMontar montar) {
  TEntregador entregador;
  bool anterior = false;  // a row is being handed over
  // The previous row's file in place, then its mark, then its line.
  auto concluir_anterior = [&] {
    if (!anterior) return;
    anterior = false;
    const auto [entrega, colocacao] = entregador.Concluir();
    if (colocacao == ArquivosXML::TColocacao::Ocupado) {
      GravarLog(TTipoLog::NORMAL, LinhaDeEspera(entrega));
    } else {
      const int64_t contadas = execucao.Marcar(entrega.marca);
      GravarLog(TTipoLog::RECEBER, entrega.linha);
      if (const auto dita = execucao.Compartilhada(entrega.marca, contadas, entrega.linha))
        GravarLog(TTipoLog::NORMAL, *dita);
    }
    entregador.Liberar();
  };
  Andar(
      linhas, execucao, exportacao, montar,
      [&](TEntrega entrega) {
        concluir_anterior();
        entregador.Iniciar(exportacao, std::move(entrega));
        anterior = true;
      },
      concluir_anterior);
}

// In groups (GravacaoEmGrupo on): the files of the next rows are written in ARQUIVOS/TMP on
// threads of their own while further rows are read and built; in row order, each written file is
// renamed into ARQUIVOS/RECEBER and its row joins the group, which is closed (TGrupo::Fechar) when
// complete and at the end; a row whose name is still taken there by another document waits, out
// of the group. On a failure, the group's rows before it are closed first (a failure in
// closing them is then the one reported), and the rows after it never reach ARQUIVOS/RECEBER.
void PercorrerEmGrupos(db::Consulta& linhas, TExecucao& execucao, db::Conexao& conexao, const TExportacao& exportacao,
                       TMontar montar) {
  TGrupo grupo(conexao, exportacao, execucao);
  TEscritores escritores(exportacao);
  // The oldest row in flight: its file renamed into place, the row into the group.
  auto concluir_primeira = [&] {
    std::optional<std::pair<TEntrega, ArquivosXML::TArquivoTemporario>> pronta;
    try {
      pronta.emplace(escritores.Concluir());
    } catch (...) {
      grupo.Fechar();
      throw;
    }
    ArquivosXML::TColocacao colocacao = ArquivosXML::TColocacao::Colocado;
    try {
      colocacao = ArquivosXML::ColocarEmReceber(pronta->second, ArquivosXML::TSincronizacao::Grupo);
    } catch (const std::exception& e) {
      grupo.Fechar();
      // The hand-over's own ERRO line comes after the lines of the rows before it, as one by one.
      if (dynamic_cast<const ArquivosXML::ErroGravacao*>(&e)) GravarLog(TTipoLog::ERRO, e.what());
      throw FalhaDoArquivo(exportacao, e);
    }
    grupo.Adicionar(pronta->first, colocacao == ArquivosXML::TColocacao::Ocupado);
    if (grupo.Completo()) grupo.Fechar();
  };
  // Everything before the failure that ends the run is finished first.
  auto concluir_tudo = [&] {
    while (escritores.EmVoo() > 0) concluir_primeira();
    grupo.Fechar();
  };
  Andar(
      linhas, execucao, exportacao, montar,
      [&](TEntrega entrega) {
        // A later row under the same name comes after the earlier one's file is in place (and then
        // waits for the back office to take it).
        while (escritores.Contem(entrega.arquivo)) concluir_primeira();
        escritores.Iniciar(std::move(entrega));
        // The files already written go into place; with too many in flight, the oldest is waited
        // for.
        while (escritores.EmVoo() > 0 && (escritores.EmVoo() >= kEmVoo || escritores.PrimeiraPronta()))
          concluir_primeira();
      },
      concluir_tudo);
}

void Percorrer(db::Conexao& conexao, const TExportacao& exportacao, TMontar montar) {
  db::Consulta linhas =
      ComPrefixo(exportacao.selecao.prefixo, [&] { return conexao.Consultar(exportacao.selecao.sql); });
  if (linhas.Eof()) return;
  TExecucao execucao(conexao, exportacao);
  if (uConfigIni::ConfigIni().GravacaoEmGrupo())
    PercorrerEmGrupos(linhas, execucao, conexao, exportacao, montar);
  else
    PercorrerUmAUm(linhas, execucao, exportacao, montar);
}
}  // namespace

TExecucao::TExecucao(db::Conexao& conexao, const TExportacao& exportacao)
    : FConexao(conexao), FExportacao(exportacao), FCro(FuncoesXML::ConsultaCRO(conexao)) {
  // The condition's parameters are named after the columns that hold their values.
  FConsultas.reserve(exportacao.consultas.size());
  for (const TConsultaDeclarada& c : exportacao.consultas)
    FConsultas.emplace_back(conexao, c.sql, c.condicao, kPorLeitura);
}

void TExecucao::LerFatia(const std::vector<db::LinhaCopiada>& linhas) noexcept {
  for (db::Subconsulta& s : FConsultas) {
    try {
      std::vector<std::vector<db::Valor>> chaves;
      chaves.reserve(linhas.size());
      for (const db::LinhaCopiada& l : linhas) {
        std::vector<db::Valor> chave;
        for (const std::string& nome : s.Nomes()) chave.push_back(l.Campo(nome));
        chaves.push_back(std::move(chave));
      }
      s.Ler(chaves);
    } catch (...) {
      // Left unread: each row then reads its own, so that the rows before one that cannot be
      // read are exported, and the failure is reported at that row with the sub-query's prefix.
    }
  }
}

const std::vector<db::LinhaCopiada>& TExecucao::Linhas(
    size_t consulta, std::initializer_list<std::pair<std::string_view, db::Valor>> parametros) {
  db::Subconsulta& s = FConsultas.at(consulta);
  std::vector<db::Valor> chave;
  for (const std::string& nome : s.Nomes()) {
    const auto p = std::find_if(parametros.begin(), parametros.end(),
                                [&](const auto& par) { return uTexto::IgualSemCaixa(nome, par.first); });
    if (p == parametros.end()) throw db::Erro("Parâmetro não informado: " + nome);
    chave.push_back(p->second);
  }
  if (!s.Lido(chave)) s.Ler({chave});
  return s.De(chave);
}

int64_t TExecucao::CRO(int64_t ecf) {
  if (const auto it = FCros.find(ecf); it != FCros.end()) return it->second;
  const int64_t cro = FuncoesXML::BuscarCRO(FCro, ecf);
  FCros.emplace(ecf, cro);
  return cro;
}

namespace {
// A mark's values as the log shows them: "ECF=1, CCF=NULL".
std::string Chave(const TParametros& parametros) {
  std::string chave;
  for (const auto& [nome, valor] : parametros)
    chave += (chave.empty() ? "" : ", ") + nome + "=" + (db::EhNulo(valor) ? "NULL" : db::ValorComoTexto(valor));
  return chave;
}

// The failure of a mark that found no row: the row is not where its key says, and its export must
// not pass for done.
std::runtime_error MarcaSemLinha(const TExportacao& exportacao, const TParametros& parametros) {
  return std::runtime_error(std::string(exportacao.marca_sem_linha) + " (" + Chave(parametros) + ")");
}
}  // namespace

db::Comando& TExecucao::Marca() {
  if (!FMarca) {
    if (FExportacao.marcas_da_base.empty()) {
      FMarca.emplace(FConexao, FExportacao.marca.sql);
    } else {
      // The first statement this database prepares: a refusal costs one round trip, and only a
      // database that lacks a column the statements before it name pays it.
      std::optional<db::Erro> primeira;
      for (const std::string& sql : FExportacao.marcas_da_base) {
        db::Preparado marca(FConexao, sql);
        try {
          *marca;
        } catch (const db::Erro& e) {
          if (e.DeConexao()) throw;
          if (!primeira) primeira = e;
          continue;
        }
        FMarca.emplace(std::move(marca));
        break;
      }
      if (!FMarca) throw *primeira;
    }
    FNomesMarca = (*FMarca)->NomesParametros();
  }
  return **FMarca;
}

TParametros TExecucao::DaMarca(const TParametros& parametros) {
  Marca();
  if (FExportacao.marcas_da_base.empty()) return parametros;
  TParametros r;
  for (const auto& par : parametros)
    if (std::any_of(FNomesMarca.begin(), FNomesMarca.end(),
                    [&](const std::string& n) { return uTexto::IgualSemCaixa(n, par.first); }))
      r.push_back(par);
  return r;
}

bool TExecucao::Contando() const {
  return FExportacao.marca_sem_linha != nullptr || FExportacao.marca_compartilhada != nullptr;
}

int64_t TExecucao::Marcar(const TParametros& parametros) {
  return ComPrefixo(FExportacao.marca.prefixo, [&]() -> int64_t {
    const TParametros valores = DaMarca(parametros);
    db::Comando& cmd = Marca();
    for (const auto& [nome, valor] : valores) cmd.Definir(nome, valor);
    if (!Contando()) {
      cmd.Executar();
      return -1;
    }
    const int64_t linhas = cmd.ExecutarContando();
    if (linhas == 0 && FExportacao.marca_sem_linha != nullptr) throw MarcaSemLinha(FExportacao, valores);
    return linhas;
  });
}

std::optional<std::vector<TExecucao::TMarcada>> TExecucao::MarcarVarios(const std::vector<const TParametros*>& marcas) {
  std::optional<std::vector<int64_t>> linhas;
  std::vector<TParametros> valores;
  ComPrefixo(FExportacao.marca.prefixo, [&] {
    valores.reserve(marcas.size());
    for (const TParametros* m : marcas) valores.push_back(DaMarca(*m));
    linhas = Marca().ExecutarVariosContando(valores);
  });
  if (!linhas) return std::nullopt;
  std::vector<TMarcada> r(marcas.size());
  for (size_t i = 0; i < marcas.size(); ++i) {
    r[i].linhas = (*linhas)[i];
    if (r[i].linhas == 0 && FExportacao.marca_sem_linha != nullptr) {
      try {
        ComPrefixo(FExportacao.marca.prefixo, [&] { throw MarcaSemLinha(FExportacao, valores[i]); });
      } catch (...) {
        r[i].falha = std::current_exception();
      }
    }
  }
  return r;
}

std::optional<std::string> TExecucao::Compartilhada(const TParametros& parametros, int64_t linhas,
                                                    const std::string& linha) {
  if (FExportacao.marca_compartilhada == nullptr) return std::nullopt;
  // The mark this row ran (its statement is prepared by now), its values kept in the form in
  // which the database compares them equal: a time-stamp to the ten-thousandth of a second.
  const TParametros valores = DaMarca(parametros);
  std::vector<db::Valor> chave;
  for (const auto& par : valores) chave.push_back(par.second);
  const std::string igual = db::Subconsulta::Chave(chave);
  const bool antes = !FMarcadas.insert(igual).second;
  if ((linhas <= 1 && !antes) || !FDitas.insert(igual).second) return std::nullopt;
  return std::string(FExportacao.marca_compartilhada) + " (" + Chave(valores) + "): " + linha;
}

void Exportar(db::Conexao& conexao, const TExportacao& exportacao, TMontar montar) noexcept {
  try {
    Percorrer(conexao, exportacao, montar);
  } catch (const std::exception& e) {
    uFuncoes::GravarErroDaRotina(exportacao.rotina, e.what());
  } catch (...) {
    uFuncoes::GravarErroDaRotina(exportacao.rotina, "erro desconhecido");
  }
}

bool NomeArquivoValido(std::string_view nome) {
  if (nome.empty()) return false;
  for (const char c : nome) {
    if (static_cast<unsigned char>(c) < 32) return false;
    if (std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

std::string SemBrancosFinais(std::string_view texto) {
  const size_t fim = texto.find_last_not_of(' ');
  return std::string(fim == std::string_view::npos ? std::string_view() : texto.substr(0, fim + 1));
}

std::string Digitos(int64_t valor, int digitos) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*lld", digitos, static_cast<long long>(valor));
  return buf;
}

}  // namespace Exportacao
