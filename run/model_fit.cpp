#include "run/model_fit.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "kinetics/model_list.h"
#include "formats/data_load.h"
#include "store/defaults.h"
#include "formats/delimited_text.h"
#include "treatment/exclusion.h"
#include "store/messages.h"
#include "store/tot_data.h"
#include "run/background_run.h"

namespace Brenvale {

namespace {

// The time of a file's last line as its text reads, or else its last point's.
double Last_time_of(const std::string& last, const std::vector<double>& t, const Number_locale& locale) {
  const auto value = Parse_measured(last, locale);
  return value ? *value : (t.empty() ? 0.0 : t.back());
}

// Bytes of curve files that keep one more reading thread busy for well over what it costs.
constexpr std::uintmax_t kBytes_per_reading_thread = 64 * 1024;

// Every curve file the rows name, read at once on several threads, each as Read_curve_file reads it;
// a file that does not read is left out, so that the rows' own reading, in order, says what is wrong.
class Read_ahead {
 public:
  Read_ahead(const std::vector<std::string>& paths, std::uint32_t step, const Number_locale& locale) {
    for (const std::string& path : paths) {
      auto [at, added] = files_.try_emplace(path);
      ++at->second.Uses;
      if (added) order_.push_back(&*at);
    }
    const std::size_t count = order_.size();
    if (count < 2) return;
    // A thread costs about as much to start and join as reading a few kB (its own heap arena is mapped
    // too): a titration's few small files read faster on the caller alone.
    std::uintmax_t bytes = 0;
    for (const auto* file : order_) {
      std::error_code code;
      const std::uintmax_t size = std::filesystem::file_size(file->first, code);
      if (!code) bytes += size;
    }
    const std::size_t threads = std::min<std::size_t>(
        {count, std::max(1U, std::thread::hardware_concurrency()),
         static_cast<std::size_t>(std::max<std::uintmax_t>(1, bytes / kBytes_per_reading_thread))});
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        try {
          order_[i]->second.Curve = Read_curve_file_quietly(order_[i]->first, step, locale);
        } catch (const std::exception&) {
          // Read again in order, where the failure reaches the caller as it would have.
        }
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t w = 1; w < threads; ++w) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
  }

  // The file's curve when it was read ahead; handed over at its last use.
  bool Take(const std::string& path, std::vector<double>& t, std::vector<double>& y, std::string& last) {
    const auto found = files_.find(path);
    if (found == files_.end() || !found->second.Curve) return false;
    File& file = found->second;
    if (--file.Uses == 0) {
      t = std::move(file.Curve->X);
      y = std::move(file.Curve->Y);
      last = std::move(file.Curve->Last_x);
      file.Curve.reset();
    } else {
      t = file.Curve->X;
      y = file.Curve->Y;
      last = file.Curve->Last_x;
    }
    return true;
  }

 private:
  struct File {
    std::optional<Quiet_curve> Curve;
    std::size_t Uses = 0;
  };
  std::unordered_map<std::string, File> files_;
  std::vector<std::pair<const std::string, File>*> order_;
};

}  // namespace

bool Read_curve_file(Tot_data& store, const std::string& path, std::uint32_t step, std::vector<double>& t,
                     std::vector<double>& y, double& last_time) {
  list_donnee curve;
  std::uint32_t lines = 0;
  std::string last;
  if (!Load_curve_file(store, path, step, curve, lines, &last)) return false;
  t.assign(curve.Cli_Val_X.begin(), curve.Cli_Val_X.begin() + curve.Nb_value);
  y.assign(curve.Cli_Val_Y.begin(), curve.Cli_Val_Y.begin() + curve.Nb_value);
  last_time = Last_time_of(last, t, store.Locale_nombre);
  return true;
}

std::optional<std::vector<Spot_cycles>> Read_spot_cycles(const std::vector<Source_row>& rows, const std::string& sheet_path,
                                                         std::uint32_t step, const Number_locale& locale,
                                                         const std::function<void(const std::string&)>& origin,
                                                         const Curve_reader& read) {
  std::vector<Spot_cycles> spots;
  std::vector<std::shared_ptr<Tessel::Kinetics::Cycle_set>> sets;
  std::vector<std::vector<std::string>> surfaces;  // each spot's cycles' surface values
  Tot_data store;
  store.Locale_nombre = locale;
  std::vector<std::string> paths;
  if (!read) {
    for (const Source_row& row : rows) {
      for (const std::string* file : {&row.Assoc_file, &row.Dissoc_file}) {
        if (!file->empty()) paths.push_back(sheet_path.empty() ? *file : Source_file_path(sheet_path, *file));
      }
    }
  }
  // The files of a chip or a titration are many and independent: read them all at once.
  Read_ahead ahead(paths, step, locale);
  const Curve_reader read_curve = read ? read
                                       : Curve_reader([&](const std::string& path, std::vector<double>& t,
                                                          std::vector<double>& y, double& last) {
                                           if (std::string text; ahead.Take(path, t, y, text)) {
                                             last = Last_time_of(text, t, locale);
                                             return true;
                                           }
                                           return Read_curve_file(store, path, step, t, y, last);
                                         });
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Source_row& row = rows[r];
    const std::string where = sheet_path.empty() ? "source " + std::to_string(r + 1)
                                                 : sheet_path + ", line " + std::to_string(row.Line);
    if (origin) origin(where);
    if (!row.Assoc_file.empty() && !row.Concentration) {
      Show_message("Error: " + where + ": the association needs its conc_mol_per_l, and the cell is empty");
      return std::nullopt;
    }
    Tessel::Kinetics::Cycle cycle;
    cycle.Concentration = row.Concentration.value_or(0.0);
    cycle.Label = where;
    double association_last = 0.0;
    if (!row.Assoc_file.empty()) {
      if (!read_curve(sheet_path.empty() ? row.Assoc_file : Source_file_path(sheet_path, row.Assoc_file), cycle.T,
                      cycle.Y, association_last)) {
        return std::nullopt;
      }
    }
    cycle.Association_points = cycle.T.size();
    // The dissociation file's time 0 on the association file's axis.
    const double dissociation_zero = row.Dissoc_t0.value_or(row.Assoc_file.empty() ? 0.0 : association_last);
    cycle.Injection_start = row.Injection_start.value_or(0.0);
    cycle.Injection_end = row.Injection_end.value_or(dissociation_zero);
    if (!row.Dissoc_file.empty()) {
      std::vector<double> t, y;
      double last = 0.0;
      if (!read_curve(sheet_path.empty() ? row.Dissoc_file : Source_file_path(sheet_path, row.Dissoc_file), t, y, last)) {
        return std::nullopt;
      }
      for (std::size_t k = 0; k < t.size() && k < y.size(); ++k) {
        cycle.T.push_back(t[k] + dissociation_zero);
        cycle.Y.push_back(y[k]);
      }
    }
    // The points the row's exclusion windows leave out (spikes at the injection's edges).
    if (Has_exclusion(row)) {
      const std::optional<double> last =
          row.Assoc_file.empty() ? std::nullopt : std::optional<double>(association_last);
      std::size_t kept = 0;
      std::size_t kept_association = 0;
      for (std::size_t k = 0; k < cycle.T.size(); ++k) {
        if (Is_excluded(row, cycle.T[k], last)) continue;
        cycle.T[kept] = cycle.T[k];
        cycle.Y[kept] = cycle.Y[k];
        if (k < cycle.Association_points) ++kept_association;
        ++kept;
      }
      cycle.T.resize(kept);
      cycle.Y.resize(kept);
      cycle.Association_points = kept_association;
    }
    if (cycle.T.empty()) {
      Show_message("Error: " + where + ": no data point in its files");
      return std::nullopt;
    }
    // A dissociation alone has no injection of its own to check: its drift runs from its start.
    if (row.Assoc_file.empty()) cycle.Injection_start = std::min(cycle.Injection_start, cycle.Injection_end);
    if (!row.Assoc_file.empty() && !(cycle.Injection_end > cycle.Injection_start)) {
      Show_message("Error: " + where + ": the injection ends at " + Shortest_text(cycle.Injection_end) +
                   " s, not after its start at " + Shortest_text(cycle.Injection_start) + " s");
      return std::nullopt;
    }
    auto spot = std::find_if(spots.begin(), spots.end(), [&](const Spot_cycles& s) { return s.Spot == row.Spot; });
    if (spot == spots.end()) {
      spots.push_back({row.Spot, {}, nullptr});
      sets.push_back(std::make_shared<Tessel::Kinetics::Cycle_set>());
      surfaces.emplace_back();
      spot = spots.end() - 1;
    }
    const auto index = static_cast<std::size_t>(spot - spots.begin());
    // Rows of one surface follow each other on it, in row order.
    auto& spot_cycles = sets[index]->Cycles;
    if (!row.Surface.empty()) {
      for (std::size_t k = spot_cycles.size(); k-- > 0;) {
        if (surfaces[index][k] == row.Surface) {
          cycle.Previous = static_cast<int>(k);
          break;
        }
      }
    }
    surfaces[index].push_back(row.Surface);
    spot->Sources.push_back(where);
    spot_cycles.push_back(std::move(cycle));
  }
  for (std::size_t s = 0; s < spots.size(); ++s) spots[s].Cycles = sets[s];
  return spots;
}

Tessel::Data_analyse Model_swarm_settings() {
  // The settings the four test types start with; the model's own bounds replace theirs.
  const Variable set = Default_parameter_set(Test_type::Kon_et_Koff, std::nullopt);
  Tessel::Data_analyse job;
  Write_settings_and_bounds(set, Type_number(Test_type::Kon_et_Koff), job);
  return job;
}

std::optional<std::string> Directive_model_problem(const std::string& path, const std::string& model) {
  if (Tessel::Kinetics::Model_named(model) != nullptr) return std::nullopt;
  return "Error: " + path + " line 1: the model must be one of " + Tessel::Kinetics::Model_names_text() + ", not \"" +
         model + "\"";
}

std::optional<std::string> Set_up_model(const std::string& model_name, const Tessel::Kinetics::Terms& terms,
                                        std::shared_ptr<const Tessel::Kinetics::Cycle_set> cycles,
                                        const std::vector<Tessel::Kinetics::Named_bound>& typed, Model_setup& setup,
                                        const std::string& origin) {
  const Tessel::Kinetics::Model_entry* entry = Tessel::Kinetics::Model_named(model_name);
  if (entry == nullptr) return "Error: no model named " + model_name + "; the models are " + Tessel::Kinetics::Model_names_text();
  setup.Model = entry->Make(terms, std::move(cycles));
  setup.Bounds = Tessel::Kinetics::Default_bounds_of(*setup.Model);
  const auto& parameters = setup.Model->Parameters();
  for (const Tessel::Kinetics::Named_bound& bound : typed) {
    const auto found = std::find_if(parameters.begin(), parameters.end(),
                                    [&](const Tessel::Kinetics::Parameter& p) { return p.Name == bound.Name; });
    if (found == parameters.end()) {
      std::string names;
      for (const auto& p : parameters) names += (names.empty() ? "" : ", ") + p.Name;
      return "Error: " + origin + bound.Name + ": the model \"" + model_name + "\" has no such parameter here; its parameters are " + names;
    }
    const auto j = static_cast<std::size_t>(found - parameters.begin());
    if (found->Search == Tessel::Kinetics::Scale::Log && !(bound.Min > 0.0)) {
      return "Error: " + origin + bound.Name + ": a rate constant's bounds must be above 0";
    }
    setup.Bounds[j] = {bound.Min, bound.Max, true};
  }
  return std::nullopt;
}

}  // namespace Brenvale
