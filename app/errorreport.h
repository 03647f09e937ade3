#pragma once
// The run-time error report: the one program-wide handler of error records. It lets a few
// expected failures pass quietly, and reports every other one in the error window with the
// choices quit, retry and ignore, after writing "Error.log" in the working directory.

#include <QString>
#include <QStringList>

#include "catalog/error.h"

namespace quarvel::app {

// The message shown in the error window, lines separated by CR LF.
QString ComposeMessage(const catalog::ErrorRecord& record, bool spanish);
// The choices permitted by the record, in order: quit, retry, ignore.
QStringList Choices(const catalog::ErrorRecord& record, bool spanish);
// The text of the error log for the record.
QString ComposeLog(const catalog::ErrorRecord& record, bool spanish);

// The handler: returns retry or default, or quit (the program then ends).
catalog::Answer ReportError(const catalog::ErrorRecord& record);

// Installs the handler and the end of the program (tables closed, exit code 1).
void InstallErrorReport();
// Closes every table and ends the process with exit code 1.
[[noreturn]] void EndProgram();

// Whether an error report was shown during the run (the exit code is then 1).
bool ErrorReported();
void ClearErrorReported();

}  // namespace quarvel::app
