#include "treatment/injection_edges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Brenvale {
namespace {

// Responses on each side of a gap: a spike of one or two samples moves neither median.
constexpr std::size_t kSide = 5;
// A step stands out when it is this many robust deviations of the step values from their median.
constexpr double kSignificance = 12.0;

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
  const double spread = 1.4826 * Median(deviations);
  const double threshold = kSignificance * std::max(spread, 1e-300);
  // The median difference of a clean step is flat over the few gaps whose sides the step does not
  // outnumber; the step lies in the middle of that plateau (of gaps nearly as large, of the same sign).
  const auto refined = [&](std::size_t k) {
    const auto large = [&](std::size_t j) {
      return deviations[j] >= 0.9 * deviations[k] && (steps[j] - centre) * (steps[k] - centre) > 0.0;
    };
    std::size_t low = k;
    std::size_t high = k;
    while (low > 0 && k - low < kSide && large(low - 1)) --low;
    while (high + 1 < steps.size() && high - k < kSide && large(high + 1)) ++high;
    return (low + high) / 2 + kSide - 1;  // the gap is between this sample and the next
  };
  const auto gap_time = [&](std::size_t k) {
    const std::size_t i = refined(k);
    return (x[i] + x[i + 1]) / 2.0;
  };

  // The largest step, then the largest one far enough from it to be the other edge.
  const double span = x[n - 1] - x[0];
  const double dt = span / static_cast<double>(n - 1);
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
  // An edge lies somewhere in its gap: a hundredth of the step is resolution enough, and keeps the
  // times' float noise out of the sheet.
  const double resolution = std::pow(10.0, std::floor(std::log10(std::max(dt, 1e-300) / 100.0)));
  const auto rounded = [resolution](double t) { return std::round(t / resolution) * resolution; };
  const double a = rounded(gap_time(*first));
  if (!second) {
    if (a < x[0] + span / 2.0) {
      edges.Start = a;
    } else {
      edges.End = a;
    }
    return edges;
  }
  const double b = rounded(gap_time(*second));
  edges.Start = std::min(a, b);
  edges.End = std::max(a, b);
  return edges;
}

std::vector<Injection_edges> Run_injection_edges(const std::vector<Injection_edges>& cycles, const Injection_edges& run,
                                                 double tolerance) {
  if (cycles.size() < 2 || !run.Start || !run.End) return cycles;
  const auto close = [tolerance](const std::optional<double>& edge, double to) {
    return edge && std::fabs(*edge - to) <= tolerance;
  };
  for (const Injection_edges& e : cycles) {
    if (!close(e.Start, *run.Start) || !close(e.End, *run.End)) return cycles;
  }
  return std::vector<Injection_edges>(cycles.size(), run);
}

}  // namespace Brenvale
