/*
 * Formats parameter sets as padded text lines and appends them to a results file, with a header
 * when the file is empty. Save_result_line builds the line, opens the file through Append_file,
 * takes an exclusive lock, and only then reads the size that decides between a new file and an
 * existing one. An existing file must begin with a header of the same test type. A write that
 * fails part way is undone by cutting the file back to its earlier size. Append_table_rows follows
 * the same steps for a table whose header and rows the caller supplies.
 */
#include "run/results_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "store/test_catalogue.h"
#include "run/placeholders.h"

namespace Brenvale {

namespace {

// Ends the lines of the test types' files; Append_table_rows works with a bare line feed instead.
constexpr std::string_view kEol = "\r\n";

// The column order here is the order of Settings_values and of the two settings formats below.
// Changing one alone puts values under the wrong names without any error.
constexpr std::string_view kSettingsHeader =
    "Constante| Social: Max | Min   | Initial | Cognitive: Max | Min   | Initial | Constriction: Max | "
    "Min   | Initial | Inertia: Max | Min   | Nb Parti/Swarm: Max | Min   | Initial | Nb Swarm : Max | "
    "Initial | Pourcent mutation | +Score BBest G | Nb itera no New | % Mutation | % Mutation Genesis |";

constexpr std::string_view kCommonHeader =
    "{0,-15} | {1,-10} | {2,-20} | {3,-16} | {4,-19} | {5,-23} | {6,-18} | {7,-15} | {8,-21} | {9,-15} ||";

// Layout of the line directly below a header. It has 22 placeholders: a blank first cell, then the
// 21 values of Settings_values, each one place later than in kAppendedSettings.
constexpr std::string_view kFirstSettings =
    "{0,9}| {1,-10}  | {2,-6}| {3,-8}| {4,-15}| {5,-6}| {6,-8}| {7,-18}| {8,-6}| {9,-8}| {10,-13}| "
    "{11,-6}| {12,-20}| {13,-6}| {14,-8}| {15,-15}| {16,-8}| {17,-18}| {18,-15}| {19,-16}| {20,-11}| "
    "{21,-19}|";

// Layout of later lines, with 21 placeholders and the blank first cell written out. A cell such as
// {1,-6} pads "0.5" with three spaces; a longer text is not cut and pushes the rest of its line to
// the right.
constexpr std::string_view kAppendedSettings =
    "          | {0,-10}| {1,-6}| {2,-8}| {3,-15}| {4,-6}| {5,-8}| {6,-18}| {7,-6}| {8,-8}| {9,-13}| "
    "{10,-6}| {11,-20}| {12,-6}| {13,-8}| {14,-15}| {15,-8}| {16,-18}| {17,-15}| {18,-16}| {19,-11}| "
    "{20,-19}|";

constexpr std::string_view kFirstStatistics =
    " | {0,-11}      | {1,-11}         | {2,-11}             | {3,-11}        | {4,-11}     | {5,-11}    "
    "       | {6,-11}     |";

constexpr std::string_view kAppendedStatistics =
    " | {0,-11}| {1,-11}| {2,-11}| {3,-11}| {4,-11}| {5,-11}| {6,-11}|";

// Returns 11 single-precision values followed by 10 integers. The formats address them by
// position, and a placeholder without a value would be copied into the file as it stands.
std::vector<std::string> Settings_values(const Variable& set, const Number_locale& locale) {
  std::vector<std::string> values;
  values.reserve(21);
  for (const float value : {set.Social_Max, set.Social_Min, set.Social_Initial, set.Cognitive_max,
                            set.Cognitive_Min, set.Cognitive_Initial, set.Contriction_max,
                            set.Contriction_Min, set.Contriction_Initial, set.Inertia_max,
                            set.Inertia_Min}) {
    values.push_back(Format_single(value, locale));
  }
  for (const std::uint32_t value :
       {set.Nb_Parti_par_Swarm_max, set.Nb_Parti_par_Swarm_Min, set.Nb_Parti_par_Swarm_Initial,
        set.Nb_Swarm_max, set.Nb_Swarm_Initial, set.Chance_mutation, set.Ratio_initial_explo,
        set.Nb_itera_no_new, set.Pourcent_Mutation, set.Pourcent_Mutation_Genesis}) {
    values.push_back(std::to_string(value));
  }
  return values;
}

// The results file open for appending, or the reason it cannot be. Opened without waiting, so a
// FIFO is refused instead of blocking until a reader comes; closed with the object.
class Append_file {
 public:
  explicit Append_file(const std::string& path) {
    struct stat info {};
    // Tested before opening, because opening a device or a FIFO can itself have effects. A path
    // that does not exist passes and is created below.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      failure_ = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
      return;
    }
    // Read access too, to see whether the file ends with a whole line; a file that allows only
    // writing is still appended to.
    const int flags = O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    fd_ = ::open(path.c_str(), O_RDWR | flags, 0666);
    // The second attempt serves a file that grants writing but not reading. Other causes of
    // EACCES, such as a closed directory, fail again and leave their reason in errno.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd_ < 0) {
      failure_ = std::strerror(errno);
      return;
    }
    // The path may have changed since the check above.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      failure_ = "not a regular file";
      ::close(fd_);
      // Marks the object as not open, so the destructor does not close the descriptor a second
      // time.
      fd_ = -1;
    }
  }
  ~Append_file() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor; a copy would close it twice, perhaps after the system had
  // given the number to another file.
  Append_file(const Append_file&) = delete;
  Append_file& operator=(const Append_file&) = delete;

  bool Is_open() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Failure() const { return failure_; }
  // Closes now; false with the reason when the system reports a late write error.
  bool Close() {
    // Call only while the file is open. The member is cleared first so that the destructor leaves
    // the descriptor alone, and an interrupted close is not repeated, since Linux has already
    // released the descriptor by then. Closing also gives up the lock taken with flock.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      failure_ = std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  int fd_ = -1;
  std::string failure_;
};

// Writes all of text; false with errno set when the system takes less (a full disk, a size limit).
bool Write_all(int fd, std::string_view text) {
  // One write may take only part of the text: of 300 bytes it may accept 200, and the loop then
  // offers the remaining 100.
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 does not set errno, and callers turn errno into the message, so a
      // reason is supplied here.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Why lines of the test type must not go below the header of the file (open, of that size): nothing
// when it starts with one of the type's two headers. A file of another type, or another program's,
// would get our values under its column names.
std::optional<std::string> Header_problem(int fd, off_t size, std::uint16_t type_test) {
  // Both forms are accepted, so runs with and without a directive file can add to the same file.
  const std::string headers[] = {Result_file_header(type_test, true), Result_file_header(type_test, false)};
  std::string start(std::max(headers[0].size(), headers[1].size()), '\0');
  // A file shorter than the headers is read up to its size. Reading at an explicit offset leaves
  // the file position as it was.
  const ssize_t got = ::pread(fd, start.data(), std::min<std::size_t>(start.size(), static_cast<std::size_t>(size)), 0);
  if (got < 0) {
    // A file open for writing only cannot be looked at: it is appended to as before.
    return errno == EBADF ? std::nullopt : std::optional<std::string>(std::strerror(errno));
  }
  start.resize(static_cast<std::size_t>(got));
  for (const std::string& header : headers) {
    // An unknown test type has an empty header, which would match any file, so it is skipped. When
    // fewer bytes were read than the header has, the comparison fails as it should.
    if (!header.empty() && start.compare(0, header.size(), header) == 0) return std::nullopt;
  }
  const Test_type_row* type = Find_test_type(type_test);
  return std::string("its header is not that of a \"") + std::string(type != nullptr ? type->Name : "") +
         "\" results file: give another file";
}

}  // namespace

std::string Result_file_header(std::uint16_t type_test, bool directive_run) {
  const Test_type_row* type = Find_test_type(type_test);
  if (type == nullptr) {
    return {};
  }
  const Results_file_pieces& layout = type->Results_file;
  std::string text;
  // Only a directive run's header has the type line and the names of the settings and bounds; the
  // other form starts at the common columns.
  if (directive_run) {
    text.append("Type  test ").append(type->Name).append(kEol);
    text.append(kSettingsHeader);
    std::vector<std::string> names;
    // Three names per variable: the second variable fills {3}, {4} and {5} of Bound_names. The
    // lines hold only two bounds per variable, so there its values are {2} and {3}.
    for (const Type_variable& variable : type->Variables) {
      names.emplace_back(variable.Variable->Name);
      names.emplace_back("Max");
      names.emplace_back("Min");
    }
    text.append(Format_text(layout.Bound_names, names));
  }
  text.append(Format_text(kCommonHeader,
                          {"Nb D'iteration", "Duration", "Meilleur type swarm", "Constant Social",
                           "Constant Cognitive", "Constante Constriction", "nb partie vivante",
                           "nb parti morte", "nb_tour_depuis_purge", "nb_tour_vivant"}));
  // The word "Variable" takes {0}, so the first variable's name is {1} in Result_names.
  std::vector<std::string> result_names = {"Variable"};
  for (const Type_variable& variable : type->Variables) {
    result_names.emplace_back(variable.Variable->Name);
  }
  text.append(Format_text(layout.Result_names, result_names));
  text.append(Format_text(" | {0,-11}      | {1}", {"Fit Square", "Commentaire"}));
  text.append(kEol);
  return text;
}

std::string Result_line(const Variable& set, std::uint16_t type_test, bool first_line,
                        const Number_locale& locale) {
  const Test_type_row* type = Find_test_type(type_test);
  if (type == nullptr) {
    return {};
  }
  const Results_file_pieces& layout = type->Results_file;
  const std::size_t n = type->Variables.size();
  // The loop below indexes these three lists up to n. A set with a shorter list gives an empty
  // line, which Save_result_line takes as a refusal.
  if (set.All_val_Max.size() < n || set.All_val_Min.size() < n || set.All_val_Result.size() < n) {
    return {};
  }
  std::vector<std::string> settings = Settings_values(set, locale);
  if (first_line) {
    // Fills the {0,9} cell of kFirstSettings with nine spaces and moves the 21 settings to {1}
    // through {21}.
    settings.insert(settings.begin(), " ");
  }
  std::vector<std::string> bounds;
  std::vector<std::string> results;
  for (std::size_t i = 0; i < n; ++i) {
    bounds.push_back(Format_double(set.All_val_Max[i], locale));
    bounds.push_back(Format_double(set.All_val_Min[i], locale));
    results.push_back(Format_double(set.All_val_Result[i], locale));
  }
  const std::vector<std::string> run = {std::to_string(set.Nb_Itera_Max),
                                        Format_double(set.Duration_Result, locale)};
  const std::vector<std::string> statistics = {
      Format_single(set.Social_Result, locale),       Format_single(set.Cognitive_Result, locale),
      Format_single(set.Contriction_Result, locale),  std::to_string(set.Nb_Parti_Vivante_Result),
      std::to_string(set.Nb_Parti_Morte_Result),      std::to_string(set.Nb_Tour_depuis_Purge_Result),
      std::to_string(set.Nb_Tour_Vivant_Result)};
  const std::string kind = set.Meilleur_type_de_warm_Result ? "Const Constriction" : "Limit Vmax";

  // Both branches write the same columns in the same order and differ only in padding, so a column
  // added to one belongs in the other too.
  std::string text;
  if (first_line) {
    text.append(Format_text(kFirstSettings, settings));
    text.append(Format_text(layout.First_bounds, bounds));
    text.append(Format_text(" {0,-11}   | {1,-11}", run));
    text.append(Format_text("| {0,-19} ", {kind}));
    text.append(Format_text(kFirstStatistics, statistics));
    text.append(Format_text(layout.First_results, results));
  } else {
    text.append(Format_text(kAppendedSettings, settings));
    text.append(Format_text(layout.Appended_bounds, bounds));
    text.append(Format_text(" {0,-11}| {1,-11}", run));
    text.append(Format_text("| {0,-18}", {kind}));
    text.append(Format_text(kAppendedStatistics, statistics));
    text.append(Format_text(layout.Appended_results, results));
  }
  // The comment comes last and unpadded, so its length shifts no other column.
  text.append(Format_text("| {0,-11}| {1}", {Format_double(set.Fit_Result, locale), set.Commentaire}));
  text.append(kEol);
  return text;
}

bool Save_result_line(const Tot_data& store, std::int32_t k, std::uint16_t type_test, bool directive_run,
                      std::string* failure) {
  const auto fail = [failure](const std::string& reason) {
    if (failure != nullptr) *failure = reason;
    return false;
  };
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (k < 0 || static_cast<std::size_t>(k) >= store.Central_variable.size() || store.saved_path.empty()) {
    return fail("no such parameter set");
  }
  const Variable& set = store.Central_variable[static_cast<std::size_t>(k)];
  // A trial line made before the file is opened, so that a refused set does not leave a new empty
  // file behind. The layout asked for does not matter, as both are refused on the same conditions.
  if (Result_line(set, type_test, false, store.Locale_nombre).empty()) {
    return fail("no such test type");
  }
  Append_file file(store.saved_path);
  if (!file.Is_open()) {
    return fail(file.Failure());
  }
  // Another writer between the size check and the line would write a second header or lose one.
  while (::flock(file.Fd(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(std::strerror(errno));
  }
  struct stat info {};
  // The size is read under the lock. Read earlier, two writers could both see 0 and both write a
  // header.
  if (::fstat(file.Fd(), &info) != 0) {
    return fail(std::strerror(errno));
  }
  // An empty file, left by a create that failed, gets its header as a new one does.
  const bool empty = info.st_size == 0;
  std::string text = empty ? Result_file_header(type_test, directive_run) : std::string();
  if (!empty) {
    if (const auto problem = Header_problem(file.Fd(), info.st_size, type_test)) return fail(*problem);
    // A file that ends inside a line (written by another program, or cut by a crash) keeps that line
    // apart from ours.
    char last = '\n';
    // If the byte cannot be read, as in a file open for writing only, last keeps its line feed and
    // nothing is added.
    if (::pread(file.Fd(), &last, 1, info.st_size - 1) == 1 && last != '\n') text += kEol;
  }
  // The line below a new header uses the first-line layout, so the same flag decides both. Header,
  // line end and line go out as one text, which lets a failure undo them together.
  text += Result_line(set, type_test, empty, store.Locale_nombre);
  if (!Write_all(file.Fd(), text)) {
    const std::string reason = std::strerror(errno);
    // What reached the file of this line is taken back: the file ends with a whole line again.
    if (::ftruncate(file.Fd(), info.st_size) != 0) {
      return fail(reason + "; the last line of the file may be cut");
    }
    return fail(reason);
  }
  // Closed here and not left to the destructor, which would drop an error reported only at this
  // point.
  if (!file.Close()) {
    return fail(file.Failure());
  }
  return true;
}

// Trying to open the file is the test, so a missing file is created empty; its first line later
// brings the header. Without a test type only the opening is checked, not the header.
std::optional<std::string> Results_file_problem(const std::string& path, std::optional<std::uint16_t> type_test) {
  Append_file file(path);
  if (!file.Is_open()) {
    return file.Failure();
  }
  struct stat info {};
  if (type_test && ::fstat(file.Fd(), &info) == 0 && info.st_size > 0) return Header_problem(file.Fd(), info.st_size, *type_test);
  return std::nullopt;
}

std::optional<std::string> Results_file_input_message(const std::string& results, const std::vector<std::string>& inputs) {
  struct stat target {};
  // A results file that does not exist yet cannot be one of the inputs.
  if (::stat(results.c_str(), &target) != 0) return std::nullopt;
  for (const std::string& input : inputs) {
    struct stat info {};
    // Device and inode identify the file itself, so "a.csv", "./a.csv" and a link to it all count
    // as the same one. Inputs that cannot be examined are passed over.
    if (::stat(input.c_str(), &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino) {
      return "Error: Results file " + results + " is the input file " + input + ": result lines would be written into it";
    }
  }
  return std::nullopt;
}

// The header and rows are written as given, so both must bring their own line ends. Empty rows
// still give a new file its header.
bool Append_table_rows(const std::string& path, const std::string& header, const std::string& rows,
                       std::string* failure) {
  const auto fail = [failure](const std::string& reason) {
    if (failure != nullptr) *failure = reason;
    return false;
  };
  Append_file file(path);
  if (!file.Is_open()) return fail(file.Failure());
  while (::flock(file.Fd(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(file.Fd(), &info) != 0) return fail(std::strerror(errno));
  const bool empty = info.st_size == 0;
  std::string text = empty ? header : std::string();
  if (!empty) {
    std::string first(header.size(), '\0');
    const ssize_t got = ::pread(file.Fd(), first.data(), first.size(), 0);
    // The match must be exact over the header's whole length. A file that cannot be read is
    // refused here, whereas Save_result_line still appends to it. An empty header matches any
    // file.
    if (got != static_cast<ssize_t>(first.size()) || first != header) {
      return fail("it holds another table: its first line is not the header of these fits");
    }
    char last = '\n';
    if (::pread(file.Fd(), &last, 1, info.st_size - 1) == 1 && last != '\n') text += '\n';
  }
  text += rows;
  if (!Write_all(file.Fd(), text)) {
    const std::string reason = std::strerror(errno);
    // As in Save_result_line, a partial write is cut off while the lock is held, so the rows of
    // one call are added together or taken back together.
    if (::ftruncate(file.Fd(), info.st_size) != 0) return fail(reason + "; the last line of the file may be cut");
    return fail(reason);
  }
  if (!file.Close()) return fail(file.Failure());
  return true;
}

}  // namespace Brenvale
