/*
 * Turns one set of parameter bounds into directive text, and turns such text back into a
 * Model_directive. Both directions share the inf and -inf spellings and the field layout, so a
 * change to one must be matched in the other. Reading goes strictly from the top: the model line,
 * the terms, the header, then the rows, whose cells are matched to the header by position. The
 * first error ends the read with a message giving its line. Typed_bounds_of then turns one row
 * into named bounds.
 */
#include "formats/model_directive.h"

#include <cmath>
#include <limits>

#include "formats/text_file.h"

namespace Brenvale {
namespace {

constexpr std::size_t kHeader_line = 3;

// Infinities are spelled out before Format_double is reached, so Bound_value can match the same
// words whatever the locale.
std::string Bound_text(double value, const Number_locale& locale) {
  if (value == std::numeric_limits<double>::infinity()) return "inf";
  if (value == -std::numeric_limits<double>::infinity()) return "-inf";
  return Format_double(value, locale);
}

// Only the exact words inf and -inf give an unbounded side; any other text that parses to a
// non-finite number counts as no number.
std::optional<double> Bound_value(std::string_view text, const Number_locale& locale) {
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  const auto value = Parse_measured(text, locale);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The comment is the last field of a one-line row, so a | in it would look like another field and
// a line break like another row. Characters are swapped one for one: "a|b" becomes "a b".
std::string One_line(std::string text) {
  for (char& c : text) {
    if (c == '|' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The text after "NAME |" of a line whose first field is name, or none.
std::optional<std::string> Field_after(std::string_view line, std::string_view name) {
  const std::vector<std::string_view> fields = Split_directive_fields(line, 2);
  if (fields.size() != 2 || fields[0] != name) return std::nullopt;
  return std::string(fields[1]);
}

}  // namespace

// An empty name still counts here, so that Read_model_directive_lines gets the file and reports
// the missing name.
bool Is_model_directive_first_line(std::string_view line) {
  // A byte-order mark is gone once the line is decoded.
  return Field_after(line, "model").has_value();
}

bool Is_model_directive_file(const std::string& path) {
  Input_text_file in;
  if (!Open_text_file(path, in)) return false;
  Text_line_reader reader(in);
  std::string first;
  return reader.Next_line(first) && Is_model_directive_first_line(first);
}

// Header and values grow in the same loop, Max before Min, which keeps each value under its name.
// One parameter Kon with bounds 100 to 1e+08 gives "Kon Max|Kon Min|Comment" over "1e+08|100|" and
// the comment.
std::string Model_directive_text(const std::string& model, const Tessel::Kinetics::Terms& terms,
                                 const std::vector<Tessel::Kinetics::Parameter>& parameters,
                                 const std::vector<Tessel::Kinetics::Parameter_bounds>& bounds,
                                 const std::string& comment, const Number_locale& locale) {
  std::string text = "model | " + model + "\n";
  text += "terms | " + Tessel::Kinetics::Terms_text(terms) + "\n";
  std::string values;
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    text += parameters[j].Name + " Max|" + parameters[j].Name + " Min|";
    // When bounds is shorter than parameters, the remaining parameters fall back to their own Min
    // and Max. The braces take Min first, the reverse of the file's order.
    const Tessel::Kinetics::Parameter_bounds bound =
        j < bounds.size() ? bounds[j] : Tessel::Kinetics::Parameter_bounds{parameters[j].Min, parameters[j].Max};
    values += Bound_text(bound.Max, locale) + "|" + Bound_text(bound.Min, locale) + "|";
  }
  text += "Comment\n" + values + One_line(comment) + "\n";
  return text;
}

Model_directive_read Read_model_directive_lines(const std::string& path, const std::vector<std::string>& lines,
                                                const Number_locale& locale) {
  Model_directive_read read;
  // Directive is set only at the very end, so a result returned through here holds a message and
  // no directive.
  const auto fail = [&](std::size_t line, const std::string& what) {
    read.Message = "Error: " + path + " line " + std::to_string(line) + ": " + what;
    return read;
  };
  // Blank lines at the end are dropped so that they aren't read as rows; one between rows is still
  // split and checked like any row.
  std::size_t count = lines.size();
  while (count > 0 && lines[count - 1].find_first_not_of(" \t") == std::string::npos) --count;

  Model_directive directive;
  const std::optional<std::string> model = count >= 1 ? Field_after(lines[0], "model") : std::nullopt;
  if (!model || model->empty()) return fail(1, "expected \"model | NAME\"");
  directive.Model = *model;

  const std::optional<std::string> terms = count >= 2 ? Field_after(lines[1], "terms") : std::nullopt;
  if (!terms) return fail(2, "expected \"terms | \" and the terms as options, such as \"terms | --rmax local\"");
  std::vector<std::string> words;
  for (std::size_t at = 0; at < terms->size();) {
    const std::size_t begin = terms->find_first_not_of(' ', at);
    if (begin == std::string::npos) break;
    // The last word has no blank after it, so npos is cut to the size. In "--rmax local" the words
    // span 0 to 6 and 7 to 12.
    const std::size_t end = std::min(terms->find(' ', begin), terms->size());
    words.push_back(terms->substr(begin, end - begin));
    at = end;
  }
  // Options and choices come in pairs, so an odd count leaves the last word without a partner. No
  // words at all passes and keeps the default terms.
  if (words.size() % 2 != 0) return fail(2, words.back() + " needs its choice");
  for (std::size_t w = 0; w < words.size(); w += 2) {
    if (const auto message = Tessel::Kinetics::Set_term(words[w], words[w + 1], directive.Terms))
      return fail(2, *message);
  }

  if (count < kHeader_line)
    return fail(kHeader_line, "expected the header: NAME Max|NAME Min for each parameter, then Comment");
  const std::vector<std::string_view> header = Split_directive_fields(lines[kHeader_line - 1]);
  // Two fields per parameter plus Comment make the count odd: 2 parameters give 5 fields. An empty
  // header has an even count, so back() is not reached for it.
  if (header.size() % 2 != 1 || header.back() != "Comment") {
    return fail(kHeader_line, "expected the header: NAME Max|NAME Min for each parameter, then Comment");
  }
  for (std::size_t c = 0; c + 1 < header.size(); c += 2) {
    const std::string_view max = header[c];
    const std::string_view min = header[c + 1];
    // The suffixes are 4 characters long, and a size above 4 demands a name before them. "Kon Max"
    // and "Kon Min" both leave "Kon"; a Min before its Max, or two different names, is refused.
    const bool paired = max.size() > 4 && max.ends_with(" Max") && min.size() > 4 && min.ends_with(" Min") &&
                        max.substr(0, max.size() - 4) == min.substr(0, min.size() - 4);
    if (!paired) {
      return fail(kHeader_line,
                  "expected NAME Max|NAME Min, found \"" + std::string(max) + "|" + std::string(min) + "\"");
    }
    const std::string name(max.substr(0, max.size() - 4));
    // Bounds are later passed on by name, so a repeated name would give one parameter two ranges.
    for (const std::string& seen : directive.Parameters) {
      if (seen == name) return fail(kHeader_line, name + " is named twice");
    }
    directive.Parameters.push_back(name);
  }

  for (std::size_t l = kHeader_line; l < count; ++l) {
    const std::size_t number = l + 1;
    const std::vector<std::string_view> cells = Split_directive_fields(lines[l], header.size());
    if (cells.size() != header.size()) {
      return fail(number, "expected " + std::to_string(header.size()) +
                              " fields separated by |, as the header has, found " + std::to_string(cells.size()));
    }
    Model_directive_line line;
    line.Line = number;
    for (std::size_t j = 0; j < directive.Parameters.size(); ++j) {
      const std::string& name = directive.Parameters[j];
      // Parameter j owns cells 2j and 2j + 1, so the third parameter (j = 2) reads cells 4 and 5.
      const std::string_view max_text = cells[2 * j];
      const std::string_view min_text = cells[2 * j + 1];
      if (max_text.empty() != min_text.empty()) {
        return fail(number, name + " Max and " + name + " Min must both hold a number or both be empty");
      }
      if (max_text.empty()) {
        // An empty entry is still added, to keep Max and Min in step with Parameters by index.
        line.Max.emplace_back();
        line.Min.emplace_back();
        continue;
      }
      const auto max = Bound_value(max_text, locale);
      if (!max) return fail(number, name + " Max is not a number: " + std::string(max_text));
      const auto min = Bound_value(min_text, locale);
      if (!min) return fail(number, name + " Min is not a number: " + std::string(min_text));
      // Equal finite bounds pass, as do -inf to inf. The negated test also refuses unordered
      // values, and the two infinity tests refuse inf|inf and -inf|-inf, which are in order but
      // contain no finite value.
      if (!(*min <= *max) || *min == std::numeric_limits<double>::infinity() ||
          *max == -std::numeric_limits<double>::infinity()) {
        return fail(number, name + " Max must not be below " + name + " Min, and the range must hold a value");
      }
      line.Max.push_back(max);
      line.Min.push_back(min);
    }
    line.Comment = std::string(cells.back());
    directive.Lines.push_back(std::move(line));
  }
  if (directive.Lines.empty()) return fail(kHeader_line + 1, "expected a line of bounds under the header");
  read.Directive = std::move(directive);
  return read;
}

Model_directive_read Read_model_directive_file(const std::string& path, const Number_locale& locale) {
  std::string message;
  const auto lines = Read_text_file(path, &message);
  if (!lines) {
    Model_directive_read read;
    read.Message = message;
    return read;
  }
  return Read_model_directive_lines(path, *lines, locale);
}

std::vector<Tessel::Kinetics::Named_bound> Typed_bounds_of(const Model_directive& directive,
                                                           const Model_directive_line& line) {
  std::vector<Tessel::Kinetics::Named_bound> bounds;
  // The index ties the row to the header's names, so line must come from this same directive. A
  // pair is passed on only when both sides are present.
  for (std::size_t j = 0; j < directive.Parameters.size() && j < line.Min.size(); ++j) {
    if (line.Min[j] && line.Max[j]) bounds.push_back({directive.Parameters[j], *line.Min[j], *line.Max[j]});
  }
  return bounds;
}

}  // namespace Brenvale
