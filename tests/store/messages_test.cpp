/*
 * Checks where a shown text goes: to the installed handler, or to standard error when the handler
 * is empty, with the prefixes alive on the calling thread put in front. The handler outlives the
 * call that sets it, and here it refers to local vectors, so each test that installs one sets an
 * empty one again before it ends.
 */
#include "store/messages.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

TEST(Messages, WithoutHandlerTheTextGoesToStandardError) {
  Set_message_handler({});
  ::testing::internal::CaptureStderr();
  Show_message("Error: File Path Empty ");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: File Path Empty \n");
}

TEST(Messages, InstalledHandlerReceivesEveryTextAndCanBeReplaced) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  Set_message_handler([&](const std::string& text) { first.push_back(text); });
  Show_message("a");
  Set_message_handler([&](const std::string& text) { second.push_back(text); });
  ::testing::internal::CaptureStderr();
  // The capture around this call shows that a handler replaces the output to standard error rather
  // than adding to it.
  Show_message("b");
  Set_message_handler({});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(first, std::vector<std::string>{"a"});
  EXPECT_EQ(second, std::vector<std::string>{"b"});
}

TEST(Messages, HandlerMayShowAnotherMessageWithoutDeadlock) {
  std::vector<std::string> shown;
  Set_message_handler([&](const std::string& text) {
    shown.push_back(text);
    if (text == "outer") {
      // The handler replaces itself while still running; a plain lock held during the handler call
      // would hang here.
      Set_message_handler([&](const std::string& inner) { shown.push_back("inner:" + inner); });
      Show_message("nested");
    }
  });
  Show_message("outer");
  Set_message_handler({});
  EXPECT_EQ(shown, (std::vector<std::string>{"outer", "inner:nested"}));
}

TEST(Messages, PrefixesStartEveryMessageOfTheirThreadWhileTheyLive) {
  std::vector<std::string> shown;
  Set_message_handler([&](const std::string& text) { shown.push_back(text); });
  {
    const Message_prefix outer("Source 2 of 3: ");
    Show_message("Error: No Koff file path ");
    {
      const Message_prefix inner("a.txt: ");
      Show_message("b");
    }
    // The join comes before the next message, so the order is fixed and the vector is never
    // written by two threads at once.
    std::thread other([] { Show_message("elsewhere"); });
    other.join();
    Show_message("c");
  }
  Show_message("d");
  Set_message_handler({});
  EXPECT_EQ(shown, (std::vector<std::string>{"Source 2 of 3: Error: No Koff file path ", "Source 2 of 3: a.txt: b",
                                             "elsewhere", "Source 2 of 3: c", "d"}));
}

}  // namespace
}  // namespace Brenvale
