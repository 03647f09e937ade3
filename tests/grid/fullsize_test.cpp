// The grid on the complete SAT catalogs: built into tables by the catalog builder, filtered by
// typing, counted against the CSV read here independently. Skipped when the SAT folder is not
// present. Prints informal timings; nothing here depends on them.

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "catalog/catalogs.h"
#include "grid/filterheader.h"
#include "grid_fixture.h"
#include "tests/support/full_catalogs.h"
#include "tests/support/sat_csv.h"

using namespace quarvel;
using namespace quarvel::test;
using grid::TDbfBrowse;

namespace {

// QUARVEL_SAT_DIR is a compile-time definition; the tests read prodserv.csv from it themselves, so
// the expected counts never come from the tables the grid shows.
const QString kSat = QStringLiteral(QUARVEL_SAT_DIR);

}  // namespace

class FullSizeTest : public QObject {
  Q_OBJECT

 private:
  // Made once for the whole run; cleanupTestCase demands it be empty, so an error logged by any
  // test fails the run at its end.
  std::unique_ptr<ErrorLog> errors_;
  // Its folder becomes the database directory before openCatalogs, so it has to outlive the grid;
  // cleanupTestCase releases it last, after db().reset().
  std::unique_ptr<FullCatalogs> catalogs_;
  RecordingForm* form_ = nullptr;
  // Created with the form's client area as parent; cleanupTestCase deletes only form_, and the
  // grid goes with it.
  TDbfBrowse* grid_ = nullptr;

  // Columns are added and described before Create, and the table is bound by SetDbf only after it;
  // the form's alias names the same table, so each recorded event carries that table's key
  // position and key count.
  void makeProductsGrid() {
    form_ = new RecordingForm;
    form_->alias = "CatProdS";
    form_->SetBounds(10, 10, 1409, 671);
    grid_ = new TDbfBrowse(form_->Client());
    grid_->setGeometry(0, 0, 1409, 671);
    struct Col {
      const char* title;
      const char* field;
      int width;
      const char* filterTemplate;
    };
    const Col cols[] = {{"Clave Producto Servicio", "clave", 161, "'%' $ clave"},
                        {"Descripción", "descrip", 422, "'%' $ Upper(descrip)"},
                        {"Traslado IVA", "ivatras", 99, ""},
                        {"Palabras similares", "similares", 295, "'%' $ similares"}};
    for (const Col& c : cols) {
      grid::TDbfBrwColumn* col = grid_->AddCol();
      col->cHeader = QString::fromUtf8(c.title);
      col->cFieldName = c.field;
      col->nWidth = c.width;
      col->FilterEval = std::string(c.filterTemplate);
    }
    grid_->aCols[0]->cPicture = "99999999";
    // The handler is named, not connected: GridChange on the form records each change as a
    // "change" event.
    grid_->OnChange = QStringLiteral("GridChange");
    grid_->SetFilterBar(true);
    grid_->Create();
    grid_->SetDbf("CatProdS");
    form_->show();
  }
  // Replaces a box's text as the user does and reports it at once; returns the time from the
  // report to the grid repainted, in milliseconds.
  double type(int column, const QString& text) {
    grid::FilterBox* box = grid_->Header()->box(column);
    replaceFilterText(box, text);
    QElapsedTimer t;
    t.start();
    QTest::keyClick(box, Qt::Key_Return);
    // repaint paints at once rather than scheduling an update, so the elapsed time includes
    // drawing the filtered rows.
    grid_->viewport()->repaint();
    // Nanoseconds to milliseconds: 2,500,000 ns reports as 2.50 ms.
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
  }

 private Q_SLOTS:
  void initTestCase() {
    failOnQtWarnings();
    // A skip in initTestCase skips every test of the class, and cleanupTestCase then finds errors_
    // still null.
    if (!satCatalogsPresent()) QSKIP(kNoSatCatalogs);
    errors_ = std::make_unique<ErrorLog>();
    catalogs_ = std::make_unique<FullCatalogs>();
    QVERIFY2(catalogs_->error().empty(), catalogs_->error().c_str());
    // The reset comes first so no table from before stays open when the directory changes and the
    // catalogs are opened from the new folder.
    db().reset();
    db().setDirectory(catalogs_->folder());
    catalog::openCatalogs();
    makeProductsGrid();
    // The key clicks and repaints that follow need the window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(form_));
  }
  void cleanupTestCase() {
    delete form_;
    kit::App().Reset();
    if (errors_) QVERIFY2(errors_->records.empty(), errors_->text().c_str());
    errors_.reset();
    db().reset();
    catalogs_.reset();
  }

  void cebollaUnderDescripcionMatchesTheCsv() {
    // Column 1 is the description; the match is counted in capitals, as the column's filter
    // template compares Upper(descrip).
    const QStringList descriptions = csvColumn(kSat + "/prodserv.csv", 1);
    QCOMPARE(descriptions.size(), 52508);
    const auto expected = static_cast<uint32_t>(
        std::count_if(descriptions.begin(), descriptions.end(),
                      [](const QString& d) { return d.toUpper().contains(u"CEBOLLA"); }));
    QVERIFY(expected > 0);
    const double ms = type(1, QStringLiteral("CEBOLLA"));
    qInfo("CEBOLLA: %u records, filter report to repaint %.2f ms", grid_->nLen, ms);
    QCOMPARE(grid_->nLen, expected);
    // The change raised by the new filter sees the table with as many keys as matches, standing on
    // the first of them.
    QCOMPARE(form_->last("change")->keyCount, expected);
    QCOMPARE(form_->last("change")->keyNo, 1u);
    saveShot(form_, QStringLiteral("fullsize-products-cebolla"));
    // The description is compared in capitals, so the text typed in small letters is too.
    type(1, QStringLiteral("cebolla"));
    QCOMPARE(grid_->nLen, expected);
    // An empty text clears the filter, and the whole catalog is back.
    type(1, QString());
    QCOMPARE(grid_->nLen, 52508u);
    saveShot(form_, QStringLiteral("fullsize-products"));
  }

  // Informal: a word typed at ten characters a second is installed once, after the last one.
  void typingAtTenCharactersASecond() {
    grid::FilterBox* box = grid_->Header()->box(1);
    box->setFocus();
    grid_->resetStats();
    // The trailing blank is typed too, so ten characters go in, one every 100 ms.
    for (QChar c : QStringLiteral("TORNILLOS ")) {
      QTest::keyClicks(box, QString(c));
      QTest::qWait(100);
    }
    // Polls until the box has no report waiting, within QTRY_VERIFY's default timeout.
    QTRY_VERIFY(!box->reportPending());
    qInfo("TORNILLOS typed at 10 characters a second: %llu filter installs",
          static_cast<unsigned long long>(grid_->stats().filtersInstalled));
    // Only a lower bound is checked; the number of installs is printed.
    QVERIFY(grid_->stats().filtersInstalled >= 1);
    // Leaves the filter cleared; the Page Down walk that follows expects the whole catalog.
    type(1, QString());
    QCOMPARE(grid_->nLen, 52508u);
  }

  void pageDownThroughTheCatalogReadsOneScreenAtATime() {
    grid_->setFocus();
    QTest::keyClick(grid_, Qt::Key_Home);
    const int rows = grid_->RowCount();
    QElapsedTimer t;
    std::vector<double> ms;
    uint64_t most = 0;
    QCOMPARE(grid_->nLen, 52508u);
    // Stops once the key position reaches the count, that is, on the last record.
    while (grid_->nKeyNo < grid_->nLen) {
      grid_->resetStats();
      t.start();
      QTest::keyClick(grid_, Qt::Key_PageDown);
      grid_->viewport()->repaint();
      ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      most = std::max(most, grid_->stats().lastPaintRows);
      // No single Page Down may read more than one screenful, however large the table.
      QVERIFY(grid_->stats().lastPaintRows <= static_cast<uint64_t>(rows));
    }
    std::sort(ms.begin(), ms.end());
    // The median is the element at size()/2: of 8 sorted times it is index 4.
    qInfo("Page Down: %zu steps of %d rows, median %.2f ms, slowest %.2f ms", ms.size(), rows,
          ms[ms.size() / 2], ms.back());
    // At least one step painted a full screen, so the bound above was really reached.
    QCOMPARE(most, static_cast<uint64_t>(rows));
    QCOMPARE(grid_->nKeyNo, 52508u);
    // Home, End, Home again: each jump reads exactly one screen, and the walk ends back on key 1.
    for (auto key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Home}) {
      grid_->resetStats();
      t.start();
      QTest::keyClick(grid_, key);
      grid_->viewport()->repaint();
      qInfo("%s: %.2f ms, %llu records read", key == Qt::Key_Home ? "Home" : "End",
            static_cast<double>(t.nsecsElapsed()) / 1e6,
            static_cast<unsigned long long>(grid_->stats().lastPaintRows));
      QCOMPARE(grid_->stats().lastPaintRows, static_cast<uint64_t>(rows));
    }
    QCOMPARE(grid_->nKeyNo, 1u);
  }
};

QTEST_MAIN(FullSizeTest)
#include "fullsize_test.moc"
