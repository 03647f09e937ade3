/*
 * Checks a catalog source before anything is loaded. A table of three formats gives each catalog
 * its column titles, its key test and the key rule in words. checkRecords walks the records in
 * order and stops at the first fault, with a message placed through SourcePlaces. checkSource
 * parses CSV bytes strictly and builds places from the parser's line and column positions. Sources
 * read some other way, such as workbook sheets, call checkRecords directly with their own places.
 */
#include "catalog/sources.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "expr/value.h"

namespace quarvel::catalog {

namespace {

// Exact length, and only ASCII digits; the cast to unsigned char keeps bytes above 127 from
// reaching isdigit as negative values.
bool digits(std::string_view key, size_t count) {
  return key.size() == count && std::all_of(key.begin(), key.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c));
         });
}
bool productKey(std::string_view key) {
  return digits(key, 8);
}
bool bankKey(std::string_view key) {
  return digits(key, 3);
}
// Unit keys mix letters and digits, and case matters ("Dx", "X1w").
bool unitKey(std::string_view key) {
  return !key.empty() && key.size() <= 3 && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c));
  });
}

// Used so that header titles compare without regard to letter case.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only spaces and tabs are blanks here, and a text of nothing but blanks gives "".
std::string trimBlanks(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return std::string(s.substr(start, s.find_last_not_of(" \t") - start + 1));
}

// Joins items with ", " for messages; it takes the parsed titles as well as the const char* column
// names.
template <typename List>
std::string joined(const List& list) {
  std::string out;
  for (const auto& item : list) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// A value as it may appear in a message: short, on one line.
std::string shown(std::string_view value) {
  std::string out;
  // Takes the first 40 bytes and turns line breaks and NULs into spaces. For example, a 50-byte
  // value shows its first 40 bytes, then "...", all in quotes.
  for (char c : value.substr(0, 40)) out += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
  if (value.size() > 40) out += "...";
  return "\"" + out + "\"";
}

}  // namespace

// Index 0 is products, 1 units and 2 banks. The column order must match def.fields, because
// checkRecords pairs column k with field k.
const SourceFormat& sourceFormat(size_t catalog) {
  static const SourceFormat formats[] = {
      {"products",
       {"clave", "descripcion", "iva_trasladado", "ieps_trasladado", "complemento",
        "vigencia_desde", "vigencia_hasta", "estimulo_frontera", "similares"},
       productKey,
       "8 digits"},
      {"units",
       {"clave", "nombre", "descripcion", "nota", "vigencia_desde", "vigencia_hasta", "simbolo"},
       unitKey,
       "1 to 3 letters or digits"},
      {"banks",
       {"clave", "nombre_corto", "razon_social", "rfc", "vigencia_desde", "vigencia_hasta"},
       bankKey,
       "3 digits"},
  };
  return formats[catalog];
}

CheckedSource checkSource(const SourceFormat& format, const CatalogDef& def,
                          const std::string& path, std::string_view bytes, bool header) {
  const std::string file = std::string(format.what) + " file " + path + ": ";
  // Lines and columns are those readCsvStrict reports.
  auto at = [&](const CsvPlace& p) {
    return file + "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
  };
  CheckedCsv csv = readCsvStrict(bytes);
  if (!csv.error.empty()) {
    CheckedSource out;
    out.error = at(csv.errorAt) + ": " + csv.error;
    return out;
  }
  // Both lambdas capture csv and file by reference, which is fine because they are used only
  // inside checkRecords, and it returns before either goes away. csv.records is moved out, but
  // csv.places stays in place for them.
  const SourcePlaces places{
      [&](size_t r) { return file + "line " + std::to_string(csv.places[r][0].line); },
      [&](size_t r, size_t k) { return at(csv.places[r][k]); }};
  return checkRecords(format, def, std::move(csv.records), places, header);
}

CheckedSource checkRecords(const SourceFormat& format, const CatalogDef& def,
                           std::vector<CsvRecord> records, const SourcePlaces& places,
                           bool header) {
  CheckedSource out;
  const size_t columns = format.columns.size();
  size_t first = 0;
  // An empty source has no header to check, and it passes with no records.
  if (header && !records.empty()) {
    const CsvRecord& titles = records[0];
    bool same = titles.size() == columns;
    for (size_t k = 0; same && k < columns; ++k)
      same = lowerAscii(trimBlanks(titles[k])) == format.columns[k];
    if (!same) {
      out.error = places.record(0) + ": expected columns " + joined(format.columns) + " found " +
                  joined(titles);
      return out;
    }
    first = 1;
  }
  for (size_t r = first; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.size() != columns) {
      // This picks where the fault is shown. With 9 columns expected, a record of 11 values points
      // at value 9, one past the last expected; a record of 5 points at value 4, its last; an
      // empty record points at 0.
      const size_t where = record.size() > columns ? columns
                           : record.empty()        ? 0
                                                   : record.size() - 1;
      out.error = places.value(r, where) + ": expected " + std::to_string(columns) +
                  " columns, found " + std::to_string(record.size());
      return out;
    }
    for (size_t k = 0; k < columns; ++k) {
      const std::string& value = record[k];
      const expr::FieldInfo& field = def.fields[k];
      // A CSV file was read as UTF-8 or Windows-1252 whole; records read elsewhere are
      // checked here.
      if (!isValidUtf8(value)) {
        out.error = places.value(r, k) + ": " + format.columns[k] + " is not valid UTF-8";
        return out;
      }
      if (value.find('\0') != std::string::npos) {
        out.error = places.value(r, k) + ": " + format.columns[k] + " holds a NUL character";
        return out;
      }
      // Only the first column is the key.
      if (k == 0 && !format.keyForm(value)) {
        out.error = places.value(r, k) + ": key " + shown(value) + " is not " + format.keyRule;
        return out;
      }
      // Width counts UTF-8 characters, not bytes, so a three-letter word with one accented letter
      // counts 3 and fits a field of width 3.
      const size_t length = expr::utf8Length(value);
      if (length > static_cast<size_t>(field.width)) {
        out.error = places.value(r, k) + ": " + format.columns[k] + " " + shown(value) + " has " +
                    std::to_string(length) + " characters, more than the " +
                    std::to_string(field.width) + " of field " + field.name;
        return out;
      }
    }
  }
  // The header record is dropped only after every check, so the record numbers in messages count
  // it.
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(first));
  out.records = std::move(records);
  return out;
}

}  // namespace quarvel::catalog
