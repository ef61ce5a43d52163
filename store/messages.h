// The one way every part of the program shows a message to the user: a replaceable handler
// (the window installs a modal box; tests record the texts).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Brenvale {

// Shows the text through the installed handler, or writes it to standard error when none is installed.
void Show_message(const std::string& text);

// While it lives, every message shown on this thread starts with the prefix (after those of the
// prefixes alive before it): the messages of one source of several name it.
class Message_prefix {
 public:
  explicit Message_prefix(const std::string& prefix);
  ~Message_prefix();
  Message_prefix(const Message_prefix&) = delete;
  Message_prefix& operator=(const Message_prefix&) = delete;

 private:
  std::string saved_;
};

// Replaces the handler; an empty function restores the standard error fallback.
void Set_message_handler(std::function<void(const std::string&)> handler);

// A text read from a file as a message shows it: control characters and bytes that are not UTF-8
// become U+FFFD, and after max_characters characters the rest is replaced by "...".
std::string Printable_text(std::string_view text, std::size_t max_characters = 100);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, everything else kept.
std::string Valid_utf8(std::string_view text);

// A text read from a file that every output carries (a comment, a legend): valid UTF-8, a TAB made a
// space and every other control character (terminal escape sequences, line ends) U+FFFD.
std::string Text_without_controls(std::string_view text);

}  // namespace Brenvale
