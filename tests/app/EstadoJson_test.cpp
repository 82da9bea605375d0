// --estado --json is valid JSON whatever bytes its texts hold: a base folder whose name is not
// UTF-8 reaches the report through the message on config.ini.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/EstadoServico.h"
#include "base/uTexto.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "support/Arquivos.h"
#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;

TEST(EstadoJson, TextThatIsNotUtf8StillGivesValidJson) {
  teste::PastaTemporaria pasta;
  // Windows-1252 bytes ("ação", 'ÿ'), a lead byte cut short, a byte Windows-1252 leaves
  // undefined, a control character and a quote: none of it UTF-8 or plain JSON text.
  const std::string nome = "a\xE7\xE3o\xFF\xC3-\x81\x01\"";
  const std::string base = pasta.Caminho() + nome + "/";
  fs::create_directories(base);
  uDiretorios::DefinirDiretorioAplicacao(base);
  uConfigIni::RecriarConfigIni();
  struct Restaurar {
    ~Restaurar() {
      uDiretorios::DefinirDiretorioAplicacao("");
      uConfigIni::RecriarConfigIni();
    }
  } restaurar;

  std::ostringstream saida;
  EXPECT_EQ(EstadoServico::MostrarEstado(saida, EstadoServico::TFormato::JSON), 1);
  const std::string json = saida.str();
  EXPECT_TRUE(uTexto::Utf8Valido(json)) << json;
  // The bytes read as Windows-1252, the control character and the quote escaped.
  const std::string caminho = pasta.Caminho() + "açãoÿÃ-\u0081\\u0001\\\"/config.ini";
  EXPECT_NE(json.find("\"configuracao\": \"Arquivo de configuração \\\"" + caminho + "\\\" não encontrado"),
            std::string::npos)
      << json;

  // A real parser, strict about UTF-8, takes it whole.
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "sem python3";
  const std::string arquivo = pasta.Caminho() + "estado.json";
  teste::Escrever(arquivo, json);
  const std::string comando =
      "python3 -c 'import json,sys; json.loads(open(sys.argv[1],\"rb\").read().decode(\"utf-8\"))' '" + arquivo + "'";
  EXPECT_EQ(std::system(comando.c_str()), 0) << json;
}

}  // namespace
