#pragma once
// What a user does in the widget tests, as real key and mouse events: typing, typing into a
// grid's filter box, clicking a column title or a tab, choosing from a context menu.

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <memory>

#include "grid/dbfbrowse.h"
#include "grid/filterheader.h"
#include "kit/controls.h"

namespace quarvel::test {

// Types a text into a widget key by key, as a keyboard does. QTest::keyClicks sends only
// Latin-1; other characters (an emoji is one character of two UTF-16 units) arrive as key
// events carrying their text.
inline void typeText(QWidget* w, const QString& text) {
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString ch = text.mid(i, n);
    i += n;
    if (n == 1 && ch[0].unicode() < 128) {
      QTest::keyClicks(w, ch);
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
    QApplication::sendEvent(w, &release);
  }
}

// The filter box over a grid's column (1-based).
inline grid::FilterBox* filterBox(grid::TDbfBrowse* grid, int column) {
  return grid->Header()->box(column - 1);
}

// Replaces the text of a filter box (or any box reporting its text) as the user does: select
// all, delete, type. The box reports it a moment later, or at once on Enter.
inline void replaceFilterText(grid::ReportBox* box, const QString& text) {
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Delete);
  typeText(box, text);
}

// Replaces the text of the filter box over a grid's column (1-based) and reports it at once
// with Enter.
inline void typeIntoFilterBox(grid::TDbfBrowse* grid, int column, const QString& text) {
  grid::FilterBox* box = filterBox(grid, column);
  replaceFilterText(box, text);
  QTest::keyClick(box, Qt::Key_Return);
}

// The texts a grid's column (1-based) shows on each row of its data area, top to bottom, as the
// pointer's tip gives them ("" on a row without record).
inline QStringList shownTexts(grid::TDbfBrowse* grid, int column) {
  QStringList rows;
  const int x = grid->Header()->sectionViewportPosition(column - 1) + 5;
  for (int row = 1; row <= grid->RowCount(); ++row)
    rows << grid->CellTextAt(QPoint(x, (row - 1) * grid->RowHeight() + 2));
  return rows;
}

// Clicks the title of a grid's column (1-based), away from its edges.
inline void clickTitle(grid::TDbfBrowse* grid, int column) {
  grid::FilterHeader* h = grid->Header();
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                    QPoint(h->sectionViewportPosition(column - 1) + 10, 5));
}

// Clicks the tab of a folder's page (1-based).
inline void clickTab(kit::TFolder* folder, int page) {
  QTabBar* bar = folder->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page - 1).center());
}

// The item of a menu with this text; nullptr when it has none.
inline QAction* menuItem(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Right-clicks a grid's row (1-based) and chooses the item with this text from the menu that
// opens, with the keyboard. Returns the item chosen: empty when no menu opened or it did not
// offer the item (the menu is then closed by Enter on nothing).
inline QString chooseFromContextMenu(grid::TDbfBrowse* grid, int row, const QString& item) {
  auto chosen = std::make_shared<QString>();
  QTimer::singleShot(0, grid, [chosen, item] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    if (QAction* a = menuItem(menu, item)) {
      *chosen = a->text();
      menu->setActiveAction(a);
    }
    QTest::keyClick(menu, Qt::Key_Return);
  });
  const int h = grid->RowHeight();
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(60, (row - 1) * h + h / 2));
  return *chosen;
}

}  // namespace quarvel::test
