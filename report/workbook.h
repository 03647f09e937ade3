#pragma once
// A spreadsheet workbook (.xlsx) of one worksheet, written row by row as it goes: each row
// is flushed to a scratch file when the next one starts, so memory stays the same whatever
// the number of rows. Rows must therefore be written top to bottom, and the cells of a row
// left to right; column widths may be set at any time before Close().

#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "report/report.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace quarvel::report {

struct CellStyle {
  bool bold = false;
  double size = 0;             // points; 0 keeps the workbook's font size
  uint32_t fill = kClrWhite;   // 0x00BBGGRR; white is no fill
  int alignment = taLEFT;      // taLEFT leaves the horizontal alignment unset
  bool integerFormat = false;  // number format "0": plain digits, no separators

  auto key() const { return std::tie(bold, size, fill, alignment, integerFormat); }
  bool operator<(const CellStyle& o) const { return key() < o.key(); }
};

// A sheet name the spreadsheet takes: none of []:*?/\\, no apostrophe at either end, at most
// 31 characters.
QString SheetName(const QString& wanted);

// Why a workbook could not be written, in words: from the system's error number when the
// library's failure came with one, else from the library's error (a full disk is told as such
// whichever way it showed). `folder` is where the workbook was being written.
QString WorkbookFailure(int libraryError, int osError, const QString& folder);

class Workbook {
 public:
  // Starts the workbook `path` with one sheet named `sheetName` (made a name the spreadsheet
  // takes; "" for the default); `scratchDir` takes the scratch files while it is written.
  Workbook(const QString& path, const QString& scratchDir, const QString& sheetName = {});
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // Rows and columns count from 1 (column 1 is A). Writes after a failure do nothing.
  void Text(uint32_t row, int column, const std::string& utf8, const CellStyle& style = {});
  void Number(uint32_t row, int column, double value, const CellStyle& style = {});
  // A cell with formatting and no value.
  void Blank(uint32_t row, int column, const CellStyle& style);
  // Merges columns first..last of one row into one cell holding `utf8`.
  void MergeRow(uint32_t row, int first, int last, const std::string& utf8,
                const CellStyle& style = {});
  // Width in characters of the default font; `style` applies to the whole column.
  void ColumnWidth(int column, double width, const CellStyle& style = {});

  // Finishes the file. Returns "" when it was written, otherwise the reason it was not.
  QString Close();
  // The first failure so far ("" when none).
  QString Error() const { return error_; }

 private:
  lxw_format* format(const CellStyle& style);
  void check(int error);
  QString folder() const;

  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::map<CellStyle, lxw_format*> formats_;
  QString path_;
  QString temporary_;  // the file being written, renamed to path_ when complete
  std::string scratch_;
  std::string sheetName_;
  QString error_;
};

}  // namespace quarvel::report
