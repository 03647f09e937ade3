// A whole working session on the complete SAT catalogs, driven by real key and mouse events
// as a user would: filters typed on every page, pages and orders switched, the filter switch
// toggled, paging, printing to PDF, exporting, copying a key, and closing the window. Every
// step checks the status counters against the table and that no error was raised; the
// sanitizer build runs the same session to find memory and undefined-behaviour faults along
// the whole path. Skipped when the SAT folder is not present.

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "catalog/storage.h"
#include "forms/main/form1.h"
#include "grid/filterheader.h"
#include "kit/application.h"
#include "report/export.h"
#include "report/preview.h"
#include "resources/resources.h"
#include "tests/support/error_log.h"
#include "tests/support/full_catalogs.h"
#include "tests/support/gui_actions.h"
#include "tests/support/qt_warnings.h"
#include "tests/support/sat_csv.h"

using namespace quarvel;
using namespace quarvel::test;
using catalog::db;
using forms::TForm1;
using grid::TDbfBrowse;

namespace {

// Folder of the SAT CSV files, set by the build; initTestCase reads the expected product keys,
// product descriptions and unit names from it.
const QString kSat = QStringLiteral(QUARVEL_SAT_DIR);

// Records whose text in `column` contains `text`, in its own letter case.
qsizetype countContaining(const QStringList& column, const QString& text) {
  // Case-sensitive count, so "metro" does not count a cell that holds only "Metro"; it must match
  // the grid's own letter-case rule for unit names.
  return std::count_if(column.begin(), column.end(),
                       [&](const QString& cell) { return cell.contains(text); });
}

}  // namespace

// QtTest runs the private slots in declaration order on one window, so each test starts from the
// filters, tab and order the previous one left.
class SessionTest : public QObject {
  Q_OBJECT

 private:
  // Checked after every test function; any recorded error fails that test.
  std::unique_ptr<ErrorLog> errors_;
  std::unique_ptr<FullCatalogs> catalogs_;
  QString oldDir_;
  // Becomes null once the window is destroyed, which closeTheWindow waits for; cleanupTestCase's
  // delete then does nothing.
  QPointer<TForm1> f_;
  QStringList productKeys_, productDescriptions_, unitNames_;

  // Joined with the same " | " that countersOf puts between its two sentences, so the two can be
  // compared as one string.
  QString panels() const {
    return f_->oStatusBar1->PanelText(2) + " | " + f_->oStatusBar1->PanelText(3);
  }
  // What panels 2 and 3 must say for a table as it stands now.
  static QString countersOf(const char* alias) {
    // Both values are read in one aliased call, so they describe the same state of that table. For
    // example, 3 keys with the cursor on the second gives "Total de registros encontrados: 3 |
    // Registro: 2 de 3".
    uint32_t count = 0, position = 0;
    db().aliased(alias, [&] {
      count = db().keyCount();
      position = db().keyPosition();
    });
    return QStringLiteral("Total de registros encontrados: %1 | Registro: %2 de %1")
        .arg(count)
        .arg(position);
  }
  static uint32_t keyCount(const char* alias) {
    return db().aliased(alias, [] { return db().keyCount(); });
  }
  static uint32_t keyPosition(const char* alias) {
    return db().aliased(alias, [] { return db().keyPosition(); });
  }
  static int order(const char* alias) {
    return db().aliased(alias, [] { return db().order(); });
  }
  static std::string read(const char* alias, const char* field) {
    return db().aliased(alias, [field] { return db().readText(field); });
  }

  void clickTab(int page) { quarvel::test::clickTab(f_->oFolder1, page); }

 private Q_SLOTS:
  void initTestCase() {
    failOnQtWarnings();
    // A skip here skips every test function, which is why cleanup and cleanupTestCase check for
    // null members.
    if (!satCatalogsPresent()) QSKIP(kNoSatCatalogs);
    productKeys_ = csvColumn(kSat + "/prodserv.csv", 0);
    productDescriptions_ = csvColumn(kSat + "/prodserv.csv", 1);
    unitNames_ = csvColumn(kSat + "/unidades.csv", 1);
    // The expected counts index both columns with the same row number, so the columns must be the
    // same length.
    QCOMPARE(productKeys_.size(), productDescriptions_.size());
    resources::Init();
    errors_ = std::make_unique<ErrorLog>();
    catalogs_ = std::make_unique<FullCatalogs>();
    QVERIFY2(catalogs_->error().empty(), catalogs_->error().c_str());
    // Settings are cleared before configure so the session starts only from what is set here.
    db().reset();
    // As the program starts: its settings, its title, and the catalogs' folder current.
    db().configure("ADS", 1, 3);
    kit::App().cTitle = QStringLiteral("Quarvel");
    oldDir_ = QDir::currentPath();
    // The catalogs' folder is made current before the form is built, and oldDir_ restores the
    // previous one at the end.
    QDir::setCurrent(QString::fromStdString(catalogs_->folder()));
    f_ = new TForm1;
    f_->show();
    // Key and mouse events need an active window to reach the grids.
    QVERIFY(QTest::qWaitForWindowActive(f_));
  }
  void cleanup() {
    if (errors_) QVERIFY2(errors_->records.empty(), errors_->text().c_str());
  }
  void cleanupTestCase() {
    delete f_;
    db().reset();
    kit::App().Reset();
    // oldDir_ stays empty when the test case was skipped before the folder was changed.
    if (!oldDir_.isEmpty()) QDir::setCurrent(oldDir_);
    errors_.reset();
    catalogs_.reset();
  }

  void startsOnTheProductsWithEveryRecord() {
    QCOMPARE(f_->oFolder1->nIndex(), 1);
    QCOMPARE(keyCount("CatProdS"), static_cast<uint32_t>(productKeys_.size()));
    QCOMPARE(keyPosition("CatProdS"), 1u);
    QCOMPARE(panels(), countersOf("CatProdS"));
  }

  void productFiltersCountAsTheCsvSays() {
    struct Case {
      QString key, description;
    };
    // The last one stays for the steps that follow.
    const std::vector<Case> cases = {
        {"", "CEBOLLA"},
        {"5040", "CEBOLLA"},
        {"", "D'API"},                      // a quote inside the literal
        {"", QStringLiteral("50% || Ω'")},  // wildcard, operator and non-Latin text: no match
        {"", ""},
        {"", "CEBOLLA"},
    };
    // Each case types both filter boxes, so an empty text clears that box. The expected count
    // applies the same rule to the CSV: the key matches in its own letter case, and the
    // description is upper-cased first.
    for (const Case& c : cases) {
      typeIntoFilterBox(f_->oDbfBrowse2, 1, c.key);
      typeIntoFilterBox(f_->oDbfBrowse2, 2, c.description);
      qsizetype expected = 0;
      // Each bool adds 0 or 1. An empty text is contained in every cell, so the {"", ""} case
      // expects every product.
      for (qsizetype i = 0; i < productKeys_.size(); ++i)
        expected += productKeys_[i].contains(c.key) &&
                    productDescriptions_[i].toUpper().contains(c.description);
      const QString what = c.key + " / " + c.description;
      QVERIFY2(keyCount("CatProdS") == static_cast<uint32_t>(expected),
               qPrintable(what + ": " + QString::number(keyCount("CatProdS")) + " records, " +
                          QString::number(expected) + " expected"));
      QCOMPARE(panels(), countersOf("CatProdS"));
      QCOMPARE(f_->oDbfBrowse2->nLen, static_cast<uint32_t>(expected));
      qInfo("\"%s\": %lld records", qPrintable(what), static_cast<long long>(expected));
    }
    // The last case, CEBOLLA, is left in force. It must keep more than one record, because
    // titlesSwitchOrders first presses Down.
    QVERIFY(keyCount("CatProdS") > 1);
  }

  void unitNamesInLowerCaseAndBankNames() {
    clickTab(2);
    QCOMPARE(f_->oFolder1->nIndex(), 2);
    // No unit filter has been typed yet, so every CSV row is expected.
    QCOMPARE(keyCount("CatUnids"), static_cast<uint32_t>(unitNames_.size()));
    QCOMPARE(panels(), countersOf("CatUnids"));
    // Unit names match in their own letter case.
    typeIntoFilterBox(f_->oDbfBrowse3, 2, QStringLiteral("metro"));
    const qsizetype metro = countContaining(unitNames_, QStringLiteral("metro"));
    // The filter must drop some rows and keep some, or the count would prove nothing.
    QVERIFY(metro > 0 && metro < unitNames_.size());
    QCOMPARE(keyCount("CatUnids"), static_cast<uint32_t>(metro));
    QCOMPARE(panels(), countersOf("CatUnids"));

    clickTab(3);
    QCOMPARE(f_->oFolder1->nIndex(), 3);
    const uint32_t banks = keyCount("CatBancos");
    QCOMPARE(panels(), countersOf("CatBancos"));
    typeIntoFilterBox(f_->oDbfBrowse4, 3, QStringLiteral("Banco"));
    const uint32_t named = keyCount("CatBancos");
    QVERIFY2(named > 0 && named < banks, qPrintable(panels()));
    QCOMPARE(panels(), countersOf("CatBancos"));
    // Quote, non-Latin letter, wildcard and operator characters must match no bank name.
    typeIntoFilterBox(f_->oDbfBrowse4, 3, QStringLiteral("O'Ω%||"));
    QCOMPARE(keyCount("CatBancos"), 0u);
    QCOMPARE(panels(), countersOf("CatBancos"));
    // Typing "Banco" again gives the earlier count, so each typed text replaces the last filter
    // rather than narrowing it.
    typeIntoFilterBox(f_->oDbfBrowse4, 3, QStringLiteral("Banco"));
    QCOMPARE(keyCount("CatBancos"), named);
  }

  // Each page shows its own catalog's counters, whatever was typed on the others.
  void tabsShowEachCatalogsCounters() {
    const struct {
      int page;
      const char* alias;
    } pages[] = {{1, "CatProdS"}, {3, "CatBancos"}, {2, "CatUnids"}, {1, "CatProdS"}};
    for (const auto& p : pages) {
      clickTab(p.page);
      QCOMPARE(f_->oFolder1->nIndex(), p.page);
      QCOMPARE(panels(), countersOf(p.alias));
    }
  }

  // The titles with a handler switch the table's order; the record and the filter stay, and
  // the next move writes counters in the new order.
  void titlesSwitchOrders() {
    const struct {
      int page;
      TDbfBrowse* grid;
      const char* alias;
      std::vector<std::pair<int, int>> titleOrders;  // title, order it selects
    } pages[] = {
        {1, f_->oDbfBrowse2, "CatProdS", {{2, 3}, {1, 2}, {2, 3}}},
        {2, f_->oDbfBrowse3, "CatUnids", {{2, 3}, {1, 2}}},
        {3, f_->oDbfBrowse4, "CatBancos", {{1, 1}, {2, 2}, {3, 3}}},
    };
    for (const auto& p : pages) {
      clickTab(p.page);
      const uint32_t count = keyCount(p.alias);
      for (const auto& [title, selected] : p.titleOrders) {
        // Moving off the first record before each switch makes the check that the record is kept
        // meaningful.
        QTest::keyClick(p.grid, Qt::Key_Down);
        const std::string before = db().aliased(p.alias, [] { return db().filterText(); });
        const uint32_t recno = db().aliased(p.alias, [] { return db().recno(); });
        clickTitle(p.grid, title);
        QCOMPARE(order(p.alias), selected);
        QCOMPARE(db().aliased(p.alias, [] { return db().recno(); }), recno);
        QCOMPARE(db().aliased(p.alias, [] { return db().filterText(); }), before);
        QCOMPARE(keyCount(p.alias), count);
        // After the switch, Home goes to position 1 in the new order, and the panels must follow
        // it.
        QTest::keyClick(p.grid, Qt::Key_Home);
        QCOMPARE(keyPosition(p.alias), 1u);
        QCOMPARE(panels(), countersOf(p.alias));
      }
    }
    // Later tests expect the products page.
    clickTab(1);
  }

  void theSwitchLiftsAndRestoresTheFilters() {
    const uint32_t products = keyCount("CatProdS"), units = keyCount("CatUnids");
    const uint32_t banks = keyCount("CatBancos");
    QVERIFY(f_->oCheckbox1->lChecked());
    // Turning the switch off lifts every page's filter: products and units go back to their full
    // CSV counts, and banks to more than the "Banco" subset.
    QTest::mouseClick(f_->oCheckbox1, Qt::LeftButton);
    QVERIFY(!f_->oCheckbox1->lChecked());
    QCOMPARE(keyCount("CatProdS"), static_cast<uint32_t>(productKeys_.size()));
    QCOMPARE(keyCount("CatUnids"), static_cast<uint32_t>(unitNames_.size()));
    QVERIFY(keyCount("CatBancos") > banks);
    QCOMPARE(panels(), countersOf("CatProdS"));
    clickTab(2);
    QCOMPARE(panels(), countersOf("CatUnids"));
    // Turning it back on restores each table's earlier count, while the panels keep showing the
    // page in front.
    QTest::mouseClick(f_->oCheckbox1, Qt::LeftButton);
    QVERIFY(f_->oCheckbox1->lChecked());
    QCOMPARE(keyCount("CatProdS"), products);
    QCOMPARE(keyCount("CatUnids"), units);
    QCOMPARE(keyCount("CatBancos"), banks);
    QCOMPARE(panels(), countersOf("CatUnids"));
    clickTab(1);
    QCOMPARE(panels(), countersOf("CatProdS"));
  }

  // A few hundred pages of the unfiltered products in key order, then in description order,
  // End and Home; each Page Down moves one screenful.
  void pagingThroughTheProducts() {
    // Clears the CEBOLLA description filter. The key box was left empty by the last filter case,
    // so every product is in view.
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QString());
    const uint32_t total = keyCount("CatProdS");
    QCOMPARE(total, static_cast<uint32_t>(productKeys_.size()));
    TDbfBrowse* g = f_->oDbfBrowse2;
    // On this page title 2 selects order 3 and title 1 selects order 2, as set in
    // titlesSwitchOrders, so the loop ends in description order.
    for (int title : {1, 2}) {
      clickTitle(g, title);
      QTest::keyClick(g, Qt::Key_Home);
      QCOMPARE(keyPosition("CatProdS"), 1u);
      QCOMPARE(panels(), countersOf("CatProdS"));
      const uint32_t rows = static_cast<uint32_t>(g->RowCount());
      QVERIFY(rows > 1);
      // Checked every 25 pages. With 20 rows, page 25 puts the cursor at 1 + 25·20 = 501. Two
      // hundred pages need more than 200·rows records.
      for (uint32_t pages = 1; pages <= 200; ++pages) {
        QTest::keyClick(g, Qt::Key_PageDown);
        if (pages % 25) continue;
        QCOMPARE(keyPosition("CatProdS"), 1 + pages * rows);
        QCOMPARE(g->nKeyNo, 1 + pages * rows);
        QCOMPARE(panels(), countersOf("CatProdS"));
      }
      qInfo("order %d: 200 pages of %u rows", order("CatProdS"), rows);
      QTest::keyClick(g, Qt::Key_End);
      QCOMPARE(keyPosition("CatProdS"), total);
      QCOMPARE(panels(), countersOf("CatProdS"));
      // End leaves the selection on the last visible row. A further Page Down stays on the last
      // record.
      QCOMPARE(g->nRowSel, g->RowCount());
      QTest::keyClick(g, Qt::Key_PageDown);
      QCOMPARE(keyPosition("CatProdS"), total);
      QTest::keyClick(g, Qt::Key_Home);
      QCOMPARE(keyPosition("CatProdS"), 1u);
      QCOMPARE(g->nRowSel, 1);
      QCOMPARE(panels(), countersOf("CatProdS"));
    }
    clickTitle(g, 1);
    QCOMPARE(order("CatProdS"), 2);
  }

  void printTheProductsToPdf() {
    // The print works on a filtered list; its heading must carry this count.
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QStringLiteral("CEBOLLA"));
    const uint32_t found = keyCount("CatProdS");
    QVERIFY(found > 0);
    const QString pdf =
        QDir(QString::fromStdString(catalogs_->folder())).filePath(QStringLiteral("products.pdf"));
    // Set just before the print button's click and cleared right after, so it affects only this
    // print.
    report::SetTestPdfPath(pdf);
    f_->oToolBar1->Buttons()[1]->click();
    report::SetTestPdfPath(QString());
    // Preview windows left open would stay top-level for the rest of the session.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<report::PreviewWindow*>(w)) w->close();
    QProcess text;
    // pdftotext writes the page text to standard output ("-"); -layout keeps each line's columns
    // together.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString listing = QString::fromUtf8(text.readAllStandardOutput());
    // The listing must show the filter text in quotes.
    QVERIFY2(listing.contains(QStringLiteral("\"CEBOLLA\"")), qPrintable(listing.left(2000)));
    const QString title = QStringLiteral("Se encontraron: %1 coincidencias").arg(found);
    QVERIFY2(listing.contains(title), qPrintable(listing.left(2000)));
    // The table is back on its record, with its counters.
    QCOMPARE(panels(), countersOf("CatProdS"));
  }

  void exportTheUnits() {
    clickTab(2);
    const uint32_t recno = db().aliased("CatUnids", [] { return db().recno(); });
    QString handed;
    QByteArray bytes;
    // While this hook is set, the export hands it the workbook's path. Its bytes are read inside
    // the hook, and the previous hook is put back after the click.
    auto previous = report::SetOpenWorkbookHook([&](const QString& path) {
      handed = path;
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
      return QString();
    });
    // The third toolbar button exports the units page that is in front.
    f_->oToolBar1->Buttons()[2]->click();
    report::SetOpenWorkbookHook(previous);
    QVERIFY2(handed.endsWith(QStringLiteral(".xlsx")), qPrintable(handed));
    // A zip holding a workbook.
    QVERIFY(bytes.startsWith("PK\x03\x04"));
    QVERIFY(bytes.contains("xl/workbook.xml"));
    // The export must leave the table on the record it started on.
    QCOMPARE(db().aliased("CatUnids", [] { return db().recno(); }), recno);
    QCOMPARE(panels(), countersOf("CatUnids"));
  }

  void copyAKeyFromTheMenu() {
    clickTab(1);
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Home);
    // Home then Down selects the second record, so the copied key is not just whatever the first
    // row holds.
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Down);
    const std::string key = read("CatProdS", "clave");
    QCOMPARE(key.size(), size_t{8});
    // The clipboard is cleared so that a matching text proves the menu item wrote it.
    QGuiApplication::clipboard()->clear();
    QCOMPARE(
        chooseFromContextMenu(f_->oDbfBrowse2, 2, QStringLiteral("Copiar clave al portapapeles")),
        QStringLiteral("Copiar clave al portapapeles"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(key));
    QCOMPARE(panels(), countersOf("CatProdS"));
  }

  // The toolbar's exit asks; Yes on the real box closes and ends the window.
  void closeTheWindow() {
    bool asked = false;
    // A zero timer fires inside the confirmation box's own event loop, after the click has opened
    // it. If no modal box is up, asked stays false and the test fails.
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      asked = true;
      QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    f_->oToolBar1->Buttons()[0]->click();
    QVERIFY(asked);
    // The window may be destroyed after the click returns; QTRY_VERIFY keeps polling until the
    // QPointer goes null.
    QTRY_VERIFY(f_.isNull());
    QVERIFY(kit::App().Terminated());
  }
};

// Creates the application object that the widgets need, then runs the slots above in order.
QTEST_MAIN(SessionTest)
#include "session_test.moc"
