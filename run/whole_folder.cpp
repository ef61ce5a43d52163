/*
 * Builds a set of output files in a hidden folder and swaps it for the target by renaming. Start
 * resolves the target, checks what stands there and makes the hidden folder; Create and Write fill
 * it; Put_in_place checks again and renames. A non-empty work_ means the object still owns a
 * hidden folder, which the destructor or a move assignment then removes. The own-name predicate
 * decides both which folders may be replaced and which files may be deleted, so files written here
 * need names it accepts.
 */
#include "run/whole_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

namespace Brenvale {
namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string(); }

// The own files of a folder, then the folder (when nothing else is left in it).
void Remove_own_files(const std::string& folder, const Own_file_name& own) {
  // Errors are ignored, as this is cleanup. The last remove is not recursive, so an entry the
  // predicate refuses stays, and the folder with it.
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(folder, code)) {
    if (own(entry.path().filename().string())) fs::remove(entry.path(), code);
  }
  fs::remove(folder, code);
}

// A fresh private (0700) folder beside target: its name, or empty with errno set.
std::string Private_folder_beside(const fs::path& target, const char* kind) {
  // For target /data/out and kind ".partial-" the template is /data/.out.partial-XXXXXX, whose X's
  // mkdtemp replaces in place. Sharing the parent matters because rename cannot cross file
  // systems.
  std::string hidden = ".";
  hidden.append(target.filename().string()).append(kind).append("XXXXXX");
  std::string name = (target.parent_path() / hidden).string();
  return ::mkdtemp(name.data()) != nullptr ? name : std::string();
}

}  // namespace

bool Write_all(int fd, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    // A signal before any byte was taken is no failure; the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes leaves errno as it was, so a reason is set for the caller's message.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> Folder_not_replaceable(const std::string& folder, const std::string& shown,
                                                  const Own_file_name& own, const std::vector<Kept_file>& kept) {
  std::error_code code;
  const fs::path inside = fs::canonical(folder, code);
  for (const Kept_file& file : kept) {
    std::error_code ignored;
    // weakly_canonical accepts a path whose last parts do not exist yet, such as a results file
    // still to be created, and resolves links, so both sides compare as real folders.
    const fs::path where = fs::weakly_canonical(fs::absolute(file.Path), ignored).parent_path();
    if (!ignored && !code && where == inside) {
      return "Error: " + shown + " holds the " + file.Role + " file " + file.Path + ": it would be replaced";
    }
  }
  for (const auto& entry : fs::directory_iterator(folder, code)) {
    const std::string name = entry.path().filename().string();
    std::error_code kind_code;
    // The entry itself is judged, not what a link points to: removing a link later leaves its
    // target alone.
    const fs::file_type kind = entry.symlink_status(kind_code).type();
    if (!own(name) || (kind != fs::file_type::regular && kind != fs::file_type::symlink)) {
      return "Error: " + shown + " holds " + name + ", which is not one of its own files: give a new or empty folder";
    }
  }
  // A folder that could not be opened gives an empty loop above, and its error shows up here.
  if (code) return "Error: Cannot read the folder " + shown + " (" + code.message() + ")";
  return std::nullopt;
}

Whole_folder::Whole_folder(std::string folder, std::string shown, std::string work, std::string what, Own_file_name own)
    : folder_(std::move(folder)), shown_(std::move(shown)), work_(std::move(work)), what_(std::move(what)),
      own_(std::move(own)) {}

// work_ is emptied explicitly, since a moved-from string has no guaranteed value and the other
// object's destructor would otherwise remove the folder now owned here.
Whole_folder::Whole_folder(Whole_folder&& other) noexcept
    : folder_(std::move(other.folder_)), shown_(std::move(other.shown_)), work_(std::exchange(other.work_, {})),
      what_(std::move(other.what_)), own_(std::move(other.own_)) {}

Whole_folder& Whole_folder::operator=(Whole_folder&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first, while own_ is still the predicate that belongs to it.
    if (!work_.empty()) Remove_own_files(work_, own_);
    folder_ = std::move(other.folder_);
    shown_ = std::move(other.shown_);
    work_ = std::exchange(other.work_, {});
    what_ = std::move(other.what_);
    own_ = std::move(other.own_);
  }
  return *this;
}

Whole_folder::~Whole_folder() {
  if (!work_.empty()) Remove_own_files(work_, own_);
}

std::optional<Whole_folder> Whole_folder::Start(const std::string& folder, const std::string& what,
                                                const Own_file_name& own, const std::vector<Kept_file>& kept,
                                                std::string& error) {
  const auto cannot_make = [&](const std::string& reason) {
    error = "Error: " + what + " cannot be made: " + folder + " (" + reason + ")";
    return std::nullopt;
  };
  std::error_code code;
  fs::path target = fs::absolute(fs::path(folder), code).lexically_normal();
  // A trailing slash survives normalising: "out/" has no file name, and its parent path is "out".
  // The hidden folder's name and place both depend on this.
  if (!target.has_filename()) target = target.parent_path();
  fs::create_directories(target.parent_path(), code);
  if (code) return cannot_make(code.message());
  // A link to a folder: the files go where it points.
  if (fs::is_symlink(target, code)) target = fs::canonical(target, code);
  // Taken after the link is resolved, so the later rename replaces the real folder and the link
  // keeps pointing to it.
  const fs::file_status status = fs::symlink_status(target, code);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) return cannot_make(std::strerror(ENOTDIR));
    if (auto refusal = Folder_not_replaceable(target.string(), what + " " + folder, own, kept)) {
      error = std::move(*refusal);
      return std::nullopt;
    }
  }
  std::string work = Private_folder_beside(target, ".partial-");
  if (work.empty()) return cannot_make(std::strerror(errno));
  return Whole_folder(target.string(), folder, std::move(work), what, own);
}

// O_EXCL makes a name used twice fail with EEXIST. The caller owns the descriptor and closes it.
int Whole_folder::Create(const std::string& name) const {
  return ::open((fs::path(work_) / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND,
                0666);
}

bool Whole_folder::Write(const std::string& name, const std::string& text, std::string& error) const {
  const int fd = Create(name);
  bool written = fd >= 0 && Write_all(fd, text);
  // Kept before close, which can change errno. A close that fails after a good write counts as a
  // failed write, since some systems report lost data only then.
  int failure = errno;
  if (fd >= 0 && ::close(fd) != 0 && written) {
    written = false;
    failure = errno;
  }
  if (!written) error = "Error: Cannot write file: " + (fs::path(shown_) / name).string() + Reason(failure);
  return written;
}

// On every false return work_ stays set, so the new files go with the object and the destructor
// clears them.
bool Whole_folder::Put_in_place(std::string& error) {
  const auto cannot = [&](int failure) {
    error = "Error: " + what_ + " cannot be put in place: " + shown_ + Reason(failure);
    return false;
  };
  // The private folder becomes an ordinary one, as a folder made now would be.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // mkdtemp made the folder 0700; with a umask of 022 it becomes 0755.
  if (::chmod(work_.c_str(), 0777 & ~mask) != 0) return cannot(errno);
  // This succeeds when nothing stands at the target or only an empty folder does.
  if (::rename(work_.c_str(), folder_.c_str()) == 0) {
    work_.clear();
    return true;
  }
  // Only a target folder with entries in it goes on to the exchange.
  if (errno != EEXIST && errno != ENOTEMPTY) return cannot(errno);
  // An earlier folder, checked again now: a file put there meanwhile is never removed.
  if (auto refusal = Folder_not_replaceable(folder_, what_ + " " + shown_, own_, {})) {
    error = std::move(*refusal);
    return false;
  }
  // The two folders exchange names at once; the earlier one then goes.
  if (::renameat2(AT_FDCWD, work_.c_str(), AT_FDCWD, folder_.c_str(), RENAME_EXCHANGE) == 0) {
    // After the exchange the path in work_ names the earlier folder, so this deletes the old
    // files, not the new ones.
    Remove_own_files(work_, own_);
    work_.clear();
    return true;
  }
  // Where a file system cannot exchange, the earlier folder is moved aside first.
  const std::string aside = Private_folder_beside(fs::path(folder_), ".old-");
  if (aside.empty()) return cannot(errno);
  // Renaming onto the fresh aside folder works because it is empty.
  if (::rename(folder_.c_str(), aside.c_str()) != 0) {
    const int failure = errno;
    ::rmdir(aside.c_str());
    return cannot(failure);
  }
  if (::rename(work_.c_str(), folder_.c_str()) != 0) {
    // Saved before the earlier folder is moved back, as that rename can overwrite errno.
    const int failure = errno;
    ::rename(aside.c_str(), folder_.c_str());
    return cannot(failure);
  }
  Remove_own_files(aside, own_);
  work_.clear();
  return true;
}

}  // namespace Brenvale
