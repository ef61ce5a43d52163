/*
 * Opens regular files and turns their bytes into UTF-8 lines, then cuts lines into fields.
 * Input_text_file supplies the stream; Text_line_reader fills a chunk with Fill, decodes it and
 * cuts it in Next_or_skip, which serves both reading and skipping. State for a line end, a byte or
 * a surrogate pair split between chunks is carried in members, so chunk size does not change the
 * lines. A false from the reader may mean end, failure or an overlong line, so callers that must
 * tell them apart ask Failed and Too_long afterwards.
 */
#include "formats/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Brenvale {
namespace {

// Puts six bits in each continuation byte: U+00E9 gives C3 A9. Surrogates are not checked here;
// Decode_utf16 replaces unpaired ones before calling.
void Append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Tabs and other white space stay; only 0x20 is removed.
std::string_view Trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool Is_line_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

// At least 4 bytes per chunk, so that the first full chunk holds the longest mark, the three bytes
// of UTF-8.
Text_line_reader::Text_line_reader(std::istream& in, std::size_t chunk_bytes, std::size_t max_line)
    : in_(in), max_line_(max_line), raw_(chunk_bytes < 4 ? 4 : chunk_bytes) {}

bool Text_line_reader::Next_line(std::string& line) { return Next_or_skip(&line); }

bool Text_line_reader::Skip_line() { return Next_or_skip(nullptr); }

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, an odd last byte is dropped.
void Text_line_reader::Decode_utf16(const char* bytes, std::size_t size) {
  // Appends to text_ and may append nothing, when the chunk ends in the middle of a unit or a
  // pair; odd_byte_ and high_unit_ then carry the rest to the next call.
  const bool big_endian = encoding_ == Encoding::Utf16_be;
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (true) {
    unsigned a = 0;
    unsigned b = 0;
    // The byte left from the previous chunk is the first of its unit, so it pairs with the first
    // byte of this one.
    if (odd_byte_ >= 0) {
      if (i >= size) return;
      a = static_cast<unsigned>(odd_byte_);
      b = byte(i++);
      odd_byte_ = -1;
    } else {
      if (i + 1 >= size) {
        if (i < size) odd_byte_ = byte(i);
        return;
      }
      a = byte(i);
      b = byte(i + 1);
      i += 2;
    }
    const char32_t unit = big_endian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. If no low half
    // follows, the waiting unit becomes U+FFFD and the current unit is still handled below, as it
    // may be a character or a new high half.
    if (high_unit_ != 0) {
      const char32_t high = high_unit_;
      high_unit_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        Append_utf8(text_, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      Append_utf8(text_, 0xFFFD);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_unit_ = unit;
    } else {
      Append_utf8(text_, (unit >= 0xDC00 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
  }
}

// Replaces the decoded chunk with the next one; false at the end of the text.
bool Text_line_reader::Fill() {
  text_.clear();
  pos_ = 0;
  // Loops because a chunk can decode to nothing, for example when the file holds only a mark.
  // Returning true thus guarantees at least one byte in text_, on which Next_or_skip relies.
  while (text_.empty()) {
    if (end_) return false;
    in_.read(raw_.data(), static_cast<std::streamsize>(raw_.size()));
    const auto got = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) failed_ = true;
    // read() stops short only at the end or on an error, so a short chunk is the last one. What it
    // did bring is still decoded.
    if (got < raw_.size()) end_ = true;
    const char* bytes = raw_.data();
    std::size_t size = got;
    if (encoding_ == Encoding::Unknown) {
      // A full first chunk holds any mark; a shorter one is the whole text.
      const std::string_view head(bytes, size);
      encoding_ = Encoding::Utf8;
      if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes += 3;
        size -= 3;
      } else if (head.substr(0, 2) == "\xFF\xFE") {
        encoding_ = Encoding::Utf16_le;
        bytes += 2;
        size -= 2;
      } else if (head.substr(0, 2) == "\xFE\xFF") {
        encoding_ = Encoding::Utf16_be;
        bytes += 2;
        size -= 2;
      }
    }
    if (encoding_ == Encoding::Utf8) {
      // UTF-8 bytes are passed on as they are, without checking that they are well formed.
      text_.assign(bytes, size);
    } else {
      Decode_utf16(bytes, size);
      // No low half can follow any more, so the waiting high half is written out as U+FFFD.
      if (end_ && high_unit_ != 0) {
        Append_utf8(text_, 0xFFFD);
        high_unit_ = 0;
      }
    }
  }
  return true;
}

// A null line means skip: the same scan and the same length limit, without storing the text. This
// keeps a count of lines equal to the number that reading would return.
bool Text_line_reader::Next_or_skip(std::string* line) {
  if (line != nullptr) line->clear();
  if (too_long_) return false;
  bool started = false;
  std::size_t length = 0;
  while (true) {
    // started is set only once a character of an unfinished line has been seen, so "a\nb" gives
    // two lines and "a\n" just one.
    if (pos_ == text_.size() && !Fill()) {
      if (started) ++lines_read_;
      return started;
    }
    // The LF of a CR LF pair is dropped on the next call, because it may sit in the next chunk.
    // Only one is dropped: "a\r\n\n" gives "a" and an empty line.
    if (skip_lf_) {
      skip_lf_ = false;
      if (text_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const auto begin = text_.begin() + static_cast<std::ptrdiff_t>(pos_);
    const auto stop = std::find_if(begin, text_.end(), Is_line_end);
    length += static_cast<std::size_t>(stop - begin);
    // Tested before appending, so line never grows beyond max_line_; a line of exactly that length
    // passes. too_long_ stays set, and later calls return false at once.
    if (length > max_line_) {
      too_long_ = true;
      if (line != nullptr) line->clear();
      return false;
    }
    if (line != nullptr) line->append(begin, stop);
    pos_ = static_cast<std::size_t>(stop - text_.begin());
    started = true;
    if (stop == text_.end()) continue;
    skip_lf_ = *stop == '\r';
    ++pos_;
    ++lines_read_;
    return true;
  }
}

Input_text_file::Input_text_file() : std::istream(nullptr) {}

Input_text_file::~Input_text_file() = default;

bool Input_text_file::Open(const std::string& path) {
  // Detaches the stream before the old buffer is destroyed, so it never points at a dead one, and
  // lets the same object open another file.
  rdbuf(nullptr);
  buffer_.reset();
  failure_.clear();
  if (path.empty()) {
    failure_ = std::strerror(ENOENT);
    setstate(std::ios::failbit);
    return false;
  }
  // Without O_NONBLOCK the open of a FIFO would wait for a writer; the check below refuses it anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failure_ = std::strerror(errno);
    setstate(std::ios::failbit);
    return false;
  }
  // Zeroed so that S_ISDIR below has a defined mode to test when fstat itself fails. Testing the
  // open descriptor, not the path, ensures that the file checked is the file read.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    failure_ = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    setstate(std::ios::failbit);
    return false;
  }
  // Reads block as usual from here on; a regular file never waits anyway.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The buffer takes over fd and closes it when destroyed, so nothing else may close it from here
  // on.
  buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
  rdbuf(buffer_.get());
  clear();
  return true;
}

bool Open_text_file(const std::string& path, Input_text_file& in) { return in.Open(path); }

std::optional<std::uint64_t> Count_text_file_lines(const std::string& path, std::string* message) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    if (message != nullptr) *message = Cannot_open_message(path, in.Failure());
    return std::nullopt;
  }
  Text_line_reader reader(in);
  std::uint64_t count = 0;
  while (reader.Skip_line()) ++count;
  // The loop ends the same way on a failure as at the end of the file, so the count is valid only
  // after this test.
  if (reader.Failed() || reader.Too_long()) {
    if (message != nullptr) *message = Unreadable_file_message(path, reader);
    return std::nullopt;
  }
  return count;
}

// Gives no sign of a failed stream or an overlong line; Read_text_file is the form that reports
// them.
std::vector<std::string> Read_text_lines(std::istream& in) {
  Text_line_reader reader(in);
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next_line(line)) lines.push_back(line);
  return lines;
}

std::optional<std::vector<std::string>> Read_text_file(const std::string& path, std::string* message) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    if (message != nullptr) *message = Cannot_open_message(path, in.Failure());
    return std::nullopt;
  }
  Text_line_reader reader(in);
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next_line(line)) lines.push_back(line);
  if (reader.Failed() || reader.Too_long()) {
    if (message != nullptr) *message = Unreadable_file_message(path, reader);
    return std::nullopt;
  }
  return lines;
}

// "1\t\t2" gives "1", "" and "2", and an empty line gives one empty field. The fields are views
// and last only as long as the text behind line.
std::vector<std::string_view> Split_data_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\t' || line[i] == ' ') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Agrees with the first two fields of Split_data_fields. "5" leaves Has_Y false, while "5 " sets
// it with an empty Y.
Data_fields First_data_fields(std::string_view line) {
  const auto is_separator = [](char c) { return c == '\t' || c == ' '; };
  Data_fields fields;
  const auto first_end = std::find_if(line.begin(), line.end(), is_separator);
  fields.X = line.substr(0, static_cast<std::size_t>(first_end - line.begin()));
  if (first_end == line.end()) return fields;
  const std::string_view rest = line.substr(fields.X.size() + 1);
  fields.Y = rest.substr(0, static_cast<std::size_t>(std::find_if(rest.begin(), rest.end(), is_separator) - rest.begin()));
  fields.Has_Y = true;
  return fields;
}

// For "a | b | c", a limit of 2 gives "a" and "b", and a limit of 5 gives all three. Zero needs
// its own return, since the last field is otherwise always added.
std::vector<std::string_view> Split_directive_fields(std::string_view line, std::size_t max_fields) {
  std::vector<std::string_view> fields;
  if (max_fields == 0) return fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size() && fields.size() + 1 < max_fields; ++i) {
    if (line[i] == '|') {
      fields.push_back(Trim_spaces(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string_view last = line.substr(start);
  // The last kept field ends at its bar, whatever follows.
  if (fields.size() + 1 == max_fields) last = last.substr(0, last.find('|'));
  fields.push_back(Trim_spaces(last));
  return fields;
}

// With the full count as the limit no field is cut off.
std::vector<std::string_view> Split_directive_fields(std::string_view line) {
  return Split_directive_fields(line, Count_directive_fields(line));
}

std::size_t Count_directive_fields(std::string_view line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), '|')) + 1;
}

std::string Cannot_open_message(const std::string& path, const std::string& reason) {
  return "Error: Cannot open file: " + path + (reason.empty() ? std::string() : " (" + reason + ")");
}

// Meant for a reader that has stopped with Too_long or Failed. The length quoted is
// Max_line_bytes, so it fits readers built with the default limit, as those in this file are.
std::string Unreadable_file_message(const std::string& path, const Text_line_reader& reader) {
  if (reader.Too_long()) {
    return "Error: Line " + std::to_string(reader.Lines_read() + 1) + " of " + path + " is longer than " +
           std::to_string(Max_line_bytes) + " bytes";
  }
  return "Error: Cannot read file: " + path;
}

std::string File_changed_message(const std::string& path) {
  return "Error: File changed while it was read: " + path;
}

}  // namespace Brenvale
