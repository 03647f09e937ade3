#pragma once
// What the table file and its index file share: how a file is told to be ours, field
// definitions, file names, how SQLite's result codes become engine errors, and how values
// are stored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "engine/sqlite.h"
#include "expr/dataset.h"
#include "expr/value.h"

namespace quarvel::engine {

// "QRVT" and "QRVI" in the SQLite header: tells our files from any other database.
constexpr int32_t kTableApplicationId = 0x51525654;
constexpr int32_t kIndexApplicationId = 0x51525649;
constexpr int32_t kTableFormatVersion = 1;
constexpr int32_t kIndexFormatVersion = 1;
constexpr int kSharingOsCode = 32;

bool fileExists(const std::string& path);
std::string directoryOf(const std::string& path);
std::string baseName(const std::string& path);
bool hasExtension(const std::string& path);
std::string withoutExtension(const std::string& path);

using expr::equalsNoCase;
std::string_view trimRight(std::string_view s);

// A field definition the engine keeps; table files are checked with it on open too, since
// their definitions may come from anywhere.
bool validField(std::string_view name, expr::FieldType type, int64_t width, int64_t decimals);
std::optional<expr::FieldType> fieldTypeFrom(std::string_view letter);

std::string sqliteDetail(sqlite3* db, int rc);
// An open-time SQLite failure as the engine reports it.
Error openFailure(int rc, sqlite3* db);
// A write-time SQLite failure; `lockError` is what a held lock elsewhere means here.
Error writeFailure(int rc, sqlite3* db, int lockError);

// Checks the SQLite header of a file before SQLite sees it, so a file that is not ours is
// never touched. For index files any failure just means "rebuild".
Error checkHeader(const std::string& path, int32_t applicationId, int32_t formatVersion);

// Writes a new table file of these fields (checked, and the file absent); on failure no
// file is left behind.
Error createTableFile(const std::string& path, const std::vector<expr::FieldInfo>& fields);

// Dates are stored as "YYYYMMDD" text, "" for the empty date.
int32_t dateFromStored(std::string_view s);
std::string dateToStored(expr::Date d);

// How each field type is stored, read and written: one place per operation.
// The column declaration of a field of this type in the records table.
const char* storedColumnType(expr::FieldType type);
// Column `i` of a records row as the in-memory column keeps it (character text trimmed).
expr::Value loadStored(const sql::Statement& row, int i, expr::FieldType type);
// Binds row `row` of `column` to parameter `i` as the file stores it.
void bindStored(sql::Statement& s, int i, const expr::Column& column, size_t row);
// What a reader sees at end-of-table: the empty value of the type, padded to the width.
expr::Value blankValue(const expr::FieldInfo& field);
// `value` as field `field` keeps it (character text cut to the width); kDataType when the
// value is not of the field's type.
Error storableValue(const expr::FieldInfo& field, const expr::Value& value, expr::Value* stored);

}  // namespace quarvel::engine
