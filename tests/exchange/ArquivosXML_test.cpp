/*
 * Exercises the hand-over of XML documents to the RECEBER folder: each is written under TMP first
 * and then moved to its final name, and a different document already waiting there is left alone.
 * SalvarArquivoXML does the whole path in one call, while a group goes through GravarTemporario,
 * then ColocarEmReceber for each file, then one SincronizarPastaReceber. Deleting files and
 * finding them by name regardless of case are covered at the end. The tests look at the folders,
 * the raised errors and the day's log together. They share the application folder setting, which
 * the fixture points at a temporary folder before each test and resets afterwards.
 */
#include "exchange/ArquivosXML.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "base/DataHora.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;
using ArquivosXML::ExcluirArquivo;
using ArquivosXML::LocalizarArquivo;
using ArquivosXML::SalvarArquivoXML;

// The stream is a temporary object, so it is flushed and closed when the statement ends and the
// next line of a test already sees the whole file. An existing file is truncated. Binary mode
// keeps the bytes as given.
void Gravar(const std::string& caminho, const std::string& texto) { std::ofstream(caminho, std::ios::binary) << texto; }

// A temporary base folder for the folders and the log.
class ArquivosXMLTest : public ::testing::Test {
 protected:
  void SetUp() override { uDiretorios::DefinirDiretorioAplicacao(FPasta.Caminho()); }
  // Runs before FPasta is destroyed, so the setting, which outlives the fixture, no longer names
  // the folder by the time that object goes away.
  void TearDown() override { uDiretorios::DefinirDiretorioAplicacao(""); }

  // The day's log, back in UTF-8.
  std::string Log() {
    // A log file that does not exist reads as empty text, so comparing Log() with "" means that
    // nothing was logged, whether or not the file was created.
    const std::string caminho = uDiretorios::DiretorioLog() + uFuncoes::NomeArquivoLog(DataHora::Agora());
    if (!fs::exists(caminho)) return {};
    return uTexto::De8Bits(teste::LerArquivo(caminho), uTexto::TCharSet::WIN1252);
  }

  // The root declares iso-8859-1, so accented text given here in UTF-8 must come out re-encoded in
  // the saved file.
  XMLDocumento::TXMLNode Documento(const std::string& texto) {
    auto raiz = XMLDocumento::Novo<XMLDocumento::TXMLNode>("pre_venda", "iso-8859-1");
    raiz.GravarTexto("t", texto);
    return raiz;
  }

  // GoogleTest builds a new fixture for each test, so each one starts with its own folder and an
  // empty log.
  teste::PastaTemporaria FPasta;
};

// The same name is saved three times and only what waits in RECEBER changes: another document
// gives Ocupado, a free name gives Colocado, identical content gives JaEntregue. TMP must be empty
// after each outcome, including the refused one.
TEST_F(ArquivosXMLTest, SavingNeverReplacesAFileWaitingInReceberAndLeavesNoTemporary) {
  using ArquivosXML::TColocacao;
  const std::string arquivo = uDiretorios::DiretorioReceber() + "PV_0000000001.XML";
  // Another document the back office has not taken yet: left as it is, the new one waits.
  Gravar(arquivo, "outro documento, ainda não retirado");
  EXPECT_EQ(SalvarArquivoXML(Documento("ação"), "PV_0000000001.XML"), TColocacao::Ocupado);
  EXPECT_EQ(teste::LerArquivo(arquivo), "outro documento, ainda não retirado");
  EXPECT_TRUE(fs::is_empty(uDiretorios::DiretorioTemporario()));

  // Taken: the document goes into place.
  fs::remove(arquivo);
  EXPECT_EQ(SalvarArquivoXML(Documento("ação"), "PV_0000000001.XML"), TColocacao::Colocado);
  const std::string salvo = teste::LerArquivo(arquivo);
  // The bytes E7 and E3 are "çã" in iso-8859-1. The escape \xE3 ends by itself before the "o",
  // which is not a hexadecimal digit.
  EXPECT_EQ(salvo, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<pre_venda><t>a\xE7\xE3o</t></pre_venda>\n");
  EXPECT_TRUE(fs::is_empty(uDiretorios::DiretorioTemporario()));

  // The same document again finds itself there: delivered already.
  EXPECT_EQ(SalvarArquivoXML(Documento("ação"), "PV_0000000001.XML"), TColocacao::JaEntregue);
  EXPECT_EQ(teste::LerArquivo(arquivo), salvo);
  EXPECT_TRUE(fs::is_empty(uDiretorios::DiretorioTemporario()));
  // Ocupado and JaEntregue are ordinary results, not errors, so neither leaves a line in the log.
  EXPECT_EQ(Log(), "");
}

// The back office takes the waiting file between the refused rename and the look at it: the name
// is free, so the hand-over goes on and puts the document there, for one file alone and for a
// group; no error, nothing left in ARQUIVOS/TMP.
TEST_F(ArquivosXMLTest, AFileTakenAfterTheRefusedRenameLeavesTheNameFreeForTheDocument) {
  using ArquivosXML::TColocacao;
  int tomados = 0;
  // The hook runs at the point between the refused rename and the comparison, and deleting the
  // file there reproduces the race on every run. The counter proves that this path was really
  // taken.
  ArquivosXML::DefinirAntesDeComparar([&](const std::string& final) {
    ++tomados;
    fs::remove(final);
  });
  // The hook stays installed after the test and holds a reference to the local counter. The
  // destructor removes it even when an exception leaves the test, and since this object is
  // declared after the counter it is destroyed first.
  struct Desfazer {
    ~Desfazer() { ArquivosXML::DefinirAntesDeComparar(nullptr); }
  } desfazer;

  const std::string arquivo = uDiretorios::DiretorioReceber() + "CF_001_000123.XML";
  Gravar(arquivo, "o documento anterior, que a retaguarda retira agora");
  EXPECT_EQ(SalvarArquivoXML(Documento("novo"), "CF_001_000123.XML"), TColocacao::Colocado);
  EXPECT_EQ(tomados, 1);
  EXPECT_NE(teste::LerArquivo(arquivo).find("<t>novo</t>"), std::string::npos);

  Gravar(arquivo, "outro anterior");
  const ArquivosXML::TArquivoTemporario t = ArquivosXML::GravarTemporario(Documento("grupo"), "CF_001_000123.XML");
  EXPECT_EQ(ArquivosXML::ColocarEmReceber(t, ArquivosXML::TSincronizacao::Grupo), TColocacao::Colocado);
  // The count accumulates over both saves: one call for the single file, one more for the group.
  EXPECT_EQ(tomados, 2);
  EXPECT_NE(teste::LerArquivo(arquivo).find("<t>grupo</t>"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(uDiretorios::DiretorioTemporario()));
  EXPECT_EQ(Log(), "");
}

TEST_F(ArquivosXMLTest, FailureToMoveLogsAnErrorRaisesAndKeepsTheTemporary) {
  // A folder in the way of the final name makes the move fail.
  fs::create_directories(uDiretorios::DiretorioReceber() + "CC_000000001.XML/ocupado");
  try {
    SalvarArquivoXML(Documento("x"), "CC_000000001.XML");
    FAIL() << "deveria falhar";
  } catch (const std::runtime_error& e) {
    const std::string esperado = "ERRO: Não foi possível salvar o arquivo \"" + uDiretorios::DiretorioReceber() +
                                 "CC_000000001.XML\", MENSAGEM: (21) Is a directory";
    EXPECT_EQ(e.what(), esperado);
  }
  // The log holds the line in capitals while the exception keeps the original case, hence the
  // different spelling of the two expectations.
  EXPECT_NE(Log().find("ERRO: NÃO FOI POSSÍVEL SALVAR O ARQUIVO"), std::string::npos) << Log();
  EXPECT_NE(Log().find("(21) IS A DIRECTORY"), std::string::npos) << Log();
  EXPECT_TRUE(fs::exists(uDiretorios::DiretorioTemporario() + "CC_000000001.XML"));

  // Once the way is clear the same save goes through and takes the temporary file's place.
  fs::remove_all(uDiretorios::DiretorioReceber() + "CC_000000001.XML");
  // The temporary file of the failed save, holding "x", is still in TMP under this name. Finding
  // "y" in RECEBER shows that the leftover neither blocks the new save nor is delivered in its
  // place.
  SalvarArquivoXML(Documento("y"), "CC_000000001.XML");
  EXPECT_NE(teste::LerArquivo(uDiretorios::DiretorioReceber() + "CC_000000001.XML").find("<t>y</t>"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(uDiretorios::DiretorioTemporario() + "CC_000000001.XML"));
}

TEST_F(ArquivosXMLTest, TheTwoHalvesOfAGroupLogNothingAndAFailedFolderFlushRaisesAndLogs) {
  using ArquivosXML::TSincronizacao;
  const ArquivosXML::TArquivoTemporario a = ArquivosXML::GravarTemporario(Documento("a"), "DV_0000000001.XML");
  const ArquivosXML::TArquivoTemporario b = ArquivosXML::GravarTemporario(Documento("b"), "DV_0000000002.XML");
  EXPECT_NE(teste::LerArquivo(uDiretorios::DiretorioTemporario() + "DV_0000000002.XML").find("<t>b</t>"),
            std::string::npos);
  // The first half only writes to TMP; nothing appears in RECEBER until ColocarEmReceber runs.
  EXPECT_FALSE(fs::exists(uDiretorios::DiretorioReceber() + "DV_0000000001.XML"));
  ArquivosXML::ColocarEmReceber(a, TSincronizacao::Grupo);
  EXPECT_NE(teste::LerArquivo(uDiretorios::DiretorioReceber() + "DV_0000000001.XML").find("<t>a</t>"),
            std::string::npos);

  // A folder in the way of the second: the failure carries the ERRO line's text, the caller logs it.
  fs::create_directories(uDiretorios::DiretorioReceber() + "DV_0000000002.XML/ocupado");
  try {
    ArquivosXML::ColocarEmReceber(b, TSincronizacao::Grupo);
    FAIL() << "deveria falhar";
  } catch (const ArquivosXML::ErroGravacao& e) {
    EXPECT_EQ(std::string(e.what()), "ERRO: Não foi possível salvar o arquivo \"" + uDiretorios::DiretorioReceber() +
                                         "DV_0000000002.XML\", MENSAGEM: (21) Is a directory");
  }
  EXPECT_TRUE(fs::exists(uDiretorios::DiretorioTemporario() + "DV_0000000002.XML"));
  ArquivosXML::DescartarTemporario("DV_0000000002.XML");
  ArquivosXML::DescartarTemporario("DV_0000000002.XML");  // gone already: nothing said
  EXPECT_TRUE(fs::is_empty(uDiretorios::DiretorioTemporario()));
  ArquivosXML::SincronizarPastaReceber();
  // Still empty after the failed placement of the second file: in a group ColocarEmReceber only
  // raises. SincronizarPastaReceber, by contrast, writes its own failure to the log, as checked
  // below.
  EXPECT_EQ(Log(), "");

  // The outgoing folder replaced by a file: the flush cannot open it.
  const std::string receber = uDiretorios::DiretorioArquivos() + "RECEBER";
  fs::rename(receber, receber + ".antiga");
  Gravar(receber, "not a folder");
  try {
    ArquivosXML::SincronizarPastaReceber();
    FAIL() << "deveria falhar";
  } catch (const ArquivosXML::ErroGravacao& e) {
    EXPECT_EQ(e.ErroSistema(), ENOTDIR);
    const std::string esperado =
        "ERRO: Não foi possível salvar os arquivos em \"" + receber + "/\", MENSAGEM: (20) Not a directory";
    EXPECT_EQ(e.what(), esperado);
    EXPECT_NE(Log().find(uTexto::Maiusculas(esperado)), std::string::npos) << Log();
  }
}

TEST_F(ArquivosXMLTest, FoldersOnDifferentFileSystemsCopyWithNoVisiblePartialFile) {
  // ARQUIVOS/TMP on tmpfs and ARQUIVOS/RECEBER on disk: a rename cannot cross them.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "sem /dev/shm";
  struct stat a {
  }, b{};
  // Different device numbers are what make a rename between the two places fail. On the same file
  // system the copying path would not be exercised, so the test is skipped.
  if (::stat("/dev/shm", &a) != 0 || ::stat(FPasta.Caminho().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "/dev/shm no mesmo sistema de arquivos";
  // Borrows the unique name of the test's folder: for a path ending in a slash, such as /tmp/abc/,
  // parent_path gives /tmp/abc and filename gives abc.
  const fs::path tmpfs = fs::path("/dev/shm") / fs::path(FPasta.Caminho()).parent_path().filename();
  fs::create_directories(tmpfs);
  fs::create_directories(uDiretorios::DiretorioArquivos());
  // The link cannot be created while something else holds the name TMP.
  fs::remove_all(uDiretorios::DiretorioArquivos() + "TMP");
  fs::create_directory_symlink(tmpfs, uDiretorios::DiretorioArquivos() + "TMP");

  Gravar(uDiretorios::DiretorioReceber() + "RZ_001_20240305.XML", "antigo");
  // The refusal to replace a waiting file must hold for the copy too, where a plain rename is not
  // available to decide it.
  EXPECT_EQ(SalvarArquivoXML(Documento("z"), "RZ_001_20240305.XML"), ArquivosXML::TColocacao::Ocupado);
  EXPECT_EQ(teste::LerArquivo(uDiretorios::DiretorioReceber() + "RZ_001_20240305.XML"), "antigo");
  fs::remove(uDiretorios::DiretorioReceber() + "RZ_001_20240305.XML");
  EXPECT_EQ(SalvarArquivoXML(Documento("z"), "RZ_001_20240305.XML"), ArquivosXML::TColocacao::Colocado);
  EXPECT_NE(teste::LerArquivo(uDiretorios::DiretorioReceber() + "RZ_001_20240305.XML").find("<t>z</t>"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(tmpfs));
  // Listing the whole folder, rather than testing for one name, also catches a partial copy left
  // behind under some other name.
  std::vector<std::string> receber;
  for (const auto& e : fs::directory_iterator(uDiretorios::DiretorioReceber())) receber.push_back(e.path().filename());
  EXPECT_EQ(receber, std::vector<std::string>{"RZ_001_20240305.XML"});
  EXPECT_EQ(Log(), "");
  // This folder lies outside FPasta, so the test has to remove it itself.
  fs::remove_all(tmpfs);
}

TEST_F(ArquivosXMLTest, FailureToWriteTheTemporaryRaisesWithoutTouchingTheTarget) {
  // A folder with the temporary file's name makes opening that file for writing fail, so the save
  // stops before the move.
  fs::create_directories(uDiretorios::DiretorioTemporario() + "DV_0000000001.XML");
  EXPECT_THROW(SalvarArquivoXML(Documento("x"), "DV_0000000001.XML"), std::runtime_error);
  EXPECT_FALSE(fs::exists(uDiretorios::DiretorioReceber() + "DV_0000000001.XML"));
}

TEST_F(ArquivosXMLTest, NameWithAFolderIsRefused) {
  for (const char* nome : {"", ".", "..", "../fora.XML", "sub/X.XML"})
    EXPECT_THROW(SalvarArquivoXML(Documento("x"), nome), ArquivosXML::ErroGravacao) << nome;
  // From TMP or from RECEBER, "../fora.XML" would resolve to this path directly under ARQUIVOS.
  EXPECT_FALSE(fs::exists(uDiretorios::DiretorioArquivos() + "fora.XML"));
}

TEST_F(ArquivosXMLTest, ExcluirArquivoOnAMissingFileLogsTheSystemCodeWithoutRaising) {
  const std::string arquivo = uDiretorios::DiretorioEnviar() + "tb_clientes.xml";
  Gravar(arquivo, "<clientes/>");
  ExcluirArquivo(arquivo);
  EXPECT_FALSE(fs::exists(arquivo));
  EXPECT_EQ(Log(), "");

  // The second deletion finds no file. The system's code 2 goes to the log and the call returns
  // normally; the path is put in capitals for the comparison because the whole log line is.
  ExcluirArquivo(arquivo);
  const std::string log = Log();
  EXPECT_NE(log.find("ERRO: NÃO FOI POSSÍVEL EXCLUIR O ARQUIVO \"" + uTexto::Maiusculas(arquivo) +
                     "\", MENSAGEM: (2) NO SUCH FILE OR DIRECTORY"),
            std::string::npos)
      << log;
}

TEST_F(ArquivosXMLTest, LocalizarArquivoIgnoresCase) {
  const std::string enviar = uDiretorios::DiretorioEnviar();
  EXPECT_EQ(LocalizarArquivo(enviar, "tb_clientes.xml"), "");
  Gravar(enviar + "TB_CLIENTES.XML", "");
  // The result carries the name as it is on disk, not as it was asked for, so the caller can open
  // it on a case-sensitive file system.
  EXPECT_EQ(LocalizarArquivo(enviar, "tb_clientes.xml"), enviar + "TB_CLIENTES.XML");
  // The folder is passed here without its final slash, and the result must still have the
  // separator.
  EXPECT_EQ(LocalizarArquivo(enviar.substr(0, enviar.size() - 1), "Tb_Clientes.Xml"), enviar + "TB_CLIENTES.XML");
  Gravar(enviar + "tb_clientes.xml", "");
  EXPECT_EQ(LocalizarArquivo(enviar, "tb_clientes.xml"), enviar + "tb_clientes.xml");  // exact name first
  fs::create_directories(enviar + "TB_PRODUTOS.XML");
  EXPECT_EQ(LocalizarArquivo(enviar, "tb_produtos.xml"), "");  // folders are not files
  // A folder that does not exist gives the same empty answer as a file not found, without an
  // exception.
  EXPECT_EQ(LocalizarArquivo(FPasta.Caminho() + "nao_existe/", "x"), "");
}

}  // namespace
