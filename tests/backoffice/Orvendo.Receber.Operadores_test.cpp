// Back-office users and waiters against two real databases.
#include "backoffice/Orvendo.Receber.Operadores.h"

#include <gtest/gtest.h>

#include <string>

#include "OrvendoTeste.h"
#include "backoffice/Encriptacao.h"
#include "backoffice/Orvendo.Receber.Garcons.h"

namespace {

using Orvendo::Receber::Garcons::AtualizarTabelaGarcom;
using Orvendo::Receber::Operadores::AtualizarTabelaOperadores;
using teste::OrvendoTeste;

std::string Cifrar(const std::string& senha) {
  return Encriptacao::Encriptar(Encriptacao::kEncriptar, senha, teste::kChaveTeste);
}

class OperadoresTest : public ::testing::Test {
 protected:
  // A back-office user; `senha` goes in as given (NULL when "NULL").
  void Usuario(int id, const std::string& tipo, const std::string& apelido, const std::string& senha,
               const std::string& ativo = "N") {
    db::Comando c = FTeste.Retaguarda().Preparar(
        "INSERT INTO TBUSUARIO (USU_IDUSUARIO, USU_ATIVO, USU_APELIDO, USU_TIPO, USU_SENHA) "
        "VALUES (:ID, :ATIVO, :APELIDO, :TIPO, :SENHA)");
    c.Inteiro("ID", id);
    c.Texto("ATIVO", ativo);
    c.Texto("APELIDO", apelido);
    c.Texto("TIPO", tipo);
    if (senha == "NULL")
      c.Nulo("SENHA");
    else
      c.Texto("SENHA", senha);
    c.Executar();
  }
  std::string Pdv(const std::string& coluna, int id) {
    return OrvendoTeste::Texto(FTeste.Pdv(),
                               "SELECT " + coluna + " FROM TB_USUARIO WHERE ID_USUARIO = " + std::to_string(id));
  }
  void Rodar() { AtualizarTabelaOperadores(FTeste.Pdv(), FTeste.Orvendo()); }

  OrvendoTeste FTeste;
};

TEST_F(OperadoresTest, TypesPasswordsAndTextsAsThePdvReadsThem) {
  // A user the back office no longer has stays at the point of sale.
  FTeste.ExecutarPdv(
      "INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA, ATIVO) VALUES (99, 'O', 'ANTIGO', 'x', 'S')");
  struct Caso {
    int id;
    const char* tipo;
    const char* tipo_pdv;
    std::string senha;  // stored in the back office
    const char* senha_pdv;
  } casos[] = {
      {1, "U", "O", Cifrar("1234"), "1234"},
      {2, "u", "S", Cifrar("Çaixa#2 þ"), "Çaixa#2 þ"},  // lower-case u is no operator
      {3, " V ", "V", Cifrar("v"), "v"},
      {4, "A", "S", "NULL", ""},
      {5, "", "S", "", ""},
  };
  for (const Caso& c : casos) Usuario(c.id, c.tipo, "  João Ávila  ", c.senha);

  Rodar();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_USUARIO"), 6);
  for (const Caso& c : casos) {
    EXPECT_EQ(Pdv("TIPO", c.id), c.tipo_pdv) << c.id;
    EXPECT_EQ(Pdv("SENHA", c.id), c.senha_pdv) << c.id;
    EXPECT_EQ(Pdv("NOME", c.id), "João Ávila") << c.id;
    EXPECT_EQ(Pdv("ATIVO", c.id), "N") << c.id;
  }
  EXPECT_EQ(Pdv("NOME", 99), "ANTIGO");
  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ENVIAR     = TB_OPERADORES: ATUALIZADOS 5 REGISTRO(S)."), std::string::npos) << log;
  EXPECT_EQ(log.find("1234"), std::string::npos) << "a password reached the log";
}

TEST_F(OperadoresTest, WithoutAKeyNoBlankPassword) {
  FTeste.ExecutarPdv(
      "INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA, ATIVO) VALUES (1, 'O', 'ANA', '4321', 'S')");
  Usuario(1, "U", "ANA MARIA", Cifrar("1234"));
  Usuario(2, "U", "BETO", "NULL");
  for (const std::string& orvendo : {std::string(), std::string("ChaveSenha=\r\n")}) {
    FTeste.LimparLog();
    FTeste.Configurar(orvendo);
    Rodar();
    EXPECT_EQ(Pdv("NOME", 1), "ANA");
    EXPECT_EQ(Pdv("SENHA", 1), "4321");
    EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_USUARIO"), 1);
    const std::string log = FTeste.Log();
    EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
    EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAOPERADORES\": CHAVESENHA DA SEÇÃO [ORVENDO]"), std::string::npos) << log;
    EXPECT_EQ(log.find("TB_OPERADORES: ATUALIZADOS"), std::string::npos) << log;
  }
}

TEST_F(OperadoresTest, PasswordThatCannotBeDecryptedKeepsTheUser) {
  FTeste.ExecutarPdv(
      "INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA, ATIVO) VALUES (2, 'O', 'BIA', 'velha', 'S')");
  Usuario(1, "U", "ANA", Cifrar("1234"));
  Usuario(2, "V", "BIA NOVA", "10ZZ");  // a pair that is no hexadecimal number
  Usuario(3, "U", "CAIO", "NULL");

  Rodar();

  EXPECT_EQ(Pdv("SENHA", 1), "1234");
  EXPECT_EQ(Pdv("NOME", 2), "BIA");
  EXPECT_EQ(Pdv("SENHA", 2), "velha");
  EXPECT_EQ(Pdv("NOME", 3), "CAIO");
  std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAOPERADORES\": A SENHA DO USUÁRIO 2 NÃO PÔDE SER DECIFRADA"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("TB_OPERADORES: ATUALIZADOS 3 REGISTRO(S)."), std::string::npos) << log;

  // A key with a character above code 255 reads no password: every user with one keeps its row,
  // each with its own line; a user without a password is written.
  FTeste.LimparLog();
  FTeste.Configurar("ChaveSenha=abc\xC4\x80\r\n");
  FTeste.ExecutarRetaguarda("UPDATE TBUSUARIO SET USU_APELIDO = 'NOVO'");
  Rodar();
  EXPECT_EQ(Pdv("NOME", 1), "ANA");
  EXPECT_EQ(Pdv("SENHA", 1), "1234");
  EXPECT_EQ(Pdv("NOME", 3), "NOVO");
  log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 2) << log;
  EXPECT_NE(log.find("USUÁRIO 1 NÃO PÔDE"), std::string::npos) << log;
  EXPECT_NE(log.find("USUÁRIO 2 NÃO PÔDE"), std::string::npos) << log;
}

TEST_F(OperadoresTest, ConfigKeyInUtf8OrWindows1252) {
  Usuario(1, "U", "ANA", Cifrar("çé1"));
  std::string chave_1252 = teste::kChaveTeste;
  chave_1252.replace(chave_1252.find("\xC3\xA7"), 2, "\xE7");
  for (const std::string& chave : {teste::kChaveTeste, chave_1252}) {
    FTeste.ExecutarPdv("DELETE FROM TB_USUARIO");
    FTeste.Configurar("ChaveSenha=" + chave + "\r\n");
    Rodar();
    EXPECT_EQ(Pdv("SENHA", 1), "çé1");
  }
  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
}

TEST_F(OperadoresTest, FailureAtTheSeventhOfTenUsers) {
  for (int id = 1; id <= 10; ++id)
    Usuario(id, "U", id == 7 ? std::string(51, 'X') : "U" + std::to_string(id), "NULL");  // NOME holds 50
  Rodar();
  EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_USUARIO"), 6);
  EXPECT_EQ(OrvendoTeste::Texto(FTeste.Pdv(), "SELECT MAX(ID_USUARIO) FROM TB_USUARIO"), "6");
  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAOPERADORES\": "), std::string::npos) << log;
  EXPECT_EQ(log.find("ATUALIZADOS"), std::string::npos) << log;
}

TEST_F(OperadoresTest, GarconsCopiedAsRead) {
  // No waiter: nothing touched, nothing logged.
  FTeste.ExecutarPdv("INSERT INTO TB_GARCOM (ID_GARCOM, NOME) VALUES (9, 'ANTIGO')");
  AtualizarTabelaGarcom(FTeste.Pdv(), FTeste.Orvendo());
  EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_GARCOM"), 1);
  EXPECT_EQ(FTeste.Log().find("TB_GARCOM"), std::string::npos) << FTeste.Log();

  FTeste.ExecutarRetaguarda(
      "INSERT INTO TB_GARCOM (ID_GARCOM, NOME, SENHA, PODE_CANCELAR, PODE_TRANSFERIR, PODE_REIMPRIMIR) "
      "VALUES (9, ' Zé Garçom  ', ' 12 ', 'S', 'N', ' ')");
  FTeste.ExecutarRetaguarda("INSERT INTO TB_GARCOM (ID_GARCOM) VALUES (10)");
  AtualizarTabelaGarcom(FTeste.Pdv(), FTeste.Orvendo());
  db::Consulta q = FTeste.Pdv().Abrir("SELECT * FROM TB_GARCOM WHERE ID_GARCOM = 9");
  EXPECT_EQ(q.Texto("NOME"), " Zé Garçom  ");
  EXPECT_EQ(q.Texto("SENHA"), " 12 ");
  EXPECT_EQ(q.Texto("PODE_CANCELAR") + q.Texto("PODE_TRANSFERIR") + q.Texto("PODE_REIMPRIMIR"), "SN ");
  q.Fechar();
  EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_GARCOM WHERE ID_GARCOM = 10 AND NOME = '' AND SENHA = ''"), 1);
  EXPECT_NE(FTeste.Log().find("TB_GARCOM: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos) << FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
}

}  // namespace
