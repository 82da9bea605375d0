/*
 * Carries incoming exchange files from the folder to the database and removes them once written.
 * LancarCada lists the names and hands each to a callback; LancarArquivo takes one name through
 * Abrir, Validar, the caller's writing and the commit, then Excluir. TGravacao holds that file's
 * transaction and its pending log lines, while TPreparo prepares statements on a side task that
 * has the connection meanwhile. Errors gain a prefix on the way up, but a db::Erro keeps its type
 * because LancarCada stops on a lost connection.
 */
#include "import/ImportarArquivo.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <utility>

#include "exchange/ArquivosXML.h"
#include "exchange/ValidacaoXML.h"
#include "platform/Arquivos.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"

namespace ImportarArquivo {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

PArquivo Abrir(const std::string& caminho) {
  std::optional<plataforma::TArquivoAberto> aberto = plataforma::TArquivoAberto::Abrir(caminho);
  if (!aberto) return nullptr;
  return std::make_shared<const plataforma::TArquivoAberto>(std::move(*aberto));
}

XMLDocumento::TContagemFilhos Validar(const PArquivo& arquivo, const std::string& nome_schema) {
  return ValidacaoXML::ValidarArquivoRecebido(*arquivo, nome_schema);
}

void Excluir(const plataforma::TArquivoAberto& arquivo) noexcept {
  if (arquivo.MesmoArquivo()) {
    ArquivosXML::ExcluirArquivo(arquivo.Caminho());
    return;
  }
  try {
    GravarLog(TTipoLog::ENVIAR, std::filesystem::path(arquivo.Caminho()).filename().string() +
                                    ": arquivo substituído durante a importação, fica para o próximo ciclo");
  } catch (...) {
    // Only building the text can fail, for lack of memory; the file stays all the same.
  }
}

// Needs the original exception: LancarArquivo turns a std::bad_alloc into a std::runtime_error on
// its way out, and that would count as permanent here.
bool Transitoria(const std::exception& erro) {
  if (const auto* d = dynamic_cast<const db::Erro*>(&erro)) return d->Transitoria();
  return dynamic_cast<const plataforma::ErroArquivo*>(&erro) != nullptr ||
         dynamic_cast<const std::bad_alloc*>(&erro) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// TPreparo

TPreparo::TPreparo(db::Conexao& conexao, std::vector<TDeclaracao> declaracoes) : FDeclaracoes(std::move(declaracoes)) {
  std::vector<std::string> sqls;
  for (const TDeclaracao& d : FDeclaracoes) sqls.push_back(d.sql);
  // The task owns its copy of the SQL texts and never touches FDeclaracoes. Slot i of the result
  // belongs to declaration i, and a failed preparation is kept in its slot without stopping the
  // others.
  FFuturo = conexao.AoLado([sqls = std::move(sqls)](db::Conexao& c) {
    std::vector<TResultado> r(sqls.size());
    for (size_t i = 0; i < sqls.size(); ++i) {
      try {
        r[i].comando.emplace(c.Preparar(sqls[i]));
      } catch (...) {
        r[i].erro = std::current_exception();
      }
    }
    return r;
  });
}

TPreparo::~TPreparo() {
  // Without this wait, an early exit such as a failed validation would let the caller use the
  // connection while the task still prepares on it. Once Obter has taken the result the future is
  // no longer valid.
  if (FFuturo.valid()) FFuturo.wait();
}

db::Comando& TPreparo::Obter(size_t indice) {
  // A future yields its value only once, so the first call moves it into FResultados and later
  // calls read it there.
  if (!FResultados) FResultados.emplace(FFuturo.get());
  TResultado& r = FResultados->at(indice);
  if (r.comando) return *r.comando;
  const std::string& prefixo = FDeclaracoes[indice].prefixo;
  try {
    std::rethrow_exception(r.erro);
  } catch (const db::Erro& e) {
    throw db::Erro(prefixo + e.what(), e);
  } catch (const std::exception& e) {
    throw std::runtime_error(prefixo + e.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Catalogues

namespace detalhe {

std::string Localizar(const TCatalogo& catalogo) {
  return ArquivosXML::LocalizarArquivo(uDiretorios::DiretorioEnviar(), std::string(catalogo.documento) + ".xml");
}

void RegistrarTotal(const TCatalogo& catalogo, int total) noexcept {
  char texto[160];
  std::snprintf(texto, sizeof texto, "%s: Atualizados %d registro(s).", catalogo.documento, total);
  GravarLog(TTipoLog::ENVIAR, texto);
}

}  // namespace detalhe

// ---------------------------------------------------------------------------------------------
// Unit files

db::Conexao& TGravacao::Conexao() {
  // A statement run on the connection before this call is outside the file's transaction and is
  // not undone with it.
  if (!FTransacao) FTransacao.emplace(FConexao);
  return FConexao;
}

bool TGravacao::Detalhado() const {
  if (!FDetalhado) FDetalhado = uConfigIni::ConfigIni().Debug();
  return *FDetalhado;
}

void TGravacao::Linha(std::string texto) { FLinhas.push_back(std::move(texto)); }

void TGravacao::Confirmar() {
  // When Conexao was never called there is nothing to commit. If the commit raises, the reset
  // below is skipped and LancarArquivo does it.
  if (FTransacao) FTransacao->Confirmar();
  FTransacao.reset();
}

void TGravacao::RegistrarLinhas() noexcept {
  for (const std::string& linha : FLinhas) GravarLog(TTipoLog::ENVIAR, linha);
  FLinhas.clear();
}

void LancarArquivo(
    db::Conexao& conexao, const std::string& nome, const TUnidade& unidade,
    const std::function<void(const PArquivo&, const XMLDocumento::TContagemFilhos&, TGravacao&)>& gravar) {
  const std::string prefixo = std::string("\"") + unidade.rotina + "\": ";
  try {
    const PArquivo arquivo = Abrir(uDiretorios::DiretorioEnviar() + nome);
    if (!arquivo) return;
    const XMLDocumento::TContagemFilhos contagem = Validar(arquivo, unidade.schema);
    {
      TGravacao gravacao(conexao);
      try {
        gravar(arquivo, contagem, gravacao);
        gravacao.Confirmar();
      } catch (const std::exception& e) {
        gravacao.FTransacao.reset();  // rolled back before the file is judged
        // Only failures of `gravar` or of the commit arrive here. A file that fails validation
        // stays, whatever the flag says, because Validar runs outside this inner try.
        if (unidade.excluir_se_definitiva && !Transitoria(e)) Excluir(*arquivo);
        throw;
      }
      gravacao.RegistrarLinhas();
    }
    Excluir(*arquivo);
  } catch (const db::Erro& e) {
    throw db::Erro(prefixo + e.what(), e);
  } catch (const plataforma::ErroArquivo& e) {
    throw plataforma::ErroArquivo(prefixo + e.what());
  } catch (const std::exception& e) {
    throw std::runtime_error(prefixo + e.what());
  }
}

void LancarCada(const char* mascara, const std::string& prefixo, bool com_nome, const char* rotina,
                const std::function<void(const std::string&)>& lancar) noexcept {
  try {
    std::vector<std::string> lista;
    // The list is complete before the first file runs, so deleting files during the walk does not
    // disturb it.
    plataforma::ListarArquivos(uDiretorios::DiretorioEnviar() + mascara, lista);
    for (const std::string& caminho : lista) {
      const std::string nome = std::filesystem::path(caminho).filename().string();
      const std::string cabeca = com_nome ? prefixo + nome + " - " : prefixo;
      try {
        lancar(nome);
      } catch (const db::Erro& e) {
        GravarLog(TTipoLog::ERRO, cabeca + e.what());
        if (e.DeConexao()) return;  // nothing more can run on this connection in this cycle
      } catch (const std::exception& e) {
        GravarLog(TTipoLog::ERRO, cabeca + e.what());
      } catch (...) {
        GravarLog(TTipoLog::ERRO, cabeca + "erro desconhecido");
      }
    }
  } catch (const std::exception& e) {
    uFuncoes::GravarErroDaRotina(rotina, e.what());
  } catch (...) {
    uFuncoes::GravarErroDaRotina(rotina, "erro desconhecido");
  }
}

}  // namespace ImportarArquivo
