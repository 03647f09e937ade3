#pragma once
// The error record and the one program-wide handler that answers it.
// Library code never shows a window: it raises a record and does what the answer says.

#include <functional>
#include <string>
#include <vector>

namespace quarvel::catalog {

enum class Severity { Warning, Error, Fatal };

// Generic error codes.
enum GenericCode : int {
  kEgOk = 0,
  kEgAlias = 15,  // "Alias does not exist"
  kEgCreate = 20,
  kEgOpen = 21,
  kEgWrite = 24,
  kEgCorruption = 32,
  kEgDataType = 33,  // "Data type error"
  kEgDataWidth = 34,
  kEgNoTable = 35,  // "Workarea not in use"
  kEgLockRequired = 38,
  kEgReadOnly = 39,    // "Write not allowed"
  kEgAppendLock = 40,  // "Append lock failed"
  kEgZeroDiv = 5,
  kEgNoObject = 13,  // a call on an object that does not exist
};

struct Argument {
  char type = 'C';  // one-letter type code: C text, N number, L logical, D date, U none
  std::string value;
};

struct ErrorRecord {
  Severity severity = Severity::Error;
  int genCode = 0;
  std::string subSystem;  // "ADSADT" for the table engine, "BASE" for the storage engine
  int subCode = 0;
  std::string description;
  std::string operation;
  std::string fileName;
  int osCode = 0;
  std::vector<Argument> args;
  bool canRetry = false;
  bool canDefault = false;
  // The call stack of the program's own routines at the failure, innermost first.
  std::vector<std::string> callStack;
};

#if defined(__has_builtin)
#if __has_builtin(__builtin_LINE) && __has_builtin(__builtin_FILE)
#define QUARVEL_CALLER_FILE __builtin_FILE()
#define QUARVEL_CALLER_LINE __builtin_LINE()
#endif
#endif
#ifndef QUARVEL_CALLER_LINE
#define QUARVEL_CALLER_FILE ""
#define QUARVEL_CALLER_LINE 0u
#endif

// Where a routine was called from. Routines that can raise take one as their last argument,
// defaulted, so that each call states its own file and line without writing them.
struct CallSite {
  // Not explicit: the default argument at the call makes it.
  constexpr CallSite(const char* file = QUARVEL_CALLER_FILE, unsigned line = QUARVEL_CALLER_LINE)
      : file(file), line(line) {}
  const char* file;
  unsigned line;
};

enum class Answer { Retry, Default, Quit };

using Handler = std::function<Answer(const ErrorRecord&)>;

// Installs the handler (returns the previous one). Without one, every error quits.
Handler setHandler(Handler handler);

// Hands a record to the handler. A Quit answer ends the program through the end hook and
// does not return; Retry and Default come back to the caller. An answer the record does not
// permit is treated as Quit.
Answer raise(ErrorRecord record, CallSite at = {});

// What ending the program means (the shell closes tables and exits with code 1; tests may
// throw instead). Must not return.
using EndHook = std::function<void()>;
EndHook setEndHook(EndHook hook);

// Set when a sharing conflict or a failed append lock was defaulted without a report.
bool networkError();
void setNetworkError(bool on);

// The innermost marked routine is now running the statement at `site`, when `site` is in that
// routine's file (a call from anywhere else says nothing about where that routine is).
void reached(CallSite site);

// Marks a routine of the program on the call stack reported with an error. Its line starts at
// the statement after the mark and follows the calls of routines that can raise.
class Routine {
 public:
  Routine(const char* name, const char* file, unsigned line);
  // A routine that can raise, called from `caller`: the caller's line goes to the call first.
  Routine(const char* name, const char* file, unsigned line, CallSite caller);
  ~Routine();
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
};
#define QUARVEL_ROUTINE() \
  ::quarvel::catalog::Routine quarvelRoutine_(__func__, __FILE__, __LINE__ + 1)
// The mark of a routine that takes the CallSite `caller` of its call.
#define QUARVEL_ROUTINE_CALLED(caller) \
  ::quarvel::catalog::Routine quarvelRoutine_(__func__, __FILE__, __LINE__ + 1, caller)

// The active routines, innermost first, as "name(line)".
std::vector<std::string> callStack();

}  // namespace quarvel::catalog
