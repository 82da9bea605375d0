/*
 * Measures what each service cycle did and reports the state of the service as text or as JSON.
 * TCicloEmCurso brackets a cycle: it takes counters and file names when built, and when destroyed
 * writes the differences to ciclo.ini and then to systemd. For the report, Levantar gathers
 * everything into a TRelatorio, asking ConsultarBanco about each database, and only then does
 * EscreverTexto or EscreverJson put it into words. The writers query nothing themselves, so both
 * formats tell the same facts, and the verdict depends solely on whether the problem list is
 * empty.
 */
#include "app/EstadoServico.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

#include "base/uTexto.h"
#include "export/EnviarContasCliente.h"
#include "export/EnviarCuponsFiscais.h"
#include "export/EnviarDAV.h"
#include "export/EnviarPreVenda.h"
#include "export/EnviarReducaoZ.h"
#include "export/EnviarTransacaoCartao.h"
#include "platform/Arquivos.h"
#include "platform/EventoNomeado.h"
#include "platform/Systemd.h"
#include "service/ConexaoConfigurada.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "upgrade/dAtualizarBanco.h"

namespace EstadoServico {

namespace {

namespace fs = std::filesystem;

// Here mm is the month and nn the minutes. JsonDataHora has to parse what is written in this form,
// so a change here must still suit TextoParaDataHora.
constexpr const char* kFormatoData = "dd/mm/yyyy hh:nn:ss";

// The names of the files waiting in ARQUIVOS/ENVIAR.
std::set<std::string> ArquivosEnviar() {
  std::set<std::string> r;
  std::error_code ec;
  // Errors end the walk without an exception, so a missing folder counts as having no files. An
  // entry that cannot be checked is skipped through ec2, which leaves the loop's own ec untouched.
  for (fs::directory_iterator it(uDiretorios::DiretorioEnviar(), ec), fim; !ec && it != fim; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_regular_file(ec2)) r.insert(it->path().filename().string());
  }
  return r;
}

// The documents waiting per kind: the rows each export selects, counted.
struct TPendencia {
  const char* tipo;   // as the text says it
  const char* chave;  // its field in the JSON
  // Becomes a subquery inside SELECT COUNT(*), so it must be a single SELECT that can stand
  // between parentheses.
  const char* selecao;
};
// The order matters beyond display: TBanco::pendentes and erros_pendentes are matched to this
// table by index, and both writers look the names up by that index.
constexpr TPendencia kPendencias[] = {
    {"cupons fiscais", "cupons_fiscais", EnviarCuponsFiscais::kSelecao},
    {"DAVs", "davs", EnviarDAV::kSelecao},
    {"pré-vendas", "pre_vendas", EnviarPreVenda::kSelecao},
    {"reduções Z", "reducoes_z", EnviarReducaoZ::kSelecao},
    {"transações de cartão", "transacoes_cartao", EnviarTransacaoCartao::kSelecao},
    {"contas de cliente", "contas_cliente", EnviarContasCliente::kSelecao},
};

// Whole units only, rounded down: 119 s gives "1 min", 90000 s gives "25 h" and 172800 s gives "2
// dias". Hours run up to 47, so a singular day never has to be written.
std::string Idade(int64_t segundos) {
  if (segundos < 60) return std::to_string(std::max<int64_t>(segundos, 0)) + " s";
  if (segundos < 3600) return std::to_string(segundos / 60) + " min";
  if (segundos < 2 * 86400) return std::to_string(segundos / 3600) + " h";
  return std::to_string(segundos / 86400) + " dias";
}

}  // namespace

std::string DiretorioEstado() {
  const std::string pasta = uDiretorios::DiretorioAplicacao() + plataforma::kPastaEventos;
  plataforma::CriarPasta(pasta, 0750);  // there already, as a rule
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
    FInicio = DataHora::Agora();
    FErros = uFuncoes::ErrosGravados();
    FEnviados = uFuncoes::LinhasGravadas(uFuncoes::TTipoLog::RECEBER);
    // Taken last, so if listing the files throws, the start time and both counters are already in
    // place.
    FArquivos = ArquivosEnviar();
  } catch (...) {
    // Out of memory: the figures of this cycle are what could be had.
  }
}

TCicloEmCurso::~TCicloEmCurso() {
  try {
    const DataHora::TDateTime fim = DataHora::Agora();
    const uint64_t erros = uFuncoes::ErrosGravados() - FErros;
    // The figure is the number of RECEBER lines logged since the constructor ran, not a count made
    // by the exports themselves.
    const uint64_t enviados = uFuncoes::LinhasGravadas(uFuncoes::TTipoLog::RECEBER) - FEnviados;
    const std::set<std::string> agora = ArquivosEnviar();
    // A file counts as received when its name was there at the start and is gone now. With {a, b}
    // before and {b, c} after the result is 1; c, which arrived meanwhile, waits for a later cycle
    // to count it.
    const uint64_t recebidos = static_cast<uint64_t>(
        std::count_if(FArquivos.begin(), FArquivos.end(), [&](const std::string& a) { return !agora.count(a); }));
    // Levantar reads these keys back by name, and a renamed key would silently fall to its default
    // there: "Fim" to no cycle at all, "Erros" to -1.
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
      // The inner try keeps a full disk or a denied folder from costing the STATUS line as well.
      // The error is logged after erros was taken, so this cycle's own figure does not include it.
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
  // Levantar looks for the running process through the same ArquivoServico path, so the mark and
  // the query must keep sharing it.
  return plataforma::TMarcaExecucao::Marcar(ArquivoServico());
}

db::ParametrosConexao ParametrosDe(const uConfigIni::TConfigFile_Conexao& secao, db::CharSet charset,
                                   int limite_conexao) {
  // The settings come from ConexaoConfigurada; only the connection limit is replaced, so that the
  // report can use a short one of its own.
  db::ParametrosConexao p = ConexaoConfigurada::Parametros(secao, charset);
  p.limites.conexao = limite_conexao;
  return p;
}

namespace {

// What --estado tells, gathered once and then written as text or as JSON.
struct TBanco {
  std::string secao;    // BANCO_DADOS or ORVENDO
  std::string conexao;  // as config.ini names it (host/port:path)
  bool responde = false;
  std::string erro;                               // why it does not answer
  std::optional<int> versao;                      // schema version read (point of sale only)
  std::string erro_versao;                        // why it could not be read
  // Grows in step with erros_pendentes, one entry in each per kind. An entry without a value means
  // that the count failed, which is not the same as a count of 0.
  std::vector<std::optional<int64_t>> pendentes;  // per kPendencias, empty when not counted
  std::vector<std::string> erros_pendentes;       // why a kind could not be counted
};

struct TRelatorio {
  std::optional<long> pid;  // the running service's process
  bool ciclo = false;       // a cycle has been recorded
  std::string inicio, fim;  // as ciclo.ini holds them
  // Stays -1 when ciclo.ini holds no error count, which Levantar treats as a problem because it is
  // not 0.
  int erros = -1;
  int64_t recebidos = 0, enviados = 0;
  size_t aguardando = 0;
  std::optional<int64_t> idade;  // of the oldest waiting file, in seconds
  std::string configuracao;      // what is wrong with config.ini, if anything
  std::vector<TBanco> bancos;
  std::vector<std::string> problemas;
  // Derived from the list and not stored, so the verdict cannot drift from the problems shown.
  bool Saudavel() const { return problemas.empty(); }
};

// Never lets a database failure reach the caller as a std::exception: the reason goes into the
// TBanco and a short line into the shared problemas. With ponto_de_venda false it only opens and
// closes the connection, so the version and the pending lists stay empty.
TBanco ConsultarBanco(const uConfigIni::TConfigFile_Conexao& secao, const char* nome, db::CharSet charset,
                      bool ponto_de_venda, std::vector<std::string>& problemas) {
  TBanco b;
  b.secao = nome;
  b.conexao = secao.GetStringConexao();
  try {
    db::Conexao c(ParametrosDe(secao, charset, 5));
    c.Abrir();
    b.responde = true;
    if (ponto_de_venda) {
      try {
        db::Consulta q = c.Consultar("SELECT VERSAO_BANCO FROM TB_CONTROLE");
        // A control table without rows gives version 0, as opposed to no value, which means that
        // the query failed. Neither case is added to problemas.
        b.versao = q.Eof() ? 0 : static_cast<int>(q.Inteiro("VERSAO_BANCO"));
      } catch (const std::exception& e) {
        b.erro_versao = e.what();
      }
      for (const TPendencia& p : kPendencias) {
        try {
          db::Consulta q = c.Consultar(std::string("SELECT COUNT(*) AS N FROM (") + p.selecao + ")");
          // The value is read before the vector grows, so if Inteiro throws nothing has been added
          // yet and the catch below adds the one entry for this kind.
          b.pendentes.emplace_back(q.Inteiro("N"));
          b.erros_pendentes.emplace_back();
        } catch (const std::exception& e) {
          // The empty entry holds the place of the failed kind. Without it the later counts would
          // move up one index and appear under the wrong names.
          b.pendentes.emplace_back();
          b.erros_pendentes.emplace_back(e.what());
          problemas.push_back(std::string("não foi possível contar ") + p.tipo);
        }
      }
    }
    c.Fechar();
  } catch (const std::exception& e) {
    // Undoes the true set after Abrir, for a failure that comes later, such as in Fechar; the
    // writers then show erro.
    b.responde = false;
    b.erro = e.what();
    problemas.push_back(std::string("o banco [") + nome + "] não responde");
  }
  return b;
}

// Problems are added in the order of the checks, and both writers list them in that order. A
// failed check does not stop the ones after it.
TRelatorio Levantar() {
  TRelatorio r;
  r.pid = plataforma::ProcessoEmExecucao(ArquivoServico());
  if (!r.pid) r.problemas.push_back("o serviço não está em execução");

  const uConfigIni::TIniFile ciclo(ArquivoCiclo());
  r.fim = ciclo.ReadString("CICLO", "Fim", "");
  // An empty Fim stands for a missing file as well as a missing key; the other fields then keep
  // their initial values and the writers do not show them.
  r.ciclo = !r.fim.empty();
  if (!r.ciclo) {
    r.problemas.push_back("nenhum ciclo registrado");
  } else {
    r.inicio = ciclo.ReadString("CICLO", "Inicio", "?");
    r.erros = ciclo.ReadInteger("CICLO", "Erros", -1);
    r.recebidos = ciclo.ReadInteger("CICLO", "ArquivosRecebidos", 0);
    r.enviados = ciclo.ReadInteger("CICLO", "DocumentosEnviados", 0);
    if (r.erros != 0) {
      r.problemas.push_back("o último ciclo registrou erros: veja LOG/" + uFuncoes::NomeArquivoLog(DataHora::Agora()));
    }
  }

  std::optional<fs::file_time_type> mais_antigo;
  std::error_code ec;
  for (fs::directory_iterator it(uDiretorios::DiretorioEnviar(), ec), f; !ec && it != f; it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    ++r.aguardando;
    const fs::file_time_type t = it->last_write_time(ec2);
    // The time is used only when it could be read, so a file that vanishes here stays in
    // aguardando without affecting the age.
    if (!ec2 && (!mais_antigo || t < *mais_antigo)) mais_antigo = t;
  }
  if (mais_antigo) {
    // Cut off at 0 because the JSON prints this number as it is, and a file time ahead of the
    // clock would otherwise give a negative age.
    r.idade = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - *mais_antigo).count());
  }

  // config.ini missing or unreadable: the service runs on defaults it was not meant to.
  uConfigIni::TConfigFile& config = uConfigIni::ConfigIni();
  r.configuracao = config.VerificarArquivo();
  if (!r.configuracao.empty()) r.problemas.push_back(r.configuracao);

  r.bancos.push_back(ConsultarBanco(config.Conexao(), "BANCO_DADOS", db::CharSet::WIN1252, true, r.problemas));
  // When the section is not in use there is no entry at all, so a disabled database is neither
  // shown nor counted as a problem.
  if (config.Orvendo().Utilizar()) {
    r.bancos.push_back(ConsultarBanco(config.Orvendo(), "ORVENDO", db::CharSet::ISO8859_1, false, r.problemas));
  }
  return r;
}

void EscreverTexto(const TRelatorio& r, std::ostream& saida) {
  if (r.pid) {
    saida << "Serviço: em execução (processo " << *r.pid << ")\n";
  } else {
    saida << "Serviço: parado\n";
  }
  if (!r.ciclo) {
    saida << "Último ciclo: nenhum registrado\n";
  } else {
    saida << "Último ciclo: início " << r.inicio << ", fim " << r.fim << ", "
          << (r.erros == 0 ? "sem erros" : std::to_string(r.erros) + " erros") << ", " << r.recebidos
          << " arquivos recebidos, " << r.enviados << " documentos enviados\n";
  }
  saida << "Arquivos aguardando em ARQUIVOS/ENVIAR: " << r.aguardando;
  if (r.idade) saida << " (o mais antigo há " << Idade(*r.idade) << ")";
  saida << "\n";
  if (!r.configuracao.empty()) saida << "Configuração: " << r.configuracao << "\n";
  for (const TBanco& b : r.bancos) {
    saida << "Banco [" << b.secao << "] " << b.conexao << ": ";
    if (!b.responde) {
      saida << "não responde (" << b.erro << ")\n";
      // Without an answer there is no version or count worth printing, so the rest of this entry
      // is skipped.
      continue;
    }
    saida << "responde";
    // For ORVENDO both versao and erro_versao are empty, so neither branch prints and the line
    // ends after "responde".
    if (b.versao) {
      saida << ", versão do esquema " << *b.versao;
      if (*b.versao != dAtualizarBanco::kVersaoSuportada) {
        saida << " (o serviço suporta " << dAtualizarBanco::kVersaoSuportada << ")";
      }
    } else if (!b.erro_versao.empty()) {
      saida << ", versão do esquema desconhecida (" << b.erro_versao << ")";
    }
    saida << "\n";
    // Only the database queried with ponto_de_venda has entries here; the heading is left out for
    // the other.
    if (b.pendentes.empty()) continue;
    saida << "Documentos aguardando exportação:\n";
    for (size_t i = 0; i < b.pendentes.size(); ++i) {
      saida << "  " << kPendencias[i].tipo << ": ";
      if (b.pendentes[i]) {
        saida << *b.pendentes[i] << "\n";
      } else {
        saida << "não foi possível contar (" << b.erros_pendentes[i] << ")\n";
      }
    }
  }
  if (r.Saudavel()) {
    saida << "Situação: saudável\n";
  } else {
    saida << "Situação: com problemas:";
    for (const std::string& p : r.problemas) saida << "\n  - " << p;
    saida << "\n";
  }
}

// A JSON string, always valid UTF-8: quotes, backslashes and control characters escaped. Bytes
// that are not UTF-8 (a path or a server message in an 8-bit encoding) are read one by one as
// Windows-1252, as the program reads any such text that slips in.
std::string Json(std::string_view texto) {
  std::string r = "\"";
  // There is no step in the loop header: ProximoCodigo moves pos past the bytes it has read.
  for (size_t pos = 0; pos < texto.size();) {
    const char32_t c = uTexto::ProximoCodigo(texto, pos);
    if (c == U'"' || c == U'\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      r += buf;
    } else {
      uTexto::AcrescentarUtf8(r, c);
    }
  }
  return r + "\"";
}

// A date-time of ciclo.ini as ISO 8601 local time, or null when it is not one.
std::string JsonDataHora(const std::string& texto) {
  const std::optional<DataHora::TDateTime> d = DataHora::TextoParaDataHora(texto);
  // The quotes come from Json, while null is written bare, so a reader can tell a missing time
  // from a text.
  return d ? Json(d->Formatar("yyyy-mm-ddThh:nn:ss")) : "null";
}

template <typename T>
std::string JsonOuNulo(const std::optional<T>& v) {
  // Meant for numbers: the value is written without quotes or escaping. Null keeps "not known"
  // apart from a real 0.
  return v ? std::to_string(*v) : "null";
}

// Free text goes through Json, while numbers, true, false and null are written bare. Key names are
// what consuming programs rely on, so renaming one breaks them even though the output stays valid.
void EscreverJson(const TRelatorio& r, std::ostream& saida) {
  saida << "{\n  \"saudavel\": " << (r.Saudavel() ? "true" : "false") << ",\n";
  saida << "  \"servico\": {\"em_execucao\": " << (r.pid ? "true" : "false") << ", \"pid\": " << JsonOuNulo(r.pid)
        << "},\n";
  saida << "  \"ultimo_ciclo\": ";
  if (!r.ciclo) {
    saida << "null,\n";
  } else {
    saida << "{\"inicio\": " << JsonDataHora(r.inicio) << ", \"fim\": " << JsonDataHora(r.fim)
          << ", \"erros\": " << r.erros << ", \"arquivos_recebidos\": " << r.recebidos
          << ", \"documentos_enviados\": " << r.enviados << "},\n";
  }
  saida << "  \"arquivos_aguardando\": {\"quantidade\": " << r.aguardando
        << ", \"idade_mais_antigo_segundos\": " << JsonOuNulo(r.idade) << "},\n";
  saida << "  \"configuracao\": " << (r.configuracao.empty() ? "null" : Json(r.configuracao)) << ",\n";
  saida << "  \"bancos\": [";
  for (size_t i = 0; i < r.bancos.size(); ++i) {
    const TBanco& b = r.bancos[i];
    // The comma is written before every entry but the first, since JSON allows none after the
    // last.
    saida << (i == 0 ? "\n" : ",\n") << "    {\"secao\": " << Json(b.secao) << ", \"conexao\": " << Json(b.conexao)
          << ", \"responde\": " << (b.responde ? "true" : "false")
          << ", \"erro\": " << (b.responde ? "null" : Json(b.erro));
    // Must match the name Levantar passes to ConsultarBanco. The ORVENDO object has none of the
    // keys below, not even as null.
    if (b.secao == "BANCO_DADOS") {
      saida << ", \"versao_esquema\": " << JsonOuNulo(b.versao)
            << ", \"versao_suportada\": " << dAtualizarBanco::kVersaoSuportada;
      saida << ", \"documentos_aguardando\": ";
      // An empty list means that the counting never started, for example because the connection
      // failed, and is written as null and not as an empty object.
      if (b.pendentes.empty()) {
        saida << "null";
      } else {
        saida << "{";
        for (size_t k = 0; k < b.pendentes.size(); ++k) {
          // A kind that could not be counted keeps its key with null; the reason is given only in
          // the text form, though problemas names the kind.
          saida << (k == 0 ? "" : ", ") << Json(kPendencias[k].chave) << ": " << JsonOuNulo(b.pendentes[k]);
        }
        saida << "}";
      }
    }
    saida << "}";
  }
  saida << (r.bancos.empty() ? "],\n" : "\n  ],\n");
  saida << "  \"problemas\": [";
  for (size_t i = 0; i < r.problemas.size(); ++i) saida << (i == 0 ? "" : ", ") << Json(r.problemas[i]);
  saida << "]\n}\n";
}

}  // namespace

int MostrarEstado(std::ostream& saida, TFormato formato) {
  const TRelatorio r = Levantar();
  if (formato == TFormato::JSON) {
    EscreverJson(r, saida);
  } else {
    EscreverTexto(r, saida);
  }
  // The exit code follows the same report that was just written, so it agrees with "saudavel" or
  // the "Situação" line in either format.
  return r.Saudavel() ? 0 : 1;
}

}  // namespace EstadoServico
