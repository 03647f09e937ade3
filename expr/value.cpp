/*
 * Implements the date, text-length, prefix and case helpers declared for expression values. Dates
 * are held as yyyymmdd integers: dateFromText trims blanks, checks the dd/mm/yyyy shape and the
 * calendar, then packs the parts, and dateToText unpacks them again. Length, prefix and case
 * mapping all step through detail::nextChar, so an invalid byte counts and copies as one character
 * in each of them. upper and lower both defer to appendMapped.
 */
#include "expr/value.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

#include "expr/utf8.h"

namespace quarvel::expr {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int digits(std::string_view s, size_t from, size_t count) {
  int n = 0;
  for (size_t i = from; i < from + count; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

}  // namespace

bool isValidDate(int year, int month, int day) {
  // A year of 1 to 9999 fits the four-digit field, and a year divisible by 100 is leap only when
  // it is also divisible by 400.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= last;
}

Date dateFromText(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  // Only the exact ten-character shape is read, so single-digit days or months without a leading
  // zero give the empty date.
  if (s.size() != 10 || s[2] != '/' || s[5] != '/') return {};
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (!isDigit(s[i])) return {};
  }
  const int day = digits(s, 0, 2), month = digits(s, 3, 2), year = digits(s, 6, 4);
  if (!isValidDate(year, month, day)) return {};
  // Day 5, month 3, year 7 packs to 70000 + 300 + 5 = 70305. Because the year is at least 1, a
  // valid date never packs to 0, the empty date.
  return Date{year * 10000 + month * 100 + day};
}

std::string dateToText(Date d) {
  // The blank template keeps the slash positions and the ten-character width of a real date.
  if (d.empty()) return "  /  /    ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.ymd % 100, d.ymd / 100 % 100,
                d.ymd / 10000 % 10000);
  return buf;
}

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  UChar32 c;
  for (size_t i = 0; i < s.size(); i = detail::nextChar(s, i, c)) ++n;
  return n;
}

std::string_view utf8Left(std::string_view s, size_t n) {
  size_t i = 0;
  UChar32 c;
  // Stops after n characters or at the end of s, so an n past the length returns all of s.
  for (; i < s.size() && n > 0; --n) i = detail::nextChar(s, i, c);
  return s.substr(0, i);
}

void detail::appendMapped(std::string& out, std::string_view s, bool toUpper) {
  size_t i = 0;
  while (i < s.size()) {
    const char b = s[i];
    // ASCII bytes are mapped here without decoding.
    if (static_cast<uint8_t>(b) < 0x80) {  // ASCII: the bulk of catalog text
      if (toUpper && b >= 'a' && b <= 'z') {
        out.push_back(static_cast<char>(b - 'a' + 'A'));
      } else if (!toUpper && b >= 'A' && b <= 'Z') {
        out.push_back(static_cast<char>(b - 'A' + 'a'));
      } else {
        out.push_back(b);
      }
      ++i;
      continue;
    }
    UChar32 c;
    const size_t next = nextChar(s, i, c);
    // An invalid byte is copied through as it is.
    if (c < 0) {
      out.push_back(b);
    } else {
      // Simple mapping turns one code point into one code point, but its encoded length can
      // differ, so the reserve in upper and lower is only a hint.
      const UChar32 m = toUpper ? u_toupper(c) : u_tolower(c);
      uint8_t buf[U8_MAX_LENGTH];
      int32_t len = 0;
      U8_APPEND_UNSAFE(buf, len, m);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    }
    i = next;
  }
}

std::string upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  detail::appendMapped(out, s, true);
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded; other bytes must match exactly, and texts of different byte
  // length never match.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  detail::appendMapped(out, s, false);
  return out;
}

}  // namespace quarvel::expr
