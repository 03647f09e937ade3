/*
 * Holds the process-wide error state: the handler, the end hook, the network flag and a stack of
 * routine frames, each a function-local static built on first use. Routine objects push and pop
 * frames as their scopes open and close, and reached moves the line of the innermost frame. raise
 * stamps that stack onto a record before asking the handler.
 */
#include "catalog/error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quarvel::catalog {

namespace {

Handler& handlerSlot() {
  static Handler h;
  return h;
}

EndHook& endSlot() {
  static EndHook h;
  return h;
}

bool& networkFlag() {
  static bool flag = false;
  return flag;
}

struct Frame {
  const char* name;
  const char* file;
  unsigned line;
};

std::vector<Frame>& frames() {
  static std::vector<Frame> stack;
  return stack;
}

// Quit is always allowed; Retry and Default are allowed only when the record offers them. The last
// return covers values outside the enumeration.
bool permitted(const ErrorRecord& r, Answer a) {
  switch (a) {
    case Answer::Retry:
      return r.canRetry;
    case Answer::Default:
      return r.canDefault;
    case Answer::Quit:
      return true;
  }
  return false;
}

}  // namespace

Handler setHandler(Handler handler) {
  return std::exchange(handlerSlot(), std::move(handler));
}

EndHook setEndHook(EndHook hook) {
  return std::exchange(endSlot(), std::move(hook));
}

bool networkError() {
  return networkFlag();
}
void setNetworkError(bool on) {
  networkFlag() = on;
}

Answer raise(ErrorRecord record, CallSite at) {
  // Updates the innermost frame first, so the reported stack shows the line that raised. A record
  // that brings its own stack keeps it.
  reached(at);
  if (record.callStack.empty()) record.callStack = callStack();
  Answer answer = Answer::Quit;
  if (handlerSlot()) answer = handlerSlot()(record);
  if (!permitted(record, answer)) answer = Answer::Quit;
  if (answer == Answer::Quit) {
    if (endSlot()) endSlot()();
    // The end hook must not come back; if none is installed, end here.
    std::fprintf(stderr, "Quarvel: %s\n", record.description.c_str());
    std::exit(1);
  }
  return answer;
}

void reached(CallSite site) {
  auto& stack = frames();
  if (stack.empty() || site.line == 0) return;
  Frame& top = stack.back();
  if (top.file == site.file || std::strcmp(top.file, site.file) == 0) top.line = site.line;
}

Routine::Routine(const char* name, const char* file, unsigned line) {
  frames().push_back({name, file, line});
}

Routine::Routine(const char* name, const char* file, unsigned line, CallSite caller) {
  reached(caller);
  frames().push_back({name, file, line});
}

Routine::~Routine() {
  frames().pop_back();
}

std::vector<std::string> callStack() {
  std::vector<std::string> out;
  const auto& stack = frames();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    out.push_back(std::string(it->name) + "(" + std::to_string(it->line) + ")");
  return out;
}

}  // namespace quarvel::catalog
