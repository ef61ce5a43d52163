/*
 * Delivers messages to one process-wide handler and makes text from outside fit to show.
 * Show_message puts the calling thread's prefix before the text, copies the handler under a mutex
 * and calls the copy once the lock is released. Prefixes nest by scope, each object keeping the
 * text it replaced. The three text functions walk their input with one UTF-8 decoder and differ in
 * how they treat control characters and length.
 */
#include "store/messages.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace Brenvale {
namespace {

std::mutex& Handler_mutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& Current_handler() {
  static std::function<void(const std::string&)> h;
  return h;
}

// Length of the UTF-8 sequence starting at text[i] and its code point; 0 when it is not valid UTF-8.
std::size_t Utf8_sequence(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  // The smallest code point that needs this length. A longer spelling of a smaller one is refused
  // below: E0 80 80 decodes to 0, under 0x800.
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string Printable_text(std::string_view text, std::size_t max_characters) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    // Tested before the next character is decoded, so a text of exactly max_characters gets no
    // dots.
    if (characters == max_characters) {
      out += "...";
      break;
    }
    char32_t code = 0;
    const std::size_t length = Utf8_sequence(text, i, code);
    const bool control = (code < 0x20 && code != '\t') || (code >= 0x7F && code < 0xA0);
    if (length == 0 || control) {
      out += "\xEF\xBF\xBD";
      // After an invalid byte, decoding resumes at the very next one, so a valid character behind
      // it is kept. A control from 0x80 up takes two bytes and is skipped whole.
      i += length == 0 ? 1 : length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string Valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8_sequence(text, i, code);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string Text_without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8_sequence(text, i, code);
    // The TAB must be tested first, since it is also below 0x20.
    if (length != 0 && code == '\t') {
      out += ' ';
    } else if (length == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, length));
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

namespace {

// The prefix of the Message_prefix alive on this thread.
thread_local std::string message_prefix;

}  // namespace

Message_prefix::Message_prefix(const std::string& prefix) : saved_(std::move(message_prefix)) {
  message_prefix = saved_ + prefix;
}

// Puts back the prefix found at construction, so objects on a thread must end in the reverse order
// of their creation, as scopes do.
Message_prefix::~Message_prefix() { message_prefix = std::move(saved_); }

void Show_message(const std::string& message) {
  const std::string text = message_prefix + message;
  std::function<void(const std::string&)> handler;
  {
    // Copied out so a handler that blocks (a modal box) never holds the lock.
    std::lock_guard<std::mutex> lock(Handler_mutex());
    handler = Current_handler();
  }
  if (handler) {
    handler(text);
  } else {
    std::cerr << text << '\n';
  }
}

void Set_message_handler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(Handler_mutex());
  Current_handler() = std::move(handler);
}

}  // namespace Brenvale
