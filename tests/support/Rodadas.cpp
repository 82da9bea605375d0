/*
 * Condenses two benchmark series into one line of text, pairing them by round index and ignoring
 * the surplus of the longer one.
 */
#include "support/Rodadas.h"

#include <algorithm>
#include <cstdio>

namespace teste {

std::string ResumoRodadas(const std::vector<double>& linhas_s_referencia, const std::vector<double>& linhas_s_nossas) {
  std::vector<double> razoes;
  for (size_t i = 0; i < linhas_s_referencia.size() && i < linhas_s_nossas.size(); ++i)
    if (linhas_s_referencia[i] > 0 && linhas_s_nossas[i] > 0)
      razoes.push_back(linhas_s_nossas[i] / linhas_s_referencia[i]);
  if (razoes.empty()) return "per round: no round";
  std::sort(razoes.begin(), razoes.end());
  const size_t n = razoes.size();
  // Ratios 0.8, 0.9, 1.0 and 1.2 give (0.9 + 1.0) / 2 = 0.95; an odd count takes the middle one.
  const double mediana = n % 2 ? razoes[n / 2] : (razoes[n / 2 - 1] + razoes[n / 2]) / 2;
  char texto[128];
  std::snprintf(texto, sizeof texto, "per round: median %.3f, from %.3f to %.3f (%zu rounds)", mediana, razoes.front(),
                razoes.back(), n);
  return texto;
}

}  // namespace teste
