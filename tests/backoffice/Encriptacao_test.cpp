// The password scrambler: the format the back office writes, read both ways, and its guards.
#include "backoffice/Encriptacao.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "base/uTexto.h"
#include "OrvendoTeste.h"

namespace {

using Encriptacao::Encriptar;
using Encriptacao::kDecriptar;
using Encriptacao::kEncriptar;

std::string Utf8(char32_t c) {
  std::string s;
  uTexto::AcrescentarUtf8(s, c);
  return s;
}

TEST(EncriptacaoTest, RandomTextsOfCodes1To254ComeBackEqual) {
  ASSERT_EQ(uTexto::ContarCaracteres(teste::kChaveTeste), 54u);
  std::mt19937 gerador(20260531);
  std::uniform_int_distribution<int> tamanho(1, 130), codigo(1, 254);
  for (int i = 0; i < 3000; ++i) {
    std::string texto;
    const int n = tamanho(gerador);
    for (int k = 0; k < n; ++k) texto += Utf8(static_cast<char32_t>(codigo(gerador)));
    const std::string cifrado = Encriptar(kEncriptar, texto, teste::kChaveTeste);
    ASSERT_EQ(cifrado.size(), 2u + 2u * static_cast<size_t>(n));
    ASSERT_EQ(cifrado.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cifrado;
    ASSERT_EQ(Encriptar(kDecriptar, cifrado, teste::kChaveTeste), texto) << "round " << i;
  }
}

TEST(EncriptacaoTest, ReadsTheBackOfficeFormat) {
  // Written by hand from the format: start value 0x10, key "AB" used A, B, A; the third value
  // wraps modulo 255: ((0x10 + 'a') % 255) ^ 'A' = 0x30, ((0x30 + 'b') % 255) ^ 'B' = 0xD0,
  // ((0xD0 + 'c') % 255) ^ 'A' = 0x75.
  EXPECT_EQ(Encriptar(kDecriptar, "1030D075", "AB"), "abc");
  EXPECT_EQ(Encriptar(kDecriptar, "1030d075", "AB"), "abc");  // either case is read

  struct Caso {
    const char* cifrado;
    const char* esperado;
    const char* porque;
  } casos[] = {
      {"", "", "the empty text"},
      {"10", "", "a start value alone: its first pair is empty"},
      {"1", "", "half a start value"},
      {"005", "D", "three characters: the third read as one digit, 5 ^ 'A' = 'D'"},
      {"1030D", "a", "odd length: the unpaired last character is ignored"},
      {"1030G", "a", "odd length: the ignored character need not be a digit"},
      {"1030D07Z", "", "a pair that is no hexadecimal number spoils the whole text"},
      {"G030D075", "", "so does a start value that is not"},
      {"10 30D075", "", "a blank is no digit"},
      {"1030D\xC3\xA7"
       "0",
       "", "nor is a letter outside A-F"},
  };
  for (const Caso& c : casos) {
    const std::string chave = std::string(c.cifrado) == "005" ? "A" : "AB";
    EXPECT_EQ(Encriptar(kDecriptar, c.cifrado, chave), c.esperado) << c.porque << ": " << c.cifrado;
  }
}

TEST(EncriptacaoTest, KeyReusedFromTheFirstCharacter) {
  std::string texto;
  for (int k = 0; k < 60; ++k) texto += static_cast<char>('a' + k % 26);
  const std::string cifrado = Encriptar(kEncriptar, texto, teste::kChaveTeste);
  ASSERT_EQ(Encriptar(kDecriptar, cifrado, teste::kChaveTeste), texto);
  // With one more key character the 55th plain character is read with it instead of the key's
  // first: the first 54 characters agree, the 55th does not.
  const std::string outra = Encriptar(kDecriptar, cifrado, teste::kChaveTeste + "X");
  ASSERT_EQ(uTexto::ContarCaracteres(outra), 60u);
  EXPECT_EQ(uTexto::PrimeirosCaracteres(outra, 54), texto.substr(0, 54));
  EXPECT_NE(uTexto::PrimeirosCaracteres(outra, 55), texto.substr(0, 55));
}

TEST(EncriptacaoTest, RandomInitialValue) {
  std::set<std::string> resultados;
  for (int i = 0; i < 40; ++i) {
    const std::string cifrado = Encriptar(kEncriptar, "senha", teste::kChaveTeste);
    EXPECT_EQ(Encriptar(kDecriptar, cifrado, teste::kChaveTeste), "senha");
    resultados.insert(cifrado);
  }
  // 40 draws of 256 start values: all alike only if the generator is stuck.
  EXPECT_GT(resultados.size(), 10u);
}

TEST(EncriptacaoTest, FailuresGiveEmptyText) {
  const std::string cifrado = Encriptar(kEncriptar, "senha", teste::kChaveTeste);
  ASSERT_FALSE(cifrado.empty());
  EXPECT_EQ(Encriptar(kEncriptar, "", teste::kChaveTeste), "");
  for (const int acao : {-1, 2, 7}) {
    EXPECT_EQ(Encriptar(acao, "senha", teste::kChaveTeste), "") << acao;
    EXPECT_EQ(Encriptar(acao, cifrado, teste::kChaveTeste), "") << acao;
  }
  // An empty key, and a key with a character of code 256 or more ("Ā" is U+0100, "€" U+20AC).
  for (const std::string& chave : {std::string(), std::string("abc\xC4\x80"), std::string("\xE2\x82\xAC")}) {
    EXPECT_EQ(Encriptar(kEncriptar, "senha", chave), "") << chave;
    EXPECT_EQ(Encriptar(kDecriptar, cifrado, chave), "") << chave;
  }
  // The key "ç" is code 231 whether it arrives as UTF-8 or as its Windows-1252 byte.
  const std::string com_cedilha = Encriptar(kEncriptar, "abc", "\xC3\xA7");
  EXPECT_EQ(Encriptar(kDecriptar, com_cedilha, "\xE7"), "abc");
}

}  // namespace
