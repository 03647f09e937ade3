/*
 * Shows recorded pages in a scrollable, zoomable view inside a preview window whose toolbar turns
 * pages, sets the zoom, prints and writes PDF files. PageView scales and centres the current page,
 * plays it with RenderPage, and emits zoomChanged and pageStep; PreviewWindow turns those into
 * page numbers and keeps the page box, page band, buttons and zoom box in step. Printing goes to
 * PrintPages, or to writePdf when the printer wants a file; writePdf drives a PdfWriter in time
 * slices from a nested event loop, then commits the file on a worker thread. A non-empty test path
 * replaces the save dialog, and OpenPreview writes to it right after showing a preview.
 */
#include "report/preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>

#include "kit/application.h"
#include "kit/images.h"
#include "kit/msgbox.h"
#include "report/export.h"
#include "report/printer.h"
#include "report/progress.h"
#include "report/report.h"
#include "report/resources.h"
#include "report/texts.h"

namespace quarvel::report {

namespace {

// Taken off both sides of the viewport before fitting and added to both sides of the scroll range,
// so a scrolled page keeps this border at its edges.
constexpr int kMargin = 12;   // grey border around the page, pixels
constexpr int kCascade = 28;  // each preview opens this far below and right of the last
// Pages of a PDF are written in slices of about this many milliseconds, between which the
// program answers: short enough to feel no pause, long enough to waste no time.
constexpr int kSliceMs = 15;

// A function-local static holding the path set by SetTestPdfPath; while it is empty the save
// dialog asks for the path.
QString& testPdfPath() {
  static QString path;
  return path;
}

// Falls back to the application's display name when the kit's title is empty.
QString applicationTitle() {
  QString title = kit::App().cTitle;
  return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

// Icons are loaded at 24×24 pixels, the icon size the toolbar is given in buildToolBar.
QIcon toolIcon(const char* name) {
  return QIcon(kit::Bitmap(QString::fromLatin1(name), QSize(24, 24)));
}

// A busy cursor for the life of a print job.
struct BusyCursor {
  // Each override is paired with one restore in the destructor, so the cursor comes back on every
  // return from the print call, failed or not.
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

// Read by askPdfPath and OpenPreview; an empty path restores the dialog.
void SetTestPdfPath(const QString& path) {
  testPdfPath() = path;
}
QString TestPdfPath() {
  return testPdfPath();
}

// ---- PageView --------------------------------------------------------------------------

PageView::PageView(const PageDocument& doc, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(doc) {
  // Strong focus lets the view take the keys that keyPressEvent handles for scrolling, zooming and
  // turning pages.
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the whole viewport itself, so an automatic background would only be painted
  // over.
  viewport()->setAutoFillBackground(false);
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
}

// An empty document gets a 1×1 size so that scale() never divides by zero; otherwise each page's
// own size is used, so pages of different orientation fit differently.
QSizeF PageView::pageSize() const {
  if (doc_.pages.empty()) return QSizeF(1, 1);
  return doc_.pages[static_cast<size_t>(page_)].size;
}

// In the fit modes, the viewport less its margins is divided by the page's extent; with no fit,
// the percentage goes through screen dpi over document dpi. Example: 100% on a 96 dpi screen for a
// 600 dpi document gives 0.16, so a sheet 4960 units wide shows 793.6 pixels wide.
double PageView::scale() const {
  const QSizeF page = pageSize();
  // At least one pixel, so a collapsed viewport still gives a positive scale.
  const double width = std::max(1, viewport()->width() - 2 * kMargin);
  const double height = std::max(1, viewport()->height() - 2 * kMargin);
  switch (fit_) {
    case Fit::Width:
      return width / page.width();
    case Fit::Height:
      return height / page.height();
    case Fit::Page:
      return std::min(width / page.width(), height / page.height());
    case Fit::None:
      break;
  }
  // A document without a dpi counts as 1 dpi, avoiding a division by zero.
  const double dpi = doc_.dpiX > 0 ? doc_.dpiX : 1;
  return percent_ / 100.0 * logicalDpiX() / dpi;
}

// The inverse of the no-fit branch of scale(), so in a fit mode it reports the percentage the fit
// comes to; zoomIn, zoomOut and syncZoomBox all start from it.
double PageView::zoomPercent() const {
  const double dpi = doc_.dpiX > 0 ? doc_.dpiX : 1;
  return scale() * dpi / logicalDpiX() * 100.0;
}

// Each axis on its own: when the scaled page and both margins fit, the page is centred (an
// 800-pixel viewport and a 600-pixel page give x = 100); otherwise it sits one margin in from the
// content's edge, shifted by the scroll value.
QRectF PageView::pageRect() const {
  const QSizeF size = pageSize() * scale();
  const QSize vp = viewport()->size();
  double x = size.width() + 2 * kMargin <= vp.width() ? (vp.width() - size.width()) / 2
                                                      : kMargin - horizontalScrollBar()->value();
  double y = size.height() + 2 * kMargin <= vp.height() ? (vp.height() - size.height()) / 2
                                                        : kMargin - verticalScrollBar()->value();
  return QRectF(QPointF(x, y), size);
}

// The range is the scaled page rounded up plus both margins, less the viewport, and never below
// zero. Example: a page 1000.2 pixels wide in an 800-pixel viewport gives 1001 + 24 − 800 = 225.
void PageView::updateScrollBars() {
  const QSizeF size = pageSize() * scale();
  const QSize vp = viewport()->size();
  const int w = static_cast<int>(std::ceil(size.width())) + 2 * kMargin;
  const int h = static_cast<int>(std::ceil(size.height())) + 2 * kMargin;
  horizontalScrollBar()->setRange(0, std::max(0, w - vp.width()));
  horizontalScrollBar()->setPageStep(vp.width());
  verticalScrollBar()->setRange(0, std::max(0, h - vp.height()));
  verticalScrollBar()->setPageStep(vp.height());
}

// Indices out of range go to the first or last page; the same page returns early and keeps the
// scroll position. A new page is shown from its top with the horizontal position kept, after the
// ranges are reset for its size.
void PageView::setPage(int index) {
  if (doc_.pages.empty()) return;
  index = std::clamp(index, 0, static_cast<int>(doc_.pages.size()) - 1);
  if (index == page_) return;
  page_ = index;
  updateScrollBars();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

// Any explicit percentage ends the fit mode; it is held within 1 to 1000.
void PageView::setZoom(int percent) {
  fit_ = Fit::None;
  percent_ = std::clamp(percent, 1, 1000);
  updateScrollBars();
  viewport()->update();
  Q_EMIT zoomChanged();
}

// zoomChanged lets the window's zoom box follow the new mode.
void PageView::setFit(Fit fit) {
  fit_ = fit;
  updateScrollBars();
  viewport()->update();
  Q_EMIT zoomChanged();
}

// The clicked point is turned into page units at the old scale, then scrolled to the middle of the
// viewport at the new scale: the point ends up centred rather than under the pointer. Scroll
// values out of range are held to the bar's limits, and an axis that fits is centred by pageRect
// regardless.
void PageView::zoomTo(int percent, QPoint at) {
  const QRectF before = pageRect();
  const double oldScale = scale();
  const QPointF onPage = (QPointF(at) - before.topLeft()) / oldScale;
  setZoom(percent);
  const double s = scale();
  horizontalScrollBar()->setValue(
      static_cast<int>(std::lround(onPage.x() * s + kMargin - viewport()->width() / 2.0)));
  verticalScrollBar()->setValue(
      static_cast<int>(std::lround(onPage.y() * s + kMargin - viewport()->height() / 2.0)));
  viewport()->update();
}

// Takes the first entry of kZoomSteps more than half a percent above the current zoom, so a fit
// giving 99.7% skips 100 (100 > 100.2 is false). Past the last entry nothing happens.
void PageView::zoomIn(QPoint at) {
  const double current = zoomPercent();
  for (int step : kZoomSteps) {
    if (step > current + 0.5) return zoomTo(step, at);
  }
}

// The mirror of zoomIn: the last entry more than half a percent below, walking the steps from the
// end.
void PageView::zoomOut(QPoint at) {
  const double current = zoomPercent();
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
    if (*it < current - 0.5) return zoomTo(*it, at);
  }
}

// The order matters: dark backdrop, a shadow offset by 3 pixels, the white sheet, then a clip to
// the visible part of the sheet, so that items reaching past the sheet never draw on the backdrop.
// The translate and scale let RenderPage draw in device units.
void PageView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
  if (doc_.pages.empty()) return;
  const QRectF page = pageRect();
  p.fillRect(page.translated(3, 3), QColor(0, 0, 0, 90));
  p.fillRect(page, Qt::white);
  p.setClipRect(page.intersected(QRectF(viewport()->rect())));
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(page.topLeft());
  const double s = scale();
  p.scale(s, s);
  RenderPage(p, doc_, doc_.pages[static_cast<size_t>(page_)]);
}

// In a fit mode the scale follows the viewport, so a resize changes the percentage and the zoom
// box must hear of it.
void PageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
  if (fit_ != Fit::None) Q_EMIT zoomChanged();
}

// Right click or Shift with left click zooms out about the clicked point; a plain left click zooms
// in.
void PageView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::RightButton ||
      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
    zoomOut(at);
  } else if (event->button() == Qt::LeftButton) {
    zoomIn(at);
  }
}

// Ctrl widens arrow scrolling from 20 to 100 pixels and makes Page Up and Page Down go to the
// first and last page; INT_MIN and INT_MAX are the values the window reads as first and last.
void PageView::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int step = ctrl ? 100 : 20;
  const QPoint centre = viewport()->rect().center();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Plus:
      return zoomIn(centre);
    case Qt::Key_Minus:
      return zoomOut(centre);
    case Qt::Key_Left:
      return h->setValue(h->value() - step);
    case Qt::Key_Right:
      return h->setValue(h->value() + step);
    case Qt::Key_Up:
      return v->setValue(v->value() - step);
    case Qt::Key_Down:
      return v->setValue(v->value() + step);
    case Qt::Key_PageUp:
      Q_EMIT pageStep(ctrl ? INT_MIN : -1);
      return;
    case Qt::Key_PageDown:
      Q_EMIT pageStep(ctrl ? INT_MAX : 1);
      return;
    case Qt::Key_Home:
      Q_EMIT pageStep(INT_MIN);
      return;
    case Qt::Key_End:
      Q_EMIT pageStep(INT_MAX);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

// Scrolls as usual until the bar is at its end in the wheel's direction; only then do the deltas
// add up towards turning the page. Ctrl-wheel and purely horizontal turns go to the base class.
void PageView::wheelEvent(QWheelEvent* event) {
  QScrollBar* v = verticalScrollBar();
  const int delta = event->angleDelta().y();
  if (delta == 0 || (event->modifiers() & Qt::ControlModifier))
    return QAbstractScrollArea::wheelEvent(event);
  const bool down = delta < 0;
  const bool atEnd = down ? v->value() >= v->maximum() : v->value() <= v->minimum();
  if (!atEnd) {
    wheelPastEnd_ = 0;
    return QAbstractScrollArea::wheelEvent(event);
  }
  event->accept();
  // A whole notch past the end turns the page; smooth wheels send it in parts.
  if ((wheelPastEnd_ < 0) != (delta < 0)) wheelPastEnd_ = 0;
  wheelPastEnd_ += delta;
  if (std::abs(wheelPastEnd_) < QWheelEvent::DefaultDeltasPerStep) return;
  wheelPastEnd_ = 0;
  // The page number is compared after the signal because at the first page no turn happens, and
  // the scroll must then stay where it is.
  const int before = page_;
  Q_EMIT pageStep(down ? 1 : -1);
  // Going back upwards shows the end of the previous page, where reading left it.
  if (!down && page_ != before) v->setValue(v->maximum());
}

// ---- PageRangeDialog -------------------------------------------------------------------

PageRangeDialog::PageRangeDialog(int pageCount, QWidget* parent) : QDialog(parent) {
  // Each spin box runs from 1 to the page count, at least 1 for an empty document, and is about
  // five digits wide.
  setWindowTitle(applicationTitle());
  auto* form = new QFormLayout(this);
  auto box = [&](int value) {
    auto* spin = new QSpinBox(this);
    spin->setRange(1, std::max(1, pageCount));
    spin->setValue(value);
    spin->setMaximumWidth(spin->fontMetrics().horizontalAdvance(u'9') * 5 + 40);
    return spin;
  };
  first_ = box(1);
  last_ = box(pageCount);
  first_->setObjectName(QStringLiteral("first"));
  last_->setObjectName(QStringLiteral("last"));
  form->addRow(text::firstPage() + u':', first_);
  form->addRow(text::lastPage() + u':', last_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(text::accept(), QDialogButtonBox::AcceptRole);
  buttons->addButton(text::cancel(), QDialogButtonBox::RejectRole);
  // Enter accepts the dialog.
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

// The two values are not checked against each other here; printRange beeps at a range that is out
// of order or out of bounds.
int PageRangeDialog::first() const {
  return first_->value();
}
int PageRangeDialog::last() const {
  return last_->value();
}

// ---- PreviewWindow ---------------------------------------------------------------------

namespace {

// The window a preview belongs to: the owner's window, and for a report started from a
// preview, the window that preview belongs to.
QWidget* previewOwner(QWidget* owner) {
  // Walks up through previews that have a parent, so that a preview opened from a report started
  // in another preview belongs to the same window: A owned by the main window, B opened from A,
  // gives the main window for B as well. A parentless preview is its own owner.
  QWidget* window = owner ? owner->window() : nullptr;
  while (auto* preview = qobject_cast<PreviewWindow*>(window)) {
    if (!preview->parentWidget()) break;
    window = preview->parentWidget()->window();
  }
  return window;
}

// A window of its own with the usual title buttons that the window manager keeps above its
// owner (a transient window), minimises with it and closes with it.
Qt::WindowFlags previewFlags(QWidget* owner) {
  // Without an owner the preview is a plain top-level window.
  if (!owner) return Qt::Window;
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
}

}  // namespace

// The owner is worked out twice, once for the parent and once for the flags; both give the same
// window.
PreviewWindow::PreviewWindow(std::unique_ptr<PageDocument> doc, QWidget* owner,
                             bool restorePortrait)
    : QMainWindow(previewOwner(owner), previewFlags(previewOwner(owner))),
      doc_(std::move(doc)),
      restorePortrait_(restorePortrait) {
  InitResources();
  // A null document is replaced by an empty one, so the view and the page counts still work.
  if (!doc_) doc_ = std::make_unique<PageDocument>();
  setObjectName(QStringLiteral("reportPreview"));
  // Deleted on close; the modal loop in OpenPreview waits for that deletion.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(doc_->jobName);
  // The view keeps a reference to the document doc_ owns, so doc_ must not be replaced while the
  // view exists.
  view_ = new PageView(*doc_, this);
  setCentralWidget(view_);
  buildToolBar();
  connect(view_, &PageView::zoomChanged, this, &PreviewWindow::syncZoomBox);
  // Translates the view's page steps: the two extremes mean first and last page, anything else is
  // relative.
  connect(view_, &PageView::pageStep, this, [this](int delta) {
    if (delta == INT_MIN)
      showPage(1);
    else if (delta == INT_MAX)
      showPage(pageCount());
    else
      showPage(currentPage() + delta);
  });
  // The size is set before placing, because centring uses rect().
  resize(800, 600);
  // The last preview of the same owner still open, if any.
  PreviewWindow* previous = nullptr;
  // The last visible direct child preview in findChildren order is taken as the one to cascade
  // from.
  if (QWidget* up = parentWidget()) {
    for (PreviewWindow* w : up->findChildren<PreviewWindow*>(Qt::FindDirectChildrenOnly)) {
      if (w != this && w->isVisible()) previous = w;
    }
  }
  const QScreen* screen = (parentWidget() ? parentWidget()->screen() : nullptr);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect desk = screen ? screen->availableGeometry() : QRect();
  if (previous) {
    // The area tested is the screen less four cascades on the right and two at the bottom, leaving
    // room for the window's title bar.
    QPoint at = previous->pos() + QPoint(kCascade, kCascade);
    // Where the title bar would leave the screen the cascade starts again at its corner.
    if (desk.isValid() && !desk.adjusted(0, 0, -4 * kCascade, -2 * kCascade).contains(at))
      at = desk.topLeft() + QPoint(kCascade, kCascade);
    move(at);
  } else if (parentWidget()) {
    // With no preview to cascade from, it is centred on its owner's frame.
    move(parentWidget()->frameGeometry().center() - rect().center());
  } else if (desk.isValid()) {
    move(desk.center() - rect().center());
  }
  // Sets the buttons, band and page box for the first page.
  updatePageState();
  view_->setFocus();
}

// release() is guarded, so a window that was closed first does not set the printer's orientation
// twice.
PreviewWindow::~PreviewWindow() {
  release();
}

// The helper strips the '&' mnemonic from each tip before using it as a tooltip.
void PreviewWindow::buildToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("preview"));
  bar->setObjectName(QStringLiteral("previewToolBar"));
  bar->setMovable(false);
  bar->setIconSize(QSize(24, 24));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  auto action = [&](const char* icon, const QString& tip, auto slot) {
    QAction* a = bar->addAction(toolIcon(icon), tip);
    a->setToolTip(QString(tip).remove(u'&'));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // All four go through showPage, which holds the number to the document's pages.
  first_ = action("PV_FIRST", text::firstPage(), [this] { showPage(1); });
  previous_ = action("PV_PREVIOUS", text::previousPage(), [this] { showPage(currentPage() - 1); });
  next_ = action("PV_NEXT", text::nextPage(), [this] { showPage(currentPage() + 1); });
  last_ = action("PV_LAST", text::lastPage(), [this] { showPage(pageCount()); });
  bar->addSeparator();
  pdf_ = action("PV_PDF", text::generatePdf(), [this] { generatePdf(); });

  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("printMenu"));
  connect(menu->addAction(text::printAll()), &QAction::triggered, this, [this] { printAll(); });
  connect(menu->addAction(text::printCurrent()), &QAction::triggered, this,
          [this] { printCurrent(); });
  connect(menu->addAction(text::printRange()), &QAction::triggered, this,
          [this] { printSelection(); });
  menu->addSeparator();
  connect(menu->addAction(text::selectPrinter()), &QAction::triggered, this,
          [this] { selectPrinter(); });
  printButton_ = new QToolButton(bar);
  printButton_->setObjectName(QStringLiteral("printButton"));
  printButton_->setIcon(toolIcon("PV_PRINT"));
  printButton_->setToolTip(text::print());
  printButton_->setMenu(menu);
  printButton_->setPopupMode(QToolButton::MenuButtonPopup);
  // The button itself prints everything; its arrow opens the menu.
  connect(printButton_, &QToolButton::clicked, this, [this] { printAll(); });
  bar->addWidget(printButton_);
  exit_ = action("PV_EXIT", text::exit(), [this] { close(); });

  bar->addSeparator();
  pageBox_ = new QSpinBox(bar);
  pageBox_->setObjectName(QStringLiteral("pageBox"));
  pageBox_->setToolTip(text::pageNumber());
  pageBox_->setRange(1, std::max(1, pageCount()));
  pageBox_->setKeyboardTracking(false);  // the page turns on Enter, not on each digit
  pageBox_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  pageBox_->setAlignment(Qt::AlignRight);
  // Wide enough for one digit more than the page count: 250 pages gives room for "9999" plus 16
  // pixels.
  pageBox_->setMinimumWidth(pageBox_->fontMetrics().horizontalAdvance(
                                QString(QString::number(pageBox_->maximum()).size() + 1, u'9')) +
                            16);
  // updatePageState sets this box with its signals blocked, so only the user's entries turn the
  // page here.
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int page) { showPage(page); });
  // Gives the keys back to the view after an entry, so arrows and page keys work again.
  connect(pageBox_, &QAbstractSpinBox::editingFinished, this, [this] {
    if (pageBox_->hasFocus()) view_->setFocus();
  });
  bar->addWidget(pageBox_);
  pageBand_ = new QLabel(bar);
  pageBand_->setObjectName(QStringLiteral("pageBand"));
  pageBand_->setContentsMargins(8, 0, 8, 0);
  bar->addWidget(pageBand_);
  bar->addSeparator();
  auto* zoomLabel = new QLabel(text::zoom() + u':', bar);
  zoomLabel->setContentsMargins(8, 0, 4, 0);
  bar->addWidget(zoomLabel);
  zoomBox_ = new QComboBox(bar);
  zoomBox_->setObjectName(QStringLiteral("zoomBox"));
  // Item data is the percentage; the negative values after these mark the three fit modes for
  // zoomChosen and syncZoomBox.
  for (int step : {500, 200, 150, 100, 50, 25, 10}) zoomBox_->addItem(QString::number(step), step);
  zoomBox_->addItem(text::pageWidth(), -1);
  zoomBox_->addItem(text::pageHeight(), -2);
  zoomBox_->addItem(text::fullPage(), -3);
  zoomBox_->setCurrentIndex(zoomBox_->findData(100));
  // Without focus the box never takes the keys meant for the view.
  zoomBox_->setFocusPolicy(Qt::NoFocus);
  connect(zoomBox_, &QComboBox::activated, this, &PreviewWindow::zoomChosen);
  bar->addWidget(zoomBox_);
}

// Connected to activated, which comes only from the user, so syncZoomBox setting the index does
// not feed back here.
void PreviewWindow::zoomChosen(int index) {
  const int data = zoomBox_->itemData(index).toInt();
  switch (data) {
    case -1:
      view_->setFit(PageView::Fit::Width);
      break;
    case -2:
      view_->setFit(PageView::Fit::Height);
      break;
    case -3:
      view_->setFit(PageView::Fit::Page);
      break;
    default:
      view_->setZoom(data);
  }
  view_->setFocus();
}

// The percentage is rounded and looked up; one not in the list, such as 67 from a fit, leaves the
// box on its previous entry.
void PreviewWindow::syncZoomBox() {
  int index = -1;
  switch (view_->fit()) {
    case PageView::Fit::Width:
      index = zoomBox_->findData(-1);
      break;
    case PageView::Fit::Height:
      index = zoomBox_->findData(-2);
      break;
    case PageView::Fit::Page:
      index = zoomBox_->findData(-3);
      break;
    case PageView::Fit::None:
      index = zoomBox_->findData(static_cast<int>(std::lround(view_->zoomPercent())));
  }
  if (index >= 0) zoomBox_->setCurrentIndex(index);
}

// The view counts pages from 0, the window from 1.
int PreviewWindow::currentPage() const {
  return view_->page() + 1;
}

// For an empty document the index is 0, which setPage ignores.
void PreviewWindow::showPage(int page) {
  view_->setPage(std::clamp(page, 1, std::max(1, pageCount())) - 1);
  updatePageState();
}

QString PreviewWindow::pageBandText() const {
  return text::pageOf().arg(currentPage()).arg(pageCount());
}

// With no pages the current page reads 1 and the count 0, so all four page buttons are disabled.
void PreviewWindow::updatePageState() {
  const bool atFirst = currentPage() <= 1;
  const bool atLast = currentPage() >= pageCount();
  first_->setEnabled(!atFirst);
  previous_->setEnabled(!atFirst);
  next_->setEnabled(!atLast);
  last_->setEnabled(!atLast);
  pageBand_->setText(pageBandText());
  const QSignalBlocker quiet(pageBox_);
  pageBox_->setValue(currentPage());
}

// Case-insensitive, so "REPORT.PDF" is kept as it is; an empty path stays empty.
QString PreviewWindow::withPdfSuffix(const QString& path) {
  if (path.isEmpty() || path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) return path;
  return path + QStringLiteral(".pdf");
}

// An empty result means the user cancelled. A test path skips the dialog, but the question about
// replacing a file still comes.
QString PreviewWindow::askPdfPath() {
  QString path = testPdfPath();
  if (path.isEmpty()) {
    const QString name = doc_->jobName.isEmpty() ? QStringLiteral("reporte") : doc_->jobName;
    // The dialog does not ask about replacing: it would ask for the name as typed, and the
    // name saved may have ".pdf" added.
    // Offered in the user's documents folder, as exported workbooks are kept.
    path = QFileDialog::getSaveFileName(
        this, text::generatePdf(), QDir(DocumentsFolder()).filePath(name + QStringLiteral(".pdf")),
        QStringLiteral("PDF (*.pdf)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return {};
  }
  path = withPdfSuffix(path);
  // Asked after the suffix is added, so the question names the file that will actually be written.
  if (QFileInfo::exists(path) &&
      !kit::MsgNoYes(text::replaceFile().arg(QDir::toNativeSeparators(path))))
    return {};
  return path;
}

// A printer that needs a file name is served by the PDF writer instead; a real printer prints with
// the busy cursor shown.
bool PreviewWindow::print(int first, int last) {
  Printer& p = printer();
  if (p.needsFileName()) {
    const QString path = askPdfPath();
    if (path.isEmpty()) return false;
    return writePdf(path, first, last);
  }
  BusyCursor busy;
  return PrintPages(*doc_, first, last, p.device(), doc_->jobName);
}

bool PreviewWindow::printAll() {
  return print(1, pageCount());
}

bool PreviewWindow::printCurrent() {
  return print(currentPage(), currentPage());
}

// A range out of order or out of bounds beeps and prints nothing.
bool PreviewWindow::printRange(int first, int last) {
  if (first < 1 || last > pageCount() || first > last) {
    QApplication::beep();
    return false;
  }
  return print(first, last);
}

bool PreviewWindow::printSelection() {
  PageRangeDialog dialog(pageCount(), this);
  if (dialog.exec() != QDialog::Accepted) return false;
  return printRange(dialog.first(), dialog.last());
}

// The dialog edits the shared printer directly, so the chosen printer and settings stay for later
// prints.
bool PreviewWindow::selectPrinter() {
  QPrinter& device = printer().device();
  QPrintDialog dialog(&device, this);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
  dialog.setMinMax(1, std::max(1, pageCount()));
  if (dialog.exec() != QDialog::Accepted) return false;
  int first = 1;
  int last = pageCount();
  switch (dialog.printRange()) {
    case QAbstractPrintDialog::PageRange:
      first = device.fromPage();
      last = device.toPage();
      if (first < 1 || last > pageCount() || first > last) {
        QApplication::beep();
        return false;
      }
      break;
    case QAbstractPrintDialog::CurrentPage:
      first = last = currentPage();
      break;
    default:
      break;
  }
  // A file chosen in the dialog is for this job only (the dialog asked about replacing
  // it): the printer keeps no file name, so a later print asks again instead of writing
  // over it.
  const QString file = device.outputFileName();
  if (device.outputFormat() == QPrinter::PdfFormat && !file.isEmpty()) {
    device.setOutputFileName(QString());
    return writePdf(file, first, last);
  }
  BusyCursor busy;
  return PrintPages(*doc_, first, last, device, doc_->jobName);
}

bool PreviewWindow::generatePdf() {
  const QString path = askPdfPath();
  if (path.isEmpty()) return false;
  return writePdf(path);
}

bool PreviewWindow::writePdf(const QString& path) {
  return writePdf(path, 1, pageCount());
}

// writing_ refuses a second write, which the nested event loops below would otherwise allow. The
// sheets take the paper size of the current printer's layout.
bool PreviewWindow::writePdf(const QString& path, int first, int last) {
  if (writing_) return false;
  writing_ = true;
  stopWriting_ = false;
  bool stopped = false;
  QString failure;
  {
    PdfWriter writer(*doc_, first, last, path, printer().device().pageLayout().pageSize(),
                     doc_->jobName);
    if (!writer.failure().isEmpty()) {
      // Nothing was written (the folder cannot be written, say): no progress to show.
      failure = writer.failure();
    } else {
      const int total = writer.pageCount();
      bool pagesDone = false;  // from there on the file is as good as written
      // A stop counts only while pages are being written; once pagesDone is set, the file is
      // finished and the stop button is ignored.
      ProgressDialog progress(this, ProgressDialog::Options{doc_->jobName},
                              [this, &pagesDone] { stopWriting_ = stopWriting_ || !pagesDone; });
      progress.setJobKind(text::generatingPdf(), text::stop());
      progress.setStatus(text::pdfProgress().arg(0).arg(total));
      progress.show();
      // The pages are written in slices from the event loop, so that windows repaint, the
      // stop button answers and the rest of the program goes on while the file grows.
      QEventLoop loop;
      // Interval 0 fires whenever the loop is idle. Each slice writes until 15 ms have passed, so
      // it can run over by the time of one page.
      QTimer slices;
      slices.setInterval(0);
      connect(&slices, &QTimer::timeout, &loop, [&] {
        QElapsedTimer slice;
        slice.start();
        while (!stopWriting_ && !writer.atEnd() && slice.elapsed() < kSliceMs) {
          if (!writer.writeNext()) break;
          progress.setStatus(text::pdfProgress().arg(writer.pagesWritten()).arg(total));
          Q_EMIT pdfPageWritten(writer.pagesWritten(), total);
        }
        // atEnd is also true after a failure, so a failed page ends the loop as well.
        if (stopWriting_ || writer.atEnd()) loop.quit();
      });
      slices.start();
      loop.exec();
      slices.stop();
      pagesDone = true;
      stopped = stopWriting_;
      // The end of the file is written here, on the thread that wrote the pages, as PdfWriter
      // requires.
      if (!stopped) failure = writer.endFile();
      if (!stopped && failure.isEmpty()) {
        // The sync to the disk can take long on a busy disk: it runs beside the event loop.
        QString committed;
        // The thread's finished signal quits the same loop; wait() makes sure the thread is done
        // before `committed` is read and the thread object is destroyed.
        std::unique_ptr<QThread> commit(QThread::create([&] { committed = writer.commitFile(); }));
        connect(commit.get(), &QThread::finished, &loop, &QEventLoop::quit);
        commit->start();
        loop.exec();
        commit->wait();
        failure = committed;
      }
      progress.finish();
    }
  }
  // The writer is out of scope here, and its destructor removes an unfinished file, so a stopped
  // write leaves nothing behind.
  writing_ = false;
  const bool written = !stopped && failure.isEmpty();
  // A stop is the user's choice and shows no message; only a failure is reported.
  if (!stopped && !failure.isEmpty())
    kit::MsgStop(text::pdfNotWritten().arg(QDir::toNativeSeparators(path), failure));
  // A close asked for while writing happens now, queued so that this call returns first.
  if (closeAfterWriting_) QTimer::singleShot(0, this, &QWidget::close);
  return written;
}

// Runs once, from close or destruction, and puts the printer back to portrait when asked to.
void PreviewWindow::release() {
  if (released_) return;
  released_ = true;
  if (restorePortrait_) printer().setOrientation(poPORTRAIT);
}

// While writing, the close becomes a stop; writePdf closes the window once the writer is gone.
void PreviewWindow::closeEvent(QCloseEvent* event) {
  if (writing_) {
    // The window goes once the file it is writing has been stopped and removed.
    stopWriting_ = true;
    closeAfterWriting_ = true;
    event->ignore();
    return;
  }
  release();
  QMainWindow::closeEvent(event);
}

// Escape closes only without modifiers; other keys go to the main window as usual.
void PreviewWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// A modal preview blocks the whole application, and the call returns only after the window is
// destroyed, with nullptr since the window no longer exists.
PreviewWindow* OpenPreview(std::unique_ptr<PageDocument> doc, QWidget* owner, bool restorePortrait,
                           bool modal) {
  auto* window = new PreviewWindow(std::move(doc), owner, restorePortrait);
  if (modal) window->setWindowModality(Qt::ApplicationModal);
  if (QWidget* up = window->parentWidget()) {
    // The window manager keeps it above its owner.
    window->winId();
    if (window->windowHandle() && up->window()->windowHandle())
      window->windowHandle()->setTransientParent(up->window()->windowHandle());
  }
  window->show();
  // With a test path the whole document is written at once, with no dialog.
  if (!testPdfPath().isEmpty()) window->writePdf(testPdfPath());
  if (!modal) return window;
  QEventLoop loop;
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  loop.exec();
  return nullptr;
}

}  // namespace quarvel::report
