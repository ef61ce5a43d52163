#include "treatment/phase_cut.h"

#include <algorithm>
#include <charconv>

#include "formats/delimited_text.h"

namespace Brenvale {
namespace {

// Beyond this many decimals a number is better written in its shortest form.
constexpr int kMaxDecimals = 20;

bool Inside(double t, double start, const std::optional<double>& end) { return t >= start && (!end || t < *end); }

// A difference of two decimal numbers, written with the decimals of the more precise one so that no
// rounding noise of the subtraction shows (181.14 - 181.04 is 0.10, not 0.09999999999999432).
std::string Difference_text(double a, double b, int extra_decimals) {
  const int decimals = std::max(Fraction_digits(a), Fraction_digits(b)) + extra_decimals;
  if (decimals > kMaxDecimals) return Shortest_text(a - b);
  return Fixed_text(a - b, decimals);
}

// The value of a text this unit wrote, whatever the process's locale.
double Value_of(const std::string& text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A number this unit wrote, in the locale's notation.
void Append_number(std::string& text, const std::string& number, const Number_locale& locale) {
  for (const char c : number) {
    if (c == '.') {
      text += locale.Decimal_separator;
    } else if (c == '-') {
      text += locale.Negative_sign;
    } else {
      text += c;
    }
  }
}

// The point as written, so that X and Y are what a reader of the text gets.
void Add_point(Phase& phase, const std::string& x, const std::string& y, const Number_locale& locale) {
  phase.X.push_back(Value_of(x));
  phase.Y.push_back(Value_of(y));
  Append_number(phase.Text, x, locale);
  phase.Text += '\t';
  Append_number(phase.Text, y, locale);
  phase.Text += '\n';
}

}  // namespace

Curve_cut Cut_curve(const Export_curve& curve, const Cut_windows& windows, const Number_locale& locale) {
  Curve_cut cut;
  const std::size_t n = std::min(curve.X.size(), curve.Y.size());
  if (windows.Baseline_seconds) {
    const double to = windows.Baseline_end.value_or(windows.Assoc_start);
    const double from = to - *windows.Baseline_seconds;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (Inside(curve.X[i], from, to)) {
        sum += curve.Y[i];
        ++count;
      }
    }
    if (count == 0) {
      cut.Problem = Cut_problem::No_baseline;
      return cut;
    }
    cut.Baseline = sum / static_cast<double>(count);
  }
  // The mean has more digits than the responses; three more than each response's own keep the
  // correction far below the instrument's resolution.
  const auto response = [&](double y) {
    if (!cut.Baseline) return Shortest_text(y);
    const int decimals = Fraction_digits(y) + 3;
    return decimals > kMaxDecimals ? Shortest_text(y - *cut.Baseline) : Fixed_text(y - *cut.Baseline, decimals);
  };

  bool any_dissociation = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (Inside(curve.X[i], windows.Dissoc_start, windows.Dissoc_end)) {
      cut.Dissoc_t0 = any_dissociation ? std::min(cut.Dissoc_t0, curve.X[i]) : curve.X[i];
      any_dissociation = true;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double t = curve.X[i];
    if (Inside(t, windows.Assoc_start, windows.Assoc_end)) Add_point(cut.Association, Shortest_text(t), response(curve.Y[i]), locale);
    if (Inside(t, windows.Dissoc_start, windows.Dissoc_end)) {
      Add_point(cut.Dissociation, Difference_text(t, cut.Dissoc_t0, 0), response(curve.Y[i]), locale);
    }
  }
  if (cut.Association.X.empty() || !any_dissociation) {
    cut.Problem = cut.Association.X.empty() ? Cut_problem::No_association : Cut_problem::No_dissociation;
    cut.Association = {};
    cut.Dissociation = {};
  }
  return cut;
}

}  // namespace Brenvale
