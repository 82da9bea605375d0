#include "service/uDiretorios.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/Arquivos.h"

namespace uDiretorios {

namespace {

std::mutex g_mutex;
std::string g_definido;

std::string CriarPasta(std::string caminho) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(caminho).parent_path(), ec);
  return caminho;
}

}  // namespace

std::string DiretorioAplicacao() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_definido.empty()) return g_definido;
  }
  // The executable's folder does not change while it runs (a package upgrade replaces the file,
  // not the folder): asked of the system once, not at every log line.
  static const std::string executavel = plataforma::DiretorioDoExecutavel();
  return executavel;
}

void DefinirDiretorioAplicacao(const std::string& caminho) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_definido = caminho;
  if (!g_definido.empty() && g_definido.back() != '/') g_definido.push_back('/');
}

std::string DiretorioLog() { return CriarPasta(DiretorioAplicacao() + "LOG/"); }
std::string DiretorioSchemas() { return CriarPasta(DiretorioAplicacao() + "SCHEMAS/"); }
std::string DiretorioArquivos() { return CriarPasta(DiretorioAplicacao() + "ARQUIVOS/"); }
std::string DiretorioTemporario() { return CriarPasta(DiretorioAplicacao() + "ARQUIVOS/TMP/"); }
std::string DiretorioReceber() { return CriarPasta(DiretorioAplicacao() + "ARQUIVOS/RECEBER/"); }
std::string DiretorioEnviar() { return CriarPasta(DiretorioAplicacao() + "ARQUIVOS/ENVIAR/"); }

}  // namespace uDiretorios
