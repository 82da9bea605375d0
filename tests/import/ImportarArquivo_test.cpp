/*
 * Checks how the imports treat the file itself rather than its records: anything but a regular
 * file is refused by name and left in place, and a file swapped in mid-import survives. Each test
 * puts entries in the incoming folder, runs the import routines and judges them by the table rows,
 * the log and what remains in the folder. The replacement test adds two connections: one holds a
 * row lock that stops the import at a known record, the other watches for that moment.
 */
#include "import/ImportarArquivo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "import/ReceberClientes.h"
#include "import/ReceberEstoque.h"
#include "import/ReceberPreVenda.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/ImportacaoTeste.h"

namespace {

namespace fs = std::filesystem;

// Each character becomes one record, so "123" gives clients 1, 2 and 3 named N1, N2 and N3; a code
// of two digits cannot be expressed.
std::string Clientes(const std::string& codigos) {
  std::string r = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><clientes>";
  for (char c : codigos) r += std::string("<cliente><codigo>") + c + "</codigo><nome>N" + c + "</nome></cliente>";
  return r + "</clientes>";
}

size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

class ImportarArquivoTest : public ::testing::Test {
 protected:
  // Hides the free function of the same name inside the tests, which is why they write ::Clientes
  // when they want the XML.
  int64_t Clientes(int id) {
    db::Consulta c =
        FTeste.Conexao().Consultar("SELECT COUNT(*) AS N FROM TB_CLIENTE WHERE ID_CLIENTE = " + std::to_string(id));
    return c.Inteiro("N");
  }
  teste::ImportacaoTeste FTeste;
};

// A link, a FIFO and a device in the incoming folder are never read: each costs one ERRO line that
// names it and stays where it is; a FIFO does not hold the cycle.
TEST_F(ImportarArquivoTest, OnlyRegularFilesAreRead) {
  // The link's target is a valid client document outside the folder, so following the link would
  // insert client 7 and the count of zero below would fail.
  const std::string fora = FTeste.Base() + "secreto.xml";
  std::ofstream(fora) << ::Clientes("7");
  const std::string enviar = uDiretorios::DiretorioEnviar();
  fs::create_symlink(fora, enviar + "tb_clientes.xml");
  // Nothing ever opens the other end, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo((enviar + "PV_1.XML").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", enviar + "ES_1.XML");

  ReceberClientes::AtualizarTabelaClientes(FTeste.Conexao());
  ReceberPreVenda::AtualizarTabelaPreVenda(FTeste.Conexao());
  ReceberEstoque::AtualizarTabelaEstoque(FTeste.Conexao());

  EXPECT_EQ(FTeste.Contar("TB_CLIENTE"), 0);
  // symlink_status looks at the link itself, not at what it points to.
  for (const char* nome : {"tb_clientes.xml", "PV_1.XML", "ES_1.XML"})
    EXPECT_TRUE(fs::symlink_status(enviar + nome).type() != fs::file_type::not_found) << nome;
  const std::string log = FTeste.Log();
  const std::string pasta = uTexto::Maiusculas(enviar);
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELACLIENTES\": ARQUIVO \"" + pasta +
                     "TB_CLIENTES.XML\" NÃO É UM ARQUIVO COMUM (LINK SIMBÓLICO)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAPREVENDA\": ARQUIVO: PV_1.XML - \"LANCARPREVENDA\": ARQUIVO \"" + pasta +
                     "PV_1.XML\" NÃO É UM ARQUIVO COMUM (FIFO)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAESTOQUE\": \"LANCARESTOQUE\": ARQUIVO \"" + pasta +
                     "ES_1.XML\" NÃO É UM ARQUIVO COMUM (LINK SIMBÓLICO)"),
            std::string::npos)
      << log;
  EXPECT_EQ(Ocorrencias(log, "ERRO       ="), 3u) << log;
  EXPECT_EQ(log.find("SECRETO"), std::string::npos) << log;
}

// A newer file moved into place while the older one is being imported is not deleted: the older
// one is imported whole and the newer one waits for the next cycle.
TEST_F(ImportarArquivoTest, FileReplacedDuringTheImportStays) {
  // Client 2 must exist beforehand: the import then has to change a row that another transaction
  // can hold.
  FTeste.Conexao().Executar("INSERT INTO TB_CLIENTE (ID_CLIENTE, NOME) VALUES (2, 'ANTIGO')");
  // Another connection holds client 2, so the import waits there, with client 1 written.
  db::Conexao bloqueio(FTeste.Banco().Parametros());
  bloqueio.Abrir();
  // Optional, so that the transaction can be ended before the end of the scope.
  std::optional<db::Transacao> trava;
  trava.emplace(bloqueio);
  bloqueio.Executar("UPDATE TB_CLIENTE SET NOME = 'TRAVADO' WHERE ID_CLIENTE = 2");

  const std::string arquivo = FTeste.Enviar("tb_clientes.xml", ::Clientes("123"));
  std::thread importacao([&] { ReceberClientes::AtualizarTabelaClientes(FTeste.Conexao()); });

  db::Conexao observador(FTeste.Banco().Parametros());
  observador.Abrir();
  // The limit keeps a failed import from hanging the loop; the expectations below then report it.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    db::Consulta c = observador.Consultar("SELECT COUNT(*) AS N FROM TB_CLIENTE WHERE ID_CLIENTE = 1");
    if (c.Inteiro("N") > 0 || std::chrono::steady_clock::now() > limite) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Written elsewhere and renamed, so the newer file appears under the name complete.
  const std::string novo = FTeste.Base() + "novo.xml";
  std::ofstream(novo) << ::Clientes("9");
  fs::rename(novo, arquivo);
  trava.reset();  // rolls back: the import goes on
  importacao.join();

  EXPECT_EQ(Clientes(1) + Clientes(2) + Clientes(3), 3);
  EXPECT_EQ(Clientes(9), 0);
  ASSERT_TRUE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
  EXPECT_EQ(teste::LerArquivo(arquivo), ::Clientes("9"));

  ReceberClientes::AtualizarTabelaClientes(FTeste.Conexao());
  EXPECT_EQ(Clientes(9), 1);
  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
}

}  // namespace
