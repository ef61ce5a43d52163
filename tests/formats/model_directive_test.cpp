// Model directive files written and read back: every bound's value (fractions, powers, unbounded) in the
// user's locale, the terms, the comment on one line, and cells left to the data.
#include "formats/model_directive.h"

#include <limits>

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

namespace K = Tessel::Kinetics;

TEST(Model_directive, WrittenAndReadBackInTheLocale) {
  std::vector<K::Parameter> parameters(4);
  parameters[0].Name = "Kon";
  parameters[1].Name = "Koff";
  parameters[2].Name = "Rmax_1";
  parameters[3].Name = "offset";
  const double inf = std::numeric_limits<double>::infinity();
  // Each pair is Min then Max, while the file's cells put Max first. The values cover fractions,
  // large and small powers of ten, a zero, and a parameter unbounded on both sides.
  const std::vector<K::Parameter_bounds> bounds = {{123.25, 1.5e8}, {2.5e-7, 0.75}, {0.0, 930.5}, {-inf, inf}};
  K::Terms terms;
  terms.Rmax = K::Rmax_scope::Local;
  terms.Offset = K::Offset_term::Global;
  Number_locale point;
  Number_locale comma;
  comma.Decimal_separator = ",";
  comma.Group_separator = ".";
  for (const Number_locale* locale : {&point, &comma}) {
    SCOPED_TRACE(locale->Decimal_separator);
    // The comment holds the two characters that structure the file: '|' parts cells and LF ends a
    // line. Each comes back as one blank, so "first | try" reads "first   try" with three blanks.
    const std::string text = Model_directive_text("1:1", terms, parameters, bounds, "first | try\nagain", *locale);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      // Stopping here also keeps the loop finite: npos + 1 wraps to 0, which would restart the
      // scan from the beginning.
      ASSERT_NE(end, std::string::npos);  // every line ends with LF
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u);
    // Start was left at its default, so no option for it is written; reading the line back yields
    // Continuity.
    EXPECT_EQ(lines[1], "terms | --rmax local --offset global");
    EXPECT_TRUE(lines[3].ends_with("|inf|-inf|first   try again")) << lines[3];
    EXPECT_TRUE(Is_model_directive_first_line(lines[0]));
    const Model_directive_read read = Read_model_directive_lines("d.txt", lines, *locale);
    ASSERT_TRUE(read.Directive) << read.Message;
    const Model_directive& d = *read.Directive;
    EXPECT_EQ(d.Model, "1:1");
    EXPECT_EQ(d.Terms.Rmax, K::Rmax_scope::Local);
    EXPECT_EQ(d.Terms.Offset, K::Offset_term::Global);
    EXPECT_EQ(d.Terms.Start, K::Dissociation_start::Continuity);
    EXPECT_EQ(d.Parameters, (std::vector<std::string>{"Kon", "Koff", "Rmax_1", "offset"}));
    ASSERT_EQ(d.Lines.size(), 1u);
    EXPECT_EQ(d.Lines[0].Comment, "first   try again");
    EXPECT_EQ(d.Lines[0].Line, 4u);
    const std::vector<K::Named_bound> typed = Typed_bounds_of(d, d.Lines[0]);
    ASSERT_EQ(typed.size(), bounds.size());
    for (std::size_t j = 0; j < bounds.size(); ++j) {
      SCOPED_TRACE(parameters[j].Name);
      EXPECT_EQ(typed[j].Name, parameters[j].Name);
      // Exact equality, not a tolerance: the written text must carry enough digits to restore the
      // same double, and infinities compare equal too.
      EXPECT_EQ(typed[j].Min, bounds[j].Min);
      EXPECT_EQ(typed[j].Max, bounds[j].Max);
    }
  }
  // Empty cells leave the parameter to the data; a test type's directive is no model's.
  const Model_directive_read left = Read_model_directive_lines(
      "d.txt", {"model | two state", "terms |", "Kf Max|Kf Min|Kb Max|Kb Min|Comment", "|||1|c", ""}, point);
  // A half-filled pair, Kb Min without Kb Max, refuses the whole directive instead of leaving one
  // side open.
  EXPECT_FALSE(left.Directive);
  EXPECT_EQ(left.Message, "Error: d.txt line 4: Kb Max and Kb Min must both hold a number or both be empty");
  // Both Kf cells are empty, so Kf gets no entry among the typed bounds and Kb comes first, with
  // 0,5 as Max and 0,25 as Min.
  const Model_directive_read empty_cells = Read_model_directive_lines(
      "d.txt", {"model | two state", "terms |", "Kf Max|Kf Min|Kb Max|Kb Min|Comment", "||0,5|0,25|c"}, comma);
  ASSERT_TRUE(empty_cells.Directive) << empty_cells.Message;
  const auto typed = Typed_bounds_of(*empty_cells.Directive, empty_cells.Directive->Lines[0]);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].Name, "Kb");
  EXPECT_EQ(typed[0].Min, 0.25);
  EXPECT_EQ(typed[0].Max, 0.5);
  EXPECT_FALSE(Is_model_directive_first_line("type test | 3"));
}

}  // namespace
}  // namespace Brenvale
