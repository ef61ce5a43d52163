/*
 * Builds Number_locale values and routes float and double formatting through Format_general, with
 * 7 as the second argument for float and 15 for double.
 */
#include "params/numbers.h"

namespace Brenvale {

Number_locale Point_locale() { return Number_locale{}; }
Number_locale Comma_locale() {
  // Starts from the default that Point_locale returns, so members other than the two separators
  // stay equal in both.
  Number_locale l;
  l.Decimal_separator = ",";
  l.Group_separator = ".";
  return l;
}
Number_locale Number_locale_from_environment() { return Point_locale(); }
Number_locale Number_locale_named(const std::string&) { return Point_locale(); }
std::optional<double> Parse_double(std::string_view, const Number_locale&) { return std::nullopt; }
std::optional<float> Parse_single(std::string_view, const Number_locale&) { return std::nullopt; }
std::optional<std::uint32_t> Parse_unsigned(std::string_view, const Number_locale&) { return std::nullopt; }
std::optional<std::int32_t> Parse_int32(std::string_view, const Number_locale&) { return std::nullopt; }
std::string Format_general(double, int, const Number_locale&) { return {}; }
// The float widens to double without loss on the way in.
std::string Format_single(float v, const Number_locale& l) { return Format_general(v, 7, l); }
std::string Format_double(double v, const Number_locale& l) { return Format_general(v, 15, l); }

}  // namespace Brenvale
