/*
 * Gives each engine error number its fixed English text and builds the Error records that the rest
 * of the engine returns, with the text first and any detail after it.
 */
#include "engine/errors.h"

namespace quarvel::engine {

// Each ErrorNumber appears once, so two enumerators with the same value would not compile here.
// The OtherWriteErrorNumber values, like any other unlisted number, get "Unknown error".
std::string errorText(int number) {
  switch (number) {
    case kOk:
      return "No error";
    case kFileNotFound:
      return "File not found";
    case kFileUnreadable:
      return "File cannot be read";
    case kNotATable:
      return "Not a Quarvel table file";
    case kTableDamaged:
      return "Table file is damaged";
    case kBadVersion:
      return "Unsupported table file version";
    case kSharingConflict:
      return "Table is in use exclusively by another process";
    case kWrongFields:
      return "Table file does not hold the expected fields";
    case kBadFieldDefinition:
      return "Field definition is not valid";
    case kBadKeyExpression:
      return "Key expression is not valid for this table";
    case kIndexWriteFailed:
      return "Index file cannot be written";
    case kNoTagName:
      return "Tag name or key expression missing";
    case kBadExpression:
      return "Expression is not valid for this table";
    case kDataWidth:
      return "Value does not fit the field";
    case kLockRequired:
      return "Record lock required";
    case kWriteNotAllowed:
      return "Write not allowed";
    case kAppendLockFailed:
      return "Append lock failed: another process is writing";
    case kDataType:
      return "Data type does not match the field";
    case kWriteError:
      return "Write error";
    case kDiskFull:
      return "Disk full";
    case kReadError:
      return "Read error";
    case kNoTable:
      return "No table is open";
    case kFileExists:
      return "File already exists";
    default:
      return "Unknown error";
  }
}

// The detail is added only when it is not empty. makeError(kFileNotFound, "t.qrv", ENOENT) gives
// "File not found: t.qrv" with osCode ENOENT, and makeError(kOk) gives "No error", which tests
// false.
Error makeError(int number, std::string_view detail, int osCode) {
  Error e;
  e.number = number;
  e.text = errorText(number);
  if (!detail.empty()) {
    e.text += ": ";
    e.text += detail;
  }
  e.osCode = osCode;
  return e;
}

}  // namespace quarvel::engine
