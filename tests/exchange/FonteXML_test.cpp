#include "exchange/FonteXML.h"

#include <gtest/gtest.h>

#include <string>

#include "base/uTexto.h"

namespace {

// The streamed check gives what checking the whole text at once gives, wherever the blocks cut
// the text, a sequence cut across two or three blocks included.
TEST(TVerificadorUtf8, AgreesWithTheWholeTextWhereverTheBlocksCutIt) {
  const std::string casos[] = {
      "a\xC3\xA7\xC3\xA3o",          // ação
      "\xE2\x82\xAC x \xF0\x9F\x98\x80",  // € and an emoji
      "\xC3",                         // cut at the end
      "a\xE2\x82",                    // cut at the end
      "\xC0\x80",                     // overlong
      "\xED\xA0\x80",                 // surrogate
      "\xF4\x90\x80\x80",             // past U+10FFFF
      "\x80 continuation alone",
      "\xC3\x28",                     // a lead byte not continued
      "plain",
  };
  for (const std::string& texto : casos) {
    const bool valido = uTexto::Utf8Valido(texto);
    for (size_t corte1 = 0; corte1 <= texto.size(); ++corte1) {
      for (size_t corte2 = corte1; corte2 <= texto.size(); ++corte2) {
        FonteXML::TVerificadorUtf8 v;
        const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
        v.Acrescentar(p, corte1);
        v.Acrescentar(p + corte1, corte2 - corte1);
        v.Acrescentar(p + corte2, texto.size() - corte2);
        EXPECT_EQ(valido, v.Valido() && v.Completo()) << texto << " cut at " << corte1 << ", " << corte2;
      }
    }
  }
}

}  // namespace
