/*
 * Turns field values into the text the grid shows, and builds the conditions the filter row
 * installs. cellText picks by value type, or goes through a picture when one is given. cellLine
 * then reduces a text to one line without trailing blanks. defaultFilterTemplate gives each field
 * type a condition with '%' for the typed text, and substituteFilterText puts that text in, as a
 * quoted literal where '%' stands between quotes. The remaining predicates classify typed text and
 * templates.
 */
#include "grid/gridtext.h"

#include <cstdio>
#include <string_view>

#include "expr/expr.h"

namespace quarvel::grid {

namespace {

// Picture letters that each take one character of the value; any other picture character is copied
// as a literal.
bool isTemplateChar(char c) {
  switch (c) {
    case '9':
    case '#':
    case 'X':
    case 'A':
    case 'N':
    case 'L':
    case 'Y':
    case '!':
    case '*':
      return true;
    default:
      return false;
  }
}

std::string fixed(double v, int decimals) {
  char buf[64];
  // Negative decimals print as 0 decimals.
  std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals, v);
  return buf;
}

// Length in bytes of the UTF-8 character starting with byte b (1 for anything unexpected).
size_t charBytes(unsigned char b) {
  // F0–F4 start 4-byte sequences, E0–EF 3-byte ones and C2–DF 2-byte ones. ASCII, continuation
  // bytes, C0, C1 and F5–FF count as 1.
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

std::string pictureText(std::string_view value, std::string_view picture) {
  std::string out;
  size_t i = 0;
  // Literals are copied until a letter finds the value used up. For example, value "ab12" and
  // picture "!!-99" give "AB-12"; value "ab" with the same picture gives "AB-".
  for (char p : picture) {
    if (!isTemplateChar(p)) {
      out.push_back(p);
      continue;
    }
    if (i >= value.size()) break;
    // The min keeps a sequence cut off at the value's end inside the value.
    const size_t n = std::min(charBytes(static_cast<unsigned char>(value[i])), value.size() - i);
    const std::string_view ch = value.substr(i, n);
    i += n;
    out += p == '!' ? expr::upper(ch) : std::string(ch);
  }
  return out;
}

std::string pictureNumber(double v, std::string_view picture) {
  // Decimals are the 9s and #s after the first point. For example, "999.99" with 3.14159 gives "
  // 3.14", right-aligned to the picture's width of 6. With 12345.6 the text "12345.60" is too
  // wide, so the result is "******".
  const size_t point = picture.find('.');
  int decimals = 0;
  if (point != std::string_view::npos) {
    for (char c : picture.substr(point + 1))
      if (c == '9' || c == '#') ++decimals;
  }
  std::string digits = fixed(v, decimals);
  if (digits.size() > picture.size()) return std::string(picture.size(), '*');
  return std::string(picture.size() - digits.size(), ' ') + digits;
}

}  // namespace

std::string formatWithPicture(const expr::Value& value, std::string_view picture) {
  if (auto s = std::get_if<std::string>(&value)) return pictureText(*s, picture);
  if (auto d = std::get_if<double>(&value)) return pictureNumber(*d, picture);
  // Dates, logicals and any other type ignore the picture.
  return cellText(value, 0, {});
}

std::string cellText(const expr::Value& value, int decimals, std::string_view picture) {
  // A picture wins over decimals; decimals matter only for a number without a picture.
  if (!picture.empty()) return formatWithPicture(value, picture);
  if (auto s = std::get_if<std::string>(&value)) return *s;
  if (auto d = std::get_if<double>(&value)) return fixed(*d, decimals);
  if (auto dt = std::get_if<expr::Date>(&value)) return expr::dateToText(*dt);
  if (auto b = std::get_if<bool>(&value)) return *b ? ".T." : ".F.";
  return {};
}

std::string cellLine(std::string_view text, size_t maxChars) {
  // Leading blanks stay. A text that is blank after the conversion becomes empty.
  std::string line(expr::utf8Left(text, maxChars));
  for (char& c : line)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  const size_t end = line.find_last_not_of(' ');
  line.resize(end == std::string::npos ? 0 : end + 1);
  return line;
}

std::string defaultFilterTemplate(std::string_view fieldType, std::string_view fieldName) {
  const std::string f(fieldName);
  // Character and memo fields test case-blind containment. Numbers compare to the bare typed text,
  // dates go through CtoD, and for logicals any text not starting with N counts as true. Other
  // types get an empty template.
  if (fieldType == "C" || fieldType == "M") return "Upper( '%' ) $ Upper( " + f + " )";
  if (fieldType == "N") return f + " =  %";
  if (fieldType == "D") return f + " =  CtoD( '%' )";
  if (fieldType == "L") return f + " == ( Left( Upper( '%' ), 1 ) != 'N' )";
  return {};
}

std::string substituteFilterText(std::string_view filterTemplate, std::string_view text) {
  std::string out;
  const std::string literal = expr::quoteLiteral(text);
  for (size_t i = 0; i < filterTemplate.size(); ++i) {
    const char c = filterTemplate[i];
    // A '%' directly enclosed by one kind of quote, '%' or "%", is replaced quotes and all by the
    // literal expr::quoteLiteral makes. A bare % takes the raw text, so "NUM =  %" with 12 gives
    // "NUM =  12".
    if ((c == '\'' || c == '"') && filterTemplate.substr(i + 1, 2) == std::string{'%', c}) {
      out += literal;
      i += 2;
    } else if (c == '%') {
      out += text;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool comparesAgainstUpper(std::string_view t) {
  auto skipBlanks = [&t](size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    return i;
  };
  // Blanks are allowed between the parts. "'%' $ Upper( NAME )" answers true. The default "Upper(
  // '%' ) $ Upper( NAME )" answers false, because ')' follows its '%'.
  for (size_t at = t.find("'%'"); at != std::string_view::npos; at = t.find("'%'", at + 1)) {
    size_t i = skipBlanks(at + 3);
    if (i >= t.size() || t[i] != '$') continue;
    i = skipBlanks(i + 1);
    // substr is shorter near the end, so the comparison simply fails there; upper makes "upper("
    // match too.
    if (expr::upper(t.substr(i, 5)) != "UPPER") continue;
    i = skipBlanks(i + 5);
    if (i < t.size() && t[i] == '(') return true;
  }
  return false;
}

bool isBlankFilterText(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool hasOnlyNumberCharacters(std::string_view text) {
  // Checks characters only, so "1-2" passes here.
  return text.find_first_not_of("0123456789+-.") == std::string_view::npos;
}

bool isNumberText(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  auto digitsOnly = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Shape check: an optional sign, digits, then an optional point with digits. "5." and ".5" pass;
  // ".", "+" and "1.2.3" do not.
  if (!digitsOnly(whole) || !digitsOnly(decimals)) return false;
  return !whole.empty() || !decimals.empty();
}

}  // namespace quarvel::grid
