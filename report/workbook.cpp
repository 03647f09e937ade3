/*
 * Writes the report export as an xlsx workbook with one sheet, by the same whole-or-nothing route
 * as savefile. The constructor reserves a temporary name beside the target, opens the workbook
 * there in constant-memory mode with scratch files in scratchDir, and adds the single sheet. The
 * cell calls take 1-based rows and columns and do nothing once a failure is recorded in error_,
 * whose first reason is kept. Close finishes the workbook and either renames the temporary over
 * the target or removes it; the destructor removes a temporary left unfinished. One format is
 * created per distinct CellStyle and reused.
 */
#include "report/workbook.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>

#include "report/savefile.h"

namespace quarvel::report {

namespace {

// taLEFT and unknown codes leave the cell without an alignment, so the spreadsheet's own default
// applies.
uint8_t horizontal(int alignment) {
  switch (alignment) {
    case taRIGHT:
      return LXW_ALIGN_RIGHT;
    case taCENTER:
      return LXW_ALIGN_CENTER;
    default:
      return LXW_ALIGN_NONE;
  }
}

// Report colours are 0x00BBGGRR, the workbook's 0xRRGGBB.
lxw_color_t rgb(uint32_t bgr) {
  // For example, 0x00332211 (RR 11, GG 22, BB 33) becomes 0x112233.
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// Below this much free room the disk counts as full: the workbook being written filled it.
constexpr qint64 kFullDiskBytes = 1024 * 1024;

bool diskFull(const QString& folder) {
  const QStorageInfo disk(folder);
  // An invalid volume or an unknown (negative) free size counts as not full.
  return disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < kFullDiskBytes;
}

// The library's own failures, in words; "" for those that only the system's error explains.
QString libraryReason(int error) {
  switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
      return QStringLiteral("no queda memoria");
    case LXW_ERROR_CREATING_XLSX_FILE:
      return QStringLiteral("no se pudo crear el archivo");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
      return QStringLiteral("no se pudo usar un archivo temporal");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
      return QStringLiteral("no se pudo escribir el archivo comprimido");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
      return QStringLiteral("un texto es más largo de lo que admite una celda");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
      return QStringLiteral("la hoja no admite tantas filas o columnas");
    default:
      return QStringLiteral("error interno del libro (%1)").arg(error);
  }
}

}  // namespace

QString SheetName(const QString& wanted) {
  QString name = wanted;
  for (QChar& c : name) {
    // Characters not allowed in sheet names, and control characters, become spaces. simplified()
    // then trims the name and collapses runs of blanks.
    if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 32) c = u' ';
  }
  name = name.simplified();
  while (name.startsWith(u'\'')) name.remove(0, 1);
  while (name.endsWith(u'\'')) name.chop(1);
  // Counted in characters, as the spreadsheet counts them; a pair of surrogates is one.
  qsizetype cut = 0;
  // Keeps at most 31 characters. "a😀" has 3 code units but is 2 characters, so cut ends at 3. An
  // empty result makes the sheet get the library's default name.
  for (int n = 0; cut < name.size() && n < 31; ++n)
    cut += name.at(cut).isHighSurrogate() && cut + 1 < name.size() ? 2 : 1;
  return name.left(cut).trimmed();
}

QString WorkbookFailure(int libraryError, int osError, const QString& folder) {
  // A quota that runs out is reported the same way as a full disk.
  if (osError == ENOSPC || osError == EDQUOT) return WriteFailure(ENOSPC, QString());
  // The library loses the system's error on its way out of a failed write: a disk left with
  // no room tells what happened.
  const bool input = libraryError == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED ||
                     libraryError == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
  // Too-long texts and too many rows come from the data, so free room is not consulted for them.
  if (!input && diskFull(folder)) return WriteFailure(ENOSPC, QString());
  if (osError != 0) return WriteFailure(osError, QString());
  return libraryReason(libraryError);
}

Workbook::Workbook(const QString& path, const QString& scratchDir, const QString& sheetName)
    : path_(path),
      scratch_(QFile::encodeName(scratchDir).toStdString()),
      sheetName_(SheetName(sheetName).toStdString()) {
  // Written under a temporary name beside the target and renamed when complete.
  temporary_ = TemporaryBeside(path, &error_);
  if (temporary_.isEmpty()) return;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // Points into the member scratch_, so the text stays alive as long as this object.
  options.tmpdir = scratch_.data();
  options.use_zip64 = LXW_FALSE;
  errno = 0;
  workbook_ = workbook_new_opt(QFile::encodeName(temporary_).constData(), &options);
  if (!workbook_) {
    // The temporary is removed and temporary_ cleared, so Close later commits nothing.
    error_ = WorkbookFailure(LXW_ERROR_CREATING_XLSX_FILE, errno, folder());
    QFile::remove(temporary_);
    temporary_.clear();
    return;
  }
  // The one sheet keeps its scratch file open from here on.
  errno = 0;
  sheet_ = workbook_add_worksheet(workbook_, sheetName_.empty() ? nullptr : sheetName_.c_str());
  // Judged against scratchDir, where the sheet's scratch file lives.
  if (!sheet_) error_ = WorkbookFailure(LXW_ERROR_CREATING_TMPFILE, errno, scratchDir);
}

Workbook::~Workbook() {
  if (workbook_) workbook_close(workbook_);
  if (!temporary_.isEmpty()) QFile::remove(temporary_);  // never finished: no part is left
}

QString Workbook::folder() const {
  return QFileInfo(path_).absolutePath();
}

// Passes osError 0, so only the full-disk check of the scratch folder and the library wording
// decide the reason.
void Workbook::check(int error) {
  if (error != LXW_NO_ERROR && error_.isEmpty())
    error_ = WorkbookFailure(error, 0, QFile::decodeName(scratch_.c_str()));
}

lxw_format* Workbook::format(const CellStyle& style) {
  auto it = formats_.find(style);
  if (it != formats_.end()) return it->second;
  lxw_format* f = nullptr;
  // A default style maps to nullptr, the library's plain format. The nullptr is cached as well, so
  // plain cells add no format.
  if (style.key() != CellStyle{}.key()) {
    f = workbook_add_format(workbook_);
    if (style.bold) format_set_bold(f);
    if (style.size > 0) format_set_font_size(f, style.size);
    if (style.fill != kClrWhite) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, rgb(style.fill));
    }
    if (style.alignment != taLEFT) format_set_align(f, horizontal(style.alignment));
    if (style.integerFormat) format_set_num_format(f, "0");
  }
  formats_.emplace(style, f);
  return f;
}

void Workbook::Text(uint32_t row, int column, const std::string& utf8, const CellStyle& style) {
  if (!error_.isEmpty()) return;
  // An empty text goes through Blank, so its style still reaches the cell.
  if (utf8.empty()) {
    Blank(row, column, style);
    return;
  }
  // Converted to the library's 0-based numbers: row 1, column 1 is cell A1.
  check(worksheet_write_string(sheet_, row - 1, static_cast<lxw_col_t>(column - 1), utf8.c_str(),
                               format(style)));
}

void Workbook::Number(uint32_t row, int column, double value, const CellStyle& style) {
  if (!error_.isEmpty()) return;
  check(worksheet_write_number(sheet_, row - 1, static_cast<lxw_col_t>(column - 1), value,
                               format(style)));
}

void Workbook::Blank(uint32_t row, int column, const CellStyle& style) {
  if (!error_.isEmpty()) return;
  // A blank cell without formatting is no cell at all.
  check(worksheet_write_blank(sheet_, row - 1, static_cast<lxw_col_t>(column - 1), format(style)));
}

void Workbook::MergeRow(uint32_t row, int first, int last, const std::string& utf8,
                        const CellStyle& style) {
  if (!error_.isEmpty()) return;
  // A single cell is not merged with itself.
  if (first == last) {
    Text(row, first, utf8, style);
    return;
  }
  // Merges first..last of one row into a single cell that holds the text.
  check(worksheet_merge_range(sheet_, row - 1, static_cast<lxw_col_t>(first - 1), row - 1,
                              static_cast<lxw_col_t>(last - 1), utf8.c_str(), format(style)));
}

void Workbook::ColumnWidth(int column, double width, const CellStyle& style) {
  if (!error_.isEmpty()) return;
  const auto c = static_cast<lxw_col_t>(column - 1);
  check(worksheet_set_column(sheet_, c, c, width, format(style)));
}

QString Workbook::Close() {
  if (workbook_) {
    errno = 0;
    // errno is read right after the close, before any other call can change it.
    const lxw_error closed = workbook_close(workbook_);
    const int osError = errno;
    workbook_ = nullptr;
    sheet_ = nullptr;
    if (closed != LXW_NO_ERROR && error_.isEmpty())
      error_ = WorkbookFailure(closed, osError, folder());
  }
  if (!temporary_.isEmpty()) {
    // Commits only when no step failed. Otherwise the old target, if any, stays untouched.
    if (error_.isEmpty()) {
      error_ = CommitTemporary(temporary_, path_);
    } else {
      QFile::remove(temporary_);
    }
    temporary_.clear();
  }
  // workbook_ and temporary_ are cleared by now, so calling Close again returns the same reason
  // without repeating any work.
  return error_;
}

}  // namespace quarvel::report
