#include "service/uConfigIni.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/ArquivoAberto.h"
#include "platform/Arquivos.h"
#include "service/uDiretorios.h"
#include "base/uTexto.h"

namespace uConfigIni {
namespace {

constexpr size_t kLimiteLeitura = 8u << 20;  // 8 MiB

// The first `limite` bytes of the open file.
std::string LerInicio(const plataforma::TArquivoAberto& aberto, size_t limite) {
  std::string dados;
  char bloco[65536];
  while (dados.size() < limite) {
    const size_t n = aberto.Ler(dados.size(), bloco, std::min(sizeof bloco, limite - dados.size()));
    if (n == 0) break;
    dados.append(bloco, n);
  }
  return dados;
}

// Reads up to `limite` bytes of the file, opened as an incoming file is: without following a
// symbolic link, without blocking on a FIFO, regular files only. A missing file (or a folder of
// that name) reads as empty; with `exigir` anything else that is wrong raises, otherwise it reads
// as empty too.
std::string LerBytes(const std::string& arquivo, size_t limite, bool exigir) {
  try {
    const std::optional<plataforma::TArquivoAberto> aberto = plataforma::TArquivoAberto::Abrir(arquivo);
    return aberto ? LerInicio(*aberto, limite) : std::string();
  } catch (const plataforma::ErroArquivo& e) {
    if (!exigir) return {};
    throw std::system_error(EIO, std::generic_category(), e.what());
  }
}

// What is wrong with the bytes of a config.ini for a reader of UTF-8 or Windows-1252 text, or
// an empty text. `nome` names the file in the answer.
std::string ProblemaDoTexto(std::string_view dados, const std::string& nome) {
  if (dados.starts_with("\xFF\xFE") || dados.starts_with("\xFE\xFF"))
    return "Arquivo de configuração \"" + nome +
           "\" está em UTF-16 (com BOM): grave-o em UTF-8 ou ANSI; "
           "valem os valores padrão";
  // UTF-16 without a BOM: the text of a config.ini is mostly ASCII, so every other byte is a
  // NUL, all on the same side of each pair.
  size_t nulos_pares = 0, nulos_impares = 0;
  for (size_t i = 0; i < dados.size(); ++i) {
    if (dados[i] == '\0') ++(i % 2 == 0 ? nulos_pares : nulos_impares);
  }
  const size_t pares = dados.size() / 2;
  if (pares > 0 && std::max(nulos_pares, nulos_impares) * 2 >= pares &&
      std::min(nulos_pares, nulos_impares) * 10 <= std::max(nulos_pares, nulos_impares))
    return "Arquivo de configuração \"" + nome +
           "\" está em UTF-16 (sem BOM): grave-o em UTF-8 ou ANSI; "
           "valem os valores padrão";
  // Text holds no control characters but the tab, the line breaks and the end-of-file mark some
  // old editors leave.
  for (size_t i = 0; i < dados.size(); ++i) {
    const auto c = static_cast<unsigned char>(dados[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x1A) {
      char detalhe[64];
      std::snprintf(detalhe, sizeof detalhe, "byte 0x%02X na posição %zu", c, i);
      return "Arquivo de configuração \"" + nome + "\" não é um arquivo de texto (" + detalhe + ")";
    }
  }
  return {};
}

// A config.ini may hold passwords: a new one is readable by its owner only.
void GravarBytes(const std::string& arquivo, const std::string& dados) {
  plataforma::GravarArquivo(arquivo, dados, 0600);
}

// One line of the file as the reader sees it, with its place in the raw bytes.
struct Linha {
  enum class Tipo { OUTRA, SECAO, CHAVE } tipo = Tipo::OUTRA;
  std::string nome;    // section name or key name, trimmed
  std::string valor;   // key value, trimmed and unquoted
  size_t inicio = 0;   // first byte of the line
  size_t fim = 0;      // one past its last byte, line break excluded
  size_t proxima = 0;  // first byte of the next line
};

Linha AnalisarLinha(std::string_view bruta, bool primeira) {
  if (primeira && bruta.starts_with("\xEF\xBB\xBF")) bruta.remove_prefix(3);
  const std::string texto =
      uTexto::Utf8Valido(bruta) ? std::string(bruta) : uTexto::De8Bits(bruta, uTexto::TCharSet::WIN1252);
  Linha l;
  const std::string t = uTexto::Aparar(texto);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    // A section header without its closing bracket is no header: the line is ignored.
    const size_t fecha = t.find(']');
    if (fecha == std::string::npos) return l;
    l.tipo = Linha::Tipo::SECAO;
    l.nome = uTexto::Aparar(std::string_view(t).substr(1, fecha - 1));
    return l;
  }
  const size_t igual = t.find('=');
  if (igual == std::string::npos) return l;
  l.nome = uTexto::Aparar(std::string_view(t).substr(0, igual));
  if (l.nome.empty()) return l;
  l.tipo = Linha::Tipo::CHAVE;
  l.valor = uTexto::Aparar(std::string_view(t).substr(igual + 1));
  if (l.valor.size() >= 2 && (l.valor.front() == '"' || l.valor.front() == '\'') && l.valor.back() == l.valor.front())
    l.valor = l.valor.substr(1, l.valor.size() - 2);
  return l;
}

// Calls `f` for each line in order until it returns false.
template <typename F>
void PercorrerLinhas(std::string_view dados, F&& f) {
  size_t pos = 0;
  bool primeira = true;
  while (pos < dados.size()) {
    size_t fim = dados.find('\n', pos);
    const size_t proxima = fim == std::string_view::npos ? dados.size() : fim + 1;
    if (fim == std::string_view::npos) fim = dados.size();
    size_t fim_texto = fim;
    if (fim_texto > pos && dados[fim_texto - 1] == '\r') --fim_texto;
    Linha l = AnalisarLinha(dados.substr(pos, fim_texto - pos), primeira);
    l.inicio = pos;
    l.fim = fim_texto;
    l.proxima = proxima;
    primeira = false;
    if (!f(l)) return;
    pos = proxima;
  }
}

// The value of the key in the first section of that name, if present.
std::optional<std::string> Procurar(std::string_view dados, std::string_view secao, std::string_view chave) {
  std::optional<std::string> achado;
  bool dentro = false, vista = false;
  PercorrerLinhas(dados, [&](const Linha& l) {
    if (l.tipo == Linha::Tipo::SECAO) {
      if (vista) return false;  // only the first section of that name counts
      dentro = uTexto::IgualSemCaixa(l.nome, secao);
      vista = dentro;
      return true;
    }
    if (dentro && l.tipo == Linha::Tipo::CHAVE && uTexto::IgualSemCaixa(l.nome, chave)) {
      achado = l.valor;
      return false;
    }
    return true;
  });
  return achado;
}

// An integer setting by the rules of ReadInteger.
int InteiroDe(std::string_view texto, int padrao) {
  const auto v = uTexto::TextoParaInteiro(texto, INT32_MIN, INT32_MAX);
  return v ? static_cast<int>(*v) : padrao;
}

// A Boolean setting of the bytes of a file, by the rules of ReadBool.
bool BoolEm(std::string_view dados, std::string_view secao, std::string_view chave, bool padrao) {
  const int p = padrao ? 1 : 0;
  const std::optional<std::string> v = Procurar(dados, secao, chave);
  return (v ? InteiroDe(*v, p) : p) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIniFile

TIniFile::TIniFile(std::string arquivo) : FArquivo(std::move(arquivo)) {}

std::string TIniFile::FileName() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FArquivo;
}

void TIniFile::DefinirArquivo(std::string arquivo) {
  std::lock_guard<std::mutex> lock(FMutex);
  FArquivo = std::move(arquivo);
  Esquecer();
}

void TIniFile::Esquecer() {
  FLeitura.reset();
  ++FGeracao;
}

uint64_t TIniFile::LeiturasDoArquivo() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FLeituras;
}

std::string TIniFile::VerificarArquivo() const {
  const std::string arquivo = FileName();
  try {
    const std::optional<plataforma::TArquivoAberto> aberto = plataforma::TArquivoAberto::Abrir(arquivo);
    if (!aberto) {
      if (plataforma::ExaminarEntrada(arquivo).tipo == plataforma::TEntrada::TTipo::Pasta)
        return "Arquivo de configuração \"" + arquivo + "\" é uma pasta; valem os valores padrão";
      return "Arquivo de configuração \"" + arquivo + "\" não encontrado; valem os valores padrão";
    }
    // What lies past the reading limit is never read: the file is not what the service sees.
    if (aberto->Tamanho() > kLimiteLeitura)
      return "Arquivo de configuração \"" + arquivo + "\" grande demais (" + std::to_string(aberto->Tamanho()) +
             " bytes): só os primeiros " + std::to_string(kLimiteLeitura >> 20) + " MiB são lidos";
    return ProblemaDoTexto(LerInicio(*aberto, kLimiteLeitura), arquivo);
  } catch (const std::exception& e) {
    return std::string(e.what()) + "; valem os valores padrão";
  }
}

std::vector<TIniFile::TEntrada> TIniFile::Entradas() const {
  std::vector<TEntrada> r;
  const std::shared_ptr<const std::string> guarda = Conteudo();
  const std::string& dados = *guarda;
  std::string secao;
  int numero = 0;
  PercorrerLinhas(dados, [&](const Linha& l) {
    ++numero;
    if (l.tipo == Linha::Tipo::SECAO) {
      secao = l.nome;
      r.push_back({secao, "", numero});
    } else if (l.tipo == Linha::Tipo::CHAVE) {
      r.push_back({secao, l.nome, numero});
    }
    return true;
  });
  return r;
}

std::shared_ptr<const std::string> TIniFile::Conteudo() const {
  std::string arquivo;
  uint64_t geracao = 0;
  uint64_t armada = 0;  // the watch this reading began under, when it began under one
  int64_t lida = 0;
  plataforma::TEntrada st;  // the look at the file
  int erro = 0;             // of that look
  const auto identidade = [&st] {
    TIdentidade id;
    id.dev = st.dispositivo;
    id.ino = st.inode;
    id.tamanho = st.tamanho;
    id.mtime = st.modificacao_ns;
    id.ctime = st.mudanca_ns;
    return id;
  };
  {
    std::lock_guard<std::mutex> lock(FMutex);
    const bool mesma = FLeitura && FLeitura->arquivo == FArquivo;
    // The common case, at every log line: the watch set before the reading kept has heard of no
    // change under the name since.
    if (mesma && FLeitura->vigiada && !FVigia.Mudou()) return FLeitura->dados;

    // The clock is read before the file is looked at, so that the margin counts from no later
    // than the moment the bytes kept were read.
    struct timespec agora {};
    ::clock_gettime(CLOCK_REALTIME, &agora);
    lida = static_cast<int64_t>(agora.tv_sec) * 1000000000 + agora.tv_nsec;
    // Once a reading is kept, the watch is set (again) before the file is looked at, so that
    // whatever the look finds stays watched from then on.
    bool vigiada = false;
    if (mesma) {
      vigiada = FVigia.Vigiar(FArquivo, true);
      ++FVigias;
      if (vigiada) armada = FVigias;
    }
    // Looked at under the lock, which spares copying the name. A file modified within the margin
    // before the last reading may have been rewritten since, at the same size and within the
    // same timestamp: its identity tells nothing then.
    st = plataforma::ExaminarEntrada(FArquivo);
    erro = st.erro;
    if (mesma && erro == 0 && st.tipo == plataforma::TEntrada::TTipo::Regular && FLeitura->id == identidade() &&
        FLeitura->id.mtime < FLeitura->lida - kMargemConfiancaNs) {
      FLeitura->vigiada = vigiada;
      return FLeitura->dados;
    }
    arquivo = FArquivo;
    geracao = FGeracao;
  }
  if (erro != 0) {
    // No such file: every key reads as absent. Anything else is left to the reading.
    if (erro == ENOENT || erro == ENOTDIR) return std::make_shared<const std::string>();
    return std::make_shared<const std::string>(LerBytes(arquivo, kLimiteLeitura, false));
  }
  // A link, a FIFO or a folder reads as empty (see LerBytes); only a regular file is kept.
  if (st.tipo != plataforma::TEntrada::TTipo::Regular) return std::make_shared<const std::string>(LerBytes(arquivo, kLimiteLeitura, false));

  const TIdentidade id = identidade();
  auto dados = std::make_shared<const std::string>(LerBytes(arquivo, kLimiteLeitura, false));
  {
    std::lock_guard<std::mutex> lock(FMutex);
    ++FLeituras;
    // A write through this object, or another file, since the reading began: not kept. The
    // reading counts as watched only when no other reading set the watch again meanwhile (that
    // drops what the watch had heard, which this reading may have missed).
    if (FGeracao == geracao && FArquivo == arquivo)
      FLeitura = TLeitura{arquivo, id, lida, dados, armada != 0 && armada == FVigias};
  }
  return dados;
}

std::string TIniFile::ReadString(std::string_view secao, std::string_view chave, std::string_view padrao) const {
  try {
    const std::shared_ptr<const std::string> dados = Conteudo();
    if (auto v = Procurar(*dados, secao, chave)) return *v;
  } catch (...) {
    // Reading never fails: whatever went wrong, the key reads as absent.
  }
  return std::string(padrao);
}

int TIniFile::ReadInteger(std::string_view secao, std::string_view chave, int padrao) const {
  return InteiroDe(ReadString(secao, chave, ""), padrao);
}

bool TIniFile::ReadBool(std::string_view secao, std::string_view chave, bool padrao) const {
  return ReadInteger(secao, chave, padrao ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view secao, std::string_view chave, std::string_view valor) {
  const std::string arquivo = FileName();
  // The file is rewritten in place, possibly at the same size within the same timestamp: once
  // the write is over, whatever it came to, the last reading is forgotten, and so is any reading
  // begun meanwhile.
  struct AoSair {
    TIniFile& ini;
    ~AoSair() {
      std::lock_guard<std::mutex> lock(ini.FMutex);
      ini.Esquecer();
    }
  } esquecer{*this};
  std::string dados = LerBytes(arquivo, SIZE_MAX, true);
  const std::string nova = std::string(chave) + "=" + std::string(valor);

  bool dentro = false, vista = false, feito = false;
  std::optional<size_t> depois_de;  // end (line break included) of the last line of the section
  bool depois_sem_quebra = false;
  PercorrerLinhas(dados, [&](const Linha& l) {
    if (l.tipo == Linha::Tipo::SECAO) {
      if (vista) return false;
      dentro = uTexto::IgualSemCaixa(l.nome, secao);
      vista = dentro;
      if (dentro) {
        depois_de = l.proxima;
        depois_sem_quebra = l.proxima == 0 || dados[l.proxima - 1] != '\n';
      }
      return true;
    }
    if (dentro && l.tipo == Linha::Tipo::CHAVE) {
      if (uTexto::IgualSemCaixa(l.nome, chave)) {
        dados.replace(l.inicio, l.fim - l.inicio, nova);
        feito = true;
        return false;
      }
      depois_de = l.proxima;
      depois_sem_quebra = l.proxima == 0 || dados[l.proxima - 1] != '\n';
    }
    return true;
  });
  if (!feito) {
    // The line the new one follows may end without its break, or with a CR alone at the end of
    // the file: the break is completed first, so the new key stands on a line of its own.
    const auto quebra_antes = [&dados](size_t pos) -> std::string {
      if (pos > 0 && dados[pos - 1] == '\n') return "";
      return pos > 0 && dados[pos - 1] == '\r' ? "\n" : "\r\n";
    };
    if (depois_de) {
      dados.insert(*depois_de, (depois_sem_quebra ? quebra_antes(*depois_de) : "") + nova + "\r\n");
    } else {
      if (!dados.empty()) dados += quebra_antes(dados.size());
      dados += "[" + std::string(secao) + "]\r\n" + nova + "\r\n";
    }
  }
  GravarBytes(arquivo, dados);
}

void TIniFile::WriteInteger(std::string_view secao, std::string_view chave, int valor) {
  WriteString(secao, chave, std::to_string(valor));
}

void TIniFile::WriteBool(std::string_view secao, std::string_view chave, bool valor) {
  WriteString(secao, chave, valor ? "1" : "0");
}

// ---------------------------------------------------------------------------------------------
// Sections

TConfigFile_Conexao::TConfigFile_Conexao(TConfigFile& owner, std::string secao)
    : TConfigFile_Base(owner), FSessao(std::move(secao)) {}

std::string TConfigFile_Conexao::Ip() const { return FOwner.ReadString(FSessao, "Ip", "localhost"); }
int TConfigFile_Conexao::Porta() const { return FOwner.ReadInteger(FSessao, "Porta", 3050); }

std::string TConfigFile_Conexao::Caminho() const {
  std::string c = uTexto::Aparar(FOwner.ReadString(FSessao, "Caminho", ""));
  return c.empty() ? std::string(kCaminhoPadrao) : c;
}

std::string TConfigFile_Conexao::Senha() const { return FOwner.ReadString(FSessao, "Senha", ""); }

std::string TConfigFile_Conexao::GetStringConexao() const {
  return Ip() + "/" + std::to_string(Porta()) + ":" + Caminho();
}

std::string TConfigFile_Conexao::NomeBanco() const {
  return std::string(FSessao == "ORVENDO" ? "banco da retaguarda" : "banco do PDV") + " [" + FSessao + "]";
}

TConfigFile_Orvendo::TConfigFile_Orvendo(TConfigFile& owner) : TConfigFile_Conexao(owner, "ORVENDO") {}

bool TConfigFile_Orvendo::Utilizar() const { return FOwner.ReadBool(FSessao, "Utilizar", false); }
void TConfigFile_Orvendo::SetUtilizar(bool valor) { FOwner.WriteBool(FSessao, "Utilizar", valor); }
std::string TConfigFile_Orvendo::ChaveSenha() const { return FOwner.ReadString(FSessao, "ChaveSenha", ""); }

// ---------------------------------------------------------------------------------------------
// TConfigFile

TConfigFile::TConfigFile(std::string arquivo) : TIniFile(std::move(arquivo)) {
  FConexao = std::make_unique<TConfigFile_Conexao>(*this, "BANCO_DADOS");
  FOrvendo = std::make_unique<TConfigFile_Orvendo>(*this);
}

TConfigFile::~TConfigFile() {
  FOrvendo.reset();
  FConexao.reset();
}

bool TConfigFile::Debug() const { return ReadBool("GERAL", "LogDetalhado", false); }
bool TConfigFile::IgnorarRepetidos() const { return ReadBool("GERAL", "IgnorarRepetidos", true); }

TConfigFile::TOpcoesLog TConfigFile::OpcoesLog() const {
  TOpcoesLog o;
  try {
    std::shared_ptr<const std::string> dados = Conteudo();
    // The same reading as the last call (the file unchanged): the same options, without parsing
    // the file again at every log line. The reading kept alive here cannot be mistaken for
    // another one at the same address.
    std::lock_guard<std::mutex> lock(FMutexOpcoes);
    if (dados == FDadosOpcoes) return FOpcoes;
    o.Debug = BoolEm(*dados, "GERAL", "LogDetalhado", o.Debug);
    o.IgnorarRepetidos = BoolEm(*dados, "GERAL", "IgnorarRepetidos", o.IgnorarRepetidos);
    FDadosOpcoes = std::move(dados);
    FOpcoes = o;
  } catch (...) {
    // Reading never fails: what could not be read keeps its default.
  }
  return o;
}
bool TConfigFile::GravacaoEmGrupo() const { return ReadBool("GERAL", "GravacaoEmGrupo", true); }
int TConfigFile::IntervaloMonitoracao() const { return ReadInteger("GERAL", "IntervaloMonitoracao", 30); }
void TConfigFile::SetIntervaloMonitoracao(int segundos) { WriteInteger("GERAL", "IntervaloMonitoracao", segundos); }
std::string TConfigFile::ChaveSessao() const { return ReadString("GERAL", "ChaveSessao", ""); }

bool TConfigFile::TemSenha() const {
  return !Conexao().Senha().empty() || !Orvendo().Senha().empty() || !Orvendo().ChaveSenha().empty();
}

std::string TConfigFile::ProblemaDePermissao(bool so_com_senha) const {
  const std::string arquivo = FileName();
  const plataforma::TEntrada st = plataforma::ExaminarEntrada(arquivo, true);
  if (st.erro != 0 || st.tipo != plataforma::TEntrada::TTipo::Regular) return {};
  if ((st.modo & 077) == 0) return {};
  const bool senha = TemSenha();
  if (so_com_senha && !senha) return {};
  char modo[8];
  std::snprintf(modo, sizeof modo, "%04o", st.modo);
  return "Arquivo de configuração \"" + arquivo + "\"" + (senha ? " contém senha e" : "") +
         " pode ser lido por outros usuários (modo " + modo + "): chmod 600 \"" + arquivo + "\"";
}

namespace {

struct TSecaoConhecida {
  const char* secao;
  std::initializer_list<const char*> chaves;
};
const TSecaoConhecida kConhecidas[] = {
    {"GERAL", {"LogDetalhado", "IgnorarRepetidos", "IntervaloMonitoracao", "ChaveSessao", "GravacaoEmGrupo"}},
    {"BANCO_DADOS", {"Ip", "Porta", "Caminho", "Senha"}},
    {"ORVENDO", {"Utilizar", "Ip", "Porta", "Caminho", "Senha", "ChaveSenha"}},
};

}  // namespace

bool SecaoConhecida(std::string_view secao) {
  for (const TSecaoConhecida& s : kConhecidas) {
    if (uTexto::IgualSemCaixa(s.secao, secao)) return true;
  }
  return false;
}

bool ChaveConhecida(std::string_view secao, std::string_view chave) {
  for (const TSecaoConhecida& s : kConhecidas) {
    if (!uTexto::IgualSemCaixa(s.secao, secao)) continue;
    for (const char* c : s.chaves) {
      if (uTexto::IgualSemCaixa(c, chave)) return true;
    }
  }
  return false;
}

TConfigFile& ConfigIni() {
  static TConfigFile instancia(uDiretorios::DiretorioAplicacao() + "config.ini");
  return instancia;
}

void RecriarConfigIni() { ConfigIni().DefinirArquivo(uDiretorios::DiretorioAplicacao() + "config.ini"); }

}  // namespace uConfigIni
