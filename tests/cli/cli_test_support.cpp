/*
 * Runs a command-line program for a test and gathers what it leaves behind. The run helpers fill
 * Run_options and end in Run_fit_with, which starts a Running_fit and waits for it. The
 * constructor forks and sends the outputs to files in the test's folder; Wait polls for the end
 * and reads those files back into an Outcome. The folder must therefore outlive the Running_fit,
 * which holds a reference to it. The text helpers then cut the output into lines and cells.
 */
#include "cli_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <random>
#include <sstream>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace cli_test {

namespace fs = std::filesystem;

Temp_folder::Temp_folder(const std::string& prefix) {
  std::random_device rd;
  // Two random numbers in the name keep test processes that run side by side out of each other's
  // folders.
  path_ = fs::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path_);
}

Temp_folder::~Temp_folder() {
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string Temp_folder::Write(const std::string& name, const std::string& bytes) const {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before its path is returned.
  std::ofstream(path_ / name, std::ios::binary) << bytes;
  return Path(name);
}

std::string Temp_folder::Path(const std::string& name) const { return (path_ / name).string(); }

std::string Read_file(const std::string& path) {
  // A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Outcome Run_fit(const Temp_folder& folder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extra_env) {
  Run_options options;
  options.extra_env = extra_env;
  return Run_fit_with(folder, arguments, options);
}

Outcome Run_program(const std::string& program, const Temp_folder& folder, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& extra_env) {
  Run_options options;
  options.program = program;
  options.extra_env = extra_env;
  return Run_fit_with(folder, arguments, options);
}

namespace {

std::vector<std::string> Environment_with(const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so "LANG=" matches neither "LANGUAGE=" nor a longer name in
    // extra_env.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = name == "LC_ALL=" || name == "LC_NUMERIC=" || name == "LANG=";
    for (const std::string& extra : extra_env) replaced = replaced || extra.starts_with(name);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return env;
}

}  // namespace

Running_fit::Running_fit(const Temp_folder& folder, const std::vector<std::string>& arguments,
                         const Run_options& options)
    : folder_(folder), stdout_path_(options.stdout_path.empty() ? folder.Path("stdout.txt") : options.stdout_path) {
  std::vector<std::string> env = Environment_with(options.extra_env);
  std::vector<std::string> argv_text = {options.program.empty() ? std::string(TESSEL_FIT_PATH) : options.program};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv and envp point into argv_text and env, which must not change from here until execve.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string err_path = folder.Path("stderr.txt");
  pid_ = fork();
  if (pid_ == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves without running the exit handlers or flushing the stream buffers copied from
    // the test process. Status 126 means that a redirection failed, 127 below that the program
    // could not be started.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const auto limit = [](int resource, long bytes) {
      if (bytes < 0) return;
      struct rlimit value {};
      getrlimit(resource, &value);
      // Only the soft limit is changed. The limits are set after the output files are open, and
      // the program inherits them through execve.
      value.rlim_cur = static_cast<rlim_t>(bytes);
      setrlimit(resource, &value);
    };
    limit(RLIMIT_FSIZE, options.file_size_limit);
    limit(RLIMIT_AS, options.address_space_limit);
    // execve does not search PATH, so the program has to be given as a path.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

Running_fit::~Running_fit() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // The wait after the kill collects the child, so no zombie process is left.
    waitpid(pid_, nullptr, 0);
  }
}

void Running_fit::Signal(int signal) const {
  // After Wait pid_ is -1, and kill with -1 would signal every process the user may signal.
  if (pid_ > 0) kill(pid_, signal);
}

Outcome Running_fit::Wait(double timeout_seconds) {
  Outcome outcome;
  int wstatus = 0;
  const auto start = std::chrono::steady_clock::now();
  pid_t done = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, so the loop can check the time between
  // pauses of 5 ms.
  while ((done = waitpid(pid_, &wstatus, WNOHANG)) == 0) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout_seconds) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &wstatus, 0);
      done = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // An end by signal is reported as a shell does it: signal 9 gives 128 + 9 = 137. After a timeout
  // done is -1 and the status keeps its initial -1.
  if (done > 0) outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  // A device given as standard output (/dev/full) reads without end.
  if (fs::is_regular_file(stdout_path_)) outcome.out = Read_file(stdout_path_);
  outcome.err = Read_file(folder_.Path("stderr.txt"));
  return outcome;
}

Outcome Run_fit_with(const Temp_folder& folder, const std::vector<std::string>& arguments, const Run_options& options,
                     double timeout_seconds) {
  Running_fit fit(folder, arguments, options);
  return fit.Wait(timeout_seconds);
}

// Gives one piece more than there are separators, empty ones included: "a||b" split on "|" gives
// "a", "" and "b". The separator must not be empty, or the search would never move on.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + separator.size();
  }
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines = Split(text, end);
  // Drops one empty piece at most: "a\n\n" gives "a" and "", so a blank last line is still seen.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::vector<std::string>> Table_cells(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(out)) {
    std::vector<std::string> cells;
    // Blank cells are kept as empty strings, so a cell's index is its column.
    for (const std::string& cell : Split(line, " | ")) cells.push_back(Trim(cell));
    rows.push_back(cells);
  }
  return rows;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace cli_test
