#include "service/uDiretorios.h"
#include "service/uFuncoes.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "support/BaseTemporaria.h"
#include "service/FuncoesXML.h"
#include "base/uTexto.h"

namespace {

using DataHora::TDateTime;
using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;
namespace fs = std::filesystem;

// The log as the literal algorithm gives it, computed from the bytes on disk: read the
// file into lines (split at CR LF, CR or LF), replace the first line containing the message or
// append, write every line back followed by CR LF.
std::string LogEsperado(const std::string& disco, const std::string& linha, const std::string& mensagem, bool ignorar) {
  std::vector<std::string> linhas;
  size_t p = 0;
  while (p < disco.size()) {
    size_t f = disco.find_first_of("\r\n", p);
    if (f == std::string::npos) f = disco.size();
    linhas.push_back(disco.substr(p, f - p));
    p = f;
    if (p < disco.size() && disco[p] == '\r') ++p;
    if (p < disco.size() && disco[p] == '\n') ++p;
  }
  bool trocou = false;
  if (ignorar && !mensagem.empty()) {
    for (auto& l : linhas) {
      if (l.find(mensagem) != std::string::npos) {
        l = linha;
        trocou = true;
        break;
      }
    }
  }
  if (!trocou) linhas.push_back(linha);
  std::string r;
  for (const auto& l : linhas) r += l + "\r\n";
  return r;
}

std::string W1252(const std::string& utf8) { return uTexto::Para8Bits(utf8, uTexto::TCharSet::WIN1252, '?'); }

class Log : public ::testing::Test {
 protected:
  teste::BaseTemporaria base;
  void Detalhado(bool ligado, bool ignorar = true) {
    base.EscreverConfig(std::string("[GERAL]\r\nLogDetalhado=") + (ligado ? "1" : "0") +
                        "\r\nIgnorarRepetidos=" + (ignorar ? "1" : "0") + "\r\n");
  }
};

TEST_F(Log, WithoutDetailedLoggingOnlyErrorsAreWrittenInTheExactLineFormat) {
  Detalhado(false);
  for (TTipoLog t : {TTipoLog::NORMAL, TTipoLog::BANCO, TTipoLog::SERVICO, TTipoLog::ENVIAR, TTipoLog::RECEBER})
    GravarLog(t, "nada");
  EXPECT_FALSE(fs::exists(base.Caminho() + "LOG"));

  GravarLog(TTipoLog::ERRO, "falha\r\nna conexão ");
  EXPECT_EQ(base.Caminho() + "LOG/LOG_20260531.TXT", base.ArquivoLog());
  EXPECT_EQ("10:00:00 ERRO       = FALHA NA CONEX\xC3O\r\n", base.LerLog());
}

TEST_F(Log, CategoriesAreWrittenPaddedToTenCharacters) {
  Detalhado(true, false);
  const std::pair<TTipoLog, const char*> casos[] = {
      {TTipoLog::NORMAL, "NORMAL    "}, {TTipoLog::BANCO, "BANCO     "},  {TTipoLog::SERVICO, "SERVICO   "},
      {TTipoLog::ERRO, "ERRO      "},   {TTipoLog::ENVIAR, "ENVIAR    "}, {TTipoLog::RECEBER, "RECEBER   "}};
  std::string esperado;
  for (const auto& [tipo, nome] : casos) {
    GravarLog(tipo, "m");
    esperado += std::string("10:00:00 ") + nome + " = M\r\n";
  }
  EXPECT_EQ(esperado, base.LerLog());
}

TEST_F(Log, RepeatedMessagesReplaceTheFirstLineThatContainsThem) {
  Detalhado(true);
  GravarLog(TTipoLog::ERRO, "falha de leitura");
  GravarLog(TTipoLog::ENVIAR, "arquivo xml inválido");
  GravarLog(TTipoLog::NORMAL, "");
  base.DefinirHora(10, 5, 0);
  GravarLog(TTipoLog::ERRO, "FALHA DE LEITURA");  // same message: keeps its place, new time
  GravarLog(TTipoLog::ERRO, "arquivo");           // contained in a longer line: replaces it
  GravarLog(TTipoLog::NORMAL, "");                // empty messages always append
  EXPECT_EQ(
      "10:05:00 ERRO       = FALHA DE LEITURA\r\n"
      "10:05:00 ERRO       = ARQUIVO\r\n"
      "10:00:00 NORMAL     = \r\n"
      "10:05:00 NORMAL     = \r\n",
      base.LerLog());
}

TEST_F(Log, WithIgnorarRepetidosOffEveryWriteAppends) {
  Detalhado(true, false);
  GravarLog(TTipoLog::ERRO, "x");
  GravarLog(TTipoLog::ERRO, "x");
  EXPECT_EQ("10:00:00 ERRO       = X\r\n10:00:00 ERRO       = X\r\n", base.LerLog());
}

TEST_F(Log, TextIsUpperCasedAndWrittenAsWindows1252) {
  Detalhado(true);
  GravarLog(TTipoLog::NORMAL, "ação é ôca – “ok” café ☕");
  GravarLog(TTipoLog::NORMAL, "café ☕");  // the '?' it was written with still matches
  EXPECT_EQ("10:00:00 NORMAL     = CAF\xC9 ?\r\n", base.LerLog());

  fs::remove(base.ArquivoLog());
  GravarLog(TTipoLog::NORMAL, "ação é ôca – “ok”");
  EXPECT_EQ(
      "10:00:00 NORMAL     = A\xC7\xC3O \xC9 \xD4"
      "CA \x96 \x93OK\x94\r\n",
      base.LerLog());
}

// Control characters other than the line breaks would break the line or drive a terminal: they
// are written as '?' once the message is normalised (blanks and controls at its ends removed,
// CR and LF made blanks), and a repeat of the message still finds the line.
TEST_F(Log, ControlCharactersAreWrittenAsQuestionMarks) {
  Detalhado(true, false);
  const std::pair<std::string, std::string> casos[] = {
      {"cor \x1B[31mvermelha\x1B[0m", "COR ?[31MVERMELHA?[0M"},
      {"vt\x0B"
       "ff\x0C"
       "bs\x08"
       "bel\x07"
       "tab\tfim",
       "VT?FF?BS?BEL?TAB?FIM"},
      {std::string("nul\0meio", 8), "NUL?MEIO"},
      {"del\x7F"
       "fim",
       "DEL?FIM"},
      {"\x7F"
       "del na ponta",
       "?DEL NA PONTA"},                               // DEL is above the blanks trimmed
      {"\x1B\x07 esc na ponta \x1B", "ESC NA PONTA"},  // trimmed by the normalisation
      {"c1 \xC2\x85 nel \xC2\x9B csi \xC2\x80 fim", "C1 ? NEL ? CSI ? FIM"},
      {"byte solto \x81 \x9D e \x80 euro", "BYTE SOLTO ? ? E \x80 EURO"},  // malformed UTF-8
      {"quebras\r\nficam\rcomo\nantes", "QUEBRAS FICAM COMO ANTES"},
      {"acentos ç ã é \xE2\x82\xAC ficam", "ACENTOS \xC7 \xC3 \xC9 \x80 FICAM"},
  };
  std::string esperado;
  for (const auto& [mensagem, escrito] : casos) {
    GravarLog(TTipoLog::ERRO, mensagem);
    esperado += "10:00:00 ERRO       = " + escrito + "\r\n";
  }
  EXPECT_EQ(esperado, base.LerLog());

  Detalhado(true, true);
  fs::remove(base.ArquivoLog());
  GravarLog(TTipoLog::ERRO, "falha \x1B[2J no terminal");
  base.DefinirHora(10, 1, 0);
  GravarLog(TTipoLog::ERRO, "falha \x1B[2J no terminal");
  EXPECT_EQ("10:01:00 ERRO       = FALHA ?[2J NO TERMINAL\r\n", base.LerLog());
}

// Random messages built from the pieces that matter (line breaks, controls at the ends and
// inside, accents, characters whose upper case is a plain letter, C1 controls, stray and cut
// UTF-8 bytes, characters Windows-1252 lacks) are written as the normalisation of the message,
// controls made '?', converted to the file's code page.
TEST_F(Log, EveryMessageIsWrittenAsItsNormalisationWithControlsAsQuestionMarks) {
  Detalhado(true, false);
  const std::string pecas[] = {"a",    "Z",        " ",        "\r",       "\n",       "\r\n",      "\t",
                               "\x1B", "\x7F",     "\x01",     "ç",        "ÿ",        "ı",         "ſ",
                               "µ",    "\xC2\x85", "\xC2\xA0", "\x81",     "\x80",     "\xC3",      "\xE2\x82",
                               "☕",   "€",        "ω",        "\xF0\x9F\x98\x80", "\xED\xA0\x80", "ok"};
  // What the log must hold: the normalised message with the control characters it keeps (below
  // U+0020, U+007F to U+009F) made '?'.
  const auto esperado = [](const std::string& m) {
    const std::string n = FuncoesXML::NormalizarMensagem(m);
    std::string r;
    for (size_t pos = 0; pos < n.size();) {
      const size_t antes = pos;
      const char32_t c = uTexto::ProximoCodigo(n, pos);
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        r += '?';
      else
        r.append(n, antes, pos - antes);
    }
    return W1252(r);
  };
  std::mt19937 gerador(20261215);
  std::string log;
  for (int i = 0; i < 400; ++i) {
    std::string m;
    const int n = static_cast<int>(gerador() % 9);
    for (int k = 0; k < n; ++k) m += pecas[gerador() % std::size(pecas)];
    GravarLog(TTipoLog::NORMAL, m);
    log += "10:00:00 NORMAL     = " + esperado(m) + "\r\n";
  }
  EXPECT_EQ(log, base.LerLog());
}

TEST_F(Log, TwoBannersReplaceTheirLinesAndAccumulateTheEmptyOnes) {
  Detalhado(true);
  base.EscreverConfig("[GERAL]\nLogDetalhado=1\n[BANCO_DADOS]\nIp=srv\nCaminho=d:\\pdv.fdb\n");
  uFuncoes::IniciarLog(1);
  uFuncoes::FinalizarLog();
  base.DefinirHora(10, 0, 30);
  uFuncoes::IniciarLog(1);
  const std::string traco(80, '-');
  const std::string dir = W1252(uTexto::Maiusculas(base.Caminho() + "ARQUIVOS/ENVIAR/"));
  EXPECT_EQ("10:00:30 NORMAL     = " + traco + "\r\n" + "10:00:30 NORMAL     = >>> INICIANDO ATUALIZA\xC7\xC3O\r\n" +
                "10:00:30 NORMAL     = >>> - DIRET\xD3RIO RECEBIMENTO: " + dir + "\r\n" +
                "10:00:30 NORMAL     = >>> - BANCO DE DADOS: SRV/3050:D:\\PDV.FDB\r\n" + "10:00:00 NORMAL     = \r\n" +
                "10:00:00 NORMAL     = \r\n" + "10:00:00 NORMAL     = >>> TERMINADO\r\n" + "10:00:30 NORMAL     = \r\n",
            base.LerLog());
}

TEST_F(Log, BannersOfTheExportPhaseAndOfAnUnknownKind) {
  Detalhado(true, false);
  uFuncoes::IniciarLog(0);
  uFuncoes::IniciarLog(7);
  const std::string log = base.LerLog();
  EXPECT_NE(std::string::npos, log.find("= >>> INICIANDO GERA\xC7\xC3O DE LOGS\r\n"));
  EXPECT_NE(std::string::npos, log.find("= >>> - DIRET\xD3RIO ENVIO: " + W1252(uTexto::Maiusculas(base.Caminho())) +
                                        "ARQUIVOS/RECEBER/\r\n"));
  EXPECT_NE(std::string::npos, log.find("= >>> TRANSA\xC7\xC3O DESCONHECIDA\r\n"));
  EXPECT_NE(std::string::npos, log.find("= >>> - BANCO DE DADOS: LOCALHOST/3050:C:\\ORVENDO_PAFECF\\ORVENDO.FDB\r\n"));

  Detalhado(false);
  fs::remove_all(base.Caminho() + "LOG");
  fs::remove_all(base.Caminho() + "ARQUIVOS");
  uFuncoes::IniciarLog(1);
  uFuncoes::FinalizarLog();
  EXPECT_FALSE(fs::exists(base.Caminho() + "LOG"));
  EXPECT_FALSE(fs::exists(base.Caminho() + "ARQUIVOS"));
}

TEST_F(Log, TheFileOfFifteenMonthsBeforeIsDeleted) {
  Detalhado(true);
  struct Caso {
    TDateTime hoje;
    const char* apagado;
    const char* fica;
  } casos[] = {
      {TDateTime::De(2026, 5, 31), "LOG_20250228.TXT", "LOG_20250301.TXT"},
      {TDateTime::De(2026, 3, 31), "LOG_20241231.TXT", "LOG_20241230.TXT"},
      {TDateTime::De(2025, 5, 29), "LOG_20240229.TXT", "LOG_20240228.TXT"},
  };
  for (const auto& c : casos) {
    fs::create_directories(base.Caminho() + "LOG");
    base.Escrever(base.Caminho() + "LOG/" + c.apagado, "x\r\n");
    base.Escrever(base.Caminho() + "LOG/" + c.fica, "x\r\n");
    base.DefinirAgora(c.hoje);
    GravarLog(TTipoLog::NORMAL, "m");
    EXPECT_FALSE(fs::exists(base.Caminho() + "LOG/" + c.apagado)) << c.apagado;
    EXPECT_TRUE(fs::exists(base.Caminho() + "LOG/" + c.fica)) << c.fica;
  }
}

// The deletion is tried at the first line of each day: a file of that day 15 months before that
// appears later in the day stays until a later day's first line (29 to 31 May 2026 all go back
// to 28 February 2025, the last day of that month).
TEST_F(Log, TheOldFileIsDeletedAtTheFirstLineOfEachDayOnly) {
  Detalhado(true);
  const std::string antigo = base.Caminho() + "LOG/LOG_20250228.TXT";
  base.DefinirAgora(TDateTime::De(2026, 5, 30, 9, 0, 0));
  GravarLog(TTipoLog::NORMAL, "primeira do dia 30");
  base.Escrever(antigo, "x\r\n");
  base.DefinirAgora(TDateTime::De(2026, 5, 30, 23, 59, 59));
  GravarLog(TTipoLog::ERRO, "segunda do dia 30");
  EXPECT_TRUE(fs::exists(antigo)) << "the same day's later lines do not try again";

  base.DefinirAgora(TDateTime::De(2026, 5, 31, 0, 0, 1));
  GravarLog(TTipoLog::NORMAL, "primeira do dia 31");
  EXPECT_FALSE(fs::exists(antigo)) << "the next day's first line deletes it";
  EXPECT_EQ("00:00:01 NORMAL     = PRIMEIRA DO DIA 31\r\n", base.LerLog());
}

// LOG removed during the day is created again by the next line, which starts a new file.
// The day's file or LOG taken away during the day (deleted, or moved aside as a technician
// archiving it would): the next line starts a new file under the name, and what was moved aside
// keeps its lines untouched.
TEST_F(Log, ALineStartsTheFileAgainWhenItOrTheLogFolderIsTakenAway) {
  Detalhado(false);
  const std::string pasta = base.Caminho() + "LOG";
  const std::pair<const char*, std::function<std::string()>> casos[] = {
      {"LOG deleted", [&] { fs::remove_all(pasta); return std::string(); }},
      {"file deleted", [&] { fs::remove(base.ArquivoLog()); return std::string(); }},
      {"file moved aside",
       [&] {
         fs::rename(base.ArquivoLog(), pasta + "/arquivado.txt");
         return pasta + "/arquivado.txt";
       }},
      {"LOG moved aside",
       [&] {
         fs::rename(pasta, pasta + ".antiga");
         return pasta + ".antiga/" + fs::path(base.ArquivoLog()).filename().string();
       }},
  };
  for (const auto& [nome, tirar] : casos) {
    SCOPED_TRACE(nome);
    fs::remove_all(pasta);
    fs::remove_all(pasta + ".antiga");
    GravarLog(TTipoLog::ERRO, "antes");
    const std::string movido = tirar();
    GravarLog(TTipoLog::ERRO, "depois");
    EXPECT_EQ("10:00:00 ERRO       = DEPOIS\r\n", base.LerLog());
    if (!movido.empty()) {
      EXPECT_EQ("10:00:00 ERRO       = ANTES\r\n", base.Ler(movido));
    }
  }
}

TEST_F(Log, ChangingLogDetalhadoTakesEffectAtTheNextLine) {
  Detalhado(false);
  GravarLog(TTipoLog::NORMAL, "antes");
  Detalhado(true);
  GravarLog(TTipoLog::NORMAL, "depois");
  EXPECT_EQ("10:00:00 NORMAL     = DEPOIS\r\n", base.LerLog());
}

// Random writes, interleaved with changes another program makes to the file, must leave after
// every write exactly the bytes the read-everything-rewrite-everything algorithm gives.
TEST_F(Log, ContentEqualsTheLiteralAlgorithmAlsoAfterOutsideChanges) {
  const std::vector<std::string> mensagens = {"arquivo",
                                              "arquivo xml inválido",
                                              "falha",
                                              "falha na conexão",
                                              "",
                                              "a",
                                              "café ☕",
                                              "10:0",
                                              "erro",
                                              "x = y",
                                              "arquivo xml",
                                              "mensagem longa que não se repete tanto assim",
                                              "ção",
                                              "= "};
  const TTipoLog tipos[] = {TTipoLog::NORMAL, TTipoLog::ERRO, TTipoLog::ENVIAR, TTipoLog::RECEBER};
  std::mt19937 rnd(20260531);
  bool ignorar = true;
  Detalhado(true, ignorar);
  int segundos = 10 * 3600;
  for (int passo = 0; passo < 600; ++passo) {
    const std::string arquivo = base.ArquivoLog();
    switch (rnd() % 12) {
      case 0: {  // another program appends without a final line break
        std::FILE* f = std::fopen(arquivo.c_str(), "ab");
        std::fputs("EXTERNO\nSEM QUEBRA", f);
        std::fclose(f);
        break;
      }
      case 1:  // truncated
        if (fs::exists(arquivo)) fs::resize_file(arquivo, fs::file_size(arquivo) / 2);
        break;
      case 2:  // deleted
        fs::remove(arquivo);
        break;
      case 3: {  // same size, other bytes, the modification time set back
        std::string d = base.Ler(arquivo);
        if (d.size() > 4) {
          d[d.size() / 2] = d[d.size() / 2] == 'Z' ? 'Y' : 'Z';
          base.Escrever(arquivo, d);
          struct timespec ts[2] = {{1000, 0}, {1000, 0}};
          utimensat(AT_FDCWD, arquivo.c_str(), ts, 0);
        }
        break;
      }
      case 4:  // the setting changes
        ignorar = !ignorar;
        Detalhado(true, ignorar);
        break;
      default:
        break;
    }
    segundos += static_cast<int>(rnd() % 3);
    base.DefinirHora(segundos / 3600, segundos / 60 % 60, segundos % 60);
    const std::string& m = mensagens[rnd() % mensagens.size()];
    const TTipoLog tipo = tipos[rnd() % 4];
    char prefixo[64];
    std::snprintf(prefixo, sizeof prefixo, "%s %-10s = ", DataHora::Agora().Formatar("hh:nn:ss").c_str(),
                  uFuncoes::NomeTipoLog(tipo).c_str());
    const std::string m8 = W1252(FuncoesXML::NormalizarMensagem(m));
    const std::string esperado = LogEsperado(base.Ler(arquivo), prefixo + m8, m8, ignorar);
    GravarLog(tipo, m);
    ASSERT_EQ(esperado, base.Ler(arquivo)) << "passo " << passo << ", mensagem \"" << m << "\"";
  }
}

// Hundreds of lines, so that most of them sit in complete groups of the index: new messages, exact
// repeats of old ones and messages that are part of many lines (the first from the top is the one
// replaced) give the file the literal algorithm gives.
TEST_F(Log, ManyLinesRepeatsAndPartsOfLinesAsTheLiteralAlgorithm) {
  Detalhado(true, true);
  std::mt19937 rnd(20261215);
  std::string esperado;
  for (int passo = 0; passo < 1500; ++passo) {
    std::string m;
    switch (rnd() % 4) {
      case 0:
        m = "Produto " + std::to_string(rnd() % 400) + " importado";  // new, or a repeat of an old one
        break;
      case 1:
        m = "Produto " + std::to_string(rnd() % 40);  // a part of several lines
        break;
      case 2:
        m = "cliente " + std::to_string(passo) + " gravado com sucesso";  // always new
        break;
      default:
        m = "ado";  // short: a part of almost every line
        break;
    }
    const std::string m8 = W1252(FuncoesXML::NormalizarMensagem(m));
    esperado = LogEsperado(esperado, "10:00:00 NORMAL     = " + m8, m8, true);
    GravarLog(TTipoLog::NORMAL, m);
    if (passo % 250 == 249) {
      ASSERT_EQ(esperado, base.LerLog()) << "passo " << passo;
    }
  }
  EXPECT_EQ(esperado, base.LerLog());
}

TEST_F(Log, TwoThreadsWritingAtOnceLoseNoLineAndTearNone) {
  Detalhado(true);
  auto escrever = [](int thread) {
    for (int i = 0; i < 1000; ++i)
      GravarLog(TTipoLog::ENVIAR, "thread " + std::to_string(thread) + " linha " + std::to_string(i) + ";");
  };
  std::thread a(escrever, 1), b(escrever, 2);
  a.join();
  b.join();
  const std::string log = base.LerLog();
  std::set<std::string> vistas;
  size_t p = 0, linhas = 0;
  while (p < log.size()) {
    const size_t f = log.find("\r\n", p);
    ASSERT_NE(std::string::npos, f);
    const std::string l = log.substr(p, f - p);
    ASSERT_EQ(0u, l.find("10:00:00 ENVIAR     = THREAD ")) << l;
    ASSERT_EQ(';', l.back()) << l;
    vistas.insert(l);
    ++linhas;
    p = f + 2;
  }
  EXPECT_EQ(2000u, linhas);
  EXPECT_EQ(2000u, vistas.size());
}

TEST_F(Log, AWriteThatCannotBeDoneIsDroppedAndTheNextOneWorks) {
  Detalhado(true);
  // The LOG folder cannot be created: something else has its name.
  base.Escrever(base.Caminho() + "LOG", "um arquivo");
  GravarLog(TTipoLog::ERRO, "perdida");
  fs::remove(base.Caminho() + "LOG");

  // The day's name is taken by a folder.
  fs::create_directories(base.ArquivoLog());
  GravarLog(TTipoLog::ERRO, "perdida");
  fs::remove(base.ArquivoLog());

  // The day's file is locked by another program.
  GravarLog(TTipoLog::ERRO, "primeira");
  const int fd = ::open(base.ArquivoLog().c_str(), O_RDWR);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));
  GravarLog(TTipoLog::ERRO, "perdida");
  ::close(fd);
  GravarLog(TTipoLog::ERRO, "segunda");
  EXPECT_EQ("10:00:00 ERRO       = PRIMEIRA\r\n10:00:00 ERRO       = SEGUNDA\r\n", base.LerLog());
}

TEST_F(Log, AFileThatIsNotWindows1252KeepsItsBytes) {
  Detalhado(true);
  fs::create_directories(base.Caminho() + "LOG");
  const std::string estranho = std::string(
                                   "\xEF\xBB\xBF"
                                   "CAFÉ em UTF-8\r\nbin\x00\x81\x8D\xFF",
                                   20) +
                               "\r\n";
  base.Escrever(base.ArquivoLog(), estranho);
  GravarLog(TTipoLog::ERRO, "nova");
  EXPECT_EQ(estranho + "10:00:00 ERRO       = NOVA\r\n", base.LerLog());
}

TEST_F(Log, ALargeDayFileIsAppendedTo) {
  Detalhado(true);
  fs::create_directories(base.Caminho() + "LOG");
  std::string grande;
  const std::string linha(98, 'L');
  while (grande.size() < (51u << 20)) grande += linha + "\r\n";
  base.Escrever(base.ArquivoLog(), grande);
  GravarLog(TTipoLog::ERRO, "fim");
  const std::string log = base.LerLog();
  EXPECT_EQ(grande.size() + 27, log.size());
  EXPECT_TRUE(log.ends_with("L\r\n10:00:00 ERRO       = FIM\r\n"));
}

// A day's file is kept in memory with an index; together they stay under twice the file's size
// (the index once took five times the file, so a large day log held six times its size resident).
TEST_F(Log, TheMemoryKeptForADayFileStaysUnderTwiceItsSize) {
  Detalhado(true);
  fs::create_directories(base.Caminho() + "LOG");
  std::string dia;
  std::mt19937 rnd(7);
  for (int i = 0; dia.size() < (12u << 20); ++i) {
    // Lines as the service writes them: banners, empty messages, import and error lines.
    char linha[200];
    const int h = i / 3600 % 24, m = i / 60 % 60, s = i % 60;
    switch (rnd() % 4) {
      case 0:
        std::snprintf(linha, sizeof linha, "%02d:%02d:%02d NORMAL     = \r\n", h, m, s);
        break;
      case 1:
        std::snprintf(linha, sizeof linha, "%02d:%02d:%02d ENVIAR     = CLIENTES: %d REGISTROS\r\n", h, m, s, i);
        break;
      case 2:
        std::snprintf(linha, sizeof linha, "%02d:%02d:%02d ENVIAR     = PRODUTO %d IMPORTADO DE TB_PRODUTOS.XML\r\n", h,
                      m, s, i);
        break;
      default:
        std::snprintf(linha, sizeof linha,
                      "%02d:%02d:%02d ERRO       = ERRO \"ATUALIZARTABELAESTOQUE\": ARQUIVO ES_%08d.XML: "
                      "VALOR INV\xC1LIDO NO CAMPO QUANTIDADE DO ITEM %d\r\n",
                      h, m, s, i, i % 97);
    }
    dia += linha;
  }
  base.Escrever(base.ArquivoLog(), dia);

  GravarLog(TTipoLog::ERRO, "uma linha nova");
  GravarLog(TTipoLog::ENVIAR, "PRODUTO 12345 IMPORTADO DE");  // replaces a line far up the file
  GravarLog(TTipoLog::ERRO, "outra linha nova");
  const size_t tamanho = fs::file_size(base.ArquivoLog());
  EXPECT_GE(uFuncoes::MemoriaDoLog(), tamanho) << "the day's lines are kept";
  EXPECT_LE(uFuncoes::MemoriaDoLog(), 2 * tamanho);
  EXPECT_TRUE(base.LerLog().ends_with(" = UMA LINHA NOVA\r\n10:00:00 ERRO       = OUTRA LINHA NOVA\r\n"));
}

// The day's file is read in blocks: a line break split between two of them (CR LF, a CR or an LF
// alone, CR CR LF) reads as it does anywhere else.
TEST_F(Log, ALineBreakAcrossTheBlocksOfTheReadingSplitsLikeAnyOther) {
  Detalhado(true);
  fs::create_directories(base.Caminho() + "LOG");
  for (const size_t antes : {size_t{1} << 20, (size_t{1} << 20) - 1, (size_t{1} << 20) - 2}) {
    for (const std::string quebra : {"\r\n", "\r", "\n", "\r\r\n", "\n\r"}) {
      const std::string disco = std::string(antes, 'A') + quebra + "B\r\n";
      base.Escrever(base.ArquivoLog(), disco);
      GravarLog(TTipoLog::ERRO, "nova");
      const std::string esperado = LogEsperado(disco, "10:00:00 ERRO       = NOVA", "NOVA", true);
      ASSERT_EQ(esperado, base.LerLog()) << antes << " bytes before the break " << testing::PrintToString(quebra);
    }
  }
}

TEST(Pastas, AreCreatedBesideTheApplicationWithTheirLiterals) {
  teste::BaseTemporaria base;
  const std::string b = base.Caminho();
  const std::pair<std::string (*)(), std::string> casos[] = {
      {uDiretorios::DiretorioLog, "LOG/"},
      {uDiretorios::DiretorioSchemas, "SCHEMAS/"},
      {uDiretorios::DiretorioArquivos, "ARQUIVOS/"},
      {uDiretorios::DiretorioTemporario, "ARQUIVOS/TMP/"},
      {uDiretorios::DiretorioReceber, "ARQUIVOS/RECEBER/"},
      {uDiretorios::DiretorioEnviar, "ARQUIVOS/ENVIAR/"},
  };
  EXPECT_EQ(b, uDiretorios::DiretorioAplicacao());
  for (const auto& [f, rel] : casos) {
    fs::remove_all(b + "ARQUIVOS");
    EXPECT_EQ(b + rel, f());
    EXPECT_TRUE(fs::is_directory(b + rel)) << rel;
  }
  // A folder that cannot be created is not reported; the path comes back all the same.
  fs::remove_all(b + "ARQUIVOS");
  base.Escrever(b + "ARQUIVOS", "x");
  EXPECT_EQ(b + "ARQUIVOS/ENVIAR/", uDiretorios::DiretorioEnviar());
}

TEST(Pastas, TheApplicationFolderIsTheRunningExecutables) {
  uDiretorios::DefinirDiretorioAplicacao("");
  const std::string exe = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(exe, uDiretorios::DiretorioAplicacao());
}

TEST(LogNames, FileAndCategoryNames) {
  EXPECT_EQ("LOG_20240315.TXT", uFuncoes::NomeArquivoLog(TDateTime::De(2024, 3, 15, 23, 59, 59)));
  EXPECT_EQ("LOG_18991230.TXT", uFuncoes::NomeArquivoLog(TDateTime{}));
  EXPECT_EQ("SERVICO", uFuncoes::NomeTipoLog(TTipoLog::SERVICO));
  EXPECT_EQ("RECEBER", uFuncoes::NomeTipoLog(static_cast<TTipoLog>(5)));
}

}  // namespace

// Another program changes the day's file right after our line without changing its size: the
// next line must still read the file again, whether the change shows in the modification time
// (set later), only in the change time (modification time set back), or in the inode (a file of
// the same size put in its place).
TEST_F(Log, AnOutsideChangeOfTheSameSizeRightAfterOurLineIsNoticed) {
  Detalhado(true);
  struct Caso {
    const char* nome;
    int64_t mtime;  // seconds added to now for the modification time; 0 sets it far back
    bool substituir;
  };
  for (const Caso& c : {Caso{"modification time later", 1, false}, Caso{"modification time set back", 0, false},
                        Caso{"another file in its place", -1, true}}) {
    fs::remove_all(base.Caminho() + "LOG");
    GravarLog(TTipoLog::ERRO, "primeira");
    GravarLog(TTipoLog::ERRO, "segunda");
    // Nothing looks at the file between our line and the change.
    const std::string arquivo = base.ArquivoLog();
    const std::string disco = "10:00:00 ERRO       = EXTERNA!\r\n10:00:00 ERRO       = SEGUNDA\r\n";
    if (c.substituir) {
      base.Escrever(arquivo + ".novo", disco);
      fs::rename(arquivo + ".novo", arquivo);
    } else {
      const int fd = ::open(arquivo.c_str(), O_WRONLY);
      ASSERT_LE(0, fd);
      ASSERT_EQ(static_cast<ssize_t>(disco.size()), ::pwrite(fd, disco.data(), disco.size(), 0));
      ::close(fd);
      struct timespec agora {};
      ::clock_gettime(CLOCK_REALTIME, &agora);
      struct timespec ts[2] = {{c.mtime ? agora.tv_sec + c.mtime : 2000, 0}, {c.mtime ? agora.tv_sec + c.mtime : 2000, 0}};
      ASSERT_EQ(0, ::utimensat(AT_FDCWD, arquivo.c_str(), ts, 0));
    }
    ASSERT_EQ(disco, base.LerLog()) << c.nome;
    // Were the change missed, the kept first line would be replaced in place over EXTERNA!.
    GravarLog(TTipoLog::ERRO, "primeira");
    EXPECT_EQ(LogEsperado(disco, "10:00:00 ERRO       = PRIMEIRA", "PRIMEIRA", true), base.LerLog()) << c.nome;
  }
}
