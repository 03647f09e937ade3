/*
 * Records or prints report pages through one application-wide printer object. The device is made
 * on first use: the default printer, or else a Letter-size PDF printer, in full-page portrait.
 * startDoc opens a PageDocument, startPage appends a sheet-sized page, and the draw calls append
 * items to the last page, measured with font metrics made for the device. In preview mode endDoc
 * leaves the document for takeDocument; otherwise it prints all its pages and drops it.
 */
#include "report/printer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <cmath>

#include "report/report.h"

namespace quarvel::report {

namespace {

// Registered as a post routine by device(), so the printer object is destroyed while the
// application object still exists.
void releasePrinter() {
  Printer::instance().reset();
}

double screenDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

Printer& Printer::instance() {
  static Printer printer;
  return printer;
}

Printer::Printer() = default;
Printer::~Printer() = default;

QPrinter& Printer::device() const {
  // Also rebuilt after reset(); device_ is mutable so that const methods such as metrics() can
  // create it.
  if (!device_) {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) {
      device_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    } else {
      device_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
      device_->setOutputFormat(QPrinter::PdfFormat);
      device_->setPageSize(QPageSize(QPageSize::Letter));
    }
    // Positions are taken from the sheet's corner, so a report centred on the sheet is.
    device_->setFullPage(true);
    device_->setPageOrientation(QPageLayout::Portrait);
    // The printer goes before the application object does.
    static const bool registered = [] {
      qAddPostRoutine(releasePrinter);
      return true;
    }();
    (void)registered;
  }
  return *device_;
}

bool Printer::needsFileName() {
  return device().outputFormat() == QPrinter::PdfFormat;
}

// Leaves doc_ null; a later startPage begins a fresh document under the last job title.
std::unique_ptr<PageDocument> Printer::takeDocument() {
  return std::move(doc_);
}

// preview_, jobTitle_, font_ and penWidth_ are kept; metrics_ is emptied, so setFont must run
// again before any measuring.
void Printer::reset() {
  doc_.reset();
  pageOpen_ = false;
  metrics_.reset();
  advances_.clear();
  fontIndex_ = -1;
  device_.reset();
}

void Printer::startDoc(const QString& jobTitle) {
  jobTitle_ = jobTitle;
  doc_ = std::make_unique<PageDocument>();
  doc_->jobName = jobTitle;
  doc_->dpiX = device().logicalDpiX();
  doc_->dpiY = device().logicalDpiY();
  fontIndex_ = -1;
  pageOpen_ = false;
}

void Printer::endDoc() {
  pageOpen_ = false;
  if (preview_ || !doc_) return;
  // Out of preview mode the document goes to the printer as it ends.
  std::unique_ptr<PageDocument> doc = std::move(doc_);
  PrintPages(*doc, 1, static_cast<int>(doc->pages.size()), device(), jobTitle_);
}

void Printer::startPage() {
  if (!doc_) startDoc(jobTitle_);
  const QRectF sheet = device().paperRect(QPrinter::DevicePixel);
  doc_->pages.emplace_back();
  doc_->pages.back().size = sheet.size();
  pageOpen_ = true;
}

void Printer::endPage() {
  pageOpen_ = false;
}

PageMetrics Printer::metrics() const {
  QPrinter& d = device();
  PageMetrics m;
  const QRectF sheet = d.paperRect(QPrinter::DevicePixel);
  const QRectF sheetMm = d.paperRect(QPrinter::Millimeter);
  m.physicalWidth = sheet.width();
  m.physicalHeight = sheet.height();
  m.physicalWidthMm10 = sheetMm.width() * 10;
  m.physicalHeightMm10 = sheetMm.height() * 10;
  m.dpiX = d.logicalDpiX();
  m.dpiY = d.logicalDpiY();
  // The unprintable strips are the printer's minimum margins.
  QPageLayout layout = d.pageLayout();
  layout.setUnits(QPageLayout::Point);
  const QMarginsF least = layout.minimumMargins();
  const double left = least.left() * m.dpiX / 72;
  const double right = least.right() * m.dpiX / 72;
  const double top = least.top() * m.dpiY / 72;
  const double bottom = least.bottom() * m.dpiY / 72;
  m.offsetLeft = left;
  m.offsetTop = top;
  m.printableWidth = m.physicalWidth - left - right;
  m.printableHeight = m.physicalHeight - top - bottom;
  return m;
}

int Printer::orientation() const {
  return device().pageLayout().orientation() == QPageLayout::Landscape ? poLANDSCAPE : poPORTRAIT;
}

void Printer::setOrientation(int orientation) {
  device().setPageOrientation(orientation == poLANDSCAPE ? QPageLayout::Landscape
                                                         : QPageLayout::Portrait);
}

void Printer::setPen(int nominalWidth) {
  // The nominal width counts screen pixels: width 1 on a 600 dpi printer with a 96 dpi screen
  // gives 6.25 device units.
  penWidth_ = nominalWidth * device().logicalDpiY() / screenDpi();
}

void Printer::setFont(const QString& family, int points, bool bold) {
  font_ = QFont(family);
  font_.setStyleHint(QFont::SansSerif);
  // Points to device pixels: 10 points at 600 dpi is 10 * 600 / 72 = 83.3, rounded to 83.
  font_.setPixelSize(static_cast<int>(std::lround(points * device().logicalDpiY() / 72.0)));
  font_.setWeight(bold ? QFont::Bold : QFont::Normal);
  // Printer text is not kerned, so a text is as wide as its letters.
  font_.setKerning(false);
  // Metrics are made on the device, so measurements match the printout; the letter cache and the
  // font index belonged to the old font.
  metrics_.emplace(font_, &device());
  advances_.clear();
  fontIndex_ = -1;
}

QSizeF Printer::measure(const QString& text) {
  return QSizeF(metrics_->horizontalAdvance(text), metrics_->height());
}

uint8_t Printer::fontIndex() {
  // The index is looked up once per font and document; when the font is new, its index is the
  // list's size before the push.
  if (fontIndex_ < 0) {
    auto& fonts = doc_->fonts;
    auto it = std::find(fonts.begin(), fonts.end(), font_);
    fontIndex_ = static_cast<int>(it - fonts.begin());
    if (it == fonts.end()) fonts.push_back(font_);
  }
  return static_cast<uint8_t>(fontIndex_);
}

double Printer::advance(QChar c) {
  auto it = advances_.constFind(c.unicode());
  if (it == advances_.constEnd())
    it = advances_.insert(c.unicode(), metrics_->horizontalAdvance(c));
  return *it;
}

// Cells are drawn by the hundred thousand: their widths add cached letter advances, which
// is what the unkerned printer font gives, unless a letter is built from several codes.
double Printer::cellTextWidth(const QString& text) {
  double w = 0;
  for (QChar c : text) {
    // A surrogate pair or combining mark does not add up letter by letter, so the whole text is
    // measured instead.
    if (c.isSurrogate() || c.isMark()) return metrics_->horizontalAdvance(text);
    w += advance(c);
  }
  return w;
}

PageItem& Printer::add(PageItem::Kind kind) {
  // Outside an open page the item goes into scratch_, which is cleared each time, so what is drawn
  // there is dropped.
  if (!pageOpen_ || !doc_) {
    scratch_ = PageItem();
    return scratch_;
  }
  PageItem& item = doc_->pages.back().items.emplace_back();
  item.kind = kind;
  return item;
}

void Printer::drawText(double x, double top, const QString& text, int alignment) {
  if (text.isEmpty()) return;
  // x is the anchor: centred text 200 wide at x = 1000 starts at 900, and right-aligned text ends
  // at x. The stored point is on the baseline, top plus ascent.
  const double w = metrics_->horizontalAdvance(text);
  if (alignment == taCENTER)
    x -= w / 2;
  else if (alignment == taRIGHT)
    x -= w;
  PageItem& item = add(PageItem::Text);
  item.font = fontIndex();
  item.a = QPointF(x, top + metrics_->ascent());
  item.text = text;
}

void Printer::drawCell(const QRectF& cell, const QString& value, int alignment) {
  QString text = value;
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
  }
  const double w = cellTextWidth(text);
  double x = cell.left();
  if (alignment == taCENTER)
    x += (cell.width() - w) / 2;
  else if (alignment == taRIGHT)
    x = cell.right() - w;
  const double h = metrics_->height();
  const double top = cell.top() + (cell.height() - h) / 2;
  const double eps = 0.01;
  const bool clip = x < cell.left() - eps || x + w > cell.right() + eps || top < cell.top() - eps ||
                    top + h > cell.bottom() + eps;

  // Blanks at either end print nothing: the text is kept without them, in the same place.
  qsizetype end = text.size();
  while (end > 0 && text[end - 1] == u' ') --end;
  qsizetype begin = 0;
  while (begin < end && text[begin] == u' ') ++begin;
  if (begin == end) return;
  // Moving x past the leading blanks keeps the letters where the untrimmed text would put them:
  // two leading blanks 25 wide each move x by 50. A cell of blanks only draws nothing.
  x += begin * advance(u' ');
  text = text.sliced(begin, end - begin);

  PageItem& item = add(PageItem::Text);
  item.font = fontIndex();
  item.a = QPointF(x, top + metrics_->ascent());
  item.text = std::move(text);
  // Only overflowing texts carry the cell as a clip rectangle; the check was made on the untrimmed
  // width.
  if (clip) {
    item.clip = true;
    item.rect = cell;
  }
}

void Printer::drawLine(QPointF from, QPointF to) {
  PageItem& item = add(PageItem::Line);
  item.a = from;
  item.b = to;
  item.pen = penWidth_;
}

void Printer::fillRect(const QRectF& rect, QColor color) {
  PageItem& item = add(PageItem::Fill);
  item.rect = rect;
  item.color = color.rgba();
}

}  // namespace quarvel::report
