// The catalog grid driven by real key and mouse events: placement of the current record,
// the change events, scrolling, the header's column menu, painting.

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <memory>

#include "grid/detailstrip.h"
#include "grid/filterheader.h"
#include "grid_fixture.h"
#include "items.h"

using namespace quarvel;
using namespace quarvel::test;
using grid::TDbfBrowse;

// The items table is written once in initTestCase; init rewinds it and builds a new ItemsGrid for
// every test, so each test starts on record 1 with an empty event list.
class GridTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<ErrorLog> errors_;
  // Owns the form and its grid; resetting it in cleanup destroys both before the error log is
  // checked.
  std::unique_ptr<ItemsGrid> g_;
  std::string alias_;

  TDbfBrowse* grid() const { return g_->grid; }
  RecordingForm* form() const { return g_->form; }
  grid::FilterHeader* header() const { return g_->grid->Header(); }
  // Read under alias_, so it gives the items table's record whatever alias is active at the time.
  uint32_t recno() {
    return db().aliased(alias_, [] { return db().recno(); });
  }
  // The middle of a data row (1-based) in the viewport.
  QPoint rowPoint(int row, int x = 40) const {
    // With a row height of 20, row 3 gives y = 2 * 20 + 10 = 50.
    return QPoint(x, (row - 1) * rowHeight() + rowHeight() / 2);
  }
  int rowHeight() const { return grid()->RowHeight(); }
  QColor pixelOfRow(const QImage& img, int row, int x) const {
    return img.pixelColor(x, (row - 1) * rowHeight() + rowHeight() / 2);
  }
  // grab renders the viewport anew, so the image shows the grid's state at the call.
  QImage viewportImage() const { return grid()->viewport()->grab().toImage(); }

 private Q_SLOTS:
  void initTestCase() {
    failOnQtWarnings();
    QVERIFY(dir_.isValid());
    errors_ = std::make_unique<ErrorLog>();
    alias_ = makeItems(dir_.path());
  }
  void init() {
    rewindItems(alias_);
    g_ = std::make_unique<ItemsGrid>(alias_);
    // Key clicks and the focusWidget comparisons need the form to be the active window.
    QVERIFY(QTest::qWaitForWindowActive(form()));
    grid()->setFocus();
    // Cleared after the focus is set, so counts in each test start from zero.
    form()->events.clear();
  }
  void cleanup() {
    g_.reset();
    // Checked after each test, so an error is reported by the test that caused it.
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
  }
  void cleanupTestCase() {
    errors_.reset();
    db().reset();
  }

  void bindingShowsFirstRecordOnTopRowWithoutEvents() {
    QCOMPARE(grid()->nRowSel, 1);
    QCOMPARE(grid()->nKeyNo, 1u);
    QCOMPARE(grid()->nLen, 100u);
    QCOMPARE(recno(), 1u);
    // The scroll bar's range runs from 1 to the key count, and its value is the current key
    // position.
    QCOMPARE(grid()->verticalScrollBar()->minimum(), 1);
    QCOMPARE(grid()->verticalScrollBar()->maximum(), 100);
    QCOMPARE(grid()->verticalScrollBar()->value(), 1);
    // The columns are bound by name without regard to case; the missing field is not.
    QCOMPARE(grid()->aCols[1]->nFieldNo, 2);
    QCOMPARE(grid()->aCols[2]->cFieldType, std::string("N"));
    QCOMPARE(grid()->aCols[2]->nFieldDec, 2);
    // Column 5 names no field of the table: field number 0 and an empty type.
    QCOMPARE(grid()->aCols[5]->nFieldNo, 0);
    QCOMPARE(grid()->aCols[5]->cFieldType, std::string());
    QCOMPARE(form()->events.size(), size_t(0));
    saveShot(form(), QStringLiteral("grid-bound"));
  }

  void arrowKeysMoveAndRaiseOnlyWhenMoving() {
    QTest::keyClick(grid(), Qt::Key_Down);
    QCOMPARE(form()->count("change"), 1);
    // args[0] is bookMarkChanged, true when the record itself moved.
    QCOMPARE(form()->last("change")->args[0].toBool(), true);
    QCOMPARE(form()->last("change")->recno, 2u);
    QCOMPARE(grid()->nRowSel, 2);
    QTest::keyClick(grid(), Qt::Key_Up);
    QCOMPARE(form()->count("change"), 2);
    QCOMPARE(grid()->nRowSel, 1);
    QCOMPARE(recno(), 1u);
    // Up on the first row: the first press finds nothing above and does nothing...
    QTest::keyClick(grid(), Qt::Key_Up);
    QCOMPARE(form()->count("change"), 2);
    QCOMPARE(QApplication::focusWidget(), grid());
    // ...the second opens the box of the selected column.
    QTest::keyClick(grid(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), header()->box(0));
    QCOMPARE(form()->count("change"), 2);
    // Down in the box gives the rows the focus back.
    QTest::keyClick(header()->box(0), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), grid());
  }

  void downOnLastRaisesNothingPageDownRaises() {
    QTest::keyClick(grid(), Qt::Key_End);
    // End raises a single change and puts the last record on the bottom row.
    QCOMPARE(form()->count("change"), 1);
    QCOMPARE(grid()->nKeyNo, 100u);
    QCOMPARE(grid()->nRowSel, grid()->RowCount());
    QTest::keyClick(grid(), Qt::Key_Down);
    QCOMPARE(form()->count("change"), 1);
    QCOMPARE(recno(), 100u);
    // Unlike Down, Page Down on the last record still raises a change, though the record stays.
    QTest::keyClick(grid(), Qt::Key_PageDown);
    QCOMPARE(form()->count("change"), 2);
    QCOMPARE(recno(), 100u);
    QTest::keyClick(grid(), Qt::Key_Home);
    QCOMPARE(form()->count("change"), 3);
    QCOMPARE(grid()->nRowSel, 1);
    QCOMPARE(recno(), 1u);
    // Page Up on the first record moves nothing and raises nothing.
    QTest::keyClick(grid(), Qt::Key_PageUp);
    QCOMPARE(form()->count("change"), 3);
  }

  // The row bounds make the walk take several steps; with 20 rows the expected key goes 21, 41,
  // 61, 81, then min caps it at 100.
  void pageDownWalkReadsOnlyTheRowsOnScreen() {
    const int rows = grid()->RowCount();
    QVERIFY(rows > 3 && rows < 50);
    uint32_t expected = 1;
    int steps = 0;
    while (grid()->nKeyNo < 100u) {
      grid()->resetStats();
      QTest::keyClick(grid(), Qt::Key_PageDown);
      grid()->viewport()->repaint();
      expected = std::min<uint32_t>(expected + static_cast<uint32_t>(rows), 100u);
      QCOMPARE(grid()->nKeyNo, expected);
      QCOMPARE(recno(), expected);  // order 1 is the code: key position = record number
      QVERIFY(grid()->stats().lastPaintRows <= static_cast<uint64_t>(rows));
      // The navigation calls per step stay bounded whatever the step.
      QVERIFY(grid()->stats().navigationCalls < 10);
      // Stops an endless loop if the key position never reaches 100.
      QVERIFY(++steps <= 100);
    }
    // The last screenful ends with the last record.
    QCOMPARE(grid()->nRowSel, rows);
    grid()->resetStats();
    QTest::keyClick(grid(), Qt::Key_Home);
    grid()->viewport()->repaint();
    QCOMPARE(grid()->stats().lastPaintRows, static_cast<uint64_t>(rows));
    // Each Page Down raised one change, and Home one more.
    QCOMPARE(form()->count("change"), steps + 1);
  }

  void pageUpKeepsRowAndStopsAtTheTop() {
    const int rows = grid()->RowCount();
    // Four Downs reach row 5, key 5; Page Down then advances the key by a screenful and keeps row
    // 5.
    for (int i = 0; i < 4; ++i) QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_PageDown);
    QCOMPARE(grid()->nKeyNo, static_cast<uint32_t>(5 + rows));
    QCOMPARE(grid()->nRowSel, 5);
    QTest::keyClick(grid(), Qt::Key_PageUp);
    QCOMPARE(grid()->nKeyNo, 5u);
    QCOMPARE(grid()->nRowSel, 5);
    // The second Page Up finds less than a screen above, so it lands on key 1, row 1.
    QTest::keyClick(grid(), Qt::Key_PageUp);
    QCOMPARE(grid()->nKeyNo, 1u);
    QCOMPARE(grid()->nRowSel, 1);
    // After Page Up found nothing above, Up opens the filter box.
    QTest::keyClick(grid(), Qt::Key_PageUp);
    QTest::keyClick(grid(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), header()->box(0));
  }

  void emptyGridRaisesNothingAndUpOpensTheBox() {
    // The filter text on column 0 matches no record, so the grid is left with no keys.
    grid()->aCols[0]->SetFilterText("nothing");
    grid()->SetFilter(1);
    QCOMPARE(grid()->nLen, 0u);
    form()->events.clear();
    grid()->setFocus();
    for (auto key : {Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End})
      QTest::keyClick(grid(), key);
    QCOMPARE(form()->count("change"), 0);
    // With no keys the scroll bar collapses to a single value.
    QCOMPARE(grid()->verticalScrollBar()->maximum(), grid()->verticalScrollBar()->minimum());
    grid()->viewport()->repaint();
    // An empty grid reads no rows when it paints.
    QCOMPARE(grid()->stats().lastPaintRows, uint64_t(0));
    QTest::keyClick(grid(), Qt::Key_Up);
    QCOMPARE(form()->count("change"), 0);
    QCOMPARE(QApplication::focusWidget(), header()->box(0));
    saveShot(form(), QStringLiteral("grid-empty"));
  }

  void leftAndRightAlwaysRaiseWithoutBookmarkChange() {
    grid()->resize(400, 300);               // narrower than its columns
    QTest::keyClick(grid(), Qt::Key_Left);  // nothing to scroll: still raised
    QCOMPARE(form()->count("change"), 1);
    QCOMPARE(form()->last("change")->args[0].toBool(), false);
    QCOMPARE(grid()->nColSel, 0);
    QTest::keyClick(grid(), Qt::Key_Right);
    QCOMPARE(grid()->nColSel, 1);
    // Ctrl+Right jumps to the last column, index 5; Ctrl+Left further down returns to 0.
    QTest::keyClick(grid(), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(grid()->nColSel, 5);
    QCOMPARE(form()->count("change"), 3);
    // The last column was scrolled into view.
    QScrollBar* h = grid()->horizontalScrollBar();
    QVERIFY(h->maximum() > 0);
    QCOMPARE(h->value(), h->maximum());
    // The header scrolls with the scroll bar, so titles stay over their cells.
    QCOMPARE(header()->offset(), h->value());
    QTest::keyClick(grid(), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(grid()->nColSel, 0);
    QCOMPARE(h->value(), 0);
    QCOMPARE(recno(), 1u);
    // Every change raised by column moves reports the bookmark unchanged.
    for (const Event& e : form()->events) QCOMPARE(e.args[0].toBool(), false);
  }

  void clickOnRowMakesItCurrent() {
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rowPoint(3));
    QCOMPARE(grid()->nRowSel, 3);
    QCOMPARE(recno(), 3u);
    QCOMPARE(form()->count("change"), 1);
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rowPoint(3));
    // A click on the row that is already current raises nothing.
    QCOMPARE(form()->count("change"), 1);
    // Below the last record there is nothing to click.
    grid()->aCols[0]->SetFilterText("K00");
    // With this filter 9 records remain, so row 12 lies below the last of them.
    grid()->SetFilter(1);
    QCOMPARE(grid()->nLen, 9u);
    form()->events.clear();
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rowPoint(12));
    QCOMPARE(form()->count("change"), 0);
    QCOMPARE(grid()->nRowSel, 1);
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rowPoint(9));
    QCOMPARE(recno(), 9u);
  }

  void rightClickKeepsTheCurrentRecord() {
    QTest::keyClick(grid(), Qt::Key_Down);
    form()->events.clear();
    const QPoint at = rowPoint(5, 60);
    QTest::mouseClick(grid()->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(form()->count("menu"), 1);
    QCOMPARE(form()->count("change"), 0);
    QCOMPARE(recno(), 2u);
    const Event* e = form()->last("menu");
    QCOMPARE(e->sender, grid());
    // The menu position is given in the grid's coordinates, not the viewport's; mapTo adds the
    // viewport's offset inside the grid.
    const QPoint inGrid = grid()->viewport()->mapTo(grid(), at);
    QCOMPARE(e->args[0].toInt(), inGrid.x());
    QCOMPARE(e->args[1].toInt(), inGrid.y());
    // The Menu key raises the menu event too, and does not move the record either.
    QTest::keyClick(grid(), Qt::Key_Menu);
    QCOMPARE(form()->count("menu"), 2);
    QCOMPARE(recno(), 2u);
  }

  void wheelMovesOneRowPerStep() {
    QPoint p = rowPoint(2);
    // An angle delta of -120 is one notch towards the user, one row down; the +240 below is two
    // notches up.
    QWheelEvent down(p, grid()->viewport()->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid()->viewport(), &down);
    QCOMPARE(recno(), 2u);
    QCOMPARE(form()->count("change"), 1);
    QWheelEvent up2(p, grid()->viewport()->mapToGlobal(p), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid()->viewport(), &up2);
    QCOMPARE(recno(), 1u);  // the second step finds nothing above
    QCOMPARE(form()->count("change"), 2);
  }

  void scrollBarFollowsAndMoves() {
    QScrollBar* v = grid()->verticalScrollBar();
    const int rows = grid()->RowCount();
    // A single step moves one record and a page step one screenful: with 20 rows, 2 becomes 22,
    // then the step back gives 21.
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(recno(), 2u);
    QCOMPARE(v->value(), 2);
    v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(recno(), static_cast<uint32_t>(2 + rows));
    QCOMPARE(v->value(), 2 + rows);
    v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(recno(), static_cast<uint32_t>(1 + rows));
    QCOMPARE(form()->count("change"), 3);
    // Releasing the thumb goes to the key position under it.
    v->setSliderDown(true);
    v->setSliderPosition(50);
    v->setSliderDown(false);
    QCOMPARE(recno(), 50u);
    QCOMPARE(v->value(), 50);
    QCOMPARE(form()->count("change"), 4);
    v->setSliderDown(true);
    // A thumb dropped at 100 puts the last record on the bottom row.
    v->setSliderPosition(100);
    v->setSliderDown(false);
    QCOMPARE(recno(), 100u);
    QCOMPARE(grid()->nRowSel, rows);
  }

  void refreshAfterOrderChangePlacesTheSameRecord() {
    // Record K015 (name "cebolla blanca") on row 15 or the last row of the screen.
    const int rows = grid()->RowCount();
    for (int i = 0; i < 14; ++i) QTest::keyClick(grid(), Qt::Key_Down);
    QCOMPARE(recno(), 15u);
    const int rowBefore = grid()->nRowSel;
    form()->events.clear();
    // Order 2 sorts by name, so record 15 takes another key position, and the grid is told only by
    // Refresh.
    db().aliased(alias_, [] { db().setOrder(2); });  // by name
    const uint32_t key = db().aliased(alias_, [] { return db().keyPosition(); });
    QVERIFY(key != 15u);
    grid()->Refresh();
    QCOMPARE(recno(), 15u);
    QCOMPARE(grid()->nKeyNo, key);
    QCOMPARE(grid()->verticalScrollBar()->value(), static_cast<int>(key));
    // The placement rule: kept row when the key position allows, else fitted to the end.
    const int64_t follow = 100 - static_cast<int64_t>(key);
    int64_t expected = rowBefore;
    if (key <= static_cast<uint32_t>(rows)) {
      expected = std::min<int64_t>(key, rowBefore);
    } else if (follow < rows) {
      expected = rows - follow;
    }
    QCOMPARE(grid()->nRowSel, static_cast<int>(expected));
    // Refresh(true) puts the current record on the top row and raises no event either.
    grid()->Refresh(true);
    QCOMPARE(grid()->nRowSel, 1);
    QCOMPARE(recno(), 15u);
    QCOMPARE(form()->events.size(), size_t(0));
    // Painting shows the record on the top row, highlighted: painting starts there.
    grid()->viewport()->repaint();
    QCOMPARE(recno(), 15u);
  }

  void refreshPlacesNearTheEndToFillTheScreen() {
    const int rows = grid()->RowCount();
    QTest::keyClick(grid(), Qt::Key_End);
    // End then two Ups: key 98 on row rows - 2.
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Up);
    QCOMPARE(grid()->nRowSel, rows - 2);
    grid()->Refresh(true);
    // Key 98 on top leaves only keys 98 to 100, so painting reads 3 rows.
    QCOMPARE(grid()->nRowSel, 1);  // the lower rows are left empty
    grid()->viewport()->repaint();
    QCOMPARE(grid()->stats().lastPaintRows, uint64_t(3));
    grid()->Refresh();
    QCOMPARE(grid()->nRowSel, rows - 2);  // two records follow: the screen is full again
  }

  void titleClickRaisesOnHeaderClickOnly() {
    const QPoint at(header()->sectionViewportPosition(1) + 20, 6);
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(form()->count("title"), 1);
    const Event* e = form()->last("title");
    // The sender is the column object, not the grid; args hold the flags and the click's position.
    QCOMPARE(e->sender, grid()->aCols[1]);
    QCOMPARE(e->args[0].toInt(), 0);
    QCOMPARE(e->args[1].toInt(), at.x());
    // A title click leaves the order as it was; it only raises the event.
    QCOMPARE(db().aliased(alias_, [] { return db().order(); }), 1);
    QCOMPARE(recno(), 1u);
    QCOMPARE(form()->count("change"), 0);
  }

  void paintingUsesAlternateColourByKeyPosition() {
    grid()->nClrAltPane = QColor(10, 200, 30);
    QImage img = viewportImage();
    const QColor base = grid()->palette().color(QPalette::Base);
    // The alternate colour lands on odd key positions and the base colour on even ones; row 1 is
    // current and highlighted, and x = 1 samples its left edge.
    QCOMPARE(pixelOfRow(img, 2, 1), base);                 // key position 2
    QCOMPARE(pixelOfRow(img, 3, 1), QColor(10, 200, 30));  // key position 3
    QCOMPARE(pixelOfRow(img, 1, 1), grid()->palette().color(QPalette::Highlight));
    // One row further down the colours follow the key positions, not the screen rows.
    QTest::keyClick(grid(), Qt::Key_End);
    img = viewportImage();
    const int rows = grid()->RowCount();
    QCOMPARE(pixelOfRow(img, rows - 1, 1), QColor(10, 200, 30));  // key position 99
    QCOMPARE(pixelOfRow(img, rows - 2, 1), base);                 // key position 98
    // Without the focus the current row takes the button colours.
    header()->box(1)->setFocus();
    img = viewportImage();
    QCOMPARE(pixelOfRow(img, rows, 1), grid()->palette().color(QPalette::Button));
  }

  void missingFieldShowsEmptyCells() {
    const int x = header()->sectionViewportPosition(5);
    const int w = header()->sectionSize(5);
    QImage img = viewportImage();
    const QColor base = grid()->palette().color(QPalette::Base);
    const int top = rowHeight();  // row 2
    // Stops one pixel short of the section's right edge and never passes the image's width.
    for (int y = top; y < 2 * rowHeight(); ++y)
      for (int px = x; px < x + w - 1 && px < img.width(); ++px)
        QCOMPARE(img.pixelColor(px, y), base);
    // A bound column's cell on the same row does have text in it.
    bool inked = false;
    const int x1 = header()->sectionViewportPosition(0);
    for (int y = top; y < 2 * rowHeight() && !inked; ++y)
      for (int px = x1; px < x1 + header()->sectionSize(0) - 1; ++px)
        inked = inked || img.pixelColor(px, y) != base;
    QVERIFY(inked);
  }

  void columnMenuHidesAndShowsButKeepsOneColumn() {
    QStringList titles;
    bool checkedName = false;
    // The menu opens inside mouseClick, so these checks are queued beforehand and run once it is
    // showing.
    QTimer::singleShot(0, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      for (QAction* a : menu->actions()) titles << a->text();
      checkedName = menu->actions()[1]->isChecked();
      menu->actions()[1]->trigger();  // hide "Nombre"
      menu->close();
    });
    QTest::mouseClick(header()->viewport(), Qt::RightButton, {}, QPoint(20, 6));
    // One entry per column in column order, unbound "Otro" included, each checked while shown.
    QCOMPARE(titles, (QStringList{"Código", "Nombre", "Cantidad", "Nacido", "Activo", "Otro"}));
    QVERIFY(checkedName);
    QVERIFY(header()->isSectionHidden(1));
    // DisplayPosition counts shown columns from 1: with "Nombre" hidden, "Cantidad" moves to 2.
    QCOMPARE(grid()->DisplayPosition(grid()->aCols[2]), 2);
    // Only "Otro" stays shown, so its entry must be disabled and the last column cannot be hidden.
    for (int c : {0, 2, 3, 4}) header()->setSectionHidden(c, true);
    bool lastEnabled = true, hiddenOffered = false;
    QTimer::singleShot(0, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      lastEnabled = menu->actions()[5]->isEnabled();
      hiddenOffered = menu->actions()[1]->isEnabled() && !menu->actions()[1]->isChecked();
      menu->actions()[1]->trigger();  // show "Nombre" again
      menu->close();
    });
    QTest::mouseClick(header()->viewport(), Qt::RightButton, {}, QPoint(20, 6));
    QVERIFY(!lastEnabled);
    QVERIFY(hiddenOffered);
    QVERIFY(!header()->isSectionHidden(1));
  }

  void doubleClickOnDividerFitsTheColumn() {
    // Widened first so the fit has to shrink it; the fitted width still holds the title and the
    // cell text.
    header()->resizeSection(0, 300);
    const int edge = header()->sectionViewportPosition(0) + header()->sectionSize(0) - 1;
    QTest::mouseDClick(header()->viewport(), Qt::LeftButton, {}, QPoint(edge, 6));
    const int width = header()->sectionSize(0);
    QVERIFY2(width < 300, qPrintable(QString::number(width)));
    QVERIFY(width >= header()->titleWidth(0));
    QVERIFY(width >= grid()->fontMetrics().horizontalAdvance(QStringLiteral("K001")));
  }

  void draggingATitleMovesTheColumn() {
    const QPoint from(header()->sectionViewportPosition(0) + 20, 6);
    const QPoint to(header()->sectionViewportPosition(2) + 40, 6);
    QTest::mousePress(header()->viewport(), Qt::LeftButton, {}, from);
    // The short move starts the drag; without it the press and release would count as a click.
    QTest::mouseMove(header()->viewport(), from + QPoint(10, 0));
    QTest::mouseMove(header()->viewport(), to);
    QTest::mouseRelease(header()->viewport(), Qt::LeftButton, {}, to);
    QVERIFY(header()->visualIndex(0) > 0);
    // DisplayPosition is the header's visual index plus one.
    QCOMPARE(grid()->DisplayPosition(grid()->aCols[0]), header()->visualIndex(0) + 1);
    // A drag is no title click.
    QCOMPARE(form()->count("title"), 0);
  }

  // Each gesture asks once for the current record's key, with the record it stands on.
  void copyGesturesRaiseOneCopyRequest_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("alternate");
    QTest::newRow("ctrl+c") << "ctrl+c" << false;
    QTest::newRow("ctrl+shift+c") << "ctrl+shift+c" << true;
    QTest::newRow("enter") << "enter" << false;
    QTest::newRow("keypad enter") << "keypad enter" << false;
    QTest::newRow("double click") << "double click" << false;
  }
  void copyGesturesRaiseOneCopyRequest() {
    QFETCH(QString, gesture);
    QFETCH(bool, alternate);
    // Two Downs make record 3 current; the double click case aims at row 5 instead.
    QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_Down);
    if (gesture == QLatin1String("ctrl+c")) {
      QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
    } else if (gesture == QLatin1String("ctrl+shift+c")) {
      QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    } else if (gesture == QLatin1String("enter")) {
      QTest::keyClick(grid(), Qt::Key_Return);
    } else if (gesture == QLatin1String("keypad enter")) {
      QTest::keyClick(grid(), Qt::Key_Enter, Qt::KeypadModifier);
    } else {
      // On another row: the first click makes it current, the double click copies it.
      QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(5));
    }
    QCOMPARE(form()->count("copy"), 1);
    const Event* copy = form()->last("copy");
    QCOMPARE(copy->sender, grid());
    QCOMPARE(copy->args[0].toBool(), alternate);
    QCOMPARE(copy->recno, gesture == QLatin1String("double click") ? 5u : 3u);
  }

  void copyGesturesOnNothingRaiseNothing() {
    // Below the last row.
    g_ = std::make_unique<ItemsGrid>(alias_, 700, 2000);
    QVERIFY(QTest::qWaitForWindowActive(form()));
    QVERIFY(grid()->RowCount() > 100);
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(101));
    QCOMPARE(form()->count("copy"), 0);
    // An empty grid.
    db().aliased(alias_, [] { db().setFilter("code = 'none'"); });
    grid()->MoveTop();
    grid()->Refresh(true);
    QCOMPARE(grid()->nLen, 0u);
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(grid(), Qt::Key_Return);
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(1));
    QCOMPARE(form()->count("copy"), 0);
    // The table outlives the grid, so the filter is cleared for the tests that follow.
    db().aliased(alias_, [] { db().clearFilter(); });
  }

  void hoveringACellShowsItsWholeText() {
    // A column too narrow for its names.
    header()->resizeSection(1, 30);
    const int x = header()->sectionViewportPosition(1) + 10;
    // Row 2 holds K002; the tip is the whole text, trailing blanks dropped.
    const QString name = QString::fromStdString(item(2).name);
    QCOMPARE(grid()->CellTextAt(rowPoint(2, x)), name);
    // At x = 10 the point falls in column 0, which shows the code.
    QCOMPARE(grid()->CellTextAt(rowPoint(2, 10)), QStringLiteral("K002"));
    QCOMPARE(recno(), 1u);  // reading a row does not move the record
    QHelpEvent help(QEvent::ToolTip, rowPoint(2, x),
                    grid()->viewport()->mapToGlobal(rowPoint(2, x)));
    QApplication::sendEvent(grid()->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tip may be rich text, so the name is looked for HTML-escaped.
    QVERIFY2(QToolTip::text().contains(name.toHtmlEscaped()), qPrintable(QToolTip::text()));
    // Nothing under the pointer: no tip.
    QCOMPARE(grid()->CellTextAt(QPoint(x, grid()->viewport()->height() + 5)), QString());
    // Past the last column at the right edge there is no cell either.
    QCOMPARE(grid()->CellTextAt(rowPoint(2, grid()->viewport()->width() - 2)), QString());
    QToolTip::hideText();
  }

  void detailStripShowsTheCurrentRecordInFull() {
    // Parented to the form's client area, so it is destroyed with the form.
    auto* strip = new grid::TDetailStrip(form()->Client());
    strip->setGeometry(0, 300, 700, strip->height());
    strip->show();
    using grid::DetailItem;
    strip->SetItems({DetailItem::Wide(QStringLiteral("Nombre"), "name"),
                     {QStringLiteral("Código"), "code"},
                     {QStringLiteral("Activo"), "active", DetailItem::YesNo},
                     {QStringLiteral("Cantidad"), "qty"},
                     {QStringLiteral("Vigencia"), "code", DetailItem::Period, "born"}});
    strip->SetDbf(alias_);
    // The period reads "desde" and the code, with "hasta" and the date only when one is set; a
    // quantity of 3 shows as "3.00".
    auto expected = [](int i) {
      const Item it = item(i);
      QString period = QStringLiteral("desde ") + QString::fromStdString(it.code);
      if (!it.born.empty())
        period += QStringLiteral(" hasta ") + QString::fromStdString(expr::dateToText(it.born));
      return QStringLiteral("Nombre: ") + QString::fromStdString(it.name).trimmed() +
             QStringLiteral("\nCódigo: ") + QString::fromStdString(it.code) +
             QStringLiteral(" · Activo: ") +
             (it.active ? QStringLiteral("Sí") : QStringLiteral("No")) +
             QStringLiteral(" · Cantidad: ") + QString::number(it.qty, 'f', 2) +
             QStringLiteral(" · Vigencia: ") + period;
    };
    QCOMPARE(strip->Text(), expected(1));
    // Record 7 holds a curly quote, record 8 an emoji; record 5 has no date; 3 is active.
    for (int i = 2; i <= 10; ++i) {
      QTest::keyClick(grid(), Qt::Key_Down);
      // The strip does not follow the grid by itself; it is refreshed after each move.
      strip->Refresh();
      QCOMPARE(strip->Text(), expected(i));
    }
    // A long text wraps inside the strip instead of widening it.
    QCOMPARE(strip->width(), 700);
    // No record: nothing to show.
    db().aliased(alias_, [] { db().setFilter("code = 'none'"); });
    grid()->MoveTop();
    strip->Refresh();
    QCOMPARE(strip->Text(), QString());
    db().aliased(alias_, [] { db().clearFilter(); });
    saveShot(form(), QStringLiteral("detail-strip"));
  }

  void gridWithoutAliasTouchesNoTable() {
    // Never bound by SetDbf, so no alias is set and keys and painting find no table.
    auto* bare = new TDbfBrowse(form()->Client());
    bare->AddCol()->cFieldName = "code";
    bare->Create();
    bare->setGeometry(0, 0, 300, 200);
    bare->show();
    bare->resetStats();
    for (auto key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_PageDown})
      QTest::keyClick(bare, key);
    bare->repaint();
    QCOMPARE(bare->stats().navigationCalls, uint64_t(0));
    QCOMPARE(bare->stats().lastPaintRows, uint64_t(0));
    // Deleted here; the form and its client area outlive it.
    delete bare;
  }

  void aWalkLeavesTheRowsOnScreenAsTheyWere_data() {
    // kItems / 2 and kItems carry the walk's skip to the middle and to the end of the table.
    QTest::addColumn<int>("steps");  // records past the first one where the walk is looked at
    QTest::newRow("on the first record") << 0;
    QTest::newRow("in the middle") << kItems / 2;
    QTest::newRow("at the end") << kItems;
  }
  // A print or export walks the grid's table from its first record to its end; the grid goes
  // on showing its rows, and the user's keys and clicks do not move the table meanwhile.
  void aWalkLeavesTheRowsOnScreenAsTheyWere() {
    QFETCH(int, steps);
    // Ending below row 1 with a key greater than the row means the top row is not key 1, so the
    // restore must bring back the scroll as well as the row.
    for (int i = 0; i < 3; ++i) QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_PageDown);
    const int row = grid()->nRowSel;
    const uint32_t key = grid()->nKeyNo;
    const uint32_t current = recno();
    QVERIFY(row > 1 && key > static_cast<uint32_t>(row));
    const QStringList rows = shownTexts(grid(), 1);
    const QImage before = viewportImage();
    form()->events.clear();
    {
      // While the walk lives the grid reports Walked(); leaving this scope ends it.
      grid::CatalogWalk walk(alias_);
      QVERIFY(grid()->Walked());
      // The table is moved under the grid's alias, as a print or export would move it.
      db().aliased(alias_, [steps] {
        db().goTop();
        db().skip(steps);
      });
      QCOMPARE(viewportImage(), before);
      QCOMPARE(shownTexts(grid(), 1), rows);
      QCOMPARE(grid()->nRowSel, row);
      const uint32_t walked = recno();
      // Keys and clicks during the walk neither move the record nor raise events.
      QTest::keyClick(grid(), Qt::Key_Down);
      QTest::keyClick(grid(), Qt::Key_Home);
      QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
      QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rowPoint(1));
      QCOMPARE(recno(), walked);
      QVERIFY(form()->events.empty());
      QCOMPARE(viewportImage(), before);
    }
    // Back on its record, on the same row under the same top row.
    QVERIFY(!grid()->Walked());
    // After the walk the record, row, key position and painted rows are all as they were.
    QCOMPARE(recno(), current);
    QCOMPARE(grid()->nRowSel, row);
    QCOMPARE(grid()->nKeyNo, key);
    QCOMPARE(shownTexts(grid(), 1), rows);
    QCOMPARE(viewportImage(), before);
    QVERIFY(form()->events.empty());
  }
};

QTEST_MAIN(GridTest)
#include "grid_test.moc"
