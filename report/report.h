#pragma once
// Result reports: a header, a title and a footer line and a list of columns, laid out on the
// printer and filled with the records of the current table, page by page. The pages are
// recorded and shown in the print preview window, from which the user prints them.
//
// The model (TReport, TRptLine, TRptColumn) is also what the spreadsheet export reads: the
// lines' texts and alignments, the columns' titles, data expressions and alignments.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "expr/value.h"

namespace quarvel::report {

class Surface;

// Alignment codes.
inline constexpr int taLEFT = 0;
inline constexpr int taCENTER = 6;
inline constexpr int taRIGHT = 2;
// Rule styles.
inline constexpr int rlNONE = 0;
inline constexpr int rlSINGLE = 1;
inline constexpr int rlDOUBLE = 3;
// Grid styles.
inline constexpr int rgNONE = 0;
inline constexpr int rgVERTICAL = 1;
inline constexpr int rgHORIZONTAL = 2;
inline constexpr int rgBOTH = 3;
// Printer orientations.
inline constexpr int poPORTRAIT = 1;
inline constexpr int poLANDSCAPE = 2;

// Colours are numbers as 0x00BBGGRR; white means "no colour" for fills.
inline constexpr uint32_t kClrBlack = 0;
inline constexpr uint32_t kClrWhite = 16777215;

// The plain text form of a value: texts as they are (trailing blanks included), numbers
// right-justified in 10 characters, dates as dd/mm/yyyy, logicals as T or F, nothing as "".
QString PlainText(const expr::Value& value);

// A text or value of a report, evaluated each time it is measured or drawn.
class Expr {
 public:
  Expr() = default;  // the empty text
  Expr(const char* utf8) : constant_(std::string(utf8)) {}
  Expr(const QString& text) : constant_(text.toStdString()) {}
  Expr(std::string text) : constant_(std::move(text)) {}
  template <class F>
  requires std::invocable<F&> &&(!std::convertible_to<F, QString>)Expr(F f)
      : fn_([f = std::move(f)]() mutable { return toValue(f()); }) {}

  expr::Value Eval() const { return fn_ ? fn_() : constant_; }
  QString Text() const { return PlainText(Eval()); }

 private:
  static expr::Value toValue(expr::Value v) { return v; }
  static expr::Value toValue(const QString& s) { return s.toStdString(); }
  static expr::Value toValue(const char* s) { return std::string(s); }
  template <class N>
  requires std::is_arithmetic_v<N>
  static expr::Value toValue(N n) {
    if constexpr (std::is_same_v<N, bool>)
      return n;
    else
      return static_cast<double>(n);
  }

  expr::Value constant_ = std::string();
  std::function<expr::Value()> fn_;
};

class TReport;

// One line of texts (header, title or footer), each text on its own row.
class TRptLine {
 public:
  // A line of `texts`, all with `alignment`; with no alignment (-1) the kind decides: "t"
  // centred, anything else left. No texts gives one empty text.
  static TRptLine Create(std::vector<Expr> texts, int alignment = -1, char kind = 'h');

  std::vector<Expr> aLine;
  std::vector<int> aAlignment;  // one code per text

  // Computed by the layout.
  double nLeft = 0;
  double nWidth = 0;
  double nHeight = 0;
  std::vector<double> aRow;  // top of each text's row
};

class TRptColumn {
 public:
  // Fills the properties left unset with their defaults.
  void Create();

  std::vector<Expr> aTitle;
  std::vector<Expr> aData;
  std::vector<QString> aPicture;  // one mask per data expression; "" is the plain text form
  int nAlignment = taLEFT;
  int nTitleAlignment = -1;  // -1: the data alignment
  int nCharSize = 0;         // 0: measured on the first record
  TReport* oReport = nullptr;

  // The text of data expression i on the current record, formatted with its mask.
  QString DataText(size_t i) const;

  // Computed by the layout.
  double nX = 0;
  double nWidth = 0;
  double nTitleHeight = 0;
  double nDataHeight = 0;
};

// What the report reports while it runs: the progress dialog, or nothing.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void LaidOut() {}  // the layout is done; the first page follows
  virtual void PageStarted(int /*nGenPage*/) {}
  virtual void ProcessEvents() {}  // once per record, before it is printed
};

class TReport {
 public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // An empty report with the defaults.
  static std::unique_ptr<TReport> New() { return std::make_unique<TReport>(); }
  // Completes the report: each line still unset gets one empty text.
  void Create();
  // Appends a column bound to the report; set its properties, then call its Create().
  TRptColumn* AddColumn();
  // Lays the report out on the application's printer, walks the current table from its
  // current record, records the pages and opens the preview window on them. False when the
  // report has no columns.
  bool Run();
  // Writes the report into a spreadsheet workbook from the current record of the current
  // table and opens it in the desktop's spreadsheet application (export.cpp). False when the
  // report has no columns or the workbook could not be written or opened.
  bool ToExcel();

  // The part of Run() without windows: start the document on `surface`, lay out, assemble
  // every page from the current record to the end of the current table (or until lCancel)
  // and end the document. Run() calls it with the printer and the progress dialog.
  void Produce(Surface& surface, Progress* progress = nullptr);

  std::optional<TRptLine> oHeader;
  std::optional<TRptLine> oTitle;
  std::optional<TRptLine> oFooter;
  std::vector<std::unique_ptr<TRptColumn>> aColumns;
  QString cJobName;
  // The export's workbook: the readable start of its file name and its sheet's name; the job
  // name when empty.
  QString cXlsBook;
  QString cXlsSheet;
  bool lPreview = false;
  bool lPreviewModal = false;
  bool lAutoLand = true;
  int nTopMargin = 100;     // tenths of a millimetre
  int nBottomMargin = 100;  // tenths of a millimetre
  int nLeftMargin = 0;      // tenths of a millimetre; at least 10 is used
  int nTitleUpLine = rlDOUBLE;
  int nTitleDnLine = rlDOUBLE;
  int nGridStyle = rgNONE;
  uint32_t nClrLined = kClrWhite;
  int nPage = 0;

  // Run-time data.
  double nSeparator = 0;    // gap between columns
  double nLineHeight = 0;   // height of one printed row: a text row and the gap below it
  double nTextHeight = 0;   // height of one text row (the letter B)
  double nReportWidth = 0;  // the widest of the column band and the lines
  double nLeftEdge = 0;     // left edge of the first column
  double nRightEdge = 0;
  double nDataTop = 0;      // where the column titles start
  double nBottomLimit = 0;  // the footer's first row
  double nRow = 0;          // current row
  bool lFirstRow = false;
  int nGenPage = 0;
  bool lCancel = false;
  bool lXlsReport = false;
  bool lLandscapeSwitched = false;  // the layout turned the printer to landscape
  bool lPageOpen = false;
  QPointer<QWidget> oParent;

 private:
  void layout(Surface& s);
  void fitToPrintableWidth(Surface& s, double available);
  void startPage(Surface& s);
  void printRow(Surface& s);
  void endPage(Surface& s);
  void rule(Surface& s, int style, bool gapBefore, bool gapAfter);
  void drawLine(Surface& s, const TRptLine& line);
  void startDocument(Surface& s);
  QString jobTitle() const;

  int dataRowOnPage_ = 0;
  Progress* progress_ = nullptr;
};

}  // namespace quarvel::report
