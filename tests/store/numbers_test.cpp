/*
 * Checks the conversion between text and numbers under a point and a comma convention: parsing to
 * doubles, singles and whole numbers, formatting back, and choosing the locale from the program or
 * its environment. The larger tests are tables run by one loop, where a scoped trace names the
 * failing row and an empty optional means that the text must be refused. The round-trip tests hand
 * formatted text back to the parser under the same locale. The locale tests change environment
 * variables, which the whole process shares, so their fixture saves and restores the three it
 * works on.
 */
#include "store/numbers.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

enum class Loc { point, comma };

// Both locales are built once, on the first call, and handed out by reference, so a table row can
// name its locale with a plain enum value.
const Number_locale& locale_of(Loc l) {
  static const Number_locale point = Point_locale();
  static const Number_locale comma = Comma_locale();
  return l == Loc::point ? point : comma;
}

struct Double_case {
  Loc locale;
  const char* text;
  std::optional<double> expected;  // NaN compares as NaN
};

// The range is judged on the whole value, not on the exponent alone: 123456789e300 is about
// 1.23e308 and fits, while the same digits with e301 make about 1.23e309 and are refused. In the
// same way a zero with a huge exponent is still zero. Too large is refused, but too small reads as
// zero.
TEST(ParseDouble, ReadsTheLocaleConventionsAndRefusesTheRest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Double_case cases[] = {
      {Loc::point, "1.5", 1.5},
      {Loc::point, " \t-2.5e3 \r", -2500.0},
      {Loc::point, "+1.25E-2", 0.0125},
      {Loc::point, "1,234.5", 1234.5},
      {Loc::point, "123,456.5", 123456.5},  // a first group of exactly three digits
      {Loc::point, "-123,456,789.25", -123456789.25},
      {Loc::point, "1,5", std::nullopt},  // the comma groups digits here, by threes only
      {Loc::point, "12,345,678", 12345678.0},
      {Loc::point, "1234,567", std::nullopt},  // a first group of more than three
      {Loc::point, "1,2345", std::nullopt},
      {Loc::point, "1,234e3", std::nullopt},  // no grouping beside an exponent
      {Loc::point, "0,729", std::nullopt},    // nor before a leading zero
      {Loc::point, ".5", 0.5},
      {Loc::point, "5.", 5.0},
      {Loc::point, "NaN", nan},
      {Loc::point, "nan", nan},
      {Loc::point, "Infinity", inf},
      {Loc::point, "-Infinity", -inf},
      {Loc::point, "1.7976931348623157e308", 1.7976931348623157e308},
      {Loc::point, "4.9e-324", 4.9e-324},
      {Loc::point, "1e-400", 0.0},  // too small to hold: zero
      {Loc::point, "0.000e999999999999", 0.0},
      {Loc::point, "1.8e308", std::nullopt},  // outside the double range
      {Loc::point, "-1e400", std::nullopt},
      {Loc::point, "123456789e301", std::nullopt},
      {Loc::point, "123456789e300", 1.23456789e308},
      {Loc::point, "0.0000001e-317", 0.0},
      {Loc::point, "", std::nullopt},
      {Loc::point, "   ", std::nullopt},
      {Loc::point, "abc", std::nullopt},
      {Loc::point, "Time", std::nullopt},
      {Loc::point, "1.5.2", std::nullopt},
      {Loc::point, "1 5", std::nullopt},
      {Loc::point, ".", std::nullopt},
      {Loc::point, "-", std::nullopt},
      {Loc::point, "1e", std::nullopt},
      {Loc::point, "1e+", std::nullopt},
      {Loc::point, ",5", std::nullopt},
      {Loc::point, "5,", std::nullopt},
      {Loc::point, "1.5-", std::nullopt},
      {Loc::point, "0x10", std::nullopt},
      {Loc::comma, "1,5", 1.5},
      {Loc::comma, "-0,001", -0.001},
      {Loc::comma, "1.234,5", 1234.5},
      {Loc::comma, "1,5e-3", 0.0015},
      {Loc::comma, "1.5", std::nullopt},  // the point groups digits here, by threes only
      {Loc::comma, "6.6431", std::nullopt},  // a point-locale measurement is refused, not read as 66431
      {Loc::comma, "3.5", std::nullopt},
      {Loc::comma, "1.0e-8", std::nullopt},  // not 1e-7
      {Loc::comma, "1.000", 1000.0},
      {Loc::comma, "-12.345.678,25", -12345678.25},
      {Loc::comma, "1e-8", 1e-8},
      {Loc::comma, "1,5,2", std::nullopt},
      {Loc::comma, "NaN", nan},
  };
  for (const Double_case& c : cases) {
    SCOPED_TRACE(std::string(c.locale == Loc::point ? "point: " : "comma: ") + "'" + c.text + "'");
    const auto got = Parse_double(c.text, locale_of(c.locale));
    // This must stop the test on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    // The assertion has shown the two to agree, so here both are empty and the row is done.
    if (!got) continue;
    // NaN is unequal even to itself, so a NaN row would fail the comparison below. The infinite
    // rows can use it, as equal infinities compare equal.
    if (std::isnan(*c.expected)) {
      EXPECT_TRUE(std::isnan(*got));
    } else {
      EXPECT_DOUBLE_EQ(*got, *c.expected);
    }
  }
}

// Both signs take three bytes each in UTF-8, so the parser has to match separators as strings, not
// as single characters. The first text reads as minus, 1, group separator, 234, comma, 5, which
// gives -1234.5. The locale's negative sign replaces the ASCII hyphen, so "-2" is refused.
TEST(ParseDouble, ReadsMultiByteSeparatorsAndSigns) {
  Number_locale french = Comma_locale();
  french.Group_separator = "\u202f";
  french.Negative_sign = "\u2212";
  EXPECT_EQ(Parse_double("\u22121\u202f234,5", french), -1234.5);
  EXPECT_EQ(Parse_double("-2", french), std::nullopt);
}

TEST(ParseSingle, RefusesNumbersOutsideTheSingleRange) {
  const Number_locale point = Point_locale();
  EXPECT_EQ(Parse_single("3.4e38", point), 3.4e38f);
  EXPECT_EQ(Parse_single("-3.4e38", point), -3.4e38f);
  EXPECT_EQ(Parse_single("3.5e38", point), std::nullopt);
  EXPECT_EQ(Parse_single("-1e39", point), std::nullopt);
  // The largest single as usually written lies a little above its exact value and still reads;
  // only a value that would round past it is outside the range.
  const float largest = std::numeric_limits<float>::max();
  EXPECT_EQ(Parse_single("3.4028235e38", point), largest);
  EXPECT_EQ(Parse_single("-3.40282347e+38", point), -largest);
  EXPECT_EQ(Parse_single("3,4028235e38", Comma_locale()), largest);
  // The largest single is about 3.40282347e38, and values from about 3.40282357e38 upwards round
  // past it. So 3.4028235e38 still reads above, while 3.4028236e38 does not.
  EXPECT_EQ(Parse_single("3.4028236e38", point), std::nullopt);
  // Too small for a single is no error: the result is zero, as it is for doubles.
  EXPECT_EQ(Parse_single("1e-50", point), 0.0f);
  EXPECT_EQ(Parse_single("0,729", Comma_locale()), 0.729f);
  // Not finite: a NaN setting would pass every rule, as no comparison with it fails.
  EXPECT_EQ(Parse_single("NaN", point), std::nullopt);
  EXPECT_EQ(Parse_single("Infinity", point), std::nullopt);
  EXPECT_EQ(Parse_single("-Infinity", point), std::nullopt);
  EXPECT_EQ(Parse_single("x", point), std::nullopt);
}

// In the rows that expect a note, the text holds the other convention's decimal sign, and the note
// names the one this locale takes: "0,729" under the point locale yields ".". A text without a
// separator yields an empty string.
TEST(NumberSeparatorNote, NamesTheDecimalSeparatorOnlyForTextsWithASeparator) {
  struct Case {
    Loc locale;
    const char* text;
    std::string note;
  };
  const Case cases[] = {
      {Loc::comma, "6.6431", " (decimal separator in this locale: \",\")"},
      {Loc::comma, "1.0e-8", " (decimal separator in this locale: \",\")"},
      {Loc::point, "0,729", " (decimal separator in this locale: \".\")"},
      {Loc::point, "abc", ""},
      {Loc::comma, "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Number_separator_note(c.text, locale_of(c.locale)), c.note);
  }
}

struct Whole_case {
  const char* text;
  std::optional<std::uint32_t> as_unsigned;
  std::optional<std::int32_t> as_int32;
};

// The rows around the limits separate the two types: 4294967295 fits only the unsigned one, -1 and
// -2147483648 only the signed one, and "-0" is accepted by both.
TEST(ParseWhole, TakesDigitsWithOptionalSignAndBlanksOnly) {
  const Whole_case cases[] = {
      {"0", 0u, 0},
      {" +7 ", 7u, 7},
      {"\t42\r", 42u, 42},
      {"-0", 0u, 0},
      {"-1", std::nullopt, -1},
      {"4294967295", 4294967295u, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      {"2147483647", 2147483647u, 2147483647},
      {"-2147483648", std::nullopt, std::numeric_limits<std::int32_t>::min()},
      {"-2147483649", std::nullopt, std::nullopt},
      {"12.5", std::nullopt, std::nullopt},
      {"1,000", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
  };
  for (const Whole_case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    // Each row must give the same result in both locales. So "1,000" is refused even where the
    // comma groups digits: whole numbers take no grouping.
    for (Loc l : {Loc::point, Loc::comma}) {
      EXPECT_EQ(Parse_unsigned(c.text, locale_of(l)), c.as_unsigned);
      EXPECT_EQ(Parse_int32(c.text, locale_of(l)), c.as_int32);
    }
  }
}

struct Format_case {
  double value;
  // Counts significant digits, not decimal places.
  int digits;
  Loc locale;
  const char* expected;
};

// The scientific form is used when the decimal exponent is below -4 or reaches the digit count.
// With 15 digits, 0.0001 stays fixed and 0.00001 becomes 1E-05; 123456789012345 has exponent 14
// and stays fixed, while 1e15 does not. The exponent is taken after rounding: 9999999.5 at 7
// digits rounds up to 1E+07. The exponent carries a sign and at least two digits, and negative
// zero loses its sign.
TEST(FormatGeneral, FixedOrScientificByExponentWithTrailingZerosDropped) {
  const double inf = std::numeric_limits<double>::infinity();
  const Format_case cases[] = {
      {1e-9, 15, Loc::point, "1E-09"},
      {1.5e20, 15, Loc::point, "1.5E+20"},
      {0.5, 15, Loc::point, "0.5"},
      {95.5, 15, Loc::point, "95.5"},
      {0.00052, 15, Loc::point, "0.00052"},
      {0.0001, 15, Loc::point, "0.0001"},
      {0.00001, 15, Loc::point, "1E-05"},
      {-0.000012345, 15, Loc::point, "-1.2345E-05"},
      {100.0, 15, Loc::point, "100"},
      {123456789012345.0, 15, Loc::point, "123456789012345"},
      {1e15, 15, Loc::point, "1E+15"},
      {1234567890123456.0, 15, Loc::point, "1.23456789012346E+15"},
      {0.1 + 0.2, 15, Loc::point, "0.3"},
      {1e100, 15, Loc::point, "1E+100"},
      {2.5e-300, 15, Loc::point, "2.5E-300"},
      {1234567.0, 7, Loc::point, "1234567"},
      {12345678.0, 7, Loc::point, "1.234568E+07"},
      {9999999.5, 7, Loc::point, "1E+07"},
      {0.0, 15, Loc::point, "0"},
      {-0.0, 15, Loc::point, "0"},
      {-2.5, 15, Loc::comma, "-2,5"},
      {1.25e-7, 15, Loc::comma, "1,25E-07"},
      {1234.5, 15, Loc::comma, "1234,5"},  // no digit grouping in the general format
      {std::numeric_limits<double>::quiet_NaN(), 15, Loc::point, "NaN"},
      {inf, 15, Loc::point, "Infinity"},
      {-inf, 15, Loc::comma, "-Infinity"},
  };
  for (const Format_case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Format_general(c.value, c.digits, locale_of(c.locale)), c.expected);
  }
}

TEST(FormatGeneral, SinglesUseSevenDigitsAndDoublesFifteen) {
  const Number_locale point = Point_locale();
  EXPECT_EQ(Format_single(0.1f, point), "0.1");
  EXPECT_EQ(Format_single(0.729f, point), "0.729");
  EXPECT_EQ(Format_single(3.4028235e38f, point), "3.402823E+38");
  // The single 0.1f widened to double is not 0.1, and fifteen digits show the difference that
  // seven hide.
  EXPECT_EQ(Format_double(0.1f, point), "0.100000001490116");
  EXPECT_EQ(Format_double(1.0 / 3.0, Comma_locale()), "0,333333333333333");
}

TEST(FormatGeneral, WhatIsWrittenReadsBackInTheSameLocale) {
  for (Loc l : {Loc::point, Loc::comma}) {
    for (double v : {1e-9, -123.456, 6.02214076e23, 0.000123456789012345}) {
      SCOPED_TRACE(v);
      const auto back = Parse_double(Format_double(v, locale_of(l)), locale_of(l));
      ASSERT_TRUE(back.has_value());
      // Fifteen digits cannot restore every double, so a tolerance is needed. Rounding to them is
      // off by at most 5e-15 of the value, which 1e-14 covers; scaling by the value suits
      // magnitudes from 1e-9 to 6e23.
      EXPECT_NEAR(*back, v, std::fabs(v) * 1e-14);
    }
  }
}

// The general format above turns 0.1 + 0.2 into "0.3", which reads back as a different double;
// this one adds digits only until the value survives the trip.
TEST(FormatGeneral, ExactFormatIsTheShortestThatReadsBackAsTheSameDouble) {
  struct Case {
    double value;
    Loc locale;
    const char* expected;
  };
  const Case cases[] = {
      {0.1, Loc::point, "0.1"},  // 15 digits suffice
      {2.771e-08, Loc::comma, "2,771E-08"},
      {0.1 + 0.2, Loc::point, "0.30000000000000004"},  // needs all 17
      {1.0 / 3.0, Loc::comma, "0,3333333333333333"},   // 16
      {-1234.5, Loc::point, "-1234.5"},
      {0.0, Loc::point, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string text = Format_exact(c.value, locale_of(c.locale));
    EXPECT_EQ(text, c.expected);
    // Compares exactly, with no tolerance, since the exact format promises the same double.
    EXPECT_EQ(Parse_double(text, locale_of(c.locale)), c.value);
  }
  // Every double of a spread of magnitudes reads back bit for bit.
  double v = 1.2345678901234567e-30;
  // The negative factor flips the sign at each step, and the 60 values run from about 1e-30 to
  // 2e21, so both signs and both the fixed and the scientific form are covered.
  for (int i = 0; i < 60; ++i, v *= -7.389056098930650) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Parse_double(Format_exact(v, Point_locale()), Point_locale()), v);
  }
}

// Sets or unsets the three variables for one test and puts them back afterwards.
class Environment_locale : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable is stored as an empty optional, to keep it apart from one set to an empty
    // text. The value is copied into a string because the pointer from getenv may not survive a
    // later setenv.
    for (const char* name : names) saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
  }
  void TearDown() override {
    // Relies on saved having the same order as names. It also runs after a failed assertion or a
    // skip in the test body, so the variables do not leak into the next test.
    for (std::size_t i = 0; i < 3; ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
  }
  // A null value unsets the variable, whereas an empty text sets it to empty.
  static void set(const char* name, const char* value) {
    if (value) {
      // The 1 lets setenv overwrite an existing value; with 0 the old one would stay.
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  static constexpr const char* names[3] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  std::vector<std::optional<std::string>> saved;
};

// The C locale has no digit grouping, the point fallback groups with a comma: that tells them apart.
TEST_F(Environment_locale, FirstSetVariableWinsAndAnUnknownLocaleFallsBackToPoint) {
  struct Case {
    const char* lc_all;
    const char* lc_numeric;
    const char* lang;
    const char* group;
  };
  // The second row shows that an unknown name is not passed over: LC_NUMERIC is set, so it decides
  // and gives the point fallback, although LANG names a locale that exists. The third shows that
  // an empty variable counts as unset, so LANG decides there.
  const Case cases[] = {
      {"C", "no_SUCH.locale", "no_SUCH.locale", ""},
      {nullptr, "no_SUCH.locale", "C", ","},
      {"", "", "C", ""},
      {nullptr, nullptr, "POSIX", ""},
      {nullptr, nullptr, "no_SUCH.locale", ","},
      {nullptr, nullptr, nullptr, ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " / " + (c.lc_numeric ? c.lc_numeric : "-") + " / " +
                 (c.lang ? c.lang : "-"));
    set("LC_ALL", c.lc_all);
    set("LC_NUMERIC", c.lc_numeric);
    set("LANG", c.lang);
    const Number_locale l = Number_locale_from_environment();
    EXPECT_EQ(l.Decimal_separator, ".");
    EXPECT_EQ(l.Group_separator, c.group);
  }
}

}  // namespace
}  // namespace Brenvale

// glibc keeps a small string of its own when it loads a locale from LOCPATH; read by LeakSanitizer only.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace Brenvale {
namespace {

// Needs a comma locale: built with localedef into a scratch folder, since machines often have none.
TEST_F(Environment_locale, ALocaleTheProgramHasChosenComesBeforeTheEnvironment) {
  // A folder of this process's own: two builds' tests may run at once, and localedef rewrites it.
  const std::string folder = testing::TempDir() + "numbers_locales_" + std::to_string(getpid());
  const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                              "/de_DE.UTF-8' >/dev/null 2>&1";
  // The two commands are joined by &&, so a failure of either one leads to the skip, as does a
  // machine without localedef.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  // Has to come before setlocale, because glibc looks in this folder when it loads the locale.
  // LANG is set to "C" so that a comma in the result can only come from the program's own choice.
  setenv("LOCPATH", folder.c_str(), 1);
  set("LC_ALL", nullptr);
  set("LC_NUMERIC", nullptr);
  set("LANG", "C");
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  const Number_locale chosen = Number_locale_from_environment();
  // The number locale belongs to the whole process and also changes what C functions such as
  // strtod accept, so it goes back to "C" as soon as the result has been taken.
  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(folder);
  EXPECT_EQ(chosen.Decimal_separator, ",");
  EXPECT_EQ(chosen.Group_separator, ".");
  // Back in "C", the environment decides again.
  EXPECT_EQ(Number_locale_from_environment().Group_separator, "");
}

}  // namespace
}  // namespace Brenvale
