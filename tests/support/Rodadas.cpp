#include "support/Rodadas.h"

#include <algorithm>
#include <cstdio>

namespace teste {

std::string ResumoRodadas(const std::vector<double>& segundos_piso, const std::vector<double>& segundos_nossos) {
  std::vector<double> razoes;
  for (size_t i = 0; i < segundos_piso.size() && i < segundos_nossos.size(); ++i)
    if (segundos_nossos[i] > 0) razoes.push_back(segundos_piso[i] / segundos_nossos[i]);
  if (razoes.empty()) return "per round: no round";
  std::sort(razoes.begin(), razoes.end());
  const size_t n = razoes.size();
  const double mediana = n % 2 ? razoes[n / 2] : (razoes[n / 2 - 1] + razoes[n / 2]) / 2;
  char texto[128];
  std::snprintf(texto, sizeof texto, "per round: median %.3f, from %.3f to %.3f (%zu rounds)", mediana, razoes.front(),
                razoes.back(), n);
  return texto;
}

}  // namespace teste
