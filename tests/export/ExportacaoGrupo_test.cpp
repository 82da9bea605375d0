// The hand-over in groups (GravacaoEmGrupo on) against one by one (off), over DAVs enough for
// several groups: a run with nothing failing, a file that fails in the middle of a group and a
// mark that the database refuses in the middle of a group. Both modes must reach the same marks,
// log lines and temporary files, except where a group has delivered rows after a refused mark:
// those are marked too, so that only the refused row goes again in the next cycle, and counts as
// delivered then, its file being there with the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "export/EnviarDAV.h"
#include "export/ExportacaoTeste.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDAVs = 90;  // more than two groups

enum class TFalha { Nenhuma, Arquivo, Marca };

struct TCaso {
  const char* nome;
  TFalha falha;
  int linha;  // the DAV (and row) that fails; kDAVs + 1 for none
};

void PrintTo(const TCaso& caso, std::ostream* os) { *os << caso.nome; }

std::string NomeDAV(int id) {
  std::string n = std::to_string(id);
  return "DV_" + std::string(10 - n.size(), '0') + n + ".XML";
}

// What a run leaves behind.
struct TEstado {
  std::map<std::string, std::string> arquivos;  // ARQUIVOS/RECEBER: name -> bytes ("<pasta>" for a folder)
  std::string marcas;                           // ENVIADO of DAV 1, 2, ... in that order
  std::vector<std::string> linhas;              // the log, after "hh:mm:ss "
  std::vector<std::string> temporarios;         // ARQUIVOS/TMP
};

class ExportacaoGrupoTest : public teste::ExportacaoTeste, public ::testing::WithParamInterface<TCaso> {
 protected:
  void SetUp() override {
    ExportacaoTeste::SetUp();
    for (int id = 1; id <= kDAVs; ++id)
      Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (" + std::to_string(id) + ", 'F')");
  }

  // Every DAV back to not sent, the folders and the log empty, the fault of the case in place.
  void Recomecar(bool em_grupo, bool com_falha) {
    DefinirModo(em_grupo);
    Sql("UPDATE TB_DAV SET ENVIADO='N'");
    fs::remove_all(Receber());
    fs::remove_all(Temporario());
    LimparLog();
    if (!com_falha) return;
    const std::string linha = std::to_string(GetParam().linha);
    switch (GetParam().falha) {
      case TFalha::Nenhuma:
        break;
      case TFalha::Arquivo:
        // A folder in the way of the file's name: its rename fails.
        fs::create_directories(Receber() + NomeDAV(GetParam().linha) + "/ocupado");
        break;
      case TFalha::Marca:
        Sql("CREATE OR ALTER EXCEPTION E_MARCA_RECUSADA 'marca recusada'");
        Sql("CREATE TRIGGER TG_MARCA_RECUSADA FOR TB_DAV BEFORE UPDATE AS BEGIN IF (NEW.ENVIADO = 'S' AND "
            "NEW.ID_DAV = " +
            linha + ") THEN EXCEPTION E_MARCA_RECUSADA; END");
        break;
    }
  }
  // The fault gone, as the technician would fix it.
  void Consertar() {
    if (GetParam().falha == TFalha::Arquivo) fs::remove_all(Receber() + NomeDAV(GetParam().linha));
    if (GetParam().falha == TFalha::Marca) Sql("DROP TRIGGER TG_MARCA_RECUSADA");
  }

  TEstado Estado() {
    TEstado e;
    for (const std::string& nome : Arquivos(Receber()))
      e.arquivos[nome] = fs::is_directory(Receber() + nome) ? "<pasta>" : Ler(Receber() + nome);
    for (db::Consulta q = FBanco.Conexao().Consultar("SELECT ENVIADO FROM TB_DAV ORDER BY ID_DAV"); !q.Eof();
         q.Proximo())
      e.marcas += q.Texto("ENVIADO");
    e.linhas = Log();
    e.temporarios = Arquivos(Temporario());
    return e;
  }

  // One cycle with the fault, then one without it; the state after each.
  std::pair<TEstado, TEstado> DoisCiclos(bool em_grupo) {
    Recomecar(em_grupo, true);
    EnviarDAV::GravarDAVFechados(FExportacao);
    TEstado primeiro = Estado();
    Consertar();
    LimparLog();
    EnviarDAV::GravarDAVFechados(FExportacao);
    return {primeiro, Estado()};
  }
};

const std::string kErroExportacao = "ERRO       = ERRO \"GRAVARDAVFECHADOS\": ";

std::string Linha(int id) {
  std::string n = std::to_string(id);
  return "RECEBER    = GRAVAÇÃO DAV N." + std::string(10 - n.size(), '0') + n;
}

TEST_P(ExportacaoGrupoTest, BothModesReachTheSameMarksAndLinesAndDeliverAgainWhatStaysUnmarked) {
  const TCaso& caso = GetParam();
  const auto [grupo, grupo_depois] = DoisCiclos(true);
  const auto [um, um_depois] = DoisCiclos(false);

  // In groups, after a refused mark, the last row of the group the refused one was in. A group
  // closes after 32 files, or earlier when 250 ms passed since its first file: the group holding
  // the refused row ends at that row at the earliest and 31 rows after it at the latest, within
  // the DAVs there are. Which row in that range depends on the clock; the files must then be
  // exactly the DAVs up to it.
  constexpr int kArquivosPorGrupo = 32;
  int fim_do_grupo = caso.linha;
  if (caso.falha == TFalha::Marca) {
    const int maximo = std::min(kDAVs, caso.linha + kArquivosPorGrupo - 1);
    for (int id = caso.linha + 1; id <= maximo && grupo.arquivos.count(NomeDAV(id)); ++id) fim_do_grupo = id;
  }
  for (const TEstado* e : {&grupo, &um}) {
    SCOPED_TRACE(e == &grupo ? "in groups" : "one by one");
    // Marked: the rows before the failing one; in groups after a refused mark, also the group's
    // rows after it.
    const int ultimo_marcado = (e == &grupo && caso.falha == TFalha::Marca) ? fim_do_grupo : caso.linha - 1;
    std::string marcas = std::string(ultimo_marcado, 'S') + std::string(kDAVs - ultimo_marcado, 'N');
    if (caso.linha <= kDAVs) marcas[caso.linha - 1] = 'N';
    EXPECT_EQ(e->marcas, marcas);
    // Their lines, in row order, then (a file failing) the hand-over's own ERRO line, then the
    // export's ERRO line, last.
    std::vector<std::string> esperadas;
    for (int id = 1; id <= ultimo_marcado; ++id)
      if (id != caso.linha) esperadas.push_back(Linha(id));
    if (caso.falha == TFalha::Nenhuma) {
      EXPECT_EQ(e->linhas, esperadas);
    } else {
      const size_t n = esperadas.size() + (caso.falha == TFalha::Arquivo ? 2 : 1);
      ASSERT_EQ(e->linhas.size(), n);
      EXPECT_EQ(std::vector<std::string>(e->linhas.begin(), e->linhas.begin() + esperadas.size()), esperadas);
      const std::string& ultima = e->linhas.back();
      if (caso.falha == TFalha::Arquivo) {
        const std::string salvar = "ERRO: NÃO FOI POSSÍVEL SALVAR O ARQUIVO \"" + uTexto::Maiusculas(Receber()) +
                                   NomeDAV(caso.linha) + "\", MENSAGEM: (21) IS A DIRECTORY";
        EXPECT_EQ(e->linhas[n - 2], "ERRO       = " + salvar);
        EXPECT_EQ(ultima, kErroExportacao + "ERRO AO GRAVAR ARQUIVO: " + salvar);
      } else {
        EXPECT_EQ(ultima.rfind(kErroExportacao + "ERRO AO ATUALIZAR STATUS: ", 0), 0u) << ultima;
        EXPECT_NE(ultima.find("MARCA RECUSADA"), std::string::npos) << ultima;
      }
    }
    // Only the failed file stays in ARQUIVOS/TMP, as when a copy fails (none of the rows after it
    // was written there, or it was deleted again).
    EXPECT_EQ(e->temporarios, caso.falha == TFalha::Arquivo ? std::vector<std::string>{NomeDAV(caso.linha)}
                                                            : std::vector<std::string>{});
    // The files: those of the rows marked, the folder in the way of the failing file, and, after a
    // refused mark, the refused row's file and in groups those of the group's rows after it.
    std::vector<std::string> nomes;
    for (const auto& [nome, bytes] : e->arquivos) nomes.push_back(nome);
    int ultimo = caso.linha - 1;
    if (caso.falha == TFalha::Arquivo) ultimo = caso.linha;
    if (caso.falha == TFalha::Marca) ultimo = e == &um ? caso.linha : fim_do_grupo;
    std::vector<std::string> esperados;
    for (int id = 1; id <= ultimo; ++id) esperados.push_back(NomeDAV(id));
    EXPECT_EQ(nomes, esperados);
  }
  if (caso.falha != TFalha::Marca) {
    EXPECT_EQ(grupo.marcas, um.marcas);
    ASSERT_EQ(grupo.linhas.size(), um.linhas.size());
    for (size_t i = 0; i < um.linhas.size(); ++i) EXPECT_EQ(grupo.linhas[i], um.linhas[i]) << "line " << i;
  }
  for (const auto& [nome, bytes] : um.arquivos) {
    ASSERT_EQ(grupo.arquivos.count(nome), 1u) << nome;
    EXPECT_EQ(grupo.arquivos.at(nome), bytes) << nome;
  }

  // The next cycle, the fault gone: everything sent, the same bytes, one line per row not yet sent.
  for (const TEstado* e : {&grupo_depois, &um_depois}) {
    SCOPED_TRACE(e == &grupo_depois ? "in groups, next cycle" : "one by one, next cycle");
    EXPECT_EQ(e->marcas, std::string(kDAVs, 'S'));
    EXPECT_EQ(e->arquivos.size(), static_cast<size_t>(kDAVs));
    std::vector<std::string> esperadas;
    for (int id = caso.falha == TFalha::Nenhuma ? kDAVs + 1 : caso.linha; id <= kDAVs; ++id)
      if (id == caso.linha || e == &um_depois || caso.falha != TFalha::Marca || id > fim_do_grupo)
        esperadas.push_back(Linha(id));
    EXPECT_EQ(e->linhas, esperadas);
  }
  EXPECT_EQ(grupo_depois.arquivos, um_depois.arquivos);
  EXPECT_TRUE(Arquivos(Temporario()).empty());
}

const TCaso kCasos[] = {
    {"NothingFails", TFalha::Nenhuma, kDAVs + 1},
    {"FileFailsInTheMiddleOfAGroup", TFalha::Arquivo, 45},
    {"MarkRefusedInTheMiddleOfAGroup", TFalha::Marca, 45},
};

INSTANTIATE_TEST_SUITE_P(Modes, ExportacaoGrupoTest, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<TCaso>& info) { return std::string(info.param.nome); });

}  // namespace
