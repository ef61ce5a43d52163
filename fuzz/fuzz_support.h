// What every fuzz target shares: a front-to-back reader of the fuzz input, the files a reader opens by
// path, a recorder of the messages shown, and a stop that the fuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brenvale::fuzz {

// Consumes the fuzz input from the front; past its end every value is 0 and every text empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte();
  std::uint16_t u16();
  std::uint32_t u32();
  std::string text(std::size_t length);  // up to length bytes
  std::string rest();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A file of this process's fuzz folder (under TMPDIR) holding the bytes; the same name is overwritten.
std::string Write_file(const std::string& name, const std::string& bytes);

// A path in the fuzz folder that names nothing.
std::string Missing_path();

// The fuzz folder itself, for a path that names a folder.
std::string Folder_path();

// Messages shown since the last Clear; installed as the message handler on first use.
std::vector<std::string>& Messages();
void Clear_messages();

// Stops the process with a report when a property fails, so the fuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);

inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

}  // namespace Brenvale::fuzz
