// Reading and writing numbers in the user's locale conventions: the one parser and the one
// formatter of the program. The conventions are a plain value, so any locale can be used anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Brenvale {

// Numeric conventions of a locale; texts are UTF-8.
struct Number_locale {
  std::string Decimal_separator = ".";
  std::string Group_separator = ",";
  std::string Grouping = "\3";  // group sizes as in std::numpunct::grouping(); informative for parsing
  std::string Positive_sign = "+";
  std::string Negative_sign = "-";
  std::string Exponent_symbol = "E";  // written by the formatter; e and E are both read
  std::string NaN_symbol = "NaN";
  std::string Positive_infinity_symbol = "Infinity";
  std::string Negative_infinity_symbol = "-Infinity";
};

// Point decimal separator, comma grouping (as in the C or English locales).
Number_locale Point_locale();

// Comma decimal separator, point grouping (as in the German locale).
Number_locale Comma_locale();

// Conventions of the process's numeric locale when the program has set one other than "C"; otherwise of
// the locale named by LC_ALL, LC_NUMERIC, then LANG (first one set and not empty); the point locale when
// none is set or the named locale is not installed.
Number_locale Number_locale_from_environment();

// The same for a locale name ("" or unknown gives the point locale).
Number_locale Number_locale_named(const std::string& name);

// Decimal floating-point text: optional surrounding white space, an optional leading sign, digits with
// optional group separators between groups of three in the integer part (not with an exponent), an
// optional decimal separator and fraction, an optional exponent (e or E, optional sign, digits), or the
// locale's NaN or infinity symbols (any case).
// Text whose value is outside the double range is not a number; values too small to hold read as zero.
std::optional<double> Parse_double(std::string_view text, const Number_locale& locale);

// A measured value of a curve file or a bound of a model variable: as Parse_double, and refused when
// not finite, since a NaN or an infinite point or bound would make every fit of the curve NaN.
std::optional<double> Parse_measured(std::string_view text, const Number_locale& locale);

// As Parse_double, and refused when not finite or outside the single-precision range: when rounding
// it to single precision would overflow (texts of the largest single, such as 3.4028235e38, read).
std::optional<float> Parse_single(std::string_view text, const Number_locale& locale);

// For a text that did not read and holds a point, a comma or the group separator: a note naming the
// locale's decimal separator, to add to its message; empty otherwise.
std::string Number_separator_note(std::string_view text, const Number_locale& locale);

// Whole number 0 to 4294967295: optional surrounding white space, optional sign, digits only.
std::optional<std::uint32_t> Parse_unsigned(std::string_view text, const Number_locale& locale);

// Whole number -2147483648 to 2147483647, same form as Parse_unsigned.
std::optional<std::int32_t> Parse_int32(std::string_view text, const Number_locale& locale);

// General format with at most significant_digits (1 to 17) significant digits: fixed-point when the
// decimal exponent is above -5 and below significant_digits, otherwise scientific as in 1E-09 or
// 1.5E+20; trailing fraction zeros dropped; the locale's separator, sign, NaN and infinity symbols.
std::string Format_general(double value, int significant_digits, const Number_locale& locale);

// General format of a single-precision value: up to 7 significant digits.
std::string Format_single(float value, const Number_locale& locale);

// General format of a double: up to 15 significant digits.
std::string Format_double(double value, const Number_locale& locale);

// General format with the fewest significant digits (15 to 17) that Parse_double reads back as the same
// value, so a number written for the user loses nothing.
std::string Format_exact(double value, const Number_locale& locale);

}  // namespace Brenvale
