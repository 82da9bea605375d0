/*
 * Builds the surroundings an import needs and reads back what it left behind. The members come
 * first, so the folder and the database exist before the constructor body redirects the
 * application folder, writes config.ini, fixes the clock and copies the schemas. The other methods
 * ask uDiretorios for their paths at each call, so they follow that redirection. The destructor
 * undoes the process-wide settings before the folder and the database go.
 */
#include "support/ImportacaoTeste.h"

#include <filesystem>
#include <fstream>

#include "base/DataHora.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"

namespace teste {

namespace fs = std::filesystem;

ImportacaoTeste::ImportacaoTeste(bool log_detalhado) {
  uDiretorios::DefinirDiretorioAplicacao(FPasta.Caminho());
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before RecriarConfigIni runs.
  std::ofstream(FPasta.Caminho() + "config.ini", std::ios::binary)
      << "[GERAL]\r\n"
      << teste::ModoGravacao() << "LogDetalhado=" << (log_detalhado ? 1 : 0) << "\r\n";
  uConfigIni::RecriarConfigIni();
  const DataHora::TDateTime agora = DataHora::TDateTime::De(2026, 5, 31, 10, 0, 0);
  DataHora::DefinirRelogio([agora] { return agora; });

  const std::string schemas = uDiretorios::DiretorioSchemas();
  for (const auto& entrada : fs::directory_iterator(std::string(ORV_SOURCE_DIR) + "/schemas"))
    if (entrada.path().extension() == ".xsd")
      fs::copy_file(entrada.path(), schemas + entrada.path().filename().string(), fs::copy_options::overwrite_existing);
  // The returned path is discarded; the call is made only for its effect.
  uDiretorios::DiretorioEnviar();
}

ImportacaoTeste::~ImportacaoTeste() {
  DataHora::DefinirRelogio(nullptr);
  uDiretorios::DefinirDiretorioAplicacao("");
  uConfigIni::RecriarConfigIni();
}

std::string ImportacaoTeste::Enviar(const std::string& nome, const std::string& bytes) const {
  const std::string caminho = uDiretorios::DiretorioEnviar() + nome;
  std::ofstream(caminho, std::ios::binary | std::ios::trunc) << bytes;
  return caminho;
}

bool ImportacaoTeste::ExisteEmEnviar(const std::string& nome) const {
  return fs::exists(uDiretorios::DiretorioEnviar() + nome);
}

void ImportacaoTeste::RemoverSchema(const std::string& nome) const {
  fs::remove(uDiretorios::DiretorioSchemas() + nome);
}

std::string ImportacaoTeste::Log() const {
  // The name depends on the current clock: a test that moves it to another day looks at another
  // file.
  const std::string caminho = uDiretorios::DiretorioLog() + uFuncoes::NomeArquivoLog(DataHora::Agora());
  if (!fs::exists(caminho)) return {};
  return uTexto::De8Bits(LerArquivo(caminho), uTexto::TCharSet::WIN1252);
}

void ImportacaoTeste::LimparLog() const {
  fs::remove(uDiretorios::DiretorioLog() + uFuncoes::NomeArquivoLog(DataHora::Agora()));
}

db::Valor ImportacaoTeste::Valor(const std::string& sql) {
  db::Consulta c = Conexao().Consultar(sql);
  if (c.Eof()) return {};
  // Takes the first column by position, so the SQL needs no particular alias.
  return c.Campo(c.NomeColuna(0));
}

int64_t ImportacaoTeste::Contar(const std::string& tabela) {
  // The text is appended as it stands, so it can carry a WHERE clause after the table name.
  db::Consulta c = Conexao().Consultar("SELECT COUNT(*) AS N FROM " + tabela);
  return c.Inteiro("N");
}

}  // namespace teste
