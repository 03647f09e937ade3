/*
 * A scrolling grid that shows the records of the table under alias_ through catalog::db(), with a
 * FilterHeader of titles and filter boxes above and a TBrwRecSel strip on the left marking the
 * current row. It keeps no rows of its own: each paint moves the table back from the current
 * record, reads the rows on screen and puts the table back. Navigation moves the table first;
 * afterMove then recomputes nLen, nKeyNo and the row nRowSel the current record sits on. The
 * filter boxes build one expression from the column templates, joined with .AND. to the table's
 * own filter, or install a per-record callback when a column filters by code. While a CatalogWalk
 * moves the table, each grid on its alias paints a copy of its rows and queues refreshes, filters
 * and searches until the walk ends.
 */
#include "grid/dbfbrowse.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "catalog/storage.h"
#include "grid/filterheader.h"
#include "grid/gridtext.h"
#include "grid/reportbox.h"
#include "grid/searchbox.h"
#include "kit/form.h"
#include "kit/images.h"
#include "kit/msgbox.h"

namespace quarvel::grid {

using catalog::db;

namespace {

// At most this many characters of a filter box are read.
constexpr size_t kMaxFilterChars = 255;
// Wheel delta of one notch.
constexpr int kWheelStep = 120;
// A filter box with less than this many pixels on screen counts as out of view.
constexpr int kVisibleBoxPixels = 20;

// Screen scale as a percentage of 96 dots per inch: 144 dpi gives 150; with no primary screen 100
// is used.
int scalePercent() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? qRound(s->logicalDotsPerInchX() * 100.0 / 96.0) : 100;
}

// Integer arithmetic: 100 pixels at 150 percent give 150, and 15 pixels at 125 percent give 18.
int scaled(int pixels) {
  return pixels * scalePercent() / 100;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Columns

TDbfBrwColumn::TDbfBrwColumn(TDbfBrowse* grid, int index) : QObject(grid), index_(index) {}

// A column is always constructed with its grid as QObject parent, which the cast relies on.
TDbfBrowse* TDbfBrwColumn::Grid() const {
  return static_cast<TDbfBrowse*>(parent());
}

// A template counts as empty when it is an empty text or a FilterFunc holding no callable.
bool TDbfBrwColumn::TemplateEmpty() const {
  if (auto t = std::get_if<std::string>(&FilterEval)) return t->empty();
  return !std::get<FilterFunc>(FilterEval);
}

// With the filter bar on and the column shown, the box is read anew and cut by expr::utf8Left to
// kMaxFilterChars; otherwise the text stored last is returned.
std::string TDbfBrwColumn::cFilter() {
  TDbfBrowse* g = Grid();
  if (g->filterBar_ && !g->header_->isSectionHidden(index_)) {
    const QByteArray text = g->header_->box(index_)->text().toUtf8();
    filter_ = std::string(
        expr::utf8Left(std::string_view(text.constData(), text.size()), kMaxFilterChars));
  }
  return filter_;
}

// Both the stored text and the box are set, so a later cFilter reading the box returns the same
// text.
void TDbfBrwColumn::SetFilterText(std::string_view text) {
  filter_ = std::string(text);
  Grid()->header_->box(index_)->setText(QString::fromUtf8(text.data(), text.size()));
}

// ------------------------------------------------------------------------------------------
// Record selector

TBrwRecSel::TBrwRecSel(TDbfBrowse* grid) : QWidget(grid), grid_(grid) {
  setObjectName(QStringLiteral("recSel"));
}

// The strip is filled, edged below the header and on its right, then gets a small right-pointing
// triangle at the middle of the current row.
void TBrwRecSel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().button());
  const int top = grid_->header_->height();
  p.setPen(Qt::darkGray);
  p.drawLine(0, top - 1, width() - 1, top - 1);
  p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  if (grid_->alias_.empty() || grid_->nLen == 0) return;
  const int h = grid_->RowHeight();
  // Rows count from 1 below the header: header 30, row height 20 and nRowSel 3 give y = 30 + 40 +
  // 10 = 80.
  const int y = top + (grid_->nRowSel - 1) * h + h / 2;
  const int x = width() / 2 - 2;
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().buttonText());
  const QPointF pointer[3] = {QPointF(x - 2, y - 5), QPointF(x + 4, y), QPointF(x - 2, y + 5)};
  p.drawPolygon(pointer, 3);
}

// ------------------------------------------------------------------------------------------
// Grid

TDbfBrowse::TDbfBrowse(QWidget* parent)
    : QAbstractScrollArea(parent), header_(new FilterHeader(this)), recSel_(new TBrwRecSel(this)) {
  nClrAltPane = kit::SysColor(28);
  setFocusPolicy(Qt::StrongFocus);
  // The right button opens the menu when released, as on the rows.
  viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QScrollBar* v = verticalScrollBar();
  // With tracking off, dragging the thumb does not move the table; the sliderReleased handler
  // below moves it once.
  v->setTracking(false);
  // The filter sends wheel events on the bar to wheelEvent, so they step records as on the rows.
  v->installEventFilter(this);
  connect(v, &QScrollBar::actionTriggered, this, &TDbfBrowse::onVerticalAction);
  connect(v, &QScrollBar::sliderReleased, this, [this] {
    // The thumb position is a key position (updateScrollBars sets the range 1 to nLen): the ends
    // go through MoveTop and MoveBottom, anything between jumps by KeyNo.
    if (nLen == 0 || Walked()) return;
    const int p = verticalScrollBar()->sliderPosition();
    if (p <= 1) {
      MoveTop();
    } else if (static_cast<uint32_t>(p) >= nLen) {
      MoveBottom();
    } else {
      KeyNo(static_cast<uint32_t>(p));
    }
    afterMove();
    fireChange(true);
  });

  // Resizing or moving a section changes the horizontal range and where the filter boxes lie.
  auto relayout = [this] {
    updateScrollBars();
    viewport()->update();
  };
  connect(header_, &QHeaderView::sectionResized, this, relayout);
  connect(header_, &QHeaderView::sectionMoved, this, relayout);
  connect(header_, &QHeaderView::sectionHandleDoubleClicked, this, &TDbfBrowse::FitColumn);
  connect(header_, &FilterHeader::menuRequested, this, &TDbfBrowse::showColumnMenu);
  connect(header_, &FilterHeader::titleClicked, this, [this](int column, QPoint pos) {
    TDbfBrwColumn* c = aCols.at(static_cast<size_t>(column));
    kit::Fire(c, c->OnHeaderClick, 0, pos.x(), pos.y());
  });
  layoutChrome();
  // Registration lets a CatalogWalk find the grids on its alias; the destructor takes the grid out
  // before anything else.
  grids().push_back(this);
}

TDbfBrowse::~TDbfBrowse() {
  std::erase(grids(), this);
  // The table gets its own filter back; it may be closed already when the program ends.
  if (!alias_.empty() && cOrgFilter && db().slotOf(alias_) != 0) restoreOwnFilter();
}

// Every table access runs f through db().aliased under the grid's alias and is counted in
// stats_.navigationCalls; it returns what aliased returns.
template <class F>
auto TDbfBrowse::onTable(F&& f) {
  ++stats_.navigationCalls;
  return db().aliased(alias_, std::forward<F>(f));
}

TDbfBrwColumn* TDbfBrowse::AddCol() {
  // The column's index_ is its place in aCols, and the header column added in the same call is
  // looked up by that number.
  auto* c = new TDbfBrwColumn(this, static_cast<int>(aCols.size()));
  c->setObjectName(QStringLiteral("column%1").arg(aCols.size() + 1));
  aCols.push_back(c);
  const int column = header_->addColumn(QString(), 100);
  FilterBox* box = header_->box(column);
  connect(box, &FilterBox::changeReported, this, &TDbfBrowse::onFilterReport);
  connect(box, &FilterBox::tabPressed, this, &TDbfBrowse::onBoxTab);
  connect(box, &FilterBox::downPressed, this, [this] { setFocus(Qt::OtherFocusReason); });
  // The box's filter-row position is its display position plus one, since position 1 belongs to
  // the record selector.
  connect(box, &FilterBox::clickedInto, this, [this, c] { FilterEdit(DisplayPosition(c) + 1); });
  return c;
}

void TDbfBrowse::Create() {
  // Titles and widths as the columns were set up; widths scaled to the screen.
  for (TDbfBrwColumn* c : aCols) {
    header_->model()->setHeaderData(c->index_, Qt::Horizontal, c->cHeader);
    // Widths are scaled here once; nWidth keeps the unscaled value.
    header_->resizeSection(c->index_, scaled(c->nWidth));
  }
  // Scaled once here; layoutChrome scales the stored height itself only while created_ is false,
  // so it is never scaled twice.
  nHeaderHeight = scaled(nHeaderHeight);
  // nFilterHeight holds the height without the filter row, which SetFilterBar grows from.
  nFilterHeight = nHeaderHeight;
  created_ = true;
  header_->setFilterRowVisible(filterBar_);
  layoutChrome();
  updateScrollBars();
  if (!alias_.empty()) Refresh(true);
}

void TDbfBrowse::SetDbf(const std::string& alias) {
  alias_ = alias;
  if (alias_.empty()) return;
  // Field numbers are looked up again for the new table; a column whose number falls outside 1 to
  // the structure size is left with no type, length or decimals below.
  for (TDbfBrwColumn* c : aCols) c->nFieldNo = 0;
  onTable([this] {
    structure_ = db().structure();
    // The table's own filter is kept so it can be restored and joined to every filter the boxes
    // build.
    cOrgFilter = db().filterText();
    for (TDbfBrwColumn* c : aCols) c->nFieldNo = db().fieldPos(c->cFieldName);
  });
  for (TDbfBrwColumn* c : aCols) {
    c->cFieldType.clear();
    c->nFieldLen = c->nFieldDec = 0;
    if (c->nFieldNo < 1 || c->nFieldNo > static_cast<int>(structure_.size())) continue;
    const expr::FieldInfo& f = structure_[static_cast<size_t>(c->nFieldNo - 1)];
    // The field type's value becomes a one-letter string; elsewhere "N" marks a numeric column,
    // right-aligned and checked as a number.
    c->cFieldType = std::string(1, static_cast<char>(f.type));
    c->nFieldLen = f.width;
    c->nFieldDec = f.decimals;
  }
  if (created_) Refresh(true);
}

// ------------------------------------------------------------------------------------------
// Navigation primitives

void TDbfBrowse::MoveTop() {
  if (!alias_.empty()) onTable([] { db().goTop(); });
}

void TDbfBrowse::MoveBottom() {
  if (!alias_.empty()) onTable([] { db().goBottom(); });
}

int64_t TDbfBrowse::Skip(int64_t n) {
  return alias_.empty() ? 0 : onTable([n] { return db().skipCount(n); });
}

// With no table both IsEof and IsBof answer true, so loops over them stop at once.
bool TDbfBrowse::IsEof() {
  return alias_.empty() || onTable([] { return db().eof(); });
}

bool TDbfBrowse::IsBof() {
  return alias_.empty() || onTable([] { return db().bof(); });
}

uint32_t TDbfBrowse::BookMark() {
  return alias_.empty() ? 0 : onTable([] { return db().recno(); });
}

// The record actually reached is returned, which may differ from the one asked for.
uint32_t TDbfBrowse::BookMark(uint32_t recno) {
  if (alias_.empty()) return 0;
  return onTable([recno] {
    db().goTo(recno);
    return db().recno();
  });
}

uint32_t TDbfBrowse::KeyNo() {
  // With no table the cached nKeyNo is returned unchanged.
  if (!alias_.empty()) nKeyNo = onTable([] { return db().keyPosition(); });
  return nKeyNo;
}

uint32_t TDbfBrowse::KeyNo(uint32_t n) {
  if (alias_.empty()) return 0;
  nKeyNo = onTable([n] {
    // The position reached is stored and returned, and may differ from n.
    db().goToKeyPosition(n);
    return db().keyPosition();
  });
  return nKeyNo;
}

uint32_t TDbfBrowse::KeyCount() {
  if (!alias_.empty()) nLen = onTable([] { return db().keyCount(); });
  return nLen;
}

// ------------------------------------------------------------------------------------------
// Placement

int TDbfBrowse::RowHeight() const {
  return std::max(16, fontMetrics().height() + 5);
}

int TDbfBrowse::RowCount() const {
  // At least one row, even when the viewport is shorter than a row.
  return std::max(1, viewport()->height() / RowHeight());
}

int TDbfBrowse::rowsShown() const {
  // above is how many records lie above the top row. Example: nLen 10, nKeyNo 9, nRowSel 3 give
  // above 6 and 4 rows shown, clamped to RowCount.
  const int64_t above = static_cast<int64_t>(nKeyNo) - nRowSel;
  return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(nLen) - above, 0, RowCount()));
}

void TDbfBrowse::Refresh(bool reset) {
  // During a walk the call is queued and runs again when the walk ends.
  if (waitForWalk([this, reset] { Refresh(reset); })) return;
  upFoundNothing_ = false;
  if (alias_.empty()) return;
  onTable([this] {
    nLen = db().keyCount();
    // At end-of-table the current position counts as the last key.
    nKeyNo = db().eof() ? nLen : db().keyPosition();
  });
  const int64_t rows = RowCount();
  const int64_t key = nKeyNo;
  const int64_t follow = static_cast<int64_t>(nLen) - key;
  int64_t row = nRowSel;
  // A reset puts the current record on row 1; near the top the row may not exceed its key, so
  // nothing blank shows above record 1; near the end the screen stays full. Example: 10 rows, nLen
  // 50, key 48 give follow 2 and row 8.
  if (reset) {
    row = 1;
  } else if (key <= rows) {
    row = std::min(key, row);
  } else if (follow < rows) {
    row = rows - follow;
  }
  // Then no further down than the rows on screen or the records there are, and never above row 1.
  row = std::min({row, rows, static_cast<int64_t>(nLen)});
  nRowSel = static_cast<int>(std::max<int64_t>(row, 1));
  updateScrollBars();
  viewport()->update();
  recSel_->update();
}

void TDbfBrowse::afterMove() {
  upFoundNothing_ = false;
  onTable([this] {
    nLen = db().keyCount();
    nKeyNo = db().eof() ? nLen : db().keyPosition();
  });
  // The current record stays on its row as far as the screen stays full and nothing is
  // shown above the first record.
  const int64_t rows = RowCount();
  const int64_t key = nKeyNo;
  const int64_t follow = static_cast<int64_t>(nLen) - key;
  int64_t row = std::clamp<int64_t>(nRowSel, 1, rows);
  // Example: 10 rows, nRowSel 9, nLen 50, key 50: follow 0 is below 1, so the last record moves to
  // row 10; key 3 with row 5 drops to row 3.
  if (follow < rows - row) row = rows - follow;
  row = std::min(row, key);
  nRowSel = static_cast<int>(std::max<int64_t>(row, 1));
  updateScrollBars();
  viewport()->update();
  recSel_->update();
}

void TDbfBrowse::updateScrollBars() {
  QScrollBar* v = verticalScrollBar();
  // The vertical bar counts key positions, so its value is nKeyNo and a page is one screen of
  // rows.
  v->setRange(1, static_cast<int>(nLen));
  v->setPageStep(RowCount());
  v->setSingleStep(1);
  v->setValue(static_cast<int>(nKeyNo));
  QScrollBar* h = horizontalScrollBar();
  // The horizontal range is how far the header's total length exceeds the viewport width, stepped
  // by 20 pixels.
  h->setRange(0, std::max(0, header_->length() - viewport()->width()));
  h->setPageStep(std::max(1, viewport()->width()));
  h->setSingleStep(20);
  // The header offset follows the bar so titles and boxes scroll with the cells.
  header_->setOffset(h->value());
  header_->layoutBoxes();
  checkFiltersOutOfView();
}

void TDbfBrowse::layoutChrome() {
  // Before Create the stored height is not scaled yet, so it is scaled for the layout; afterwards
  // it is used as stored.
  const int hh = created_ ? nHeaderHeight : scaled(nHeaderHeight);
  // The margins leave room for the selector on the left and the header on top; both are then
  // placed into those margins around the viewport.
  setViewportMargins(TBrwRecSel::kWidth, hh, 0, 0);
  const QRect vp = viewport()->geometry();
  header_->setGeometry(vp.left(), vp.top() - hh, vp.width(), hh);
  recSel_->setGeometry(vp.left() - TBrwRecSel::kWidth, vp.top() - hh, TBrwRecSel::kWidth,
                       hh + vp.height());
  header_->layoutBoxes();
}

void TDbfBrowse::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  layoutChrome();
  if (!alias_.empty() && nLen > 0) {
    // Keep the current record on screen with the new number of rows.
    const int rows = RowCount();
    // Paint counts back nRowSel - 1 records from the current one, so lowering nRowSel keeps the
    // current record on the new last row.
    if (nRowSel > rows) nRowSel = rows;
  }
  updateScrollBars();
}

// ------------------------------------------------------------------------------------------
// Painting

QColor TDbfBrowse::RowColor(uint32_t keyPosition) const {
  // Odd key positions take the alternate colour: records 1, 3, 5 alternate with 2, 4, 6 on the
  // base colour.
  return keyPosition % 2 == 1 ? nClrAltPane : palette().color(QPalette::Base);
}

template <class F>
int TDbfBrowse::forEachRowOnScreen(F&& f) {
  // Returns the row the current record was found on, which falls below nRowSel when fewer records
  // lie above it.
  int current = nRowSel;
  if (alias_.empty() || nLen == 0) return current;
  const int rows = RowCount();
  uint64_t read = 0;
  onTable([&] {
    catalog::Storage& s = db();
    const uint32_t saved = s.recno();
    // At end-of-table the current position is the one after the last record.
    const int64_t key = s.eof() ? static_cast<int64_t>(s.keyCount()) + 1 : s.keyPosition();
    // skipCount answers how far the table moved: with nRowSel 4 but one record above, back is -1
    // and the current record sits on row 2.
    const int64_t back = nRowSel > 1 ? s.skipCount(-(nRowSel - 1)) : 0;
    current = static_cast<int>(1 - back);
    // k follows each row's key position, used for the row colour.
    int64_t k = key + back;
    for (int row = 1; row <= rows && !s.eof(); ++row, ++k) {
      f(row, static_cast<uint32_t>(k), row == current);
      ++read;
      // No skip after the last row; the table goes back to the saved record in any case.
      if (row < rows) s.skip(1);
    }
    s.goTo(saved);
  });
  stats_.rowsRead += read;
  stats_.lastPaintRows = read;
  return current;
}

template <class F>
int TDbfBrowse::forEachShownRow(F&& f) {
  // During a walk the table stands elsewhere, so rows come from the copy; each row's text getter
  // indexes the copy by the column's index_.
  if (kept_) {
    const int rows = RowCount();
    int row = 0;
    for (const ShownRow& shown : *kept_) {
      if (++row > rows) break;
      // keepRows set nRowSel to the current record's row, so it still marks it.
      f(row, shown.key, row == nRowSel, [&shown](const TDbfBrwColumn* c) -> const std::string& {
        return shown.cells[static_cast<size_t>(c->index_)];
      });
    }
    return nRowSel;
  }
  return forEachRowOnScreen([&](int row, uint32_t key, bool isCurrent) {
    f(row, key, isCurrent, [](const TDbfBrwColumn* c) {
      return cellText(db().read(c->nFieldNo), c->nFieldDec, c->cPicture);
    });
  });
}

// ------------------------------------------------------------------------------------------
// Walks

std::vector<TDbfBrowse*>& TDbfBrowse::grids() {
  // One list for every grid in the process.
  static std::vector<TDbfBrowse*> all;
  return all;
}

// Steps are queued only while a copy is kept, that is between keepRows and walkEnded.
bool TDbfBrowse::waitForWalk(std::function<void()> step) {
  if (!kept_) return false;
  afterWalk_.push_back(std::move(step));
  return true;
}

void TDbfBrowse::keepRows() {
  std::vector<ShownRow> rows;
  const int current = forEachRowOnScreen([&](int, uint32_t key, bool) {
    ShownRow row{key, {}};
    // Cells are pushed in aCols order, so index_ finds each column's text.
    for (const TDbfBrwColumn* c : aCols)
      row.cells.push_back(cellText(db().read(c->nFieldNo), c->nFieldDec, c->cPicture));
    rows.push_back(std::move(row));
  });
  // As a repaint would: the current record on the row the table puts it on.
  nRowSel = current;
  kept_ = std::move(rows);
}

// The copy is dropped first, so the queued steps run on the live table instead of queueing again;
// they run in the order they came.
void TDbfBrowse::walkEnded() {
  kept_.reset();
  // The queue is emptied before running, so a step that queues more starts a fresh list.
  const std::vector<std::function<void()>> steps = std::exchange(afterWalk_, {});
  for (const auto& step : steps) step();
  viewport()->update();
  recSel_->update();
}

CatalogWalk::CatalogWalk(std::string alias, catalog::CallSite at) : alias_(std::move(alias)) {
  // A failure below is reported at the line that started the walk.
  catalog::reached(at);
  ReportBox::DeliverPending();
  // The record the table stood on is saved so the destructor can return to it.
  recno_ = db().aliased(alias_, [] { return db().recno(); });
  for (TDbfBrowse* g : TDbfBrowse::grids()) {
    // A grid already kept by an enclosing walk is left to that walk, which keeps and releases it
    // once.
    if (g->alias_ != alias_ || g->Walked()) continue;
    g->keepRows();
    kept_.push_back(g);
  }
}

CatalogWalk::~CatalogWalk() {
  // The table goes back to the saved record before the grids repaint from it.
  db().aliased(alias_, [this] { db().goTo(recno_); });
  for (TDbfBrowse* g : kept_) {
    const std::vector<TDbfBrowse*>& all = TDbfBrowse::grids();
    // A grid destroyed during the walk has left grids() and is skipped.
    if (std::find(all.begin(), all.end(), g) != all.end()) g->walkEnded();
  }
}

void TDbfBrowse::paintEvent(QPaintEvent*) {
  ++stats_.paints;
  stats_.lastPaintRows = 0;
  QPainter p(viewport());
  const QPalette& pal = palette();
  p.fillRect(viewport()->rect(), pal.base());
  const int width = viewport()->width();
  const int h = RowHeight();

  struct Cell {
    const TDbfBrwColumn* column;
    int x, w;
  };
  std::vector<Cell> cells;
  for (int column : header_->displayedColumns()) {
    const int x = header_->sectionViewportPosition(column);
    const int w = header_->sectionSize(column);
    // Columns wholly scrolled out of the viewport are not drawn.
    if (x + w <= 0 || x >= width) continue;
    cells.push_back({aCols[static_cast<size_t>(column)], x, w});
  }

  const bool focused = hasFocus();
  const QFontMetrics fm = fontMetrics();
  // The baseline centres the font's height in the row.
  const int baseline = (h - fm.height()) / 2 + fm.ascent();
  const int current = forEachShownRow([&](int row, uint32_t key, bool isCurrent, auto&& text) {
    const QRect line(0, (row - 1) * h, width, h);
    QColor back = RowColor(key), fore = pal.color(QPalette::Text);
    if (isCurrent) {
      // The current row is highlighted while the grid has focus and drawn in button colours
      // otherwise.
      back = pal.color(focused ? QPalette::Highlight : QPalette::Button);
      fore = pal.color(focused ? QPalette::HighlightedText : QPalette::ButtonText);
    }
    p.fillRect(line, back);
    p.setPen(fore);
    for (const Cell& c : cells) {
      const TDbfBrwColumn* col = c.column;
      // No glyph is narrower than two pixels: more characters could not show.
      const std::string one = cellLine(text(col), static_cast<size_t>(std::max(1, c.w / 2)));
      const QString shown = QString::fromUtf8(one.data(), static_cast<qsizetype>(one.size()));
      if (shown.isEmpty()) continue;
      // Drawing at a point skips the text layout a rectangle with alignment would need.
      const QRect cell(c.x + 3, line.top(), c.w - 6, h);
      const int x =
          col->cFieldType == "N" ? cell.right() + 1 - fm.horizontalAdvance(shown) : cell.left();
      p.setClipRect(cell);
      p.drawText(QPoint(x, baseline + line.top()), shown);
    }
    p.setClipping(false);
  });
  // When fewer records lay above than nRowSel expected, the found row is adopted and the selector
  // pointer moves with it.
  if (current != nRowSel) {
    nRowSel = current;
    recSel_->update();
  }

  if (nColDividerStyle != 0) {
    p.setPen(Qt::darkGray);
    for (const Cell& c : cells) p.drawLine(c.x + c.w - 1, 0, c.x + c.w - 1, viewport()->height());
  }
}

int TDbfBrowse::RowAt(QPoint pos) const {
  // Zero means no row: above the viewport, outside its width, or below the last row with a record.
  // Rows count from 1.
  if (pos.y() < 0 || pos.x() < 0 || pos.x() >= viewport()->width()) return 0;
  const int row = pos.y() / RowHeight() + 1;
  return row <= rowsShown() ? row : 0;
}

int TDbfBrowse::ColumnAt(QPoint pos) const {
  return header_->logicalIndexAt(pos.x());
}

QString TDbfBrowse::CellTextAt(QPoint pos) {
  const int row = RowAt(pos);
  const int column = ColumnAt(pos);
  if (alias_.empty() || row == 0 || column < 0) return {};
  const TDbfBrwColumn* col = aCols.at(static_cast<size_t>(column));
  std::string text;
  // Read through forEachShownRow, so a tooltip during a walk shows the kept copy.
  forEachShownRow([&](int r, uint32_t, bool, auto&& cell) {
    if (r == row) text = cell(col);
  });
  const size_t end = text.find_last_not_of(' ');
  // Trailing blanks are dropped; an all-blank cell gives an empty text and so no tooltip.
  text.resize(end == std::string::npos ? 0 : end + 1);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool TDbfBrowse::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    // The whole text of the cell under the pointer, however narrow its column.
    auto* help = static_cast<QHelpEvent*>(e);
    const QString text = CellTextAt(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      // As rich text the tip wraps long descriptions instead of running off the screen.
      QToolTip::showText(help->globalPos(),
                         QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
                             QStringLiteral("</p>"),
                         viewport());
    }
    // The event is consumed whether a tip shows or hides.
    return true;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

void TDbfBrowse::FitColumn(int column) {
  const TDbfBrwColumn* col = aCols.at(static_cast<size_t>(column));
  int widest = header_->titleWidth(column);
  const QFontMetrics fm = fontMetrics();
  forEachShownRow([&](int, uint32_t, bool, auto&& cell) {
    // Only the rows on screen are measured, each by its line of up to 4096 characters, plus 8
    // pixels of padding.
    const std::string line = cellLine(cell(col), 4096);
    widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(line)) + 8);
  });
  header_->resizeSection(column, widest);
}

void TDbfBrowse::EnsureColumnVisible(int column) {
  QScrollBar* h = horizontalScrollBar();
  const int x = header_->sectionPosition(column);
  const int w = header_->sectionSize(column);
  const int view = viewport()->width();
  // The smallest scroll is made: left edges align when the column starts before the view;
  // otherwise its right edge comes in, but never past its left edge, so a column wider than the
  // view shows its start.
  if (x < h->value()) {
    h->setValue(x);
  } else if (x + w > h->value() + view) {
    h->setValue(std::min(x, x + w - view));
  }
}

void TDbfBrowse::scrollContentsBy(int dx, int) {
  // Only horizontal scrolling is handled here; vertical movement goes through the table instead.
  if (dx == 0) return;
  header_->setOffset(horizontalScrollBar()->value());
  header_->layoutBoxes();
  viewport()->update();
  checkFiltersOutOfView();
}

// ------------------------------------------------------------------------------------------
// Keyboard and mouse

void TDbfBrowse::fireChange(bool bookMarkChanged) {
  kit::Fire(this, OnChange, bookMarkChanged);
}

void TDbfBrowse::beep() {
  ++stats_.beeps;
  QApplication::beep();
}

bool TDbfBrowse::stepDown() {
  // Skip answers 0 when no record lies below; nRowSel is raised first and afterMove clamps it to
  // the screen.
  if (nLen == 0 || Skip(1) == 0) return false;
  ++nRowSel;
  afterMove();
  return true;
}

bool TDbfBrowse::stepUp() {
  if (nLen == 0) return false;
  if (Skip(-1) == 0) {
    // A failed step up is remembered, so the next Up press moves into the filter row.
    upFoundNothing_ = true;
    return false;
  }
  --nRowSel;
  afterMove();
  return true;
}

void TDbfBrowse::GoUp() {
  // With an empty listing or after a failed step up, Up opens the selected column's filter box; a
  // selection out of range or hidden falls back to the first displayed column, position 2.
  if (nLen == 0 || upFoundNothing_) {
    if (filterBar_) {
      const int pos = nColSel < static_cast<int>(aCols.size())
                          ? DisplayPosition(aCols[static_cast<size_t>(nColSel)])
                          : 0;
      OpenFilterBox((pos > 0 ? pos : 1) + 1);
    }
    return;
  }
  if (stepUp()) fireChange(true);
}

void TDbfBrowse::GoDown() {
  if (stepDown()) fireChange(true);
}

void TDbfBrowse::PageUp() {
  if (nLen == 0) return;
  // Moving nothing back marks the top, as stepUp does; otherwise afterMove places the current
  // record on screen.
  if (Skip(-RowCount()) == 0) {
    upFoundNothing_ = true;
    return;
  }
  afterMove();
  fireChange(true);
}

void TDbfBrowse::PageDown() {
  if (nLen == 0) return;
  // At the bottom Skip moves nothing, yet the change is still fired.
  Skip(RowCount());
  afterMove();
  fireChange(true);
}

void TDbfBrowse::GoTop() {
  if (nLen == 0) return;
  MoveTop();
  nRowSel = 1;
  afterMove();
  fireChange(true);
}

void TDbfBrowse::GoBottom() {
  if (nLen == 0) return;
  MoveBottom();
  // Asking for the last row puts the final record on the bottom line; afterMove lowers it when
  // fewer records than rows exist.
  nRowSel = RowCount();
  afterMove();
  fireChange(true);
}

void TDbfBrowse::GoLeft(bool toFirst) {
  const std::vector<int> shown = header_->displayedColumns();
  if (!shown.empty()) {
    // Columns go by display order; a selection that is not shown jumps to the end; at the edge it
    // stays. The change fires even when nothing moved.
    auto it = std::find(shown.begin(), shown.end(), nColSel);
    if (toFirst || it == shown.end()) {
      nColSel = shown.front();
    } else if (it != shown.begin()) {
      nColSel = *(it - 1);
    }
    EnsureColumnVisible(nColSel);
  }
  fireChange(false);
}

void TDbfBrowse::GoRight(bool toLast) {
  const std::vector<int> shown = header_->displayedColumns();
  if (!shown.empty()) {
    auto it = std::find(shown.begin(), shown.end(), nColSel);
    if (toLast || it == shown.end()) {
      nColSel = shown.back();
    } else if (it + 1 != shown.end()) {
      nColSel = *(it + 1);
    }
    EnsureColumnVisible(nColSel);
  }
  fireChange(false);
}

void TDbfBrowse::keyPressEvent(QKeyEvent* e) {
  // The table stands where the walk is: nothing moves it or reads it for the user meanwhile.
  if (Walked()) {
    e->accept();
    return;
  }
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  // Ctrl+C copies, and Ctrl+Shift+C gives the alternate copy; Ctrl+Alt+C reaches the switch and is
  // passed on as unhandled.
  if (e->key() == Qt::Key_C && ctrl && !(e->modifiers() & Qt::AltModifier)) {
    raiseCopy((e->modifiers() & Qt::ShiftModifier) != 0);
    e->accept();
    return;
  }
  switch (e->key()) {
    case Qt::Key_Up:
      GoUp();
      break;
    case Qt::Key_Down:
      GoDown();
      break;
    case Qt::Key_PageUp:
      PageUp();
      break;
    case Qt::Key_PageDown:
      PageDown();
      break;
    case Qt::Key_Home:
      GoTop();
      break;
    case Qt::Key_End:
      GoBottom();
      break;
    case Qt::Key_Left:
      GoLeft(ctrl);
      break;
    case Qt::Key_Right:
      GoRight(ctrl);
      break;
    case Qt::Key_Menu:
      // The menu opens at the middle of the current row, just right of the selector.
      raiseContextMenu(QPoint(TBrwRecSel::kWidth + 8,
                              header_->height() + (nRowSel - 1) * RowHeight() + RowHeight() / 2));
      break;
    case Qt::Key_F10:
      // Plain F10 is passed on; only Shift+F10 opens the menu.
      if (!(e->modifiers() & Qt::ShiftModifier)) {
        e->ignore();
        return;
      }
      raiseContextMenu(QPoint(TBrwRecSel::kWidth + 8,
                              header_->height() + (nRowSel - 1) * RowHeight() + RowHeight() / 2));
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Nothing is edited here: Enter takes the key, which is what the user came for.
      raiseCopy(false);
      break;
    case Qt::Key_Insert:
    case Qt::Key_Delete:
      // Nothing is inserted or deleted here.
      break;
    default:
      // Unhandled keys are ignored so the parent widget gets them.
      e->ignore();
      return;
  }
  e->accept();
}

void TDbfBrowse::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (e->button() != Qt::LeftButton || Walked()) return;
  const QPoint pos = e->position().toPoint();
  const int column = header_->logicalIndexAt(pos.x());
  // The clicked column is selected even below the last record.
  if (column >= 0) nColSel = column;
  const int row = pos.y() / RowHeight() + 1;
  if (alias_.empty() || row > rowsShown() || row == nRowSel) return;
  // Skip may move fewer rows than asked, so nRowSel changes by what it moved.
  const int64_t moved = Skip(row - nRowSel);
  if (moved == 0) return;
  nRowSel += static_cast<int>(moved);
  afterMove();
  fireChange(true);
}

void TDbfBrowse::mouseDoubleClickEvent(QMouseEvent* e) {
  // The first click has made the row current; the second one takes its key.
  mousePressEvent(e);
  // Only a left double click on the current row copies its key.
  if (e->button() != Qt::LeftButton) return;
  const int row = RowAt(e->position().toPoint());
  if (row >= 1 && row == nRowSel) raiseCopy(false);
}

void TDbfBrowse::raiseCopy(bool alternate) {
  // The key copied is the one of the listing the user typed.
  ReportBox::DeliverPending();
  // Nothing is copied during a walk, with no table, an empty listing or at end-of-table.
  if (Walked() || alias_.empty() || nLen == 0 || IsEof()) return;
  kit::Fire(this, OnCopy, alternate);
}

void TDbfBrowse::mouseReleaseEvent(QMouseEvent* e) {
  // The position is mapped from the viewport into the grid, past its margins, as the keyboard
  // requests give it.
  if (e->button() == Qt::RightButton)
    raiseContextMenu(viewport()->mapTo(this, e->position().toPoint()));
}

void TDbfBrowse::raiseContextMenu(QPoint pos) {
  kit::Fire(this, OnContextMenu, pos.x(), pos.y());
}

void TDbfBrowse::contextMenuEvent(QContextMenuEvent* e) {
  // Mouse requests are answered when the right button is released.
  if (e->reason() == QContextMenuEvent::Keyboard) raiseContextMenu(e->pos());
}

void TDbfBrowse::wheelEvent(QWheelEvent* e) {
  e->accept();
  if (Walked()) return;
  // Deltas add up; each 120 is one record, and the rest waits for the next event: two events of 60
  // make one step.
  wheelRest_ += e->angleDelta().y();
  while (std::abs(wheelRest_) >= kWheelStep) {
    const bool up = wheelRest_ > 0;
    // The rest moves towards zero by one notch for each step taken.
    wheelRest_ += up ? -kWheelStep : kWheelStep;
    if (up ? stepUp() : stepDown()) fireChange(true);
  }
}

bool TDbfBrowse::eventFilter(QObject* watched, QEvent* e) {
  if (watched == verticalScrollBar() && e->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(e));
    return true;
  }
  return QAbstractScrollArea::eventFilter(watched, e);
}

void TDbfBrowse::onVerticalAction(int action) {
  // During a walk the thumb is put back and nothing moves.
  if (Walked()) {
    verticalScrollBar()->setSliderPosition(static_cast<int>(nKeyNo));
    return;
  }
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      if (stepDown()) fireChange(true);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      if (stepUp()) fireChange(true);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      PageDown();
      break;
    case QAbstractSlider::SliderPageStepSub:
      PageUp();
      break;
    case QAbstractSlider::SliderToMinimum:
      GoTop();
      break;
    case QAbstractSlider::SliderToMaximum:
      GoBottom();
      break;
    default:
      return;  // the thumb is being dragged: it acts when released
  }
  // The thumb snaps to the position actually reached.
  verticalScrollBar()->setSliderPosition(static_cast<int>(nKeyNo));
}

void TDbfBrowse::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  // The current row's colours depend on focus, so the rows repaint.
  viewport()->update();
}

void TDbfBrowse::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
}

void TDbfBrowse::showColumnMenu(QPoint pos) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("columnMenu"));
  const size_t shown = header_->displayedColumns().size();
  for (TDbfBrwColumn* c : aCols) {
    QAction* a = menu.addAction(c->cHeader);
    const bool visible = !header_->isSectionHidden(c->index_);
    a->setCheckable(true);
    a->setChecked(visible);
    // The only column left visible stays.
    a->setEnabled(!(visible && shown == 1));
    connect(a, &QAction::triggered, this, [this, c](bool checked) {
      header_->setSectionHidden(c->index_, !checked);
      const std::vector<int> now = header_->displayedColumns();
      // now is not empty here, since the only visible column's action is disabled; a selected
      // column that was hidden hands the selection to the first shown one.
      if (std::find(now.begin(), now.end(), nColSel) == now.end()) nColSel = now.front();
      updateScrollBars();
      viewport()->update();
      checkFiltersOutOfView();
    });
  }
  menu.exec(header_->mapToGlobal(pos));
}

// ------------------------------------------------------------------------------------------
// Filter bar

TDbfBrwColumn* TDbfBrowse::DisplayedColumn(int n) const {
  const std::vector<int> shown = header_->displayedColumns();
  // n counts from 1 in display order; anything outside gives nullptr.
  if (n < 1 || n > static_cast<int>(shown.size())) return nullptr;
  return aCols[static_cast<size_t>(shown[static_cast<size_t>(n - 1)])];
}

int TDbfBrowse::DisplayPosition(const TDbfBrwColumn* column) const {
  const std::vector<int> shown = header_->displayedColumns();
  auto it = std::find(shown.begin(), shown.end(), column->index_);
  // Zero for a hidden column, which callers take as no position.
  return it == shown.end() ? 0 : static_cast<int>(it - shown.begin()) + 1;
}

bool TDbfBrowse::FilterEdit(int nItem) {
  const int n = nItem - 1;  // the record selector holds the first position
  // Position 1 is the record selector and is refused.
  if (n <= 0) return false;
  const TDbfBrwColumn* c = DisplayedColumn(n);
  if (!c) return false;
  // A column is refused when it may not filter, or when it has no template and no field name or
  // type to build a default one from.
  if (!c->lCanFilter || (c->TemplateEmpty() && (c->cFieldName.empty() || c->cFieldType.empty()))) {
    if (cMsgNoFilter.isEmpty()) {
      beep();
    } else {
      kit::MsgInfo(cMsgNoFilter);
    }
    setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

bool TDbfBrowse::OpenFilterBox(int nItem) {
  if (!filterBar_ || !created_) return false;
  if (!FilterEdit(nItem)) {
    setFocus(Qt::OtherFocusReason);  // a refused box closes
    return false;
  }
  // FilterEdit has accepted nItem, so the displayed column exists.
  const TDbfBrwColumn* c = DisplayedColumn(nItem - 1);
  EnsureColumnVisible(c->index_);
  header_->box(c->index_)->setFocus(Qt::TabFocusReason);
  // Opening a box resets the failed step up, so Down then Up from the grid does not reopen it at
  // once.
  upFoundNothing_ = false;
  return true;
}

void TDbfBrowse::onBoxTab(int column, bool backward) {
  const int pos = DisplayPosition(aCols.at(static_cast<size_t>(column)));
  const int shown = static_cast<int>(header_->displayedColumns().size());
  // Filter-row positions: 1 is the record selector, 2 the first displayed column.
  int next = backward ? pos : pos + 2;
  if (next > shown + 1) next = 1;
  OpenFilterBox(next);
}

void TDbfBrowse::onFilterReport(int column) {
  const int pos = DisplayPosition(aCols.at(static_cast<size_t>(column)));
  // A hidden column has no position and installs nothing.
  if (pos > 0) SetFilter(pos);
}

void TDbfBrowse::SetFilterBar(bool on) {
  // The height is taken only while the bar is off, so it never includes the filter row.
  if (!filterBar_) nFilterHeight = created_ ? header_->height() : nHeaderHeight;
  filterBar_ = on;
  header_->setFilterRowVisible(on);
  if (!created_) return;
  // Example: a 20-pixel header becomes 30 with the filter row, and back to 20 without it.
  nHeaderHeight = on ? qRound(nFilterHeight * 1.5) : nFilterHeight;
  layoutChrome();
  updateScrollBars();
  Refresh();
  // The filters are installed again for the new state: built from the boxes, or the table's own
  // restored.
  SetFilter(0);
  checkFiltersOutOfView();
}

void TDbfBrowse::restoreOwnFilter() {
  onTable([this] {
    // cOrgFilter is read here without a check; its callers only get here once it holds a value.
    if (cOrgFilter->empty()) {
      db().clearFilter();
    } else {
      db().setFilter(*cOrgFilter);
    }
  });
}

void TDbfBrowse::SetFilter(int nColumn) {
  if (waitForWalk([this, nColumn] { SetFilter(nColumn); })) return;
  // The table's own filter is caught the first time, before any filter from the boxes replaces it.
  if (!cOrgFilter)
    cOrgFilter = alias_.empty() ? std::string() : onTable([] { return db().filterText(); });
  // lOnFilter stops a filter change fired during this call from starting another.
  if (alias_.empty() || lOnFilter) return;
  if (!filterBar_) {
    restoreOwnFilter();
    if (toFirstRecord_) MoveTop();
    ++stats_.filtersInstalled;
    kit::Fire(this, OnFilterChange, nColumn);
    fireChange(true);
    Refresh(true);
    return;
  }
  lOnFilter = true;

  if (TDbfBrwColumn* changed = nColumn != 0 ? DisplayedColumn(nColumn) : nullptr) {
    // A column gets its default template the first time it is filtered.
    if (changed->TemplateEmpty())
      changed->FilterEval = defaultFilterTemplate(changed->cFieldType, changed->cFieldName);
    if (changed->cFieldType == "N") {
      const std::string text = changed->cFilter();
      // A numeric column whose text is not a number beeps and loses that text before composing.
      if (!text.empty() && !(hasOnlyNumberCharacters(text) && isNumberText(text))) {
        beep();
        changed->ClearFilter();
      }
    }
  }

  // Example: own filter "activo" and one column with text give "activo .AND. " followed by that
  // column's condition.
  std::string composed = *cOrgFilter;
  bool perRecord = false;
  for (TDbfBrwColumn* c : aCols) {
    const std::string text = c->cFilter();
    if (isBlankFilterText(text)) continue;
    if (auto f = std::get_if<FilterFunc>(&c->FilterEval)) {
      if (*f) {
        // A code filter on any column with text makes the whole filter per record; installComposed
        // then takes every column again and the composed text is unused.
        perRecord = true;
        break;
      }
      continue;
    }
    const std::string& filterTemplate = std::get<std::string>(c->FilterEval);
    if (filterTemplate.empty()) continue;
    if (!composed.empty()) composed += " .AND. ";
    composed += columnCondition(filterTemplate, text);
  }

  const bool changed = installComposed(composed, perRecord);
  kit::Fire(this, OnFilterChange, nColumn);
  // The table goes to the top only when the filter changed or ClearFilters asked; KeyCount updates
  // nLen before Refresh.
  if (changed || toFirstRecord_) {
    MoveTop();
    KeyCount();
    Refresh(true);
  }
  fireChange(true);
  lOnFilter = false;
  checkFiltersOutOfView();
}

std::string TDbfBrowse::columnCondition(const std::string& filterTemplate,
                                        const std::string& text) {
  // A field compared in capitals can only match capitals: the text is capitalised for it, so
  // that "cebolla" finds what "CEBOLLA" finds.
  return substituteFilterText(filterTemplate,
                              comparesAgainstUpper(filterTemplate) ? expr::upper(text) : text);
}

bool TDbfBrowse::installComposed(const std::string& composed, bool perRecord) {
  // Only the empty case can report no change; an installed expression or callback always counts as
  // one.
  bool changed = true;
  if (perRecord) {
    // Every column with a text takes part, in column order; text templates are compiled once
    // here rather than for every record.
    slowParts_.clear();
    for (TDbfBrwColumn* c : aCols) {
      std::string text = c->cFilter();
      if (isBlankFilterText(text) || c->TemplateEmpty()) continue;
      // Each part keeps the column's text and either its compiled condition or its code.
      SlowPart part{{}, text, std::nullopt};
      if (auto t = std::get_if<std::string>(&c->FilterEval)) {
        part.condition = expr::Compiled::compile(columnCondition(*t, text), structure_);
        if (!part.condition) continue;  // a text that does not make a condition adds nothing
      } else {
        part.code = std::get<FilterFunc>(c->FilterEval);
      }
      slowParts_.push_back(std::move(part));
    }
    orgCondition_.reset();
    // The own filter is compiled once too; when it does not compile, the callback tests no
    // condition from it.
    if (!cOrgFilter->empty()) orgCondition_ = expr::Compiled::compile(*cOrgFilter, structure_);
    onTable([this] {
      // For each record the column parts decide first, then the own filter on the current record,
      // whose dataset row is recno - 1.
      db().setFilter("::SlowFilter()", [this] {
        if (!SlowFilter()) return false;
        if (!orgCondition_) return true;
        const engine::Table* t = db().table();
        return t && !t->eof() && orgCondition_->test(t->data(), t->recno() - 1);
      });
    });
  } else if (!composed.empty()) {
    onTable([&composed] { db().setFilter(composed); });
  } else {
    // With nothing from the boxes, the change is whether a filter was on before the own one is
    // restored.
    changed = onTable([] { return !db().filterText().empty(); });
    restoreOwnFilter();
  }
  ++stats_.filtersInstalled;
  return changed;
}

void TDbfBrowse::AttachSearch(TSearchBox* box) {
  search_ = box;
  connect(box, &TSearchBox::searchReported, this, [this](const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The box's text reaches SetSearch as UTF-8 bytes.
    SetSearch(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
  });
  connect(box, &TSearchBox::downPressed, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void TDbfBrowse::SetSearch(std::string_view text) {
  // The text is copied into the queued step, since the caller's view may be gone when the walk
  // ends.
  if (waitForWalk([this, kept = std::string(text)] { SetSearch(kept); })) return;
  if (alias_.empty()) return;
  onTable([text] { db().setSearch(text); });
  ++stats_.searchesInstalled;
  MoveTop();
  Refresh(true);
  fireChange(true);
}

void TDbfBrowse::ClearFilters() {
  if (waitForWalk([this] { ClearFilters(); })) return;
  for (TDbfBrwColumn* c : aCols) {
    // Pending box reports are cancelled so a late one cannot put a text back.
    header_->box(c->index_)->cancelReport();
    c->ClearFilter();
  }
  if (search_) search_->SetText(QString());
  if (!alias_.empty() && onTable([] { return !db().searchText().empty(); })) {
    onTable([] { db().setSearch({}); });
    ++stats_.searchesInstalled;
    // A cleared search asks SetFilter to move to the top even if the filter itself did not change;
    // the request lasts only for that call.
    toFirstRecord_ = true;
  }
  SetFilter(0);
  toFirstRecord_ = false;
}

QStringList TDbfBrowse::FiltersOutOfView() const {
  QStringList out;
  if (!filterBar_) return out;
  const int width = viewport()->width();
  for (TDbfBrwColumn* c : aCols) {
    const int column = c->index_;
    if (isBlankFilterText(c->cFilter())) continue;
    if (!header_->isSectionHidden(column)) {
      const int x = header_->sectionViewportPosition(column);
      // Visible width of the box: x = -90 with width 100 shows 10 pixels, below kVisibleBoxPixels,
      // so the column is listed; hidden columns with a text are always listed.
      const int shown = std::min(x + header_->sectionSize(column), width) - std::max(x, 0);
      if (shown >= kVisibleBoxPixels) continue;
    }
    out << c->cHeader;
  }
  return out;
}

void TDbfBrowse::checkFiltersOutOfView() {
  if (!created_) return;
  QStringList now = FiltersOutOfView();
  // The signal is sent only when the list of titles changes.
  if (now == outOfView_) return;
  outOfView_ = std::move(now);
  Q_EMIT filtersOutOfViewChanged();
}

bool TDbfBrowse::SlowFilter() {
  // Parts are tried in column order and the first refusal ends the test; a compiled part needs a
  // current record, a code part is called with the grid and the column's text.
  for (const SlowPart& part : slowParts_) {
    if (part.condition) {
      const engine::Table* t = db().table();
      if (!t || t->eof() || !part.condition->test(t->data(), t->recno() - 1)) return false;
    } else if (!part.code(this, part.text)) {
      return false;
    }
  }
  return true;
}

}  // namespace quarvel::grid
