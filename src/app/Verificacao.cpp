/*
 * Checks an installation and prints OK and FALHA lines, the latter with the action to take. The
 * checks share one TRelatorio, which writes to the stream and remembers whether a failure
 * occurred; that memory decides the closing line and the exit code. A failed check does not stop
 * the later ones, except that permissions and keys are skipped when config.ini cannot be used.
 * Folder rights are asked as the service user when that account exists, otherwise as the current
 * process.
 */
#include "app/Verificacao.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/EstadoServico.h"
#include "app/Instalacao.h"
#include "backoffice/Orvendo.Receber.Operadores.h"
#include "base/uTexto.h"
#include "db/Firebird.h"
#include "exchange/ArquivosXML.h"
#include "exchange/ValidacaoXML.h"
#include "import/ReceberClientes.h"
#include "import/ReceberDAV.h"
#include "import/ReceberEstoque.h"
#include "import/ReceberFinalizadoras.h"
#include "import/ReceberOperadores.h"
#include "import/ReceberParcelamentos.h"
#include "import/ReceberPreVenda.h"
#include "import/ReceberProdutos.h"
#include "platform/Arquivos.h"
#include "platform/EventoNomeado.h"
#include "platform/Usuarios.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"

namespace Verificacao {

namespace {

// ISC codes worth a hint of their own.
constexpr intptr_t kIscLogin = 335544472;        // user name and password not defined
constexpr intptr_t kIscIoError = 335544344;      // I/O error (no such database file)
constexpr intptr_t kIscNetwork = 335544721;      // unable to complete network request
constexpr intptr_t kIscBadDbFormat = 335544323;  // not a valid database

// FFalhas goes from false to true and is not set back, so one failure among many successes still
// makes Falhou true. The stream is held by reference and must outlive the report.
class TRelatorio {
 public:
  explicit TRelatorio(std::ostream& saida) : FSaida(saida) {}
  void Ok(const std::string& texto) { FSaida << "OK    " << texto << "\n"; }
  void Falha(const std::string& texto, const std::string& acao) {
    FFalhas = true;
    FSaida << "FALHA " << texto << " -> " << acao << "\n";
  }
  bool Falhou() const { return FFalhas; }

 private:
  std::ostream& FSaida;
  bool FFalhas = false;
};

}  // namespace

// The flag existe tells the checks which user they hold: the installed service account, or the
// process's own user standing in for it. The ownership test on config.ini applies to the first
// case.
TUsuario UsuarioServico() {
  if (std::optional<plataforma::TUsuarioSistema> u = plataforma::UsuarioPorNome(kUsuarioServico)) return {*u, true};
  return {plataforma::UsuarioDoProcesso(), false};
}

namespace {

// --- config.ini -------------------------------------------------------------------------------

bool VerificarArquivo(TRelatorio& r, const uConfigIni::TConfigFile& config) {
  const std::string arquivo = config.FileName();
  const std::string problema = config.VerificarArquivo();
  if (!problema.empty()) {
    r.Falha(problema, "crie o config.ini a partir de config.ini.exemplo, em texto (UTF-8 ou ANSI)");
    return false;
  }
  // A file that reads well but has no entries also returns false: VerificarChaves would find
  // nothing to object to and report the keys as known.
  if (config.Entradas().empty()) {
    r.Falha("Arquivo de configuração \"" + arquivo + "\" está vazio",
            "preencha ao menos [BANCO_DADOS] Caminho e Senha (veja config.ini.exemplo)");
    return false;
  }
  r.Ok("config.ini encontrado: " + arquivo);
  return true;
}

// The one file can give two separate findings: rights too open, and the wrong owner. The owner
// matters because at mode 600 nobody else but root can read the file, so one left to root shuts
// the service user out.
void VerificarPermissao(TRelatorio& r, const uConfigIni::TConfigFile& config, const TUsuario& usuario) {
  const std::string arquivo = config.FileName();
  const std::string problema = config.ProblemaDePermissao(false);
  bool ok = true;
  if (!problema.empty()) {
    r.Falha(problema, "chmod 600 \"" + arquivo + "\"");
    ok = false;
  }
  if (usuario.existe) {
    const plataforma::TEntrada e = plataforma::ExaminarEntrada(arquivo, true);
    if (e.erro == 0 && e.dono != usuario.uid) {
      r.Falha("config.ini não pertence ao usuário do serviço, " + usuario.nome + ", que então não o lê",
              "chown " + usuario.nome + ": \"" + arquivo + "\"");
      ok = false;
    }
  }
  if (ok) r.Ok("config.ini legível só pelo dono");
}

// An entry with an empty key is a section heading. Keys under an unknown section are not reported
// one by one, since the heading already was: [GERAIS] with three keys gives one FALHA.
void VerificarChaves(TRelatorio& r, const uConfigIni::TConfigFile& config) {
  bool ok = true;
  for (const uConfigIni::TIniFile::TEntrada& e : config.Entradas()) {
    const std::string linha = " (linha " + std::to_string(e.linha) + ")";
    if (e.chave.empty()) {
      if (!uConfigIni::SecaoConhecida(e.secao)) {
        r.Falha("seção [" + e.secao + "] desconhecida" + linha, "as seções são [GERAL], [BANCO_DADOS] e [ORVENDO]");
        ok = false;
      }
    } else if (e.secao.empty()) {
      r.Falha("chave " + e.chave + " fora de qualquer seção" + linha, "ponha-a sob a seção a que pertence");
      ok = false;
    } else if (uConfigIni::SecaoConhecida(e.secao) && !uConfigIni::ChaveConhecida(e.secao, e.chave)) {
      r.Falha("chave " + e.chave + " desconhecida em [" + e.secao + "]" + linha,
              "confira a grafia; o serviço ignora esta chave e usa o valor padrão da que faltar");
      ok = false;
    }
  }
  if (ok) r.Ok("seções e chaves conhecidas");
}

// An absent or blank key stands for the default and is no failure. Otherwise the text must parse
// and then lie from 1 to kIntervaloMaximo: "abc" fails the parse, while "0" and "-5" parse and
// fail the range, which is why the parse accepts wider bounds than the range.
void VerificarIntervalo(TRelatorio& r, const uConfigIni::TConfigFile& config) {
  const std::string texto = config.ReadString("GERAL", "IntervaloMonitoracao", "");
  if (texto.empty()) {
    r.Ok("IntervaloMonitoracao: padrão, 30 segundos");
    return;
  }
  const std::optional<int64_t> v = uTexto::TextoParaInteiro(texto, INT32_MIN, INT32_MAX);
  if (!v) {
    r.Falha("IntervaloMonitoracao \"" + texto + "\" não é um número inteiro; vale o padrão, 30 segundos",
            "escreva os segundos entre ciclos, por exemplo IntervaloMonitoracao=30");
  } else if (*v < 1 || *v > kIntervaloMaximo) {
    r.Falha(
        "IntervaloMonitoracao " + std::to_string(*v) + " fora de 1 a " + std::to_string(kIntervaloMaximo) + " segundos",
        "escreva os segundos entre ciclos, por exemplo IntervaloMonitoracao=30");
  } else {
    r.Ok("IntervaloMonitoracao: " + std::to_string(*v) + " segundos");
  }
}

// --- databases ------------------------------------------------------------------------------

std::string Dica(const std::exception& e, const std::string& secao) {
  // Another kind of exception leaves d null and the code 0, which matches none of the constants
  // and ends at the general hint.
  const auto* d = dynamic_cast<const db::Erro*>(&e);
  const intptr_t codigo = d ? d->Codigo() : 0;
  if (codigo == kIscLogin) return "confira Senha em [" + secao + "] (a do usuário sysdba do servidor)";
  if (codigo == kIscIoError || codigo == kIscBadDbFormat) {
    return "confira Caminho em [" + secao + "]: o arquivo do banco, como o servidor o vê";
  }
  // Tested after the codes above, so a refused login or a bad path keeps its own hint even if
  // DeConexao also holds for it.
  if (codigo == kIscNetwork || (d && d->DeConexao())) {
    return "confira Ip e Porta em [" + secao + "] e se o servidor Firebird está em execução";
  }
  return "confira Ip, Porta, Caminho e Senha em [" + secao + "]";
}

// Tries a real session: reach the server, attach as sysdba and run a statement. An exception on
// the way becomes a line of the report, so the checks that follow still run.
void VerificarBanco(TRelatorio& r, const uConfigIni::TConfigFile_Conexao& secao, const std::string& nome,
                    db::CharSet charset) {
  const std::string destino = "banco [" + nome + "] " + secao.GetStringConexao();
  // Stops before any connection attempt, so the report names the key to fill in instead of a
  // server's refusal.
  if (secao.Senha().empty()) {
    r.Falha(destino + ": Senha ausente", "escreva em [" + nome + "] Senha= a senha do usuário sysdba");
    return;
  }
  try {
    db::Conexao c(EstadoServico::ParametrosDe(secao, charset, 10));
    c.Abrir();
    // RDB$DATABASE is a Firebird system table with a single row, so the query needs no table of
    // the application.
    c.Consultar("SELECT 1 AS UM FROM RDB$DATABASE").Fechar();
    c.Fechar();
    r.Ok(destino + " responde ao usuário sysdba");
  } catch (const std::exception& e) {
    r.Falha(destino + " não responde: " + e.what(), Dica(e, nome));
  }
}

// Unscrambles the back office's passwords with ChaveSenha, as the user import will, and says
// whether the key fits. A back office that does not answer is reported by its own check.
void VerificarChaveSenha(TRelatorio& r, const uConfigIni::TConfigFile& config) {
  db::Conexao c(EstadoServico::ParametrosDe(config.Orvendo(), db::CharSet::ISO8859_1, 10));
  try {
    c.Abrir();
  } catch (const std::exception&) {
    return;
  }
  try {
    const int64_t n = Orvendo::Receber::Operadores::ConferirChave(c, config.Orvendo().ChaveSenha());
    r.Ok("ChaveSenha decifra as senhas dos " + std::to_string(n) + " usuários da retaguarda");
  } catch (const db::Erro& e) {
    // A database error says nothing about the key, so it is caught ahead of the general handler,
    // whose advice is to correct ChaveSenha.
    r.Falha(std::string("os usuários da retaguarda (TBUSUARIO) não puderam ser lidos para conferir ChaveSenha: ") +
                e.what(),
            "confira o banco [ORVENDO]");
  } catch (const std::exception& e) {
    r.Falha(e.what(),
            "escreva em [ORVENDO] ChaveSenha= a chave da retaguarda exatamente como ela é, "
            "com maiúsculas e minúsculas");
  }
  // Reached after success and after either handler, since neither returns.
  c.Fechar();
}

// --- schemas --------------------------------------------------------------------------------

// The schemas of the incoming kinds, as the imports name them.
std::vector<std::string> Schemas() {
  // The five kDocumento constants gain ".xsd" here; the three kSchema constants are used as they
  // stand, which makes eight names.
  std::vector<std::string> r;
  for (const char* documento :
       {ReceberOperadores::kDocumento, ReceberParcelamentos::kDocumento, ReceberFinalizadoras::kDocumento,
        ReceberClientes::kDocumento, ReceberProdutos::kDocumento})
    r.push_back(std::string(documento) + ".xsd");
  for (const char* schema : {ReceberEstoque::kSchema, ReceberPreVenda::kSchema, ReceberDAV::kSchema})
    r.push_back(schema);
  return r;
}

void VerificarSchemas(TRelatorio& r) {
  const std::string pasta = uDiretorios::DiretorioAplicacao() + "SCHEMAS/";
  bool ok = true;
  const std::vector<std::string> schemas = Schemas();
  for (const std::string& nome : schemas) {
    const std::string caminho = ArquivosXML::LocalizarArquivo(pasta, nome);
    if (caminho.empty()) {
      r.Falha("schema " + nome + " ausente em " + pasta, "copie-o para essa pasta (vem com o back office)");
      ok = false;
      // With no path there is nothing to load, and going on would risk a second failure for the
      // same schema.
      continue;
    }
    const std::string erro = ValidacaoXML::ErroDoSchema(caminho);
    if (!erro.empty()) {
      r.Falha(std::string("schema ") + caminho + " não carrega: " + erro, "substitua-o pelo schema correto");
      ok = false;
    }
  }
  if (ok) r.Ok("schemas dos " + std::to_string(schemas.size()) + " tipos de arquivo recebidos presentes e válidos");
}

// --- folders --------------------------------------------------------------------------------

// Whether the user may create and remove files in the folder (or, when it is missing, in the
// nearest folder above it that exists: the service creates the rest), asked as that user when it
// exists (PodeGravarNasPastas), else as this process.
std::vector<bool> Gravaveis(const std::vector<std::string>& pastas, const TUsuario& usuario) {
  // A missing folder counts as the nearest one above it; anything else in the way (a file where a
  // folder should be) is checked as it is, and fails.
  auto existente = [](std::string p) {
    // Climbs one level per turn: "/srv/x/ARQUIVOS/TMP/" loses its last slash and is then cut after
    // the previous one, to "/srv/x/ARQUIVOS/". It stops at the first entry whose error is not
    // ENOENT, or at "/", where the length is 1.
    while (p.size() > 1 && plataforma::ExaminarEntrada(p, true).erro == ENOENT) {
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      // When no slash is left, rfind gives npos and npos + 1 wraps to 0, so the text becomes empty
      // and the loop ends.
      p = p.substr(0, p.rfind('/') + 1);
    }
    return p;
  };
  // Targets keep the order of the folders asked about, and two missing folders may share one
  // target. Do not sort or merge them: callers read the answers by index.
  std::vector<std::string> alvos;
  for (const std::string& p : pastas) alvos.push_back(existente(p));
  if (usuario.existe) return plataforma::PodeGravarNasPastas(usuario, alvos);
  std::vector<bool> r(alvos.size(), false);
  for (size_t i = 0; i < alvos.size(); ++i) r[i] = plataforma::PodeGravarNaPasta(alvos[i]);
  return r;
}

void VerificarPastas(TRelatorio& r, const TUsuario& usuario) {
  const std::string base = uDiretorios::DiretorioAplicacao();
  const std::vector<std::string> nomes = {
      "LOG", "ARQUIVOS", "ARQUIVOS/ENVIAR", "ARQUIVOS/RECEBER", "ARQUIVOS/TMP", plataforma::kPastaEventos};
  std::vector<std::string> pastas;
  for (const std::string& n : nomes) pastas.push_back(base + n + "/");
  const std::vector<bool> ok = Gravaveis(pastas, usuario);
  bool todas = true;
  for (size_t i = 0; i < pastas.size(); ++i) {
    if (!ok[i]) {
      todas = false;
      r.Falha("pasta " + pastas[i] + " não pode ser gravada pelo usuário " + usuario.nome,
              "chown -R " + usuario.nome + ": \"" + pastas[i] + "\" (crie-a se faltar)");
    }
  }
  // The cycle lock lives in the base folder itself.
  const std::string trava = base + "ciclo.lock";
  const plataforma::TEntrada e = plataforma::ExaminarEntrada(trava, true);
  // An existing lock is judged by itself. A missing one needs write access to the base folder,
  // where it would be created; a single folder is asked about, hence index 0.
  const bool trava_ok = e.erro == 0 ? (!usuario.existe || e.dono == usuario.uid || plataforma::PodeGravar(trava))
                                    : Gravaveis({base}, usuario)[0];
  if (!trava_ok) {
    todas = false;
    r.Falha("a trava " + trava + " não pode ser criada ou aberta pelo usuário " + usuario.nome,
            "touch \"" + trava + "\" && chown " + usuario.nome + ": \"" + trava + "\"");
  }
  if (todas) r.Ok("pastas de trabalho graváveis pelo usuário " + usuario.nome);
}

// The folders shared with the back office, when the service user exists (an installation as
// the package or /INSTALL makes it).
void VerificarTroca(TRelatorio& r, const TUsuario& usuario) {
  // PrepararBase sets up no shared folders without a service user, so there is no layout to
  // compare.
  if (!usuario.existe) return;
  const std::vector<std::string> problemas = Instalacao::ProblemasDeTroca(usuario);
  for (const std::string& p : problemas) r.Falha(p, Instalacao::ComoRepararTroca());
  if (problemas.empty()) {
    r.Ok(std::string("pastas de troca ARQUIVOS/ENVIAR e ARQUIVOS/RECEBER compartilhadas com o grupo ") +
         kGrupoRetaguarda);
  }
}

}  // namespace

int VerificarInstalacao(std::ostream& saida) {
  TRelatorio r(saida);
  uConfigIni::TConfigFile& config = uConfigIni::ConfigIni();
  const TUsuario usuario = UsuarioServico();
  // The interval, folder, schema and database checks do not depend on this result, so one run can
  // show several unrelated problems.
  if (VerificarArquivo(r, config)) {
    VerificarPermissao(r, config, usuario);
    VerificarChaves(r, config);
  }
  VerificarIntervalo(r, config);
  // The folders first: their check forks, best done before the database client starts threads.
  VerificarPastas(r, usuario);
  VerificarTroca(r, usuario);
  VerificarSchemas(r);
  VerificarBanco(r, config.Conexao(), "BANCO_DADOS", db::CharSet::WIN1252);
  // The second database is checked when the configuration says it is used. The key test must
  // follow this one, because it stays silent about a server it cannot reach.
  if (config.Orvendo().Utilizar()) VerificarBanco(r, config.Orvendo(), "ORVENDO", db::CharSet::ISO8859_1);
  if (config.Orvendo().Utilizar()) VerificarChaveSenha(r, config);
  saida << (r.Falhou() ? "Há falhas: corrija-as e rode --verificar de novo.\n"
                       : "Instalação verificada: tudo certo.\n");
  return r.Falhou() ? 1 : 0;
}

}  // namespace Verificacao
