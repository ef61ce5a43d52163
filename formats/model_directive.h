// Model directive files: a kinetic model, its terms and one or more sets of bounds of its parameters,
// as tessel-fit --print-directive MODEL writes them and tessel-fit runs them in place of --model.
//
//   model | 1:1
//   terms | --rmax local
//   Kon Max|Kon Min|Koff Max|Koff Min|Rmax_1 Max|Rmax_1 Min|...|Comment
//   1e+08|100|1|1e-06|2500|0|...|built-in defaults
//
// A bound cell left empty takes the default the data give; equal bounds hold a parameter fixed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/global_fit.h"
#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"
#include "store/numbers.h"

namespace Brenvale {

// One set of bounds: one entry per parameter of the header, none for a cell left empty.
struct Model_directive_line {
  std::vector<std::optional<double>> Max;
  std::vector<std::optional<double>> Min;
  std::string Comment;
  std::size_t Line = 0;  // in the file, from 1
};

struct Model_directive {
  std::string Model;  // as --model takes it
  Tessel::Kinetics::Terms Terms;
  std::vector<std::string> Parameters;  // the header's names, in order
  std::vector<Model_directive_line> Lines;
};

// True for the first line of a model directive ("model | NAME"), which no test type's directive has.
bool Is_model_directive_first_line(std::string_view line);

// True when the file at path opens and its first line is a model directive's; a file that cannot be read
// is left to the reader that names why.
bool Is_model_directive_file(const std::string& path);

// The directive of one set of bounds for the model with its terms, numbers in the locale (inf and -inf
// for unbounded), each line ending with LF; a | or a line break in the comment becomes a space.
std::string Model_directive_text(const std::string& model, const Tessel::Kinetics::Terms& terms,
                                 const std::vector<Tessel::Kinetics::Parameter>& parameters,
                                 const std::vector<Tessel::Kinetics::Parameter_bounds>& bounds,
                                 const std::string& comment, const Number_locale& locale);

struct Model_directive_read {
  std::optional<Model_directive> Directive;
  std::string Message;  // "Error: PATH line N: ..." when none
};

// Reads the lines of the file at path (path names it in the messages); numbers in the locale.
Model_directive_read Read_model_directive_lines(const std::string& path, const std::vector<std::string>& lines,
                                                const Number_locale& locale);

// The same from the file.
Model_directive_read Read_model_directive_file(const std::string& path, const Number_locale& locale);

// The bounds of a line as typed bounds by name (its empty cells left out), for the fit's set-up.
std::vector<Tessel::Kinetics::Named_bound> Typed_bounds_of(const Model_directive& directive,
                                                           const Model_directive_line& line);

}  // namespace Brenvale
