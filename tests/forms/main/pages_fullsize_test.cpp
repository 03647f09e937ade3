// The main window on the complete SAT catalogs, built by the catalog builder: typing CEBOLLA
// under "Descripción" gives the count read independently from the CSV, and a picture of each
// page, unfiltered and filtered. Skipped when the SAT folder is not present. Prints informal
// timings; nothing here depends on them.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "catalog/storage.h"
#include "forms/main/form1.h"
#include "grid/filterheader.h"
#include "kit/application.h"
#include "report/preview.h"
#include "resources/resources.h"
#include "tests/support/error_log.h"
#include "tests/support/full_catalogs.h"
#include "tests/support/gui_actions.h"
#include "tests/support/qt_warnings.h"
#include "tests/support/sat_csv.h"
#include "tests/support/shots.h"

using namespace quarvel;
using namespace quarvel::test;
using catalog::db;
using forms::TForm1;
using grid::TDbfBrowse;

namespace {

const QString kSat = QStringLiteral(QUARVEL_SAT_DIR);

// Converts the timer's nanoseconds to milliseconds with fractions, so 2 500 000 ns gives 2.5 ms.
double msSince(const QElapsedTimer& t) {
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

class PagesFullSizeTest : public QObject {
  Q_OBJECT

 private:
  // Created before the catalogs are built and checked in cleanupTestCase, so any record it
  // collects during the whole run fails the test.
  std::unique_ptr<ErrorLog> errors_;
  // Its error() must be empty before the window opens, and its folder() is the current directory
  // while the window runs.
  std::unique_ptr<FullCatalogs> catalogs_;
  // The directory to restore in cleanupTestCase; the isEmpty check there covers a run that stopped
  // before it was set.
  QString oldDir_;
  // One window shared by every test function in declaration order, so a function sees the page and
  // filters the previous one left; some clear them first.
  TForm1* f_ = nullptr;

  // Replaces a box's text and reports it at once; returns the time from the report to the
  // grid repainted with the counters written.
  double type(TDbfBrowse* grid, int column, const QString& text) {
    grid::FilterBox* box = filterBox(grid, column);
    replaceFilterText(box, text);
    // The clock starts only after the text is in the box, so the figure covers the Return that
    // reports it and the forced repaint, not the typing.
    QElapsedTimer t;
    t.start();
    QTest::keyClick(box, Qt::Key_Return);
    // repaint() paints immediately instead of scheduling a paint, so the painting falls inside the
    // measured interval.
    grid->viewport()->repaint();
    return msSince(t);
  }
  QString panel(int n) const { return f_->oStatusBar1->PanelText(n); }

 private Q_SLOTS:
  void initTestCase() {
    failOnQtWarnings();
    if (!satCatalogsPresent()) QSKIP(kNoSatCatalogs);
    resources::Init();
    errors_ = std::make_unique<ErrorLog>();
    catalogs_ = std::make_unique<FullCatalogs>();
    QVERIFY2(catalogs_->error().empty(), catalogs_->error().c_str());
    // Clears any open catalog state before the directory changes and the window opens its own.
    db().reset();
    oldDir_ = QDir::currentPath();
    // The window is created only after this, so it finds the built catalogs in the current
    // directory.
    QDir::setCurrent(QString::fromStdString(catalogs_->folder()));
    f_ = new TForm1;
    f_->show();
    // Key and mouse events sent by later functions need the window active.
    QVERIFY(QTest::qWaitForWindowActive(f_));
  }
  void cleanupTestCase() {
    // The window goes first, then the database and application state, then the directory; the
    // error log is checked last so records made during teardown count as well.
    delete f_;
    db().reset();
    kit::App().Reset();
    if (!oldDir_.isEmpty()) QDir::setCurrent(oldDir_);
    if (errors_) QVERIFY2(errors_->records.empty(), errors_->text().c_str());
    catalogs_.reset();
  }

  void cebollaCountsAsTheCsvSays() {
    const QStringList descriptions = csvColumn(kSat + "/prodserv.csv", 1);
    // Mirrors the Descripción template, which compares Upper(descrip): a description counts if its
    // capitals contain CEBOLLA.
    const qsizetype expected =
        std::count_if(descriptions.begin(), descriptions.end(),
                      [](const QString& d) { return d.toUpper().contains(u"CEBOLLA"); });
    // A CSV with no match would let an empty result pass the count comparison below.
    QVERIFY(expected > 0);
    // Before any filter the total equals the number of descriptions read from the CSV.
    QCOMPARE(panel(2), "Total de registros encontrados: " + QString::number(descriptions.size()));
    saveShot(f_, QStringLiteral("full-page1-products"));
    const double ms = type(f_->oDbfBrowse2, 2, QStringLiteral("CEBOLLA"));
    qInfo("CEBOLLA under Descripción: %lld records, report to repaint and counters %.2f ms",
          static_cast<long long>(expected), ms);
    QCOMPARE(panel(2), "Total de registros encontrados: " + QString::number(expected));
    QCOMPARE(panel(3), "Registro: 1 de " + QString::number(expected));
    saveShot(f_, QStringLiteral("full-page1-products-cebolla"));
  }

  // Informal figures: report to repaint with counters, for one- and two-column filters and a
  // one-letter text that matches nearly everything.
  void filterTimings() {
    struct Case {
      int column;
      const char* text;
    };
    // Each inner list is one run: its boxes are typed in order, and only the last one is timed.
    const std::vector<std::vector<Case>> runs = {
        {{2, "CEBOLLA"}}, {{2, "A"}}, {{1, "5"}, {2, "A"}}, {{1, "31"}, {2, "TORNILLO"}}};
    for (const auto& run : runs) {
      std::vector<double> ms;
      // Nine repetitions; after sorting, ms[9 / 2] = ms[4] is the fifth value, the median.
      for (int i = 0; i < 9; ++i) {
        // Every column's filter is cleared so each repetition starts from the whole catalog.
        for (grid::TDbfBrwColumn* c : f_->oDbfBrowse2->aCols) c->ClearFilter();
        for (size_t k = 0; k + 1 < run.size(); ++k)
          type(f_->oDbfBrowse2, run[k].column, run[k].text);
        ms.push_back(type(f_->oDbfBrowse2, run.back().column, run.back().text));
      }
      std::sort(ms.begin(), ms.end());
      qInfo("%zu column(s) ending with \"%s\": %u records, median %.2f ms", run.size(),
            run.back().text, f_->oDbfBrowse2->nLen, ms[ms.size() / 2]);
    }
    // Empty text in the boxes the runs may have filled, so the grid is unfiltered again; 52508 is
    // the length the unfiltered grid must show.
    type(f_->oDbfBrowse2, 1, QString());
    type(f_->oDbfBrowse2, 8, QString());
    type(f_->oDbfBrowse2, 2, QString());
    QCOMPARE(f_->oDbfBrowse2->nLen, 52508u);
  }

  // Searches as a clerk types them, through the search box with real keys: where the expected
  // key shows in the grid's rows, top to bottom.
  void searchBoxFindsWhatClerksType_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("within");  // the key is on one of the first rows
    // within bounds the rows read: 3 means the key must be on row 1, 2 or 3.
    QTest::newRow("tornillos") << 1 << "tornillos"
                               << "31161500" << 3;
    QTest::newRow("cebolla blanca") << 1 << "cebolla blanca"
                                    << "50405320" << 30;
    QTest::newRow("kilogramo") << 2 << "kilogramo"
                               << "KGM" << 3;
    QTest::newRow("ixe") << 3 << "ixe"
                         << "072" << 1;
  }
  void searchBoxFindsWhatClerksType() {
    QFETCH(int, page);
    QFETCH(QString, words);
    QFETCH(QString, key);
    QFETCH(int, within);
    clickTab(f_->oFolder1, page);
    TDbfBrowse* grid = f_->PageGrid(page);
    grid::ReportBox* edit = f_->PageSearchBox(page)->Edit();
    // Ctrl+F on the window must put focus in the search box of the page showing.
    QTest::keyClick(f_, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), edit);
    typeText(edit, words);
    QElapsedTimer t;
    t.start();
    QTest::keyClick(edit, Qt::Key_Return);
    grid->viewport()->repaint();
    qInfo("search \"%s\": %u records, report to repaint %.2f ms", qPrintable(words), grid->nLen,
          msSince(t));
    QCOMPARE(panel(2), "Total de registros encontrados: " + QString::number(grid->nLen));
    QStringList keys;
    // Stops at the result's length too, so a result shorter than within reads no empty rows; with
    // rows 20 px high, row 3 is read at y 42, 5 px inside column 0.
    for (int row = 1; row <= within && row <= static_cast<int>(grid->nLen); ++row)
      keys << grid->CellTextAt(QPoint(5 + grid->Header()->sectionViewportPosition(0),
                                      (row - 1) * grid->RowHeight() + 2));
    QVERIFY2(keys.contains(key), qPrintable(keys.join(QLatin1Char(' '))));
    // replace changes words itself, so "cebolla blanca" gives full-search-cebolla-blanca; words is
    // not used after this.
    saveShot(f_,
             QStringLiteral("full-search-") + words.replace(QLatin1Char(' '), QLatin1Char('-')));
    QTest::keyClick(edit, Qt::Key_Escape);
    // aliased runs the lambda with the grid's alias selected, so after Esc the grid must hold that
    // catalog's whole key count and no search text.
    QCOMPARE(grid->nLen, db().aliased(grid->cAlias(), [] { return db().keyCount(); }));
    QCOMPARE(db().aliased(grid->cAlias(), [] { return db().searchText(); }), std::string());
  }

  void otherPagesUnfilteredAndFiltered() {
    clickTab(f_->oFolder1, 2);
    QCOMPARE(f_->oFolder1->nIndex(), 2);
    saveShot(f_, QStringLiteral("full-page2-units"));
    type(f_->oDbfBrowse3, 2, QStringLiteral("Kilo"));
    QVERIFY(f_->oDbfBrowse3->nLen > 0);
    QCOMPARE(panel(2), "Total de registros encontrados: " + QString::number(f_->oDbfBrowse3->nLen));
    saveShot(f_, QStringLiteral("full-page2-units-Kilo"));
    clickTab(f_->oFolder1, 3);
    saveShot(f_, QStringLiteral("full-page3-banks"));
    type(f_->oDbfBrowse4, 3, QStringLiteral("Banco"));
    QVERIFY(f_->oDbfBrowse4->nLen > 0);
    saveShot(f_, QStringLiteral("full-page3-banks-Banco"));
  }

  // The print button pressed at once after typing, within the box's delay, on the complete
  // products catalog: the listing holds exactly the records the typed text selects.
  void printRightAfterTypingListsWhatWasTyped() {
    clickTab(f_->oFolder1, 1);
    TDbfBrowse* grid = f_->oDbfBrowse2;
    // Starts from the whole products catalog whatever earlier functions left.
    grid->ClearFilters();
    const QStringList keys = csvColumn(kSat + "/prodserv.csv", 0);
    const QStringList descriptions = csvColumn(kSat + "/prodserv.csv", 1);
    QSet<QString> expected;
    for (qsizetype i = 0; i < keys.size(); ++i)
      if (descriptions[i].toUpper().contains(u"CEBOLLA")) expected << keys[i];
    // More than one match, so a listing that held only the current record could not pass.
    QVERIFY(expected.size() > 1);
    const QString n = QString::number(expected.size());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("cebolla.pdf"));
    // Only the text is replaced, with no Return, so the print click that follows comes before the
    // box reports it.
    replaceFilterText(filterBox(grid, 2), QStringLiteral("CEBOLLA"));
    // The report is written to this file while set; the empty path afterwards stops later prints
    // from writing there.
    report::SetTestPdfPath(pdf);
    QTest::mouseClick(f_->oToolBar1->Buttons()[1], Qt::LeftButton);
    report::SetTestPdfPath(QString());
    // Closes the preview windows the print leaves open.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<report::PreviewWindow*>(w)) w->close();
    QProcess text;
    // -layout keeps each listing row on one line; "-" sends the text to standard output.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(120000));
    const QString listing = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(listing.contains("Se encontraron: " + n + " coincidencias"));
    // Rejects any "Se encontraron:" not followed by n and a space: with n = 4, "Se encontraron:
    // 40" matches and fails the test.
    QVERIFY(!listing.contains(
        QRegularExpression(QStringLiteral("Se encontraron: (?!") + n + QStringLiteral(" )"))));
    // Each row: its position in the listing, then its key.
    QSet<QString> listed;
    qsizetype rows = 0;
    // A row is its position number, blanks, then an eight-digit key, captured.
    const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+(\\d{8})\\b"),
                                 QRegularExpression::MultilineOption);
    // rows counts every match, so a key listed twice makes rows exceed the set's size.
    for (auto it = row.globalMatch(listing); it.hasNext(); ++rows) listed << it.next().captured(1);
    QCOMPARE(rows, expected.size());
    QCOMPARE(listed, expected);

    // The grid, the counters and a copy agree with the listing.
    QCOMPARE(grid->nLen, static_cast<uint32_t>(expected.size()));
    QCOMPARE(panel(2), "Total de registros encontrados: " + n);
    QCOMPARE(panel(3), "Registro: 1 de " + n);
    // Ctrl+C copies the current record's key, which must be one of the selected ones.
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(expected.contains(QGuiApplication::clipboard()->text()));
    grid->ClearFilters();
  }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order.
QTEST_MAIN(PagesFullSizeTest)
#include "pages_fullsize_test.moc"
