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

class Workbook {
 public:
  // Starts the workbook `path`; `scratchDir` takes the scratch files while it is written.
  Workbook(const QString& path, const QString& scratchDir);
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

  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::map<CellStyle, lxw_format*> formats_;
  QString path_;
  QString temporary_;  // the file being written, renamed to path_ when complete
  std::string scratch_;
  QString error_;
};

}  // namespace quarvel::report
