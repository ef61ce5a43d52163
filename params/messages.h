// The one way every part of the program shows a message to the user: a replaceable handler
// (the window installs a modal box; tests record the texts).
#pragma once

#include <functional>
#include <string>

namespace Brenvale {

// Shows the text through the installed handler, or writes it to standard error when none is installed.
void Show_message(const std::string& text);

// Replaces the handler; an empty function restores the standard error fallback.
void Set_message_handler(std::function<void(const std::string&)> handler);

}  // namespace Brenvale
