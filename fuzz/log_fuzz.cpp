// The day's log after someone edited it from outside: any bytes in the file, then more lines
// written. The log keeps the day's lines in memory between writes; whatever the file holds when
// it is written again, the result must be exactly what reading the file into lines (split at
// CR LF, CR or LF), replacing the first line that contains the message (or appending one) and
// writing every line back with CR LF would give. The reference below does just that.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Comum.h"
#include "base/DataHora.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"

namespace {

std::vector<std::string> Linhas(std::string_view bytes) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = i;
    while (j < bytes.size() && bytes[j] != '\r' && bytes[j] != '\n') ++j;
    r.emplace_back(bytes.substr(i, j - i));
    if (j < bytes.size() && bytes[j] == '\r' && j + 1 < bytes.size() && bytes[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return r;
}

std::string Juntar(const std::vector<std::string>& linhas) {
  std::string r;
  for (const auto& l : linhas) r += l + "\r\n";
  return r;
}

// The reference write: `mensagem` is already in its logged form (upper case, trimmed, ASCII).
std::string Referencia(std::string_view arquivo, const std::string& mensagem, bool procurar) {
  std::vector<std::string> linhas = Linhas(arquivo);
  const std::string linha = "10:00:00 ERRO       = " + mensagem;
  bool trocada = false;
  if (procurar && !mensagem.empty()) {
    for (auto& l : linhas) {
      if (l.find(mensagem) != std::string::npos) {
        l = linha;
        trocada = true;
        break;
      }
    }
  }
  if (!trocada) linhas.push_back(linha);
  return Juntar(linhas);
}

// A message in the form the log writes it: the input's letters, digits and blanks, upper case,
// without blanks around.
std::string Mensagem(std::string_view bruto) {
  std::string m;
  for (unsigned char c : bruto) {
    if (c >= 'a' && c <= 'z')
      m.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == ':' || c == '=')
      m.push_back(static_cast<char>(c));
  }
  while (!m.empty() && m.front() == ' ') m.erase(m.begin());
  while (!m.empty() && m.back() == ' ') m.pop_back();
  return m;
}

std::string ArquivoLog() { return uDiretorios::DiretorioLog() + uFuncoes::NomeArquivoLog(DataHora::Agora()); }

// An edit from outside happens at a moment of its own: the file gets a modification time that
// none of the log's own writes can have.
void MarcarEdicao(const std::string& arquivo) {
  static int64_t segundos = 1000000000;
  const timespec t[2] = {{segundos, 0}, {segundos, 0}};
  ++segundos;
  ::utimensat(AT_FDCWD, arquivo.c_str(), t, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  uDiretorios::DefinirDiretorioAplicacao(fuzz::Pasta());
  uConfigIni::RecriarConfigIni();
  DataHora::DefinirRelogio([] { return DataHora::TDateTime::De(2026, 5, 31, 10, 0, 0); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  fuzz::Leitor leitor(dados, tamanho);
  const bool procurar = leitor.Byte() & 1;
  fuzz::Escrever(fuzz::Pasta() + "config.ini",
                 std::string("[GERAL]\r\nLogDetalhado=1\r\nIgnorarRepetidos=") + (procurar ? "1" : "0") + "\r\n");
  const std::string antes = Mensagem(leitor.Pedaco(24));
  const std::string depois = Mensagem(leitor.Pedaco(24));
  const std::string_view editado = leitor.Resto();
  const std::string arquivo = ArquivoLog();

  // A line written while the log knows the file, then the file replaced from outside, then the
  // line that must see the edit.
  uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, antes);
  fuzz::Escrever(arquivo, editado);
  MarcarEdicao(arquivo);
  uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, depois);
  const std::string esperado = Referencia(editado, depois, procurar);
  const std::string obtido = fuzz::Ler(arquivo);
  fuzz::Exigir(obtido == esperado, "the log after an edit from outside is the reference's",
               "expected:\n" + esperado + "\nobtained:\n" + obtido);

  // And one more line on the file as the log left it.
  uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, antes);
  fuzz::Exigir(fuzz::Ler(arquivo) == Referencia(esperado, antes, procurar), "the next line after the edit");
  return 0;
}
