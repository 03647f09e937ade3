#pragma once
// The table engine's own error numbers and texts. This is the one place they are listed.

#include <string>
#include <string_view>

namespace quarvel::engine {

enum ErrorNumber : int {
  kOk = 0,
  // Opening
  kFileNotFound = 7001,     // "File not found"
  kFileUnreadable = 7002,   // "File cannot be read"
  kNotATable = 7003,        // "Not a Quarvel table file"
  kTableDamaged = 7004,     // "Table file is damaged"
  kBadVersion = 7005,       // "Unsupported table file version"
  kSharingConflict = 7008,  // "Table is in use exclusively by another process"
  // Creating
  kBadFieldDefinition = 7010,  // "Field definition is not valid"
  kFileExists = 7011,          // "File already exists"
  // Index
  kBadKeyExpression = 7021,  // "Key expression is not valid for this table"
  kIndexWriteFailed = 7022,  // "Index file cannot be written"
  kNoTagName = 7023,         // "Tag name or key expression missing"
  // Filters
  kBadExpression = 7020,  // "Expression is not valid for this table"
  // Writing
  kDataWidth = 5003,         // "Value does not fit the field"
  kLockRequired = 5035,      // "Record lock required"
  kWriteNotAllowed = 5072,   // "Write not allowed"
  kAppendLockFailed = 1024,  // "Append lock failed: another process is writing"
  kDataType = 5100,          // "Data type does not match the field"
  kWriteError = 7031,        // "Write error"
  kDiskFull = 7032,          // "Disk full"
  kReadError = 7030,         // "Read error"
  kNoTable = 7040,           // "No table is open"
};

// Numbers that table engines also use for two of the write faults above. This engine raises
// neither, so they have no text of their own; a field write maps them as it maps the others.
enum OtherWriteErrorNumber : int {
  kDataWidthOther = 5179,     // as kDataWidth
  kLockRequiredOther = 5062,  // as kLockRequired
};

// The text for an error number ("Unknown error" for numbers not in ErrorNumber).
std::string errorText(int number);

// Open failures that mean another process holds the file: the caller may retry later.
inline bool isSharingConflict(int number) {
  return number == kSharingConflict;
}

struct Error {
  int number = kOk;
  std::string text;  // errorText(number), possibly followed by details
  int osCode = 0;    // errno or 32 for a sharing conflict
  explicit operator bool() const { return number != kOk; }
};

// An error record for `number`: its text, followed by ": detail" when a detail is given.
Error makeError(int number, std::string_view detail = {}, int osCode = 0);

}  // namespace quarvel::engine
