#pragma once
// The catalog grid: a read-only grid bound to one open table by its alias, one record per row.
// It holds nothing of the table but the alias: every row it shows is read through the table's
// own current record, active order and filter, and its highlighted row is always the table's
// current record. Only the rows on screen are read, so painting costs the same for any table.
//
// Events are bound by handler name and run on the grid's form (kit::Fire), the control first:
//   OnChange(oSender, bool lBookMarkChanged), OnContextMenu(oSender, int nPosX, int nPosY),
//   OnFilterChange(oSender, int nColumn), OnCopy(oSender, bool lAlternate), a column's
//   OnHeaderClick(oSender, int nFlags, int nPosX, int nPosY).
// OnCopy asks for the current record's key on the clipboard: Ctrl+C, Enter or a double click
// on a row; Ctrl+Shift+C asks for the page's alternate field (lAlternate true). It is raised
// only while the grid shows a record.

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/error.h"
#include "expr/expr.h"
#include "expr/value.h"

namespace quarvel::grid {

class FilterHeader;
class TDbfBrowse;
class TSearchBox;

// A filter template given as code: keeps the table's current record when it answers true.
using FilterFunc = std::function<bool(TDbfBrowse* grid, const std::string& text)>;
// A filter template: an expression text in which '%' stands for the typed text, or code.
using FilterTemplate = std::variant<std::string, FilterFunc>;

class TDbfBrwColumn : public QObject {
  Q_OBJECT

 public:
  QString cHeader;            // title
  std::string cFieldName;     // field shown, any letter case
  std::string cPicture;       // display picture; empty shows the plain value
  int nWidth = 100;           // pixels at 100 % screen scale
  QString OnHeaderClick;      // handler of a left click on the title
  FilterTemplate FilterEval;  // filter template; empty gets the default of the field type
  bool lCanFilter = true;

  // From binding: type letter ("" when the field was not found), number (0 when not found),
  // width and decimals.
  std::string cFieldType;
  int nFieldNo = 0;
  int nFieldLen = 0;
  int nFieldDec = 0;

  // The filter text: the text in the column's box while the bar shows it (at most 255
  // characters of it, kept as the column's copy), otherwise the copy.
  std::string cFilter();
  // Sets the copy and the box; no change is reported.
  void SetFilterText(std::string_view text);
  void ClearFilter() { SetFilterText({}); }

  bool TemplateEmpty() const;
  TDbfBrowse* Grid() const;
  int Index() const { return index_; }  // 0-based position in aCols

 private:
  friend class TDbfBrowse;
  TDbfBrwColumn(TDbfBrowse* grid, int index);
  int index_;
  std::string filter_;
};

// The record selector: a narrow strip left of the columns, in the button-face colour, with a
// pointer on the current row. Its place in the filter row has no box.
class TBrwRecSel : public QWidget {
  Q_OBJECT

 public:
  explicit TBrwRecSel(TDbfBrowse* grid);
  static constexpr int kWidth = 24;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  TDbfBrowse* grid_;
};

class TDbfBrowse : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TDbfBrowse(QWidget* parent = nullptr);
  ~TDbfBrowse() override;

  // --- construction: add the columns, set the properties, then Create() the window ---
  TDbfBrwColumn* AddCol();
  void Create();
  bool Created() const { return created_; }

  // Columns in the order they were added.
  std::vector<TDbfBrwColumn*> aCols;
  TBrwRecSel* oRecSel() const { return recSel_; }

  int nColDividerStyle = 2;  // dark grey lines between the columns
  int nMarqueeStyle = 5;     // the whole current row highlighted, no cell cursor
  int nHeaderHeight = 36;    // pixels at 100 % scale until Create(), then actual pixels
  QColor nClrAltPane;        // background of rows at odd key positions
  QString cMsgNoFilter;      // shown when a box may not open; empty beeps instead
  QString OnChange, OnContextMenu, OnFilterChange, OnCopy;

  // --- binding and state ---
  void SetDbf(const std::string& alias);
  const std::string& cAlias() const { return alias_; }
  int nRowSel = 1;      // screen row of the current record, 1-based
  uint32_t nKeyNo = 0;  // key position of the current record
  uint32_t nLen = 0;    // key count
  int nColSel = 0;      // the selected column (0-based index in aCols)
  // The table's own filter when bound; always part of the composed filter.
  std::optional<std::string> cOrgFilter;
  bool lOnFilter = false;
  int nFilterHeight = 0;  // the header height without the filter row

  // Rereads position and count, places the current record on screen, repaints.
  void Refresh(bool reset = false);
  // Rows that fit in the data area, and the height of one.
  int RowCount() const;
  int RowHeight() const;

  // --- filter bar ---
  bool lFilterBar() const { return filterBar_; }
  void SetFilterBar(bool on);
  // Rebuilds and installs the table filter; nColumn is the display position of the column
  // whose text changed, or 0.
  void SetFilter(int nColumn);
  // The per-record test used while a code template is in force.
  bool SlowFilter();
  // Whether the box at filter-row position nItem (1 is the record selector) may open.
  bool FilterEdit(int nItem);
  // Opens the box at filter-row position nItem when FilterEdit allows it.
  bool OpenFilterBox(int nItem);
  // --- search box ---
  // Installs every text the box reports as the table's search; Down in it comes to the rows.
  void AttachSearch(TSearchBox* box);
  TSearchBox* SearchBox() const { return search_; }
  // Installs a search on the table (empty text ends it: the order before it comes back), goes
  // to the first record, the best match, on the top row and raises OnChange.
  void SetSearch(std::string_view text);
  // Empties every filter box (shown or not) and the attached search box, and rebuilds once:
  // the whole catalog in the order it had before any search, from its first record.
  void ClearFilters();
  // Titles of the columns whose filter text is in force but whose box the user cannot see
  // (the column is hidden or scrolled out of view), in column order. Empty while the bar is
  // hidden, since its texts are not in force then.
  QStringList FiltersOutOfView() const;
  // The column at display position n (1-based, hidden columns not counted); nullptr if none.
  TDbfBrwColumn* DisplayedColumn(int n) const;
  // Display position of a column, 0 when it is hidden.
  int DisplayPosition(const TDbfBrwColumn* column) const;

  // --- cells ---
  // The whole text of the cell at a point of the data area (viewport coordinates), trailing
  // blanks dropped; empty when no record or column is there.
  QString CellTextAt(QPoint pos);
  // The screen row (1-based) and column (index in aCols) at a point of the data area; row 0
  // or column -1 when there is none.
  int RowAt(QPoint pos) const;
  int ColumnAt(QPoint pos) const;

  // --- navigation primitives: the only way the grid reaches its table ---
  void MoveTop();
  void MoveBottom();
  int64_t Skip(int64_t n = 1);
  bool IsEof();
  bool IsBof();
  uint32_t BookMark();
  uint32_t BookMark(uint32_t recno);
  uint32_t KeyNo();
  uint32_t KeyNo(uint32_t n);
  uint32_t KeyCount();

  // --- what the user's keys and the scroll bar do ---
  void GoUp();
  void GoDown();
  void PageUp();
  void PageDown();
  void GoTop();
  void GoBottom();
  void GoLeft(bool toFirst = false);
  void GoRight(bool toLast = false);
  // Fits a column's width to its title and the values on screen.
  void FitColumn(int column);
  // Makes a column visible by scrolling sideways.
  void EnsureColumnVisible(int column);

  FilterHeader* Header() const { return header_; }
  QColor RowColor(uint32_t keyPosition) const;

  // Whether the grid's table is being walked (CatalogWalk): the grid then shows the rows it
  // showed when the walk began, and filters, searches and refreshes wait for the walk's end.
  bool Walked() const { return kept_.has_value(); }

  // Counters for measurement and tests.
  struct Stats {
    uint64_t navigationCalls = 0;  // aliased calls of the navigation primitives and reads
    uint64_t rowsRead = 0;         // records read for painting or fitting
    uint64_t paints = 0;           // data-area repaints
    uint64_t lastPaintRows = 0;    // records read by the last repaint
    uint64_t filtersInstalled = 0;
    uint64_t searchesInstalled = 0;
    uint64_t beeps = 0;
  };
  const Stats& stats() const { return stats_; }
  void resetStats() { stats_ = {}; }

 Q_SIGNALS:
  // The list FiltersOutOfView() answers has changed.
  void filtersOutOfViewChanged();

 protected:
  bool viewportEvent(QEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class TDbfBrwColumn;
  friend class TBrwRecSel;

  // One column's test on the per-record path: a code template or a compiled text one.
  struct SlowPart {
    FilterFunc code;
    std::string text;
    std::optional<expr::Compiled> condition;
  };

  template <class F>
  auto onTable(F&& f);
  void fireChange(bool bookMarkChanged);
  void beep();
  void layoutChrome();
  void updateScrollBars();
  // After a move: rereads position and count, keeps the screen full, repaints.
  void afterMove();
  bool stepUp();
  bool stepDown();
  // Rows with records on screen.
  int rowsShown() const;
  // Reads the rows on screen: f(row, keyPosition) with the table standing on that record.
  // Returns the row the current record is on.
  template <class F>
  int forEachRowOnScreen(F&& f);
  void showColumnMenu(QPoint pos);
  void onFilterReport(int column);
  void onBoxTab(int column, bool backward);
  void onVerticalAction(int action);
  void raiseContextMenu(QPoint pos);
  bool installComposed(const std::string& composed, bool perRecord);
  // One column's condition: its template with the typed text in place of '%'.
  static std::string columnCondition(const std::string& filterTemplate, const std::string& text);
  void raiseCopy(bool alternate);
  void checkFiltersOutOfView();
  void restoreOwnFilter();

  // The rows on screen as text, kept while the table is walked.
  struct ShownRow {
    uint32_t key = 0;
    std::vector<std::string> cells;  // whole cell texts, by column index in aCols
  };
  // Calls f(row, keyPosition, isCurrent, text) for the rows on screen, where text(column) is
  // the whole text of that row's cell: read from the table, or the kept rows while it is
  // walked. Returns the row the current record is on.
  template <class F>
  int forEachShownRow(F&& f);
  // Runs `step` now, or at the end of the walk of the table when it is being walked.
  bool waitForWalk(std::function<void()> step);
  friend class CatalogWalk;
  void keepRows();
  void walkEnded();
  static std::vector<TDbfBrowse*>& grids();

  FilterHeader* header_;
  TBrwRecSel* recSel_;
  std::string alias_;
  std::vector<expr::FieldInfo> structure_;
  bool created_ = false;
  bool filterBar_ = false;
  bool upFoundNothing_ = false;
  int wheelRest_ = 0;
  std::vector<SlowPart> slowParts_;
  std::optional<expr::Compiled> orgCondition_;
  Stats stats_;
  QStringList outOfView_;
  TSearchBox* search_ = nullptr;
  bool toFirstRecord_ = false;  // the next rebuild goes to the first record whatever changed
  std::optional<std::vector<ShownRow>> kept_;     // while the table is walked
  std::vector<std::function<void()>> afterWalk_;  // what waits for the walk's end
};

// A reader walking a catalog table record by record (print, export) makes one of these before
// it moves the table. First every typed filter or search text still waiting for its delay is
// installed, so that the walk reads what the user typed. While it lives, the grids on the
// table keep showing the rows they showed (the table stands on the record the walk reached)
// and no filter or search is installed on the table: the grids do so when it ends. At its end
// the table goes back to the record it was on and the grids show it where they showed it.
class CatalogWalk {
 public:
  explicit CatalogWalk(std::string alias, catalog::CallSite at = {});
  ~CatalogWalk();
  CatalogWalk(const CatalogWalk&) = delete;
  CatalogWalk& operator=(const CatalogWalk&) = delete;

 private:
  std::string alias_;
  uint32_t recno_ = 0;
  std::vector<TDbfBrowse*> kept_;  // the grids this walk made keep their rows
};

}  // namespace quarvel::grid
