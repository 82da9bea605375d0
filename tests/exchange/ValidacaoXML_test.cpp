#include "exchange/ValidacaoXML.h"

#include <gtest/gtest.h>
#include <libxml/parserInternals.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include "exchange/tb_clientes.h"
#include "platform/ArquivoAberto.h"
#include "support/BancoTeste.h"

namespace {

using ValidacaoXML::ErroSchema;
using ValidacaoXML::ValidarXML;

const std::string kSchemas = std::string(ORV_SOURCE_DIR) + "/schemas/";

void Gravar(const std::string& caminho, const std::string& texto) { std::ofstream(caminho, std::ios::binary) << texto; }

// How long a call took and how much the process's peak memory grew meanwhile.
struct TCusto {
  double segundos;
  long kb;
};
TCusto Custo(const std::function<void()>& f) {
  rusage antes{}, depois{};
  getrusage(RUSAGE_SELF, &antes);
  const auto inicio = std::chrono::steady_clock::now();
  f();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  getrusage(RUSAGE_SELF, &depois);
  return {s, depois.ru_maxrss - antes.ru_maxrss};
}

// The message of the ErroXML a call raises, or "" when it raises none.
std::string ErroDe(const std::function<void()>& f) {
  try {
    f();
  } catch (const XMLDocumento::ErroXML& e) {
    return e.what();
  }
  return {};
}

bool Termina(const std::string& texto, const std::string& fim) {
  return texto.size() >= fim.size() && texto.compare(texto.size() - fim.size(), fim.size(), fim) == 0;
}

const char kClienteValido[] =
    "<clientes><cliente><observacao>x</observacao><codigo>1</codigo><nome>ANA</nome></cliente>"
    "<cliente><codigo></codigo><vl_limite>1500,50</vl_limite></cliente></clientes>";

// Records every external resource libxml2 is asked to load, then loads it as it would.
std::set<std::string> g_carregados;
xmlExternalEntityLoader g_carregador_padrao = nullptr;
xmlParserInputPtr Espiao(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (url != nullptr) g_carregados.insert(url);
  return g_carregador_padrao(url, id, ctxt);
}

class ValidarXMLTest : public ::testing::Test {
 protected:
  std::string Validar(const std::string& conteudo, const std::string& schema = "tb_clientes.xsd") {
    const std::string arquivo = FPasta.Caminho() + "doc.xml";
    Gravar(arquivo, conteudo);
    std::string erro = "lixo";
    FValido = ValidarXML(arquivo, kSchemas + schema, erro);
    if (FValido) {
      EXPECT_EQ(erro, "");
    }
    return erro;
  }
  teste::PastaTemporaria FPasta;
  bool FValido = false;
};

TEST_F(ValidarXMLTest, ValidFileWithElementsInAnyOrder) {
  EXPECT_EQ(Validar(kClienteValido), "");
  EXPECT_TRUE(FValido);
  EXPECT_EQ(Validar("<?xml version=\"1.0\"?>\r\n<clientes/>\r\n"), "");
  EXPECT_TRUE(FValido);
}

TEST_F(ValidarXMLTest, ValidationCountsTheRootChildrenThatReadingUses) {
  const std::string arquivo = FPasta.Caminho() + "doc.xml";
  Gravar(arquivo, "<?xml version=\"1.0\"?>\n<!-- c -->\n<clientes>\n" + std::string(kClienteValido).substr(10));
  std::string erro;
  XMLDocumento::TContagemFilhos contagem;
  ASSERT_TRUE(ValidarXML(arquivo, kSchemas + "tb_clientes.xsd", erro, contagem)) << erro;
  EXPECT_EQ(contagem.raiz, "clientes");
  EXPECT_EQ(contagem.Quantos("cliente"), 2);
  EXPECT_EQ(contagem.Quantos("codigo"), 0) << "only the root's own children";

  // The streamed list takes the count from the validation; a count made on another root is
  // refused rather than trusted.
  const auto lista = tb_clientes::CarregarClientes(arquivo, &contagem);
  EXPECT_EQ(lista.Count(), 2);
  EXPECT_EQ(lista.Get_Item(1).Get_vl_limite(), 1500.5);
  contagem.raiz = "usuarios";
  EXPECT_THROW(tb_clientes::CarregarClientes(arquivo, &contagem), XMLDocumento::ErroXML);
}

TEST_F(ValidarXMLTest, WellFormednessAndSchemaFailuresGiveCodeAndReasonInUpperCase) {
  // "(code) REASON": a non-zero decimal code in parentheses, a blank, a reason in capitals.
  auto codigo_da_forma = [](const std::string& e) -> std::string {
    const size_t fim = e.find(") ");
    if (e.empty() || e[0] != '(' || fim == std::string::npos || fim < 2 || fim + 2 >= e.size()) return {};
    const std::string codigo = e.substr(1, fim - 1);
    if (codigo.find_first_not_of("0123456789") != std::string::npos) return {};
    for (size_t i = fim + 2; i < e.size(); ++i)
      if (e[i] >= 'a' && e[i] <= 'z') return {};
    return codigo;
  };
  const struct {
    const char* nome;
    std::string conteudo;
    const char* trecho;  // part of the reason
  } casos[] = {
      {"raiz diferente", "<usuarios/>", "NO MATCHING GLOBAL DECLARATION"},
      {"elemento desconhecido", "<clientes><cliente><codigo>1</codigo><idade>3</idade></cliente></clientes>", "IDADE"},
      {"codigo ausente", "<clientes><cliente><nome>a</nome></cliente></clientes>", "CODIGO"},
      {"codigo nao inteiro", "<clientes><cliente><codigo>1a</codigo></cliente></clientes>", "PATTERN"},
      {"elemento repetido", "<clientes><cliente><codigo>1</codigo><codigo>2</codigo></cliente></clientes>", "CODIGO"},
      {"vazio", "", ""},
      {"nao e XML", "codigo;nome\n1;ANA\n", ""},
      {"mal formado", "<clientes><cliente><codigo>1</codigo></clientes>", ""},
      {"truncado", "<clientes><cliente><codigo>1</codigo></cliente>", ""},
      {"codificacao errada",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><clientes><cliente><codigo>1</codigo>"
       "<nome>Jo\xE3o</nome></cliente></clientes>",
       ""},
  };
  for (const auto& c : casos) {
    const std::string erro = Validar(c.conteudo);
    EXPECT_FALSE(FValido) << c.nome;
    const std::string codigo = codigo_da_forma(erro);
    EXPECT_FALSE(codigo.empty()) << c.nome << ": " << erro;
    EXPECT_NE(codigo, "0") << c.nome;
    EXPECT_NE(erro.find(c.trecho), std::string::npos) << c.nome << ": " << erro;
    EXPECT_EQ(erro.find('\n'), std::string::npos) << c.nome;
  }
}

// The text in UTF-16 big-endian with its mark; `texto` may hold NULs only at its end, counted by
// the literal's length.
template <size_t N>
std::string Utf16(const char (&texto)[N]) {
  std::string r = "\xFE\xFF";
  for (size_t i = 0; i + 1 < N; ++i) {
    r.push_back('\0');
    r.push_back(texto[i]);
  }
  return r;
}

// Each kind of malformed file gets libxml2's own report of it (as xmllint prints it), not an
// unrelated one; loading the file reports the same.
TEST_F(ValidarXMLTest, MalformedFileHasTheMessageOfItsFailure) {
  const struct {
    const char* nome;
    std::string conteudo;
    const char* erro;
    bool bem_formado;
  } casos[] = {
      {"vazio", "", "(4) DOCUMENT IS EMPTY", false},
      {"truncado", "<clientes><cliente><codigo>1</codigo></cliente>",
       "(77) PREMATURE END OF DATA IN TAG CLIENTES LINE 1", false},
      {"declaracao sem raiz", "<?xml version=\"1.0\"?>\n", "(4) START TAG EXPECTED, '<' NOT FOUND", false},
      {"texto puro", "codigo;nome\n1;ANA\n", "(4) START TAG EXPECTED, '<' NOT FOUND", false},
      // libxml2's parser alone would take the NUL for the end of the file, its reader would not.
      {"NUL depois da raiz", std::string("<clientes><cliente><codigo>1</codigo></cliente></clientes>\0\0", 60),
       "(5) EXTRA CONTENT AT THE END OF THE DOCUMENT", false},
      {"NUL depois da raiz, UTF-16", Utf16("<clientes><cliente><codigo>1</codigo></cliente></clientes>\0\0"),
       "(5) EXTRA CONTENT AT THE END OF THE DOCUMENT", false},
      {"bem formado mas invalido", "<clientes><cliente><nome>a</nome></cliente></clientes>",
       "(1871) ELEMENT 'CLIENTE': MISSING CHILD ELEMENT(S). EXPECTED IS ONE OF ( CODIGO, SITUACAO, VL_LIMITE, "
       "TIPO_PESSOA, CPF_CNPJ, TELEFONE, ENDERECO, COMPLEMENTO, BAIRRO, CIDADE ).",
       true},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Validar(c.conteudo), c.erro) << c.nome;
    EXPECT_FALSE(FValido) << c.nome;
    const std::string carga = ErroDe([&] { XMLDocumento::TXMLDocumento::Carregar(FPasta.Caminho() + "doc.xml"); });
    if (c.bem_formado)
      EXPECT_EQ(carga, "") << c.nome;
    else
      EXPECT_TRUE(Termina(carga, std::string("\": ") + c.erro)) << c.nome << ": " << carga;
  }
}

// Exchange documents have no DTD: a DOCTYPE is refused where it starts, so no entity is ever
// expanded. One long entity used thousands of times once kept the validation busy for minutes.
TEST_F(ValidarXMLTest, DocumentWithADTDIsRefusedBeforeAnyEntity) {
  const std::string kRecusa = "(9001) DOCUMENTO COM DTD (DOCTYPE) NÃO É ACEITO";
  std::string entidades = "<?xml version=\"1.0\"?>\n<!DOCTYPE clientes [\n<!ENTITY e \"" + std::string(10000, 'x') +
                          "\">\n]>\n<clientes><cliente><codigo>1</codigo><nome>";
  for (int i = 0; i < 60000; ++i) entidades += "&e;";  // 600 MB of text once expanded, in a 190 KB file
  entidades += "</nome></cliente></clientes>\n";
  const std::string arquivo = FPasta.Caminho() + "doc.xml";

  std::string erro;
  const TCusto custo = Custo([&] { erro = Validar(entidades); });
  EXPECT_EQ(erro, kRecusa);
  EXPECT_LT(custo.segundos, 1.0);  // generous: "does not hang"
  EXPECT_LT(custo.kb, 64 * 1024);  // kB

  // Loading refuses it too, whole, counted or streamed after a count made elsewhere.
  XMLDocumento::TContagemFilhos contagem;
  contagem.raiz = "clientes";
  contagem.nomes = {{"cliente", 1}};
  const TCusto carga = Custo([&] {
    EXPECT_TRUE(Termina(ErroDe([&] { XMLDocumento::TXMLDocumento::Carregar(arquivo); }), kRecusa));
    EXPECT_TRUE(Termina(ErroDe([&] { tb_clientes::CarregarClientes(arquivo); }), kRecusa));
    EXPECT_TRUE(Termina(ErroDe([&] { tb_clientes::CarregarClientes(arquivo, &contagem).Get_Item(0); }), kRecusa));
    EXPECT_TRUE(Termina(ErroDe([&] { ValidacaoXML::AbrirLeitor(arquivo); }), kRecusa));
  });
  EXPECT_LT(carga.segundos, 4.0);
  EXPECT_LT(carga.kb, 64 * 1024);

  // Any DOCTYPE, with an internal subset or none, naming an external one or not.
  for (const char* doc :
       {"<!DOCTYPE clientes>\n<clientes/>", "<!DOCTYPE clientes SYSTEM \"c.dtd\">\n<clientes/>",
        "<?xml version=\"1.0\"?><!-- x --><!DOCTYPE clientes [<!ELEMENT clientes EMPTY>]><clientes/>"})
    EXPECT_EQ(Validar(doc), kRecusa) << doc;
}

// The text of an element is at most 1 MiB (1,048,576 characters, not bytes): validation and
// loading refuse a longer one where it passes the limit.
TEST_F(ValidarXMLTest, ElementTextUpTo1MiB) {
  const std::string arquivo = FPasta.Caminho() + "doc.xml";
  auto documento = [](size_t n, const std::string& caractere) {
    std::string nome;
    nome.reserve(n * caractere.size());
    for (size_t i = 0; i < n; ++i) nome += caractere;
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clientes>\n<cliente><codigo>1</codigo><nome>" +
                      nome + "</nome></cliente>\n";
    for (int i = 2; i < 20000; ++i) doc += "<cliente><codigo>" + std::to_string(i) + "</codigo></cliente>\n";
    return doc + "</clientes>\n";
  };
  const size_t kLimite = 1048576;
  const std::string kRecusa =
      "(9002) TEXTO DO ELEMENTO \"NOME\" (LINHA 3) EXCEDE O LIMITE DE 1048576 CARACTERES (1 MIB)";

  // The limit itself is accepted, in ASCII or in two-byte characters; one character more is not.
  EXPECT_EQ(Validar(documento(kLimite, "a")), "");
  EXPECT_EQ(tb_clientes::CarregarClientes(arquivo)[0].Get_nome().size(), kLimite);
  EXPECT_EQ(Validar(documento(kLimite, "\xC3\xA7")), "");
  EXPECT_EQ(Validar(documento(kLimite + 1, "\xC3\xA7")), kRecusa);

  // A text of 2 MiB in a file of a few MB.
  EXPECT_EQ(Validar(documento(2 * kLimite, "a")), kRecusa);
  std::string erro;
  XMLDocumento::TContagemFilhos contagem;
  EXPECT_FALSE(ValidacaoXML::ContarFilhos(arquivo, contagem, erro));
  EXPECT_EQ(erro, kRecusa);
  EXPECT_TRUE(Termina(ErroDe([&] { XMLDocumento::TXMLDocumento::Carregar(arquivo); }), kRecusa));
  EXPECT_TRUE(Termina(ErroDe([&] { tb_clientes::CarregarClientes(arquivo); }), kRecusa));
  // Streamed after a count made elsewhere, the item is refused when it is reached.
  contagem.raiz = "clientes";
  contagem.nomes = {{"cliente", 19999}};
  const auto lista = tb_clientes::CarregarClientes(arquivo, &contagem);
  const std::string no_item = ErroDe([&] { lista.Get_Item(0); });
  EXPECT_NE(no_item.find("(9002) TEXTO DO ELEMENTO \"NOME\""), std::string::npos) << no_item;
  EXPECT_NE(no_item.find("1048576 CARACTERES"), std::string::npos) << no_item;
}

// A huge file with one huge text once passed validation, then took its size in memory to fail
// loading, every cycle. Now it is refused at the limit, without reading the rest.
TEST_F(ValidarXMLTest, HugeFileIsRefusedWithoutReadingTheRest) {
  const std::string arquivo = FPasta.Caminho() + "enorme.xml";
  {
    std::ofstream out(arquivo, std::ios::binary);
    out << "<clientes><cliente><codigo>1</codigo><nome>";
    const std::string mib(1 << 20, 'a');
    for (int i = 0; i < 200; ++i) out << mib;
    out << "</nome></cliente></clientes>\n";
  }
  const auto aberto = plataforma::TArquivoAberto::Abrir(arquivo);
  ASSERT_TRUE(aberto);
  std::remove(arquivo.c_str());  // the opened file stays readable; the disk is freed at the end
  ASSERT_EQ(aberto->Tamanho(), 200u * 1048576u + 72u);

  const std::string kLimite = "EXCEDE O LIMITE DE 1048576 CARACTERES";
  std::string erro;
  XMLDocumento::TContagemFilhos contagem;
  const TCusto validacao = Custo([&] { EXPECT_FALSE(ValidarXML(*aberto, kSchemas + "tb_clientes.xsd", erro)); });
  EXPECT_NE(erro.find(kLimite), std::string::npos) << erro;
  const TCusto contar = Custo([&] { EXPECT_FALSE(ValidacaoXML::ContarFilhos(*aberto, contagem, erro)); });
  EXPECT_NE(erro.find(kLimite), std::string::npos) << erro;
  const TCusto carga = Custo([&] { erro = ErroDe([&] { XMLDocumento::TXMLDocumento::Carregar(*aberto); }); });
  EXPECT_NE(erro.find(kLimite), std::string::npos) << erro;
  for (const TCusto& c : {validacao, contar, carga}) {
    EXPECT_LT(c.segundos, 1.0);
    EXPECT_LT(c.kb, 64 * 1024);  // kB
  }
}

TEST_F(ValidarXMLTest, MissingFileRaisesNothing) {
  std::string erro;
  EXPECT_FALSE(ValidarXML(FPasta.Caminho() + "nao_existe.xml", kSchemas + "tb_clientes.xsd", erro));
  EXPECT_EQ(erro.rfind("(", 0), 0u) << erro;
}

TEST_F(ValidarXMLTest, EncodingFromTheMarkTheDeclarationOrWindows1252) {
  // No mark and no declaration, bytes that are not UTF-8: Windows-1252 ("ç", "€").
  EXPECT_EQ(Validar("<clientes><cliente><codigo>1</codigo><nome>A\xE7o \x80</nome></cliente></clientes>"), "");
  // The declaration decides.
  EXPECT_EQ(Validar("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><clientes><cliente><codigo>1</codigo>"
                    "<nome>A\xE7o</nome></cliente></clientes>"),
            "");
  // UTF-8 with its mark, and UTF-16 with its mark.
  EXPECT_EQ(Validar("\xEF\xBB\xBF<clientes><cliente><codigo>1</codigo><nome>A\xC3\xA7o</nome></cliente></clientes>"),
            "");
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<clientes><cliente><codigo>1</codigo></cliente></clientes>")) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  EXPECT_EQ(Validar(utf16), "");
  EXPECT_EQ(ValidacaoXML::CodificacaoImposta(FPasta.Caminho() + "doc.xml"), "");
}

TEST_F(ValidarXMLTest, EntitiesAreNeitherExpandedNorLoaded) {
  // "Billion laughs": refused quickly and without taking much memory.
  std::string bomba = "<?xml version=\"1.0\"?>\n<!DOCTYPE clientes [\n<!ENTITY l0 \"ha\">\n";
  for (int i = 1; i <= 12; ++i)
    bomba += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">\n";
  bomba += "]>\n<clientes><cliente><codigo>1</codigo><nome>&l12;</nome></cliente></clientes>\n";
  rusage antes{}, depois{};
  getrusage(RUSAGE_SELF, &antes);
  const auto inicio = std::chrono::steady_clock::now();
  const std::string erro = Validar(bomba);
  const auto segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  getrusage(RUSAGE_SELF, &depois);
  EXPECT_FALSE(FValido) << "expandido sem erro";
  EXPECT_EQ(erro.rfind("(", 0), 0u) << erro;
  EXPECT_LT(segundos, 10.0);                                  // generous: a loose guard, not a timing test
  EXPECT_LT(depois.ru_maxrss - antes.ru_maxrss, 256 * 1024);  // kB

  // An external entity naming a local file is never read, nor is an external DTD.
  const std::string segredo = FPasta.Caminho() + "segredo.txt";
  Gravar(segredo, "123");
  g_carregador_padrao = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(Espiao);
  g_carregados.clear();
  for (const std::string& doc : {
           "<!DOCTYPE clientes [<!ENTITY s SYSTEM \"file://" + segredo +
               "\">]>\n"
               "<clientes><cliente><codigo>&s;</codigo></cliente></clientes>",
           "<!DOCTYPE clientes SYSTEM \"" + segredo + "\">\n<clientes><cliente><codigo>1</codigo></cliente></clientes>",
           "<!DOCTYPE clientes [<!ENTITY % p SYSTEM \"" + segredo + "\"> %p;]>\n<clientes/>",
       }) {
    const std::string erro2 = Validar(doc);
    if (!FValido) {
      EXPECT_EQ(erro2.find("123"), std::string::npos) << erro2;
    }
  }
  xmlSetExternalEntityLoader(g_carregador_padrao);
  for (const auto& url : g_carregados) EXPECT_EQ(url.find("segredo"), std::string::npos) << url;
}

TEST_F(ValidarXMLTest, MissingOrInvalidSchemaRaises) {
  const std::string arquivo = FPasta.Caminho() + "doc.xml";
  Gravar(arquivo, kClienteValido);
  std::string erro;
  EXPECT_THROW(ValidarXML(arquivo, FPasta.Caminho() + "nao_existe.xsd", erro), ErroSchema);
  Gravar(FPasta.Caminho() + "ruim.xsd",
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>");
  EXPECT_THROW(ValidarXML(arquivo, FPasta.Caminho() + "ruim.xsd", erro), ErroSchema);
  Gravar(FPasta.Caminho() + "texto.xsd", "não é um schema");
  EXPECT_THROW(ValidarXML(arquivo, FPasta.Caminho() + "texto.xsd", erro), ErroSchema);
}

// The sample schemas accept what the service writes and what the imports read, and refuse the
// wrong structure.
TEST_F(ValidarXMLTest, SampleSchemas) {
  const struct {
    const char* schema;
    const char* valido;
    const char* invalido;
  } casos[] = {
      {"tb_operadores.xsd",
       "<usuarios><usuario><senha/><codigo>1</codigo><tipo>A</tipo><nome>X</nome></usuario></usuarios>",
       "<usuarios><usuario><tipo>A</tipo></usuario></usuarios>"},
      {"tb_finalizadoras.xsd",
       "<formas_pagamento><forma_pagamento><vl_maximo_troco>50.00</vl_maximo_troco><codigo>2</codigo><tipo></tipo>"
       "<descricao>DINHEIRO</descricao><abre_gaveta>S</abre_gaveta><solicita_supervisor>N</solicita_supervisor>"
       "<solicita_tef>N</solicita_tef><permite_troco>S</permite_troco></forma_pagamento></formas_pagamento>",
       "<formas_pagamento><forma_pagamento><codigo>2</codigo><tipo>x</tipo></forma_pagamento></formas_pagamento>"},
      {"tb_parcelamentos.xsd",
       "<parcelamentos><parcelamento><parcelas_intervalo></parcelas_intervalo><codigo>1</codigo><descricao>3X</"
       "descricao>"
       "<primeira_avista>N</primeira_avista><diferenca_1parcela>N</diferenca_1parcela>"
       "<parcelas_quantidade>3</parcelas_quantidade></parcelamento></parcelamentos>",
       "<parcelamentos><parcelamento><codigo>1</codigo></parcelamento><outro/></parcelamentos>"},
      {"tb_produtos.xsd",
       "<produtos><produto><EANs><EAN><multiplicador>1</multiplicador><codigo> 789</codigo></EAN><EAN/></EANs>"
       "<codigo>10</codigo><descricao>X</descricao><aliquota_tipo>T</aliquota_tipo><estoque>0.5</estoque>"
       "<pis_cst> 01</pis_cst></produto><produto><departamento></departamento></produto></produtos>",
       "<produtos><produto><EANs><EAN><codigo>1</codigo><codigo>2</codigo></EAN></EANs></produto></produtos>"},
      {"AjusteEstoque.xsd",
       "<ajustes><ajuste><quantidade>abc</quantidade><tipo>E</tipo><codigo_produto>15</codigo_produto></ajuste></"
       "ajustes>",
       "<ajustes><ajuste><codigo_produto>1.5</codigo_produto></ajuste></ajustes>"},
      {"PreVenda.xsd",
       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<pre_venda><id>1</id><cancelado>N</cancelado>"
       "<dt_cadastro>05/03/2024</dt_cadastro><id_cliente>0</id_cliente><id_vendedor>2</id_vendedor><ecf>"
       "<sequencial>1</sequencial><numero_serie>BE0101</numero_serie><coo_cupom>10</coo_cupom><ccf_cupom>3</ccf_cupom>"
       "<cro>1</cro></ecf><itens><item><id>1</id><id_produto>2</id_produto><quantidade>1.000</quantidade>"
       "<unidade>UN</unidade><vl_unitario>2.50</vl_unitario><vl_desconto>0.00</vl_desconto>"
       "<sit_tributaria>T</sit_tributaria><aliquota>18.00</aliquota><cancelado>N</cancelado></item></itens></"
       "pre_venda>",
       "<pre_venda><id>1</id><dt_cadastro>2024-03-05</dt_cadastro></pre_venda>"},
      {"DAV.xsd",
       "<DAV><id>1</id><cancelado>S</cancelado><dt_cadastro>05/03/2024</dt_cadastro><id_cliente>0</id_cliente>"
       "<id_vendedor>2</id_vendedor><ecf><sequencial>1</sequencial><numero_serie>X</numero_serie><coo_cupom>0</"
       "coo_cupom>"
       "<ccf_cupom>0</ccf_cupom><coo_gerencial>5</coo_gerencial><cro>1</cro></ecf></DAV>",
       "<DAV><ecf><coo_gerencial>5</coo_gerencial><cro>1</cro><sequencial>1</sequencial></ecf></DAV>"},
      {"tb_clientes.xsd", "<clientes/>", "<cliente><codigo>1</codigo></cliente>"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Validar(c.valido, c.schema), "") << c.schema;
    EXPECT_TRUE(FValido) << c.schema;
    EXPECT_NE(Validar(c.invalido, c.schema), "") << c.schema;
    EXPECT_FALSE(FValido) << c.schema;
  }
}

}  // namespace
