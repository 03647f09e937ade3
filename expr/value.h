#pragma once
// Values of the filter expression language and of table fields.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quarvel::expr {

// A calendar date as yyyymmdd; 0 is the empty date.
struct Date {
  int32_t ymd = 0;
  bool empty() const { return ymd == 0; }
  friend bool operator==(Date, Date) = default;
};

// Text is UTF-8. Character fields are read back at their full width (trailing blanks).
using Value = std::variant<std::monostate, std::string, double, Date, bool>;

// Field type letters as stored in table files.
enum class FieldType : char {
  Character = 'C',
  Numeric = 'N',
  Date = 'D',
  Logical = 'L',
  Memo = 'M',
};

struct FieldInfo {
  std::string name;  // as stored; looked up without regard to letter case
  FieldType type = FieldType::Character;
  int width = 0;     // characters for C; total digits for N; 8 for D; 1 for L; 10 for M
  int decimals = 0;  // N only
};

// "dd/mm/yyyy" <-> Date. A text that is not such a date gives the empty date.
Date dateFromText(std::string_view ddmmyyyy);
std::string dateToText(Date d);  // empty date gives "  /  /    "
bool isValidDate(int year, int month, int day);

// Number of Unicode code points in a UTF-8 text (invalid bytes count one each).
size_t utf8Length(std::string_view s);
// The first n code points of s.
std::string_view utf8Left(std::string_view s, size_t n);
// Every letter that has a capital is capitalised (simple Unicode case mapping).
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// Names (fields, tags, aliases) compare without regard to the case of ASCII letters.
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace quarvel::expr
