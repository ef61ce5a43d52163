// A folder of outputs replaced whole: its files are written in a fresh private folder beside it, each
// created anew (never through a link, never over a file), and the folder is renamed into place once
// complete, so that it never holds half a file or the files of two runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Brenvale {

// Which names the folder's own files have: an existing folder with other files is never replaced.
using Own_file_name = std::function<bool(const std::string& name)>;

// A file of the run that must not lie in the folder (an input, the results file), with its role in
// the message ("input", "results", "export").
struct Kept_file {
  std::string Path;
  std::string Role;
};

// Why the existing folder (shown as shown) cannot be replaced: one of the kept files lies in it, or it
// holds another entry than the own files (a folder, a device, another name); nothing when it can.
std::optional<std::string> Folder_not_replaceable(const std::string& folder, const std::string& shown,
                                                  const Own_file_name& own, const std::vector<Kept_file>& kept);

class Whole_folder {
 public:
  // Makes the parents of folder and the private folder beside it, after checking an existing folder as
  // Folder_not_replaceable does; nothing after the message in error (what = "Report folder", ...).
  static std::optional<Whole_folder> Start(const std::string& folder, const std::string& what, const Own_file_name& own,
                                           const std::vector<Kept_file>& kept, std::string& error);
  Whole_folder(Whole_folder&& other) noexcept;
  Whole_folder& operator=(Whole_folder&& other) noexcept;
  Whole_folder(const Whole_folder&) = delete;
  Whole_folder& operator=(const Whole_folder&) = delete;
  ~Whole_folder();  // a folder never put in place leaves nothing behind

  // The private folder the files are written in.
  const std::string& Work() const { return work_; }
  // The folder's path as the user gave it, for messages.
  const std::string& Shown() const { return shown_; }
  // A new file of the private folder, open for writing (append), or -1 with errno set.
  int Create(const std::string& name) const;
  // Writes a whole new file; false with the message (naming the file in the folder) in error.
  bool Write(const std::string& name, const std::string& text, std::string& error) const;
  // Renames the private folder into place, exchanging it with an earlier one, which then goes (checked
  // again first: a file put there meanwhile is never removed). False with the message in error.
  bool Put_in_place(std::string& error);

 private:
  Whole_folder(std::string folder, std::string shown, std::string work, std::string what, Own_file_name own);

  std::string folder_;  // absolute
  std::string shown_;
  std::string work_;    // empty once put in place
  std::string what_;
  Own_file_name own_;
};

// Writes all of text to fd; false with errno set when the system takes less (a full disk, a size limit).
bool Write_all(int fd, const std::string& text);

}  // namespace Brenvale
