#include "params/messages.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace Brenvale {
namespace {

std::mutex& handler_mutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& current_handler() {
  static std::function<void(const std::string&)> h;
  return h;
}

}  // namespace

void Show_message(const std::string& text) {
  std::function<void(const std::string&)> handler;
  {
    // Copied out so a handler that blocks (a modal box) never holds the lock.
    std::lock_guard<std::mutex> lock(handler_mutex());
    handler = current_handler();
  }
  if (handler) {
    handler(text);
  } else {
    std::cerr << text << '\n';
  }
}

void Set_message_handler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(handler_mutex());
  current_handler() = std::move(handler);
}

}  // namespace Brenvale
