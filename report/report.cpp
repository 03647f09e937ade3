/*
 * Lays out and produces a columned report, one row per record of the current catalog table, on a
 * Surface. Produce fills in missing lines, starts the document and font, and calls layout, which
 * measures with the letter B, may switch to landscape and fixes all positions. printRow then opens
 * and closes pages as space runs out, each page repeating header, title, column titles and footer.
 */
#include "report/report.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "catalog/error.h"
#include "catalog/storage.h"
#include "report/surface.h"

namespace quarvel::report {

namespace {

// Every text of a report is printed in this font, in black.
const char* const kFontFamily = "Arial";
constexpr int kFontPoints = 10;

// Characters, not UTF-16 units: widths are counted in letters.
qsizetype charCount(const QString& s) {
  // A low surrogate right after a high one is not counted: a letter followed by one outside the
  // basic plane, three units, counts 2.
  qsizetype n = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (!(s[i].isLowSurrogate() && i > 0 && s[i - 1].isHighSurrogate())) ++n;
  }
  return n;
}

bool isEmptyLine(const TRptLine& line) {
  return line.aLine.size() == 1 && line.aLine[0].Text().isEmpty();
}

}  // namespace

QString PlainText(const expr::Value& value) {
  struct Visitor {
    QString operator()(std::monostate) const { return {}; }
    QString operator()(const std::string& s) const { return QString::fromStdString(s); }
    QString operator()(double d) const {
      // Whole numbers below 1e15 print without decimals and others with two, both padded to 10: 42
      // gets eight leading blanks, 3.14159 becomes 3.14 after six.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<long long>(d)).rightJustified(10);
      return QString::number(d, 'f', 2).rightJustified(10);
    }
    QString operator()(expr::Date d) const { return QString::fromStdString(expr::dateToText(d)); }
    QString operator()(bool b) const { return b ? QStringLiteral("T") : QStringLiteral("F"); }
  };
  return std::visit(Visitor{}, value);
}

TRptLine TRptLine::Create(std::vector<Expr> texts, int alignment, char kind) {
  TRptLine line;
  // There is at least one text; a negative alignment means centred for title lines ('t') and left
  // otherwise, one entry per text.
  if (texts.empty()) texts.emplace_back();
  if (alignment < 0) alignment = kind == 't' ? taCENTER : taLEFT;
  line.aAlignment.assign(texts.size(), alignment);
  line.aLine = std::move(texts);
  return line;
}

void TRptColumn::Create() {
  if (aTitle.empty()) aTitle.emplace_back();
  // There is one title and one data expression at least, with a picture slot for each data
  // expression.
  if (aData.empty()) aData.emplace_back();
  aPicture.resize(aData.size());
}

QString TRptColumn::DataText(size_t i) const {
  // Only the empty mask occurs in the program's reports: the plain text form.
  return aData[i].Text();
}

TReport::TReport() = default;
TReport::~TReport() = default;

void TReport::Create() {
  for (auto* line : {&oHeader, &oTitle, &oFooter}) {
    // Missing lines become a single empty text, which layout and drawLine skip; layout
    // dereferences all three.
    if (!*line) *line = TRptLine::Create({});
  }
}

TRptColumn* TReport::AddColumn() {
  aColumns.push_back(std::make_unique<TRptColumn>());
  aColumns.back()->oReport = this;
  return aColumns.back().get();
}

void TReport::startDocument(Surface& s) {
  s.startDoc(jobTitle());
  s.setPen(1);
}

void TReport::Produce(Surface& s, Progress* progress) {
  QUARVEL_ROUTINE();
  Create();
  nPage = 0;
  nGenPage = 0;
  lPageOpen = false;
  lLandscapeSwitched = false;
  progress_ = progress;
  startDocument(s);
  s.setFont(QString::fromLatin1(kFontFamily), kFontPoints, false);
  layout(s);
  if (progress_) progress_->LaidOut();

  // The first page opens before any record, so an empty table still prints one page of headings.
  startPage(s);
  catalog::Storage& table = catalog::db();
  while (!lCancel && !table.eof()) {
    if (progress_) progress_->ProcessEvents();
    printRow(s);
    table.skip(1);
  }
  if (lPageOpen) endPage(s);
  s.endDoc();
  progress_ = nullptr;
}

void TReport::layout(Surface& s) {
  // The width of B is the character unit and the separator; line height is 1.2 times its height.
  const QSizeF b = s.measure(QStringLiteral("B"));
  const double bw = b.width();
  const double bh = b.height();
  nSeparator = bw;
  nTextHeight = bh;
  nLineHeight = 1.2 * bh;

  for (TRptLine* line : {&*oHeader, &*oFooter, &*oTitle}) {
    line->nWidth = 0;
    line->nHeight = 0;
    if (isEmptyLine(*line)) continue;
    for (const Expr& text : line->aLine)
      line->nWidth = std::max(line->nWidth, s.measure(text.Text()).width());
    line->nHeight = bh * static_cast<double>(line->aLine.size());
  }

  double columns = 0;
  for (auto& col : aColumns) {
    if (col->nTitleAlignment < 0) col->nTitleAlignment = col->nAlignment;
    col->nTitleHeight = bh * static_cast<double>(col->aTitle.size());
    col->nDataHeight = bh * static_cast<double>(col->aData.size());
    qsizetype n = col->nCharSize;
    // A zero nCharSize means the widest title or data text in letters: 12 letters with B 50 wide
    // make a column 600 wide.
    if (n == 0) {
      for (const Expr& t : col->aTitle) n = std::max(n, charCount(t.Text()));
      for (size_t i = 0; i < col->aData.size(); ++i) n = std::max(n, charCount(col->DataText(i)));
    }
    col->nWidth = static_cast<double>(n) * bw;
    columns += col->nWidth;
  }
  columns += static_cast<double>(aColumns.size() - 1) * nSeparator;
  nReportWidth = std::max({columns, oTitle->nWidth, oHeader->nWidth, oFooter->nWidth});

  PageMetrics m = s.metrics();
  // Too wide for portrait with lAutoLand: the document is ended, started again in landscape and
  // measured anew.
  if (nReportWidth > m.printableWidth && s.orientation() == poPORTRAIT && lAutoLand) {
    s.endDoc();
    s.setOrientation(poLANDSCAPE);
    lLandscapeSwitched = true;
    startDocument(s);
    m = s.metrics();
  }

  // Margins are in tenths of a millimetre: 150 on a sheet 2794 tenths and 6600 units high is 354
  // units. Top and left are at least 10.
  auto toDevice = [](int tenths, double units, double tenthsOfSheet) {
    return std::round(tenths * units / tenthsOfSheet);
  };
  const double top = toDevice(std::max(nTopMargin, 10), m.physicalHeight, m.physicalHeightMm10);
  const double left = toDevice(std::max(nLeftMargin, 10), m.physicalWidth, m.physicalWidthMm10);
  const double bottom = toDevice(nBottomMargin, m.physicalHeight, m.physicalHeightMm10);

  // Centred on the sheet but never left of the margin or unprintable strip: a report 3000 wide on
  // a sheet 5100 wide starts at 1050 when those are smaller.
  nLeftEdge = std::max({std::floor((m.physicalWidth - nReportWidth) / 2), left, m.offsetLeft});
  if (nReportWidth > m.printableWidth) {
    qDebug("Alert: Report width greater than page width");
    // Rather than losing the right part of every line past the edge of the sheet (the
    // footer's page number among it), the block is kept on the sheet with side margins as
    // wide as the top one, and the last columns give way: their texts are cut at their
    // cells' edges.
    const double side = std::max(left, top);
    nLeftEdge = std::max(side, m.offsetLeft);
    const double right = std::min(m.offsetLeft + m.printableWidth, m.physicalWidth - side);
    fitToPrintableWidth(s, right - nLeftEdge);
  }

  double x = nLeftEdge;
  for (auto& col : aColumns) {
    col->nX = x;
    x += col->nWidth + nSeparator;
  }
  nRightEdge = x - nSeparator;

  auto place = [&](TRptLine& line, double firstRow) {
    // Every line spans the whole report block, so its alignments are relative to the block, not
    // the sheet.
    line.nLeft = nLeftEdge;
    line.nWidth = nReportWidth;
    line.aRow.clear();
    for (size_t i = 0; i < line.aLine.size(); ++i)
      line.aRow.push_back(firstRow + bh * static_cast<double>(i));
  };
  place(*oHeader, top);
  place(*oTitle, top + oHeader->nHeight);
  place(*oFooter, m.physicalHeight - oFooter->nHeight - bottom);

  // One line height separates the title from the data; the footer's first row is the data's lower
  // limit.
  nDataTop = top + oHeader->nHeight + oTitle->nHeight + nLineHeight;
  nBottomLimit = oFooter->aRow.front();
}

void TReport::fitToPrintableWidth(Surface& s, double available) {
  double columns = -nSeparator;
  for (auto& col : aColumns) columns += col->nWidth + nSeparator;
  double excess = columns - available;
  const double bw = nSeparator;
  // Shrinks from the last column back, each down to its widest title (at least one B): with excess
  // 400, a last column 900 wide with a title 600 wide loses 300, leaving 100 for the one before.
  for (auto it = aColumns.rbegin(); it != aColumns.rend() && excess > 0; ++it) {
    TRptColumn& col = **it;
    // A column keeps at least the width of its title.
    double keep = bw;
    for (const Expr& t : col.aTitle) keep = std::max(keep, s.measure(t.Text()).width());
    const double cut = std::min(excess, col.nWidth - keep);
    if (cut > 0) {
      col.nWidth -= cut;
      excess -= cut;
    }
  }
  // Excess left when every column is at its title width keeps the report wider than available.
  nReportWidth = available + std::max(excess, 0.0);
}

void TReport::startPage(Surface& s) {
  if (lXlsReport) return;
  s.startPage();
  lPageOpen = true;
  ++nGenPage;
  if (progress_) progress_->PageStarted(nGenPage);
  ++nPage;
  dataRowOnPage_ = 0;
  drawLine(s, *oHeader);
  drawLine(s, *oTitle);

  nRow = nDataTop;
  rule(s, nTitleUpLine, false, true);
  size_t titleRows = 0;
  // Title rows run to the most any column has; shorter columns leave their lower cells blank.
  for (auto& col : aColumns) titleRows = std::max(titleRows, col->aTitle.size());
  for (size_t i = 0; i < titleRows; ++i) {
    for (auto& col : aColumns) {
      if (i < col->aTitle.size())
        s.drawCell(QRectF(col->nX, nRow, col->nWidth, nTextHeight), col->aTitle[i].Text(),
                   col->nTitleAlignment);
    }
    nRow += nTextHeight;
  }
  rule(s, nTitleDnLine, true, true);
  lFirstRow = true;
}

void TReport::printRow(Surface& s) {
  if (lXlsReport) return;
  double h = nLineHeight;
  // The row is as tall as one line or as the column with the most data rows, whichever is more.
  for (auto& col : aColumns) h = std::max(h, col->nDataHeight);
  // A page ended full is followed by the next one only when a record comes to fill it.
  if (!lPageOpen) startPage(s);
  if (nRow + h >= nBottomLimit) {
    endPage(s);
    startPage(s);
  }
  // Every second row of a page is striped, counting from zero; the color holds red in the low
  // byte, then green, then blue.
  if (nClrLined != kClrWhite && dataRowOnPage_ % 2 == 1) {
    const QColor fill(int(nClrLined & 0xFF), int((nClrLined >> 8) & 0xFF),
                      int((nClrLined >> 16) & 0xFF));
    s.fillRect(QRectF(nLeftEdge, nRow, nRightEdge - nLeftEdge, h), fill);
  }
  for (auto& col : aColumns) {
    for (size_t i = 0; i < col->aData.size(); ++i) {
      s.drawCell(
          QRectF(col->nX, nRow + nTextHeight * static_cast<double>(i), col->nWidth, nTextHeight),
          col->DataText(i), col->nAlignment);
    }
  }
  ++dataRowOnPage_;
  nRow += h;
  lFirstRow = false;
  // When not even one more line fits, the page is closed now, footer included.
  if (nRow + nLineHeight >= nBottomLimit) endPage(s);
}

void TReport::endPage(Surface& s) {
  if (lXlsReport) return;
  drawLine(s, *oFooter);
  s.endPage();
  lPageOpen = false;
}

void TReport::rule(Surface& s, int style, bool gapBefore, bool gapAfter) {
  if (lXlsReport) return;
  // The gap is a sixth of the line height, floored: 120 gives 20. A style of zero or less draws
  // nothing but still adds the gaps.
  const double gap = std::floor(nLineHeight / 6);
  if (gapBefore) nRow += gap;
  if (style > 0) {
    auto stroke = [&](double y) {
      // Without a grid each column gets its own stroke, leaving gaps at the separators; otherwise
      // one stroke reaches half a separator past both edges.
      if (nGridStyle == rgNONE) {
        for (auto& col : aColumns)
          s.drawLine(QPointF(col->nX, y), QPointF(col->nX + col->nWidth, y));
      } else {
        s.drawLine(QPointF(nLeftEdge - nSeparator / 2, y), QPointF(nRightEdge + nSeparator / 2, y));
      }
    };
    stroke(nRow);
    // A double rule adds a second stroke 2 units lower and moves the row past it.
    if (style == rlDOUBLE) stroke(nRow + 2);
  }
  if (gapAfter) nRow += gap;
  if (style == rlDOUBLE) nRow += 2;
}

void TReport::drawLine(Surface& s, const TRptLine& line) {
  if (isEmptyLine(line)) return;
  const double x = line.nLeft;
  const double w = line.nWidth;
  for (size_t i = 0; i < line.aLine.size(); ++i) {
    const QString text = line.aLine[i].Text();
    const double top = line.aRow[i];
    // '||' splits a text into a left part at the block's left edge and a right part ending at its
    // right edge, ignoring the line's alignment.
    const qsizetype split = text.indexOf(QStringLiteral("||"));
    if (split >= 0) {
      s.drawText(x, top, text.left(split), taLEFT);
      s.drawText(x + w, top, text.mid(split + 2), taRIGHT);
      continue;
    }
    switch (line.aAlignment[i]) {
      case taCENTER:
        s.drawText(x + std::floor(w / 2), top, text, taCENTER);
        break;
      case taRIGHT:
        s.drawText(x + w, top, text, taRIGHT);
        break;
      default:
        s.drawText(x, top, text, taLEFT);
    }
  }
}

}  // namespace quarvel::report
