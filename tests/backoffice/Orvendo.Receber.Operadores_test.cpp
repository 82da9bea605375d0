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

// The start value of the scrambling is random, so two calls with the same password can give
// different texts. The tests therefore compare the unscrambled password at the point of sale,
// never the scrambled one.
std::string Cifrar(const std::string& senha) {
  return Encriptacao::Encriptar(Encriptacao::kEncriptar, senha, teste::kChaveTeste);
}

// GoogleTest builds a new fixture for each test, so FTeste and its two databases belong to one
// test at a time. A test fills the back office with Usuario, runs the step with Rodar and reads
// back what arrived with Pdv.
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
    // The text "NULL" is a marker, so this helper cannot store a password spelled that way. An
    // empty `senha` goes in as an empty text, which keeps the two cases apart.
    if (senha == "NULL")
      c.Nulo("SENHA");
    else
      c.Texto("SENHA", senha);
    c.Executar();
  }
  std::string Pdv(const std::string& coluna, int id) {
    // The column name is joined into the SQL because a parameter can stand only for a value, so
    // `coluna` must be a plain column name.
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
  // The type is trimmed and compared with its case: " V " arrives as V and "U" becomes O, while
  // "u", "A" and the empty type all fall to S.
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
  // The blanks around the name must go and the accents must survive. `ativo` is left at its
  // default "N", so the later check on ATIVO shows that the flag is copied and not set to S.
  for (const Caso& c : casos) Usuario(c.id, c.tipo, "  João Ávila  ", c.senha);

  Rodar();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  // Five cases plus user 99, who exists only at the point of sale.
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
  // Name and password both differ from the back office's for user 1, so a write of either one
  // would show.
  FTeste.ExecutarPdv(
      "INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA, ATIVO) VALUES (1, 'O', 'ANA', '4321', 'S')");
  Usuario(1, "U", "ANA MARIA", Cifrar("1234"));
  Usuario(2, "U", "BETO", "NULL");
  // The first pass configures no entry at all, the second an entry with no value; both must end
  // the same way.
  for (const std::string& orvendo : {std::string(), std::string("ChaveSenha=\r\n")}) {
    // Without clearing the log, the second pass would also count the first one's error line and
    // find 2 instead of 1.
    FTeste.LimparLog();
    FTeste.Configurar(orvendo);
    Rodar();
    EXPECT_EQ(Pdv("NOME", 1), "ANA");
    EXPECT_EQ(Pdv("SENHA", 1), "4321");
    // BETO has no password to decrypt, yet he is not written either: a missing key stops the whole
    // step, not just the users who need it.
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
  // The bad password sits between two good users, so user 3 arriving shows that the step goes on
  // after it.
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
  // The count is 3 although user 2 kept the old name and password: a user passed over for the
  // password is still counted.
  EXPECT_NE(log.find("TB_OPERADORES: ATUALIZADOS 3 REGISTRO(S)."), std::string::npos) << log;

  // A key with a character above code 255 cannot be the back office's: no user is written, and
  // one line names the setting and the character.
  FTeste.LimparLog();
  // The bytes C4 80 are the UTF-8 form of the character with code 256, the first one above the
  // limit.
  FTeste.Configurar("ChaveSenha=abc\xC4\x80\r\n");
  // Every user gets a new name, so a write to any of them would show in the names checked below.
  FTeste.ExecutarRetaguarda("UPDATE TBUSUARIO SET USU_APELIDO = 'NOVO'");
  Rodar();
  EXPECT_EQ(Pdv("NOME", 1), "ANA");
  EXPECT_EQ(Pdv("SENHA", 1), "1234");
  EXPECT_EQ(Pdv("NOME", 3), "CAIO");
  log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAOPERADORES\": CHAVESENHA DA SEÇÃO [ORVENDO] DO CONFIG.INI TEM UM "
                     "CARACTERE DE CÓDIGO 256, QUE A CIFRA DAS SENHAS NÃO ACEITA"),
            std::string::npos)
      << log;
}

// A password scrambled with the test's key whose unscrambling with `errada` gives a control
// character, or (with `legivel`) only characters a person types: the start value is random, so
// scrambling is repeated until it falls on the case asked for.
std::string CifrarParaChaveErrada(const std::string& senha, const std::string& errada, bool legivel) {
  // Nothing bounds the loop, so `errada` must be able to give the case asked for. With the right
  // key `lida` always equals `senha` and the loop would never end.
  for (;;) {
    const std::string cifrada = Cifrar(senha);
    const std::string lida = Encriptacao::Encriptar(Encriptacao::kDecriptar, cifrada, errada);
    if (Orvendo::Receber::Operadores::SenhaLegivel(lida) == legivel && lida != senha) return cifrada;
  }
}

TEST_F(OperadoresTest, AKeyThatUnscramblesAPasswordToAControlCharacterWritesNoPassword) {
  // The key mistyped with its first letter in lower case: the first character of each password
  // comes out 32 codes off, below a digit a control character, above it a letter.
  std::string errada = teste::kChaveTeste;
  // This needs a key that starts with an unaccented capital, whose lower-case form is 32 codes
  // higher. For the password "1234", the first character, code 49, then reads as 17, a control
  // character, or as 81, the letter Q.
  errada[0] = static_cast<char>(errada[0] + 32);
  FTeste.ExecutarPdv(
      "INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA, ATIVO) VALUES (1, 'O', 'ANA', '1234', 'S')");
  Usuario(1, "U", "ANA", CifrarParaChaveErrada("1234", errada, false));
  // This user's password reads as legible text under the wrong key, so only user 1's gives the key
  // away. That is enough to hold back both users.
  Usuario(2, "U", "BETO", CifrarParaChaveErrada("1234", errada, true));
  FTeste.Configurar("ChaveSenha=" + errada + "\r\n");

  Rodar();

  EXPECT_EQ(Pdv("SENHA", 1), "1234");
  EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_USUARIO"), 1) << "no user written, the legible garbage neither";
  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAOPERADORES\": CHAVESENHA DA SEÇÃO [ORVENDO] DO CONFIG.INI NÃO É A "
                     "CHAVE DA RETAGUARDA: A SENHA DO USUÁRIO 1 "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("TB_OPERADORES: ATUALIZADOS"), std::string::npos) << log;

  // The right key: both written.
  FTeste.Configurar("ChaveSenha=" + teste::kChaveTeste + "\r\n");
  // The stored passwords are the same as in the first run; only the configured key has changed.
  Rodar();
  EXPECT_EQ(Pdv("SENHA", 2), "1234");
  EXPECT_EQ(Pdv("NOME", 1), "ANA");
}

TEST_F(OperadoresTest, OnlyControlCharactersMakeAPasswordIllegible) {
  using Orvendo::Receber::Operadores::SenhaLegivel;
  for (const char* legivel : {"", "1234", "Çaixa#2 þ", "~ ÿ", "senha com espaço"})
    EXPECT_TRUE(SenhaLegivel(legivel)) << legivel;
  // The first literal is split because a hexadecimal escape takes in every hexadecimal digit after
  // it, and would swallow 321. The last two hold codes 128 and 159, the ends of the second range
  // of control characters.
  for (const char* ilegivel : {"\x14"
                               "321",
                               "ab\tc", "\x7F", "x\xC2\x80", "\xC2\x9F"})
    EXPECT_FALSE(SenhaLegivel(ilegivel)) << ilegivel;
}

TEST_F(OperadoresTest, ConfigKeyInUtf8OrWindows1252) {
  Usuario(1, "U", "ANA", Cifrar("çé1"));
  std::string chave_1252 = teste::kChaveTeste;
  // Swaps the two UTF-8 bytes of ç for its single Windows-1252 byte. The test key must contain a
  // ç: otherwise find gives npos and replace throws.
  chave_1252.replace(chave_1252.find("\xC3\xA7"), 2, "\xE7");
  for (const std::string& chave : {teste::kChaveTeste, chave_1252}) {
    // Emptied on each pass, so the second key cannot pass on the row the first one wrote.
    FTeste.ExecutarPdv("DELETE FROM TB_USUARIO");
    FTeste.Configurar("ChaveSenha=" + chave + "\r\n");
    Rodar();
    EXPECT_EQ(Pdv("SENHA", 1), "çé1");
  }
  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
}

TEST_F(OperadoresTest, FailureAtTheSeventhOfTenUsers) {
  // User 7's name has 55 characters; the others are short, such as "U1".
  for (int id = 1; id <= 10; ++id)
    Usuario(id, "U", id == 7 ? std::string(55, 'X') : "U" + std::to_string(id), "NULL");  // NOME holds 50
  Rodar();
  // The six users before the failure stay written and the step does not resume at 8, unlike a
  // password that cannot be decrypted, which costs only its own user.
  EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_USUARIO"), 6);
  EXPECT_EQ(OrvendoTeste::Texto(FTeste.Pdv(), "SELECT MAX(ID_USUARIO) FROM TB_USUARIO"), "6");
  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  // The line names the user the database refused, then the database's own message.
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAOPERADORES\": USUÁRIO 7: "), std::string::npos) << log;
  EXPECT_NE(log.find("STRING RIGHT TRUNCATION"), std::string::npos) << log;
  EXPECT_EQ(log.find("ATUALIZADOS"), std::string::npos) << log;
}

TEST_F(OperadoresTest, GarconsCopiedAsRead) {
  // No waiter: nothing touched, nothing logged.
  FTeste.ExecutarPdv("INSERT INTO TB_GARCOM (ID_GARCOM, NOME) VALUES (9, 'ANTIGO')");
  AtualizarTabelaGarcom(FTeste.Pdv(), FTeste.Orvendo());
  EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_GARCOM"), 1);
  EXPECT_EQ(FTeste.Log().find("TB_GARCOM"), std::string::npos) << FTeste.Log();

  // Waiter 9 already exists at the point of sale and is overwritten. The blanks around name and
  // password must survive, whereas a user's name is trimmed.
  FTeste.ExecutarRetaguarda(
      "INSERT INTO TB_GARCOM (ID_GARCOM, NOME, SENHA, PODE_CANCELAR, PODE_TRANSFERIR, PODE_REIMPRIMIR) "
      "VALUES (9, ' Zé Garçom  ', ' 12 ', 'S', 'N', ' ')");
  FTeste.ExecutarRetaguarda("INSERT INTO TB_GARCOM (ID_GARCOM) VALUES (10)");
  AtualizarTabelaGarcom(FTeste.Pdv(), FTeste.Orvendo());
  db::Consulta q = FTeste.Pdv().Consultar("SELECT * FROM TB_GARCOM WHERE ID_GARCOM = 9");
  EXPECT_EQ(q.Texto("NOME"), " Zé Garçom  ");
  EXPECT_EQ(q.Texto("SENHA"), " 12 ");
  EXPECT_EQ(q.Texto("PODE_CANCELAR") + q.Texto("PODE_TRANSFERIR") + q.Texto("PODE_REIMPRIMIR"), "SN ");
  q.Fechar();
  // In SQL a comparison with NULL is not true, so this row counts only if name and password
  // arrived as empty texts.
  EXPECT_EQ(OrvendoTeste::Contar(FTeste.Pdv(), "TB_GARCOM WHERE ID_GARCOM = 10 AND NOME = '' AND SENHA = ''"), 1);
  // Two records: waiter 9 updated and waiter 10 inserted.
  EXPECT_NE(FTeste.Log().find("TB_GARCOM: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos) << FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
}

}  // namespace
