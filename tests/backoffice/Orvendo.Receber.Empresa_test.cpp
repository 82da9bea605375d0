// The back office's registers against two real databases: company and accountant, installment
// plans, payment methods and clients.
#include "backoffice/Orvendo.Receber.Empresa.h"

#include <gtest/gtest.h>

#include <string>

#include "OrvendoTeste.h"
#include "backoffice/Orvendo.Receber.Clientes.h"
#include "backoffice/Orvendo.Receber.Contador.h"
#include "backoffice/Orvendo.Receber.Finalizadoras.h"
#include "backoffice/Orvendo.Receber.Parcelamentos.h"

namespace {

using Orvendo::Receber::Clientes::AtualizarTabelaClientes;
using Orvendo::Receber::Contador::AtualizarTabelaContador;
using Orvendo::Receber::Empresa::Orvendo_AtualizarTabelaEmpresa;
using Orvendo::Receber::Finalizadoras::AtualizarTabelaFinalizadoras;
using Orvendo::Receber::Parcelamentos::AtualizarTabelaParcelamentos;
using teste::OrvendoTeste;

// Runs the steps that refresh the point of sale's registers and compares the rows they leave with
// those put in the back office. The company table is replaced as a whole, so a failure brings the
// old row back, while accountant and clients are written by number over or beside what is there.
// Clients are also marked in the back office one by one, so those done before a failure stay done.
// Company and client texts lose their outer blanks, the other registers are copied as read.
// Failures of the company and client steps end up in the log and are not thrown, so the tests look
// for them there.
class RegistrosTest : public ::testing::Test {
 protected:
  std::string Pdv(const std::string& sql) { return OrvendoTeste::Texto(FTeste.Pdv(), sql); }
  int64_t ContarPdv(const std::string& de) { return OrvendoTeste::Contar(FTeste.Pdv(), de); }
  void Empresa() { Orvendo_AtualizarTabelaEmpresa(FTeste.Pdv(), FTeste.Orvendo()); }
  // The fixed address fields carry outer blanks so that a test can see them trimmed. The mark is
  // not set here, and a row in that state is taken by the step. Values that vary are bound, so
  // names and documents may hold any text.
  void Cliente(int id, const std::string& situacao, const std::string& pessoa, const std::string& documento,
               const std::string& fone, const std::string& nome = "Cliente", const std::string& endereco = "Rua") {
    db::Comando c = FTeste.Retaguarda().Preparar(
        "INSERT INTO TBCLIENTE (CLI_IDCLIENTE, CLI_SITUACAO, CLI_NOME, CLI_VLRLIMITE, CLI_TPPESSOA, CLI_CPFCNPJ, "
        "CLI_FONE, CLI_ENDERECO, CLI_COMPLEMENTO, CLI_BAIRRO, CLI_CIDADE, CLI_UF, CLI_CEP, CLI_OBSERVACAO) VALUES "
        "(:ID, :SITUACAO, :NOME, 150.5, :PESSOA, :DOCUMENTO, :FONE, :ENDERECO, ' Apto 3 ', ' Centro ', "
        "' São João ', 'SP', ' 01001-000 ', ' Paga em dia ')");
    c.Inteiro("ID", id);
    c.Texto("SITUACAO", situacao);
    c.Texto("NOME", nome);
    c.Texto("PESSOA", pessoa);
    c.Texto("DOCUMENTO", documento);
    c.Texto("FONE", fone);
    c.Texto("ENDERECO", endereco);
    c.Executar();
  }
  std::string Marcados() {
    // Gives the numbers in ascending order as "1,2,3", or "" when no client is marked.
    std::string r;
    db::Consulta q =
        FTeste.Retaguarda().Consultar("SELECT CLI_IDCLIENTE FROM TBCLIENTE WHERE CLI_SINCRONIZADO = 'S' ORDER BY 1");
    for (; !q.Eof(); q.Proximo()) r += (r.empty() ? "" : ",") + q.Texto("CLI_IDCLIENTE");
    return r;
  }

  OrvendoTeste FTeste;
};

TEST_F(RegistrosTest, EmpresaRewrittenFromTheFirstRow) {
  // The old row has another CNPJ, so a write keyed on the CNPJ would leave two rows; the count of
  // 1 below requires this one to be gone.
  FTeste.ExecutarPdv("INSERT INTO TB_EMPRESA (CNPJ, RAZAO_SOCIAL) VALUES ('99', 'ANTIGA')");
  FTeste.ExecutarRetaguarda(
      "INSERT INTO TBEMPRESA (EMP_IDEMPRESA, EMP_CNPJCPF, EMP_RAZAOSOCIAL, EMP_NOMEFANTASIA, EMP_INSCESTRG, "
      "EMP_INSCMUNICIPAL, EMP_ENDERECO, EMP_NUMERO, EMP_COMPLEMENTO, EMP_BAIRRO, EMP_CIDADE, EMP_UF, EMP_CEP, "
      "EMP_RESPONSAVEL, EMP_FONE, EMP_EMAIL, EMP_REGIMETRIBUTARIO) VALUES (1, ' 11222333000181 ', ' Padaria "
      "Conceição Ltda ', ' Pão & Cia ', ' 123 ', ' 456 ', ' Rua A ', ' 10 ', ' Loja 2 ', ' Centro ', ' Jundiaí ', "
      "'SP', ' 13200-000 ', ' Zé ', ' 1145 ', ' a@b.com ', 'E')");
  // A second company is read but not copied.
  FTeste.ExecutarRetaguarda("INSERT INTO TBEMPRESA (EMP_IDEMPRESA, EMP_CNPJCPF) VALUES (2, '55')");

  Empresa();

  EXPECT_EQ(ContarPdv("TB_EMPRESA"), 1);
  db::Consulta e = FTeste.Pdv().Consultar("SELECT * FROM TB_EMPRESA");
  ASSERT_FALSE(e.Eof());
  EXPECT_EQ(e.Texto("CNPJ"), "11222333000181");
  EXPECT_EQ(e.Texto("RAZAO_SOCIAL"), "Padaria Conceição Ltda");
  EXPECT_EQ(e.Texto("NOME_FANTASIA"), "Pão & Cia");
  EXPECT_EQ(e.Texto("INSCR_ESTADUAL") + "|" + e.Texto("INSCR_MUNICIPAL"), "123|456");
  EXPECT_EQ(e.Texto("ENDERECO") + "|" + e.Texto("NUMERO") + "|" + e.Texto("COMPLEMENTO") + "|" + e.Texto("BAIRRO") +
                "|" + e.Texto("CIDADE") + "|" + e.Texto("UF") + "|" + e.Texto("CEP"),
            "Rua A|10|Loja 2|Centro|Jundiaí|SP|13200-000");
  EXPECT_EQ(e.Texto("CONTATO") + "|" + e.Texto("FONE") + "|" + e.Texto("EMAIL"), "Zé|1145|a@b.com");
  // None of the columns filled above supplies these three values.
  EXPECT_EQ(e.Texto("PERFIL_FISCAL") + e.Texto("TIPO_ATIVIDADE") + e.Texto("PROGRAMA_CREDITO_DF"), "A1N");
  // Null and empty are checked apart: the column must hold an empty text.
  EXPECT_FALSE(e.Nulo("SUFRAMA"));
  EXPECT_EQ(e.Texto("SUFRAMA"), "");
  // Regime 'E' gives 2.
  EXPECT_EQ(e.Inteiro("CRT"), 2);
  e.Fechar();
  // The log counts the rows read, 2, although one was written.
  EXPECT_NE(FTeste.Log().find("ENVIAR     = TB_EMPRESA: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos)
      << FTeste.Log();

  // The tax regime as read: only an exact S or E is a Simples Nacional code.
  FTeste.ExecutarRetaguarda("DELETE FROM TBEMPRESA WHERE EMP_IDEMPRESA = 2");
  // The first value is an SQL literal with its own quotes, which lets NULL stand in the same list.
  // The regime is not trimmed, so ' S' falls to 3 like '' and NULL.
  const std::pair<const char*, const char*> regimes[] = {{"'S'", "1"},  {"'E'", "2"}, {"'N'", "3"},
                                                         {"' S'", "3"}, {"''", "3"},  {"NULL", "3"}};
  // ' S' needs two characters, and VARCHAR keeps '' empty where CHAR would pad it with blanks.
  FTeste.MudarRetaguarda("ALTER TABLE TBEMPRESA ALTER EMP_REGIMETRIBUTARIO TYPE VARCHAR(2)");
  for (const auto& [regime, crt] : regimes) {
    // There is no WHERE, which is right because one company is left after the deletion above.
    FTeste.ExecutarRetaguarda(std::string("UPDATE TBEMPRESA SET EMP_REGIMETRIBUTARIO = ") + regime);
    Empresa();
    EXPECT_EQ(Pdv("SELECT CRT FROM TB_EMPRESA"), crt) << regime;
  }
  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
}

TEST_F(RegistrosTest, FailingEmpresaLeavesThePreviousRow) {
  FTeste.ExecutarRetaguarda(
      "INSERT INTO TBEMPRESA (EMP_IDEMPRESA, EMP_CNPJCPF, EMP_RAZAOSOCIAL) VALUES (1, '11', 'A')");
  Empresa();
  // Without this first row the checks for "the old row stays" would prove nothing.
  ASSERT_EQ(Pdv("SELECT RAZAO_SOCIAL FROM TB_EMPRESA"), "A");

  // A company row the point of sale refuses (the name is longer than its column): the old row
  // stays, and the step says why.
  FTeste.MudarRetaguarda("ALTER TABLE TBEMPRESA ALTER EMP_RAZAOSOCIAL TYPE VARCHAR(100)");
  // Seventy characters fit the widened back-office column but not the one at the point of sale.
  // The CNPJ changes as well, so "11A" below shows that neither field of the new row got through.
  FTeste.ExecutarRetaguarda("UPDATE TBEMPRESA SET EMP_CNPJCPF = '22', EMP_RAZAOSOCIAL = '" + std::string(70, 'B') +
                            "'");
  Empresa();
  EXPECT_EQ(ContarPdv("TB_EMPRESA"), 1);
  EXPECT_EQ(Pdv("SELECT CNPJ || RAZAO_SOCIAL FROM TB_EMPRESA"), "11A");
  EXPECT_NE(FTeste.Log().find("ERRO \"ORVENDO_ATUALIZARTABELAEMPRESA\": "), std::string::npos) << FTeste.Log();

  // A back office that cannot be read: the same.
  FTeste.LimparLog();
  // Here the failure is in the reading, before there is any new row to write.
  FTeste.MudarRetaguarda("DROP TABLE TBEMPRESA");
  Empresa();
  EXPECT_EQ(Pdv("SELECT CNPJ || RAZAO_SOCIAL FROM TB_EMPRESA"), "11A");
  EXPECT_EQ(FTeste.LinhasErro(), 1) << FTeste.Log();

  // A back office without a company row empties the table, silently.
  FTeste.LimparLog();
  // One column is enough, since no row comes back whose other fields would be looked up.
  FTeste.MudarRetaguarda("CREATE TABLE TBEMPRESA (EMP_CNPJCPF VARCHAR(20))");
  Empresa();
  // A read that fails keeps the old row, but a read that succeeds and finds nothing removes it.
  // The two cases must not be merged.
  EXPECT_EQ(ContarPdv("TB_EMPRESA"), 0);
  EXPECT_EQ(FTeste.Log(), "");
}

TEST_F(RegistrosTest, ContadorParcelamentosAndFinalizadorasAsRead) {
  // Accountant 9 is unknown to the back office and has to survive the step.
  FTeste.ExecutarPdv("INSERT INTO TB_CONTADOR (ID_CONTADOR, NOME) VALUES (9, 'OUTRO')");
  FTeste.ExecutarRetaguarda(
      "INSERT INTO TB_CONTADOR (ID_CONTADOR, NOME, CRC, CPF, CNPJ, ENDERECO, NUMERO, COMPLEMENTO, "
      "BAIRRO, CIDADE, UF, CEP, FONE, EMAIL) VALUES (1, ' Márcia ', 'SP-1', '123', '456', 'Rua B', "
      "'5', 'Sala 1', 'Vila', 'Itu', 'SP', '13300', '119', 'm@c.com')");
  FTeste.ExecutarRetaguarda("INSERT INTO TB_CONTADOR (ID_CONTADOR, NOME) VALUES (2, 'SEGUNDO')");
  // There is no column list, so the values depend on the order of the table's columns.
  FTeste.ExecutarRetaguarda("INSERT INTO TBPARCELAMENTO VALUES (3, ' 3x sem juros ', 'S', 'N', 3, 30)");
  // Everything but the number is left out, to see what the missing values become.
  FTeste.ExecutarRetaguarda("INSERT INTO TBPARCELAMENTO (PRC_IDPARCELAMENTO) VALUES (4)");
  FTeste.ExecutarRetaguarda(
      "INSERT INTO TBFINALIZADORA VALUES (2, 1, ' Cartão ', 'N', 'S', 'S', 'N', 50.5, 'S', 3, 4)");

  AtualizarTabelaContador(FTeste.Pdv(), FTeste.Orvendo());
  AtualizarTabelaParcelamentos(FTeste.Pdv(), FTeste.Orvendo());
  AtualizarTabelaFinalizadoras(FTeste.Pdv(), FTeste.Orvendo());

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  // The two rows are the old 9 and the new 1; accountant 2 is not copied.
  EXPECT_EQ(ContarPdv("TB_CONTADOR"), 2) << "the first row only; nothing deleted";
  db::Consulta c = FTeste.Pdv().Consultar("SELECT * FROM TB_CONTADOR WHERE ID_CONTADOR = 1");
  ASSERT_FALSE(c.Eof());
  std::string contador;
  for (const char* k : {"NOME", "CRC", "CPF", "CNPJ", "ENDERECO", "NUMERO", "COMPLEMENTO", "BAIRRO", "CIDADE", "UF",
                        "CEP", "FONE", "EMAIL"})
    contador += c.Texto(k) + "|";
  // The blanks around the name stay, unlike those of the company's fields.
  EXPECT_EQ(contador, " Márcia |SP-1|123|456|Rua B|5|Sala 1|Vila|Itu|SP|13300|119|m@c.com|");
  c.Fechar();
  db::Consulta p = FTeste.Pdv().Consultar("SELECT * FROM TB_PARCELAMENTO WHERE ID_PARCELAMENTO = 3");
  ASSERT_FALSE(p.Eof());
  EXPECT_EQ(p.Texto("DESCRICAO") + "|" + p.Texto("PRIMEIRA_AVISTA") + p.Texto("DIFERENCA_1PARCELA"),
            " 3x sem juros |SN");
  // One number checks both fields: 3 instalments times 100 plus an interval of 30 gives 330.
  EXPECT_EQ(p.Inteiro("QT_PARCELA") * 100 + p.Inteiro("INTERVALO"), 330);
  p.Fechar();
  // The missing count arrives as 0 and the missing description as an empty text, not as NULL.
  EXPECT_EQ(ContarPdv("TB_PARCELAMENTO WHERE ID_PARCELAMENTO = 4 AND QT_PARCELA = 0 AND DESCRICAO = ''"), 1);
  db::Consulta f = FTeste.Pdv().Consultar("SELECT * FROM TB_FINALIZADORA WHERE ID_FINALIZADORA = 2");
  ASSERT_FALSE(f.Eof());
  EXPECT_EQ(f.Inteiro("TIPO"), 1);
  EXPECT_EQ(f.Texto("DESCRICAO"), " Cartão ");
  EXPECT_EQ(f.Texto("ABRIR_GAVETA") + f.Texto("SOLICITAR_SUPERVISOR") + f.Texto("SOLICITAR_TEF") +
                f.Texto("PERMITIR_TROCO") + f.Texto("SOLICITAR_CLIENTE"),
            "NSSNS");
  EXPECT_DOUBLE_EQ(f.Real("VL_MAXIMO_TROCO"), 50.5);
  // Packed in the same way: 3 times 10 plus 4 gives 34.
  EXPECT_EQ(f.Inteiro("ID_PGTO_NFCE") * 10 + f.Inteiro("ID_PGTO_SAT"), 34);
  f.Fechar();
  const std::string log = FTeste.Log();
  // Again the rows read are counted: 2 accountants, though one was written.
  EXPECT_NE(log.find("TB_CONTADOR: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos) << log;
  EXPECT_NE(log.find("TB_PARCELAMENTOS: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos) << log;
  EXPECT_NE(log.find("TB_FINALIZADORAS: ATUALIZADOS 1 REGISTRO(S)."), std::string::npos) << log;
}

TEST_F(RegistrosTest, ClientesFormattedAndMarked) {
  struct Caso {
    int id;
    const char* situacao;
    const char* pessoa;
    const char* documento;
    const char* fone;
    // Only an exact "L" stays "L"; "I", an empty text and a lower-case "l" all become "B".
    const char* situacao_pdv;
    // Trimmed, then filled with zeros on the left: person F with 9 digits reaches 11, J with 10
    // digits reaches 14, and an empty document of an empty type becomes 14 zeros. The 12 digits of
    // case 3 come out unchanged.
    const char* documento_pdv;
    // Always ten characters: "33334444" gets two zeros in front, "11987654321" loses its last
    // digit, and an empty phone becomes ten zeros.
    const char* fone_pdv;
  } casos[] = {
      {1, "L", "F", "123456789", " 33334444 ", "L", "00123456789", "0033334444"},
      {2, "B", "J", "1234567890", "11987654321", "B", "00001234567890", "1198765432"},
      {3, "I", "J", "123456789012", "", "B", "123456789012", "0000000000"},
      {4, "", "F", " 12345678901 ", "1", "B", "12345678901", "0000000001"},
      {5, "l", "", "", "", "B", "00000000000000", "0000000000"},
  };
  for (const Caso& c : casos) Cliente(c.id, c.situacao, c.pessoa, c.documento, c.fone);
  // The name shows that the blanks go before the cut: cutting first would leave 48 N after two
  // blanks, not 50. In the address the 60th character is "Ã", two bytes in UTF-8, so a cut at 60
  // bytes would split it.
  Cliente(6, "L", "F", "1", "1", "  " + std::string(60, 'N') + "Ç" + std::string(9, 'X') + "  ",
          std::string(59, 'E') + "Ã" + std::string(20, 'Y'));
  // Already at the point of sale: written over and marked all the same.
  FTeste.ExecutarPdv("INSERT INTO TB_CLIENTE (ID_CLIENTE, NOME) VALUES (1, 'ANTIGO')");

  AtualizarTabelaClientes(FTeste.Pdv(), FTeste.Orvendo());

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  for (const Caso& c : casos) {
    const std::string onde = " FROM TB_CLIENTE WHERE ID_CLIENTE = " + std::to_string(c.id);
    EXPECT_EQ(Pdv("SELECT SITUACAO" + onde), c.situacao_pdv) << c.id;
    EXPECT_EQ(Pdv("SELECT CPF_CNPJ" + onde), c.documento_pdv) << c.id;
    EXPECT_EQ(Pdv("SELECT TELEFONE" + onde), c.fone_pdv) << c.id;
  }
  EXPECT_EQ(Pdv("SELECT TIPO_PESSOA FROM TB_CLIENTE WHERE ID_CLIENTE = 2"), "J");
  db::Consulta q = FTeste.Pdv().Consultar("SELECT * FROM TB_CLIENTE WHERE ID_CLIENTE = 6");
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Texto("NOME"), std::string(50, 'N'));
  EXPECT_EQ(q.Texto("ENDERECO"), std::string(59, 'E') + "Ã") << "60 characters, not bytes";
  EXPECT_DOUBLE_EQ(q.Real("VL_LIMITE"), 150.5);
  EXPECT_EQ(q.Texto("COMPLEMENTO") + "|" + q.Texto("BAIRRO") + "|" + q.Texto("CIDADE") + "|" + q.Texto("UF") + "|" +
                q.Texto("CEP") + "|" + q.Texto("OBSERVACAO"),
            "Apto 3|Centro|São João|SP|01001-000|Paga em dia");
  // The back-office row gives no such date, yet the column must be filled.
  EXPECT_FALSE(q.Nulo("DT_ALTERACAO"));
  q.Fechar();
  EXPECT_EQ(Pdv("SELECT NOME FROM TB_CLIENTE WHERE ID_CLIENTE = 1"), "Cliente");
  // Client 1, which was already there, and those that arrive as "B" are marked like the rest.
  EXPECT_EQ(Marcados(), "1,2,3,4,5,6");
  EXPECT_NE(FTeste.Log().find("TB_CLIENTES: ATUALIZADOS 6 REGISTRO(S)."), std::string::npos) << FTeste.Log();
}

TEST_F(RegistrosTest, FailureAtTheFourthOfTenClients) {
  // The trigger refers to the exception, so the exception is created first.
  FTeste.Pdv().ExecutarTexto("CREATE EXCEPTION E_TESTE 'cliente recusado'");
  FTeste.Pdv().ExecutarTexto(
      "CREATE TRIGGER T_TESTE FOR TB_CLIENTE BEFORE INSERT OR UPDATE AS "
      "BEGIN IF (NEW.ID_CLIENTE = 4) THEN EXCEPTION E_TESTE; END");
  for (int id = 1; id <= 10; ++id) Cliente(id, "L", "F", "1", "1");
  AtualizarTabelaClientes(FTeste.Pdv(), FTeste.Orvendo());
  // Clients 1 to 3 were committed one by one before the refusal of 4, and 5 to 10 are not tried.
  EXPECT_EQ(ContarPdv("TB_CLIENTE"), 3);
  // The marks match the rows written exactly, so a later run can take up again from client 4.
  EXPECT_EQ(Marcados(), "1,2,3");
  EXPECT_EQ(FTeste.LinhasErro(), 1) << FTeste.Log();
  EXPECT_NE(FTeste.Log().find("ERRO \"ATUALIZARTABELACLIENTES\": "), std::string::npos) << FTeste.Log();
  EXPECT_NE(FTeste.Log().find("CLIENTE RECUSADO"), std::string::npos) << FTeste.Log();
  // The summary line belongs to a run that reached its end; after a failure it must be absent.
  EXPECT_EQ(FTeste.Log().find("TB_CLIENTES: ATUALIZADOS"), std::string::npos) << FTeste.Log();
}

}  // namespace
