// Upgrade scripts as they may arrive in SCRIPTS: any bytes. Reading the file's text and splitting
// it into statements must end (no statement is empty, none ends with a blank), keep every
// statement as a piece of the script that begins on the line it reports, and report lines in
// order.
#include <cstdint>
#include <string>

#include "Comum.h"
#include "upgrade/ScriptSQL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string_view bytes(reinterpret_cast<const char*>(dados), tamanho);
  const auto texto = ScriptSQL::TextoDoScript(bytes);
  if (!texto) return 0;

  // Where each line of the text begins.
  std::vector<size_t> inicios{0};
  for (size_t i = 0; i < texto->size(); ++i) {
    if ((*texto)[i] == '\n') inicios.push_back(i + 1);
  }

  const ScriptSQL::TDivisao divisao = ScriptSQL::DividirScript(*texto);
  int linha_anterior = 1;
  size_t desde = 0;
  for (const ScriptSQL::TInstrucao& ins : divisao.instrucoes) {
    fuzz::Exigir(!ins.texto.empty(), "no statement is empty");
    const char ultimo = ins.texto.back();
    fuzz::Exigir(ultimo != ' ' && ultimo != '\t' && ultimo != '\n' && ultimo != '\r', "a statement ends on text",
                 ins.texto);
    fuzz::Exigir(ins.linha >= linha_anterior, "statements come in line order", ins.texto);
    fuzz::Exigir(ins.linha >= 1 && static_cast<size_t>(ins.linha) <= inicios.size(), "the line is in the script",
                 ins.texto);
    linha_anterior = ins.linha;
    // The statement is the script's own text, found after the one before it, beginning on its line.
    const size_t pos = texto->find(ins.texto, desde);
    fuzz::Exigir(pos != std::string::npos, "a statement is a piece of the script", ins.texto);
    const size_t inicio_linha = inicios[static_cast<size_t>(ins.linha) - 1];
    const size_t fim_linha =
        static_cast<size_t>(ins.linha) < inicios.size() ? inicios[static_cast<size_t>(ins.linha)] : texto->size() + 1;
    // The first match may lie earlier than the statement itself (a repeated text); the statement
    // begins on its line, so a match there exists.
    const size_t na_linha = texto->find(ins.texto, inicio_linha);
    fuzz::Exigir(na_linha != std::string::npos && na_linha < fim_linha, "a statement begins on its line", ins.texto);
    desde = pos + 1;
  }
  return 0;
}
