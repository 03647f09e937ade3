#pragma once
// Reading comma-separated catalog sources: standard CSV (RFC 4180) in UTF-8, with a
// fallback to Windows-1252 for files exported by Windows programs. Bytes in, records out;
// no file access and no table access, so every input can be fed to it directly.

#include <string>
#include <string_view>
#include <vector>

namespace quarvel::catalog {

using CsvRecord = std::vector<std::string>;

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view bytes);
// Every byte as its Windows-1252 character, encoded as UTF-8. The five bytes the code page
// leaves undefined become the C1 control characters of the same number, as Windows does.
std::string windows1252ToUtf8(std::string_view bytes);

// The text of a source file: a UTF-8 byte-order mark at the start and one Ctrl-Z (byte 26)
// at the very end are dropped; a text that is not valid UTF-8 is read as Windows-1252.
std::string decodeCsvBytes(std::string_view bytes);

// Splits decoded text into records:
// - values are separated by commas; a record ends at LF or CR LF (a lone CR is text);
// - a value that starts with a double quote is quoted: commas, CR and LF inside belong to
//   it, a doubled quote stands for one quote, and the closing quote ends the quoting
//   (anything after it up to the next comma is appended as it is);
// - a quote inside an unquoted value is an ordinary character;
// - a quoted value never closed runs to the end of the text;
// - values are not trimmed; a line with no characters at all is not a record.
std::vector<CsvRecord> splitCsv(std::string_view text);

// decodeCsvBytes, then splitCsv.
std::vector<CsvRecord> readCsv(std::string_view bytes);

// A place in a source: 1-based line and column; columns count characters, not bytes.
struct CsvPlace {
  size_t line = 0;
  size_t column = 0;
  bool operator==(const CsvPlace&) const = default;
};

struct CheckedCsv {
  std::vector<CsvRecord> records;
  std::vector<std::vector<CsvPlace>> places;  // where each value of each record starts
  std::string error;                          // empty when the text was read whole
  CsvPlace errorAt;
};

// Strict reading, for sources whose every record must arrive as written (the catalog
// builder). The bytes are UTF-8 (a byte-order mark and a final Ctrl-Z are dropped) or, when
// no byte of the file is UTF-8 beyond ASCII, Windows-1252; a file that mixes the two, or
// holds a byte neither defines, is an error at that byte. Values follow RFC 4180: a quoted
// value ends at its closing quote, which is followed by a comma or the end of the line, and
// a double quote inside an unquoted value is an error; so is a quote never closed. Lines
// with no characters at all are no records.
CheckedCsv readCsvStrict(std::string_view bytes);

// The whole content of a file. False when it cannot be opened or read (a folder, say).
bool readFileBytes(const std::string& path, std::string& bytes);

}  // namespace quarvel::catalog
