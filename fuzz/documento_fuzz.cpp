// An incoming exchange file, any bytes, in each encoding the back office may use (as they come,
// UTF-8 with a byte-order mark, UTF-16 of either order with one, or behind a declaration naming
// ISO-8859-1, Windows-1252, UTF-8 or a wrong UTF-16). Validation against the document's schema
// answers valid or invalid; a valid document loads, and reading every value of it either gives
// the value or refuses it with the binding's own error. Nothing else may come out: no other
// exception, no crash, no leak.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "Comum.h"
#include "exchange/ValidacaoXML.h"
#include "exchange/XMLDocumento.h"
#include "exchange/tb_AjusteEstoque.h"
#include "exchange/tb_PreVenda.h"
#include "exchange/tb_clientes.h"
#include "exchange/tb_dav.h"
#include "exchange/tb_finalizadoras.h"
#include "exchange/tb_operadores.h"
#include "exchange/tb_parcelamentos.h"
#include "exchange/tb_produtos.h"
#include "platform/ArquivoAberto.h"
#include "service/uDiretorios.h"
#include "base/uTexto.h"

namespace {

using PArquivo = std::shared_ptr<const plataforma::TArquivoAberto>;

// Reads one value; the binding's refusal of an empty or unreadable value is an answer too.
template <class F>
void Valor(F&& ler) {
  // Only ErroXML counts as an answer. Another exception type passes through here and through the
  // fuzz entry point, and so stops the run.
  try {
    (void)ler();
  } catch (const XMLDocumento::ErroXML& e) {
    // A document that passed validation is well-formed: only a value may be refused, never the
    // file.
    fuzz::Exigir(std::string_view(e.what()).find("Não foi possível ler") == std::string_view::npos,
                 "a validated document reads", e.what());
  }
}

// Item cannot be deduced from a lambda passed as a std::function, so callers name both template
// arguments.
template <class Colecao, class Item>
void CadaItem(const Colecao& colecao, const std::function<void(const Item&)>& ler) {
  // Three items are read in the order 0, 1, 2, 0; an empty collection reads none.
  const int n = colecao.Count();
  for (int i = 0; i < n; ++i) ler(colecao.Get_Item(i));
  // A second pass reads the same items (a streamed collection starts over).
  if (n > 0) ler(colecao.Get_Item(0));
}

// Pairs a schema's file name with the function that loads and reads a document of that kind. ler
// is called only after that schema has accepted the file, with the child counts the validation
// filled in.
struct TTipo {
  const char* schema;
  std::function<void(const PArquivo&, const XMLDocumento::TContagemFilhos&)> ler;
};

// The first input byte, modulo the number of entries, picks the row: with eight rows, byte 9 picks
// the second. Reordering or adding rows changes which document a saved input stands for.
const TTipo kTipos[] = {
    {"tb_clientes.xsd",
     [](const PArquivo& a, const XMLDocumento::TContagemFilhos& c) {
       // The counts go by address and belong to the fuzz entry point, where they outlive this
       // collection. Loading happens outside Valor, so a validated file that fails to load stops
       // the run.
       CadaItem<tb_clientes::TXMLClientes, tb_clientes::TXMLClientes_cliente>(
           tb_clientes::CarregarClientes(a, &c), [](const tb_clientes::TXMLClientes_cliente& x) {
             // Separate calls to Valor keep a refusal of one value from hiding the next. Within a
             // joined expression the first refusal ends it, and the getters not yet called are
             // skipped.
             Valor([&] { return x.Get_codigo(); });
             Valor([&] { return x.Get_vl_limite(); });
             Valor([&] { return x.Get_nome() + x.Get_observacao() + x.Get_cep() + x.Get_uf(); });
           });
     }},
    {"tb_operadores.xsd",
     [](const PArquivo& a, const XMLDocumento::TContagemFilhos& c) {
       CadaItem<tb_operadores::TXMLUsuarios, tb_operadores::TXMLUsuarios_usuario>(
           tb_operadores::CarregarUsuarios(a, &c), [](const tb_operadores::TXMLUsuarios_usuario& x) {
             Valor([&] { return x.Get_codigo(); });
             Valor([&] { return x.Get_tipo() + x.Get_nome() + x.Get_senha(); });
           });
     }},
    {"tb_finalizadoras.xsd",
     [](const PArquivo& a, const XMLDocumento::TContagemFilhos& c) {
       using namespace tb_finalizadoras;
       CadaItem<TXMLFormas_pagamento, TXMLFormas_pagamento_forma_pagamento>(
           CarregarFormasPagamento(a, &c), [](const TXMLFormas_pagamento_forma_pagamento& x) {
             Valor([&] { return x.Get_codigo(); });
             Valor([&] { return x.Get_tipo(); });
             Valor([&] { return x.Get_vl_maximo_troco(); });
             Valor([&] { return x.Get_descricao() + x.Get_permite_troco(); });
           });
     }},
    {"tb_parcelamentos.xsd",
     [](const PArquivo& a, const XMLDocumento::TContagemFilhos& c) {
       using namespace tb_parcelamentos;
       CadaItem<TXMLParcelamentos, TXMLParcelamentos_parcelamento>(CarregarParcelamentos(a, &c),
                                                                   [](const TXMLParcelamentos_parcelamento& x) {
                                                                     Valor([&] { return x.Get_codigo(); });
                                                                     Valor([&] { return x.Get_parcelas_quantidade(); });
                                                                     Valor([&] { return x.Get_parcelas_intervalo(); });
                                                                     Valor([&] { return x.Get_descricao(); });
                                                                   });
     }},
    {"tb_produtos.xsd",
     [](const PArquivo& a, const XMLDocumento::TContagemFilhos& c) {
       using namespace tb_produtos;
       CadaItem<TXMLProdutos, TXMLProdutos_produto>(CarregarProdutos(a, &c), [](const TXMLProdutos_produto& p) {
         Valor([&] { return p.Get_codigo(); });
         Valor([&] { return p.Get_departamento(); });
         Valor([&] { return p.Get_vl_unitario() + p.Get_aliquota_valor() + p.Get_estoque() + p.Get_pis_aliq(); });
         Valor([&] { return p.Get_aliquota_tipo() + p.Get_ativo() + p.Get_unidade() + p.Get_ncm() + p.Get_pis_cst(); });
         Valor([&] { return p.Get_descricao() + p.Get_cofins_cst() + p.Get_referencia(); });
         // The EAN list comes from a copy of the product, so copying an item is exercised too. The
         // copy stays alive for as long as the list is read.
         TXMLProdutos_produto copia = p;
         const TXMLProdutos_produto_EANs eans = copia.Get_EANs();
         for (int i = 0; i < eans.Count(); ++i) {
           const TXMLProdutos_produto_EANs_EAN e = eans.Get_EAN(i);
           Valor([&] { return e.Get_codigo() + e.Get_unidade(); });
           Valor([&] { return e.Get_multiplicador(); });
         }
       });
     }},
    {"AjusteEstoque.xsd",
     [](const PArquivo& a, const XMLDocumento::TContagemFilhos& c) {
       using namespace tb_AjusteEstoque;
       CadaItem<TXMLEstoqueLancs, TXMLEstoqueLanc>(CarregarAjustesEstoque(a, &c), [](const TXMLEstoqueLanc& x) {
         Valor([&] { return x.Get_codigo_produto(); });
         Valor([&] { return x.Get_quantidade(); });
         Valor([&] { return x.Get_tipo(); });
       });
     }},
    {"PreVenda.xsd",
     [](const PArquivo& a, const XMLDocumento::TContagemFilhos&) {
       // One document rather than a collection: it loads straight from the open file and leaves
       // the child counts unused.
       tb_PreVenda::TXMLPreVenda pv = tb_PreVenda::CarregarPreVenda(*a);
       Valor([&] { return pv.Get_id() + pv.Get_id_cliente() + pv.Get_id_vendedor(); });
       Valor([&] { return pv.Get_dt_cadastro(); });
       Valor([&] { return pv.Get_cancelado(); });
       // The nested element is fetched inside Valor too, so a refusal from either getter is
       // accepted. The item list below is fetched outside it and must not throw.
       Valor([&] { return pv.Get_ecf().Get_cro(); });
       const tb_PreVenda::TXMLPreVendaItens itens = pv.Get_itens();
       for (int i = 0; i < itens.Count(); ++i) {
         const tb_PreVenda::TXMLPreVendaItem it = itens.Get_item(i);
         Valor([&] { return it.Get_id() + it.Get_id_produto(); });
         Valor([&] { return it.Get_quantidade() + it.Get_vl_desconto(); });
         Valor([&] { return it.Get_cancelado(); });
       }
     }},
    {"DAV.xsd",
     [](const PArquivo& a, const XMLDocumento::TContagemFilhos&) {
       // Read like the pre-sale above: header values first, then each item, with the loading and
       // the item list outside Valor.
       tb_dav::TXMLDav dav = tb_dav::CarregarDAV(*a);
       Valor([&] { return dav.Get_id() + dav.Get_id_cliente() + dav.Get_id_vendedor(); });
       Valor([&] { return dav.Get_dt_cadastro(); });
       Valor([&] { return dav.GetValorTotal(); });
       Valor([&] { return dav.Get_ecf().Get_coo_gerencial(); });
       const tb_dav::TXMLDavItens itens = dav.Get_itens();
       for (int i = 0; i < itens.Count(); ++i) {
         const tb_dav::TXMLDavItem it = itens.Get_item(i);
         Valor([&] { return it.Get_id() + it.Get_id_produto(); });
         Valor([&] { return it.Get_quantidade() + it.Get_vl_unitario() + it.Get_vl_desconto() + it.Get_aliquota(); });
         Valor([&] { return it.Get_sit_tributaria() + it.Get_cancelado(); });
       }
     }},
};

// The input's text in UTF-16 of one byte order (its bytes taken as UTF-8, a malformed byte as
// the character the reader makes of it), with the byte-order mark.
std::string Utf16(std::string_view texto, bool big_endian) {
  // The mark is U+FEFF in the chosen byte order: FE FF for big endian, FF FE for little.
  std::string r = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  auto unidade = [&](uint16_t u) {
    // The two bytes are added as a list of characters, which keeps zero bytes: the letter A
    // becomes 41 00 in little endian. A C string would end at the zero.
    const char a = static_cast<char>(u & 0xFF), b = static_cast<char>(u >> 8);
    r += big_endian ? std::string{b, a} : std::string{a, b};
  };
  for (size_t pos = 0; pos < texto.size();) {
    // ProximoCodigo must move pos forward, as the loop has no step of its own.
    char32_t c = uTexto::ProximoCodigo(texto, pos);
    if (c > 0xFFFF) {
      // Codes above 0xFFFF need a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and whose lower ten bits 0x200 give DE00.
      c -= 0x10000;
      unidade(static_cast<uint16_t>(0xD800 + (c >> 10)));
      unidade(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      unidade(static_cast<uint16_t>(c));
    }
  }
  return r;
}

// Forms 2 and 3 convert the body; the others at most put bytes in front of it. A declaration
// therefore need not match the bytes that follow, and a body that brings its own declaration ends
// up with two, which is not well-formed XML.
std::string Codificar(uint8_t forma, std::string_view corpo) {
  switch (forma % 8) {
    case 1:
      return "\xEF\xBB\xBF" + std::string(corpo);
    case 2:
      return Utf16(corpo, false);
    case 3:
      return Utf16(corpo, true);
    case 4:
      return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + std::string(corpo);
    case 5:
      return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + std::string(corpo);
    case 6:
      return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + std::string(corpo);
    case 7:
      return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + std::string(corpo);
    // Only remainder 0 arrives here, with the body left exactly as it came.
    default:
      return std::string(corpo);
  }
}

}  // namespace

// libFuzzer calls this once before the first input, so the schemas are in place by the time a
// document is validated.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The base folder of this run holds the sample schemas, as a shop's SCHEMAS folder does.
  uDiretorios::DefinirDiretorioAplicacao(fuzz::Pasta());
  std::filesystem::create_directories(fuzz::Pasta() + "SCHEMAS");
  // ORV_SOURCE_DIR has to be a string literal set by the build, as it is joined to "/schemas" at
  // compile time. The folder is read at run time, and the iterator throws if it is absent.
  for (const auto& e : std::filesystem::directory_iterator(ORV_SOURCE_DIR "/schemas")) {
    std::filesystem::copy_file(e.path(), fuzz::Pasta() + "SCHEMAS/" + e.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  fuzz::Leitor leitor(dados, tamanho);
  // Byte 0 picks the document, byte 1 the encoding, and the rest is the body. Byte() gives 0 past
  // the end, so an empty input becomes an empty client file in form 0.
  const TTipo& tipo = kTipos[leitor.Byte() % std::size(kTipos)];
  const uint8_t forma = leitor.Byte();
  const std::string caminho = fuzz::Pasta() + "ENTRADA.XML";
  // The same path is overwritten for each input; Escrever closes the file before it is opened for
  // reading below.
  fuzz::Escrever(caminho, Codificar(forma, leitor.Resto()));

  auto aberto = plataforma::TArquivoAberto::Abrir(caminho);
  fuzz::Exigir(aberto.has_value(), "the file just written opens");
  const PArquivo arquivo = std::make_shared<const plataforma::TArquivoAberto>(std::move(*aberto));

  XMLDocumento::TContagemFilhos contagem;
  std::string erro;
  (void)ValidacaoXML::ContarFilhos(*arquivo, contagem, erro);
  // Kept apart from contagem, whose count is taken on any input and then dropped. The readers
  // receive only what the validation counted.
  XMLDocumento::TContagemFilhos validada;
  try {
    validada = ValidacaoXML::ValidarArquivoRecebido(*arquivo, tipo.schema);
  } catch (const ValidacaoXML::ErroSchema& e) {
    // The schemas were copied at start-up, so a failure to read one is no answer about the input.
    // This handler stands before the runtime_error one so that it is not taken for an invalid
    // document.
    fuzz::Exigir(false, "the sample schema reads", e.what());
  } catch (const std::runtime_error& e) {
    // rfind from position 0 tests for a prefix. A runtime_error with any other beginning is an
    // unexpected failure and stops the run.
    fuzz::Exigir(std::string_view(e.what()).rfind("Arquivo XML inválido (", 0) == 0, "an invalid file says why",
                 e.what());
    // A refused document is a normal outcome and is not read any further.
    return 0;
  }
  // Outside the try block, so an exception that Valor does not accept ends the run instead of
  // passing for an invalid file.
  tipo.ler(arquivo, validada);
  return 0;
}
