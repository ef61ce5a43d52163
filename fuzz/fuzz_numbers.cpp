// The number parser and formatter in four locales: the readers agree with each other, a formatted
// value reads back, and in the point locale plain decimal text reads as the C library reads it.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "store/numbers.h"

using namespace Brenvale;
using Brenvale::fuzz::Check;

namespace {

Number_locale pick_locale(std::uint8_t which) {
  switch (which % 4) {
    case 0: return Point_locale();
    case 1: return Comma_locale();
    case 2: {  // French: comma decimals, a narrow no-break space between groups, a true minus sign
      Number_locale l = Comma_locale();
      l.Group_separator = "\xE2\x80\xAF";
      l.Negative_sign = "\xE2\x88\x92";
      l.Negative_infinity_symbol = "\xE2\x88\x92" "Infinity";
      return l;
    }
    default: {  // no grouping at all, and a two-character decimal separator
      Number_locale l = Point_locale();
      l.Group_separator = "";
      l.Decimal_separator = "::";
      return l;
    }
  }
}

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Plain decimal text as strtod reads it in the C locale: sign, digits, point, exponent; no groups.
bool plain_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !digit(s[i])) return false;
    while (i < s.size() && digit(s[i])) ++i;
  }
  return i == s.size();
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Brenvale::fuzz::Input in(data, size);
  const std::uint8_t which = in.byte();
  const Number_locale locale = pick_locale(which);
  const std::string text = in.rest();

  const auto d = Parse_double(text, locale);
  const auto f = Parse_single(text, locale);
  const auto u = Parse_unsigned(text, locale);
  const auto i = Parse_int32(text, locale);

  if (f) {
    Check(d.has_value(), "a single reads where the double does not");
    Check(same(static_cast<double>(*f), static_cast<double>(static_cast<float>(*d))), "single differs from double");
  } else if (d) {
    // A single is finite: NaN and the infinities read as doubles only.
    Check(!std::isfinite(*d) || std::fabs(*d) > static_cast<double>(FLT_MAX), "double in single range refused as single");
  }
  if (u) Check(d && *d == static_cast<double>(*u), "unsigned differs from double");
  if (i) Check(d && *d == static_cast<double>(*i), "int32 differs from double");
  if (u && i) Check(static_cast<std::int64_t>(*u) == *i, "unsigned differs from int32");

  if (d && std::isfinite(*d)) {
    const std::string exact = Format_general(*d, 17, locale);
    const auto back = Parse_double(exact, locale);
    Check(back && *back == *d, "17 significant digits do not read back exactly");
    const auto shown = Parse_double(Format_double(*d, locale), locale);
    // Within 15 digits of the top of the range the rounded text lies above it and cannot read back.
    if (std::fabs(*d) < 1.79769313486231e308) {
      Check(shown && (*d == 0.0 || std::fabs(*shown - *d) <= std::fabs(*d) * 1e-14), "15 digits do not read back");
    }
    if (f) Check(Parse_single(Format_single(*f, locale), locale).has_value(), "formatted single does not read");
  }
  if (d && !std::isfinite(*d)) {
    const auto back = Parse_double(Format_double(*d, locale), locale);
    Check(back && same(*back, *d), "NaN or infinity does not read back");
  }

  if (which % 4 == 0) {
    std::string_view s(text);
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    if (plain_decimal(s)) {
      const std::string copy(s);
      errno = 0;
      const double c = std::strtod(copy.c_str(), nullptr);
      const bool range = errno == ERANGE;
      if (std::isinf(c)) {
        Check(!d.has_value(), "a value above the double range reads as a number");
      } else {
        Check(d.has_value(), "plain decimal text within range does not read");
        Check(*d == c || (range && *d == 0.0 && std::fabs(c) < DBL_MIN), "plain decimal reads differently from strtod");
      }
    }
  }
  return 0;
}
