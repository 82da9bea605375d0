/*
 * Measures what one service cycle did and prints a health report for a person. A TCicloEmCurso
 * takes the log counters and the names waiting in ENVIAR when it is built, and its destructor
 * turns the differences into ciclo.ini and a systemd STATUS line, so the object has to live
 * exactly as long as the cycle it measures. MostrarEstado reads ciclo.ini and the pid mark back,
 * then checks the folder, the configuration and the databases. The two halves meet only in the
 * files under DiretorioEstado, so paths, section and key names must agree on both sides.
 */
#include "app/Estado.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

#include "export/EnviarContasCliente.h"
#include "export/EnviarCuponsFiscais.h"
#include "export/EnviarDAV.h"
#include "export/EnviarPreVenda.h"
#include "export/EnviarReducaoZ.h"
#include "export/EnviarTransacaoCartao.h"
#include "platform/Arquivos.h"
#include "platform/EventoNomeado.h"
#include "platform/Systemd.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "upgrade/dAtualizarBanco.h"

namespace Estado {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFormatoData = "dd/mm/yyyy hh:nn:ss";

// The names of the files waiting in ARQUIVOS/ENVIAR.
std::set<std::string> ArquivosEnviar() {
  std::set<std::string> r;
  std::error_code ec;
  // A folder that is missing or unreadable gives an empty or shortened set, not an exception. The
  // separate ec2 keeps a file that vanishes between listing and checking from ending the whole
  // walk.
  for (fs::directory_iterator it(uDiretorios::DiretorioEnviar(), ec), fim; !ec && it != fim; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_regular_file(ec2)) r.insert(it->path().filename().string());
  }
  return r;
}

// The documents waiting per kind: the rows each export selects, counted.
struct TPendencia {
  const char* tipo;
  // Pasted between parentheses as a subquery by MostrarEstado, so it has to be one complete SELECT
  // without a closing semicolon.
  const char* selecao;
};
constexpr TPendencia kPendencias[] = {
    {"cupons fiscais", EnviarCuponsFiscais::kSelecao},
    {"DAVs", EnviarDAV::kSelecao},
    {"pré-vendas", EnviarPreVenda::kSelecao},
    {"reduções Z", EnviarReducaoZ::kSelecao},
    {"transações de cartão", EnviarTransacaoCartao::kSelecao},
    {"contas de cliente", EnviarContasCliente::kSelecao},
};

// The divisions drop the remainder: 3599 s gives "59 min" and 172799 s gives "47 h". Days start at
// two, so the plural "dias" fits every value. A negative age, from a file time ahead of the clock,
// shows as "0 s".
std::string Idade(int64_t segundos) {
  if (segundos < 60) return std::to_string(std::max<int64_t>(segundos, 0)) + " s";
  if (segundos < 3600) return std::to_string(segundos / 60) + " min";
  if (segundos < 2 * 86400) return std::to_string(segundos / 3600) + " h";
  return std::to_string(segundos / 86400) + " dias";
}

}  // namespace

// Tries to create the folder on each call, so callers can build a path with no setup step. When
// the folder exists mkdir merely fails, and the path is returned all the same.
std::string DiretorioEstado() {
  const std::string pasta = uDiretorios::DiretorioAplicacao() + plataforma::kPastaEventos;
  ::mkdir(pasta.c_str(), 0750);
  return pasta + "/";
}
std::string ArquivoCiclo() { return DiretorioEstado() + "ciclo.ini"; }
std::string ArquivoServico() { return DiretorioEstado() + "servico.pid"; }

std::string TextoStatus(const DataHora::TDateTime& fim, uint64_t erros, uint64_t recebidos, uint64_t enviados) {
  return "último ciclo " + fim.Formatar("hh:nn:ss") + ", " + std::to_string(erros) + " erros, " +
         std::to_string(recebidos) + " arquivos recebidos, " + std::to_string(enviados) + " documentos enviados";
}

TCicloEmCurso::TCicloEmCurso() noexcept {
  try {
    // Whatever may throw stays inside the try, as the constructor is noexcept. A throw part way
    // leaves the later fields as they were initialised.
    FInicio = DataHora::Agora();
    FErros = uFuncoes::ErrosGravados();
    FEnviados = uFuncoes::LinhasGravadas(uFuncoes::TTipoLog::RECEBER);
    FArquivos = ArquivosEnviar();
  } catch (...) {
    // Out of memory: the figures of this cycle are what could be had.
  }
}

TCicloEmCurso::~TCicloEmCurso() {
  try {
    const DataHora::TDateTime fim = DataHora::Agora();
    const uint64_t erros = uFuncoes::ErrosGravados() - FErros;
    // Documents sent are measured by the growth of the RECEBER log lines, so changing what is
    // logged under that kind changes this figure.
    const uint64_t enviados = uFuncoes::LinhasGravadas(uFuncoes::TTipoLog::RECEBER) - FEnviados;
    const std::set<std::string> agora = ArquivosEnviar();
    // Counts the names present at the start and gone at the end: {a, b, c} before and {b, d} after
    // gives 2. A file that arrives and leaves within the cycle is in neither set and is not
    // counted.
    const uint64_t recebidos = static_cast<uint64_t>(
        std::count_if(FArquivos.begin(), FArquivos.end(), [&](const std::string& a) { return !agora.count(a); }));
    const std::string texto =
        "[CICLO]\n"
        "Inicio=" +
        FInicio.Formatar(kFormatoData) +
        "\n"
        "Fim=" +
        fim.Formatar(kFormatoData) +
        "\n"
        "Erros=" +
        std::to_string(erros) +
        "\n"
        "ArquivosRecebidos=" +
        std::to_string(recebidos) +
        "\n"
        "DocumentosEnviados=" +
        std::to_string(enviados) + "\n";
    // The state file first, so that whoever hears the STATUS line finds the same cycle there.
    try {
      // A failed write has its own catch so that the STATUS line still goes out. Its log line
      // comes after erros was computed, so it is not in the figures being reported.
      plataforma::GravarArquivoAtomico(ArquivoCiclo(), texto, 0640);
    } catch (const std::exception& e) {
      uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, std::string(">>> ERRO \"Estado\": ") + e.what());
    }
    plataforma::NotificarSystemd("STATUS=" + TextoStatus(fim, erros, recebidos, enviados));
  } catch (...) {
    // Out of memory: this cycle's figures are not recorded.
  }
}

std::optional<plataforma::TMarcaExecucao> MarcarServico() {
  // MostrarEstado passes the same path to ProcessoEmExecucao; if the two differed, a running
  // service would be reported as stopped.
  return plataforma::TMarcaExecucao::Marcar(ArquivoServico());
}

// The charset is a parameter because the two databases are opened with different ones, WIN1252 and
// ISO8859_1.
db::ParametrosConexao ParametrosDe(const uConfigIni::TConfigFile_Conexao& secao, db::CharSet charset,
                                   int limite_conexao) {
  db::ParametrosConexao p;
  p.host = secao.Ip();
  p.porta = secao.Porta();
  p.caminho = secao.Caminho();
  p.usuario = "sysdba";
  p.senha = secao.Senha();
  p.charset = charset;
  p.limites.conexao = limite_conexao;
  p.nome = secao.NomeBanco();
  return p;
}

int MostrarEstado(std::ostream& saida) {
  bool saudavel = true;
  std::vector<std::string> problemas;
  // Keeps the verdict and the list in step: whatever is listed as a problem also makes the exit
  // code 1.
  auto problema = [&](std::string texto) {
    saudavel = false;
    problemas.push_back(std::move(texto));
  };

  // The service.
  if (const std::optional<long> pid = plataforma::ProcessoEmExecucao(ArquivoServico())) {
    saida << "Serviço: em execução (processo " << *pid << ")\n";
  } else {
    saida << "Serviço: parado\n";
    problema("o serviço não está em execução");
  }

  // The last cycle.
  const uConfigIni::TIniFile ciclo(ArquivoCiclo());
  // The empty default makes a missing file and a missing key look alike: both mean that no cycle
  // was recorded.
  const std::string fim = ciclo.ReadString("CICLO", "Fim", "");
  if (fim.empty()) {
    saida << "Último ciclo: nenhum registrado\n";
    problema("nenhum ciclo registrado");
  } else {
    // The default of -1 is not 0, so a record without its error count is reported as a problem and
    // not as a clean cycle.
    const int erros = ciclo.ReadInteger("CICLO", "Erros", -1);
    saida << "Último ciclo: início " << ciclo.ReadString("CICLO", "Inicio", "?") << ", fim " << fim << ", "
          << (erros == 0 ? "sem erros" : std::to_string(erros) + " erros") << ", "
          << ciclo.ReadInteger("CICLO", "ArquivosRecebidos", 0) << " arquivos recebidos, "
          << ciclo.ReadInteger("CICLO", "DocumentosEnviados", 0) << " documentos enviados\n";
    if (erros != 0) problema("o último ciclo registrou erros: veja LOG/" + uFuncoes::NomeArquivoLog(DataHora::Agora()));
  }

  // Files waiting.
  {
    size_t n = 0;
    std::optional<fs::file_time_type> mais_antigo;
    std::error_code ec;
    for (fs::directory_iterator it(uDiretorios::DiretorioEnviar(), ec), f; !ec && it != f; it.increment(ec)) {
      std::error_code ec2;
      if (!it->is_regular_file(ec2)) continue;
      ++n;
      const fs::file_time_type t = it->last_write_time(ec2);
      // A file whose time cannot be read still counts in n but has no say in the age.
      if (!ec2 && (!mais_antigo || t < *mais_antigo)) mais_antigo = t;
    }
    saida << "Arquivos aguardando em ARQUIVOS/ENVIAR: " << n;
    if (mais_antigo) {
      const auto idade =
          std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - *mais_antigo);
      saida << " (o mais antigo há " << Idade(idade.count()) << ")";
    }
    saida << "\n";
  }

  // config.ini: missing or unreadable, the service runs on defaults it was not meant to.
  const std::string problema_config = uConfigIni::ConfigIni().VerificarArquivo();
  if (!problema_config.empty()) {
    saida << "Configuração: " << problema_config << "\n";
    problema(problema_config);
  }

  // The databases.
  uConfigIni::TConfigFile& config = uConfigIni::ConfigIni();
  {
    const uConfigIni::TConfigFile_Conexao& secao = config.Conexao();
    saida << "Banco [BANCO_DADOS] " << secao.GetStringConexao() << ": ";
    try {
      db::Conexao c(ParametrosDe(secao, db::CharSet::WIN1252, 5));
      c.Abrir();
      saida << "responde";
      try {
        db::Consulta q = c.Abrir("SELECT VERSAO_BANCO FROM TB_CONTROLE");
        // An empty TB_CONTROLE reads as version 0. A differing or unreadable version is only
        // printed; it adds no problem and leaves the exit code alone.
        const int versao = q.Eof() ? 0 : static_cast<int>(q.Inteiro("VERSAO_BANCO"));
        saida << ", versão do esquema " << versao;
        if (versao != dAtualizarBanco::kVersaoSuportada) {
          saida << " (o serviço suporta " << dAtualizarBanco::kVersaoSuportada << ")";
        }
      } catch (const std::exception& e) {
        saida << ", versão do esquema desconhecida (" << e.what() << ")";
      }
      saida << "\nDocumentos aguardando exportação:\n";
      for (const TPendencia& p : kPendencias) {
        saida << "  " << p.tipo << ": ";
        try {
          // Each kind has its own try, so one failing selection costs only its own figure and the
          // remaining kinds are still counted.
          db::Consulta q = c.Abrir(std::string("SELECT COUNT(*) AS N FROM (") + p.selecao + ")");
          saida << q.Inteiro("N") << "\n";
        } catch (const std::exception& e) {
          saida << "não foi possível contar (" << e.what() << ")\n";
          problema(std::string("não foi possível contar ") + p.tipo);
        }
      }
      c.Fechar();
    } catch (const std::exception& e) {
      saida << "não responde (" << e.what() << ")\n";
      problema("o banco [BANCO_DADOS] não responde");
    }
  }
  if (config.Orvendo().Utilizar()) {
    const uConfigIni::TConfigFile_Orvendo& secao = config.Orvendo();
    saida << "Banco [ORVENDO] " << secao.GetStringConexao() << ": ";
    try {
      db::Conexao c(ParametrosDe(secao, db::CharSet::ISO8859_1, 5));
      c.Abrir();
      c.Fechar();
      // Written only after opening and closing both succeeded, so a failure in either prints just
      // the "não responde" text.
      saida << "responde\n";
    } catch (const std::exception& e) {
      saida << "não responde (" << e.what() << ")\n";
      problema("o banco [ORVENDO] não responde");
    }
  }

  if (saudavel) {
    saida << "Situação: saudável\n";
  } else {
    saida << "Situação: com problemas:";
    for (const std::string& p : problemas) saida << "\n  - " << p;
    saida << "\n";
  }
  return saudavel ? 0 : 1;
}

}  // namespace Estado
