// Stores with measured curves and small, valid engine settings, and a folder for results files,
// shared by the run layer's tests.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "store/tot_data.h"

namespace Brenvale::testing_support {

// A curve as the data load leaves it: one list entry more than its points.
inline list_donnee Curve(const std::vector<double>& x, const std::vector<double>& y, double concentration = 0.0) {
  list_donnee curve;
  curve.Cli_Val_X = x;
  curve.Cli_Val_Y = y;
  curve.Cli_Val_X.push_back(0.0);
  curve.Cli_Val_Y.push_back(0.0);
  curve.Cli_Val_Z = {concentration};
  curve.Nb_value = static_cast<std::uint32_t>(x.size());
  return curve;
}

// Settings the window's checks accept, small enough that an engine call takes milliseconds.
inline Variable Small_set(std::uint16_t type_test) {
  Variable set;
  set.Social_Max = 2.0F;
  set.Social_Min = 0.5F;
  set.Social_Initial = 1.0F;
  set.Cognitive_max = 2.0F;
  set.Cognitive_Min = 0.5F;
  set.Cognitive_Initial = 1.0F;
  set.Contriction_max = 0.9F;
  set.Contriction_Min = 0.1F;
  set.Contriction_Initial = 0.7F;
  set.Inertia_max = 0.9F;
  set.Inertia_Min = 0.4F;
  set.Nb_Parti_par_Swarm_max = 10;
  set.Nb_Parti_par_Swarm_Min = 4;
  set.Nb_Parti_par_Swarm_Initial = 6;
  set.Nb_Swarm_max = 8;
  set.Nb_Swarm_Initial = 5;
  set.Chance_mutation = 10;
  set.Nb_itera_no_new = 5;
  set.Pourcent_Mutation = 10;
  set.Pourcent_Mutation_Genesis = 20;
  set.Nb_Itera_Max = 30;
  set.change_type_test(static_cast<std::int16_t>(type_test));
  for (std::size_t i = 0; i < set.All_val_Max.size(); ++i) {
    set.All_val_Min[i] = 0.0;
    set.All_val_Max[i] = 10.0 * static_cast<double>(i + 1);
    set.Val_variable[i] = true;
  }
  return set;
}

// A store of the given test type with one parameter set and the blocks given, each a list of curves.
inline Tot_data Store(std::uint16_t type_test, const std::vector<std::vector<list_donnee>>& blocks) {
  Tot_data store;
  store.Locale_nombre = Point_locale();
  store.Type_test = type_test;
  store.Central_variable = {Small_set(type_test)};
  store.Nb_bloc_donnee = static_cast<std::uint32_t>(blocks.size());
  for (const auto& curves : blocks) {
    Rep_donnee_class block;
    block.Rep_donnee = curves;
    store.Rep_Bloc_donnee.push_back(block);
  }
  store.Nb_itera_a_faire = 1;
  return store;
}

// Steady-state responses of Rmax 100, Kd 2, Rkd 5.
inline list_donnee Kd_curve(std::size_t points) {
  std::vector<double> x;
  std::vector<double> y;
  for (std::size_t i = 0; i < points; ++i) {
    x.push_back(0.5 * static_cast<double>(i + 1));
    y.push_back(5.0 + 100.0 * x.back() / (x.back() + 2.0));
  }
  return Curve(x, y);
}

// Times 0, 1, ... with responses decaying from start.
inline list_donnee Time_curve(std::size_t points, double start, double concentration = 0.0) {
  std::vector<double> x;
  std::vector<double> y;
  for (std::size_t i = 0; i < points; ++i) {
    x.push_back(static_cast<double>(i));
    y.push_back(start * std::exp(-0.1 * x.back()));
  }
  return Curve(x, y, concentration);
}

// A fresh folder named after the test, removed after it, for the results file of store_.
class Results_folder : public ::testing::Test {
 protected:
  explicit Results_folder(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    // The process's number too: another build may run the same test at the same time.
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Results_path() const { return (dir_ / "results.txt").string(); }

  std::string Contents() const {
    std::ifstream file(store_.saved_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
  Tot_data store_;

 private:
  std::string prefix_;
};

}  // namespace Brenvale::testing_support
