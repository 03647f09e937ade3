#include "report/workbook.h"

#include <xlsxwriter.h>

#include <QFile>
#include <cerrno>

#include "report/savefile.h"

namespace quarvel::report {

namespace {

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
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

}  // namespace

Workbook::Workbook(const QString& path, const QString& scratchDir)
    : path_(path), scratch_(QFile::encodeName(scratchDir).toStdString()) {
  // Written under a temporary name beside the target and renamed when complete.
  temporary_ = TemporaryBeside(path, &error_);
  if (temporary_.isEmpty()) return;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = scratch_.data();
  options.use_zip64 = LXW_FALSE;
  workbook_ = workbook_new_opt(QFile::encodeName(temporary_).constData(), &options);
  if (!workbook_) {
    error_ = QStringLiteral("cannot start the workbook");
    QFile::remove(temporary_);
    temporary_.clear();
    return;
  }
  // The one sheet keeps its scratch file open from here on.
  sheet_ = workbook_add_worksheet(workbook_, nullptr);
  if (!sheet_) error_ = QString::fromUtf8(lxw_strerror(LXW_ERROR_CREATING_TMPFILE));
}

Workbook::~Workbook() {
  if (workbook_) workbook_close(workbook_);
  if (!temporary_.isEmpty()) QFile::remove(temporary_);  // never finished: no part is left
}

void Workbook::check(int error) {
  if (error != LXW_NO_ERROR && error_.isEmpty())
    error_ = QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error)));
}

lxw_format* Workbook::format(const CellStyle& style) {
  auto it = formats_.find(style);
  if (it != formats_.end()) return it->second;
  lxw_format* f = nullptr;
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
  if (utf8.empty()) {
    Blank(row, column, style);
    return;
  }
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
    const lxw_error closed = workbook_close(workbook_);
    const int osError = errno;
    workbook_ = nullptr;
    sheet_ = nullptr;
    if (closed != LXW_NO_ERROR && error_.isEmpty()) {
      error_ = WriteFailure(osError ? osError : EIO,
                            QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(closed))));
    }
  }
  if (!temporary_.isEmpty()) {
    if (error_.isEmpty()) {
      error_ = CommitTemporary(temporary_, path_);
    } else {
      QFile::remove(temporary_);
    }
    temporary_.clear();
  }
  return error_;
}

}  // namespace quarvel::report
