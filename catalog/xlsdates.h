#pragma once
// Date cells read quickly. FreeXL 1.0 turns every date cell into text as it opens a workbook,
// counting the days one by one from 1900: on the products sheet that is most of the time a
// read takes. A workbook is therefore read from two copies whose cell formats are changed in
// the workbook's format table only: in one, the date formats are plain numbers (the day
// number of every date cell comes out as a number), in the other they are a time format (the
// date cells come out as times, quickly, so that they are told from plain numbers). The day
// numbers are turned into dates here, as FreeXL would.

#include <optional>
#include <string>

namespace quarvel::catalog {

struct DateCopies {
  std::string numbers;    // date formats made plain numbers
  std::string marked;     // date formats made a time format
  bool from1904 = false;  // the workbook counts days from 1904
};

// Writes the two copies of the workbook at `path` into `folder`. Nothing (and no file left)
// when the workbook is not one this applies to or exactly to (no Excel 97-2003 workbook, a
// workbook small enough to be kept in the mini stream, one with time formats, encrypted or
// damaged): it is then read as it is.
std::optional<DateCopies> writeDateCopies(const std::string& path, const std::string& folder);

// The date of day number `day` as FreeXL gives it: "YYYY-MM-DD".
std::string dayToIso(int day, bool from1904);

}  // namespace quarvel::catalog
