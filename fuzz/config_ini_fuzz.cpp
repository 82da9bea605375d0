// config.ini as a technician may leave it: any bytes. Every typed reading must come back with a
// value (never an exception, never a crash), the integer rules must agree with each other, and a
// value written under a key must read back as written, whatever the rest of the file holds.
#include <cstdint>
#include <exception>
#include <string>

#include "Comum.h"
#include "service/uConfigIni.h"

namespace {

// A plain value for the write-then-read check: letters, digits and inner blanks, nothing that
// the reader trims or unquotes.
std::string ValorSimples(std::string_view bruto) {
  std::string v;
  for (unsigned char c : bruto) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
      v.push_back(static_cast<char>(c));
  }
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  fuzz::Leitor leitor(dados, tamanho);
  const std::string valor = ValorSimples(leitor.Pedaco(40));
  const std::string_view conteudo = leitor.Resto();

  const std::string arquivo = fuzz::Pasta() + "config.ini";
  fuzz::Escrever(arquivo, conteudo);

  uConfigIni::TConfigFile config(arquivo);
  // Empty for a readable text file; a binary or UTF-16 file reads as empty, whatever is written
  // into it.
  const bool texto = config.VerificarArquivo().empty();
  const bool debug = config.Debug();
  const bool ignorar = config.IgnorarRepetidos();
  const uConfigIni::TConfigFile::TOpcoesLog opcoes = config.OpcoesLog();
  fuzz::Exigir(opcoes.Debug == debug && opcoes.IgnorarRepetidos == ignorar,
               "OpcoesLog agrees with Debug and IgnorarRepetidos");
  (void)config.IntervaloMonitoracao();
  (void)config.ChaveSessao();
  for (const uConfigIni::TConfigFile_Conexao* c :
       {static_cast<const uConfigIni::TConfigFile_Conexao*>(&config.Conexao()),
        static_cast<const uConfigIni::TConfigFile_Conexao*>(&config.Orvendo())}) {
    const std::string caminho = c->Caminho();
    fuzz::Exigir(!caminho.empty(), "Caminho is never empty");
    fuzz::Exigir(caminho.front() != ' ' && caminho.back() != ' ', "Caminho is trimmed", caminho);
    const std::string esperado = c->Ip() + "/" + std::to_string(c->Porta()) + ":" + caminho;
    fuzz::Exigir(c->GetStringConexao() == esperado, "GetStringConexao is Ip/Porta:Caminho", c->GetStringConexao());
    (void)c->Senha();
  }
  (void)config.Orvendo().Utilizar();
  (void)config.Orvendo().ChaveSenha();

  // A Boolean is an integer read with 0 or 1 as its default.
  const int como_inteiro = config.ReadInteger("GERAL", "LogDetalhado", 0);
  fuzz::Exigir(debug == (como_inteiro != 0), "LogDetalhado reads as its integer");

  // Writing a key into a text file stores it where the next read finds it, and leaves the other
  // keys alone.
  if (!texto) return 0;
  const int porta = config.Conexao().Porta();
  const std::string ip = config.Conexao().Ip();
  // The file lies in this process's own folder, which nothing else touches, and is at most a
  // fuzz input long: no error is expected on the way, and one stops the run with its text.
  try {
    config.WriteString("GERAL", "ChaveFuzz", valor);
  } catch (const std::exception& e) {
    fuzz::Exigir(false, "writing a key into a text file in the fuzz folder raises nothing", e.what());
  }
  const std::string lido = config.ReadString("GERAL", "ChaveFuzz", "<ausente>");
  fuzz::Exigir(lido == valor, "a written value reads back", "written [" + valor + "] read [" + lido + "]");
  fuzz::Exigir(config.Conexao().Porta() == porta && config.Conexao().Ip() == ip, "a write leaves other sections alone");
  return 0;
}
