#pragma once
// The error handler of the tests: records every error record instead of showing it, answers
// from a queue, and turns the end of the program into an exception.

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/error.h"

namespace quarvel::test {

// Thrown by the end hook, so that a test sees "the program ends" without exiting.
struct ProgramEnded : std::runtime_error {
  ProgramEnded() : std::runtime_error("the program would end here") {}
};

// Installed while it lives.
class ErrorLog {
 public:
  ErrorLog() {
    catalog::setHandler([this](const catalog::ErrorRecord& r) {
      records.push_back(r);
      if (answers.empty()) return catalog::Answer::Default;
      const catalog::Answer a = answers.front();
      answers.pop_front();
      return a;
    });
    catalog::setEndHook([] { throw ProgramEnded(); });
  }
  ~ErrorLog() {
    catalog::setHandler({});
    catalog::setEndHook({});
  }
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Every record as "description (operation); ", for a failure message.
  std::string text() const {
    std::string out;
    for (const catalog::ErrorRecord& r : records) out += r.description + " (" + r.operation + "); ";
    return out;
  }

  std::vector<catalog::ErrorRecord> records;
  std::deque<catalog::Answer> answers;  // answered in turn; Default when none is left
};

}  // namespace quarvel::test
