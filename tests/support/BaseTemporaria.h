// A throwaway application folder for the tests of the configuration, the folders and the log:
// points DiretorioAplicacao and the process-wide config.ini at a temporary folder and fixes the
// clock; everything is restored on destruction.
#pragma once

#include <filesystem>
#include <string>

#include "base/DataHora.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "support/Arquivos.h"
#include "support/BancoTeste.h"

namespace teste {

class BaseTemporaria {
 public:
  BaseTemporaria() {
    uDiretorios::DefinirDiretorioAplicacao(FPasta.Caminho());
    uConfigIni::RecriarConfigIni();
    DefinirAgora(DataHora::TDateTime::De(2026, 5, 31, 10, 0, 0));
  }
  ~BaseTemporaria() {
    DataHora::DefinirRelogio(nullptr);
    uDiretorios::DefinirDiretorioAplicacao("");
    uConfigIni::RecriarConfigIni();
  }
  BaseTemporaria(const BaseTemporaria&) = delete;
  BaseTemporaria& operator=(const BaseTemporaria&) = delete;

  const std::string& Caminho() const { return FPasta.Caminho(); }

  void DefinirAgora(DataHora::TDateTime t) {
    DataHora::DefinirRelogio([t] { return t; });
  }
  void DefinirHora(int hora, int minuto, int segundo) {
    const DataHora::TDateTime dia = DataHora::Agora().SoData();
    DefinirAgora(dia.SomarSegundos(hora * 3600 + minuto * 60 + segundo));
  }

  void EscreverConfig(const std::string& bytes) const { Escrever(Caminho() + "config.ini", bytes); }

  static void Escrever(const std::string& arquivo, const std::string& bytes) { teste::Escrever(arquivo, bytes); }
  static std::string Ler(const std::string& arquivo) { return teste::Ler(arquivo); }

  std::string ArquivoLog() const { return Caminho() + "LOG/" + uFuncoes::NomeArquivoLog(DataHora::Agora()); }
  std::string LerLog() const { return Ler(ArquivoLog()); }

 private:
  PastaTemporaria FPasta;
};

}  // namespace teste
