/*
 * Exercises the XML documents from file to typed records and back to text. Lists are loaded
 * through typed wrappers and read in any order, unreadable files must raise ErroXML, and documents
 * built in memory are compared with their exact text and then read again. Later tests open a file
 * once and pass that handle to validation, counting and loading, so that what becomes of its name
 * cannot matter. Files live in temporary folders, and BaseComSchemas also changes the application
 * folder, a process-wide setting, while it exists.
 */
#include "exchange/XMLDocumento.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "exchange/ValidacaoXML.h"
#include "exchange/tb_AjusteEstoque.h"
#include "exchange/tb_PreVenda.h"
#include "exchange/tb_clientes.h"
#include "exchange/tb_cupomfiscal.h"
#include "exchange/tb_dav.h"
#include "exchange/tb_finalizadoras.h"
#include "exchange/tb_operadores.h"
#include "exchange/tb_parcelamentos.h"
#include "exchange/tb_produtos.h"
#include "platform/ArquivoAberto.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "support/BancoTeste.h"

namespace {

using DataHora::TDateTime;
using XMLDocumento::ErroXML;
using XMLDocumento::TXMLNode;

// Binary mode keeps the bytes as given, which the tests with invalid UTF-8 or exact text need. The
// temporary stream is closed at the end of the statement, so the file is complete before the next
// line opens it.
void Gravar(const std::string& caminho, const std::string& texto) { std::ofstream(caminho, std::ios::binary) << texto; }

// A record with a nested record and a collection, shaped like the pre-sale and DAV documents.
class TItem : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
};
class TItens : public XMLDocumento::TXMLColecao<TItem> {
 public:
  // Takes the same two arguments as a plain TXMLNode and fixes the item name here, so Filho can
  // return a collection as it returns a node.
  TItens(XMLDocumento::PDocumento d, _xmlNode* n) : TXMLColecao(std::move(d), n, "item") {}
};
class TRaiz : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  // Both getters are called on a new document that has neither element, so the call itself adds
  // it. A later call gives a handle to the same element: the writing test reads its items through
  // a second Get_itens().
  TXMLNode Get_ecf() { return Filho<TXMLNode>("ecf"); }
  TItens Get_itens() { return Filho<TItens>("itens"); }
};

TEST(XMLDocumento, ReadsClientsByNameInAnyOrder) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "tb_clientes.xml";
  Gravar(arquivo,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clientes>\n"
         "  <cliente><nome> Ana &amp; Cia </nome><codigo> 7 </codigo><vl_limite>1500,50</vl_limite>"
         "<uf>SP</uf><observacao>ç</observacao></cliente>\n"
         "  <!-- comentário --><outro/>\n"
         "  <cliente><codigo>8</codigo><cidade></cidade></cliente>\n"
         "  <cliente><codigo></codigo></cliente>\n"
         "</clientes>\n");
  const tb_clientes::TXMLClientes clientes = tb_clientes::CarregarClientes(arquivo);
  ASSERT_EQ(clientes.Count(), 3);  // "outro" is not an item

  const auto primeiro = clientes.Get_cliente(0);
  // Blanks around an integer are ignored, so " 7 " reads 7. The name comes before the code in this
  // record, which shows that fields are found by name and not by position.
  EXPECT_EQ(primeiro.Get_codigo(), 7);
  EXPECT_EQ(primeiro.Get_nome(), " Ana & Cia ");  // texts are not trimmed
  EXPECT_DOUBLE_EQ(primeiro.Get_vl_limite(), 1500.5);
  EXPECT_EQ(primeiro.Get_uf(), "SP");
  EXPECT_EQ(primeiro.Get_observacao(), "ç");

  const auto segundo = clientes[1];
  EXPECT_EQ(segundo.Get_codigo(), 8);
  EXPECT_DOUBLE_EQ(segundo.Get_vl_limite(), 0);  // absent decimal reads 0
  EXPECT_EQ(segundo.Get_cidade(), "");
  EXPECT_EQ(segundo.Get_nome(), "");       // absent text reads empty
  EXPECT_FALSE(segundo.TemFilho("nome"));  // and reading created nothing

  // An empty integer is an error, unlike the absent decimal and the absent text above. The
  // exception is caught by hand because its message must name the element at fault.
  try {
    clientes[2].Get_codigo();
    FAIL() << "um código vazio deveria falhar";
  } catch (const ErroXML& e) {
    EXPECT_NE(std::string(e.what()).find("\"codigo\""), std::string::npos) << e.what();
  }
  // With three items the valid indexes are 0 to 2. The index is signed, so a negative one needs
  // its own refusal.
  EXPECT_THROW(clientes[3], std::out_of_range);
  EXPECT_THROW(clientes[-1], std::out_of_range);

  // The loop has to begin at the first item again although the last one was read before it, and it
  // has to end where Count() says.
  int lidos = 0;
  for (const auto c : clientes) {
    (void)c;
    ++lidos;
  }
  EXPECT_EQ(lidos, 3);
}

TEST(XMLDocumento, OtherCatalogDocuments) {
  teste::PastaTemporaria pasta;
  Gravar(pasta.Caminho() + "op.xml",
         "<usuarios><usuario><senha></senha><nome>JOSÉ</nome><tipo>A</tipo><codigo>3</codigo></usuario></usuarios>");
  const auto usuarios = tb_operadores::CarregarUsuarios(pasta.Caminho() + "op.xml");
  ASSERT_EQ(usuarios.Count(), 1);
  EXPECT_EQ(usuarios.Get_usuario(0).Get_codigo(), 3);
  EXPECT_EQ(usuarios.Get_usuario(0).Get_nome(), "JOSÉ");
  EXPECT_EQ(usuarios.Get_usuario(0).Get_senha(), "");

  Gravar(pasta.Caminho() + "fp.xml",
         "<formas_pagamento><forma_pagamento><codigo>2</codigo><tipo>1</tipo><abre_gaveta>S</abre_gaveta>"
         "<vl_maximo_troco>50.00</vl_maximo_troco></forma_pagamento>"
         "<forma_pagamento><codigo>5</codigo><tipo></tipo></forma_pagamento></formas_pagamento>");
  const auto formas = tb_finalizadoras::CarregarFormasPagamento(pasta.Caminho() + "fp.xml");
  ASSERT_EQ(formas.Count(), 2);
  EXPECT_EQ(formas[0].Get_abre_gaveta(), "S");
  EXPECT_DOUBLE_EQ(formas[0].Get_vl_maximo_troco(), 50);
  // An empty tipo does not stop the file from loading or the record from being counted; the error
  // comes only when the field is read.
  EXPECT_THROW(formas[1].Get_tipo(), ErroXML);

  Gravar(pasta.Caminho() + "pc.xml",
         "<parcelamentos><parcelamento><codigo>1</codigo><parcelas_quantidade>3</parcelas_quantidade>"
         "<parcelas_intervalo>30</parcelas_intervalo></parcelamento></parcelamentos>");
  const auto planos = tb_parcelamentos::CarregarParcelamentos(pasta.Caminho() + "pc.xml");
  EXPECT_EQ(planos[0].Get_parcelas_quantidade(), 3);
  EXPECT_EQ(planos[0].Get_parcelas_intervalo(), 30);

  // The root decides the kind: a client file is not a list of operators.
  Gravar(pasta.Caminho() + "cl.xml", "<clientes/>");
  EXPECT_THROW(tb_operadores::CarregarUsuarios(pasta.Caminho() + "cl.xml"), ErroXML);
  // A root with no children is a valid list with zero items, not an error.
  EXPECT_EQ(tb_clientes::CarregarClientes(pasta.Caminho() + "cl.xml").Count(), 0);
}

// The list reads the file as a stream, so asking for an earlier item takes another pass. The
// indexes used, 2, 0, 1, 1 and 2, cover skipping ahead, going back, stepping to the next item and
// asking for the same one twice.
TEST(XMLDocumento, StreamedListAcceptsAnyAccessOrder) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "tb_clientes.xml";
  Gravar(arquivo,
         "<clientes>\n"
         "  <cliente><codigo>1</codigo><nome>LOJA &amp; CIA 1</nome></cliente>\n"
         "  "
         "<cliente><codigo>2</codigo><nome><![CDATA[<b>2</b>]]></nome><endereco><rua>A</rua><n>5</n></endereco></"
         "cliente>\n"
         "  <cliente><codigo>3</codigo></cliente>\n"
         "</clientes>");
  const auto clientes = tb_clientes::CarregarClientes(arquivo);
  ASSERT_EQ(clientes.Count(), 3);
  const auto terceiro = clientes[2];
  const auto primeiro = clientes[0];  // back to the start: a new pass
  const auto segundo = clientes[1];
  const auto de_novo = clientes[1];
  // Every handle keeps its own item, whatever was read after it.
  EXPECT_EQ(terceiro.Get_codigo(), 3);
  EXPECT_EQ(primeiro.Get_codigo(), 1);
  EXPECT_EQ(primeiro.Get_nome(), "LOJA & CIA 1");
  EXPECT_EQ(segundo.Get_nome(), "<b>2</b>");
  // The address holds two child elements, rua with "A" and n with "5"; the text read is that of
  // both joined, with nothing between them.
  EXPECT_EQ(de_novo.Get_endereco(), "A5");
  EXPECT_EQ(clientes[2].Get_codigo(), 3);

  // A streamed list cannot be changed, and neither can a copy of it: Add and Delete throw and the
  // count stays at 3. The copy is there because the original is const.
  auto copia = clientes;
  EXPECT_THROW(copia.Add(), std::logic_error);
  EXPECT_THROW(copia.Delete(0), std::logic_error);
  EXPECT_EQ(copia.Count(), 3);
}

TEST(XMLDocumento, UnreadableFileFailsWithCodeAndReason) {
  teste::PastaTemporaria pasta;
  const struct {
    const char* nome;
    const char* conteudo;
  } casos[] = {
      {"vazio.xml", ""},
      {"texto.xml", "isto não é XML"},
      {"aberto.xml", "<clientes><cliente>"},
      {"cauda.xml", "<clientes><cliente><codigo>1</codigo></cliente></clientes><clientes/>"},
      {"item_aberto.xml", "<clientes><cliente><codigo>1</codigo></cliente><cliente><codigo>2</clientes>"},
      {"codificacao.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><clientes><cliente><nome>\xE7</nome></cliente></clientes>"},
  };
  // The failure must come from loading itself, before any item is asked for, even where the first
  // item is sound: in cauda.xml the error is a second root after the end, in item_aberto.xml it is
  // in the second record.
  for (const auto& c : casos) {
    Gravar(pasta.Caminho() + c.nome, c.conteudo);
    try {
      tb_clientes::CarregarClientes(pasta.Caminho() + c.nome);
      ADD_FAILURE() << c.nome << " deveria falhar";
    } catch (const ErroXML& e) {
      // The colon ends the part of the message about the file; the code in parentheses and the
      // reason follow it.
      EXPECT_NE(std::string(e.what()).find(": ("), std::string::npos) << e.what();
    }
  }
  // A file that does not exist raises the same type as an unreadable one, so one catch covers
  // both.
  EXPECT_THROW(tb_clientes::CarregarClientes(pasta.Caminho() + "nao_existe.xml"), ErroXML);
}

TEST(XMLDocumento, FileWithoutADeclarationInWindows1252) {
  teste::PastaTemporaria pasta;
  Gravar(pasta.Caminho() + "c.xml", "<clientes><cliente><nome>Jo\xE3o \x80</nome></cliente></clientes>");
  // Byte 80 is the euro sign in Windows-1252 but a control character in ISO-8859-1, so this result
  // tells the two encodings apart.
  EXPECT_EQ(tb_clientes::CarregarClientes(pasta.Caminho() + "c.xml")[0].Get_nome(), "João €");

  // The whole file decides: bytes that read as UTF-8 at the start, a byte that is not UTF-8 far
  // beyond the first block read. Every reading takes the file as Windows-1252.
  std::string doc = "<clientes><cliente><codigo>1</codigo><nome>\xC3\xA7</nome></cliente>";
  // The 4998 records of about 40 bytes put some 199 KB between the first name and the byte that
  // settles the encoding.
  for (int i = 2; i < 5000; ++i) doc += "<cliente><codigo>" + std::to_string(i) + "</codigo></cliente>";
  Gravar(pasta.Caminho() + "longe.xml", doc + "<cliente><codigo>0</codigo><nome>\xE7</nome></cliente></clientes>");
  // Each byte of the first name is taken as one character: C3 is "Ã" and A7 is "§", which in UTF-8
  // are C3 83 and C2 A7.
  EXPECT_EQ(tb_clientes::CarregarClientes(pasta.Caminho() + "longe.xml")[0].Get_nome(), "\xC3\x83\xC2\xA7");  // "Ã§"
  // The tree loader must settle on the same encoding as the streamed list. ProcurarFilho gives a
  // bare node, so it is wrapped together with its document before its text is read.
  const auto arvore = XMLDocumento::Carregar<TXMLNode>(pasta.Caminho() + "longe.xml", "clientes");
  EXPECT_EQ(TXMLNode(arvore.OwnerDocument(), arvore.ProcurarFilho("cliente")).LerTexto("nome"), "\xC3\x83\xC2\xA7");
}

TEST(XMLDocumento, WritesInOrderOfFirstUseWithoutIndentation) {
  auto raiz = XMLDocumento::Novo<TRaiz>("pre_venda", "iso-8859-1");
  raiz.GravarInteiro("id", 12);
  raiz.GravarTexto("cancelado", "X");
  raiz.GravarData("dt_cadastro", TDateTime::De(2024, 2, 29));
  // The first Get_ecf() adds the element at this point, which is why ecf stands after dt_cadastro
  // in the text, while cancelado, rewritten below, keeps its earlier place.
  raiz.Get_ecf().GravarInteiro("sequencial", 1);
  raiz.GravarTexto("cancelado", "N");  // replaced in place, not appended
  // Add gives [b], Insert(0) puts the 2.675 item before it, the second Add appends the 1.005 item
  // and Delete(2) removes that one. The text must therefore show the quantity first and b second,
  // with b still referring to its own item after the insertion.
  auto itens = raiz.Get_itens();
  auto b = itens.Add();
  b.GravarTexto("unidade", "Ç<&>");
  itens.Insert(0).GravarDecimal("quantidade", 2.675, 3);
  itens.Add().GravarDecimal("quantidade", 1.005, 2);
  ASSERT_EQ(itens.Count(), 3);
  itens.Delete(2);

  const std::string texto = raiz.OwnerDocument()->Texto();
  // The whole text is compared, so a blank or line break between elements would fail. "Ç" is the
  // single byte C7 because the document declares iso-8859-1, and the markup characters are
  // escaped.
  EXPECT_EQ(texto,
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
            "<pre_venda><id>12</id><cancelado>N</cancelado><dt_cadastro>29/02/2024</dt_cadastro>"
            "<ecf><sequencial>1</sequencial></ecf><itens><item><quantidade>2.675</quantidade></item>"
            "<item><unidade>\xC7&lt;&amp;&gt;</unidade></item></itens></pre_venda>\n");
  EXPECT_EQ(raiz.LerData("dt_cadastro"), TDateTime::De(2024, 2, 29));
  // Values in memory stay in UTF-8 and unescaped, whatever encoding Texto() writes.
  EXPECT_EQ(raiz.Get_itens()[1].LerTexto("unidade"), "Ç<&>");

  // Read back whole, as the pre-sale and DAV imports do.
  teste::PastaTemporaria pasta;
  Gravar(pasta.Caminho() + "PV_1.XML", texto);
  auto lido = XMLDocumento::Carregar<TRaiz>(pasta.Caminho() + "PV_1.XML", "pre_venda");
  EXPECT_EQ(lido.LerInteiro("id"), 12);
  EXPECT_EQ(lido.Get_ecf().LerInteiro("sequencial"), 1);
  EXPECT_DOUBLE_EQ(lido.Get_itens()[0].LerDecimal("quantidade"), 2.675);
  EXPECT_EQ(lido.Get_itens()[1].LerTexto("unidade"), "Ç<&>");
  // A root other than the one asked for and, below, a file cut before its closing tag both raise
  // ErroXML, so a caller never gets a partly read document.
  EXPECT_THROW(XMLDocumento::Carregar<TRaiz>(pasta.Caminho() + "PV_1.XML", "DAV"), ErroXML);
  Gravar(pasta.Caminho() + "PV_2.XML", "<pre_venda><id>1</id>");
  EXPECT_THROW(XMLDocumento::Carregar<TRaiz>(pasta.Caminho() + "PV_2.XML", "pre_venda"), ErroXML);

  // Clearing through this handle must show through a newly obtained one, since both refer to the
  // same element. On the emptied collection position 1 is past the end, so Insert throws instead
  // of appending.
  itens.Clear();
  EXPECT_EQ(raiz.Get_itens().Count(), 0);
  EXPECT_THROW(itens.Insert(1), std::out_of_range);
}

TEST(XMLDocumento, TheDeclaredEncodingDecidesTheBytes) {
  auto latino = XMLDocumento::Novo<TXMLNode>("pre_venda", "iso-8859-1");
  // ISO-8859-1 has a byte for "ç" but none for the euro sign, so the latter becomes a numeric
  // reference, 8364 being U+20AC in decimal. No character is lost, because a parser turns the
  // reference back into it.
  latino.GravarTexto("t", "ç€");
  const std::string a = latino.OwnerDocument()->Texto();
  EXPECT_EQ(a.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", 0), 0u) << a;
  EXPECT_NE(a.find("<t>\xE7&#8364;</t>"), std::string::npos) << a;  // one byte; € as a reference

  // With no encoding given, the declaration names none and the bytes are UTF-8, which is what XML
  // assumes in that case.
  auto utf8 = XMLDocumento::Novo<TXMLNode>("Cartao");
  utf8.GravarTexto("t", "ç");
  utf8.GravarDataHora("dh", TDateTime::De(2024, 3, 5, 14, 7, 9));
  const std::string b = utf8.OwnerDocument()->Texto();
  EXPECT_EQ(b, "<?xml version=\"1.0\"?>\n<Cartao><t>\xC3\xA7</t><dh>05/03/2024 14:07:09</dh></Cartao>\n");
  EXPECT_EQ(utf8.OwnerDocument()->Codificacao(), "");
}

}  // namespace

namespace {

using PArquivo = std::shared_ptr<const plataforma::TArquivoAberto>;

// Throws rather than asserts because googletest's fatal assertions work only in functions
// returning void. The opened file is moved into a shared pointer so that a streamed list can share
// its ownership with the test.
PArquivo Abrir(const std::string& caminho) {
  auto aberto = plataforma::TArquivoAberto::Abrir(caminho);
  if (!aberto) throw std::runtime_error("sem arquivo " + caminho);
  return std::make_shared<const plataforma::TArquivoAberto>(std::move(*aberto));
}

// A base folder holding the sample schemas, as the application's folder while it lives.
class BaseComSchemas {
 public:
  BaseComSchemas() {
    // Without options, copy takes the files directly inside the folder and does not descend into
    // subfolders. ValidarArquivoRecebido is later given only a schema's file name, so the
    // application folder has to be set before it is called.
    std::filesystem::copy(std::string(ORV_SOURCE_DIR) + "/schemas", FPasta.Caminho() + "SCHEMAS");
    uDiretorios::DefinirDiretorioAplicacao(FPasta.Caminho());
  }
  // The body runs before FPasta is destroyed, so the setting is changed while the folder's object
  // still exists.
  ~BaseComSchemas() { uDiretorios::DefinirDiretorioAplicacao(""); }
  const std::string& Caminho() const { return FPasta.Caminho(); }

 private:
  teste::PastaTemporaria FPasta;
};

// Validation and every loader read the file the import opened, never the name again: after the
// name was given to another file (renamed over it) and after it was deleted, the first file's
// content is what is validated and read.
TEST(XMLDocumento, FileIsOpenedAndReadWhateverItsName) {
  BaseComSchemas base;
  using C = const XMLDocumento::TContagemFilhos&;
  // Each row pairs a schema with a valid document and a function that loads it and returns one
  // field. The loaders that accept a count get the one made by the validation; the others ignore
  // that argument. The pre-sale and the DAV are single documents and take the file by reference.
  const struct {
    const char* schema;
    std::string conteudo;
    std::string marca;
    std::function<std::string(PArquivo, C)> ler;
  } casos[] = {
      {"tb_clientes.xsd", "<clientes><cliente><codigo>1</codigo><nome>PRIMEIRO</nome></cliente></clientes>", "PRIMEIRO",
       [](PArquivo a, C c) { return tb_clientes::CarregarClientes(a, &c)[0].Get_nome(); }},
      {"tb_operadores.xsd",
       "<usuarios><usuario><senha/><codigo>1</codigo><tipo>A</tipo><nome>PRIMEIRO</nome></usuario></usuarios>",
       "PRIMEIRO", [](PArquivo a, C) { return tb_operadores::CarregarUsuarios(a)[0].Get_nome(); }},
      {"tb_finalizadoras.xsd",
       "<formas_pagamento><forma_pagamento><codigo>2</codigo><tipo>1</tipo><descricao>PRIMEIRO</descricao>"
       "<abre_gaveta>S</abre_gaveta><solicita_supervisor>N</solicita_supervisor><solicita_tef>N</solicita_tef>"
       "<permite_troco>S</permite_troco><vl_maximo_troco>1.00</vl_maximo_troco></forma_pagamento></formas_pagamento>",
       "PRIMEIRO", [](PArquivo a, C c) { return tb_finalizadoras::CarregarFormasPagamento(a, &c)[0].Get_descricao(); }},
      {"tb_parcelamentos.xsd",
       "<parcelamentos><parcelamento><codigo>1</codigo><descricao>PRIMEIRO</descricao><primeira_avista>N</"
       "primeira_avista>"
       "<diferenca_1parcela>N</diferenca_1parcela><parcelas_quantidade>3</parcelas_quantidade>"
       "<parcelas_intervalo>30</parcelas_intervalo></parcelamento></parcelamentos>",
       "PRIMEIRO", [](PArquivo a, C) { return tb_parcelamentos::CarregarParcelamentos(a)[0].Get_descricao(); }},
      {"tb_produtos.xsd", "<produtos><produto><codigo>10</codigo><descricao>PRIMEIRO</descricao></produto></produtos>",
       "PRIMEIRO", [](PArquivo a, C c) { return tb_produtos::CarregarProdutos(a, &c)[0].Get_descricao(); }},
      {"AjusteEstoque.xsd",
       "<ajustes><ajuste><codigo_produto>15</codigo_produto><tipo>PRIMEIRO</tipo><quantidade>1</quantidade></ajuste>"
       "</ajustes>",
       "PRIMEIRO", [](PArquivo a, C c) { return tb_AjusteEstoque::CarregarAjustesEstoque(a, &c)[0].Get_tipo(); }},
      {"PreVenda.xsd", "<pre_venda><id>1</id><cancelado>PRIMEIRO</cancelado></pre_venda>", "PRIMEIRO",
       [](PArquivo a, C) { return tb_PreVenda::CarregarPreVenda(*a).Get_cancelado(); }},
      {"DAV.xsd", "<DAV><id>1</id><cancelado>PRIMEIRO</cancelado></DAV>", "PRIMEIRO",
       [](PArquivo a, C) { return tb_dav::CarregarDAV(*a).Get_cancelado(); }},
  };
  const std::string nome = base.Caminho() + "doc.xml";
  for (const auto& c : casos) {
    Gravar(nome, c.conteudo);
    const PArquivo aberto = Abrir(nome);
    // The order matters: the first pass leaves the substitute under the name, so the second has
    // something to delete. Both use the handle opened before either change, so the file must also
    // be readable again from its start.
    for (const bool apagado : {false, true}) {
      SCOPED_TRACE(std::string(c.schema) + (apagado ? ", nome apagado" : ", outro arquivo com o nome"));
      if (apagado) {
        ASSERT_EQ(std::remove(nome.c_str()), 0);
      } else {
        // Another file moved into place: were it read, it would fail validation and loading.
        Gravar(base.Caminho() + "novo.xml", "<substituto/>");
        // The rename replaces the file already under that name. The substitute is written in the
        // same folder because a rename does not work across file systems.
        ASSERT_EQ(std::rename((base.Caminho() + "novo.xml").c_str(), nome.c_str()), 0);
      }
      XMLDocumento::TContagemFilhos contagem;
      ASSERT_NO_THROW(contagem = ValidacaoXML::ValidarArquivoRecebido(*aberto, c.schema));
      EXPECT_EQ(c.ler(aberto, contagem), c.marca);
      // Holds in both passes: the name leads to another file in the first and to none in the
      // second.
      EXPECT_FALSE(aberto->MesmoArquivo());
    }
  }
}

// The other readings of the opened file, and its lifetime under a streamed collection.
TEST(XMLDocumento, ReadsOfTheOpenFileAndAListThatKeepsItOpen) {
  teste::PastaTemporaria pasta;
  const std::string nome = pasta.Caminho() + "tb_clientes.xml";
  // Windows-1252 without a declaration; what takes its name is plain ASCII UTF-8.
  Gravar(nome,
         "<clientes><cliente><codigo>1</codigo><nome>A\xC7\xC3O</nome></cliente>"
         "<cliente><codigo>2</codigo></cliente></clientes>");
  PArquivo aberto = Abrir(nome);
  Gravar(pasta.Caminho() + "novo.xml", "<usuarios><usuario><codigo>9</codigo></usuario></usuarios>");
  ASSERT_EQ(std::rename((pasta.Caminho() + "novo.xml").c_str(), nome.c_str()), 0);

  // C7 opens a two-byte UTF-8 sequence that C3 cannot continue, so the text is not UTF-8. The
  // substitute is plain ASCII and would not give this answer.
  EXPECT_EQ(ValidacaoXML::CodificacaoImposta(*aberto), "WINDOWS-1252");
  std::string erro;
  XMLDocumento::TContagemFilhos contagem;
  // The calls from here on share one open file, and each must read it from the start wherever the
  // one before it stopped.
  EXPECT_TRUE(ValidacaoXML::ValidarXML(*aberto, std::string(ORV_SOURCE_DIR) + "/schemas/tb_clientes.xsd", erro))
      << erro;
  EXPECT_TRUE(ValidacaoXML::ContarFilhos(*aberto, contagem, erro)) << erro;
  EXPECT_EQ(contagem.raiz, "clientes");
  EXPECT_EQ(contagem.Quantos("cliente"), 2);
  // The caller owns the reader and must free it. The first successful read, reported as 1, stops
  // at the root element because nothing precedes it.
  xmlTextReaderPtr leitor = ValidacaoXML::AbrirLeitor(aberto);
  ASSERT_NE(leitor, nullptr);
  ASSERT_EQ(xmlTextReaderRead(leitor), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlTextReaderConstName(leitor)), "clientes");
  xmlFreeTextReader(leitor);
  EXPECT_EQ(XMLDocumento::Carregar<TXMLNode>(*aberto, "clientes").NodeName(), "clientes");

  // The collection holds the file: the caller may let go of it, the name may go too.
  const tb_clientes::TXMLClientes clientes = tb_clientes::CarregarClientes(aberto);
  aberto.reset();
  ASSERT_EQ(std::remove(nome.c_str()), 0);
  ASSERT_EQ(clientes.Count(), 2);
  EXPECT_EQ(clientes[1].Get_codigo(), 2);
  EXPECT_EQ(clientes[0].Get_nome(), "AÇÃO");  // back to the start: a new pass over the same file
}

// A text holding characters XML 1.0 cannot carry (a control character from a database column,
// a byte that is not UTF-8) is written with '?' in their place, so the file always parses back;
// TAB, LF and CR are kept. In both encodings the documents are written in.
TEST(XMLDocumento, CharacterTheXMLCannotCarryIsWrittenAsAQuestionMark) {
  // A malformed sequence gives one mark, not one per byte: the overlong C0 AF and the cut E2 82
  // become a single "?" each. 7F, U+0085 and U+FFFD are allowed by XML 1.0 and stay. The first
  // literal is split because the digits after \x01 would otherwise join the escape, and the one
  // with a NUL needs its length stated.
  const struct {
    std::string escrito;
    std::string lido;
  } casos[] = {
      {"BE\x01"
       "0908",
       "BE?0908"},
      {"\x1B[0m", "?[0m"},
      {std::string("N\0L", 3), "N?L"},
      {"\x08\x0B\x0C\x0E\x1F\x7F", "?????\x7F"},
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF", "?|?"},                     // U+FFFE, U+FFFF
      {"\xED\xA0\x80|\xED\xBF\xBF", "?|?"},                     // lone surrogates
      {"Jo\xE3o \xFF \x80 \xC0\xAF \xE2\x82", "Jo?o ? ? ? ?"},  // not UTF-8: stray, overlong, cut
      {"\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\x85\xEF\xBF\xBD",
       "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\x85\xEF\xBF\xBD"},
  };
  for (const char* codificacao : {"iso-8859-1", ""}) {
    SCOPED_TRACE(codificacao);
    auto raiz = XMLDocumento::Novo<TXMLNode>("Cartao", codificacao);
    for (size_t i = 0; i < std::size(casos); ++i) raiz.GravarTexto("t" + std::to_string(i), casos[i].escrito);
    // The writer of every document kind goes through the same setter.
    auto cupom = tb_cupomfiscal::NovoCupom();
    cupom.Get_ecf().Set_numero_serie("BE\x01\x1B");

    const std::string texto = raiz.OwnerDocument()->Texto();
    // Parsed by libxml2 directly, not by the project's own loader, so that the text is shown to be
    // readable by an ordinary parser. The CR comes back only if it was written as a reference,
    // since parsers turn a literal one into LF.
    xmlDocPtr doc = xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << texto;
    // The adopted tree belongs to the TXMLDocumento from here on and is not freed by hand, unlike
    // doc_cupom below.
    const TXMLNode lido(XMLDocumento::TXMLDocumento::Adotar(doc), xmlDocGetRootElement(doc));
    for (size_t i = 0; i < std::size(casos); ++i) EXPECT_EQ(lido.LerTexto("t" + std::to_string(i)), casos[i].lido) << i;

    const std::string texto_cupom = cupom.OwnerDocument()->Texto();
    xmlDocPtr doc_cupom =
        xmlReadMemory(texto_cupom.data(), static_cast<int>(texto_cupom.size()), nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc_cupom, nullptr) << texto_cupom;
    xmlFreeDoc(doc_cupom);
    // Read from the document in memory, not from the parsed text: the marks are already there, so
    // the replacement happens when the value is set and not when the text is produced.
    EXPECT_EQ(cupom.Get_ecf().Get_numero_serie(), "BE??");
  }
}

}  // namespace
