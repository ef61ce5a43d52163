/*
 * Hands a fuzz target its input piece by piece and gives it a per-process scratch folder and a
 * message log. Folder and log are function-local statics, set up on first use and shared by later
 * calls. A failed file write goes through Fail, which aborts.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "store/messages.h"

namespace Brenvale::fuzz {
namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / ("tessel_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    // libFuzzer ends with exit(), so the folder is removed on every ordinary end.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return p;
  }();
  return path;
}

}  // namespace

std::uint8_t Input::byte() { return pos_ < size_ ? data_[pos_++] : 0; }

std::uint16_t Input::u16() {
  // Read in its own statement because the operands of | have no fixed order; bytes 34 12 must give
  // 0x1234.
  const std::uint16_t low = byte();
  return static_cast<std::uint16_t>(low | (byte() << 8));
}

std::uint32_t Input::u32() {
  const std::uint32_t low = u16();
  return low | (static_cast<std::uint32_t>(u16()) << 16);
}

std::string Input::text(std::size_t length) {
  // pos_ never passes size_, so the subtraction cannot wrap; asking for 10 with 3 left gives 3.
  const std::size_t n = std::min(length, size_ - pos_);
  std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return s;
}

std::string Input::rest() { return text(size_ - pos_); }

std::string Write_file(const std::string& name, const std::string& bytes) {
  const std::filesystem::path p = folder() / name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer first, so the check below also catches late write errors.
  out.close();
  if (!out) Fail("cannot write the fuzz file " + p.string());
  return p.string();
}

// Holds only while no caller passes this name to Write_file.
std::string Missing_path() { return (folder() / "missing.txt").string(); }

std::string Folder_path() { return folder().string(); }

std::vector<std::string>& Messages() {
  static std::vector<std::string> shown;
  // Runs once; messages shown before the first call are not recorded.
  static const bool installed = [] {
    Set_message_handler([](const std::string& text) { shown.push_back(text); });
    return true;
  }();
  (void)installed;
  return shown;
}

void Clear_messages() { Messages().clear(); }

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace Brenvale::fuzz
