// The catalog pages' search and copy as a user works them, with real key and mouse events on
// small filled catalogs: the search box and its focus, Esc, "Quitar filtros" from its three
// places, copy in one gesture, the RFC message, the detail strip and the note of filters out
// of view.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "catalog/storage.h"
#include "forms/main/form1.h"
#include "grid/filterheader.h"
#include "kit/application.h"
#include "kit/msgbox.h"
#include "resources/resources.h"
#include "tests/forms/main/pages_fixture.h"
#include "tests/support/error_log.h"
#include "tests/support/gui_actions.h"
#include "tests/support/qt_warnings.h"
#include "tests/support/shots.h"

using namespace quarvel;
using namespace quarvel::test;
using catalog::db;
using forms::TForm1;
using grid::TDbfBrowse;

class SearchTest : public QObject, public FilledWindow {
  Q_OBJECT

 private:
  QStringList messages_;

  QString panel(int n) const { return f_->oStatusBar1->PanelText(n); }
  std::string read(const char* alias, const char* field) {
    return db().aliased(alias, [field] { return db().readText(field); });
  }
  QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
  void clickTab(int page) {
    QTabBar* bar = f_->oFolder1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page - 1).center());
    QCOMPARE(f_->oFolder1->nIndex(), page);
  }
  // Types into the search box of the page showing and waits for the grid's change.
  void search(const QString& text) {
    const int page = f_->oFolder1->nIndex();
    grid::ReportBox* edit = f_->PageSearchBox(page)->Edit();
    const uint64_t before = f_->PageGrid(page)->stats().searchesInstalled;
    // A context menu closed on this platform stays the active window until another is.
    f_->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), f_);
    QTest::keyClick(f_, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), edit);
    typeText(edit, text);  // replaces the selected text
    QTRY_COMPARE(f_->PageGrid(page)->stats().searchesInstalled, before + 1);
  }
  void typeFilter(TDbfBrowse* grid, int column, const QString& text) {
    grid::FilterBox* box = grid->Header()->box(column - 1);
    box->setFocus();
    typeText(box, text);
    QTest::keyClick(box, Qt::Key_Return);
  }
  // The texts a column shows on the rows in use, top to bottom.
  QStringList shown(TDbfBrowse* grid, int column) {
    QStringList rows;
    const int x = grid->Header()->sectionViewportPosition(column - 1) + 5;
    for (int row = 1; row <= static_cast<int>(grid->nLen) && row <= grid->RowCount(); ++row)
      rows << grid->CellTextAt(QPoint(x, (row - 1) * grid->RowHeight() + 2));
    return rows;
  }
  QPoint rowPoint(TDbfBrowse* grid, int row) const {
    return QPoint(60, (row - 1) * grid->RowHeight() + grid->RowHeight() / 2);
  }
  // Right-clicks a grid's row and chooses an item of the menu that opens.
  void chooseFromMenu(TDbfBrowse* grid, int row, const QString& item) {
    QString seen;
    QTimer::singleShot(0, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions()) {
        if (a->text() != item) continue;
        seen = a->text();
        menu->setActiveAction(a);
      }
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, rowPoint(grid, row));
    QCOMPARE(seen, item);
  }

 private Q_SLOTS:
  void initTestCase() { prepare(); }
  void init() {
    messages_.clear();
    kit::SetMessageHook([this](const kit::MessageRequest& r) {
      messages_ << r.text;
      return QMessageBox::Ok;
    });
    open([](const QString& dir) {
      // A bank without RFC, as 38 of the published ones are.
      db().open(QDir(dir).filePath(QStringLiteral("CatBancos")).toStdString());
      db().append();
      db().write("cvebanxico", std::string("999"));
      db().write("nombrecorto", std::string("SIN RFC"));
      db().write("nombanco", std::string("Banco sin RFC"));
      db().reset();
    });
  }
  void cleanup() {
    kit::SetMessageHook({});
    close();
  }

  void eachPageHasItsSearchBoxAboveTheGridAndTheStripBelow() {
    for (int page = 1; page <= 3; ++page) {
      clickTab(page);
      grid::TSearchBox* box = f_->PageSearchBox(page);
      TDbfBrowse* grid = f_->PageGrid(page);
      grid::TDetailStrip* strip = f_->PageDetailStrip(page);
      QVERIFY(box->isVisible());
      QCOMPARE(box->Label()->text(), QStringLiteral("Buscar:"));
      QCOMPARE(box->geometry().top(), 0);
      QCOMPARE(grid->geometry().top(), box->geometry().bottom() + 1);
      QCOMPARE(strip->geometry().top(), grid->geometry().bottom() + 1);
      QCOMPARE(strip->geometry().bottom(), grid->parentWidget()->rect().bottom());
      QCOMPARE(grid->width(), grid->parentWidget()->width());
    }
    saveShot(f_, QStringLiteral("search-page3"));
  }

  void focusIsInTheSearchBoxAtStartAndOnCtrlF() {
    QCOMPARE(QApplication::focusWidget(), f_->oSearchBox1->Edit());
    QTest::mouseClick(f_->oDbfBrowse2->viewport(), Qt::LeftButton, {},
                      rowPoint(f_->oDbfBrowse2, 2));
    QCOMPARE(QApplication::focusWidget(), f_->oDbfBrowse2);
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), f_->oSearchBox1->Edit());
    // From a filter box as well; on another page, that page's box.
    clickTab(3);
    QCOMPARE(QApplication::focusWidget(), f_->oSearchBox3->Edit());
    f_->oDbfBrowse4->Header()->box(2)->setFocus();
    QTest::keyClick(f_->oDbfBrowse4->Header()->box(2), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), f_->oSearchBox3->Edit());
  }

  void searchRanksTheRowsAndEscBringsTheCatalogBack() {
    const QString all = QString::number(products().size());
    search(QStringLiteral("CEBOLLA"));
    // Names starting with the word (shortest first), then a word inside a name.
    QCOMPARE(shown(f_->oDbfBrowse2, 1),
             (QStringList{"50405300", "50405312", "50402200", "14111501"}));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 4"));
    QCOMPARE(panel(3), QStringLiteral("Registro: 1 de 4"));
    QCOMPARE(read("CatProdS", "clave"), std::string("50405300"));
    // Case, accents and word order do not matter; similar words count.
    search(QStringLiteral("morada cebólla"));
    QCOMPARE(shown(f_->oDbfBrowse2, 1), QStringList{"50405312"});
    // The filter row narrows the search.
    search(QStringLiteral("cebolla"));
    typeFilter(f_->oDbfBrowse2, 2, QStringLiteral("cebollas"));  // in capitals for the template
    QCOMPARE(shown(f_->oDbfBrowse2, 1), (QStringList{"50405300", "50402200"}));
    QCOMPARE(panel(3), QStringLiteral("Registro: 1 de 2"));
    // Esc in the search box: the filtered catalog in key order again.
    QTest::keyClick(f_, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(f_->oSearchBox1->Edit(), Qt::Key_Escape);
    QCOMPARE(f_->oSearchBox1->Text(), QString());
    QCOMPARE(shown(f_->oDbfBrowse2, 1), (QStringList{"50402200", "50405300"}));
    f_->oDbfBrowse2->Header()->box(1)->setFocus();
    QTest::keyClick(f_->oDbfBrowse2->Header()->box(1), Qt::Key_Escape);
    QCOMPARE(panel(2), "Total de registros encontrados: " + all);
    QCOMPARE(read("CatProdS", "clave"), std::string("01010101"));
  }

  void titleClickOrdersTheMatchesByItsIndex() {
    clickTab(2);
    search(QStringLiteral("unidad"));
    QCOMPARE(shown(f_->oDbfBrowse3, 1).first(), QStringLiteral("E48"));  // in the name
    grid::FilterHeader* h = f_->oDbfBrowse3->Header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(1) + 10, 5));
    // Same matches, now by name; the box keeps its text.
    QCOMPARE(f_->oSearchBox2->Text(), QStringLiteral("unidad"));
    QCOMPARE(shown(f_->oDbfBrowse3, 2), QStringList{QStringLiteral("Unidad de servicio")});
  }

  // "Quitar filtros" from the menu bar, the toolbar and the context menu: every box of the page
  // showing empties and the whole catalog comes back from its first record.
  void quitarFiltrosEmptiesEveryBox_data() {
    QTest::addColumn<QString>("place");
    QTest::newRow("menu") << "menu";
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("context menu") << "context menu";
    QTest::newRow("banks context menu") << "banks context menu";
  }
  void quitarFiltrosEmptiesEveryBox() {
    QFETCH(QString, place);
    const int page = place == QLatin1String("banks context menu") ? 3 : 1;
    clickTab(page);
    TDbfBrowse* grid = f_->PageGrid(page);
    typeFilter(grid, 1, QStringLiteral("0"));
    search(QStringLiteral("banco"));
    const QString before = panel(2);
    if (place == QLatin1String("menu")) {
      QMenu* file = f_->oMenu1->actions().first()->menu();
      QAction* item = nullptr;
      for (QAction* a : file->actions())
        if (a->text() == QLatin1String("Quitar filtros")) item = a;
      QVERIFY(item);
      item->trigger();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    } else if (place == QLatin1String("toolbar")) {
      QToolButton* button = f_->oToolBar1->Buttons().last();
      QCOMPARE(button->toolTip(), QStringLiteral("Quitar filtros"));
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      chooseFromMenu(grid, 1, QStringLiteral("Quitar filtros"));
    }
    QCOMPARE(f_->PageSearchBox(page)->Text(), QString());
    QCOMPARE(grid->Header()->box(0)->text(), QString());
    QCOMPARE(db().aliased(grid->cAlias(), [] { return db().filterText(); }), std::string());
    QCOMPARE(db().aliased(grid->cAlias(), [] { return db().searchText(); }), std::string());
    const uint32_t all = db().aliased(grid->cAlias(), [] { return db().keyCount(); });
    QCOMPARE(panel(2), "Total de registros encontrados: " + QString::number(all));
    QVERIFY(panel(2) != before);
    QCOMPARE(panel(3), "Registro: 1 de " + QString::number(all));
  }

  // Ctrl+C, Enter and a double click copy the key without the blanks that fill the field, and
  // the status bar says what was copied.
  void copyInOneGesture_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("ctrl+c") << "ctrl+c";
    QTest::newRow("enter") << "enter";
    QTest::newRow("double click") << "double click";
  }
  void copyInOneGesture() {
    QFETCH(QString, gesture);
    auto copy = [&](TDbfBrowse* grid) {
      if (gesture == QLatin1String("ctrl+c")) {
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
      } else if (gesture == QLatin1String("enter")) {
        QTest::keyClick(grid, Qt::Key_Return);
      } else {
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rowPoint(grid, grid->nRowSel));
      }
    };
    QGuiApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
    search(QStringLiteral("clave corta"));
    QTest::keyClick(f_->oSearchBox1->Edit(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), f_->oDbfBrowse2);
    QCOMPARE(read("CatProdS", "clave"), std::string("123     "));
    copy(f_->oDbfBrowse2);
    QCOMPARE(clipboardText(), QStringLiteral("123"));
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    QCOMPARE(panel(4), QStringLiteral("Copiado: 123 – Clave corta"));
    // Units: a one-letter key in a three-letter field.
    clickTab(2);
    search(QStringLiteral("ampere"));
    f_->oDbfBrowse3->setFocus();
    copy(f_->oDbfBrowse3);
    QCOMPARE(clipboardText(), QStringLiteral("A"));
    QCOMPARE(panel(4), QStringLiteral("Copiado: A – Ampere"));
    // Banks: the Banxico key.
    clickTab(3);
    search(QStringLiteral("bbva"));
    f_->oDbfBrowse4->setFocus();
    copy(f_->oDbfBrowse4);
    QCOMPARE(clipboardText(), QStringLiteral("012"));
    QVERIFY(messages_.isEmpty());
  }

  void contextMenuCopiesAreTrimmedAndConfirmed() {
    clickTab(2);
    search(QStringLiteral("ampere"));
    chooseFromMenu(f_->oDbfBrowse3, 1, QStringLiteral("Copiar clave al portapapeles"));
    QCOMPARE(clipboardText(), QStringLiteral("A"));
    QCOMPARE(panel(4), QStringLiteral("Copiado: A – Ampere"));
    clickTab(3);
    search(QStringLiteral("corto"));
    chooseFromMenu(f_->oDbfBrowse4, 1, QStringLiteral("Copiar RFC del Banco al portapapeles"));
    QCOMPARE(clipboardText(), QStringLiteral("ABC"));
  }

  void ctrlShiftCCopiesTheRfcOrSaysThereIsNone() {
    clickTab(3);
    search(QStringLiteral("BBVA"));
    f_->oDbfBrowse4->setFocus();
    QTest::keyClick(f_->oDbfBrowse4, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(clipboardText(), QStringLiteral("BBA830831LJ2"));
    QVERIFY(messages_.isEmpty());
    // A bank without RFC: a message, the clipboard as it was, no confirmation.
    search(QStringLiteral("sin rfc"));
    QCOMPARE(read("CatBancos", "cvebanxico"), std::string("999"));
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
    f_->oStatusBar1->SetPanelText(4, QString());
    f_->oDbfBrowse4->setFocus();
    QTest::keyClick(f_->oDbfBrowse4, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(messages_, QStringList{QStringLiteral("Este banco no tiene RFC en el catálogo")});
    QCOMPARE(clipboardText(), QStringLiteral("antes"));
    // The same from the context menu.
    chooseFromMenu(f_->oDbfBrowse4, 1, QStringLiteral("Copiar RFC del Banco al portapapeles"));
    QCOMPARE(messages_.size(), 2);
    QCOMPARE(clipboardText(), QStringLiteral("antes"));
    // Its key copies as any other.
    QTest::keyClick(f_->oDbfBrowse4, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), QStringLiteral("999"));
  }

  void anEmptyResultCopiesNothing() {
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
    search(QStringLiteral("nada parecido"));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 0"));
    f_->oDbfBrowse2->setFocus();
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Return);
    chooseFromMenu(f_->oDbfBrowse2, 1, QStringLiteral("Copiar clave al portapapeles"));
    QCOMPARE(clipboardText(), QStringLiteral("antes"));
    QCOMPARE(panel(4), QString());
    QVERIFY(messages_.isEmpty());
  }

  void detailStripFollowsTheCurrentRecord() {
    search(QStringLiteral("cebolla roja"));
    QCOMPARE(f_->oDetailStrip1->Text(),
             QStringLiteral("Descripción: Cebolla roja\n"
                            "Palabras similares: Cebolla morada\n"
                            "Traslado IVA: Opcional · Vigencia: desde 07/01/2019"));
    clickTab(3);
    QTest::keyClick(f_->oDbfBrowse4, Qt::Key_Home);
    const std::string rfc = read("CatBancos", "rfcbanco");
    const std::string name = read("CatBancos", "nombanco");
    QVERIFY(f_->oDetailStrip3->Text().contains("Razón social: " +
                                               QString::fromStdString(name).trimmed()));
    QVERIFY(f_->oDetailStrip3->Text().contains("RFC: " + QString::fromStdString(rfc).trimmed()));
    QTest::keyClick(f_->oDbfBrowse4, Qt::Key_Down);
    QVERIFY(f_->oDetailStrip3->Text().contains(
        "Razón social: " + QString::fromStdString(read("CatBancos", "nombanco")).trimmed()));
    QVERIFY(!f_->oDetailStrip3->Text().contains(QString::fromStdString(name).trimmed()));
    saveShot(f_, QStringLiteral("search-detail-strip"));
  }

  void filtersOutOfViewAreNamedInTheStatusBar() {
    f_->resize(700, f_->height());
    TDbfBrowse* grid = f_->oDbfBrowse2;
    typeFilter(grid, 2, QStringLiteral("PRODUCTO"));
    QCOMPARE(panel(4), QString());
    QScrollBar* h = grid->horizontalScrollBar();
    h->setValue(h->maximum());
    typeFilter(grid, 8, QStringLiteral("par"));
    QCOMPARE(panel(4), QStringLiteral("Filtros: Descripción"));
    h->setValue(0);
    QCOMPARE(panel(4), QStringLiteral("Filtros: Palabras similares"));
    // Another page has its own note; turning the filters off leaves none.
    clickTab(2);
    QCOMPARE(panel(4), QString());
    clickTab(1);
    QCOMPARE(panel(4), QStringLiteral("Filtros: Palabras similares"));
    QTest::mouseClick(f_->oCheckbox1, Qt::LeftButton);
    QCOMPARE(panel(4), QString());
    QTest::mouseClick(f_->oCheckbox1, Qt::LeftButton);
    QCOMPARE(panel(4), QStringLiteral("Filtros: Palabras similares"));
    saveShot(f_, QStringLiteral("search-filters-out-of-view"));
  }
};

QTEST_MAIN(SearchTest)
#include "search_test.moc"
