#include "service/MensagemDoLog.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/uTexto.h"
#include "service/FuncoesXML.h"

namespace {

// Random messages built from the pieces that matter (line breaks, controls at the ends and
// inside, accents, characters whose upper case is a plain letter, C1 controls, stray and cut
// UTF-8 bytes, characters of two, three and four bytes, characters Windows-1252 lacks) come out
// in both forms as the normalisation of the message with the controls it keeps made '?': in
// UTF-8 for the standard streams, in Windows-1252 for the file. The texts are reused from one
// message to the next, as the log reuses them.
TEST(MensagemDoLog, BothFormsAreTheNormalisationWithControlsAsQuestionMarks) {
  const std::string pecas[] = {"a",
                               "Z",
                               " ",
                               "\r",
                               "\n",
                               "\r\n",
                               "\t",
                               "\x1B",
                               "\x7F",
                               "\x01",
                               "ç",
                               "ÿ",
                               "ı",
                               "ſ",
                               "µ",
                               "\xC2\x85",
                               "\xC2\xA0",
                               "\x81",
                               "\x80",
                               "\xC3",
                               "\xE2\x82",
                               "☕",
                               "€",
                               "ω",
                               "\xF0\x9F\x98\x80",
                               "\xED\xA0\x80",
                               "ok",
                               "ã",
                               "\xDF\xBF",
                               "\xEF\xBF\xBF"};
  const auto esperado = [](const std::string& m) {
    const std::string n = FuncoesXML::NormalizarMensagem(m);
    std::string r;
    for (size_t pos = 0; pos < n.size();) {
      const char32_t c = uTexto::ProximoCodigo(n, pos);
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        r += '?';
      else
        uTexto::AcrescentarUtf8(r, c);
    }
    return r;
  };
  std::mt19937 gerador(20261217);
  std::string utf8 = std::string(500, 'x'), cp1252 = "texto de antes";
  for (int i = 0; i < 2000; ++i) {
    std::string m;
    const int n = static_cast<int>(gerador() % 9);
    for (int k = 0; k < n; ++k) m += pecas[gerador() % std::size(pecas)];
    MensagemDoLog::Normalizar(m, utf8, cp1252);
    const std::string e = esperado(m);
    ASSERT_EQ(e, utf8) << m;
    ASSERT_EQ(uTexto::Para8Bits(e, uTexto::TCharSet::WIN1252, '?'), cp1252) << m;
  }
}

}  // namespace
