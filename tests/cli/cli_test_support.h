// What the tessel-fit tests share: a scratch folder, the program run with its outputs captured, and
// the text splitting its table and results file are read with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cli_test {

// A fresh folder under the system temporary folder, removed with everything in it.
class Temp_folder {
 public:
  explicit Temp_folder(const std::string& prefix = "cli_test_");
  ~Temp_folder();
  Temp_folder(const Temp_folder&) = delete;
  Temp_folder& operator=(const Temp_folder&) = delete;

  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Path(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

std::string Read_file(const std::string& path);

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with the locale variables removed from the environment; extra_env entries are
// added, replacing those of the same name. Standard output and error go to files in the folder.
Outcome Run_program(const std::string& program, const Temp_folder& folder, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& extra_env = {});

// Run_program for tessel-fit.
Outcome Run_fit(const Temp_folder& folder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extra_env = {});

std::vector<std::string> Split(const std::string& text, const std::string& separator);

// Without the leading and trailing spaces of the column alignment.
std::string Trim(const std::string& text);

// Split on end, without the empty piece after a final end.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n");

}  // namespace cli_test
