/*
 * Turns the bytes of a comma-separated source into records in two ways. readCsv is lenient:
 * decodeCsvBytes keeps valid UTF-8 or converts the whole text from Windows-1252, and splitCsv
 * never fails. readCsvStrict decodes through decodeStrict, parses with its own loop that records
 * where each value starts, and stops at the first error with its place. utf8SequenceAt is the one
 * test of well-formed UTF-8, shared by validation, strict decoding and placeOfByte.
 */
#include "catalog/csv.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace quarvel::catalog {

namespace {

// Code points of the bytes 0x80-0x9F in Windows-1252; the undefined ones keep their number.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Every byte b outside 0x80-0x9F maps to code point b; only those 32 bytes go through kHigh1252.
// The table is built at compile time, so k1252 needs no start-up work.
constexpr std::array<char16_t, 256> make1252Table() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = (b >= 0x80 && b <= 0x9F) ? kHigh1252[b - 0x80] : static_cast<char16_t>(b);
  }
  return table;
}

constexpr std::array<char16_t, 256> k1252 = make1252Table();

// Writes at most three bytes, because every input here comes from the char16_t table and so stays
// below 0x10000. Example: 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at `i` (1 for ASCII), or 0 when there is
// none: no overlong forms, no surrogates, nothing beyond U+10FFFF.
size_t utf8SequenceAt(std::string_view bytes, size_t i) {
  const size_t n = bytes.size();
  const auto b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 upward only values past
  // U+10FFFF. Like a stray continuation byte, they fall to the final branch and give 0.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut short by the end of the input is ill-formed. This check also keeps the reads
  // below inside the view.
  if (n - i < len) return 0;
  const auto second = static_cast<unsigned char>(bytes[i + 1]);
  // Only the second byte has a narrowed range. For example, E0 9F 80 fails here because 0x9F is
  // below 0xA0.
  if (second < lo || second > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    const auto c = static_cast<unsigned char>(bytes[i + k]);
    if (c < 0x80 || c > 0xBF) return 0;
  }
  return len;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  // len is set before the step is taken, and a 0 returns at once, so the loop cannot stall. An
  // empty view is valid.
  for (size_t i = 0, len = 0; i < bytes.size(); i += len) {
    len = utf8SequenceAt(bytes, i);
    if (len == 0) return false;
  }
  return true;
}

std::string windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) appendUtf8(out, k1252[static_cast<unsigned char>(c)]);
  return out;
}

std::string decodeCsvBytes(std::string_view bytes) {
  // The mark is dropped before the validity test, and at most one trailing 0x1A is dropped. The
  // fallback cannot fail, since every byte has an entry in k1252.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
  if (isValidUtf8(bytes)) return std::string(bytes);
  return windows1252ToUtf8(bytes);
}

std::vector<CsvRecord> splitCsv(std::string_view text) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string value;
  bool quoted = false;        // inside a quoted stretch
  bool valueStarted = false;  // the current value has a character or a quote
  bool lineStarted = false;   // the current line has anything at all

  auto endValue = [&] {
    record.push_back(std::move(value));
    value.clear();
    valueStarted = false;
  };
  // A record is kept only if its line had anything, a lone comma included; an empty line is
  // skipped. The state resets either way.
  auto endRecord = [&] {
    if (lineStarted) {
      endValue();
      records.push_back(std::move(record));
    }
    record.clear();
    value.clear();
    valueStarted = false;
    lineStarted = false;
  };

  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < n && text[i + 1] == '"') {
          value += '"';
          i += 2;
        } else {
          quoted = false;
          ++i;
        }
        continue;
      }
      // Copy the run up to the next quote in one go.
      size_t end = text.find('"', i);
      if (end == std::string_view::npos) end = n;
      value.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '\n' || (c == '\r' && i + 1 < n && text[i + 1] == '\n')) {
      endRecord();
      i += c == '\n' ? 1 : 2;
      continue;
    }
    lineStarted = true;
    if (c == ',') {
      endValue();
    } else if (c == '"' && !valueStarted) {
      quoted = true;
      valueStarted = true;
    } else {
      value += c;
      valueStarted = true;
    }
    ++i;
  }
  endRecord();
  return records;
}

std::vector<CsvRecord> readCsv(std::string_view bytes) {
  return splitCsv(decodeCsvBytes(bytes));
}

namespace {

// The place of byte `offset` of `bytes`, whose characters are UTF-8 sequences where they
// are well formed and single bytes elsewhere.
CsvPlace placeOfByte(std::string_view bytes, size_t offset) {
  CsvPlace place{1, 1};
  for (size_t i = 0; i < offset;) {
    if (bytes[i] == '\n') {
      ++place.line;
      place.column = 1;
      ++i;
      continue;
    }
    ++place.column;
    const size_t len = utf8SequenceAt(bytes, i);
    i += len ? len : 1;
  }
  return place;
}

std::string hexByte(unsigned char b) {
  const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// The text of a strict source, or the error and its place.
bool decodeStrict(std::string_view bytes, std::string& text, CheckedCsv& out) {
  const bool marked = bytes.starts_with("\xEF\xBB\xBF");
  if (marked) bytes.remove_prefix(3);
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
  size_t firstInvalid = std::string_view::npos;
  bool utf8Seen = false;  // a well-formed sequence beyond ASCII
  // Scans every byte, even after the first bad one, because utf8Seen must know whether a
  // well-formed multibyte sequence occurs anywhere in the file.
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = utf8SequenceAt(bytes, i);
    if (len == 0 && firstInvalid == std::string_view::npos) firstInvalid = i;
    if (len > 1) utf8Seen = true;
    i += len ? len : 1;
  }
  if (firstInvalid == std::string_view::npos) {
    text.assign(bytes);
    return true;
  }
  const auto bad = static_cast<unsigned char>(bytes[firstInvalid]);
  // With a mark or any real UTF-8 elsewhere, the file is taken as UTF-8 and its first bad byte is
  // the error. The place counts from after the mark.
  if (marked || utf8Seen) {
    out.error = "invalid UTF-8 (byte " + hexByte(bad) +
                ") in a file that is UTF-8 elsewhere; save the file as UTF-8";
    out.errorAt = placeOfByte(bytes, firstInvalid);
    return false;
  }
  // Windows-1252 throughout: every byte must be one of its characters.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      out.error = "byte " + hexByte(b) + " is neither UTF-8 nor a Windows-1252 character";
      out.errorAt = placeOfByte(bytes, i);
      return false;
    }
  }
  text = windows1252ToUtf8(bytes);
  return true;
}

std::string placeText(const CsvPlace& p) {
  return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

}  // namespace

CheckedCsv readCsvStrict(std::string_view bytes) {
  CheckedCsv out;
  std::string text;
  if (!decodeStrict(bytes, text, out)) return out;

  CsvRecord record;
  std::vector<CsvPlace> places;
  std::string value;
  // here is the place of the next unread character; valueAt keeps where the current value began.
  CsvPlace here{1, 1};
  CsvPlace valueAt = here;
  bool lineStarted = false;
  // Clears the records already stored, so the caller gets either every record or none, together
  // with the error.
  auto fail = [&](const CsvPlace& at, std::string what) {
    out.records.clear();
    out.places.clear();
    out.error = std::move(what);
    out.errorAt = at;
    return out;
  };
  // Counts a column for each byte that is not a continuation byte (10xxxxxx), so columns count
  // characters; decodeStrict has left the text in UTF-8.
  auto advance = [&](char c) {
    if (c == '\n') {
      ++here.line;
      here.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++here.column;
    }
  };

  const size_t n = text.size();
  size_t i = 0;
  // Even i == n takes one pass, so a value after a final comma is kept: "a," gives a and an empty
  // value. After a final line break that pass adds nothing, because lineStarted is false.
  while (i <= n) {
    // At the start of a value.
    valueAt = here;
    value.clear();
    if (i < n && text[i] == '"') {
      const CsvPlace opened = here;
      CsvPlace closedAt;
      advance(text[i++]);
      bool closed = false;
      while (i < n) {
        const char c = text[i];
        if (c == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            value += '"';
            advance(c);
            advance(c);
            i += 2;
            continue;
          }
          closedAt = here;
          advance(c);
          ++i;
          closed = true;
          break;
        }
        value += c;
        advance(c);
        ++i;
      }
      if (!closed) {
        return fail(opened,
                    "unbalanced double quote: the quoted value that starts here is "
                    "never closed");
      }
      // After the closing quote only a comma, the end, LF or CR LF may follow. "ab"c is an error
      // placed at the opening quote that also names the closing one.
      const bool ends = i == n || text[i] == ',' || text[i] == '\n' ||
                        (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n');
      if (!ends) {
        return fail(opened,
                    "unbalanced double quote: the quoted value that starts here closes at " +
                        placeText(closedAt) + " with more text after it");
      }
      // A quoted value starts the line even when empty, so a line holding only "" is a record with
      // one empty value.
      lineStarted = true;
    } else {
      while (i < n) {
        const char c = text[i];
        if (c == ',' || c == '\n' || (c == '\r' && i + 1 < n && text[i + 1] == '\n')) break;
        if (c == '"') {
          return fail(here, "unbalanced double quote inside a value that does not start with one");
        }
        value += c;
        advance(c);
        ++i;
        lineStarted = true;
      }
    }
    record.push_back(std::move(value));
    places.push_back(valueAt);
    if (i < n && text[i] == ',') {
      advance(text[i++]);
      lineStarted = true;
      continue;
    }
    // The end of a line or of the text.
    if (lineStarted) {
      out.records.push_back(std::move(record));
      out.places.push_back(std::move(places));
    }
    record.clear();
    places.clear();
    lineStarted = false;
    if (i >= n) break;
    // A value ends only at a comma, LF or CR LF, and the comma was handled above. So text[i] here
    // is LF, or the CR just before one.
    if (text[i] == '\r') advance(text[i++]);
    advance(text[i++]);  // the line feed
  }
  return out;
}

bool readFileBytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  // The loop stops at end of file or on a read error, and ferror tells the two apart. A failed
  // read returns false with whatever bytes were read so far.
  return std::ferror(file.get()) == 0;
}

}  // namespace quarvel::catalog
