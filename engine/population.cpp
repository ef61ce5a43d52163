/*
 * Builds the starting swarms of a run. Initial_population works swarm by swarm: it has start
 * positions laid out, draws velocities and coefficients, evaluates the particles together, then
 * records the bests. The positions come from a grid, whose row budget is shared out by
 * Grid_counts, spaced by Grid_values and crossed by Grid_combinations, with random rows filling
 * what the grid leaves. Everything is drawn from one random source, so moving a draw changes what
 * a given seed produces.
 */
#include "engine/population.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/models.h"

namespace Tessel {
namespace {

// Keys and indices move together, so that an index always stays beside the key it came with.
void Swap_entries(std::vector<double>& keys, std::vector<std::int32_t>& indices, std::int32_t a,
                  std::int32_t b) {
  std::swap(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
  std::swap(indices[static_cast<std::size_t>(a)], indices[static_cast<std::size_t>(b)]);
}

// Width of the range in units of the power of ten at or below the lower bound.
double Decade_span(double lo, double hi, bool free_variable) {
  // The negated test also catches a NaN bound. Such variables, like the fixed ones, get span 0 and
  // sort to the front.
  if (!free_variable || !(lo > 0.0) || !std::isfinite(lo)) {
    return 0.0;
  }
  const auto e = static_cast<int>(std::floor(std::log10(lo)));
  // For bounds 0.02 and 5 the exponent is -2 and the scale 100, which gives a span of 500 - 2 =
  // 498.
  const double scale = std::pow(10.0, -e);
  return hi * scale - lo * scale;
}

// Draws a value around bounds[1], reaching percent of the full width bounds[2] - bounds[0] to
// either side. With bounds 0.5, 1.5, 2.5, percent 50 and a draw of 150, the result is 0.5 * 1 +
// 1.5 = 2.
float Spread_coefficient(const std::vector<float>& bounds, std::uint32_t percent,
                         Random_source& random) {
  const float d = random.Draw_float(random.Draw_0_200);
  float value = ((d - 100.0F) / 100.0F) *
                    ((static_cast<float>(percent) * (bounds[2] - bounds[0])) / 100.0F) +
                bounds[1];
  // The reach can pass a bound when percent is above 50 or bounds[1] is off centre: at percent 100
  // the same bounds and a draw of 200 give 3.5, cut to 2.5.
  if (value > bounds[2]) {
    value = bounds[2];
  } else if (value < bounds[0]) {
    value = bounds[0];
  }
  return value;
}

}  // namespace

// Quicksort on the middle key, which splits keys already in order evenly. The left part is sorted
// by recursion and the right part by the next turn of the loop; a range of one key or none returns
// at once.
void Sort_keys_with_indices(std::vector<double>& keys, std::vector<std::int32_t>& indices,
                            std::int32_t lo, std::int32_t hi) {
  while (lo < hi) {
    // The pivot is parked at lo during the partition, out of reach of both scans.
    const std::int32_t m = lo + (hi - lo) / 2;
    Swap_entries(keys, indices, lo, m);
    const double pivot = keys[static_cast<std::size_t>(lo)];
    std::int32_t i = lo + 1;
    std::int32_t j = hi;
    // "At most" is written as "not greater" so that the two scans are exact complements and
    // always make progress, even on a NaN key.
    auto greater = [&](std::int32_t k) { return keys[static_cast<std::size_t>(k)] > pivot; };
    while (i <= j) {
      while (i <= j && !greater(i)) {
        ++i;
      }
      if (i <= j) {
        while (j >= i && greater(j)) {
          --j;
        }
      }
      if (i < j) {
        Swap_entries(keys, indices, i, j);
      }
    }
    // Here i is the first place holding a key greater than the pivot, or hi + 1, so i - 1 is the
    // pivot's final place and neither part needs to include it.
    Swap_entries(keys, indices, i - 1, lo);
    Sort_keys_with_indices(keys, indices, lo, i - 2);
    lo = i;
  }
}

// For 10 rows and two free variables the counts grow as 2 1, 2 2, 3 2, 3 3; the next step would
// need 12 rows, so 3 3 stands and 9 rows are used. The first step that overshoots ends the search,
// without trying the other variables.
std::vector<std::int32_t> Grid_allocation(const std::vector<bool>& free_variables,
                                          std::int32_t nb_rows) {
  const std::size_t nb_var = free_variables.size();
  std::vector<std::int32_t> counts(nb_var, 1);
  // Without a free variable the product never grows and the cyclic visit would not end.
  if (std::find(free_variables.begin(), free_variables.end(), true) == free_variables.end()) {
    return counts;
  }
  std::int64_t product = 1;
  for (std::size_t k = 0;; k = (k + 1) % nb_var) {
    const bool free_variable = free_variables[k];
    // Dividing first is exact, because counts[k] is a factor of the product, and it keeps the
    // intermediate value small.
    const std::int64_t candidate =
        free_variable ? product / counts[k] * (counts[k] + 1) : product;
    if (candidate > nb_rows) {
      break;
    }
    if (free_variable) {
      ++counts[k];
      product = candidate;
      if (candidate == nb_rows) {
        break;
      }
    }
  }
  return counts;
}

std::vector<std::int32_t> Grid_counts(const Data_analyse& job, std::int32_t nb_rows) {
  const std::size_t nb_var = job.nb_Var;
  std::vector<bool> free_variables(job.Val_variable.begin(),
                                   job.Val_variable.begin() + static_cast<std::ptrdiff_t>(nb_var));
  const std::vector<std::int32_t> allocation = Grid_allocation(free_variables, nb_rows);

  std::vector<double> spans(nb_var);
  std::vector<std::int32_t> order(nb_var);
  for (std::size_t v = 0; v < nb_var; ++v) {
    spans[v] = Decade_span(job.All_val_Min[v], job.All_val_Max[v], free_variables[v]);
    order[v] = static_cast<std::int32_t>(v);
  }
  // Afterwards order[k] is the variable with the k-th smallest span. Without variables the upper
  // index is -1 and the sort does nothing.
  Sort_keys_with_indices(spans, order, 0, static_cast<std::int32_t>(nb_var) - 1);

  std::vector<std::int32_t> counts(nb_var);
  for (std::size_t k = 0; k < nb_var; ++k) {
    counts[static_cast<std::size_t>(order[k])] = allocation[nb_var - 1 - k];
  }
  return counts;
}

// Needs lo <= hi for a free variable, as the final clamp is undefined otherwise. A count of zero
// or less gives an empty list.
std::vector<double> Grid_values(double lo, double hi, std::int32_t count, bool free_variable) {
  std::vector<double> values(static_cast<std::size_t>(std::max(count, 0)), lo);
  if (!free_variable) {
    return values;
  }
  // One step more than there are values keeps both bounds out of the grid: from 1 to 1000 with
  // count 2 there are 3 steps of one decade, giving 10 and 100.
  const double steps = static_cast<double>(count) + 1.0;
  enum class Spacing { linear, logarithmic, mirrored };
  Spacing spacing = Spacing::logarithmic;
  double step = 0.0;
  if (std::isnan(lo) || std::isnan(hi) || std::signbit(lo) != std::signbit(hi)) {
    spacing = Spacing::linear;
  } else if (std::signbit(lo)) {
    spacing = Spacing::mirrored;
    // Works on magnitudes, which shrink from lo to hi, so the step is negative: from -1000 to -1
    // with count 2 it is -1 and the values are -100 and -10, still ascending.
    step = (std::log10(-hi) - std::log10(-lo)) / steps;
  } else {
    step = (std::log10(hi) - std::log10(lo)) / steps;
  }
  // A bound of zero gives an infinite logarithmic step.
  if (spacing != Spacing::linear && !std::isfinite(step)) {
    spacing = Spacing::linear;
  }
  if (spacing == Spacing::linear) {
    step = (hi - lo) / steps;
  }
  for (std::int32_t j = 1; j <= count; ++j) {
    double value = 0.0;
    switch (spacing) {
      case Spacing::linear:
        value = lo + step * j;
        break;
      case Spacing::logarithmic:
        value = std::pow(10.0, std::log10(lo) + step * j);
        break;
      case Spacing::mirrored:
        value = -std::pow(10.0, std::log10(-lo) + step * j);
        break;
    }
    // Rounding of the logarithms must not carry a value past a bound.
    values[static_cast<std::size_t>(j - 1)] = std::clamp(value, lo, hi);
  }
  return values;
}

// Each depth fixes the value of one variable in cursor, and only the deepest writes rows. The
// caller must provide as many rows from row on as the product of the counts.
void Grid_combinations(const std::vector<std::vector<double>>& grid_values,
                       const std::vector<std::int32_t>& grid_counts,
                       std::vector<std::int32_t>& cursor, std::int32_t& row, std::int32_t depth,
                       std::int32_t nb_variables, std::vector<std::vector<double>>& start_rows) {
  const auto d = static_cast<std::size_t>(depth);
  // Restarting at 0 on each entry makes the deeper variables run through all their values again
  // for each value of this one.
  for (cursor[d] = 0; cursor[d] < grid_counts[d]; ++cursor[d]) {
    if (depth + 1 < nb_variables) {
      Grid_combinations(grid_values, grid_counts, cursor, row, depth + 1, nb_variables,
                        start_rows);
      continue;
    }
    std::vector<double>& target = start_rows[static_cast<std::size_t>(row)];
    for (std::size_t w = 0; w < static_cast<std::size_t>(nb_variables); ++w) {
      target[w] = grid_values[w][static_cast<std::size_t>(cursor[w])];
    }
    ++row;
  }
}

void Initial_positions(const Data_analyse& job, std::vector<Swarm>& Swarms, Random_source& random) {
  const auto per_swarm = static_cast<std::int32_t>(job.Nb_Parti_par_Swarm_Initial);
  const std::int32_t nb_rows = per_swarm * static_cast<std::int32_t>(job.Nb_Swarm_Initial);
  const std::size_t nb_var = job.nb_Var;
  if (nb_rows <= 0) {
    return;
  }

  const std::vector<std::int32_t> counts = Grid_counts(job, nb_rows);
  std::vector<std::vector<double>> grid(nb_var);
  std::int64_t product = 1;
  for (std::size_t v = 0; v < nb_var; ++v) {
    grid[v] = Grid_values(job.All_val_Min[v], job.All_val_Max[v], counts[v], job.Val_variable[v]);
    product *= counts[v];
  }

  std::vector<std::vector<double>> rows(static_cast<std::size_t>(nb_rows),
                                        std::vector<double>(nb_var, 0.0));
  std::int32_t grid_rows = 0;
  // The grid is written only if it fits into the rows; otherwise every row is random. Without
  // variables the recursion would read cursor[0] of an empty vector.
  if (nb_var > 0 && product <= nb_rows) {
    std::vector<std::int32_t> cursor(nb_var, 0);
    Grid_combinations(grid, counts, cursor, grid_rows, 0, static_cast<std::int32_t>(nb_var), rows);
  }

  const auto nb_random = static_cast<std::size_t>(nb_rows - grid_rows);
  // One fraction per variable, fixed ones included, so the number of draws depends on the number
  // of random rows but not on which variables are free.
  std::vector<float> fractions(nb_random * nb_var);
  for (float& fraction : fractions) {
    fraction = random.Draw_float(random.Draw_0_100);
  }
  for (std::size_t i = 0; i < nb_random; ++i) {
    std::vector<double>& target = rows[static_cast<std::size_t>(grid_rows) + i];
    for (std::size_t v = 0; v < nb_var; ++v) {
      const double lo = job.All_val_Min[v];
      const double hi = job.All_val_Max[v];
      if (!job.Val_variable[v]) {
        target[v] = lo;
        continue;
      }
      // A draw of 25 between bounds 2 and 10 gives 2 + 0.25 * 8 = 4. The tests below stop rounding
      // from leaving the box.
      double value = lo + static_cast<double>(fractions[i * nb_var + v] / 100.0F) * (hi - lo);
      if (value < lo) {
        value = lo;
      } else if (value > hi) {
        value = hi;
      }
      target[v] = value;
    }
  }

  std::vector<std::int32_t> order(static_cast<std::size_t>(nb_rows));
  std::iota(order.begin(), order.end(), 0);
  // Shuffles by swapping each entry with one at or before it. Grid rows that follow each other
  // differ mostly in the last variables, so without this a swarm would start on a narrow slice of
  // the grid.
  for (std::int32_t i = 1; i < nb_rows; ++i) {
    Uniform_draw pick(0U, static_cast<std::uint32_t>(i));
    const auto j = static_cast<std::int32_t>(pick(random.generator));
    if (j != i) {
      std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
    }
  }

  for (std::int32_t s = 0; s < static_cast<std::int32_t>(job.Nb_Swarm_Initial); ++s) {
    for (std::int32_t p = 0; p < per_swarm; ++p) {
      // As order is a permutation, each row goes to exactly one particle: with 5 per swarm,
      // particle 3 of swarm 2 takes order[13].
      const auto row = static_cast<std::size_t>(order[static_cast<std::size_t>(s * per_swarm + p)]);
      Swarms[static_cast<std::size_t>(s)].Particles[static_cast<std::size_t>(p)].Position =
          rows[row];
    }
  }
}

void Initial_population(std::vector<Swarm>& Swarms, const std::vector<double>& Range,
                        std::int32_t& Nb_alive_swarms, Type_counts& Nb_swarms_by_type,
                        double& Best_G_error, const Data_analyse& job, Random_source& random,
                        const Parallel_evaluation& evaluation) {
  const std::uint32_t nb_initial = job.Nb_Swarm_Initial;
  const std::uint32_t per_swarm = job.Nb_Parti_par_Swarm_Initial;
  const std::size_t nb_var = job.nb_Var;

  for (std::uint32_t s = 0; s < nb_initial; ++s) {
    Swarm& swarm = Swarms[s];
    // The first half keeps type false and takes the odd swarm: of 5 swarms, 0 to 2 are false, 3
    // and 4 true.
    if (s > (nb_initial - 1U) / 2U) {
      swarm.Type_swarm = true;
      swarm.Constriction = job.Const_constriction[1];
      ++Nb_swarms_by_type[1];
    } else {
      swarm.Type_swarm = false;
      // A factor of 1 leaves the velocity unscaled in Move_particle.
      swarm.Constriction = 1.0F;
      ++Nb_swarms_by_type[0];
    }
    ++Nb_alive_swarms;
    // A particle may cross the whole box in one move, while the zero width of a fixed variable
    // allows no speed.
    swarm.Vmax = Range;
    swarm.Nb_Parti_Morte = 0;
    swarm.Nb_Parti_Vivante = 0;
    swarm.Nb_Tour_depuis_Purge = 0;
    swarm.Nb_Tour_Vivant = 0;
    swarm.Alive = true;
    swarm.Social = job.Const_social[1];
    swarm.Cognitive = job.Const_cognitive[1];

    // Lays out all the initial swarms again on each turn, those already evaluated included: with 3
    // swarms, swarm 0 ends on the third layout while its bests belong to the first. Each call also
    // draws, so taking it out of the loop would change every later value.
    Initial_positions(job, Swarms, random);

    for (std::uint32_t p = 0; p < per_swarm; ++p) {
      Particle& particle = swarm.Particles[p];
      for (std::size_t v = 0; v < nb_var; ++v) {
        if (!job.Val_variable[v]) {
          continue;
        }
        const float d = random.Draw_float(random.Draw_0_200000);
        // Maps the draw to a signed share of Vmax: 0 gives -1, 100000 gives 0 and 150000 gives
        // 0.5.
        const float u = (d - 100000.0F) / 100000.0F;
        double velocity = static_cast<double>(u) * swarm.Vmax[v];
        if (velocity < -swarm.Vmax[v]) {
          velocity = -swarm.Vmax[v];
        } else if (velocity > swarm.Vmax[v]) {
          velocity = swarm.Vmax[v];
        }
        particle.Velocity[v] = velocity;
      }
      particle.Social = Spread_coefficient(job.Const_social, job.Pourcent_Mutation_Genesis, random);
      particle.Cognitive =
          Spread_coefficient(job.Const_cognitive, job.Pourcent_Mutation_Genesis, random);
    }
    // Before the next swarm's start positions overwrite these.
    Evaluate_particles(Swarms, static_cast<std::int32_t>(s), 0, static_cast<std::int32_t>(per_swarm),
                       job, evaluation);

    for (std::uint32_t p = 0; p < per_swarm; ++p) {
      Particle& particle = swarm.Particles[p];
      particle.Best_position = particle.Position;
      particle.Best_error = particle.Error;
      // The first particle sets the swarm's best whatever the slot held before; later ones must be
      // strictly better.
      if (p == 0 || particle.Best_error < swarm.Best_error) {
        swarm.Best_position = particle.Position;
        swarm.Best_error = particle.Best_error;
      }
      // Replaces the caller's 0.0, which no positive error could beat, with a real error to
      // compare against.
      if (s == 0 && p == 0) {
        Best_G_error = particle.Best_error;
        swarm.Has_best_G = true;
      }
      ++swarm.Nb_Parti_Vivante;
      particle.Alive = true;
    }

    if (swarm.Best_error < Best_G_error) {
      Best_G_error = swarm.Best_error;
      // The old mark is cleared wherever it is, so that one swarm alone carries it; Set_up_run
      // copies the first marked swarm it finds. On a tie the earlier swarm keeps the mark.
      for (std::uint32_t q = 0; q < nb_initial; ++q) {
        Swarms[q].Has_best_G = false;
      }
      swarm.Has_best_G = true;
    }
    // The remaining places stay allocated but dead, as room for later births.
    for (std::size_t p = per_swarm; p < swarm.Particles.size(); ++p) {
      swarm.Particles[p].Alive = false;
    }
  }

  // Likewise the remaining swarm slots are left free for genesis.
  for (std::size_t s = nb_initial; s < Swarms.size(); ++s) {
    Swarms[s].Alive = false;
    for (Particle& particle : Swarms[s].Particles) {
      particle.Alive = false;
    }
  }
}

}  // namespace Tessel
