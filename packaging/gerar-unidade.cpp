// Writes the systemd unit the Debian package ships: the service's registration for the executable
// as the package installs it, exactly as /INSTALL would write it there.
//
//   orvendo-gerar-unidade <absolute path of the installed executable> <output folder>
//
// A build tool: run by the build, never installed.
#include <exception>
#include <iostream>

#include "app/uServico.h"
#include "platform/Arquivos.h"
#include "platform/Servico.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: orvendo-gerar-unidade EXECUTAVEL PASTA_DE_SAIDA\n";
    return 2;
  }
  try {
    const plataforma::TRegistroServico r = uServico::RegistroServico(argv[1]);
    plataforma::GravarArquivoAtomico(std::string(argv[2]) + "/" + r.nome + ".service", plataforma::TextoUnidade(r),
                                     0644);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "orvendo-gerar-unidade: " << e.what() << "\n";
    return 1;
  }
}
