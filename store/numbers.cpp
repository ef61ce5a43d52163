#include "store/numbers.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <system_error>

namespace Brenvale {
namespace {

bool Is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim_blanks(std::string_view s) {
  while (!s.empty() && Is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool Is_digit(char c) { return c >= '0' && c <= '9'; }

bool Starts_with(std::string_view s, std::size_t pos, std::string_view prefix) {
  return !prefix.empty() && s.substr(pos, prefix.size()) == prefix;
}

char Ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Ascii_lower(a[i]) != Ascii_lower(b[i])) return false;
  }
  return true;
}

// Reads an optional leading sign; returns true when negative and advances pos past the sign.
bool Read_sign(std::string_view s, std::size_t& pos, const Number_locale& locale) {
  // The longer sign first, so a sign that begins with the other is not cut short.
  const bool negative_first = locale.Negative_sign.size() >= locale.Positive_sign.size();
  const std::string& first = negative_first ? locale.Negative_sign : locale.Positive_sign;
  const std::string& second = negative_first ? locale.Positive_sign : locale.Negative_sign;
  if (Starts_with(s, pos, first)) {
    pos += first.size();
    return negative_first;
  }
  if (Starts_with(s, pos, second)) {
    pos += second.size();
    return !negative_first;
  }
  return false;
}

std::optional<double> Special_value(std::string_view s, const Number_locale& locale) {
  if (Equal_ignoring_case(s, locale.NaN_symbol)) return std::nan("");
  if (Equal_ignoring_case(s, locale.Positive_infinity_symbol)) return HUGE_VAL;
  if (Equal_ignoring_case(s, locale.Negative_infinity_symbol)) return -HUGE_VAL;
  std::size_t pos = 0;
  const bool negative = Read_sign(s, pos, locale);
  if (pos > 0 && Equal_ignoring_case(s.substr(pos), locale.Positive_infinity_symbol)) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return std::nullopt;
}

// Whole number with optional sign; negative_out tells the sign of a non-zero magnitude.
std::optional<std::uint64_t> Parse_whole(std::string_view text, const Number_locale& locale, bool& negative) {
  const std::string_view s = Trim_blanks(text);
  std::size_t pos = 0;
  negative = Read_sign(s, pos, locale);
  if (pos >= s.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; pos < s.size(); ++pos) {
    if (!Is_digit(s[pos])) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(s[pos] - '0');
    if (value > 0x1'0000'0000ULL) value = 0x1'0000'0000ULL;  // saturates: anything above is out of range
  }
  return value;
}

}  // namespace

Number_locale Point_locale() { return Number_locale{}; }

Number_locale Comma_locale() {
  Number_locale l;
  l.Decimal_separator = ",";
  l.Group_separator = ".";
  return l;
}

Number_locale Number_locale_named(const std::string& name) {
  Number_locale result = Point_locale();
  if (name.empty()) return result;
  locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return result;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char* group = nl_langinfo_l(THOUSEP, loc);
  const char* grouping = nl_langinfo_l(GROUPING, loc);
  if (radix != nullptr && *radix != '\0') result.Decimal_separator = radix;
  result.Group_separator = group != nullptr ? group : "";
  result.Grouping = grouping != nullptr ? grouping : "";
  if (result.Group_separator == result.Decimal_separator) result.Group_separator.clear();
  freelocale(loc);
  return result;
}

Number_locale Number_locale_from_environment() {
  // A program that has chosen its numeric locale itself (setlocale, or a named std::locale::global)
  // reads and writes numbers in that one; one that never chose is still in "C" and follows the user.
  const char* chosen = setlocale(LC_NUMERIC, nullptr);
  if (chosen != nullptr && std::string_view(chosen) != "C" && std::string_view(chosen) != "POSIX") {
    return Number_locale_named(chosen);
  }
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return Number_locale_named(value);
  }
  return Point_locale();
}

namespace {

// A number's canonical text, on the stack for the lengths numbers have: the data reader parses every
// point of every file with it, and a heap string per number cost more than the parse itself.
class Canonical_text {
 public:
  explicit Canonical_text(std::size_t capacity) {
    if (capacity > sizeof small_) {
      large_.resize(capacity);
      data_ = large_.data();
    }
  }
  Canonical_text(const Canonical_text&) = delete;
  Canonical_text& operator=(const Canonical_text&) = delete;

  void push_back(char c) { data_[size_++] = c; }
  char operator[](std::size_t i) const { return data_[i]; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Appends the decimal digits of value, with a minus sign when negative; |value| is at most 1000000.
  void Append_whole(long value) {
    const auto [end, error] = std::to_chars(data_ + size_, data_ + size_ + 8, value);
    (void)error;
    size_ = static_cast<std::size_t>(end - data_);
  }

 private:
  char small_[80];
  std::string large_;
  char* data_ = small_;
  std::size_t size_ = 0;
};

}  // namespace

std::optional<double> Parse_double(std::string_view text, const Number_locale& locale) {
  const std::string_view s = Trim_blanks(text);
  if (s.empty()) return std::nullopt;
  if (auto special = Special_value(s, locale)) return special;

  std::size_t pos = 0;
  const bool negative = Read_sign(s, pos, locale);
  // The canonical form handed to from_chars: digits '.' digits 'e' exponent; at most the text's digits,
  // the point, the 'e' and an exponent of up to eight characters.
  Canonical_text digits(s.size() + 10);
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  long leading_zero_fraction = 0;  // zeros right after the separator while the integer part is zero
  bool integer_is_zero = true;
  // A group separator stands only between groups of three digits (the first may be shorter and does
  // not start with 0): a separator of another locale, as in 6.6431 read under a decimal comma, is
  // refused, not dropped.
  bool grouped = false;
  std::size_t group_digits = 0;
  while (pos < s.size()) {
    if (Is_digit(s[pos])) {
      if (s[pos] != '0') integer_is_zero = false;
      digits.push_back(s[pos++]);
      ++int_digits;
      ++group_digits;
    } else if (int_digits > 0 && Starts_with(s, pos, locale.Group_separator) &&
               pos + locale.Group_separator.size() < s.size() && Is_digit(s[pos + locale.Group_separator.size()]) &&
               !Starts_with(s, pos, locale.Decimal_separator)) {
      // Nobody groups a number that starts with 0: 0,729 is a decimal of the other convention.
      if (grouped ? group_digits != 3 : (group_digits > 3 || digits[0] == '0')) return std::nullopt;
      grouped = true;
      group_digits = 0;
      pos += locale.Group_separator.size();
    } else {
      break;
    }
  }
  if (grouped && group_digits != 3) return std::nullopt;
  if (Starts_with(s, pos, locale.Decimal_separator)) {
    pos += locale.Decimal_separator.size();
    digits.push_back('.');
    bool seen_non_zero = false;
    while (pos < s.size() && Is_digit(s[pos])) {
      if (s[pos] != '0') seen_non_zero = true;
      if (!seen_non_zero) ++leading_zero_fraction;
      digits.push_back(s[pos++]);
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;

  long exponent = 0;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    // Nobody groups the digits of a number written with an exponent: 1.0e-8 under a decimal comma
    // is a point-locale number, not 10e-8.
    if (grouped) return std::nullopt;
    ++pos;
    bool exponent_negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      exponent_negative = s[pos] == '-';
      ++pos;
    } else {
      exponent_negative = Read_sign(s, pos, locale);
    }
    if (pos >= s.size() || !Is_digit(s[pos])) return std::nullopt;
    while (pos < s.size() && Is_digit(s[pos])) {
      exponent = exponent * 10 + (s[pos++] - '0');
      if (exponent > 1'000'000) exponent = 1'000'000;  // far beyond any double; keeps the sum finite
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (pos != s.size()) return std::nullopt;

  digits.push_back('e');
  digits.Append_whole(exponent);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the leading digit decides between overflow (not a number) and underflow (zero).
    long magnitude = exponent;
    if (!integer_is_zero) {
      std::size_t first = 0;
      while (digits[first] == '0') ++first;
      magnitude += static_cast<long>(int_digits - first) - 1;
    } else {
      magnitude -= leading_zero_fraction + 1;
    }
    if (magnitude >= 0) return std::nullopt;
    value = 0.0;
  } else if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> Parse_measured(std::string_view text, const Number_locale& locale) {
  const auto value = Parse_double(text, locale);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<float> Parse_single(std::string_view text, const Number_locale& locale) {
  const auto value = Parse_double(text, locale);
  // A NaN setting passes every rule (no comparison fails) and an infinite one breaks the swarm.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // The range ends where rounding to single precision would overflow, so the largest single as
  // usually written (3.4028235e38, a little above its exact value) still reads.
  constexpr double overflow_threshold = 0x1.ffffffp+127;  // FLT_MAX plus half its last unit
  if (std::isfinite(*value) && std::fabs(*value) > static_cast<double>(FLT_MAX)) {
    if (std::fabs(*value) >= overflow_threshold) return std::nullopt;
    return *value < 0 ? -FLT_MAX : FLT_MAX;
  }
  return static_cast<float>(*value);
}

std::string Number_separator_note(std::string_view text, const Number_locale& locale) {
  const bool has_group = !locale.Group_separator.empty() && text.find(locale.Group_separator) != std::string_view::npos;
  const bool has_other = (locale.Decimal_separator != "." && text.find('.') != std::string_view::npos) ||
                         (locale.Decimal_separator != "," && text.find(',') != std::string_view::npos);
  if (!has_group && !has_other) return {};
  return " (decimal separator in this locale: \"" + locale.Decimal_separator + "\")";
}

std::optional<std::uint32_t> Parse_unsigned(std::string_view text, const Number_locale& locale) {
  bool negative = false;
  const auto value = Parse_whole(text, locale, negative);
  if (!value || *value > 0xFFFF'FFFFULL) return std::nullopt;
  if (negative && *value != 0) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::int32_t> Parse_int32(std::string_view text, const Number_locale& locale) {
  bool negative = false;
  const auto value = Parse_whole(text, locale, negative);
  if (!value) return std::nullopt;
  if (negative) {
    if (*value > 2147483648ULL) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(*value));
  }
  if (*value > 2147483647ULL) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::string Format_general(double value, int significant_digits, const Number_locale& locale) {
  if (std::isnan(value)) return locale.NaN_symbol;
  if (std::isinf(value)) return value > 0 ? locale.Positive_infinity_symbol : locale.Negative_infinity_symbol;
  if (value == 0.0) return "0";  // also for -0: a signed zero means nothing to the reader
  if (significant_digits < 1) significant_digits = 1;
  if (significant_digits > 17) significant_digits = 17;

  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific,
                                    significant_digits - 1);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_pos = sci.find('e');
  std::string mantissa;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') mantissa.push_back(c);
  }
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

  std::string out = value < 0 ? locale.Negative_sign : std::string();
  if (exponent > -5 && exponent < significant_digits) {
    if (exponent >= 0) {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (mantissa.size() <= int_len) {
        out += mantissa;
        out.append(int_len - mantissa.size(), '0');
      } else {
        out += mantissa.substr(0, int_len);
        out += locale.Decimal_separator;
        out += mantissa.substr(int_len);
      }
    } else {
      out += '0';
      out += locale.Decimal_separator;
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += mantissa;
    }
    return out;
  }
  out += mantissa[0];
  if (mantissa.size() > 1) {
    out += locale.Decimal_separator;
    out += mantissa.substr(1);
  }
  out += locale.Exponent_symbol;
  out += exponent < 0 ? locale.Negative_sign : locale.Positive_sign;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

std::string Format_single(float value, const Number_locale& locale) {
  return Format_general(static_cast<double>(value), 7, locale);
}

std::string Format_double(double value, const Number_locale& locale) { return Format_general(value, 15, locale); }

std::string Format_exact(double value, const Number_locale& locale) {
  for (int digits = 15; digits < 17; ++digits) {
    std::string text = Format_general(value, digits, locale);
    const auto back = Parse_double(text, locale);
    if (back && (*back == value || (std::isnan(*back) && std::isnan(value)))) return text;
  }
  return Format_general(value, 17, locale);
}

}  // namespace Brenvale
