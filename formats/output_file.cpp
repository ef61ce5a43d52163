#include "formats/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace Brenvale {

std::string Replace_file(const std::string& path, const std::string& text) {
  const auto cannot = [&](const std::string& reason) {
    return "Error: Cannot write the file " + path + (reason.empty() ? "" : " (" + reason + ")");
  };
  struct stat info {};
  // A device or a FIFO would be replaced by a plain file, a folder cannot be.
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return cannot(S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::string hidden = ".";
  hidden.append(target.filename().string()).append(".XXXXXX");
  std::string partial = (target.parent_path() / hidden).string();
  const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
  if (fd < 0) return cannot(std::strerror(errno));
  std::string_view rest = text;
  int failure = 0;
  while (!rest.empty() && failure == 0) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failure = written == 0 ? ENOSPC : errno;
    } else {
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // The new file gets the mode a file created now would have (mkostemp makes it private).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (failure == 0 && ::fchmod(fd, 0666 & ~mask) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(partial.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(partial.c_str());
    return cannot(std::strerror(failure));
  }
  return {};
}

}  // namespace Brenvale
