// The fixture of the export tests: a throwaway application folder (detailed logging on, the
// clock fixed) and a throwaway PAF-ECF database. The export runs on a connection of its own, as
// the export phase would; the test prepares rows and inspects through the database's own
// connection.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "export/FolhasXML.h"
#include "support/BaseTemporaria.h"
#include "base/uTexto.h"
#include "support/BancoTeste.h"

namespace teste {

using Folhas = std::vector<std::pair<std::string, std::string>>;

class ExportacaoTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    FBase.EscreverConfig("[GERAL]\r\n" + teste::ModoGravacao() + "LogDetalhado=1\r\nIgnorarRepetidos=0\r\n");
    FExportacao.DefinirParametros(FBanco.Parametros());
    FExportacao.Abrir();
  }

  // Whether this run of the suite hands documents over in groups (GravacaoEmGrupo=1).
  static bool EmGrupo() { return teste::ModoGravacao().find("=1") != std::string::npos; }
  // Rewrites config.ini for the mode given, whatever the suite's run.
  void DefinirModo(bool em_grupo) {
    FBase.EscreverConfig(std::string("[GERAL]\r\nGravacaoEmGrupo=") + (em_grupo ? "1" : "0") +
                         "\r\nLogDetalhado=1\r\nIgnorarRepetidos=0\r\n");
    uConfigIni::RecriarConfigIni();
  }

  // A statement on the test's connection; text outside ASCII travels as a parameter.
  void Sql(const std::string& sql, const std::vector<std::pair<std::string, db::Valor>>& params = {}) {
    FBanco.Conexao().Executar(sql, params);
  }
  // The first column of a one-row selection as text, "?" when there is no row.
  std::string Valor(const std::string& sql) {
    db::Consulta q = FBanco.Conexao().Consultar(sql);
    return q.Eof() ? "?" : db::ValorComoTexto(q.Campo(q.NomeColuna(0)));
  }

  std::string Receber() const { return FBase.Caminho() + "ARQUIVOS/RECEBER/"; }
  std::string Temporario() const { return FBase.Caminho() + "ARQUIVOS/TMP/"; }

  // The names in a folder, sorted; none when it does not exist.
  static std::vector<std::string> Arquivos(const std::string& pasta) {
    std::vector<std::string> r;
    std::error_code ec;
    if (!std::filesystem::is_directory(pasta, ec)) return r;
    for (const auto& e : std::filesystem::directory_iterator(pasta)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
  static std::string Ler(const std::string& arquivo) { return BaseTemporaria::Ler(arquivo); }
  DocumentoLido Documento(const std::string& arquivo) const { return LerFolhas(Ler(Receber() + arquivo)); }

  // The log's lines after "hh:mm:ss ", in UTF-8.
  std::vector<std::string> Log() const {
    const std::string texto = uTexto::De8Bits(FBase.LerLog(), uTexto::TCharSet::WIN1252);
    std::vector<std::string> linhas;
    size_t pos = 0;
    while (pos < texto.size()) {
      size_t fim = texto.find("\r\n", pos);
      if (fim == std::string::npos) fim = texto.size();
      if (fim > pos) linhas.push_back(texto.substr(pos + 9, fim - pos - 9));
      pos = fim + 2;
    }
    return linhas;
  }
  void LimparLog() const { std::filesystem::remove(FBase.ArquivoLog()); }

  BaseTemporaria FBase;
  BancoTeste FBanco;
  db::Conexao FExportacao;
};

}  // namespace teste
