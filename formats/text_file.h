// Text files as the readers see them: decoded to UTF-8 (a byte-order mark selects UTF-8, UTF-16 LE or
// UTF-16 BE; none means UTF-8), split into lines at CR LF, LF or CR, and lines split into fields.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brenvale {

// Longest line the readers take, in decoded bytes: far beyond any data or directive line, and small
// enough that a file without line breaks never fills the memory.
inline constexpr std::size_t Max_line_bytes = std::size_t{1} << 20;

// The lines of a stream one at a time, decoded, without line ends, holding one line at most: a file
// of any length is read in constant memory.
class Text_line_reader {
 public:
  // chunk_bytes: how much of the stream is read at a time; max_line: longest line accepted.
  explicit Text_line_reader(std::istream& in, std::size_t chunk_bytes = 64 * 1024,
                            std::size_t max_line = Max_line_bytes);

  // The next line into line; false at the end of the text (a last line without a line break is a line).
  bool Next_line(std::string& line);
  // Passes over the next line without keeping it; false at the end of the text.
  bool Skip_line();
  // The stream failed while being read, so the lines seen so far may not be all of them.
  bool Failed() const { return failed_; }
  // The reading stopped at a line longer than max_line: Next_line or Skip_line returned false there.
  bool Too_long() const { return too_long_; }
  // Lines returned or passed over so far; after Too_long, the long line is line Lines_read() + 1.
  std::uint64_t Lines_read() const { return lines_read_; }

 private:
  enum class Encoding { Unknown, Utf8, Utf16_le, Utf16_be };
  bool Next_or_skip(std::string* line);
  bool Fill();
  void Decode_utf16(const char* bytes, std::size_t size);

  std::istream& in_;
  const std::size_t max_line_;
  std::vector<char> raw_;
  std::string text_;  // decoded text of the current chunk
  std::size_t pos_ = 0;
  Encoding encoding_ = Encoding::Unknown;
  bool skip_lf_ = false;  // a CR ended the last line: a LF right after it belongs to that line end
  bool end_ = false;
  bool failed_ = false;
  bool too_long_ = false;
  std::uint64_t lines_read_ = 0;
  int odd_byte_ = -1;       // first byte of a UTF-16 unit split between chunks
  char32_t high_unit_ = 0;  // high surrogate waiting for its low half
};

// A file open for reading that is a regular file: it is opened without waiting, so a FIFO, a device
// or a folder is refused at once instead of blocking or reading without end.
class Input_text_file : public std::istream {
 public:
  Input_text_file();
  ~Input_text_file() override;
  Input_text_file(const Input_text_file&) = delete;
  Input_text_file& operator=(const Input_text_file&) = delete;

  // Opens path; false when it cannot be opened or is not a regular file, with Failure() saying why.
  bool Open(const std::string& path);
  // The reason of the last failed Open in the system's words ("No such file or directory").
  const std::string& Failure() const { return failure_; }

 private:
  std::unique_ptr<std::streambuf> buffer_;
  std::string failure_;
};

// Opens a text file for reading; false when it is missing, not readable or not a regular file.
bool Open_text_file(const std::string& path, Input_text_file& in);

// Number of lines of the file, read in constant memory; nothing when it cannot be opened or read or
// holds a line longer than Max_line_bytes, and then *message (when given) receives the message.
std::optional<std::uint64_t> Count_text_file_lines(const std::string& path, std::string* message = nullptr);

// Every line of the stream, decoded, without line ends; a last line without a line break is a line.
// The lines end before one longer than Max_line_bytes.
std::vector<std::string> Read_text_lines(std::istream& in);

// Every line of the file, or nothing when it cannot be opened or read (missing, no access, not a
// regular file, a line too long), and then *message (when given) receives the message.
std::optional<std::vector<std::string>> Read_text_file(const std::string& path, std::string* message = nullptr);

// Fields of a measured curve line: each TAB or SPACE ends a field, separators are not merged.
std::vector<std::string_view> Split_data_fields(std::string_view line);

// The first two fields of a measured curve line, without splitting the rest of it.
struct Data_fields {
  std::string_view X;
  std::string_view Y;        // empty when the line has a single field
  bool Has_Y = false;
};
Data_fields First_data_fields(std::string_view line);

// Fields of a directive line: split at every vertical bar, spaces (0x20 only) trimmed at both ends.
std::vector<std::string_view> Split_directive_fields(std::string_view line);

// The same, keeping at most max_fields fields (the rest of the line is not split).
std::vector<std::string_view> Split_directive_fields(std::string_view line, std::size_t max_fields);

// Number of fields of a directive line (vertical bars + 1).
std::size_t Count_directive_fields(std::string_view line);

// The message for a file that cannot be opened, with the reason when one is given.
std::string Cannot_open_message(const std::string& path, const std::string& reason = std::string());

// The message for a file that stopped at a line longer than Max_line_bytes (line from 1), or that
// failed while it was read (line 0).
std::string Unreadable_file_message(const std::string& path, const Text_line_reader& reader);

// The message for a file whose lines changed between their count and their reading.
std::string File_changed_message(const std::string& path);

}  // namespace Brenvale
