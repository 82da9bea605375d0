// The operator, payment-method and installment-plan imports: their own rules, and the course
// they share with the client import run once for each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "import/ReceberClientes.h"
#include "import/ReceberFinalizadoras.h"
#include "import/ReceberOperadores.h"
#include "import/ReceberParcelamentos.h"
#include "base/uTexto.h"
#include "support/ImportacaoTeste.h"

namespace {

using ReceberFinalizadoras::AtualizarTabelaFinalizadoras;
using ReceberOperadores::AtualizarTabelaOperadores;
using ReceberParcelamentos::AtualizarTabelaParcelamentos;

// Compares a single value of whatever column type as text.
std::string Texto(teste::ImportacaoTeste& t, const std::string& sql) { return db::ValorComoTexto(t.Valor(sql)); }

// Each test gets its own fixture object; the tests that loop over cases share one, so they clear
// the log and, where it matters, the table themselves.
class ReceberCatalogosTest : public ::testing::Test {
 protected:
  teste::ImportacaoTeste FTeste;
};

// Record 1 already exists and is overwritten, record 2 is new. Both paths run from one file, and
// the count line gives their sum.
TEST_F(ReceberCatalogosTest, OperadoresInsertedAndOverwrittenWithThePasswordAsReceived) {
  // ATIVO is seeded with 'N', unlike the 'S' that a new row ends up with, so a reset of the column
  // during the overwrite would show.
  FTeste.Conexao().Executar(
      "INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA, ATIVO) VALUES (1, 'A', 'VELHO', 'X', 'N')");
  // The first password carries both kinds of quote, which would break a statement put together
  // from text. The second record has its elements in another order and an empty password, so
  // values must be found by element name, not by position.
  FTeste.Enviar(
      "tb_operadores.xml",
      "<usuarios><usuario><codigo>1</codigo><tipo>G</tipo><nome>Gerente</nome><senha>#a'b\"c</senha></usuario>"
      "<usuario><senha/><nome>Caixa 2</nome><codigo>2</codigo><tipo>C</tipo></usuario></usuarios>");

  AtualizarTabelaOperadores(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_operadores.xml"));
  EXPECT_EQ(FTeste.Contar("TB_USUARIO"), 2);
  db::Consulta c = FTeste.Conexao().Consultar("SELECT * FROM TB_USUARIO WHERE ID_USUARIO = 1");
  EXPECT_EQ(c.Texto("TIPO"), "G");
  EXPECT_EQ(c.Texto("NOME"), "Gerente");
  EXPECT_EQ(c.Texto("SENHA"), "#a'b\"c");
  EXPECT_EQ(c.Texto("ATIVO"), "N");  // a column the import does not list keeps its value
  c.Fechar();
  // The condition keeps NULL apart from empty text: a row comes back only if the empty password
  // was stored as a value.
  EXPECT_EQ(Texto(FTeste, "SELECT SENHA FROM TB_USUARIO WHERE ID_USUARIO = 2 AND SENHA IS NOT NULL"), "");
  EXPECT_EQ(Texto(FTeste, "SELECT ATIVO FROM TB_USUARIO WHERE ID_USUARIO = 2"), "S");
  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ENVIAR     = TB_OPERADORES: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos) << log;
  // The log is in upper case, so the search uses the upper-case start of the password "#a'b\"c";
  // looking for it as sent would never match.
  EXPECT_EQ(log.find("#A'B"), std::string::npos) << "a password reached the log";
}

// Covers the three outcomes in one file: code 1 is left out, code 2 inserted and code 3
// overwritten. Being left out does not lower the count in the log.
TEST_F(ReceberCatalogosTest, FinalizadorasWithCodeUpTo1AreNeverTouched) {
  FTeste.Conexao().Executar(
      "INSERT INTO TB_FINALIZADORA (ID_FINALIZADORA, TIPO, DESCRICAO) VALUES (1, 0, 'DINHEIRO PDV')");
  // SOLICITAR_CLIENTE has no element in the file, so its 'S' must outlive the overwrite of row 3,
  // while TIPO 9 and DESCRICAO 'X' must not.
  FTeste.Conexao().Executar(
      "INSERT INTO TB_FINALIZADORA (ID_FINALIZADORA, TIPO, DESCRICAO, SOLICITAR_CLIENTE) VALUES (3, 9, 'X', 'S')");
  // Code 1 with an empty "tipo" is left out without reading it; code 2 has no "vl_maximo_troco".
  FTeste.Enviar(
      "tb_finalizadoras.xml",
      "<formas_pagamento>"
      "<forma_pagamento><codigo>1</codigo><tipo></tipo><descricao>Dinheiro</descricao></forma_pagamento>"
      "<forma_pagamento><codigo>2</codigo><tipo>1</tipo><descricao>Cheque</descricao><abre_gaveta>S</abre_gaveta>"
      "<solicita_supervisor>N</solicita_supervisor><solicita_tef>N</solicita_tef>"
      "<permite_troco>S</permite_troco></forma_pagamento>"
      "<forma_pagamento><codigo>3</codigo><tipo>2</tipo><descricao>Cartão</descricao>"
      "<vl_maximo_troco>50.00</vl_maximo_troco><solicita_tef>S</solicita_tef></forma_pagamento>"
      "</formas_pagamento>");

  AtualizarTabelaFinalizadoras(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_finalizadoras.xml"));
  // The seeded rows 1 and 3 plus the inserted row 2.
  EXPECT_EQ(FTeste.Contar("TB_FINALIZADORA"), 3);
  EXPECT_EQ(Texto(FTeste, "SELECT DESCRICAO FROM TB_FINALIZADORA WHERE ID_FINALIZADORA = 1"), "DINHEIRO PDV");
  db::Consulta c = FTeste.Conexao().Consultar("SELECT * FROM TB_FINALIZADORA WHERE ID_FINALIZADORA = 2");
  EXPECT_EQ(c.Inteiro("TIPO"), 1);
  EXPECT_EQ(c.Texto("DESCRICAO"), "Cheque");
  // Four flags in one comparison: drawer S, supervisor N, TEF N, change S. The two S values at the
  // ends and the N values between them catch most swaps of columns.
  EXPECT_EQ(
      c.Texto("ABRIR_GAVETA") + c.Texto("SOLICITAR_SUPERVISOR") + c.Texto("SOLICITAR_TEF") + c.Texto("PERMITIR_TROCO"),
      "SNNS");
  // The element is absent from record 2, and the column must then hold a stored zero. The null
  // check comes first, so that the zero below is known to be a real value.
  EXPECT_FALSE(c.Nulo("VL_MAXIMO_TROCO"));
  EXPECT_EQ(c.Real("VL_MAXIMO_TROCO"), 0.0);
  c.Fechar();
  db::Consulta d = FTeste.Conexao().Consultar("SELECT * FROM TB_FINALIZADORA WHERE ID_FINALIZADORA = 3");
  EXPECT_EQ(d.Inteiro("TIPO"), 2);
  EXPECT_EQ(d.Texto("DESCRICAO"), "Cartão");
  EXPECT_EQ(d.Real("VL_MAXIMO_TROCO"), 50.0);
  EXPECT_EQ(d.Texto("SOLICITAR_CLIENTE"), "S");
  d.Fechar();
  // The figure counts the records read, not the rows written: three records here, although only
  // codes 2 and 3 reached the table.
  EXPECT_NE(FTeste.Log().find("TB_FINALIZADORAS: ATUALIZADOS 3 REGISTRO(S)."), std::string::npos) << FTeste.Log();

  // Only code 1 (and code 0): nothing written, the count says 2, the file is deleted.
  FTeste.LimparLog();
  // Neither record has a "tipo", and code 0 has no other element at all, so the code alone must
  // decide that they are left out.
  FTeste.Enviar("tb_finalizadoras.xml",
                "<formas_pagamento><forma_pagamento><codigo>1</codigo><descricao>Outra</descricao></forma_pagamento>"
                "<forma_pagamento><codigo>0</codigo></forma_pagamento></formas_pagamento>");
  AtualizarTabelaFinalizadoras(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_finalizadoras.xml"));
  EXPECT_EQ(FTeste.Contar("TB_FINALIZADORA"), 3);
  EXPECT_EQ(Texto(FTeste, "SELECT DESCRICAO FROM TB_FINALIZADORA WHERE ID_FINALIZADORA = 1"), "DINHEIRO PDV");
  EXPECT_NE(FTeste.Log().find("TB_FINALIZADORAS: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos) << FTeste.Log();
}

// Plan 7 is overwritten column by column; plan 8 is inserted from a record that gives only its
// code and the two numbers.
TEST_F(ReceberCatalogosTest, ParcelamentosInsertedAndOverwritten) {
  // Every value besides the key differs from what the file brings, so a column the overwrite
  // missed would keep its old value and fail a check below.
  FTeste.Conexao().Executar(
      "INSERT INTO TB_PARCELAMENTO (ID_PARCELAMENTO, DESCRICAO, PRIMEIRA_AVISTA, DIFERENCA_1PARCELA, QT_PARCELA, "
      "INTERVALO) VALUES (7, 'VELHO', 'N', 'N', 1, 1)");
  // Record 8 tests how whole numbers are read: blanks around the digits and a leading plus sign
  // are accepted, so " 15 " is stored as 15 and "+2" as 2.
  FTeste.Enviar(
      "tb_parcelamentos.xml",
      "<parcelamentos>"
      "<parcelamento><codigo>7</codigo><descricao>3x sem juros</descricao><primeira_avista>S</primeira_avista>"
      "<diferenca_1parcela>S</diferenca_1parcela><parcelas_quantidade>3</parcelas_quantidade>"
      "<parcelas_intervalo>30</parcelas_intervalo></parcelamento>"
      "<parcelamento><parcelas_intervalo> 15 </parcelas_intervalo><parcelas_quantidade>+2</parcelas_quantidade>"
      "<codigo>8</codigo></parcelamento>"
      "</parcelamentos>");

  AtualizarTabelaParcelamentos(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_parcelamentos.xml"));
  db::Consulta c = FTeste.Conexao().Consultar("SELECT * FROM TB_PARCELAMENTO WHERE ID_PARCELAMENTO = 7");
  EXPECT_EQ(c.Texto("DESCRICAO"), "3x sem juros");
  EXPECT_EQ(c.Texto("PRIMEIRA_AVISTA") + c.Texto("DIFERENCA_1PARCELA"), "SS");
  EXPECT_EQ(c.Inteiro("QT_PARCELA"), 3);
  EXPECT_EQ(c.Inteiro("INTERVALO"), 30);
  c.Fechar();
  db::Consulta d = FTeste.Conexao().Consultar("SELECT * FROM TB_PARCELAMENTO WHERE ID_PARCELAMENTO = 8");
  EXPECT_EQ(d.Inteiro("QT_PARCELA"), 2);
  EXPECT_EQ(d.Inteiro("INTERVALO"), 15);
  // An absent description is stored as a value, not as NULL.
  EXPECT_FALSE(d.Nulo("DESCRICAO"));
  d.Fechar();
  EXPECT_NE(FTeste.Log().find("TB_PARCELAMENTOS: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos) << FTeste.Log();
}

// A required value that cannot be read stops the file: the records before it stay written, one
// ERRO line names the routine and the element, the file stays.
TEST_F(ReceberCatalogosTest, EmptyRequiredValueStopsTheFile) {
  // Each file starts with a good record followed by one with an unreadable required value. The
  // first two files go on with another good record, so a count of 1 shows that the import stopped
  // there; skipping only the bad record would give 2.
  const struct {
    const char* arquivo;
    void (*importar)(db::Conexao&) noexcept;
    std::string bytes;
    const char* tabela;
    const char* erro;
  } casos[] = {
      {"tb_operadores.xml", &AtualizarTabelaOperadores,
       "<usuarios><usuario><codigo>1</codigo><nome>A</nome></usuario>"
       "<usuario><codigo></codigo><nome>B</nome></usuario><usuario><codigo>3</codigo></usuario></usuarios>",
       "TB_USUARIO", "ERRO \"ATUALIZARTABELAOPERADORES\": ELEMENTO \"CODIGO\""},
      {"tb_finalizadoras.xml", &AtualizarTabelaFinalizadoras,
       "<formas_pagamento><forma_pagamento><codigo>4</codigo><tipo>1</tipo></forma_pagamento>"
       "<forma_pagamento><codigo>5</codigo><tipo> </tipo></forma_pagamento>"
       "<forma_pagamento><codigo>6</codigo><tipo>1</tipo></forma_pagamento></formas_pagamento>",
       "TB_FINALIZADORA", "ERRO \"ATUALIZARTABELAFINALIZADORAS\": ELEMENTO \"TIPO\""},
      {"tb_finalizadoras.xml", &AtualizarTabelaFinalizadoras,  // even where the record would be left out
       "<formas_pagamento><forma_pagamento><codigo>4</codigo><tipo>1</tipo></forma_pagamento>"
       "<forma_pagamento><codigo/></forma_pagamento></formas_pagamento>",
       "TB_FINALIZADORA", "ERRO \"ATUALIZARTABELAFINALIZADORAS\": ELEMENTO \"CODIGO\""},
      {"tb_parcelamentos.xml", &AtualizarTabelaParcelamentos,
       "<parcelamentos><parcelamento><codigo>1</codigo><parcelas_quantidade>1</parcelas_quantidade>"
       "<parcelas_intervalo>0</parcelas_intervalo></parcelamento>"
       "<parcelamento><codigo>2</codigo><parcelas_quantidade>2</parcelas_quantidade></parcelamento>"
       "</parcelamentos>",
       "TB_PARCELAMENTO", "ERRO \"ATUALIZARTABELAPARCELAMENTOS\": ELEMENTO \"PARCELAS_INTERVALO\""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.erro);
    // Two cases use the same table and the same code 4, so without this the row left by the
    // earlier case could pass for the later one's.
    FTeste.Conexao().Executar(std::string("DELETE FROM ") + c.tabela);
    FTeste.LimparLog();
    FTeste.Enviar(c.arquivo, c.bytes);
    // The import is noexcept: a failure reaches the test only through the log, the folder and the
    // table.
    c.importar(FTeste.Conexao());
    EXPECT_TRUE(FTeste.ExisteEmEnviar(c.arquivo));
    EXPECT_EQ(FTeste.Contar(c.tabela), 1);
    const std::string log = FTeste.Log();
    EXPECT_NE(log.find(c.erro), std::string::npos) << log;
    // No count line appears, even though the first record was written.
    EXPECT_EQ(log.find("ATUALIZADOS"), std::string::npos) << log;
  }
}

// The shared course, run by each import: no file, no log; a missing schema, an invalid document
// and a database refusal each give one ERRO line with the import's own name and keep the file; a
// document without records is deleted without a count line.
TEST_F(ReceberCatalogosTest, CommonFlowOfEachImport) {
  // The long values pass the schema and are refused only by the database: a 41-character password,
  // a 51-character description, "SIM" where a flag is expected and a three-letter "uf". This
  // separates a database refusal from an invalid document.
  const struct {
    const char* documento;
    const char* rotina;
    void (*importar)(db::Conexao&) noexcept;
    const char* raiz;
    std::string longo;  // a record whose text does not fit its column
  } casos[] = {
      {"tb_operadores", "ATUALIZARTABELAOPERADORES", &AtualizarTabelaOperadores, "usuarios",
       "<usuario><codigo>1</codigo><senha>" + std::string(41, 's') + "</senha></usuario>"},
      {"tb_finalizadoras", "ATUALIZARTABELAFINALIZADORAS", &AtualizarTabelaFinalizadoras, "formas_pagamento",
       "<forma_pagamento><codigo>2</codigo><tipo>1</tipo><abre_gaveta>SIM</abre_gaveta></forma_pagamento>"},
      {"tb_parcelamentos", "ATUALIZARTABELAPARCELAMENTOS", &AtualizarTabelaParcelamentos, "parcelamentos",
       "<parcelamento><codigo>1</codigo><descricao>" + std::string(51, 'd') +
           "</descricao><parcelas_quantidade>1</parcelas_quantidade><parcelas_intervalo>1</parcelas_intervalo>"
           "</parcelamento>"},
      {"tb_clientes", "ATUALIZARTABELACLIENTES", &ReceberClientes::AtualizarTabelaClientes, "clientes",
       "<cliente><codigo>1</codigo><uf>SPX</uf></cliente>"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.documento);
    const std::string arquivo = std::string(c.documento) + ".xml";
    const std::string prefixo = std::string("ERRO \"") + c.rotina + "\": ";
    // Returns the log of this run alone. Empty bytes send nothing, so the import meets whatever
    // the step before left in the folder: no file at the first call, a kept one at the last. The
    // steps below therefore depend on their order.
    auto rodar = [&](const std::string& bytes) {
      FTeste.LimparLog();
      if (!bytes.empty()) FTeste.Enviar(arquivo, bytes);
      c.importar(FTeste.Conexao());
      return FTeste.Log();
    };
    const std::string raiz = c.raiz;

    // Has to come before any document of this name is sent, since the failing steps leave theirs
    // in the folder.
    EXPECT_EQ(rodar(""), "");

    // Well-formed, but "nada" is no element of the schema, so validation refuses the document
    // before any record is written.
    std::string log = rodar("<" + raiz + "><nada/></" + raiz + ">");
    EXPECT_NE(log.find(prefixo + "ARQUIVO XML INVÁLIDO ("), std::string::npos) << log;
    EXPECT_TRUE(FTeste.ExisteEmEnviar(arquivo));

    // Replaces the invalid document kept by the step before with one that is valid but holds the
    // oversized value.
    log = rodar("<" + raiz + ">" + c.longo + "</" + raiz + ">");
    EXPECT_NE(log.find(prefixo + "DYNAMIC SQL ERROR"), std::string::npos) << log;
    EXPECT_TRUE(FTeste.ExisteEmEnviar(arquivo));

    // The document sent now is an empty root, which is accepted once the schema is back, so the
    // missing schema is the only possible cause of the error.
    FTeste.RemoverSchema(std::string(c.documento) + ".xsd");
    log = rodar("<" + raiz + "/>");
    EXPECT_NE(log.find(prefixo + "ARQUIVO DE SCHEMA \""), std::string::npos) << log;
    EXPECT_NE(log.find(uTexto::Maiusculas(c.documento) + ".XSD\" NÃO ENCONTRADO"), std::string::npos) << log;
    EXPECT_TRUE(FTeste.ExisteEmEnviar(arquivo));

    // Puts the schema back from the source tree. copy_file fails by default when the target
    // exists, so this also relies on the removal above having taken effect.
    std::filesystem::copy_file(std::string(ORV_SOURCE_DIR) + "/schemas/" + c.documento + ".xsd",
                               FTeste.Base() + "SCHEMAS/" + c.documento + ".xsd");
    // Sends nothing new: the empty root kept by the step before is imported now. This shows that a
    // file refused for want of a schema goes through in a later run, leaving neither a log line
    // nor the file.
    log = rodar("");
    EXPECT_EQ(log, "");
    EXPECT_FALSE(FTeste.ExisteEmEnviar(arquivo));
  }
}

}  // namespace
