#include "import/ReceberClientes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/ImportacaoTeste.h"

namespace {

using ReceberClientes::AtualizarTabelaClientes;

std::string Documento(const std::string& clientes) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><clientes>" + clientes + "</clientes>";
}
std::string Cliente(const std::string& codigo, const std::string& nome, const std::string& resto = "") {
  return "<cliente><codigo>" + codigo + "</codigo><nome>" + nome + "</nome>" + resto + "</cliente>";
}

size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

class ReceberClientesTest : public ::testing::Test {
 protected:
  std::string Nome(int id) {
    return db::ValorComoTexto(FTeste.Valor("SELECT NOME FROM TB_CLIENTE WHERE ID_CLIENTE = " + std::to_string(id)));
  }
  teste::ImportacaoTeste FTeste;
};

TEST_F(ReceberClientesTest, InsertsAndOverwritesEachClientAndDeletesTheFile) {
  FTeste.Conexao().Executar(
      "INSERT INTO TB_CLIENTE (ID_CLIENTE, NOME, VL_LIMITE, CIDADE, OBSERVACAO) VALUES (2, 'ANTIGO', 99, 'X', 'Y')");
  // Every element of the first client, in the order of the table; the second in another order,
  // with "1500,50" and texts that must arrive unchanged (blanks, quotes, accents); the third
  // without "vl_limite" and with empty elements.
  const std::string completo =
      "<cliente><codigo> 1 </codigo><situacao>A</situacao><nome>Ana</nome><vl_limite>1500.50</vl_limite>"
      "<tipo_pessoa>F</tipo_pessoa><cpf_cnpj>123.456.789-09</cpf_cnpj><telefone>(11) 5555-0000</telefone>"
      "<endereco>Rua A, 10</endereco><complemento>ap 3</complemento><bairro>Centro</bairro>"
      "<cidade>São Paulo</cidade><uf>SP</uf><cep>01000-000</cep><observacao>ok</observacao></cliente>";
  const std::string reordenado =
      "<cliente><observacao>'; DELETE FROM TB_CLIENTE; --</observacao><vl_limite>1500,50</vl_limite>"
      "<nome>  D'Ávila &amp; Filhos  </nome><codigo>2</codigo></cliente>";
  const std::string vazio = "<cliente><codigo>3</codigo><nome></nome><cidade/></cliente>";
  FTeste.Enviar("TB_CLIENTES.XML", Documento(completo + reordenado + vazio));

  AtualizarTabelaClientes(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("TB_CLIENTES.XML"));
  EXPECT_EQ(FTeste.Contar("TB_CLIENTE"), 3);
  db::Consulta c = FTeste.Conexao().Consultar("SELECT * FROM TB_CLIENTE WHERE ID_CLIENTE = 1");
  ASSERT_FALSE(c.Eof());
  const std::vector<std::pair<const char*, std::string>> esperado = {{"SITUACAO", "A"},
                                                                     {"NOME", "Ana"},
                                                                     {"TIPO_PESSOA", "F"},
                                                                     {"CPF_CNPJ", "123.456.789-09"},
                                                                     {"TELEFONE", "(11) 5555-0000"},
                                                                     {"ENDERECO", "Rua A, 10"},
                                                                     {"COMPLEMENTO", "ap 3"},
                                                                     {"BAIRRO", "Centro"},
                                                                     {"CIDADE", "São Paulo"},
                                                                     {"UF", "SP"},
                                                                     {"CEP", "01000-000"},
                                                                     {"OBSERVACAO", "ok"}};
  for (const auto& [coluna, valor] : esperado) EXPECT_EQ(c.Texto(coluna), valor) << coluna;
  EXPECT_DOUBLE_EQ(c.Real("VL_LIMITE"), 1500.5);
  EXPECT_FALSE(c.Nulo("DT_ALTERACAO"));
  c.Fechar();

  // The known client is overwritten in every listed column; its texts travel as parameters.
  db::Consulta d = FTeste.Conexao().Consultar("SELECT * FROM TB_CLIENTE WHERE ID_CLIENTE = 2");
  EXPECT_EQ(d.Texto("NOME"), "  D'Ávila & Filhos  ");
  EXPECT_EQ(d.Texto("OBSERVACAO"), "'; DELETE FROM TB_CLIENTE; --");
  EXPECT_DOUBLE_EQ(d.Real("VL_LIMITE"), 1500.5);
  EXPECT_FALSE(d.Nulo("CIDADE"));  // an absent element writes an empty text over the old one
  EXPECT_EQ(d.Texto("CIDADE"), "");
  EXPECT_FALSE(d.Nulo("DT_ALTERACAO"));
  d.Fechar();

  // Absent "vl_limite" is 0; empty elements are empty texts, not NULL.
  db::Consulta e = FTeste.Conexao().Consultar("SELECT * FROM TB_CLIENTE WHERE ID_CLIENTE = 3");
  EXPECT_EQ(e.Real("VL_LIMITE"), 0.0);
  EXPECT_FALSE(e.Nulo("NOME"));
  EXPECT_FALSE(e.Nulo("CIDADE"));
  EXPECT_EQ(e.Texto("NOME"), "");
  e.Fechar();

  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ENVIAR     = TB_CLIENTES: ATUALIZADOS 3 REGISTRO(S)."), std::string::npos) << log;
  EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;
}

TEST_F(ReceberClientesTest, DocumentWithoutClientsIsDeletedWithoutASummaryLine) {
  FTeste.Conexao().Executar("INSERT INTO TB_CLIENTE (ID_CLIENTE, NOME) VALUES (7, 'FICA')");
  FTeste.Enviar("tb_clientes.xml", Documento(""));
  AtualizarTabelaClientes(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
  EXPECT_EQ(FTeste.Contar("TB_CLIENTE"), 1);
  EXPECT_EQ(Nome(7), "FICA");
  EXPECT_EQ(FTeste.Log(), "");
}

TEST_F(ReceberClientesTest, WithoutAFileNothingHappensNotEvenInTheLog) {
  AtualizarTabelaClientes(FTeste.Conexao());
  EXPECT_EQ(FTeste.Log(), "");
  EXPECT_EQ(FTeste.Contar("TB_CLIENTE"), 0);
}

// Each failure: one ERRO line naming the routine, the file kept, the clients before the failing
// one written; then, with the fault corrected, the next import runs to the end.
TEST_F(ReceberClientesTest, EachFailureLeavesTheFileAndOneErrorLine) {
  const std::string prefixo = "ERRO       = ERRO \"ATUALIZARTABELACLIENTES\": ";
  const std::string um = Cliente("1", "Primeiro");
  const struct {
    const char* caso;
    std::string bytes;
    std::string inicio;  // what the message begins with
    int escritos;        // clients written before the failure
  } casos[] = {
      {"codigo vazio no segundo", Documento(um + Cliente("", "Sem codigo") + Cliente("3", "Terceiro")),
       "ELEMENTO \"CODIGO\"", 1},
      {"texto maior que a coluna", Documento(um + Cliente("2", std::string(51, 'N'))),
       "DYNAMIC SQL ERROR -SQL ERROR CODE = -303", 1},
      // The database's failure comes first in the file: it is the one reported, and nothing after
      // it is written though the records behind it were already read.
      {"falha do banco antes de um valor ilegivel",
       Documento(um + Cliente("2", std::string(51, 'N')) + Cliente("3", "Terceiro") + Cliente("", "Sem codigo")),
       "DYNAMIC SQL ERROR -SQL ERROR CODE = -303", 1},
      {"elemento fora do schema", Documento(Cliente("1", "A", "<idade>3</idade>")), "ARQUIVO XML INVÁLIDO (", 0},
      {"raiz de outro documento", "<usuarios><usuario><codigo>1</codigo></usuario></usuarios>",
       "ARQUIVO XML INVÁLIDO (", 0},
      {"arquivo vazio", "", "ARQUIVO XML INVÁLIDO (", 0},
      {"nao e XML", "codigo;nome\r\n1;Ana\r\n", "ARQUIVO XML INVÁLIDO (", 0},
      {"XML truncado", Documento(um).substr(0, 60), "ARQUIVO XML INVÁLIDO (", 0},
      {"codificacao errada", Documento(Cliente("1", "Jo\xE3o")), "ARQUIVO XML INVÁLIDO (", 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    FTeste.Conexao().Executar("DELETE FROM TB_CLIENTE");
    FTeste.LimparLog();
    FTeste.Enviar("tb_clientes.xml", c.bytes);

    AtualizarTabelaClientes(FTeste.Conexao());

    EXPECT_TRUE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
    EXPECT_EQ(FTeste.Contar("TB_CLIENTE"), c.escritos);
    const std::string log = FTeste.Log();
    EXPECT_EQ(Ocorrencias(log, "\r\n"), 1u) << log;
    EXPECT_EQ(log.find(prefixo), 9u) << log;
    EXPECT_NE(log.find(prefixo + c.inicio), std::string::npos) << log;
    EXPECT_EQ(log.find("ATUALIZADOS"), std::string::npos) << log;
  }
  // The next import of a sound file still runs.
  FTeste.LimparLog();
  FTeste.Enviar("tb_clientes.xml", Documento(Cliente("5", "Depois")));
  AtualizarTabelaClientes(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
  EXPECT_EQ(Nome(5), "Depois");
  EXPECT_EQ(FTeste.Log().find("ERRO"), std::string::npos);
}

// The statement is prepared while the file is validated; one that cannot be prepared fails the
// import only once the file is found valid and holds a client to write.
TEST_F(ReceberClientesTest, UnpreparableStatementFailsOnlyWithAValidClientToStore) {
  FTeste.Conexao().Executar("DROP TABLE TB_CLIENTE");
  const std::string prefixo = "ERRO       = ERRO \"ATUALIZARTABELACLIENTES\": ";
  const struct {
    const char* caso;
    std::string bytes;
    bool fica;
    std::string erro;  // what the one ERRO line carries, "" for none
  } casos[] = {
      {"arquivo invalido", Documento(Cliente("1", "A", "<idade>3</idade>")), true, "ARQUIVO XML INVÁLIDO ("},
      {"sem clientes", Documento(""), false, ""},
      {"com clientes", Documento(Cliente("1", "Ana")), true, "TABLE UNKNOWN"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    FTeste.LimparLog();
    FTeste.Enviar("tb_clientes.xml", c.bytes);

    AtualizarTabelaClientes(FTeste.Conexao());

    EXPECT_EQ(FTeste.ExisteEmEnviar("tb_clientes.xml"), c.fica);
    const std::string log = FTeste.Log();
    if (c.erro.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(Ocorrencias(log, "\r\n"), 1u) << log;
      EXPECT_EQ(log.find(prefixo), 9u) << log;
      EXPECT_NE(log.find(c.erro), std::string::npos) << log;
      EXPECT_EQ(c.erro == "TABLE UNKNOWN", log.find("ARQUIVO XML INVÁLIDO") == std::string::npos) << log;
    }
  }
}

TEST_F(ReceberClientesTest, TextAtTheColumnLimitCountsCharactersNotBytes) {
  // 50 letters of two UTF-8 bytes each fit NOME VARCHAR(50); a Windows-1252 file without a
  // declaration (as the back office's Windows tools write it) arrives with its accents.
  const std::string cinquenta = [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "ç";
    return s;
  }();
  FTeste.Enviar("tb_clientes.xml", Documento(Cliente("1", cinquenta)));
  AtualizarTabelaClientes(FTeste.Conexao());
  EXPECT_EQ(Nome(1), cinquenta);

  FTeste.Enviar("tb_clientes.xml", "<clientes>" + Cliente("2", "Jo\xE3o Concei\xE7\xE3o") + "</clientes>");
  AtualizarTabelaClientes(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
  EXPECT_EQ(Nome(2), "João Conceição");
  EXPECT_EQ(FTeste.Log().find("ERRO"), std::string::npos) << FTeste.Log();
}

TEST_F(ReceberClientesTest, MissingSchemaNamesThePathEveryCycle) {
  FTeste.RemoverSchema("tb_clientes.xsd");
  FTeste.Enviar("tb_clientes.xml", Documento(Cliente("1", "Ana")));
  AtualizarTabelaClientes(FTeste.Conexao());
  AtualizarTabelaClientes(FTeste.Conexao());

  EXPECT_TRUE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
  EXPECT_EQ(FTeste.Contar("TB_CLIENTE"), 0);
  const std::string esperado = uTexto::Maiusculas("ERRO \"AtualizarTabelaClientes\": Arquivo de schema \"" +
                                                  uDiretorios::DiretorioSchemas() + "tb_clientes.xsd\" não encontrado");
  const std::string log = FTeste.Log();
  EXPECT_EQ(Ocorrencias(log, esperado), 1u) << log;  // repeated errors keep one line
  EXPECT_EQ(Ocorrencias(log, "\r\n"), 1u) << log;

  // A schema named in upper case, as a Windows machine may copy it, will do.
  std::filesystem::copy_file(std::string(ORV_SOURCE_DIR) + "/schemas/tb_clientes.xsd",
                             uDiretorios::DiretorioSchemas() + "TB_CLIENTES.XSD");
  AtualizarTabelaClientes(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
  EXPECT_EQ(Nome(1), "Ana");
}

TEST_F(ReceberClientesTest, ReprocessingAfterAFailureRewritesTheFirstOnesAndFailsAgainInOneLine) {
  FTeste.Enviar("tb_clientes.xml", Documento(Cliente("1", "Ana") + Cliente("", "X") + Cliente("3", "C")));
  AtualizarTabelaClientes(FTeste.Conexao());
  FTeste.Conexao().Executar("UPDATE TB_CLIENTE SET NOME = 'MUDOU' WHERE ID_CLIENTE = 1");
  AtualizarTabelaClientes(FTeste.Conexao());

  EXPECT_EQ(Nome(1), "Ana");
  EXPECT_EQ(FTeste.Contar("TB_CLIENTE"), 1);
  EXPECT_TRUE(FTeste.ExisteEmEnviar("tb_clientes.xml"));
  EXPECT_EQ(Ocorrencias(FTeste.Log(), "ATUALIZARTABELACLIENTES"), 1u) << FTeste.Log();
}

TEST(ReceberClientesWithoutDetail, SummaryOnlyWithLogDetalhadoErrorsAlways) {
  teste::ImportacaoTeste t(false);
  t.Enviar("tb_clientes.xml", Documento(Cliente("1", "Ana")));
  ReceberClientes::AtualizarTabelaClientes(t.Conexao());
  EXPECT_FALSE(t.ExisteEmEnviar("tb_clientes.xml"));
  EXPECT_EQ(t.Log(), "");

  t.Enviar("tb_clientes.xml", Documento(Cliente("", "Ana")));
  ReceberClientes::AtualizarTabelaClientes(t.Conexao());
  EXPECT_NE(t.Log().find("ERRO \"ATUALIZARTABELACLIENTES\""), std::string::npos);
}

}  // namespace
