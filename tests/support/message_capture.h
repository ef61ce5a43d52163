// Records every message shown while a test runs, instead of writing it to standard error.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/messages.h"

namespace Brenvale::testing {

class Message_capture {
 public:
  Message_capture() {
    Set_message_handler([this](const std::string& text) { shown.push_back(text); });
  }
  ~Message_capture() { Set_message_handler({}); }
  Message_capture(const Message_capture&) = delete;
  Message_capture& operator=(const Message_capture&) = delete;

  // The only message shown; fails the test when there was not exactly one.
  std::string only() const {
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? std::string() : shown.back();
  }

  std::vector<std::string> shown;
};

}  // namespace Brenvale::testing
