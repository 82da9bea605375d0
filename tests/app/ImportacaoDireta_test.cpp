// End-to-end tests of the direct mode: the real executable, copied alone into a temporary base
// folder, runs one cycle (--ciclo) with ORVENDO/Utilizar on, against a throwaway point-of-sale
// database and a throwaway back-office database on the local server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backoffice/Encriptacao.h"
#include "base/DataHora.h"
#include "base/uTexto.h"
#include "support/Arquivos.h"
#include "support/BancoTeste.h"
#include "support/Processo.h"

namespace {

using teste::Contar;
using teste::Escrever;
using teste::Ler;

namespace fs = std::filesystem;

// Used on both sides of the password round trip: UmDeCada encrypts the operator's password with it
// and Configurar writes it as ChaveSenha. The two must stay the same value, or the program could
// not turn the stored text back into s3nhÁ.
const std::string kChave = "OrvendoRetaguarda2024-ChaveDeSenhaçPDVIntegraAbcXyzQwe";

// The values of the first column of a selection, in order, joined by commas.
std::string Lista(db::Conexao& c, const std::string& sql) {
  // Stays empty when the selection has no rows, so a comparison with "" would mean "nothing
  // found".
  std::string r;
  // The column is read by the name the server gives it, so a selection can start with an unnamed
  // expression such as ID_DAV || ':' || SITUACAO. The comma goes in only once r holds text: rows 6
  // and 60 give "6,60".
  for (db::Consulta q = c.Consultar(sql); !q.Eof(); q.Proximo()) r += (r.empty() ? "" : ",") + q.Texto(q.NomeColuna(0));
  return r;
}

// GoogleTest builds a new fixture for each test, so both databases and the folder start fresh. The
// members at the end of the class are constructed before the constructor body runs, which is why
// that body can already use them.
class ImportacaoDireta : public ::testing::Test {
 protected:
  ImportacaoDireta() {
    FRetaguarda.ExecutarScript(teste::LerArquivo(std::string(ORV_SOURCE_DIR) + "/sql/orvendo.sql"));
    // Names are appended to Caminho() with no separator, here and throughout the class, so the
    // code relies on that path ending in one.
    FExecutavel = FPasta.Caminho() + "orvendo-integracao-pafecf";
    // copy_file throws when the built executable is not there, so a missing build stops the test
    // here instead of showing up later as a strange exit status.
    fs::copy_file(ORV_BINARY_DIR "/orvendo-integracao-pafecf", FExecutavel);
    fs::create_directories(FPasta.Caminho() + "SCRIPTS");
    // This upgrade script writes to tb_controle during a cycle, which is why the unreachable back
    // office test leaves that table out of its check for empty tables.
    Escrever(FPasta.Caminho() + "SCRIPTS/UP2088.SQL", "update tb_controle set versao_banco = 2088;\n");
    // A file-mode catalogue waiting in ENVIAR: the direct mode leaves it alone.
    fs::create_directories(FPasta.Caminho() + "ARQUIVOS/ENVIAR");
    // Client 500 exists nowhere else. Were the file imported, TB_CLIENTE would list it beside
    // 6:João, and the file's continued presence in ENVIAR is checked as well.
    Escrever(FPasta.Caminho() + "ARQUIVOS/ENVIAR/tb_clientes.xml",
             "<clientes><cliente><codigo>500</codigo><nome>DO ARQUIVO</nome></cliente></clientes>");
    Configurar(FRetaguarda.Caminho());
  }

  void Configurar(const std::string& caminho_retaguarda, const std::string& senha_retaguarda = teste::SenhaSysdba(),
                  const std::string& porta_retaguarda = "3050") {
    // The whole file is rewritten on each call, so nothing carries over from an earlier
    // configuration. Only the [ORVENDO] section takes the parameters; [BANCO_DADOS] keeps pointing
    // at the working point-of-sale database, so a failing case fails on the back office side
    // alone.
    Escrever(FPasta.Caminho() + "config.ini",
             "[GERAL]\r\n" + teste::ModoGravacao() +
                 "LogDetalhado=1\r\nIgnorarRepetidos=0\r\nChaveSessao=abc123\r\n"
                 "[BANCO_DADOS]\r\nIp=localhost\r\nPorta=3050\r\nCaminho=" +
                 FPdv.Caminho() + "\r\nSenha=" + teste::SenhaSysdba() +
                 "\r\n[ORVENDO]\r\nUtilizar=1\r\nIp=localhost\r\nPorta=" + porta_retaguarda + "\r\nCaminho=" +
                 caminho_retaguarda + "\r\nSenha=" + senha_retaguarda + "\r\nChaveSenha=" + kChave + "\r\n");
  }

  // Runs one cycle; returns the exit status (1 when an ERRO line was written).
  int Ciclo() {
    teste::TProcesso p;
    p.programa = FExecutavel;
    p.argumentos = {"--ciclo"};
    // The process id in the event name keeps two test processes running at once from sharing it,
    // and the second variable points the child at the temporary folder.
    p.ambiente = {{"ORVENDO_EVENTO", "orvendo-teste-direto-" + std::to_string(::getpid())},
                  {"ORVENDO_PASTA_UNIDADES", FPasta.Caminho()}};
    p.saida = FPasta.Caminho() + "saida.txt";
    const pid_t pid = teste::Iniciar(p);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status of its own, so it is reported as 128 plus the
    // signal: 11 becomes 139, which cannot be taken for the 0 or 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Log() {
    // The log is stored in WIN1252 and converted here, so accented literals such as ATUALIZAÇÃO
    // can be searched for directly. The file is named by day and read whole, so lines from earlier
    // cycles of the same day count too unless the LOG folder is removed first.
    return uTexto::De8Bits(Ler(FPasta.Caminho() + "LOG/LOG_" + DataHora::Agora().Formatar("yyyymmdd") + ".TXT"),
                           uTexto::TCharSet::WIN1252);
  }
  // The text goes straight after FROM, so it may carry a WHERE clause as well as a table name.
  int64_t ContarPdv(const std::string& de) {
    db::Consulta q = FPdv.Conexao().Consultar("SELECT COUNT(*) AS N FROM " + de);
    return q.Inteiro("N");
  }
  void Retaguarda(const std::string& sql) { FRetaguarda.Conexao().Executar(sql); }

  // One of everything in the back office, and beside it what must not be taken: a product and a
  // client already synchronized, an open order, a cancelled comanda, a sale already taken.
  void UmDeCada() {
    // Identifiers run from 1 to 10, one per kind of record, and each row that must be left behind
    // has ten times the number of its valid counterpart: 6 and 60, 7 and 70, up to 10 and 100. A
    // wrong import therefore shows at once in the lists.
    Retaguarda(
        "INSERT INTO TBEMPRESA (EMP_IDEMPRESA, EMP_CNPJCPF, EMP_RAZAOSOCIAL, EMP_REGIMETRIBUTARIO) "
        "VALUES (1, '11222333000181', 'Padaria Conceição Ltda', 'S')");
    Retaguarda("INSERT INTO TB_CONTADOR (ID_CONTADOR, NOME) VALUES (1, 'Márcia')");
    // Stored encrypted, as the program expects to find it; the point of sale must end up with the
    // plain s3nhÁ. The accented capital also tests the character set conversion.
    const std::string senha = Encriptacao::Encriptar(Encriptacao::kEncriptar, "s3nhÁ", kChave);
    Retaguarda(
        "INSERT INTO TBUSUARIO (USU_IDUSUARIO, USU_ATIVO, USU_APELIDO, USU_TIPO, USU_SENHA) "
        "VALUES (2, 'S', 'Maria Caixa', 'U', '" +
        senha + "')");
    Retaguarda("INSERT INTO TB_GARCOM (ID_GARCOM, NOME, SENHA) VALUES (3, 'Zé', '99')");
    Retaguarda("INSERT INTO TBPARCELAMENTO VALUES (4, '3x', 'N', 'N', 3, 30)");
    Retaguarda("INSERT INTO TBFINALIZADORA (FIN_IDFINALIZADORA, FIN_TIPO, FIN_DESCRICAO) VALUES (5, 1, 'Dinheiro')");
    Retaguarda(
        "INSERT INTO TBCLIENTE (CLI_IDCLIENTE, CLI_SITUACAO, CLI_NOME, CLI_TPPESSOA, CLI_CPFCNPJ) "
        "VALUES (6, 'L', 'João', 'F', '12345678909')");
    Retaguarda("INSERT INTO TBCLIENTE (CLI_IDCLIENTE, CLI_NOME, CLI_SINCRONIZADO) VALUES (60, 'Já foi', 'S')");
    Retaguarda(
        "INSERT INTO TBPRODUTO (PROD_IDPRODUTO, PROD_DESCRICAO, PROD_TPTRIBUTACAO, PROD_IMPOSTO) "
        "VALUES (7, 'Café', 'T', 18)");
    Retaguarda("INSERT INTO TBPRODUTO (PROD_IDPRODUTO, PROD_DESCRICAO, PROD_SINCRONIZADO) VALUES (70, 'Já foi', 'S')");
    // One bar code, one grade and one reference for product 7; the import test expects the three
    // tables to add up to 3.
    Retaguarda("INSERT INTO TBEAN VALUES (7, '7891234567895', 'UN', 1)");
    Retaguarda("INSERT INTO TB_PRODUTO_GRADE (ID_PRODUTO, ID_GRADE, COR) VALUES (7, 1, 'Preto')");
    Retaguarda("INSERT INTO TB_PRODUTO_REFERENCIA VALUES (7, 'R7')");
    Retaguarda(
        "INSERT INTO TB_PEDIDO (ID_PEDIDO, DT_CADASTRO, ID_CLIENTE, ID_USUARIO, VL_PEDIDO, SITUACAO) "
        "VALUES (8, '2026-05-20 10:11:12', 6, 2, 18, 'F')");
    Retaguarda(
        "INSERT INTO TB_PEDIDO_ITEM (ID_PEDIDO, ID_ITEM, ID_PRODUTO, QT_PEDIDA, IMPOSTO_TIPO) "
        "VALUES (8, 1, 7, 1, 'T')");
    Retaguarda("INSERT INTO TB_PEDIDO (ID_PEDIDO, SITUACAO) VALUES (80, 'A')");
    // The comanda and the sale below both end in TB_PREVENDA, so their numbers must differ. The
    // seller comes from ID_VENDEDOR here and from VEN_IDUSUARIO there, giving 9:3 and 10:2.
    Retaguarda("INSERT INTO TB_COMANDA (ID_COMANDA, ID_VENDEDOR, SITUACAO) VALUES (9, 3, 'F')");
    Retaguarda("INSERT INTO TB_COMANDA_ITENS (ID_COMANDA, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (9, 1, 7, 2)");
    Retaguarda("INSERT INTO TB_COMANDA (ID_COMANDA, SITUACAO) VALUES (90, 'C')");
    Retaguarda("INSERT INTO TBVENDA (VEN_IDVENDA, VEN_IDUSUARIO, VEN_SITUACAO) VALUES (10, 2, 'F')");
    Retaguarda(
        "INSERT INTO TBVENDAITEM (VENI_IDVENDA, VENI_ITEM, VENI_IDPRODUTO, VENI_QUANTIDADE) "
        "VALUES (10, 1, 7, 1)");
    Retaguarda("INSERT INTO TBVENDA (VEN_IDVENDA, VEN_SITUACAO, VEN_SINCRONIZADO) VALUES (100, 'F', 'S')");
  }

  teste::BancoTeste FPdv{true};
  // Opened in ISO8859_1, so names such as João and Márcia have to survive the passage between the
  // two databases.
  teste::BancoTeste FRetaguarda{false, db::CharSet::ISO8859_1};
  teste::PastaTemporaria FPasta;
  std::string FExecutavel;
};

TEST_F(ImportacaoDireta, OneOfEachImportedAndMarkedWithoutFiles) {
  UmDeCada();

  EXPECT_EQ(Ciclo(), 0) << Ler(FPasta.Caminho() + "saida.txt") << Log();

  const std::string log = Log();
  EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;
  EXPECT_NE(log.find(">>> INICIANDO ATUALIZAÇÃO"), std::string::npos) << log;
  EXPECT_NE(log.find(">>> INICIANDO GERAÇÃO DE LOGS"), std::string::npos) << "the exports ran\n" << log;
  EXPECT_EQ(Contar(log, ">>> TERMINADO"), 2u) << log;
  // The log is in capitals, so the password is sought that way, and without its last letter so
  // that the accent's encoding cannot hide a match.
  EXPECT_EQ(log.find("S3NH"), std::string::npos) << "a password reached the log";
  for (const char* linha :
       {"TB_EMPRESA: ATUALIZADOS 1", "TB_CONTADOR: ATUALIZADOS 1", "TB_OPERADORES: ATUALIZADOS 1",
        "TB_GARCOM: ATUALIZADOS 1", "TB_PARCELAMENTOS: ATUALIZADOS 1", "TB_FINALIZADORAS: ATUALIZADOS 1",
        "TB_CLIENTES: ATUALIZADOS 1", "TB_PRODUTOS: ATUALIZADOS 1", "CADASTRADO DAV N. 0000000008",
        "CADASTRADA PRÉ-VENDA N. 0000000009", "CADASTRADA PRÉ-VENDA N. 0000000010"})
    EXPECT_NE(log.find(linha), std::string::npos) << linha << "\n" << log;
  // The phase runs its steps in their order.
  EXPECT_LT(log.find("TB_EMPRESA:"), log.find("TB_CONTADOR:"));
  // find returns the largest possible value for missing text, so a missing right-hand side would
  // pass these comparisons. The loop above has already checked that the lines are present.
  EXPECT_LT(log.find("TB_CONTADOR:"), log.find("TB_OPERADORES:"));
  EXPECT_LT(log.find("TB_GARCOM:"), log.find("TB_PARCELAMENTOS:"));
  EXPECT_LT(log.find("TB_FINALIZADORAS:"), log.find("TB_CLIENTES:"));
  EXPECT_LT(log.find("TB_PRODUTOS:"), log.find("CADASTRADO DAV"));
  EXPECT_LT(log.find("N. 0000000009"), log.find("N. 0000000010"));

  db::Conexao& pdv = FPdv.Conexao();
  // The company was inserted with regime 'S', which must arrive as CRT 1.
  EXPECT_EQ(Lista(pdv, "SELECT CNPJ || '/' || CRT FROM TB_EMPRESA"), "11222333000181/1");
  EXPECT_EQ(Lista(pdv, "SELECT NOME FROM TB_CONTADOR"), "Márcia");
  EXPECT_EQ(Lista(pdv, "SELECT TIPO || ':' || SENHA FROM TB_USUARIO"), "O:s3nhÁ");
  EXPECT_EQ(Lista(pdv, "SELECT ID_GARCOM FROM TB_GARCOM"), "3");
  EXPECT_EQ(Lista(pdv, "SELECT ID_PARCELAMENTO FROM TB_PARCELAMENTO"), "4");
  EXPECT_EQ(Lista(pdv, "SELECT ID_FINALIZADORA FROM TB_FINALIZADORA"), "5");
  EXPECT_EQ(Lista(pdv, "SELECT ID_CLIENTE || ':' || NOME FROM TB_CLIENTE"), "6:João") << "no client of the file";
  EXPECT_EQ(Lista(pdv, "SELECT ID_PRODUTO FROM TB_PRODUTO"), "7");
  EXPECT_EQ(ContarPdv("TB_PRODUTO_EAN") + ContarPdv("TB_PRODUTO_GRADE") + ContarPdv("TB_PRODUTO_REFERENCIA"), 3);
  EXPECT_EQ(Lista(pdv, "SELECT ID_DAV || ':' || SITUACAO FROM TB_DAV"), "8:L");
  EXPECT_EQ(ContarPdv("TB_DAV_ITEM"), 1);
  // The sort is on the joined text, not on the number, so 10:2 comes before 9:3.
  EXPECT_EQ(Lista(pdv, "SELECT ID_PREVENDA || ':' || ID_VENDEDOR FROM TB_PREVENDA ORDER BY 1"), "10:2,9:3");
  EXPECT_EQ(ContarPdv("TB_PREVENDA_ITEM"), 2);
  EXPECT_TRUE(fs::exists(FPasta.Caminho() + "ARQUIVOS/ENVIAR/tb_clientes.xml")) << "no exchange file is read";

  // Marked: exactly what was written now, and what was marked before.
  db::Conexao& r = FRetaguarda.Conexao();
  EXPECT_EQ(Lista(r, "SELECT CLI_IDCLIENTE FROM TBCLIENTE WHERE CLI_SINCRONIZADO = 'S' ORDER BY 1"), "6,60");
  EXPECT_EQ(Lista(r, "SELECT PROD_IDPRODUTO FROM TBPRODUTO WHERE PROD_SINCRONIZADO = 'S' ORDER BY 1"), "7,70");
  // Text order again: 80N precedes 8S because '0' sorts before 'S'. The open order must still read
  // N, so that it can be taken once it is closed.
  EXPECT_EQ(Lista(r, "SELECT ID_PEDIDO || SINCRONIZADO FROM TB_PEDIDO ORDER BY 1"), "80N,8S");
  EXPECT_EQ(Lista(r, "SELECT ID_COMANDA || SINCRONIZADO FROM TB_COMANDA ORDER BY 1"), "90N,9S");
  EXPECT_EQ(Lista(r, "SELECT VEN_IDVENDA || VEN_SINCRONIZADO FROM TBVENDA ORDER BY 1"), "100S,10S");
}

TEST_F(ImportacaoDireta, UnreachableBackOfficeLeavesThePdvUntouchedAndIsNamed) {
  // Each way the back office cannot be reached: the line names it, where it was looked for, and
  // the server's reason.
  struct Caso {
    const char* nome;
    std::string caminho, senha, porta, motivo;
  } casos[] = {
      {"missing file", FPasta.Caminho() + "nao-existe.fdb", teste::SenhaSysdba(), "3050", "I/O ERROR"},
      {"wrong password", FRetaguarda.Caminho(), "errada", "3050", "YOUR USER NAME AND PASSWORD ARE NOT DEFINED"},
      {"nothing on the port", FRetaguarda.Caminho(), teste::SenhaSysdba(), "1", "FAILED TO ESTABLISH A CONNECTION"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Without this, the second case would find the first case's error line in the same daily file
    // and count two instead of one.
    fs::remove_all(FPasta.Caminho() + "LOG");
    Configurar(c.caminho, c.senha, c.porta);
    EXPECT_EQ(Ciclo(), 1);
    const std::string log = Log();
    EXPECT_EQ(Contar(log, " ERRO       = "), 1u) << log;
    // The expected address is built from the case itself, in capitals like the rest of the log;
    // the last case gives LOCALHOST/1: followed by the path.
    EXPECT_NE(log.find("ERRO \"THREADMONITORAR.RECEBERDADOSORVENDO\": NÃO FOI POSSÍVEL CONECTAR AO BANCO DA "
                       "RETAGUARDA [ORVENDO] (LOCALHOST/" +
                       c.porta + ":" + uTexto::Maiusculas(c.caminho) + "): "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.motivo), std::string::npos) << log;
    EXPECT_EQ(log.find(uTexto::Maiusculas(c.senha)), std::string::npos) << "no password in the log";
    EXPECT_NE(log.find(">>> INICIANDO GERAÇÃO DE LOGS"), std::string::npos) << "the exports still ran\n" << log;
  }
  // Checked once, after all three cycles have run against the same point-of-sale database, so a
  // row left by any of them would be found here.
  for (const std::string& tabela : FPdv.Conexao().Tabelas()) {
    if (tabela == "TB_CONTROLE") continue;  // the schema upgrade's own
    EXPECT_EQ(ContarPdv(tabela), 0) << tabela;
  }
  EXPECT_TRUE(fs::exists(FPasta.Caminho() + "ARQUIVOS/ENVIAR/tb_clientes.xml"));
}

TEST_F(ImportacaoDireta, AFailingStepDoesNotStopThePhaseAndAFailingComandaEndsIt) {
  UmDeCada();
  // A product view missing a column: the product step's line, and the orders still come.
  FRetaguarda.Conexao().ExecutarTexto(
      "RECREATE VIEW VW_PRODUTO_CARGA AS SELECT PROD_IDPRODUTO AS PROD_CODPRODUTO FROM TBPRODUTO");
  // A comanda the point of sale refuses: the phase ends there, and the sales wait.
  Retaguarda("INSERT INTO TB_COMANDA (ID_COMANDA, ID_VENDEDOR, SITUACAO) VALUES (91, 3, 'F')");
  // Product 77 appears only in this item, so the trigger below refuses comanda 91 and lets comanda
  // 9, which holds product 7, go through.
  Retaguarda("INSERT INTO TB_COMANDA_ITENS (ID_COMANDA, ID_ITEM, ID_PRODUTO) VALUES (91, 1, 77)");
  // The exception has to exist before the trigger that names it can be created.
  FPdv.Conexao().ExecutarTexto("CREATE EXCEPTION E_TESTE 'item recusado'");
  FPdv.Conexao().ExecutarTexto(
      "CREATE TRIGGER T_TESTE FOR TB_PREVENDA_ITEM BEFORE INSERT OR UPDATE AS "
      "BEGIN IF (NEW.ID_PRODUTO = 77) THEN EXCEPTION E_TESTE; END");

  EXPECT_EQ(Ciclo(), 1);

  const std::string log = Log();
  // One line for the product step and one for the comanda. The first is logged under the step's
  // own name, the second under the phase's name with the step's message nested inside, because
  // that failure ended the phase.
  EXPECT_EQ(Contar(log, " ERRO       = "), 2u) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAPRODUTOS\": ERRO AO CADASTRAR PRODUTO: PRODUTO "), std::string::npos)
      << log;
  EXPECT_NE(log.find(": CAMPO NÃO ENCONTRADO: "), std::string::npos) << log;
  EXPECT_NE(log.find("ERRO \"THREADMONITORAR.RECEBERDADOSORVENDO\": ERRO \"ATUALIZARTABELAPREVENDA\": "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(">>> INICIANDO GERAÇÃO DE LOGS"), std::string::npos) << "the exports still ran\n" << log;
  EXPECT_EQ(ContarPdv("TB_PRODUTO"), 0);
  EXPECT_EQ(ContarPdv("TB_DAV"), 1) << "the step after the products ran";
  // Comanda 9 was written before the failure and stays. Neither 91 nor sale 10 may appear, so the
  // refused item must not leave its header behind.
  EXPECT_EQ(Lista(FPdv.Conexao(), "SELECT ID_PREVENDA FROM TB_PREVENDA"), "9") << "no sale after the failure";
  db::Conexao& r = FRetaguarda.Conexao();
  // Marks follow what was really written: 91 stays unmarked, as does sale 10 below, where only
  // 100, marked from the start, is listed.
  EXPECT_EQ(Lista(r, "SELECT ID_COMANDA FROM TB_COMANDA WHERE SINCRONIZADO = 'S'"), "9");
  EXPECT_EQ(Lista(r, "SELECT VEN_IDVENDA FROM TBVENDA WHERE VEN_SINCRONIZADO = 'S'"), "100");
}

}  // namespace
