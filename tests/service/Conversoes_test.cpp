/*
 * Checks the conversions between database fields, text, dates and SQL, and the lookup of a
 * printer's CRO. The conversion tests are mostly tables of input and expected result and need no
 * database. The CRO tests run real queries on a BancoTeste: they fill TB_REDUCAOZ with rows dated
 * relative to today, prepare the query through ConsultaCRO and pass it to BuscarCRO for each
 * printer.
 */
#include <gtest/gtest.h>

#include "service/FuncoesXML.h"
#include "base/uUtilTexto.h"
#include "support/BancoTeste.h"

namespace {

using DataHora::TDateTime;
using db::Valor;
namespace fx = FuncoesXML;

// Widths count characters, not UTF-8 bytes: "ação" has four characters in six bytes, so width 6
// still adds two spaces. Text that is too long loses its end in both functions, and a width of
// zero or less gives an empty text.
TEST(Conversoes, PaddingAndCuttingCountCharacters) {
  struct Caso {
    const char* texto;
    int largura;
    char32_t fill;
    const char* direita;
    const char* esquerda;
  } casos[] = {
      {"AB", 4, U'0', "AB00", "00AB"},
      {"ABCDE", 3, U'0', "ABC", "ABC"},
      {"12", 5, U'0', "12000", "00012"},
      {"123456", 4, U'0', "1234", "1234"},
      {"ação", 6, U' ', "ação  ", "  ação"},
      {"ação", 2, U' ', "aç", "aç"},
      {"", 2, U'ç', "çç", "çç"},
      {"AB", 0, U'0', "", ""},
      {"AB", -3, U'0', "", ""},
      {"AB", 2, U'0', "AB", "AB"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(c.direita, uUtilTexto::CompletarDireita(c.texto, c.largura, c.fill)) << c.texto << " " << c.largura;
    EXPECT_EQ(c.esquerda, uUtilTexto::CompletarEsquerda(c.texto, c.largura, c.fill)) << c.texto << " " << c.largura;
  }
  // Without a third argument the fill is a space.
  EXPECT_EQ("F ", uUtilTexto::CompletarDireita("F", 2));
}

TEST(Conversoes, OnlyDigitsAndTaxTypes) {
  EXPECT_EQ("78910", uUtilTexto::SomenteNumeros("789-1.0/x"));
  EXPECT_EQ("", uUtilTexto::SomenteNumeros(""));
  // Only the plain digits 0 to 9 stay; the superscript two is dropped.
  EXPECT_EQ("12", uUtilTexto::SomenteNumeros("a1²2ç"));
  const std::pair<const char*, const char*> aliquotas[] = {{"F1", "FF"},   {"I", "II"},         {"NX", "NN"},
                                                           {"T18", "T18"}, {" N", "N"},         {"f", "f"},
                                                           {"", ""},       {"\t18 \r\n", "18"}, {"S05 ", "S05"}};
  for (const auto& [de, para] : aliquotas) EXPECT_EQ(para, fx::TipoAliquota(de)) << de;
}

TEST(Conversoes, OnlyTheTaxedTypesCarryARate) {
  // Spaces around the letter are ignored, but the rest must be exactly a capital T or S.
  for (const char* tipo : {"T", "S", " T ", "S "}) EXPECT_TRUE(fx::AliquotaConta(tipo)) << tipo;
  for (const char* tipo : {"", "F", "I", "N", "t", "s", "TS", "T1", "FF"}) EXPECT_FALSE(fx::AliquotaConta(tipo)) << tipo;
}

TEST(Conversoes, FieldValuesWithNull) {
  const Valor nulo;
  EXPECT_EQ("", fx::CampoParaTexto(nulo));
  // Only null becomes a space: the empty text below stays empty, and trailing spaces are kept.
  EXPECT_EQ(" ", fx::CampoParaTextoOuEspaco(nulo));
  EXPECT_EQ(TDateTime{}, fx::CampoParaData(nulo));
  EXPECT_EQ(0, fx::CampoParaInteiro(nulo));

  EXPECT_EQ("12", fx::CampoParaTexto(Valor{int64_t{12}}));
  EXPECT_EQ("", fx::CampoParaTextoOuEspaco(Valor{std::string()}));
  EXPECT_EQ("abc ", fx::CampoParaTextoOuEspaco(Valor{std::string("abc ")}));

  // A number with a fraction gives 0 and is not cut to 12, as does text that is no number or a
  // date. Trailing spaces are accepted, and the last value does not fit in 32 bits.
  struct Inteiro {
    Valor v;
    int64_t esperado;
  } inteiros[] = {{Valor{int64_t{12}}, 12},
                  {Valor{12.0}, 12},
                  {Valor{12.5}, 0},
                  {Valor{std::string("abc")}, 0},
                  {Valor{std::string("12")}, 12},
                  {Valor{std::string("12   ")}, 12},
                  {Valor{std::string("-7")}, -7},
                  {Valor{db::DataSemHora{TDateTime::De(2024, 1, 2)}}, 0},
                  {Valor{int64_t{5000000000}}, 5000000000}};
  for (const auto& c : inteiros) EXPECT_EQ(c.esperado, fx::CampoParaInteiro(c.v)) << db::ValorComoTexto(c.v);
}

TEST(Conversoes, FieldValuesAsDates) {
  const TDateTime t = TDateTime::De(2024, 3, 15, 14, 7, 9, 1234);
  EXPECT_EQ(t, fx::CampoParaData(Valor{t}));
  EXPECT_EQ(TDateTime::De(2024, 3, 15), fx::CampoParaData(Valor{db::DataSemHora{TDateTime::De(2024, 3, 15)}}));
  // A plain number counts days from 30/12/1899, so 2 is 1 January 1900 and the half in 2.5 is
  // noon.
  EXPECT_EQ(TDateTime::De(1900, 1, 1), fx::CampoParaData(Valor{int64_t{2}}));
  EXPECT_EQ(TDateTime::De(1900, 1, 1, 12), fx::CampoParaData(Valor{2.5}));
  EXPECT_EQ(TDateTime::De(2024, 3, 15, 14, 7, 9), fx::CampoParaData(Valor{std::string("15/03/2024 14:07:09")}));
  EXPECT_EQ(TDateTime::De(2024, 3, 15, 14, 7), fx::CampoParaData(Valor{std::string("2024-03-15 14:07")}));
  EXPECT_EQ(TDateTime::De(2024, 3, 15), fx::CampoParaData(Valor{std::string("15/03/2024")}));
  // Impossible dates and hours, and text left over after the date, are refused. An empty text is
  // refused as well, while null gives the default date.
  for (const char* ruim : {"abc", "31/02/2024", "15/03/2024 25:00", "15/03/2024x", ""})
    EXPECT_THROW(fx::CampoParaData(Valor{std::string(ruim)}), std::invalid_argument) << ruim;
}

TEST(Conversoes, DateTimeAsSqlLiteral) {
  // The literal puts the month first and drops the fraction of a second without rounding: it stays
  // at 09 even with 9999.
  EXPECT_EQ("'03/15/2024 14:07:09'", fx::DataHoraParaSQL(TDateTime::De(2024, 3, 15, 14, 7, 9, 9999)));
  EXPECT_EQ("'12/30/1899 00:00:00'", fx::DataHoraParaSQL(TDateTime{}));
}

TEST(NormalizarMensagem, UpperCasedAndMadeOneLine) {
  // Each line break becomes one space, with \r\n counted as one: the two pairs between c and d
  // give two spaces. Spaces and control characters go from both ends, but a tab inside stays, and
  // accented letters are upper-cased too.
  const std::pair<const char*, const char*> casos[] = {
      {"falha\r\nna conexão ", "FALHA NA CONEXÃO"},
      {"  a\rb\nc\r\n\r\nd\n\r ", "A B C  D"},
      {"\t\x01 ação \x1F", "AÇÃO"},
      {"\r\n", ""},
      {"", ""},
      {"linha\tcom tab", "LINHA\tCOM TAB"},
  };
  for (const auto& [de, para] : casos) EXPECT_EQ(para, fx::NormalizarMensagem(de)) << de;
}

class CRO : public ::testing::Test {
 protected:
  teste::BancoTeste banco;
  // The CRO is given as text so that a row can hold NULL, and a negative dias_atras dates the row
  // in the future.
  void Reducao(int ecf, int crz, int dias_atras, const char* cro) {
    banco.Conexao().Executar("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (" + std::to_string(ecf) +
                             ", " + std::to_string(crz) + ", CURRENT_DATE - " + std::to_string(dias_atras) + ", " +
                             cro + ")");
  }
};

TEST_F(CRO, TheMostRecentReductionOfTheLastFifteenDays) {
  Reducao(1, 1, 16, "7");  // too old
  Reducao(2, 1, 5, "20");
  Reducao(2, 2, 2, "21");
  Reducao(2, 3, 20, "22");
  Reducao(3, 1, 0, "NULL");
  Reducao(4, 1, 15, "40");  // the fifteenth day still counts
  Reducao(5, 1, -1, "50");  // dated tomorrow: outside the window
  // Printer 2 gets 21, from two days ago: the row with 22 has a higher CRZ but is 20 days old. A
  // NULL CRO, rows outside the window and an unknown printer all give 0.
  struct Caso {
    int ecf;
    int64_t cro;
  } casos[] = {{1, 0}, {2, 21}, {3, 0}, {4, 40}, {5, 0}, {99, 0}};
  db::Preparado consulta = fx::ConsultaCRO(banco.Conexao());  // one preparation for every printer
  for (const auto& c : casos) EXPECT_EQ(c.cro, fx::BuscarCRO(consulta, c.ecf)) << c.ecf;
}

TEST(CROError, ErrorsOfTheQueryReachTheCaller) {
  teste::BancoTeste banco(false);  // no PAF-ECF schema: no TB_REDUCAOZ
  // Kept outside the EXPECT_THROW: asking for the query must not fail even without the table, and
  // the error comes when it is used. That keeps a failed query apart from the 0 of a printer
  // without rows.
  db::Preparado consulta = fx::ConsultaCRO(banco.Conexao());
  EXPECT_THROW(fx::BuscarCRO(consulta, 1), db::Erro);
}

}  // namespace
