#include "exchange/ValidacaoXML.h"

#include "exchange/ArquivosXML.h"
#include "service/uFuncoes.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlschemas.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "service/FuncoesXML.h"
#include "service/uTexto.h"

namespace ValidacaoXML {
namespace {

// Options for files from outside: no network; and, by leaving out XML_PARSE_NOENT,
// XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID and XML_PARSE_HUGE, no external subset or external entity
// read, no entity substituted, and libxml2's size and amplification limits in force.
constexpr int kOpcoesLeitura = XML_PARSE_NONET;

struct LiberarLeitor {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};
struct LiberarSchema {
  void operator()(xmlSchemaPtr s) const { xmlSchemaFree(s); }
};
struct LiberarContextoSchema {
  void operator()(xmlSchemaParserCtxtPtr c) const { xmlSchemaFreeParserCtxt(c); }
};
struct LiberarValidacao {
  void operator()(xmlSchemaValidCtxtPtr c) const { xmlSchemaFreeValidCtxt(c); }
};

// Whether the whole file is valid UTF-8, read in blocks so memory stays small. A sequence cut
// at the end of a block is carried into the next one.
bool ArquivoUtf8Valido(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  if (!in) return true;  // the parser reports the missing file
  std::string pendente;
  std::string bloco(1 << 16, '\0');
  while (in) {
    in.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    const size_t lidos = static_cast<size_t>(in.gcount());
    if (lidos == 0) break;
    std::string dados = pendente;
    dados.append(bloco.data(), lidos);
    // Keep back an incomplete sequence at the end (at most 3 bytes of one).
    size_t corte = dados.size();
    for (size_t volta = 1; volta <= 3 && volta <= dados.size(); ++volta) {
      const unsigned char c = static_cast<unsigned char>(dados[dados.size() - volta]);
      if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
      const size_t tamanho = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (tamanho > volta) corte = dados.size() - volta;
      break;
    }
    if (!uTexto::Utf8Valido(std::string_view(dados).substr(0, corte))) return false;
    pendente = dados.substr(corte);
  }
  return pendente.empty();
}

void IgnorarErroGenerico(void*, const char*, ...) {}

}  // namespace

// ---------------------------------------------------------------------------------------------

TCapturaErros::TCapturaErros(bool instalar) : instalado_(instalar) {
  if (!instalar) return;
  anterior_ = reinterpret_cast<void*>(xmlStructuredError);
  contexto_anterior_ = xmlStructuredErrorContext;
  generico_anterior_ = reinterpret_cast<void*>(xmlGenericError);
  contexto_generico_anterior_ = xmlGenericErrorContext;
  xmlSetStructuredErrorFunc(this, &TCapturaErros::Manipulador);
  // libxml2's unstructured notes ("Unimplemented block ...") would go to stderr; the service
  // reports through its log only.
  xmlSetGenericErrorFunc(nullptr, &IgnorarErroGenerico);
}

TCapturaErros::~TCapturaErros() {
  if (!instalado_) return;
  xmlSetStructuredErrorFunc(contexto_anterior_, reinterpret_cast<xmlStructuredErrorFunc>(anterior_));
  xmlSetGenericErrorFunc(contexto_generico_anterior_, reinterpret_cast<xmlGenericErrorFunc>(generico_anterior_));
}

void TCapturaErros::Anotar(int codigo, int nivel, const char* mensagem) {
  if (houve_ || nivel < XML_ERR_ERROR) return;
  houve_ = true;
  codigo_ = codigo;
  mensagem_ = mensagem != nullptr ? mensagem : "";
}

void TCapturaErros::Manipulador(void* contexto, _xmlError* erro) {
  if (contexto == nullptr || erro == nullptr) return;
  static_cast<TCapturaErros*>(contexto)->Anotar(erro->code, erro->level, erro->message);
}

std::string TCapturaErros::Texto(int codigo_padrao, const std::string& padrao) const {
  const int codigo = houve_ ? codigo_ : codigo_padrao;
  const std::string& mensagem = houve_ && !mensagem_.empty() ? mensagem_ : padrao;
  char prefixo[32];
  std::snprintf(prefixo, sizeof prefixo, "(%d) ", codigo);
  return prefixo + FuncoesXML::NormalizarMensagem(mensagem);
}

// ---------------------------------------------------------------------------------------------

std::string CodificacaoImposta(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  if (!in) return {};
  std::string inicio(1024, '\0');
  in.read(inicio.data(), static_cast<std::streamsize>(inicio.size()));
  inicio.resize(static_cast<size_t>(in.gcount()));
  in.close();

  const auto comeca = [&inicio](std::string_view s) { return inicio.compare(0, s.size(), s) == 0; };
  // Byte-order marks (UTF-8, UTF-16, UTF-32) and UTF-16/32 without one: the parser knows them.
  if (comeca("\xEF\xBB\xBF") || comeca("\xFE\xFF") || comeca("\xFF\xFE") ||
      comeca(std::string_view("\0\0\xFE\xFF", 4)) || comeca(std::string_view("<\0", 2)) ||
      comeca(std::string_view("\0<", 2)))
    return {};
  if (comeca("<?xml")) {
    const size_t fim = inicio.find("?>");
    const std::string declaracao = inicio.substr(0, fim);
    if (declaracao.find("encoding") != std::string::npos) return {};
  }
  return ArquivoUtf8Valido(caminho) ? std::string() : std::string("WINDOWS-1252");
}

_xmlTextReader* AbrirLeitor(const std::string& caminho) {
  const std::string codificacao = CodificacaoImposta(caminho);
  return xmlReaderForFile(caminho.c_str(), codificacao.empty() ? nullptr : codificacao.c_str(), kOpcoesLeitura);
}

bool ValidarXML(const std::string& arquivo_xml, const std::string& arquivo_xsd, std::string& erro) {
  erro.clear();

  // The schema: a failure here is the caller's, not the document's.
  std::unique_ptr<_xmlSchema, LiberarSchema> schema;
  {
    TCapturaErros captura;
    std::unique_ptr<_xmlSchemaParserCtxt, LiberarContextoSchema> contexto(
        xmlSchemaNewParserCtxt(arquivo_xsd.c_str()));
    if (contexto) {
      xmlSchemaSetParserStructuredErrors(contexto.get(), &TCapturaErros::Manipulador, &captura);
      schema.reset(xmlSchemaParse(contexto.get()));
    }
    if (!schema)
      throw ErroSchema("Não foi possível ler o schema \"" + arquivo_xsd +
                       "\": " + captura.Texto(XML_SCHEMAP_FAILED_LOAD, "schema inválido"));
  }

  // Declared before the reader, which must be freed first: it unplugs itself from the validator.
  TCapturaErros captura;
  std::unique_ptr<_xmlSchemaValidCtxt, LiberarValidacao> validacao(xmlSchemaNewValidCtxt(schema.get()));
  if (!validacao) throw ErroSchema("Não foi possível preparar a validação do schema \"" + arquivo_xsd + "\"");
  xmlSchemaSetValidStructuredErrors(validacao.get(), &TCapturaErros::Manipulador, &captura);

  std::unique_ptr<xmlTextReader, LiberarLeitor> leitor(AbrirLeitor(arquivo_xml));
  if (!leitor) {
    erro = captura.Texto(XML_IO_LOAD_ERROR, "Não foi possível abrir o arquivo " + arquivo_xml);
    return false;
  }
  xmlTextReaderSetStructuredErrorHandler(leitor.get(), &TCapturaErros::Manipulador, &captura);

  if (xmlTextReaderSchemaValidateCtxt(leitor.get(), validacao.get(), 0) != 0)
    throw ErroSchema("Não foi possível validar com o schema \"" + arquivo_xsd + "\"");

  int r;
  bool algum_no = false;
  while ((r = xmlTextReaderRead(leitor.get())) == 1) algum_no = true;
  const bool valido = r == 0 && algum_no && xmlTextReaderIsValid(leitor.get()) == 1 && !captura.Houve();
  if (valido) return true;
  erro = captura.Texto(XML_ERR_DOCUMENT_EMPTY, "Documento vazio");
  return false;
}

void ValidarArquivoRecebido(const std::string& arquivo, const std::string& nome_schema) {
  const std::string pasta = uFuncoes::DiretorioSchemas();
  const std::string schema = ArquivosXML::LocalizarArquivo(pasta, nome_schema);
  if (schema.empty()) throw std::runtime_error("Arquivo de schema \"" + pasta + nome_schema + "\" não encontrado");
  std::string erro;
  if (!ValidarXML(arquivo, schema, erro)) throw std::runtime_error("Arquivo XML inválido " + erro);
}

}  // namespace ValidacaoXML
