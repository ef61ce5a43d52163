#include "formats/data_load.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "store/test_catalogue.h"
#include "formats/text_file.h"

namespace Brenvale {
namespace {

bool Is_blank_line(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  }
  return true;
}

// Caller's message through the validation protocol: shown, flag raised, then lowered by us.
void Report(Tot_data& store, const std::string& text) {
  store.String_dans_Box = text;
  store.Test_erreur_speci(Code_number(Field_code::Caller_message), false, 0);
  store.Erreur_detecte = false;
}

// The message of a field that does not read, naming its line and file.
void Report_field(Tot_data& store, std::uint16_t code, const std::string& text, std::uint64_t line,
                  const std::string& path) {
  store.Text_a_analyser = text;
  store.Lieu_du_texte = "line " + std::to_string(line) + " of " + path;
  store.Test_erreur_TryParce_fail(code, true, 0);
  store.Lieu_du_texte.clear();
}

std::string_view Without_leading_blanks(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Files of points take up to 16 times their size in memory (a line of 4 bytes becomes two doubles,
// held by the store, the run and the chart): larger ones are refused, as exports are.
constexpr std::uintmax_t kLargest_curve_file = std::uintmax_t{256} << 20;

// Line count of a file, or the message naming it.
std::optional<std::uint32_t> Counted_lines(const std::string& path, std::string& message) {
  std::error_code error;
  if (const std::uintmax_t size = std::filesystem::file_size(path, error); !error && size > kLargest_curve_file) {
    message =
        "Error: File larger than 256 MiB, more than a curve this program reads holds (it takes up to 16 "
        "times its size in memory): " +
        path;
    return std::nullopt;
  }
  const auto count = Count_text_file_lines(path, &message);
  if (!count) return std::nullopt;
  // The counts are 32-bit: a longer file is refused rather than wrapped.
  if (*count >= std::numeric_limits<std::uint32_t>::max()) {
    message = "Error: File too long: " + path;
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*count);
}

// Line count of a file, or a message naming it.
std::optional<std::uint32_t> Count_lines(Tot_data& store, const std::string& path) {
  std::string message;
  const auto count = Counted_lines(path, message);
  if (!count) Report(store, message);
  return count;
}

// Reads the used lines of a line source into lists sized from line_count. next(line) gives the next line,
// skip() passes over one; both return false at the end. Sets *last_x to field 1 of the last line that
// is not blank, used or not (blank lines an editor leaves at the end hold no time).
template <typename Next, typename Skip>
Curve_read Read_curve(Next next, Skip skip, std::size_t line_count, std::uint32_t step, std::vector<double> x,
                      std::vector<double> y, const Number_locale& locale, std::string* last_x, bool& short_source) {
  if (step == 0) step = 1;  // a step of 0 would use no line and divide by zero
  Curve_read read;
  const std::size_t size = line_count / step + 1;
  read.X = std::move(x);
  read.Y = std::move(y);
  read.X.resize(size, 0.0);
  read.Y.resize(size, 0.0);
  short_source = false;
  std::size_t k = 0;
  std::string line;
  for (std::size_t i = 0; i < line_count; ++i) {
    if (i % step != 0 && last_x == nullptr) {
      if (!skip()) {
        short_source = true;
        break;
      }
      continue;
    }
    if (!next(line)) {
      short_source = true;
      break;
    }
    if (Is_blank_line(line)) continue;
    if (last_x != nullptr) *last_x = std::string(First_data_fields(Without_leading_blanks(line)).X);
    if (i % step != 0) continue;
    const Data_fields fields = First_data_fields(Without_leading_blanks(line));
    if (!fields.X.empty()) {
      const auto x_value = Parse_measured(fields.X, locale);
      if (!x_value) {
        read.Error_code = Code_number(Field_code::Time_val);
        read.Error_text = std::string(fields.X);
        read.Error_line = i + 1;
        break;
      }
      read.X[k] = *x_value;
    }
    if (const auto y_value = Parse_measured(fields.Y, locale)) {
      read.Y[k] = *y_value;
    } else if (!fields.X.empty()) {
      read.Error_code = Code_number(Field_code::Signal_val);
      read.Error_text = std::string(fields.Y);
      read.Error_line = i + 1;
      break;
    }
    ++k;
  }
  read.Nb_value = static_cast<std::uint32_t>(k);
  return read;
}

// Reads the counted file into curve and appends its points; false after a message.
bool Fill_curve(Tot_data& store, const std::string& path, std::uint32_t line_count, std::uint32_t step,
                list_donnee& curve, double x_shift, std::vector<Chart_point>& points, std::string* last_x) {
  // The curve belongs to the load's own copy of the block, so its lists can be handed over.
  Curve_read read = Read_curve_file(path, line_count, step, std::move(curve.Cli_Val_X), std::move(curve.Cli_Val_Y),
                                    store.Locale_nombre, last_x);
  if (!read.Message.empty()) {
    Report(store, read.Message);
    return false;
  }
  if (read.Error_code != 0) {
    Report_field(store, read.Error_code, read.Error_text, read.Error_line, path);
    return false;
  }
  // An empty file, or blank lines only: the run would later blame a missing path.
  if (read.Nb_value == 0) {
    Report(store, "Error: No data point in file: " + path);
    return false;
  }
  curve.Cli_Val_X = std::move(read.X);
  curve.Cli_Val_Y = std::move(read.Y);
  curve.Nb_value = read.Nb_value;
  points.reserve(points.size() + curve.Nb_value);
  for (std::uint32_t k = 0; k < curve.Nb_value; ++k) points.push_back({curve.Cli_Val_X[k] + x_shift, curve.Cli_Val_Y[k]});
  return true;
}

}  // namespace

Curve_read Read_curve_lines(const std::vector<std::string>& lines, std::uint32_t step, const list_donnee& previous,
                            const Number_locale& locale) {
  std::size_t i = 0;
  bool short_source = false;
  return Read_curve(
      [&](std::string& line) {
        line = lines[i++];
        return true;
      },
      [&]() {
        ++i;
        return true;
      },
      lines.size(), step, previous.Cli_Val_X, previous.Cli_Val_Y, locale, nullptr, short_source);
}

Curve_read Read_curve_file(const std::string& path, std::uint32_t line_count, std::uint32_t step,
                           std::vector<double> previous_X, std::vector<double> previous_Y, const Number_locale& locale,
                           std::string* last_x) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    Curve_read gone;
    gone.Message = Cannot_open_message(path, in.Failure());
    return gone;
  }
  Text_line_reader reader(in);
  bool short_source = false;
  Curve_read read = Read_curve([&](std::string& line) { return reader.Next_line(line); },
                               [&]() { return reader.Skip_line(); }, line_count, step, std::move(previous_X),
                               std::move(previous_Y), locale, last_x, short_source);
  // A failing line is reported as it stands; otherwise the file must still have the counted lines.
  if (read.Error_code == 0 && (short_source || reader.Skip_line() || reader.Failed() || reader.Too_long())) {
    read.Message = reader.Failed() || reader.Too_long() ? Unreadable_file_message(path, reader)
                                                        : File_changed_message(path);
  }
  return read;
}

bool Load_curve_file(Tot_data& store, const std::string& path, std::uint32_t step, list_donnee& curve,
                     std::uint32_t& line_count, std::string* last_x) {
  const auto count = Count_lines(store, path);
  if (!count) return false;
  std::vector<Chart_point> points;
  if (!Fill_curve(store, path, *count, step == 0 ? 1 : step, curve, 0.0, points, last_x)) return false;
  line_count = *count;
  return true;
}

std::optional<Quiet_curve> Read_curve_file_quietly(const std::string& path, std::uint32_t step,
                                                   const Number_locale& locale) {
  std::string message;
  const auto count = Counted_lines(path, message);
  if (!count) return std::nullopt;
  Quiet_curve curve;
  Curve_read read = Read_curve_file(path, *count, step == 0 ? 1 : step, {}, {}, locale, &curve.Last_x);
  if (!read.Message.empty() || read.Error_code != 0 || read.Nb_value == 0) return std::nullopt;
  read.X.resize(read.Nb_value);
  read.Y.resize(read.Nb_value);
  curve.X = std::move(read.X);
  curve.Y = std::move(read.Y);
  return curve;
}

Data_load_result Load_data_file(Tot_data& store, Reader_state& state, const Data_load_inputs& inputs) {
  Data_load_result result;
  // The window's selection and the stored type (a directive's, or the last start's) both count.
  const Test_type_row* selected = Find_test_type(inputs.Type_test_selection);
  const Test_type_row* stored = Find_test_type(store.Type_test);
  const auto is = [](const Test_type_row* row, Test_type type) { return row != nullptr && row->Type == type; };
  const bool kon_et_koff = is(selected, Test_type::Kon_et_Koff) || is(stored, Test_type::Kon_et_Koff);
  const bool kon = is(selected, Test_type::Kon) || is(stored, Test_type::Kon);
  const std::uint32_t target = inputs.Multi_source && inputs.No_source > 0 ? inputs.No_source - 1 : 0;

  if (inputs.Path_text.empty()) {
    Report(store, "Error: File Path Empty ");
    return result;
  }
  // Without a chosen slot there is no path to set.
  if (inputs.Slot < 0 || inputs.Slot > 1) {
    Report(store, "Error: No Path attribution chosen ");
    return result;
  }
  const auto slot = static_cast<std::size_t>(inputs.Slot);

  // The load works on copies and writes them back only when it ends well, so a file that fails
  // half-way leaves the curves, counts and reader state as they were.
  Reader_state work = state;
  work.path_map[slot] = inputs.Path_text;
  std::uint32_t block_count = inputs.Multi_source ? static_cast<std::uint32_t>(store.Rep_Bloc_donnee.size()) : 1;
  if (block_count < target + 1) block_count = target + 1;
  Rep_donnee_class block = target < store.Rep_Bloc_donnee.size() ? store.Rep_Bloc_donnee[target] : Rep_donnee_class{};
  block.change_size_list_Rep_donnee_in_Bloc_donnee(kon_et_koff ? 2 : 1);
  for (list_donnee& curve : block.Rep_donnee) curve.change_size_list_Cli_val(curve.Cli_Val_Z, 1);

  const auto commit = [&]() {
    const bool grows = store.Rep_Bloc_donnee.size() < block_count;
    store.change_size_Bloc_donnee(store.Rep_Bloc_donnee, block_count);
    if (!inputs.Multi_source || grows) store.Nb_bloc_donnee = block_count;
    store.Rep_Bloc_donnee[target] = std::move(block);
    state = work;
  };

  if (!inputs.Concentration_text.empty() && (kon || kon_et_koff)) {
    const auto concentration = Parse_double(inputs.Concentration_text, store.Locale_nombre);
    // An infinite concentration is not "under 1.7e308M" and would poison the model.
    if (!concentration || std::isinf(*concentration)) {
      commit();
      Report(store, "Error: Concentration must be > 0M and under  1.7e308M ");
      return result;
    }
    if (!(*concentration > 0.0)) {
      commit();
      Report(store, "Error: Concentration must be > 0 M ");
      return result;
    }
    block.Rep_donnee[0].Cli_Val_Z[0] = *concentration;
    if (kon_et_koff) block.Rep_donnee[1].Cli_Val_Z[0] = *concentration;
  }
  work.saut_data[slot] = inputs.Step == 0 ? 1 : inputs.Step;  // the run divides by the step

  const bool two_curves = kon_et_koff && !work.path_map[1].empty();
  if (!work.path_map[0].empty()) {
    std::vector<Chart_point> points;
    if (two_curves) {
      const auto count0 = Count_lines(store, work.path_map[0]);
      if (!count0) return result;
      const auto count1 = Count_lines(store, work.path_map[1]);
      if (!count1) return result;
      std::string last_x;
      if (!Fill_curve(store, work.path_map[0], *count0, work.saut_data[0], block.Rep_donnee[0], 0.0, points,
                      &last_x)) {
        return result;
      }
      // The dissociation curve is drawn after the association one, from the time of its last line.
      const auto t_end = *count0 == 0 ? std::nullopt : Parse_double(last_x, store.Locale_nombre);
      if (!t_end || !std::isfinite(*t_end)) {
        Report(store, "Error: No time value in field 1 of the last line of the Kon file: " + work.path_map[0]);
        return result;
      }
      if (!Fill_curve(store, work.path_map[1], *count1, work.saut_data[1], block.Rep_donnee[1], *t_end, points,
                      nullptr)) {
        return result;
      }
      block.Temps_fin_association = *t_end;
      work.nb_ligne_data[0] = *count0;
      work.nb_ligne_data[1] = *count1;
      store.Nb_set_value = 2;
      result.Series_name = "Kon";
    } else {
      const auto count0 = Count_lines(store, work.path_map[0]);
      if (!count0) return result;
      if (!Fill_curve(store, work.path_map[0], *count0, work.saut_data[0], block.Rep_donnee[0], 0.0, points,
                      nullptr)) {
        return result;
      }
      work.nb_ligne_data[0] = *count0;
      store.Nb_set_value = 1;
      result.Series_name = "Series1";
    }
    result.Replace_chart = true;
    result.Points = std::move(points);
  }

  // A "Kon et Koff" source moves on only once both of its curves are in, or its dissociation curve
  // could never be given.
  if (inputs.Multi_source && (!kon_et_koff || (two_curves && !work.path_map[0].empty()))) {
    work.path_map[0].clear();
    work.path_map[1].clear();
    result.Clear_path_and_concentration = true;
    result.Step_source_selector = true;
  }
  commit();
  result.Success = true;
  return result;
}

void Set_number_of_sources(Tot_data& store, std::uint32_t n) {
  store.change_size_Bloc_donnee(store.Rep_Bloc_donnee, n);
  store.Nb_bloc_donnee = n;
}

void Multi_source_switched_on(Tot_data& store) {
  // The count follows the list, so a later run never reads a block that is gone.
  Set_number_of_sources(store, 1);
}

std::optional<std::string> Path_label_for_slot(int Type_test_selection, int Slot) {
  const Test_type_row* row = Find_test_type(Type_test_selection);
  if (row == nullptr || row->Type != Test_type::Kon_et_Koff) return std::nullopt;
  if (Slot < 0 || static_cast<std::size_t>(Slot) >= row->Data_sets.size()) return std::nullopt;
  return std::string(row->Data_sets[static_cast<std::size_t>(Slot)].Path_label);
}

}  // namespace Brenvale
