#pragma once
// Code-point stepping shared by the text functions, so that lengths, cuts, padding and case
// mapping agree on what one character is. A byte that does not start a valid sequence
// counts as one character of its own and is copied unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

namespace quarvel::expr::detail {

// Decodes the character at s[i]; returns the index after it. `c` is negative for an
// invalid byte (which then is exactly one byte long).
inline size_t nextChar(std::string_view s, size_t i, UChar32& c) {
  const auto b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) {
    c = b;
    return i + 1;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + i;
  const auto avail = static_cast<int32_t>(s.size() - i < 4 ? s.size() - i : 4);
  int32_t j = 0;
  U8_NEXT(p, j, avail, c);
  return c < 0 ? i + 1 : i + static_cast<size_t>(j);
}

// Blanks that pad a character field `width` characters wide holding `text`.
inline size_t padCount(std::string_view text, size_t width) {
  if (text.size() >= width * U8_MAX_LENGTH) return 0;  // cannot be shorter than width
  size_t n = 0;
  UChar32 c;
  for (size_t i = 0; i < text.size() && n < width; i = nextChar(text, i, c)) ++n;
  return width - n;
}

// Appends s with every character upper- or lower-cased (simple case mapping).
void appendMapped(std::string& out, std::string_view s, bool toUpper);

}  // namespace quarvel::expr::detail
