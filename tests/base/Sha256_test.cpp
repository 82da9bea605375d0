// The digest that recognises a stock file already applied: the published test vectors, and the
// same digest whatever the pieces the content is added in.
#include "base/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256, PublishedVectors) {
  struct Caso {
    std::string dados;
    const char* digest;
  };
  const Caso casos[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Caso& c : casos) EXPECT_EQ(Sha256::Hex(c.dados), c.digest) << c.dados.size() << " bytes";
}

TEST(Sha256, SameDigestWhateverThePieces) {
  std::string dados;
  for (int i = 0; i < 1000; ++i) dados += static_cast<char>(i * 37);
  const std::string inteiro = Sha256::Hex(dados);
  // Pieces that end inside a block, on a block's end, and across several blocks.
  for (size_t pedaco : {1u, 55u, 56u, 63u, 64u, 65u, 200u}) {
    Sha256::TSha256 h;
    for (size_t i = 0; i < dados.size(); i += pedaco)
      h.Acrescentar(dados.data() + i, std::min(pedaco, dados.size() - i));
    EXPECT_EQ(h.Hex(), inteiro) << "pieces of " << pedaco;
  }
}

}  // namespace
