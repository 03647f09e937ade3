/*
 * Reads the catalog sheets of Excel 97-2003 workbooks through FreeXL and turns them into CSV-like
 * records, with the same column titles as the CSV sources and places that name the sheet, row and
 * column for later checks. A Workbook opens the file, preferring the two temporary copies made by
 * writeDateCopies so that date cells can be read as day numbers. A SheetReader for each sheet
 * finds the header row among the top rows, maps each layout column to a sheet column by header
 * text, reads the edition labels above the header, and converts each row up to the first empty
 * one. readWorkbooks ties this together for the build: products and units come from one workbook,
 * banks from a second workbook, the bank CSV or an existing CatBancos.adt, and bank RFCs are
 * filled in by key.
 */
#include "catalog/workbook.h"

#include <freexl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "catalog/xlsdates.h"
#include "engine/table.h"
#include "expr/value.h"

namespace quarvel::catalog {

namespace fs = std::filesystem;

namespace {

// Blank columns have no sheet column and always load as empty.
enum class Kind { Key, Text, Date, Blank };

struct Column {
  const char* title;   // in the CSV source
  const char* header;  // in the workbook; nullptr for a column the sheet does not have
  Kind kind;
};

struct Layout {
  const char* sheet;  // also the header of the key column
  std::vector<Column> columns;
};

// One layout per sheet, with the columns in CSV column order; the key column's header is the sheet
// name itself. Banks is also returned for any value the switch does not list.
const Layout& layoutOf(WorkbookSheet sheet) {
  static const Layout products{"c_ClaveProdServ",
                               {{"clave", "c_ClaveProdServ", Kind::Key},
                                {"descripcion", "Descripción", Kind::Text},
                                {"iva_trasladado", "Incluir IVA trasladado", Kind::Text},
                                {"ieps_trasladado", "Incluir IEPS trasladado", Kind::Text},
                                {"complemento", "Complemento que debe incluir", Kind::Text},
                                {"vigencia_desde", "FechaInicioVigencia", Kind::Date},
                                {"vigencia_hasta", "FechaFinVigencia", Kind::Date},
                                {"estimulo_frontera", "Estímulo Franja Fronteriza", Kind::Text},
                                {"similares", "Palabras similares", Kind::Text}}};
  static const Layout units{"c_ClaveUnidad",
                            {{"clave", "c_ClaveUnidad", Kind::Key},
                             {"nombre", "Nombre", Kind::Text},
                             {"descripcion", "Descripción", Kind::Text},
                             {"nota", "Nota", Kind::Text},
                             {"vigencia_desde", "Fecha de inicio de vigencia", Kind::Date},
                             {"vigencia_hasta", "Fecha de fin de vigencia", Kind::Date},
                             {"simbolo", "Símbolo", Kind::Text}}};
  static const Layout banks{"c_Banco",
                            {{"clave", "c_Banco", Kind::Key},
                             {"nombre_corto", "Descripción", Kind::Text},
                             {"razon_social", "Nombre o razón social", Kind::Text},
                             {"rfc", nullptr, Kind::Blank},
                             {"vigencia_desde", "Fecha inicio de vigencia", Kind::Date},
                             {"vigencia_hasta", "Fecha fin de vigencia", Kind::Date}}};
  switch (sheet) {
    case WorkbookSheet::Products:
      return products;
    case WorkbookSheet::Units:
      return units;
    case WorkbookSheet::Banks:
      break;
  }
  return banks;
}

// Where the RFC stands in a bank record (CSV column order).
constexpr int kBankRfc = 3;

// The header row is looked for in this many rows at the top of a sheet.
constexpr unsigned kHeaderRows = 10;

// Unlike the CSV trim, this also removes line breaks, which header cells often hold.
std::string trim(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(start, end - start + 1));
}

// Header texts compare without regard to letter case, surrounding blanks or how many blanks
// (or line breaks) stand between words.
std::string headerKey(std::string_view s) {
  // For example, "  Fecha de\ninicio  " becomes "fecha de inicio".
  std::string out;
  bool blank = false;
  for (char c : trim(s)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return expr::lower(out);
}

// "A" for the first column, "AA" for the 27th.
std::string columnName(unsigned column) {
  std::string name;
  // Works in bijective base 26 on column + 1. Column 26 gives n = 27 and the letter 'A', then n =
  // 1 gives another 'A', so the result is "AA".
  for (unsigned n = column + 1; n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

// A number as a spreadsheet shows it in general format: 18 and not 18.0.
std::string numberText(double value) {
  char buffer[32];
  // Finite whole values below 1e15 print without decimals; anything else prints with 15
  // significant digits, so 0.1 gives "0.1".
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  else
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// Empty text is not all digits, while allAlphanumeric accepts empty text; callers check the length
// separately.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool allAlphanumeric(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Messages for FreeXL's open and selection codes; any code not listed reads as a damaged workbook.
const char* freexlErrorText(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "the file cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "not enough memory";
    case FREEXL_INVALID_CFBF_HEADER:
      return "not an Excel 97-2003 workbook (.xls)";
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
      return "a text in an unknown character set";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "the file holds no workbook";
    default:
      return "the workbook is damaged or incomplete";
  }
}

// One cell as read. Numbers are kept in number, and texts and date or time forms in text.
struct Cell {
  unsigned char type = FREEXL_CELL_NULL;
  double number = 0;
  std::string text;  // texts, and dates as "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"

  bool isNumber() const { return type == FREEXL_CELL_INT || type == FREEXL_CELL_DOUBLE; }
  bool isText() const { return type == FREEXL_CELL_TEXT || type == FREEXL_CELL_SST_TEXT; }
  // A text cell of nothing but blanks or line breaks counts as empty, so a row of such cells ends
  // the data.
  bool empty() const {
    return type == FREEXL_CELL_NULL || (isText() && text.find_first_not_of(" \t\r\n") == npos);
  }
  // What the cell shows, for headers, edition values and messages.
  std::string shown() const { return isNumber() ? numberText(number) : text; }
  static constexpr size_t npos = std::string::npos;
};

// An open workbook; freexl_close is needed even after a failed open.
class Workbook {
 public:
  // Nothing is opened until open() is called. The destructor closes whichever of the two handles
  // exist, whatever open() returned.
  explicit Workbook(std::string path) : path_(std::move(path)) {}
  ~Workbook() {
    if (handle_) freexl_close(handle_);
    if (numbers_) freexl_close(numbers_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  std::string open() {
    std::error_code ec;
    // Missing paths and folders are reported before any read, and the error_code forms keep these
    // checks from throwing.
    if (!fs::is_regular_file(path_, ec))
      return path_ + ": " + (fs::exists(path_, ec) ? "not a file" : "no such file");
    // What the file is, told by its first bytes, for a message better than "damaged".
    std::string start;
    if (std::FILE* f = std::fopen(path_.c_str(), "rb")) {
      char bytes[8];
      // Reads up to eight bytes; a shorter file yields a shorter string, which then fails the
      // comparisons below.
      start.assign(bytes, std::fread(bytes, 1, sizeof bytes, f));
      std::fclose(f);
    } else {
      return path_ + ": cannot read the file: " + std::strerror(errno);
    }
    // This signature marks the newer workbook format, so the message asks for a save in the older
    // one.
    if (start.starts_with("PK\x03\x04"))
      return path_ +
             ": an Excel 2007 or later workbook (.xlsx); save it as Excel 97-2003 "
             "(.xls) first";
    // A file whose first eight bytes differ from these is refused here, before FreeXL sees it.
    if (start != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
      return path_ + ": not an Excel 97-2003 workbook (.xls)";
    // openCopies may already leave handle_ set. Only when it does not is the file itself opened,
    // with no numbers_, and date cells then come back as FreeXL's texts.
    openCopies();
    const int rc = handle_ ? FREEXL_OK : freexl_open(path_.c_str(), &handle_);
    if (rc != FREEXL_OK) return path_ + ": " + freexlErrorText(rc);
    // FreeXL answers a workbook encrypted with a password by an open without a handle.
    unsigned info = 0;
    if (!handle_ || (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
                     info == FREEXL_BIFF_OBFUSCATED))
      return path_ +
             ": the workbook is encrypted (protected by a password); save it without "
             "a password first";
    // Only BIFF8 is accepted; older BIFF versions are refused with a message of their own.
    if (freexl_get_info(handle_, FREEXL_BIFF_VERSION, &info) != FREEXL_OK ||
        info != FREEXL_BIFF_VER_8)
      return path_ + ": not an Excel 97-2003 workbook (an older Excel format)";
    return {};
  }

  // Makes the sheet of that name the one read; a message when there is none.
  std::string select(std::string_view name) {
    unsigned count = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
      return path_ + ": the workbook is damaged or incomplete";
    std::string names;
    for (unsigned i = 0; i < count; ++i) {
      const char* sheetName = nullptr;
      if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &sheetName) !=
              FREEXL_OK ||
          !sheetName)
        continue;
      // Names are trimmed and compared exactly, letter case included. The sheet's dimensions are
      // recorded, and the same sheet is selected in the numbers copy so that both copies answer
      // for the same cells.
      if (trim(sheetName) == name) {
        const int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(i));
        if (rc != FREEXL_OK)
          return path_ + ", sheet " + std::string(name) + ": " + freexlErrorText(rc);
        if (freexl_worksheet_dimensions(handle_, &rows_, &columns_) != FREEXL_OK ||
            (numbers_ &&
             freexl_select_active_worksheet(numbers_, static_cast<unsigned short>(i)) != FREEXL_OK))
          return path_ + ", sheet " + std::string(name) + ": the workbook is damaged or incomplete";
        return {};
      }
      // Names that could be read are collected for the message shown when none matches.
      names += (names.empty() ? "" : ", ") + std::string(sheetName);
    }
    return path_ + ": no sheet named " + std::string(name) +
           " (the workbook has: " + (names.empty() ? "no sheets" : names) + ")";
  }

  unsigned rows() const { return rows_; }
  unsigned columns() const { return columns_; }

  bool cell(unsigned row, unsigned column, Cell& cell) const {
    cell = Cell{};
    // A cell outside the sheet reads as empty and still succeeds, so callers can scan fixed
    // ranges. False comes only when FreeXL fails on a cell inside the sheet.
    if (row >= rows_ || column >= columns_) return true;
    FreeXL_CellValue value;
    if (freexl_get_cell_value(handle_, row, static_cast<unsigned short>(column), &value) !=
        FREEXL_OK)
      return false;
    // In the marked copy a date cell reads as a time; with the numbers copy open, dateCell turns
    // it into a date instead.
    if (numbers_ && value.type == FREEXL_CELL_TIME) return dateCell(row, column, cell);
    cell.type = value.type;
    switch (value.type) {
      case FREEXL_CELL_INT:
        cell.number = value.value.int_value;
        break;
      case FREEXL_CELL_DOUBLE:
        cell.number = value.value.double_value;
        break;
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        cell.text = value.value.text_value ? value.value.text_value : "";
        break;
      // Any other cell type reads as empty.
      default:
        cell.type = FREEXL_CELL_NULL;
    }
    return true;
  }

 private:
  // Reads the workbook from its two copies (xlsdates.h) when it can be; the copies are
  // removed once read. Otherwise, or when either cannot be opened, nothing is open after.
  void openCopies() {
    std::error_code ec;
    const auto copies = writeDateCopies(path_, fs::temp_directory_path(ec).string());
    if (!copies) return;
    const bool opened = freexl_open(copies->marked.c_str(), &handle_) == FREEXL_OK && handle_ &&
                        freexl_open(copies->numbers.c_str(), &numbers_) == FREEXL_OK && numbers_;
    // Both copies are removed right after the open attempts, whether or not those succeeded.
    fs::remove(copies->marked, ec);
    fs::remove(copies->numbers, ec);
    // from1904_ is kept even when the copies fail to open; it is used only by dateCell, which runs
    // only with numbers_.
    from1904_ = copies->from1904;
    if (opened) return;
    // A half-open pair is closed so that open() falls back to the original file.
    if (handle_) freexl_close(handle_);
    if (numbers_) freexl_close(numbers_);
    handle_ = numbers_ = nullptr;
  }

  // A date cell, marked as a time in the copy read: its day number from the other copy.
  bool dateCell(unsigned row, unsigned column, Cell& cell) const {
    FreeXL_CellValue value;
    if (freexl_get_cell_value(numbers_, row, static_cast<unsigned short>(column), &value) !=
        FREEXL_OK)
      return false;
    int day = 0;
    // The day number is the integer part of the value in the numbers copy; any other type fails,
    // and the reader reports it as damage.
    if (value.type == FREEXL_CELL_INT)
      day = value.value.int_value;
    else if (value.type == FREEXL_CELL_DOUBLE)
      day = static_cast<int>(std::floor(value.value.double_value));
    else
      return false;
    cell.type = FREEXL_CELL_DATE;
    // from1904_ gives the workbook's date-system flag to dayToIso.
    cell.text = dayToIso(day, from1904_);
    return true;
  }

  std::string path_;
  // The handle read from: the marked copy, or the file itself.
  const void* handle_ = nullptr;
  const void* numbers_ = nullptr;  // the copy with the date cells as numbers, when read so
  bool from1904_ = false;
  unsigned rows_ = 0;
  // Holds the column count as FreeXL reports it, which is why column numbers are cast to unsigned
  // short when passed to FreeXL.
  unsigned short columns_ = 0;
};

// Reads one sheet; every failure is a message naming where it is.
class SheetReader {
 public:
  // book_ must outlive the reader, and layout_ refers to one of the static layouts.
  SheetReader(Workbook& book, std::string path, const Layout& layout)
      : book_(book), path_(std::move(path)), layout_(layout) {}

  SheetRecords read(WorkbookSheet sheet) {
    SheetRecords out;
    out.error = book_.select(layout_.sheet);
    if (!out.error.empty()) return out;
    if (!findHeader(out) || !mapColumns(out)) return out;
    // Comes after findHeader, because it reads only the rows above headerRow_.
    readEdition(out.edition);

    // Record 0 holds the CSV titles, so checkRecords can run with a header and places can map
    // record 0 to the header row.
    CsvRecord titles;
    for (const Column& c : layout_.columns) titles.emplace_back(c.title);
    out.records.push_back(std::move(titles));

    std::map<std::string, unsigned> keyRows;
    // One Cell per sheet column, reused row after row; convert moves texts out of these cells.
    std::vector<Cell> cells(book_.columns());
    for (unsigned row = headerRow_ + 1; row < book_.rows(); ++row) {
      bool empty = true;
      // Every sheet column is read, mapped or not, so a row counts as empty only when all of its
      // cells are empty.
      for (unsigned c = 0; c < book_.columns(); ++c) {
        if (!book_.cell(row, c, cells[c])) {
          out.error = where(row) + ": the workbook is damaged or incomplete";
          return out;
        }
        empty = empty && cells[c].empty();
      }
      if (empty) break;  // the data ends at the first empty row

      CsvRecord record;
      record.reserve(layout_.columns.size());
      for (size_t i = 0; i < layout_.columns.size(); ++i) {
        const Column& wanted = layout_.columns[i];
        // Blank columns take an empty value and read no cell.
        if (wanted.kind == Kind::Blank) {
          record.emplace_back();
          continue;
        }
        const unsigned column = positions_[i];
        std::string value;
        if (!convert(sheet, wanted, cells[column], value, out.error)) {
          out.error = where(row, column) + ": " + out.error;
          return out;
        }
        record.push_back(std::move(value));
      }
      // Keys are compared after conversion, so in units a number 5 and a text "05" clash.
      // it->second is 0-based, hence the + 1 in the message.
      const auto [it, fresh] = keyRows.emplace(record[0], row);
      if (!fresh) {
        out.error = where(row, positions_[0]) + ": key " + record[0] + " is in row " +
                    std::to_string(it->second + 1) + " already";
        return out;
      }
      out.records.push_back(std::move(record));
      // Each data record's 1-based sheet row, in the same order as records[1] onward.
      out.rows.push_back(row + 1);
    }
    // Only the titles record means there was no data row.
    if (out.records.size() == 1) {
      out.error = where(headerRow_ + 1) + ": no records under the header row";
      return out;
    }
    out.places = places(out.rows);
    return out;
  }

 private:
  std::string where(unsigned row) const {
    return path_ + ", sheet " + layout_.sheet + ", row " + std::to_string(row + 1);
  }
  std::string where(unsigned row, unsigned column) const {
    // Shows the column letter and the header text found there.
    return where(row) + ", column " + columnName(column) + " (" + headers_[column] + ")";
  }

  // Places by record (0 the titles, for the header row) and layout column, with copies of
  // what they need: they outlive the reader.
  SourcePlaces places(const std::vector<unsigned>& rows) const {
    struct Sheet {
      std::string path, name;
      std::vector<unsigned> rows;  // 0-based sheet row of each record
      std::vector<Column> columns;
      std::vector<unsigned> positions;
      std::vector<std::string> headers;
      std::string row(size_t record) const {
        return path + ", sheet " + name + ", row " + std::to_string(rows.at(record) + 1);
      }
    };
    auto sheet = std::make_shared<Sheet>();
    sheet->path = path_;
    sheet->name = layout_.sheet;
    // Record 0 maps to the header row; the other entries turn the 1-based rows back into 0-based
    // ones.
    sheet->rows.push_back(headerRow_);
    for (unsigned r : rows) sheet->rows.push_back(r - 1);
    sheet->columns = layout_.columns;
    sheet->positions = positions_;
    sheet->headers = headers_;
    return {[sheet](size_t record) { return sheet->row(record); },
            [sheet](size_t record, size_t value) {
              // Blank columns, and value numbers past the layout, have no sheet column. The place
              // then names the CSV title, as in "row 7, rfc", or says it is beyond the last
              // column.
              if (value >= sheet->columns.size() || !sheet->columns[value].header)
                return sheet->row(record) + ", " +
                       (value < sheet->columns.size() ? sheet->columns[value].title
                                                      : "beyond the last column");
              const unsigned column = sheet->positions[value];
              return sheet->row(record) + ", column " + columnName(column) + " (" +
                     sheet->headers[column] + ")";
            }};
  }

  // The header row is the first of the top rows whose first filled cell is the key column's
  // name.
  bool findHeader(SheetRecords& out) {
    const std::string wanted = headerKey(layout_.sheet);
    Cell cell;
    // At most kHeaderRows rows are searched, fewer when the sheet is shorter.
    for (unsigned row = 0; row < kHeaderRows && row < book_.rows(); ++row) {
      for (unsigned c = 0; c < book_.columns(); ++c) {
        if (!book_.cell(row, c, cell)) {
          out.error = where(row) + ": the workbook is damaged or incomplete";
          return false;
        }
        // Only the first filled cell of each row is tried. A match sets the header row; anything
        // else moves on to the next row.
        if (cell.empty()) continue;
        if (headerKey(cell.shown()) == wanted) {
          headerRow_ = row;
          return true;
        }
        break;
      }
    }
    out.error = path_ + ", sheet " + layout_.sheet + ": no header row (a row starting with " +
                layout_.sheet + ") in rows 1 to " + std::to_string(kHeaderRows);
    return false;
  }

  bool mapColumns(SheetRecords& out) {
    // Header texts are kept for every sheet column, blank ones included, so where(row, c) can name
    // any column.
    headers_.assign(book_.columns(), std::string());
    std::map<std::string, unsigned> byHeader;
    Cell cell;
    for (unsigned c = 0; c < book_.columns(); ++c) {
      if (!book_.cell(headerRow_, c, cell)) {
        out.error = where(headerRow_) + ": the workbook is damaged or incomplete";
        return false;
      }
      headers_[c] = trim(cell.shown());
      if (cell.empty()) continue;
      // Two filled header cells that normalize to the same key are refused.
      const auto [it, fresh] = byHeader.emplace(headerKey(headers_[c]), c);
      if (!fresh) {
        out.error = where(headerRow_, c) + ": the column is there twice (also column " +
                    columnName(it->second) + ")";
        return false;
      }
    }
    positions_.assign(layout_.columns.size(), 0);
    std::string missing;
    for (size_t i = 0; i < layout_.columns.size(); ++i) {
      const Column& wanted = layout_.columns[i];
      // Blank columns have no header and keep position 0, which is never read for them.
      if (!wanted.header) continue;
      const auto it = byHeader.find(headerKey(wanted.header));
      if (it == byHeader.end()) {
        missing += (missing.empty() ? "" : ", ") + std::string("\"") + wanted.header + "\"";
        continue;
      }
      positions_[i] = it->second;
      // Matched headers are removed, so what is left lists the unknown columns for the message.
      byHeader.erase(it);
    }
    // Extra columns pass without remark when every wanted column is found.
    if (missing.empty()) return true;
    std::string unknown;
    for (const auto& [key, c] : byHeader)
      unknown += (unknown.empty() ? "" : ", ") + columnName(c) + " \"" + headers_[c] + "\"";
    out.error = where(headerRow_) + ": the header has no column " + missing +
                (unknown.empty() ? "" : " (columns not known: " + unknown + ")");
    return false;
  }

  // "Versión", "Revisión" and "Fecha de publicación" above the header row, each with its
  // value in the cell below.
  void readEdition(Edition& edition) {
    Cell label, value;
    // Stops two rows above the header, so that the value row under a label is still above the
    // header row; with the header in row 0 or 1, nothing is read.
    for (unsigned row = 0; row + 1 < headerRow_; ++row) {
      for (unsigned c = 0; c < book_.columns(); ++c) {
        // Cells that cannot be read, or are not text, are skipped; a missing edition is not an
        // error.
        if (!book_.cell(row, c, label) || !label.isText()) continue;
        const std::string key = headerKey(label.text);
        std::string* into = key == headerKey("Versión")                ? &edition.version
                            : key == headerKey("Revisión")             ? &edition.revision
                            : key == headerKey("Fecha de publicación") ? &edition.published
                                                                       : nullptr;
        // The first value found for each label is kept, and an empty cell below a label leaves the
        // part unset for a later label to fill.
        if (!into || !into->empty() || !book_.cell(row + 1, c, value) || value.empty()) continue;
        *into = trim(value.shown());
        if (into == &edition.published) {
          // A date cell gives its day from the first 10 characters of its text, and any other cell
          // is tried as shown. When dateToIso accepts it, the value is rewritten by isoDateToDmy;
          // otherwise the shown text stays.
          const std::string date =
              value.type == FREEXL_CELL_DATE || value.type == FREEXL_CELL_DATETIME
                  ? value.text.substr(0, 10)
                  : *into;
          if (const auto iso = dateToIso(date)) *into = isoDateToDmy(*iso);
        }
      }
    }
  }

  // Texts are moved out of `cell`.
  static bool convert(WorkbookSheet sheet, const Column& wanted, Cell& cell, std::string& value,
                      std::string& error) {
    switch (wanted.kind) {
      case Kind::Key:
        return convertKey(sheet, cell, value, error);
      case Kind::Date:
        return convertDate(cell, value, error);
      case Kind::Text:
        if (cell.type == FREEXL_CELL_DATE || cell.type == FREEXL_CELL_DATETIME ||
            cell.type == FREEXL_CELL_TIME) {
          error = "a date or time where a text belongs (" + cell.text + ")";
          return false;
        }
        // A code entered as a number in a text column loads as it shows, so 16 becomes "16".
        value = cell.isNumber() ? numberText(cell.number) : std::move(cell.text);
        return true;
      // read() never passes Blank columns here, since it fills them itself.
      case Kind::Blank:
        break;
    }
    return true;
  }

  // Products: 8 digits; banks: 3 digits; units: 2 or 3 letters or digits. A key stored as a
  // number lost its leading zeros: they are put back.
  static bool convertKey(WorkbookSheet sheet, const Cell& cell, std::string& value,
                         std::string& error) {
    // The width pads numeric keys. For units it is 2, so 5 becomes "05" while 123 stays "123".
    const size_t width = sheet == WorkbookSheet::Products ? 8
                         : sheet == WorkbookSheet::Banks  ? 3
                                                          : 2;
    const char* form = sheet == WorkbookSheet::Products ? "8 digits"
                       : sheet == WorkbookSheet::Banks  ? "3 digits"
                                                        : "2 or 3 letters or digits";
    if (cell.type == FREEXL_CELL_NULL) {
      error = "the key is empty";
      return false;
    }
    if (cell.isNumber()) {
      const double n = cell.number;
      // Units and banks both take numbers below 1000, and products numbers below 100000000.
      // Negative, fractional or larger numbers are refused, so 1234 fails as a bank key.
      const double limit = sheet == WorkbookSheet::Products ? 1e8 : 1e3;
      if (!(n >= 0 && n < limit && n == std::floor(n))) {
        error = "key " + numberText(n) + " is not " + form;
        return false;
      }
      value = numberText(n);
      // For example, product 1234567 becomes "1234567" and then "01234567".
      if (value.size() < width) value.insert(0, width - value.size(), '0');
      return true;
    }
    // After empty cells and numbers, only date and time cells are left that are not text.
    if (!cell.isText()) {
      error = "a date or time where the key belongs (" + cell.text + ")";
      return false;
    }
    value = trim(cell.text);
    // Text keys are not padded. A unit key must already be 2 or 3 ASCII letters or digits, and
    // keys of the other sheets exactly width digits.
    const bool ok = sheet == WorkbookSheet::Units
                        ? value.size() >= 2 && value.size() <= 3 && allAlphanumeric(value)
                        : value.size() == width && allDigits(value);
    if (!ok) {
      // A key cell holding only blanks trims to empty and is reported as an empty key.
      error =
          value.empty() ? std::string("the key is empty") : "key \"" + value + "\" is not " + form;
      return false;
    }
    return true;
  }

  // Empty cells and blank texts give an empty date, date cells keep their YYYY-MM-DD text, and
  // texts go through dateToIso. Any other cell, numbers included, is refused.
  static bool convertDate(const Cell& cell, std::string& value, std::string& error) {
    switch (cell.type) {
      case FREEXL_CELL_NULL:
        value.clear();
        return true;
      case FREEXL_CELL_DATE:
        value = cell.text;
        return true;
      case FREEXL_CELL_DATETIME:
        // A date cell whose format shows the time as well; a time other than midnight is not
        // a day.
        if (cell.text.size() == 19 && cell.text.compare(10, 9, " 00:00:00") == 0) {
          value = cell.text.substr(0, 10);
          return true;
        }
        break;
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT: {
        const std::string text = trim(cell.text);
        if (text.empty()) {
          value.clear();
          return true;
        }
        if (const auto iso = dateToIso(text)) {
          value = *iso;
          return true;
        }
        break;
      }
      default:
        break;
    }
    // A number cell shows in general format in the message.
    error = "\"" + cell.shown() + "\" is not a date";
    return false;
  }

  Workbook& book_;
  std::string path_;
  const Layout& layout_;
  unsigned headerRow_ = 0;
  std::vector<std::string> headers_;  // trimmed texts of the header row, by column
  std::vector<unsigned> positions_;   // sheet column of each layout column
};

// Only character values are taken, trimmed; a value of any other type gives an empty text.
std::string fieldText(const engine::Table& table, int field) {
  const expr::Value v = table.read(field);
  if (const auto* s = std::get_if<std::string>(&v)) return trim(*s);
  return {};
}

}  // namespace

std::string describeEdition(const Edition& edition) {
  std::string out;
  // Joins the parts that are present with ", ", so an empty edition gives "".
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  if (!edition.version.empty()) add("Versión " + edition.version);
  if (!edition.revision.empty()) add("Revisión " + edition.revision);
  if (!edition.published.empty()) add("publicada " + edition.published);
  return out;
}

std::optional<std::string> dateToIso(std::string_view text) {
  int year = 0, month = 0, day = 0;
  auto number = [&](std::string_view part, size_t minDigits, size_t maxDigits, int& into) {
    // allDigits lets no sign or blank through, and with at most 4 digits stoi cannot overflow.
    if (part.size() < minDigits || part.size() > maxDigits || !allDigits(part)) return false;
    into = std::stoi(std::string(part));
    return true;
  };
  // A dash anywhere selects the year-first form, even when slashes are present as well.
  const size_t dash1 = text.find('-'), slash1 = text.find('/');
  if (dash1 != std::string_view::npos) {
    const size_t dash2 = text.find('-', dash1 + 1);
    if (dash2 == std::string_view::npos || !number(text.substr(0, dash1), 4, 4, year) ||
        !number(text.substr(dash1 + 1, dash2 - dash1 - 1), 2, 2, month) ||
        !number(text.substr(dash2 + 1), 2, 2, day))
      return std::nullopt;
  } else if (slash1 != std::string_view::npos) {
    const size_t slash2 = text.find('/', slash1 + 1);
    // The day-first form takes one or two digits for day and month, and it is written out
    // zero-padded below.
    if (slash2 == std::string_view::npos || !number(text.substr(0, slash1), 1, 2, day) ||
        !number(text.substr(slash1 + 1, slash2 - slash1 - 1), 1, 2, month) ||
        !number(text.substr(slash2 + 1), 4, 4, year))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The calendar check refuses values such as month 13, or day 31 in a 30-day month.
  if (!expr::isValidDate(year, month, day)) return std::nullopt;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return std::string(buffer);
}

std::vector<SheetRecords> readCatalogSheets(const std::string& path,
                                            const std::vector<WorkbookSheet>& sheets) {
  // One Workbook serves every requested sheet, in order. A failed open gives each sheet the same
  // message, and a sheet that fails keeps only its error, dropping any records read before the
  // fault.
  std::vector<SheetRecords> out;
  Workbook book(path);
  const std::string error = book.open();
  for (const WorkbookSheet sheet : sheets) {
    if (!error.empty()) {
      out.emplace_back().error = error;
    } else {
      // The readers share one book, and each select() changes the active sheet before that reader
      // reads.
      SheetRecords& read = out.emplace_back(SheetReader(book, path, layoutOf(sheet)).read(sheet));
      if (!read.error.empty()) {
        SheetRecords failed;
        failed.error = std::move(read.error);
        read = std::move(failed);
      }
    }
  }
  return out;
}

SheetRecords readCatalogSheet(const std::string& path, WorkbookSheet sheet) {
  // readCatalogSheets returns one entry per requested sheet, so there is always exactly one.
  return std::move(readCatalogSheets(path, {sheet}).front());
}

std::vector<std::string> workbookSheetNames(const std::string& path) {
  std::vector<std::string> names;
  const void* handle = nullptr;
  // Opens the workbook for its information only; any failure gives an empty list.
  if (freexl_open_info(path.c_str(), &handle) == FREEXL_OK && handle) {
    unsigned count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) == FREEXL_OK) {
      for (unsigned i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK &&
            name)
          names.push_back(trim(name));
      }
    }
  }
  if (handle) freexl_close(handle);
  return names;
}

std::vector<CsvRecord> readBankTable(const std::string& path, std::string& error) {
  std::vector<CsvRecord> records;
  engine::Error e;
  engine::OpenOptions open;
  open.readOnly = true;
  std::unique_ptr<engine::Table> table = engine::Table::open(path, open, &e);
  // Either a missing table or a reported error counts as failure.
  if (!table || e) {
    error = "cannot read the bank catalog " + path + ": " + (e ? e.text : "cannot open it");
    return records;
  }
  // The table's field names, in layout order: key, short name, full name, RFC, then the start and
  // end dates. So positions[i] pairs with layout column i.
  const char* fields[] = {"cvebanxico", "nombrecorto", "nombanco",
                          "rfcbanco",   "inivigencia", "finvigencia"};
  std::vector<int> positions;
  for (const char* name : fields) {
    positions.push_back(table->fieldIndex(name));
    if (positions.back() < 0) {
      error = "cannot read the bank catalog " + path + ": it has no field " + name;
      return records;
    }
  }
  const Layout& layout = layoutOf(WorkbookSheet::Banks);
  CsvRecord titles;
  for (const Column& c : layout.columns) titles.emplace_back(c.title);
  records.push_back(std::move(titles));
  // Reads every record from 1 to recordCount by record number, moving the table's position.
  for (uint32_t recno = 1; recno <= table->recordCount(); ++recno) {
    table->goTo(recno);
    CsvRecord record;
    for (size_t i = 0; i < positions.size(); ++i) {
      std::string value = fieldText(*table, positions[i]);
      // Dates in a form dateToIso accepts become ISO; other texts pass unchanged to the later
      // checks.
      if (layout.columns[i].kind == Kind::Date && !value.empty()) {
        if (const auto iso = dateToIso(value)) value = *iso;
      }
      record.push_back(std::move(value));
    }
    records.push_back(std::move(record));
  }
  return records;
}

WorkbookRead readWorkbooks(const WorkbookSources& sources, BuildOptions& options) {
  WorkbookRead result;
  // An empty output folder means the working directory.
  const fs::path out(options.outDir.empty() ? "." : options.outDir);
  const std::string oldBanks = (out / "CatBancos.adt").string();
  std::error_code ec;
  // Tells whether an existing bank catalog can supply the banks or their RFCs.
  const bool haveOldBanks = fs::exists(oldBanks, ec);

  // One read of the workbook for both sheets: FreeXL reads every cell when it opens one.
  std::vector<SheetRecords> read =
      readCatalogSheets(sources.cfdi, {WorkbookSheet::Products, WorkbookSheet::Units});
  // read[0] holds products and read[1] units. They go into given[0] and given[1] under a name that
  // cites the sheet.
  for (size_t i = 0; i < read.size(); ++i) {
    if (!read[i].error.empty()) {
      result.error = std::move(read[i].error);
      return result;
    }
    options.given[i] = BuildOptions::GivenSource{
        sources.cfdi + ", sheet " +
            layoutOf(i == 0 ? WorkbookSheet::Products : WorkbookSheet::Units).sheet,
        std::move(read[i].records), std::move(read[i].places)};
  }
  // The edition described comes from the products sheet only.
  result.edition = describeEdition(read[0].edition);

  // Without a second workbook, banks come from the bank CSV, else from the existing catalog, else
  // the build fails.
  if (sources.nomina.empty()) {
    if (!sources.banksCsv.empty()) {
      // The CSV then takes the normal CSV path through options.banks and does not use given[2].
      options.banks = sources.banksCsv;
      return result;
    }
    if (!haveOldBanks) {
      result.error = "no bank source: give --nomina-workbook or --banks (" + out.string() +
                     " holds no CatBancos.adt to keep)";
      return result;
    }
    std::vector<CsvRecord> banks = readBankTable(oldBanks, result.error);
    if (!result.error.empty()) return result;
    // Comes with no places.
    options.given[2] = BuildOptions::GivenSource{oldBanks, std::move(banks), {}};
    return result;
  }

  SheetRecords banks = readCatalogSheet(sources.nomina, WorkbookSheet::Banks);
  if (!banks.error.empty()) {
    result.error = std::move(banks.error);
    return result;
  }
  // The RFCs by Banxico key, from the bank CSV or the catalog being replaced.
  std::vector<CsvRecord> rfcSource;
  // For the old table, first skips the titles record from readBankTable; for the CSV it follows
  // options.header.
  size_t first = 1;
  if (!sources.banksCsv.empty()) {
    std::string bytes;
    // errno is cleared first so that a stale value is not reported, and EIO stands in when the
    // read sets none.
    errno = 0;
    if (!readFileBytes(sources.banksCsv, bytes)) {
      result.error =
          "cannot read source file " + sources.banksCsv + ": " + std::strerror(errno ? errno : EIO);
      return result;
    }
    // Parsed with readCsv, not readCsvStrict.
    rfcSource = readCsv(bytes);
    first = options.header ? 1 : 0;
  } else if (haveOldBanks) {
    rfcSource = readBankTable(oldBanks, result.error);
    if (!result.error.empty()) return result;
  } else {
    // The build goes on with empty RFCs and carries this note.
    result.note = "the bank RFCs stay empty: there is no CatBancos.adt in " + out.string() +
                  " to keep them from and no --banks file";
  }
  std::map<std::string, std::string> rfcs;
  // Records too short to hold an RFC are skipped, and a later key overwrites an earlier one. Keys
  // are trimmed but not padded, so they must equal the sheet's converted keys exactly: "002", not
  // "2".
  for (size_t i = first; i < rfcSource.size(); ++i) {
    if (rfcSource[i].size() > kBankRfc) rfcs[trim(rfcSource[i][0])] = trim(rfcSource[i][kBankRfc]);
  }
  // Starts at 1 to skip the titles record. Keys with no RFC keep the empty value of the Blank
  // column.
  for (size_t i = 1; i < banks.records.size(); ++i) {
    const auto it = rfcs.find(banks.records[i][0]);
    if (it != rfcs.end()) banks.records[i][kBankRfc] = it->second;
  }
  options.given[2] = BuildOptions::GivenSource{sources.nomina + ", sheet c_Banco",
                                               std::move(banks.records), std::move(banks.places)};
  return result;
}

}  // namespace quarvel::catalog
