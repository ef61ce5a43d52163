// The data file load with every window value it reads taken from the input: locale, multi-source
// mode, source number and block count, test type selection and stored test type, slot, read step,
// concentration text, and the bytes of the Kon and Koff files. A load either ends well with lists
// sized from the line count, or shows exactly one message and leaves every curve as it was.
#include <cstring>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "formats/data_load.h"
#include "formats/text_file.h"

using namespace Brenvale;
using Brenvale::fuzz::Check;

namespace {

bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_curves(const Tot_data& a, const Tot_data& b) {
  const std::size_t blocks = std::min(a.Rep_Bloc_donnee.size(), b.Rep_Bloc_donnee.size());
  for (std::size_t i = 0; i < blocks; ++i) {
    const auto& ca = a.Rep_Bloc_donnee[i].Rep_donnee;
    const auto& cb = b.Rep_Bloc_donnee[i].Rep_donnee;
    for (std::size_t c = 0; c < std::min(ca.size(), cb.size()); ++c) {
      if (!same_values(ca[c].Cli_Val_X, cb[c].Cli_Val_X) || !same_values(ca[c].Cli_Val_Y, cb[c].Cli_Val_Y) ||
          ca[c].Nb_value != cb[c].Nb_value) {
        return false;
      }
      if (!ca[c].Cli_Val_Z.empty() && !cb[c].Cli_Val_Z.empty() && ca[c].Cli_Val_Z[0] != cb[c].Cli_Val_Z[0] &&
          ca[c].Cli_Val_Z[0] == ca[c].Cli_Val_Z[0]) {
        return false;
      }
    }
  }
  return true;
}

std::size_t line_count(const std::string& bytes) {
  std::istringstream in(bytes);
  return Read_text_lines(in).size();
}

struct Files {
  std::string kon;   // bytes of the slot 0 file
  std::string koff;  // bytes of the slot 1 file
  std::string kon_path;
  std::string koff_path;
};

// One load and its properties.
void load_and_check(Tot_data& store, Reader_state& state, const Data_load_inputs& inputs, const Files& files) {
  const Tot_data before = store;
  const Reader_state state_before = state;
  Brenvale::fuzz::Clear_messages();
  const Data_load_result result = Load_data_file(store, state, inputs);
  const auto& shown = Brenvale::fuzz::Messages();
  Check(!store.Erreur_detecte, "the error flag is left raised");

  if (!result.Success) {
    Check(shown.size() == 1, "a failed load did not show exactly one message");
    Check(!shown[0].empty(), "an empty message");
    Check(!result.Replace_chart, "a failed load replaces the chart");
    Check(same_curves(before, store), "a failed load changed a curve");
    Check(state.nb_ligne_data == state_before.nb_ligne_data, "a failed load changed the line counts");
    Check(state.saut_data == state_before.saut_data, "a failed load changed the steps");
    return;
  }
  Check(shown.empty(), "a load that ended well showed a message");
  Check(store.Nb_bloc_donnee == store.Rep_Bloc_donnee.size() || inputs.Multi_source, "block count off its list");
  const std::uint32_t target = inputs.Multi_source && inputs.No_source > 0 ? inputs.No_source - 1 : 0;
  Check(target < store.Rep_Bloc_donnee.size(), "the target block is missing");
  if (!result.Replace_chart) return;

  const auto& curves = store.Rep_Bloc_donnee[target].Rep_donnee;
  const bool two = result.Series_name == "Kon";
  Check(two || result.Series_name == "Series1", "unknown series name");
  Check(curves.size() >= (two ? 2u : 1u), "curves missing after a load");
  std::size_t points = 0;
  for (std::size_t c = 0; c < (two ? 2u : 1u); ++c) {
    const list_donnee& curve = curves[c];
    const std::size_t lines = line_count(c == 0 ? files.kon : files.koff);
    // A slot whose path came with a refused concentration keeps step 0 and is read with step 1.
    const std::uint32_t step = state.saut_data[c] == 0 ? 1 : state.saut_data[c];
    Check(state.nb_ligne_data[c] == lines, "line count differs from the lines of the file");
    Check(curve.Cli_Val_X.size() == lines / step + 1 && curve.Cli_Val_Y.size() == lines / step + 1,
          "lists not sized floor(lines / step) + 1");
    Check(curve.Nb_value <= (lines + step - 1) / step, "more points than used lines");
    points += curve.Nb_value;
  }
  Check(result.Points.size() == points, "drawn points differ from stored points");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Brenvale::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  Tot_data store;
  store.Locale_nombre = (flags & 1) != 0 ? Comma_locale() : Point_locale();
  Reader_state state;

  Data_load_inputs inputs;
  inputs.Multi_source = (flags & 2) != 0;
  const bool koff_path_given = (flags & 4) != 0;
  const int path_kind = (flags >> 3) & 3;  // 0, 3: a file; 1: missing; 2: a folder
  const bool second_press = (flags & 0x20) != 0;
  inputs.Type_test_selection = static_cast<int>(in.byte() % 6) - 1;
  store.Type_test = static_cast<std::uint16_t>(in.byte() % 5);
  inputs.Slot = static_cast<int>(in.byte() % 4) - 1;
  inputs.Step = in.u32();
  inputs.No_source = in.byte() % 5;
  const std::uint8_t blocks = in.byte() % 4;
  if (blocks > 0) Set_number_of_sources(store, blocks);
  inputs.Concentration_text = in.text(in.byte() % 64);

  Files files;
  files.koff = in.text(in.u16());
  files.kon = in.rest();
  files.kon_path = Brenvale::fuzz::Write_file("kon.txt", files.kon);
  files.koff_path = Brenvale::fuzz::Write_file("koff.txt", files.koff);
  inputs.Path_text = path_kind == 1 ? Brenvale::fuzz::Missing_path()
                     : path_kind == 2 ? Brenvale::fuzz::Folder_path()
                                      : (inputs.Slot == 1 ? files.koff_path : files.kon_path);
  // As left by a press on slot 1 whose concentration was refused: the path is kept, the step is not.
  if (koff_path_given) state.path_map[1] = files.koff_path;

  load_and_check(store, state, inputs, files);
  if (second_press) {
    // The second press of a "Kon et Koff" load: the other slot with its own file.
    inputs.Slot = inputs.Slot == 1 ? 0 : 1;
    inputs.Path_text = inputs.Slot == 1 ? files.koff_path : files.kon_path;
    load_and_check(store, state, inputs, files);
  }
  return 0;
}
