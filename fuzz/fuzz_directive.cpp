// Directive selection and reading, through lines read from a stream and through the file: both give
// the same store. A refused selection shows one message and changes nothing; a reading either fills
// every parameter set or shows one message and puts the sets back as they were. The file read at the
// start may differ from the one selected, as when it is edited or shortened in between.
#include <cstring>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "formats/directive_import.h"
#include "formats/model_directive.h"
#include "formats/text_file.h"

using namespace Brenvale;
using Brenvale::fuzz::Check;

namespace {

template <typename T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_list(std::string& out, const std::vector<double>& list) {
  put(out, list.size());
  for (double v : list) put(out, v);
}

// Every member of a parameter set, bit for bit.
std::string image(const Variable& v) {
  std::string out;
  for (float f : {v.Social_Max, v.Social_Min, v.Social_Initial, v.Cognitive_max, v.Cognitive_Min,
                  v.Cognitive_Initial, v.Contriction_max, v.Contriction_Min, v.Contriction_Initial, v.Inertia_max,
                  v.Inertia_Min}) {
    put(out, f);
  }
  for (std::uint32_t u : {v.Nb_Parti_par_Swarm_max, v.Nb_Parti_par_Swarm_Min, v.Nb_Parti_par_Swarm_Initial,
                          v.Nb_Swarm_max, v.Nb_Swarm_Initial, v.Chance_mutation, v.Ratio_initial_explo,
                          v.nb_itera_explo_inertia, v.Nb_itera_no_new, v.Pourcent_Mutation,
                          v.Pourcent_Mutation_Genesis, v.Nb_Itera_Max}) {
    put(out, u);
  }
  put(out, v.nb_Var);
  put_list(out, v.All_val_Min);
  put_list(out, v.All_val_Max);
  put_list(out, v.All_val_Result);
  put(out, v.Val_variable.size());
  for (bool b : v.Val_variable) put(out, b);
  out += v.Commentaire;
  return out;
}

std::string image(const Tot_data& store) {
  std::string out;
  put(out, store.Type_test);
  put(out, store.Nb_itera_a_faire);
  put(out, store.nb_ligne_in_import);
  put(out, store.Est_importer);
  put(out, store.Central_variable.size());
  for (const Variable& v : store.Central_variable) out += image(v) + '\n';
  return out;
}

std::vector<std::string> lines_of(const std::string& bytes) {
  std::istringstream in(bytes);
  return Read_text_lines(in);
}

// Lines of a directive as its selection counts them: blank lines at the end are none.
std::size_t counted_lines(const std::string& bytes) {
  std::vector<std::string> lines = lines_of(bytes);
  while (!lines.empty() && lines.back().find_first_not_of(" \t\v\f\r") == std::string::npos) lines.pop_back();
  return lines.size();
}

// Messages of a file reading as those of the same lines read from a stream, which name no file: the
// place a message ends with, "(line N of PATH)", loses its " of PATH". Only at the end, since the
// field text quoted before it may hold anything, the path too.
std::vector<std::string> without_path(std::vector<std::string> messages, const std::string& path) {
  const std::string named = " of " + path + ")";
  for (std::string& m : messages) {
    if (m.size() >= named.size() && m.compare(m.size() - named.size(), named.size(), named) == 0) {
      m.erase(m.size() - named.size(), named.size() - 1);
    }
  }
  return messages;
}

// A model's directive read from lines and from the file: the same directive or the same message; a
// directive names a model and holds bounds sized to its header, each a range with a value.
void Check_model_directive(const std::string& bytes, const Number_locale& locale) {
  const std::string path = Brenvale::fuzz::Write_file("model.txt", bytes);
  const Model_directive_read a = Read_model_directive_lines(path, lines_of(bytes), locale);
  const Model_directive_read b = Read_model_directive_file(path, locale);
  Check(a.Directive.has_value() == a.Message.empty(), "a model directive read with a message, or without one");
  Check(a.Message == b.Message && a.Directive.has_value() == b.Directive.has_value(),
        "stream and file readings of a model directive differ");
  if (!a.Directive) {
    Check(a.Message.rfind("Error: " + path, 0) == 0, "a model directive's message does not name its file");
    return;
  }
  const Model_directive& d = *a.Directive;
  Check(!d.Model.empty(), "a model directive names no model");
  Check(!d.Lines.empty(), "a model directive without a line of bounds");
  for (const Model_directive_line& line : d.Lines) {
    Check(line.Min.size() == d.Parameters.size() && line.Max.size() == d.Parameters.size(),
          "bounds not sized to the header");
    for (std::size_t j = 0; j < line.Min.size(); ++j) {
      Check(line.Min[j].has_value() == line.Max[j].has_value(), "one bound of a parameter without the other");
      if (line.Min[j]) Check(*line.Min[j] <= *line.Max[j], "a range that holds no value");
    }
    Check(line.Comment.find('|') == std::string::npos, "a comment holds a field separator");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Brenvale::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const Number_locale locale = (flags & 1) != 0 ? Comma_locale() : Point_locale();
  const bool edited = (flags & 2) != 0;
  const std::uint32_t earlier_sets = (flags >> 2) % 4;
  const int type_selection = static_cast<int>(in.byte() % 6) - 1;
  const std::string nb_test = in.text(in.byte() % 16);
  const std::string selected = edited ? in.text(in.u16()) : std::string();
  const std::string read = in.rest();
  const std::string& selected_bytes = edited ? selected : read;
  Check_model_directive(read, locale);

  Tot_data by_lines;
  by_lines.Locale_nombre = locale;
  by_lines.change_size_list_Central_variable(by_lines.Central_variable, earlier_sets);
  by_lines.Type_test = static_cast<std::uint16_t>(flags >> 4 & 3);
  Tot_data by_file = by_lines;
  const std::string before = image(by_lines);

  Brenvale::fuzz::Clear_messages();
  const Directive_selection a = Select_directive_lines(by_lines, lines_of(selected_bytes), nb_test, type_selection);
  const std::vector<std::string> shown_a = Brenvale::fuzz::Messages();
  Brenvale::fuzz::Clear_messages();
  const std::string path = Brenvale::fuzz::Write_file("directive.txt", selected_bytes);
  const Directive_selection b = Select_directive_file(by_file, path, nb_test, type_selection);
  Check(shown_a == Brenvale::fuzz::Messages(), "stream and file selections show different messages");
  Check(a.Accepted == b.Accepted && a.Type_test == b.Type_test && a.Grid_rows == b.Grid_rows &&
            a.Path_attribution == b.Path_attribution && a.Path_label == b.Path_label,
        "stream and file selections differ");
  Check(image(by_lines) == image(by_file), "stream and file selections leave different stores");
  Check(!by_lines.Erreur_detecte, "the error flag is left raised");
  if (!a.Accepted) {
    Check(shown_a.size() == 1, "a refused selection did not show exactly one message");
    Check(image(by_lines) == before, "a refused selection changed the store");
    return 0;
  }
  Check(shown_a.empty(), "an accepted selection showed a message");
  const std::size_t sets = counted_lines(selected_bytes) - 2;
  Check(by_lines.Central_variable.size() == sets, "not one parameter set per data line");
  Check(by_lines.Nb_itera_a_faire >= static_cast<std::int32_t>(sets), "fewer repetitions than sets");
  Check(a.Grid_rows == Variable_names(a.Type_test), "grid rows are not the type's variables");

  const std::string selected_image = image(by_lines);
  Brenvale::fuzz::Clear_messages();
  const bool read_a = Read_directive_lines(by_lines, lines_of(read));
  const std::vector<std::string> read_shown = Brenvale::fuzz::Messages();
  Brenvale::fuzz::Clear_messages();
  const std::string read_path = Brenvale::fuzz::Write_file("directive.txt", read);
  const bool read_b = Read_directive_file(by_file, read_path);
  Check(read_a == read_b && read_shown == without_path(Brenvale::fuzz::Messages(), read_path),
        "stream and file readings differ");
  Check(image(by_lines) == image(by_file), "stream and file readings leave different stores");
  Check(!by_lines.Erreur_detecte, "the error flag is left raised after reading");
  if (!read_a) {
    Check(read_shown.size() == 1, "a failed reading did not show exactly one message");
    Check(image(by_lines) == selected_image, "a failed reading changed the parameter sets");
    return 0;
  }
  Check(read_shown.empty(), "a reading that ended well showed a message");
  const std::size_t n = Variable_names(by_lines.Type_test).size();
  for (const Variable& v : by_lines.Central_variable) {
    Check(v.All_val_Min.size() == n && v.All_val_Max.size() == n && v.Val_variable.size() == n,
          "bound lists not sized for the test type");
  }
  return 0;
}
