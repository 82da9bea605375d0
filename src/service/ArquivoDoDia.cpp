#include "service/ArquivoDoDia.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "service/uDiretorios.h"

namespace ArquivoDoDia {
namespace {

using IndiceDeLinhas::Assinatura;
using IndiceDeLinhas::TAssinatura;
using IndiceDeLinhas::Unir;

constexpr std::string_view kQuebra = "\r\n";

// Makes room for one more element without letting a vector grow by one each time.
template <typename V>
void ReservarUmMais(V& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<size_t>(16, v.capacity() * 2));
}

}  // namespace

TGravacao TArquivoDoDia::Gravar(const std::string& caminho, std::string_view mensagem, std::string_view linha,
                                bool procurar) noexcept {
  TGravacao r;
  try {
    plataforma::TEstadoArquivo estado;
    int erro = FArquivo.Travar(caminho, estado);
    if (erro == ENOENT) {
      // LOG is created when a line finds it missing, rather than looked for at every line.
      (void)uDiretorios::DiretorioLog();
      erro = FArquivo.Travar(caminho, estado);
    }
    // Not opened, or locked by another program: the line is not written, and what is kept stays
    // (it is checked against the file at the next line).
    if (erro != 0) return r;
    bool repetida = false;
    bool ok = false;
    try {
      ok = GravarTravado(estado, caminho, mensagem, linha, procurar, repetida);
    } catch (...) {
      ok = false;
    }
    if (ok) {
      FArquivo.Destravar();
      r.no_arquivo = true;
      r.repetida = repetida;
    } else {
      // What is kept may no longer match the file.
      Esquecer();
    }
  } catch (...) {
    Esquecer();
    r = TGravacao{};
  }
  return r;
}

void TArquivoDoDia::Esquecer() noexcept {
  EsquecerConteudo();
  FArquivo.Fechar();
}

size_t TArquivoDoDia::Memoria() const noexcept {
  return FTexto.size() + FInicios.size() * sizeof(size_t) + FIndice.Memoria();
}

void TArquivoDoDia::EsquecerConteudo() noexcept {
  FCaminho.clear();
  std::string().swap(FTexto);
  std::vector<size_t>().swap(FInicios);
  FIndice.Esquecer();
  FNoDiscoCanonico = false;
  FUltima.Esquecer();
}

// The file is open and locked; `estado` its status, taken under the lock. False when the file
// could not be written.
bool TArquivoDoDia::GravarTravado(const plataforma::TEstadoArquivo& estado, const std::string& caminho,
                                  std::string_view mensagem, std::string_view linha, bool procurar, bool& repetida) {
  if (caminho != FCaminho || !FUltima.Confere(estado)) {
    if (!Carregar(estado)) return false;
    FCaminho = caminho;
  }
  const int64_t inicio = plataforma::TUltimaEscrita::Relogio();

  std::optional<size_t> alvo;
  // The message's signature serves the search and the line's: the line ends with the message, so
  // only its sequences that begin before the message are left to work out.
  const TAssinatura da_mensagem = Assinatura(mensagem);
  const size_t antes = linha.size() - mensagem.size();
  const TAssinatura da_linha = linha.size() >= mensagem.size() && linha.substr(antes) == mensagem
                                   ? Unir(Assinatura(linha.substr(0, std::min(linha.size(), antes + 3))), da_mensagem)
                                   : Assinatura(linha);
  if (procurar && !mensagem.empty()) alvo = FIndice.Procurar(mensagem, da_mensagem, Linhas());
  repetida = alvo.has_value();

  if (alvo) {
    const size_t a = FInicios[*alvo];
    const size_t b = a + Linhas().Linha(*alvo).size();
    const size_t antigo = b - a;
    FIndice.Desindexar(*alvo);
    // Changed in place: should the file not take it, everything kept is forgotten.
    FTexto.replace(a, antigo, linha);
    if (antigo == linha.size()) {
      const bool ok = FNoDiscoCanonico ? GravarEm(linha, a) : Regravar(0);
      if (!ok) return false;
    } else {
      if (!Regravar(FNoDiscoCanonico ? a : 0)) return false;
      const ptrdiff_t delta = static_cast<ptrdiff_t>(linha.size()) - static_cast<ptrdiff_t>(antigo);
      for (size_t i = *alvo + 1; i < FInicios.size(); ++i)
        FInicios[i] = static_cast<size_t>(static_cast<ptrdiff_t>(FInicios[i]) + delta);
    }
    FIndice.Indexar(*alvo, da_linha);
  } else {
    ReservarUmMais(FInicios);
    const size_t inicio_linha = FTexto.size();
    FTexto.append(linha).append(kQuebra);
    const bool ok =
        FNoDiscoCanonico ? GravarEm(std::string_view(FTexto).substr(inicio_linha), inicio_linha) : Regravar(0);
    if (!ok) {
      // A full disk may have taken part of the line: the file is cut back to its last whole
      // line, so that the next line does not continue a torn one.
      if (FNoDiscoCanonico) (void)FArquivo.Truncar(inicio_linha);
      return false;
    }
    FInicios.push_back(inicio_linha);
    FIndice.Indexar(FInicios.size() - 1, da_linha);
  }
  FNoDiscoCanonico = true;

  // The file now holds exactly FTexto.
  FUltima.Registrar(estado, FTexto.size(), inicio);
  return true;
}

// Reads the file as a list of lines: each line ends at CR LF, CR or LF, and a break at the very
// end does not begin another line. The file is read in blocks straight into the kept form, so
// loading a large file never holds it twice.
bool TArquivoDoDia::Carregar(const plataforma::TEstadoArquivo& estado) {
  EsquecerConteudo();
  const size_t tamanho = static_cast<size_t>(estado.tamanho);
  FTexto.reserve(tamanho + tamanho / 16 + 64);
  FInicios.reserve(tamanho / 64 + 16);
  std::vector<char> bloco(std::min<size_t>(tamanho + 1, 1u << 20));
  bool canonico = true;
  bool em_linha = false;      // a line has begun and not ended
  bool depois_de_cr = false;  // the last byte was a CR that ended a line
  uint64_t lido = 0;
  for (;;) {
    size_t n = 0;
    if (FArquivo.LerEm(bloco.data(), bloco.size(), lido, n) != 0) return false;
    if (n == 0) break;
    lido += static_cast<uint64_t>(n);
    const char* p = bloco.data();
    const char* const fim = p + n;
    while (p < fim) {
      if (depois_de_cr) {
        depois_de_cr = false;
        if (*p == '\n') {  // the LF of a CR LF
          ++p;
          continue;
        }
        canonico = false;  // a CR alone
      }
      if (!em_linha) {
        ReservarUmMais(FInicios);
        FInicios.push_back(FTexto.size());
        em_linha = true;
      }
      const char* q = p;
      while (q < fim && *q != '\r' && *q != '\n') ++q;
      FTexto.append(p, static_cast<size_t>(q - p));
      p = q;
      if (p == fim) break;
      FTexto.append(kQuebra);
      em_linha = false;
      if (*p == '\r') {
        depois_de_cr = true;
      } else {
        canonico = false;  // an LF alone
      }
      ++p;
    }
  }
  if (depois_de_cr) canonico = false;
  if (em_linha) {
    FTexto.append(kQuebra);  // the last line had no break
    canonico = false;
  }
  FNoDiscoCanonico = canonico;
  FIndice.Reservar(FInicios.size());
  for (size_t i = 0; i < FInicios.size(); ++i) FIndice.Indexar(i, Assinatura(Linhas().Linha(i)));
  return true;
}

bool TArquivoDoDia::GravarEm(std::string_view dados, size_t posicao) { return FArquivo.GravarEm(dados, posicao) == 0; }

// Writes FTexto from `desde` on (the bytes before it are already on disk) and cuts the file at
// its end.
bool TArquivoDoDia::Regravar(size_t desde) {
  if (!GravarEm(std::string_view(FTexto).substr(desde), desde)) return false;
  return FArquivo.Truncar(FTexto.size()) == 0;
}

}  // namespace ArquivoDoDia
