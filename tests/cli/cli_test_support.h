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

// How a program is started by Start_fit.
struct Run_options {
  std::vector<std::string> extra_env;
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes for the program; -1: none
  long address_space_limit = -1;  // RLIMIT_AS in bytes; -1: none
  std::string stdout_path;        // standard output; the folder's stdout.txt when empty
  std::string program;            // the program to start; tessel-fit when empty
};

// The program started in the background, as Run_fit starts it, outputs in the folder's files.
class Running_fit {
 public:
  Running_fit(const Temp_folder& folder, const std::vector<std::string>& arguments, const Run_options& options = {});
  ~Running_fit();  // kills it if it still runs
  Running_fit(const Running_fit&) = delete;
  Running_fit& operator=(const Running_fit&) = delete;

  void Signal(int signal) const;
  // Waits at most timeout_seconds for the end, then kills it; the outcome (status -1 when killed).
  Outcome Wait(double timeout_seconds = 120.0);

 private:
  const Temp_folder& folder_;
  std::string stdout_path_;
  int pid_ = -1;
};

// Run_fit with options, never waiting longer than timeout_seconds.
Outcome Run_fit_with(const Temp_folder& folder, const std::vector<std::string>& arguments, const Run_options& options,
                     double timeout_seconds = 120.0);

std::vector<std::string> Split(const std::string& text, const std::string& separator);

// Without the leading and trailing spaces of the column alignment.
std::string Trim(const std::string& text);

// Split on end, without the empty piece after a final end.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n");

// The table tessel-fit prints, as trimmed cells; row 0 is the header.
std::vector<std::vector<std::string>> Table_cells(const std::string& out);

// a followed by b.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b);

}  // namespace cli_test
