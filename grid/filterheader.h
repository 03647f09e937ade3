#pragma once
// The grid's column-title header with its filter row: one text box per displayed column,
// under the titles. A box reports a change of its text a short delay after the last edit,
// so that typing a word refilters once; Enter, Esc (emptying it) or the box's filter button
// reports at once.

#include <QHeaderView>
#include <vector>

#include "grid/reportbox.h"

class QStandardItemModel;

namespace quarvel::grid {

class FilterBox : public ReportBox {
  Q_OBJECT

 public:
  FilterBox(int column, QWidget* parent);
  int column() const { return column_; }

 Q_SIGNALS:
  void changeReported(int column);
  void tabPressed(int column, bool backward);
  void downPressed(int column);
  void clickedInto(int column);

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  int column_;
};

class FilterHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit FilterHeader(QWidget* parent);

  // Adds a section with its box at the end; returns its logical index.
  int addColumn(const QString& title, int width);
  int columnCount() const;

  void setFilterRowVisible(bool on);
  bool filterRowVisible() const { return filterRow_; }
  // Height of the title part: all of the header without the filter row, the upper half with.
  int titleHeight() const;

  FilterBox* box(int column) const { return boxes_.at(static_cast<size_t>(column)); }
  // The sections not hidden, as logical indexes in display order.
  std::vector<int> displayedColumns() const;
  // Width the title of a section needs.
  int titleWidth(int column) const { return sectionSizeFromContents(column).width(); }
  // Puts every box under its section (after sections moved, resized, hid or scrolled).
  void layoutBoxes();

 Q_SIGNALS:
  // A left click on a title (not a drag), with the point in the header's coordinates.
  void titleClicked(int column, QPoint pos);
  // The right button released over the header.
  void menuRequested(QPoint pos);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QStandardItemModel* model_;
  std::vector<FilterBox*> boxes_;
  bool filterRow_ = false;
  QPoint pressPos_;
};

}  // namespace quarvel::grid
