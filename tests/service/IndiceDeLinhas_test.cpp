#include "service/IndiceDeLinhas.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using IndiceDeLinhas::Assinatura;
using IndiceDeLinhas::TIndiceDeLinhas;
using IndiceDeLinhas::TLinhas;

// The lines as the day's file keeps them, beside the index, changed the same way.
struct Dia {
  std::string texto;
  std::vector<size_t> inicios;
  TIndiceDeLinhas indice;

  size_t Tamanho() const { return inicios.size(); }
  std::string Linha(size_t i) const { return std::string(TLinhas{texto, inicios}.Linha(i)); }

  void Acrescentar(const std::string& linha) {
    inicios.push_back(texto.size());
    texto += linha + "\r\n";
    indice.Indexar(inicios.size() - 1, Assinatura(linha));
  }

  void Trocar(size_t i, const std::string& linha) {
    const size_t antigo = Linha(i).size();
    indice.Desindexar(i);
    texto.replace(inicios[i], antigo, linha);
    for (size_t j = i + 1; j < inicios.size(); ++j) inicios[j] = inicios[j] + linha.size() - antigo;
    indice.Indexar(i, Assinatura(linha));
  }

  // The first line that contains `m`, line by line.
  std::optional<size_t> Literal(const std::string& m) const {
    const TLinhas linhas{texto, inicios};
    for (size_t i = 0; i < Tamanho(); ++i)
      if (linhas.Linha(i).find(m) != std::string_view::npos) return i;
    return std::nullopt;
  }
};

// Thousands of lines (many whole blocks of groups, and a last group being filled), lines replaced
// in complete groups and in the last one, and messages that are parts of lines, whole messages,
// short ones, ones no line holds: the index finds the line a reading from the top finds.
TEST(IndiceDeLinhas, FindsTheFirstLineThatContainsTheMessageAsAScanFromTheTopDoes) {
  std::mt19937 rnd(20261217);
  const auto numero = [&](uint32_t n) { return std::to_string(rnd() % n); };
  const auto nova_linha = [&] {
    std::string m;
    switch (rnd() % 4) {
      case 0:
        m = "PRODUTO " + numero(3000) + " IMPORTADO";
        break;
      case 1:
        m = "ERRO \"ATUALIZARTABELACLIENTES\": CLIENTE " + numero(100000) + " RECUSADO";
        break;
      case 2:
        m = "ARQUIVO DV_" + numero(1000000) + ".XML INVÁLIDO";
        break;
      default:
        m = "";  // the blank banner lines
        break;
    }
    return numero(24) + ":" + numero(60) + ":00 NORMAL     = " + m;
  };

  Dia dia;
  size_t procuras = 0, achadas = 0;
  for (int passo = 0; passo < 9000; ++passo) {
    const uint32_t acao = rnd() % 10;
    if (acao < 5 || dia.Tamanho() == 0) {
      dia.Acrescentar(nova_linha());
    } else if (acao < 7) {
      dia.Trocar(rnd() % dia.Tamanho(), nova_linha());
    } else {
      std::string m;
      if (acao == 7) {
        const std::string l = dia.Linha(rnd() % dia.Tamanho());
        const size_t de = rnd() % (l.size() + 1);
        m = l.substr(de, 1 + rnd() % 40);
      } else if (acao == 8) {
        m = "PRODUTO " + numero(3500);
      } else {
        m = std::string("CLIENTE 9") + numero(100) + " RECUSADO";
      }
      if (m.empty()) continue;
      const std::optional<size_t> esperado = dia.Literal(m);
      ++procuras;
      achadas += esperado.has_value();
      ASSERT_EQ(esperado, dia.indice.Procurar(m, Assinatura(m), TLinhas{dia.texto, dia.inicios}))
          << "message \"" << m << "\" among " << dia.Tamanho() << " lines, step " << passo;
    }
  }
  ASSERT_GT(dia.Tamanho(), 8 * IndiceDeLinhas::kLinhasGrupo * 4) << "several blocks of groups";
  // Both answers came up often enough to count.
  EXPECT_GT(achadas, procuras / 4);
  EXPECT_LT(achadas, procuras * 3 / 4 + 1);
}

}  // namespace
