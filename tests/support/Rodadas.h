// Figures shared by the side-by-side benchmarks.
#pragma once

#include <string>
#include <vector>

namespace teste {

// The spread of the per-round ratio of a benchmark whose rounds give both sides the same rows:
// the floor's time over ours in each round (so above 1 means ours was faster). A machine's
// noise moves single rounds; the spread shows how much of a run's figure it accounts for.
// Gives "per round: median 0.912, from 0.880 to 0.941 (5 rounds)".
std::string ResumoRodadas(const std::vector<double>& segundos_piso, const std::vector<double>& segundos_nossos);

}  // namespace teste
