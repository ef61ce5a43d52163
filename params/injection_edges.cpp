/*
 * Locates where a sampled curve jumps to a new level and reports up to two such times as Start and
 * End. Find_injection_edges turns y into differences between neighbouring medians, keeps those far
 * outside their usual scatter, and picks the largest plus a second one far enough away.
 * Run_injection_edges takes the edges of several cycles and gives them one common pair when they
 * agree.
 */
#include "params/injection_edges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Brenvale {
namespace {

// Responses on each side of a gap: a spike of one or two samples moves neither median.
constexpr std::size_t kSide = 5;
// A step stands out when it is this many robust deviations of the step values from their median.
constexpr double kSignificance = 12.0;

// Works on its own copy because nth_element reorders it. For an even count the other middle value
// is the largest of the lower half: {4, 1, 3, 2} has 3 at mid and 2 below it, giving 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  double m = values[mid];
  if (values.size() % 2 == 0) {
    m = (m + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid))) / 2.0;
  }
  return m;
}

double Median_of(const std::vector<double>& y, std::size_t from, std::size_t count) {
  return Median(std::vector<double>(y.begin() + static_cast<std::ptrdiff_t>(from),
                                    y.begin() + static_cast<std::ptrdiff_t>(from + count)));
}

}  // namespace

Injection_edges Find_injection_edges(const std::vector<double>& x, const std::vector<double>& y) {
  Injection_edges edges;
  const std::size_t n = std::min(x.size(), y.size());
  if (n < 4 * kSide) return edges;
  // steps[k] belongs to the gap between samples k + kSide - 1 and k + kSide.
  std::vector<double> steps;
  steps.reserve(n - 2 * kSide + 1);
  for (std::size_t i = kSide; i + kSide <= n; ++i) {
    steps.push_back(Median_of(y, i, kSide) - Median_of(y, i - kSide, kSide));
  }
  const double centre = Median(steps);
  std::vector<double> deviations(steps.size());
  for (std::size_t k = 0; k < steps.size(); ++k) deviations[k] = std::fabs(steps[k] - centre);
  // The factor 1.4826 brings a median absolute deviation to the scale of a standard deviation for
  // normal noise. When over half the steps are equal the spread is 0, and the 1e-300 floor keeps
  // the threshold positive.
  const double spread = 1.4826 * Median(deviations);
  const double threshold = kSignificance * std::max(spread, 1e-300);
  const auto gap_time = [&](std::size_t k) { return (x[k + kSide - 1] + x[k + kSide]) / 2.0; };

  // The largest step, then the largest one far enough from it to be the other edge.
  const double span = x[n - 1] - x[0];
  const double dt = span / static_cast<double>(n - 1);
  // Keeps neighbouring gaps of the same jump from passing as the second edge. 101 samples over a
  // span of 100 give max(20, 5) = 20; 1001 over 1000 give max(20, 50) = 50. x has to ascend, or
  // the span turns negative.
  const double apart = std::max(20.0 * dt, 0.05 * span);
  std::optional<std::size_t> first;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (deviations[k] > threshold && (!first || deviations[k] > deviations[*first])) first = k;
  }
  if (!first) return edges;
  std::optional<std::size_t> second;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (deviations[k] > threshold && std::fabs(gap_time(k) - gap_time(*first)) >= apart &&
        (!second || deviations[k] > deviations[*second])) {
      second = k;
    }
  }
  const double a = gap_time(*first);
  if (!second) {
    // A lone edge is a Start in the first half of the span, and an End from the midpoint on.
    if (a < x[0] + span / 2.0) {
      edges.Start = a;
    } else {
      edges.End = a;
    }
    return edges;
  }
  const double b = gap_time(*second);
  edges.Start = std::min(a, b);
  edges.End = std::max(a, b);
  return edges;
}

std::vector<Injection_edges> Run_injection_edges(const std::vector<Injection_edges>& cycles, double tolerance) {
  if (cycles.size() < 2) return cycles;
  std::vector<double> starts;
  std::vector<double> ends;
  for (const Injection_edges& e : cycles) {
    if (e.Start) starts.push_back(*e.Start);
    if (e.End) ends.push_back(*e.End);
  }
  if (starts.size() != cycles.size() || ends.size() != cycles.size()) return cycles;
  const double start = Median(starts);
  const double end = Median(ends);
  const auto close = [tolerance](const std::vector<double>& values, double m) {
    return std::all_of(values.begin(), values.end(), [&](double v) { return std::fabs(v - m) <= tolerance; });
  };
  // One cycle outside the tolerance leaves all of them unchanged. Starts 100, 101 and 103 with
  // tolerance 2 all become 101.
  if (!close(starts, start) || !close(ends, end)) return cycles;
  return std::vector<Injection_edges>(cycles.size(), Injection_edges{start, end});
}

}  // namespace Brenvale
