#pragma once
// Message boxes raised by catalog code. The catalog layer shows no window itself: the GUI
// installs a hook that shows the box; without one nothing is shown.

#include <functional>
#include <string>

namespace quarvel::catalog {

using MessageBoxHook = std::function<void(const std::string& text, const std::string& caption)>;

// Installs the hook (returns the previous one).
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// An information box with an OK button; returns when it has been closed. An empty caption
// means the application title.
void infoBox(const std::string& text, const std::string& caption = "");

// The application title, the caption of every box given none.
void setAppTitle(std::string title);
const std::string& appTitle();

}  // namespace quarvel::catalog
