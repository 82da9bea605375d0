/*
 * Exercises the object returned by ConfigIni() against real config.ini files made in a temporary
 * application folder. The tests write bytes to disk, call the getters and compare values, so they
 * cover parsing, defaults and noticing changes together. Later tests set timestamps, replace the
 * file or count readings to tell a kept reading from a fresh one, then check the exact bytes that
 * setters leave. The last group puts links, FIFOs, folders and devices under the file's name. The
 * configuration object outlives a single test while the folder does not, so a test must rely on
 * the file it prepared and on counter differences, not on absolute counts.
 */
#include "service/uConfigIni.h"

#include "platform/ArquivoAberto.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <random>
#include <system_error>

#include "support/BaseTemporaria.h"
#include "service/uDiretorios.h"

namespace {

using uConfigIni::ConfigIni;
using uConfigIni::TConfigFile;

class Config : public ::testing::Test {
 protected:
  teste::BaseTemporaria base;
  // Bound after `base`, since members initialise in declaration order: the temporary folder is
  // already in place when ConfigIni() is called. The reference is to a shared object, not a copy.
  TConfigFile& c = ConfigIni();
};

TEST_F(Config, AMissingEmptyOrBinaryFileGivesEveryDefault) {
  // The binary text needs its explicit length because it begins with a NUL, which would otherwise
  // end it at once. In the last text the headers are unclosed or empty, so LogDetalhado=1 and
  // Porta=1 belong to no known section and must not count.
  const std::string conteudos[] = {
      "",
      std::string("\x00\xFF\xFE[\x01GERAL]\x00LogDetalhado\x00=\x01\n\x80\x81=", 24),
      "[GERAL\nsem igual\n=sem chave\n;LogDetalhado=1\n[]\nLogDetalhado=1\n[BANCO_DADOS\nPorta=1\n",
  };
  // Index -1 stands for the missing file: nothing is written in that round. The cast keeps the
  // comparison signed; against a size_t, -1 would become a huge value and the loop would not run
  // at all.
  for (int i = -1; i < static_cast<int>(std::size(conteudos)); ++i) {
    if (i >= 0) base.EscreverConfig(conteudos[i]);
    SCOPED_TRACE(i);
    EXPECT_EQ("localhost/3050:c:\\orvendo_pafecf\\orvendo.fdb", c.Conexao().GetStringConexao());
    EXPECT_EQ("localhost/3050:c:\\orvendo_pafecf\\orvendo.fdb", c.Orvendo().GetStringConexao());
    EXPECT_FALSE(c.Debug());
    EXPECT_TRUE(c.IgnorarRepetidos());
    EXPECT_EQ(30, c.IntervaloMonitoracao());
    EXPECT_FALSE(c.Orvendo().Utilizar());
    EXPECT_EQ("", c.ChaveSessao());
    EXPECT_EQ("", c.Conexao().Senha());
    EXPECT_EQ("", c.Orvendo().Senha());
    EXPECT_EQ("", c.Orvendo().ChaveSenha());
  }
}

TEST_F(Config, ValuesAreReadByTheRulesOfTheirType) {
  // Readers return text whatever the setting's type, so numbers, booleans and strings share one
  // table and one comparison.
  struct Caso {
    const char* linhas;
    std::function<std::string(TConfigFile&)> ler;
    const char* esperado;
  };
  auto porta = [](TConfigFile& f) { return std::to_string(f.Conexao().Porta()); };
  auto debug = [](TConfigFile& f) { return std::string(f.Debug() ? "true" : "false"); };
  auto ignorar = [](TConfigFile& f) { return std::string(f.IgnorarRepetidos() ? "true" : "false"); };
  // Both log settings from one reading, as each log write takes them.
  auto opcoes = [](TConfigFile& f) {
    const auto o = f.OpcoesLog();
    return std::string(o.Debug ? "true" : "false") + "," + (o.IgnorarRepetidos ? "true" : "false");
  };
  auto caminho = [](TConfigFile& f) { return f.Conexao().Caminho(); };
  auto ip = [](TConfigFile& f) { return f.Conexao().Ip(); };
  auto conexao = [](TConfigFile& f) { return f.Conexao().GetStringConexao(); };
  // Integers may be decimal or hexadecimal with 0x, 0X or $: $BEB is 11*256 + 14*16 + 11 = 3051,
  // which cannot be mistaken for the default 3050. Text that is no integer, or one too large such
  // as 99999999999, gives the default, so "sim" reads false for LogDetalhado but true for
  // IgnorarRepetidos. For strings, a blank Caminho falls back to its default while an empty Ip
  // stays empty.
  const Caso casos[] = {
      {"[BANCO_DADOS]\nPorta=0x0BEA", porta, "3050"},
      {"[BANCO_DADOS]\nPorta=0X0bea", porta, "3050"},
      {"[BANCO_DADOS]\nPorta=$BEB", porta, "3051"},
      {"[BANCO_DADOS]\nPorta=abc", porta, "3050"},
      {"[BANCO_DADOS]\nPorta=3051", porta, "3051"},
      {"[BANCO_DADOS]\nPorta=-1", porta, "-1"},
      {"[BANCO_DADOS]\nPorta=0x", porta, "3050"},
      {"[BANCO_DADOS]\nPorta=30 51", porta, "3050"},
      {"[BANCO_DADOS]\nPorta=99999999999", porta, "3050"},
      {"[BANCO_DADOS]\nPorta=", porta, "3050"},
      {"[GERAL]\nLogDetalhado=2", debug, "true"},
      {"[GERAL]\nLogDetalhado=0", debug, "false"},
      {"[GERAL]\nLogDetalhado=sim", debug, "false"},
      {"[GERAL]\nLogDetalhado=True", debug, "false"},
      {"[GERAL]\nIgnorarRepetidos=sim", ignorar, "true"},
      {"[GERAL]\nIgnorarRepetidos=0", ignorar, "false"},
      {"", opcoes, "false,true"},
      {"[GERAL]\nLogDetalhado=2\nIgnorarRepetidos=0x0", opcoes, "true,false"},
      {"[GERAL]\nLogDetalhado=sim\nIgnorarRepetidos=sim", opcoes, "false,true"},
      {"[geral]\nignorarrepetidos = 0\n[GERAL]\nLogDetalhado=1", opcoes, "false,false"},
      {"[BANCO_DADOS]\nCaminho=    ", caminho, "c:\\orvendo_pafecf\\orvendo.fdb"},
      {"[BANCO_DADOS]\nCaminho=  d:\\dados\\pdv.fdb\t ", caminho, "d:\\dados\\pdv.fdb"},
      {"[BANCO_DADOS]\nIp=", ip, ""},
      {"[BANCO_DADOS]\nIp=", conexao, "/3050:c:\\orvendo_pafecf\\orvendo.fdb"},
      // Windows INI syntax: case, blanks, comments, CR LF, quotes, first key of the first section.
      {"; comentário\r\n  [ banco_dados ]  \r\n  ip  =  servidor  \r\n", ip, "servidor"},
      {"[BANCO_DADOS]\nIp=\"com espaço \"", ip, "com espaço "},
      {"[BANCO_DADOS]\nIp=a;b", ip, "a;b"},
      {"[BANCO_DADOS]\nIp=a=b", ip, "a=b"},
      {"[BANCO_DADOS]\nIp=primeiro\nIP=segundo\n[BANCO_DADOS]\nIp=terceiro", ip, "primeiro"},
      {"[ORVENDO]\nIp=outro\n[BANCO_DADOS]\nPorta=1", ip, "localhost"},
      // Encodings: UTF-8 with and without BOM, Windows-1252.
      {"\xEF\xBB\xBF[BANCO_DADOS]\nIp=s\xC3\xA3o", ip, "são"},
      {"[BANCO_DADOS]\nIp=s\xE3o \x80", ip, "são €"},
  };
  for (const auto& k : casos) {
    base.EscreverConfig(k.linhas);
    EXPECT_EQ(k.esperado, k.ler(c)) << k.linhas;
  }
}

TEST_F(Config, EverySectionReadsItsOwnKeys) {
  // Ip, Porta, Caminho and Senha occur in both database sections with different values, so a
  // getter looking in the wrong section gives a visible mismatch.
  base.EscreverConfig(
      "[GERAL]\nIntervaloMonitoracao=45\nChaveSessao=abc123\n"
      "[BANCO_DADOS]\nIp=pdv\nPorta=3051\nCaminho=/dados/pdv.fdb\nSenha=s1\n"
      "[ORVENDO]\nUtilizar=1\nIp=retaguarda\nPorta=3052\nCaminho=/dados/ret.fdb\nSenha=s2\nChaveSenha=k\n");
  EXPECT_EQ(45, c.IntervaloMonitoracao());
  EXPECT_EQ("abc123", c.ChaveSessao());
  EXPECT_EQ("pdv/3051:/dados/pdv.fdb", c.Conexao().GetStringConexao());
  EXPECT_EQ("s1", c.Conexao().Senha());
  EXPECT_TRUE(c.Orvendo().Utilizar());
  EXPECT_EQ("retaguarda/3052:/dados/ret.fdb", c.Orvendo().GetStringConexao());
  EXPECT_EQ("s2", c.Orvendo().Senha());
  EXPECT_EQ("k", c.Orvendo().ChaveSenha());
}

TEST_F(Config, AChangeToTheFileIsSeenAtTheNextRead) {
  base.EscreverConfig("[GERAL]\nLogDetalhado=0\n");
  EXPECT_FALSE(c.Debug());
  // The two texts differ in one digit and have the same length, so the file's size cannot reveal
  // the change.
  base.EscreverConfig("[GERAL]\nLogDetalhado=1\n");
  EXPECT_TRUE(c.Debug());
}

// Sets the file's modification time, leaving its bytes alone.
void DefinirModificacao(const std::string& arquivo, struct timespec quando) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const struct timespec ts[2] = {quando, quando};
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
  // on.
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, arquivo.c_str(), ts, 0));
}

struct timespec Modificacao(const std::string& arquivo) {
  struct stat st {};
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void.
  EXPECT_EQ(0, ::stat(arquivo.c_str(), &st));
  return st.st_mtim;
}

struct timespec HaUmaHora() {
  // Whole seconds with zero nanoseconds. Dating a file back like this makes it count as unchanged
  // for long, so that its reading can be kept.
  return {::time(nullptr) - 3600, 0};
}

// A rewrite in place at the same size, right after a read, whose modification time ends as it
// was (as within one tick of a coarse timestamp): its identity tells nothing, yet every reader
// sees the new value at its next read.
TEST_F(Config, ARewriteInPlaceOfTheSameSizeIsSeenAtTheNextRead) {
  const std::string arquivo = base.Caminho() + "config.ini";
  const std::pair<const char*, std::function<bool(TConfigFile&)>> leitores[] = {
      {"Debug", [](TConfigFile& f) { return f.Debug(); }},
      {"OpcoesLog", [](TConfigFile& f) { return f.OpcoesLog().Debug; }},
  };
  for (const auto& [nome, ler] : leitores) {
    SCOPED_TRACE(nome);
    base.EscreverConfig("[GERAL]\nLogDetalhado=0\n");
    // The inode is noted before the rewrite; comparing it afterwards proves that EscreverConfig
    // reused the same file, without which the test would exercise a replacement instead.
    const ino_t inode = [&] {
      struct stat st {};
      ::stat(arquivo.c_str(), &st);
      return st.st_ino;
    }();
    EXPECT_FALSE(ler(c));
    // The second read gives a kept value the chance to be served before the file changes.
    EXPECT_FALSE(ler(c));
    const struct timespec antes = Modificacao(arquivo);
    base.EscreverConfig("[GERAL]\nLogDetalhado=1\n");
    // Must follow the write, which would itself set a new modification time.
    DefinirModificacao(arquivo, antes);
    struct stat st {};
    ASSERT_EQ(0, ::stat(arquivo.c_str(), &st));
    ASSERT_EQ(inode, st.st_ino) << "rewritten in place";
    EXPECT_TRUE(ler(c));
  }
}

// A file written long ago is read once while it stays as it is; a change to its size, its
// modification time or its inode has it read again.
TEST_F(Config, AnUnchangedFileIsNotReadAgainAndAChangedOneIs) {
  const std::string arquivo = base.Caminho() + "config.ini";
  base.EscreverConfig("[GERAL]\nLogDetalhado=1\nIntervaloMonitoracao=45\n");
  DefinirModificacao(arquivo, HaUmaHora());
  // The counter belongs to the shared object and may already have advanced in other tests, so only
  // the difference from this start is checked.
  const uint64_t inicio = c.LeiturasDoArquivo();
  EXPECT_TRUE(c.Debug());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(c.OpcoesLog().Debug);
    EXPECT_EQ(45, c.IntervaloMonitoracao());
  }
  // Seven getter calls so far (one Debug, then three rounds of two) cost a single reading of the
  // file.
  EXPECT_EQ(inicio + 1, c.LeiturasDoArquivo());

  // Going from 45 to 120 adds one byte, so the size gives the change away even though the file is
  // again dated an hour back.
  base.EscreverConfig("[GERAL]\nLogDetalhado=0\nIntervaloMonitoracao=120\n");  // another size
  DefinirModificacao(arquivo, HaUmaHora());
  EXPECT_FALSE(c.OpcoesLog().Debug);
  EXPECT_EQ(120, c.IntervaloMonitoracao());
  EXPECT_EQ(inicio + 2, c.LeiturasDoArquivo());

  base.EscreverConfig("[GERAL]\nLogDetalhado=1\nIntervaloMonitoracao=121\n");  // the same size
  // Half an hour back instead of a full one: with size and inode unchanged, the modification time
  // is what differs.
  DefinirModificacao(arquivo, {::time(nullptr) - 1800, 0});
  EXPECT_TRUE(c.OpcoesLog().Debug);
  EXPECT_EQ(121, c.IntervaloMonitoracao());

  // Replaced by another file of the same size and modification time.
  const std::string outro = base.Caminho() + "config.novo";
  base.Escrever(outro, "[GERAL]\nLogDetalhado=0\nIntervaloMonitoracao=122\n");
  // The time is set before the rename, which carries it along with the file. Size and modification
  // time then match the old file, leaving the inode to show the replacement.
  DefinirModificacao(outro, Modificacao(arquivo));
  std::filesystem::rename(outro, arquivo);
  EXPECT_FALSE(c.OpcoesLog().Debug);
  EXPECT_EQ(122, c.IntervaloMonitoracao());

  std::filesystem::remove(arquivo);
  // A kept reading must not outlive its file: 122 gives way to the default 30.
  EXPECT_EQ(30, c.IntervaloMonitoracao());
  EXPECT_TRUE(c.IgnorarRepetidos());
}

// A write through the object rewrites the file in place; the next read sees the value written,
// whatever the last reading held.
TEST_F(Config, AWriteThroughTheObjectIsSeenAtTheNextRead) {
  const std::string arquivo = base.Caminho() + "config.ini";
  base.EscreverConfig("[GERAL]\nIntervaloMonitoracao=45\n[ORVENDO]\nUtilizar=0\n");
  // Dated back so that the values read next can be kept; the setter then has to make that reading
  // stale.
  DefinirModificacao(arquivo, HaUmaHora());
  EXPECT_EQ(45, c.IntervaloMonitoracao());
  EXPECT_FALSE(c.Orvendo().Utilizar());
  c.SetIntervaloMonitoracao(46);  // the same size
  EXPECT_EQ(46, c.IntervaloMonitoracao());
  c.Orvendo().SetUtilizar(true);
  EXPECT_TRUE(c.Orvendo().Utilizar());
  // The second write must start from the file as the first one left it, or the 46 would be lost.
  EXPECT_EQ(46, c.IntervaloMonitoracao());
}

TEST_F(Config, WritesStoreDecimalTextInPlaceAndKeepTheOtherLines) {
  base.EscreverConfig("; cabeçalho \xE9\r\n[geral]\r\nintervalomonitoracao = 0x10\r\nOutra=1\r\n[orvendo]\r\nIp=x");
  c.SetIntervaloMonitoracao(90);
  c.Orvendo().SetUtilizar(true);
  // The found key's line is rewritten whole, with the setter's spelling and no blanks around '=',
  // while the section header keeps its own case. The lone byte 0xE9 survives, so other lines are
  // not converted between encodings. Utilizar is missing, so it goes at the end of its section,
  // after "Ip=x" is given the line break it lacked.
  EXPECT_EQ("; cabeçalho \xE9\r\n[geral]\r\nIntervaloMonitoracao=90\r\nOutra=1\r\n[orvendo]\r\nIp=x\r\nUtilizar=1\r\n",
            base.Ler(base.Caminho() + "config.ini"));
  EXPECT_EQ(90, c.IntervaloMonitoracao());
  c.Orvendo().SetUtilizar(false);
  EXPECT_FALSE(c.Orvendo().Utilizar());

  base.EscreverConfig("");
  c.Orvendo().SetUtilizar(true);
  c.SetIntervaloMonitoracao(-5);
  // Absent sections are appended in the order of the writes, hence ORVENDO before GERAL.
  EXPECT_EQ("[ORVENDO]\r\nUtilizar=1\r\n[GERAL]\r\nIntervaloMonitoracao=-5\r\n",
            base.Ler(base.Caminho() + "config.ini"));

  // A file that cannot be written raises.
  std::filesystem::remove(base.Caminho() + "config.ini");
  // A folder holding the name makes the write fail whatever the permissions of the user running
  // the test.
  std::filesystem::create_directory(base.Caminho() + "config.ini");
  EXPECT_THROW(c.SetIntervaloMonitoracao(1), plataforma::ErroArquivo);
  EXPECT_EQ(30, c.IntervaloMonitoracao());
}

TEST_F(Config, AWrittenKeyStandsOnItsOwnLineHoweverTheLastLineEnds) {
  // The last line of the section ends without a break, with CR alone, or with LF alone.
  struct Caso {
    const char* antes;
    const char* depois;
  };
  // A missing break is added as CR LF and a lone CR is completed with LF, but a lone LF is left as
  // it is. The new line itself ends in CR LF in each case.
  const Caso casos[] = {
      {"[geral]\r\nOutra=1", "[geral]\r\nOutra=1\r\nIntervaloMonitoracao=45\r\n"},
      {"[geral]\r\nOutra=1\r", "[geral]\r\nOutra=1\r\nIntervaloMonitoracao=45\r\n"},
      {"[geral]\nOutra=1\n", "[geral]\nOutra=1\nIntervaloMonitoracao=45\r\n"},
      {"; nada\r", "; nada\r\n[GERAL]\r\nIntervaloMonitoracao=45\r\n"},
  };
  for (const Caso& k : casos) {
    base.EscreverConfig(k.antes);
    c.SetIntervaloMonitoracao(45);
    EXPECT_EQ(k.depois, base.Ler(base.Caminho() + "config.ini")) << k.antes;
    EXPECT_EQ(45, c.IntervaloMonitoracao()) << k.antes;
  }
}

TEST_F(Config, AnEnormousFileGivesDefaultsWithoutExhaustingMemory) {
  std::string grande = "[GERAL]\n";
  grande += std::string(20u << 20, 'x');  // one 20 MiB line without a break
  grande += "\nLogDetalhado=1\n";
  base.EscreverConfig(grande);
  // LogDetalhado=1 stands after the huge line, yet the default comes back: the settings around the
  // oversized content are not picked out.
  EXPECT_FALSE(c.Debug());
  EXPECT_EQ(30, c.IntervaloMonitoracao());
}

// Runs `f` and tells whether it ended within 30 s. A read blocked on the FIFO `fifo` is let go
// by opening its other end, so that a hang fails the test instead of holding it.
bool TerminaSemTravar(const std::function<void()>& f, const std::string& fifo) {
  std::atomic<bool> fim{false};
  std::thread t([&] {
    f();
    fim = true;
  });
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fim && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Taken before the releasing loop, which ends only once `fim` is true and would hide that the
  // time ran out.
  const bool terminou = fim;
  while (!fim) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so this
    // loop cannot block too. When a reader is waiting, the open releases it and the close gives it
    // end of file. It repeats because `f` may open the FIFO more than once.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A std::thread destroyed while joinable terminates the program. Joining also makes what `f`
  // wrote to the caller's variables visible here.
  t.join();
  return terminou;
}

// config.ini is opened as an incoming file is: a link is not followed, a FIFO does not hold the
// reader, only a regular file is read. Whatever the name is, the values are the defaults.
TEST_F(Config, ALinkAFifoOrAFolderNamedConfigIniReadsAsDefaults) {
  namespace fs = std::filesystem;
  const std::string config = base.Caminho() + "config.ini";
  const std::string alvo = base.Caminho() + "outro.ini";
  // Both values differ from the defaults, so a followed link would show as true and 3051.
  base.Escrever(alvo, "[GERAL]\nLogDetalhado=1\n[BANCO_DADOS]\nPorta=3051\n");

  fs::create_symlink(alvo, config);
  EXPECT_FALSE(c.Debug()) << "a link is not followed";
  EXPECT_EQ(3050, c.Conexao().Porta());
  fs::remove(config);

  ASSERT_EQ(0, ::mkfifo(config.c_str(), 0600));
  // The starting values are the opposite of what is expected, so the checks pass only if the
  // getters really ran.
  bool debug = true;
  int porta = 0;
  EXPECT_TRUE(TerminaSemTravar(
      [&] {
        debug = c.Debug();
        porta = c.Conexao().Porta();
      },
      config))
      << "reading a FIFO must not wait for a writer";
  EXPECT_FALSE(debug);
  EXPECT_EQ(3050, porta);
  fs::remove(config);

  fs::create_directory(config);
  EXPECT_EQ(3050, c.Conexao().Porta());
}

// What is wrong with the file is said naming it; a readable text file says nothing.
TEST_F(Config, VerificarArquivoSaysWhatIsWrongWithTheFile) {
  namespace fs = std::filesystem;
  const std::string config = base.Caminho() + "config.ini";
  // `bytes` is captured by copy because the returned closure runs later, in the table's loop, when
  // the argument is gone.
  auto escrever = [&](const std::string& bytes) { return [&, bytes] { base.EscreverConfig(bytes); }; };
  // UTF-16 of "[GERAL]\r\nLogDetalhado=1\r\n", little- and big-endian.
  std::string le, be;
  // For ASCII text a UTF-16 unit is the character's byte and a zero: '[' becomes 5B 00 in `le` and
  // 00 5B in `be`.
  for (char ch : std::string("[GERAL]\r\nLogDetalhado=1\r\n")) {
    le += std::string{ch, '\0'};
    be += std::string{'\0', ch};
  }
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    const char* esperado;  // in the text; nullptr: nothing wrong
  };
  // Positions in the messages count from zero. In the binary case the two text lines take 8 + 15 =
  // 23 bytes and 7F 45 4C 46 fill 23 to 26, so the first byte reported is 0x02 at 27; 0x7F itself
  // passes. UTF-16 is named as such even without a BOM, instead of being reported as a NUL byte.
  const Caso casos[] = {
      {"missing", [] {}, "não encontrado"},
      {"folder", [&] { fs::create_directory(config); }, "é uma pasta"},
      {"link", [&] { fs::create_symlink(base.Caminho() + "outro.ini", config); },
       "não é um arquivo comum (link simbólico)"},
      {"dangling link", [&] { fs::create_symlink("/nao/existe", config); }, "não é um arquivo comum (link simbólico)"},
      {"FIFO", [&] { ::mkfifo(config.c_str(), 0600); }, "não é um arquivo comum (FIFO)"},
      {"UTF-16LE with BOM", escrever("\xFF\xFE" + le), "UTF-16 (com BOM)"},
      {"UTF-16BE with BOM", escrever("\xFE\xFF" + be), "UTF-16 (com BOM)"},
      {"UTF-16LE without BOM", escrever(le), "UTF-16 (sem BOM)"},
      {"UTF-16BE without BOM", escrever(be), "UTF-16 (sem BOM)"},
      {"binary",
       escrever(std::string("[GERAL]\nLogDetalhado=1\n\x7F"
                            "ELF\x02\x01\x00\x00",
                            31)),
       "não é um arquivo de texto (byte 0x02 na posição 27)"},
      {"NUL", escrever(std::string("[GERAL]\n\0\n", 10)), "não é um arquivo de texto (byte 0x00 na posição 8)"},
      {"UTF-8 with BOM", escrever("\xEF\xBB\xBF[GERAL]\r\nLogDetalhado=1\r\n"), nullptr},
      {"Windows-1252, tabs and an end-of-file mark", escrever("[BANCO_DADOS]\r\nCaminho=\tc:\\s\xE3o.fdb\r\n\x1A"),
       nullptr},
      {"empty", escrever(""), nullptr},
  };
  // Gives the "link" case an existing target, so its message comes from being a link and not from
  // a missing file.
  base.Escrever(base.Caminho() + "outro.ini", "[GERAL]\nLogDetalhado=1\n");
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    // Clears whatever the previous case left, be it file, folder, FIFO or link; a link is removed
    // without touching its target.
    fs::remove_all(config);
    k.preparar();
    std::string texto;
    ASSERT_TRUE(TerminaSemTravar([&] { texto = c.VerificarArquivo(); }, config));
    if (k.esperado == nullptr) {
      EXPECT_EQ("", texto);
    } else {
      EXPECT_NE(std::string::npos, texto.find(k.esperado)) << texto;
      EXPECT_NE(std::string::npos, texto.find("\"" + config + "\"")) << texto;
    }
  }
  fs::remove_all(config);
}

// A device named config.ini is refused like a FIFO (where the test may make one).
TEST_F(Config, ADeviceNamedConfigIniIsRefused) {
  const std::string config = base.Caminho() + "config.ini";
  // Creating a device node usually needs privileges, so a refusal skips the test rather than
  // failing it.
  if (::mknod(config.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) GTEST_SKIP() << "mknod not allowed here";
  EXPECT_NE(std::string::npos, c.VerificarArquivo().find("não é um arquivo comum (dispositivo de caracteres)"));
  EXPECT_EQ(30, c.IntervaloMonitoracao());
}

TEST(ConfigInstance, FollowsTheApplicationFolder) {
  // No fixture here: the object has to be obtained before the temporary folder exists, to compare
  // it during and after that folder's life.
  TConfigFile& antes = ConfigIni();
  {
    teste::BaseTemporaria base;
    EXPECT_EQ(base.Caminho() + "config.ini", ConfigIni().FileName());
    // The same object serves while its file name changes, which is what lets the fixture hold a
    // plain reference to it.
    EXPECT_EQ(&antes, &ConfigIni());
  }
  // Checked outside the inner scope, after `base` is destroyed: the name must follow the
  // application folder again, not stay on the temporary one.
  EXPECT_EQ(uDiretorios::DiretorioAplicacao() + "config.ini", ConfigIni().FileName());
}

}  // namespace
