// Figures shared by the side-by-side benchmarks.
#pragma once

#include <string>
#include <vector>

namespace teste {

// The spread of the per-round ratio of two sides of a benchmark, from each side's rows per
// second in each round: ours over the reference (so above 1 means ours was faster). A machine's
// noise moves single rounds; the spread shows how much of a run's figure it accounts for. A
// round where either side wrote nothing is left out. Gives
// "per round: median 0.912, from 0.880 to 0.941 (5 rounds)".
std::string ResumoRodadas(const std::vector<double>& linhas_s_referencia, const std::vector<double>& linhas_s_nossas);

}  // namespace teste
