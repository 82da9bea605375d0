// The part of ValidacaoXML (see ValidacaoXML.h) that collects the errors libxml2 reports:
// TCapturaErros, and the check of a schema file that reports them (ErroDoSchema).
#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <cstdio>
#include <memory>
#include <string>

#include "exchange/ValidacaoXML.h"
#include "service/FuncoesXML.h"

namespace ValidacaoXML {
namespace {

void IgnorarErroGenerico(void*, const char*, ...) {}

}  // namespace

// With `instalar` false nothing global is touched and the object only formats text through Texto,
// as Formatar does. Otherwise the current structured and generic handlers are saved with their
// contexts before being replaced, so captures may nest as long as they are destroyed in reverse
// order.
TCapturaErros::TCapturaErros(bool instalar) : FInstalado(instalar) {
  if (!instalar) return;
  FAnterior = reinterpret_cast<void*>(xmlStructuredError);
  FContextoAnterior = xmlStructuredErrorContext;
  FGenericoAnterior = reinterpret_cast<void*>(xmlGenericError);
  FContextoGenericoAnterior = xmlGenericErrorContext;
  xmlSetStructuredErrorFunc(this, &TCapturaErros::Manipulador);
  // libxml2's unstructured notes ("Unimplemented block ...") would go to stderr; the service
  // reports through its log only.
  xmlSetGenericErrorFunc(nullptr, &IgnorarErroGenerico);
}

TCapturaErros::~TCapturaErros() {
  if (!FInstalado) return;
  xmlSetStructuredErrorFunc(FContextoAnterior, reinterpret_cast<xmlStructuredErrorFunc>(FAnterior));
  xmlSetGenericErrorFunc(FContextoGenericoAnterior, reinterpret_cast<xmlGenericErrorFunc>(FGenericoAnterior));
}

// Keeps the first report of level XML_ERR_ERROR or above; warnings and later errors are dropped,
// so a follow-on error cannot hide the cause. A null message is stored as empty, which makes Texto
// use its default text.
void TCapturaErros::Anotar(int codigo, int nivel, const char* mensagem) {
  if (FHouve || nivel < XML_ERR_ERROR) return;
  FHouve = true;
  FCodigo = codigo;
  FMensagem = mensagem != nullptr ? mensagem : "";
}

void TCapturaErros::Manipulador(void* contexto, _xmlError* erro) {
  if (contexto == nullptr || erro == nullptr) return;
  static_cast<TCapturaErros*>(contexto)->Anotar(erro->code, erro->level, erro->message);
}

// Code and text fall back separately: an error with an empty message keeps its own code but takes
// `padrao`. With nothing captured, ErroDoSchema's defaults give a text starting with "(0) ".
std::string TCapturaErros::Texto(int codigo_padrao, const std::string& padrao) const {
  const int codigo = FHouve ? FCodigo : codigo_padrao;
  const std::string& mensagem = FHouve && !FMensagem.empty() ? FMensagem : padrao;
  char prefixo[32];
  std::snprintf(prefixo, sizeof prefixo, "(%d) ", codigo);
  return prefixo + FuncoesXML::NormalizarMensagem(mensagem);
}

std::string ErroDoSchema(const std::string& caminho) {
  // Declared before `ctx` so that it outlives the parser context, which holds a pointer to it.
  TCapturaErros captura;
  std::unique_ptr<xmlSchemaParserCtxt, void (*)(xmlSchemaParserCtxtPtr)> ctx(xmlSchemaNewParserCtxt(caminho.c_str()),
                                                                             xmlSchemaFreeParserCtxt);
  if (!ctx) return "não foi possível lê-lo";
  xmlSchemaSetParserStructuredErrors(ctx.get(), &TCapturaErros::Manipulador, &captura);
  xmlSchemaPtr schema = xmlSchemaParse(ctx.get());
  // The null result alone decides failure; an error noted while a schema was still returned is
  // ignored.
  if (schema == nullptr) return captura.Texto(0, "não é um schema XSD válido");
  xmlSchemaFree(schema);
  return {};
}

}  // namespace ValidacaoXML
