// Window toolkit services the rest of the program calls: the file chooser behind every file
// dialog, the message box behind Show_message, and calls onto the window thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Brenvale {

// Replaces the file chooser; it gets the dialog's title ("Data File", "Directive File", "Save File",
// "Sources Sheet", "Save Sources Sheet", "Save Series", "Instrument Export") and returns the chosen path, or no value for
// cancel. An empty function restores the Qt dialogs.
void Set_file_chooser(std::function<std::optional<std::string>(const std::string& title)> chooser);

// Asks the current chooser for a file.
std::optional<std::string> Choose_file(const std::string& title);

// The default chooser: the Qt open or save dialog with the filter the title calls for.
std::optional<std::string> Qt_file_dialog(const std::string& title);

// Installs the modal box without caption and one OK button as the message handler. Must be
// called on the window thread once the application object exists.
void Install_message_box();

// Runs fn on the window thread and returns when it has run: directly when called from the
// window thread, else as a blocking queued call.
void Call_on_window_thread(const std::function<void()>& fn);

}  // namespace Brenvale
