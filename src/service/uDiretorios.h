// uDiretorios: the working folders beside the executable.
//
// Every folder is computed anew at each call from the application folder and created (with its
// parents) at each call; a failure to create one is not reported, the path is returned all the
// same. Every path ends with '/'. The folder names are the back office's point of view: it sends
// into ENVIAR and receives from RECEBER.
//
// Thread-safety: any thread may call these.
#pragma once

#include <string>

namespace uDiretorios {

// The folder of the running executable (asked of the system at the first call), unless a test
// has set another with DefinirDiretorioAplicacao (an empty path restores the executable's folder).
std::string DiretorioAplicacao();
void DefinirDiretorioAplicacao(const std::string& caminho);

std::string DiretorioLog();         // LOG/
std::string DiretorioSchemas();     // SCHEMAS/
std::string DiretorioArquivos();    // ARQUIVOS/
std::string DiretorioTemporario();  // ARQUIVOS/TMP/
std::string DiretorioReceber();     // ARQUIVOS/RECEBER/ (outgoing)
std::string DiretorioEnviar();      // ARQUIVOS/ENVIAR/ (incoming)

}  // namespace uDiretorios
