/*
 * Keeps the installed message-box hook and the application title in function-local statics;
 * infoBox forwards to the hook and uses the title when the caption is empty.
 */
#include "catalog/messages.h"

#include <utility>

namespace quarvel::catalog {

namespace {

MessageBoxHook& hook() {
  static MessageBoxHook h;
  return h;
}

std::string& title() {
  static std::string t;
  return t;
}

}  // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook h) {
  // Hands back the hook it replaced, so a caller can put it back later.
  return std::exchange(hook(), std::move(h));
}

void infoBox(const std::string& text, const std::string& caption) {
  if (hook()) hook()(text, caption.empty() ? appTitle() : caption);
}

void setAppTitle(std::string t) {
  title() = std::move(t);
}

const std::string& appTitle() {
  return title();
}

}  // namespace quarvel::catalog
