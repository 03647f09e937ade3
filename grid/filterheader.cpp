/*
 * Builds a column header that can carry a filter row. Each added section gets a FilterBox on the
 * header's viewport, and layoutBoxes places every box under its section whenever sections resize,
 * move or the header's geometry changes. The model holds only titles. Each FilterBox turns Tab,
 * Down, a click into it and its delayed report into signals tagged with its column. The header
 * keeps the press point so a title click can be reported with it. Right releases become
 * menuRequested instead of Qt's own menu. With the row shown, each section paints its title in the
 * upper part and a plain strip below for the box.
 */
#include "grid/filterheader.h"

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>

namespace quarvel::grid {

namespace {

// A small funnel, drawn here so that no image is borrowed.
QIcon funnelIcon() {
  // A 16×16 transparent pixmap with a closed path: a wide top edge narrowing to a short stem.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.moveTo(2.5, 3.5);
  path.lineTo(13.5, 3.5);
  path.lineTo(9.5, 8.5);
  path.lineTo(9.5, 13.5);
  path.lineTo(6.5, 11.5);
  path.lineTo(6.5, 8.5);
  path.closeSubpath();
  p.setPen(QPen(QColor(70, 70, 70), 1));
  p.setBrush(QColor(150, 150, 150));
  p.drawPath(path);
  return QIcon(pm);
}

}  // namespace

FilterBox::FilterBox(int column, QWidget* parent) : ReportBox(parent), column_(column) {
  // No frame, so the box fits inside the strip of its section.
  setFrame(false);
  // Tab moves between the boxes under the grid's rules, not along the window's focus chain.
  setFocusPolicy(Qt::ClickFocus);
  // The column index rides along so the grid knows which box reported.
  connect(this, &ReportBox::reported, this, [this] { Q_EMIT changeReported(column_); });
  // The trailing button reports at once through reportNow, without waiting for the delay.
  QAction* button = addAction(funnelIcon(), QLineEdit::TrailingPosition);
  button->setObjectName(QStringLiteral("filterButton"));
  connect(button, &QAction::triggered, this, &FilterBox::reportNow);
}

// Tab is caught in event(), because QWidget::event uses Tab and Backtab for focus moves before
// keyPressEvent would see them.
bool FilterBox::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Ctrl or Alt with Tab is left to the base class. Shift+Tab usually arrives as Backtab; the
    // Shift test also covers a plain Tab with Shift held.
    const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) {
      const bool backward =
          k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier) != 0;
      Q_EMIT tabPressed(column_, backward);
      return true;
    }
  }
  return ReportBox::event(e);
}

void FilterBox::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Down:
      // The rows gone to are those of what was typed, not the listing before it.
      DeliverPending();
      Q_EMIT downPressed(column_);
      return;
    default:
      ReportBox::keyPressEvent(e);
  }
}

void FilterBox::focusInEvent(QFocusEvent* e) {
  ReportBox::focusInEvent(e);
  // Only focus gained by a mouse click raises clickedInto; focus moved by the grid's Tab handling
  // does not.
  if (e->reason() == Qt::MouseFocusReason) Q_EMIT clickedInto(column_);
}

FilterHeader::FilterHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(new QStandardItemModel(0, 0, this)) {
  setModel(model_);
  // Movable sections let display order differ from logical index. Boxes are kept by logical index
  // and placed by sectionViewportPosition.
  setSectionsMovable(true);
  setSectionsClickable(true);
  setHighlightSections(false);
  setSectionResizeMode(QHeaderView::Interactive);
  setStretchLastSection(false);
  setMinimumSectionSize(8);
  setDefaultAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::NoFocus);
  setContextMenuPolicy(Qt::PreventContextMenu);
  connect(this, &QHeaderView::sectionResized, this, &FilterHeader::layoutBoxes);
  connect(this, &QHeaderView::sectionMoved, this, &FilterHeader::layoutBoxes);
  connect(this, &QHeaderView::geometriesChanged, this, &FilterHeader::layoutBoxes);
  connect(this, &QHeaderView::sectionClicked, this,
          [this](int column) { Q_EMIT titleClicked(column, pressPos_); });
}

int FilterHeader::addColumn(const QString& title, int width) {
  // The new logical index equals the previous column count, so boxes_[i] stays the box of section
  // i as long as columns are only appended.
  const int column = model_->columnCount();
  model_->insertColumn(column);
  model_->setHeaderData(column, Qt::Horizontal, title);
  resizeSection(column, width);
  // Parenting the box to the viewport places it in the same coordinates sectionViewportPosition
  // answers in.
  boxes_.push_back(new FilterBox(column, viewport()));
  boxes_.back()->setObjectName(QStringLiteral("filterBox%1").arg(column + 1));
  layoutBoxes();
  return column;
}

int FilterHeader::columnCount() const {
  return static_cast<int>(boxes_.size());
}

void FilterHeader::setFilterRowVisible(bool on) {
  filterRow_ = on;
  if (!on) {
    // Hiding the row cancels any report still waiting, so a half-typed text is not reported after
    // the boxes disappear.
    for (FilterBox* b : boxes_) b->cancelReport();
  }
  layoutBoxes();
  viewport()->update();
}

int FilterHeader::titleHeight() const {
  // The odd pixel goes to the title. For example, a height of 37 gives a 19-pixel title and an
  // 18-pixel row.
  return filterRow_ ? height() - height() / 2 : height();
}

std::vector<int> FilterHeader::displayedColumns() const {
  std::vector<int> out;
  // Walks visual positions and maps each to its logical index, so the result is in display order.
  for (int v = 0; v < count(); ++v) {
    const int column = logicalIndex(v);
    if (!isSectionHidden(column)) out.push_back(column);
  }
  return out;
}

void FilterHeader::layoutBoxes() {
  const int top = titleHeight();
  const int h = height() - top;
  for (size_t i = 0; i < boxes_.size(); ++i) {
    FilterBox* b = boxes_[i];
    const int column = static_cast<int>(i);
    if (!filterRow_ || isSectionHidden(column)) {
      b->hide();
      continue;
    }
    // One pixel free on each side, so the section lines stay visible between the boxes.
    b->setGeometry(sectionViewportPosition(column) + 1, top + 1, sectionSize(column) - 2, h - 2);
    b->show();
  }
}

void FilterHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!filterRow_) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  QRect title = rect;
  title.setHeight(titleHeight());
  // The base painter may leave pen or brush changed, which the filter strip drawn next must not
  // inherit.
  painter->save();
  QHeaderView::paintSection(painter, title, logicalIndex);
  painter->restore();
  const QRect row(rect.left(), title.bottom() + 1, rect.width(), rect.height() - title.height());
  painter->fillRect(row, palette().button());
  painter->setPen(palette().color(QPalette::Mid));
  painter->drawLine(row.topRight(), row.bottomRight());
  painter->drawLine(row.bottomLeft(), row.bottomRight());
}

void FilterHeader::mousePressEvent(QMouseEvent* e) {
  // The point is kept in header coordinates before the base class starts any drag or resize.
  pressPos_ = e->position().toPoint();
  QHeaderView::mousePressEvent(e);
}

void FilterHeader::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    // The release is not passed on, so the base class never sees a right click as a click on a
    // section.
    Q_EMIT menuRequested(e->position().toPoint());
    return;
  }
  QHeaderView::mouseReleaseEvent(e);
}

void FilterHeader::resizeEvent(QResizeEvent* e) {
  QHeaderView::resizeEvent(e);
  layoutBoxes();
}

}  // namespace quarvel::grid
