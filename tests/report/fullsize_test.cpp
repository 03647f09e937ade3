// The print command on the complete SAT catalogs, offscreen. Skipped when the SAT folder is
// not present. The PDFs are kept in pages/ in the build folder for people to look at.

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QtTest>
#include <cmath>

#include "catalog/builder.h"
#include "fixture.h"
#include "report/catalog_report.h"
#include "report/preview.h"
#include "report/printer.h"
#include "report/report.h"

namespace quarvel::report {

using test::db;

// Prints whole catalogs, built once from the SAT CSV files, and checks the PDFs against the row
// count the layout rules give. The PDFs are read back through pdftotext and pdfinfo.
class FullSizeTest : public QObject {
  Q_OBJECT

 private:
  // Holds the tables built in initTestCase for the whole run; init points the storage engine at
  // them before each test.
  QTemporaryDir tables_;
  test::ErrorLog* errors_ = nullptr;
  QMainWindow* owner_ = nullptr;

  // The same name must go to SetTestPdfPath and to the read-back helpers, since the file is both
  // the print target and what is checked.
  QString kept(const QString& name) const {
    return QStringLiteral(QUARVEL_PAGES_DIR "/") + name + QStringLiteral(".pdf");
  }

  // PrintCatalog is given owner_, and its preview is looked up among owner_'s children.
  PreviewWindow* preview() const { return owner_->findChild<PreviewWindow*>(); }

  // Matches data rows only: a position, an eight-digit key and a description. Group 1 is the
  // position, 2 the key and 3 the description.
  static QList<QRegularExpressionMatch> records(const QString& page) {
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d+)\s+(\d{8})\s+(\S.*?)\s*$)"),
                                       QRegularExpression::MultilineOption);
    QList<QRegularExpressionMatch> out;
    for (auto it = re.globalMatch(page); it.hasNext();) out << it.next();
    return out;
  }

  // Rows per page by the layout rules, from a report laid out on the printer.
  static int rowsPerPage() {
    // The probe report is only laid out. Afterwards the record is put back so the print that
    // follows starts from the same place. Its document is taken and the orientation reset so
    // nothing of the probe is left on the printer.
    printer().setPreview(true);
    auto probe = CatalogReport(1, QString());
    db().aliased("CatProdS", [&] {
      const uint32_t recno = db().recno();
      probe->lCancel = true;  // lay out and make one page only
      probe->Produce(printer());
      db().goTo(recno);
    });
    printer().takeDocument();
    printer().setOrientation(poPORTRAIT);
    // The first row sits below the upper rule, its gap and second stroke, the titles, two gaps and
    // the lower stroke. With line height 24 (gap 4), text height 20 and nDataTop 154 that is 190.
    // Rows are then counted while the next one still ends above nBottomLimit, so 1330 gives 47.
    const double gap = std::floor(probe->nLineHeight / 6);
    double row = probe->nDataTop + gap + 2 + probe->nTextHeight + gap + gap + 2;
    int rows = 0;
    do {
      ++rows;
      row += probe->nLineHeight;
    } while (row + probe->nLineHeight < probe->nBottomLimit);
    return rows;
  }

 private Q_SLOTS:
  // Spanish is requested first because the report texts are compared in Spanish; the tables are
  // built once for every test.
  void initTestCase() {
    const QString sat = QStringLiteral(QUARVEL_SAT_DIR);
    if (!QFile::exists(sat + QStringLiteral("/prodserv.csv")))
      QSKIP("The SAT catalogs are not beside the project: full-size report tests skipped.");
    qputenv("LANGUAGE", "es");
    errors_ = new test::ErrorLog;
    catalog::BuildOptions o;
    o.outDir = tables_.path().toStdString();
    o.products = (sat + QStringLiteral("/prodserv.csv")).toStdString();
    o.units = (sat + QStringLiteral("/unidades.csv")).toStdString();
    o.banks = (sat + QStringLiteral("/bancos.csv")).toStdString();
    const catalog::BuildResult built = catalog::buildCatalogs(o);
    QVERIFY2(built.error.empty(), built.error.c_str());
    QDir().mkpath(QStringLiteral(QUARVEL_PAGES_DIR));
  }

  void init() {
    db().reset();
    printer().reset();
    db().setDirectory(tables_.path().toStdString());
    catalog::openCatalogs();
    owner_ = new QMainWindow;
    owner_->show();
  }

  // Pending deferred deletions are flushed before owner_ goes, and the PDF path is cleared so
  // later prints do not write into the kept file.
  void cleanup() {
    for (PreviewWindow* w : owner_->findChildren<PreviewWindow*>()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete owner_;
    SetTestPdfPath({});
    db().reset();
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
  }

  void cleanupTestCase() { delete errors_; }

  void wholeProductsCatalog() {
    const uint32_t total = db().aliased("CatProdS", [] { return db().keyCount(); });
    QCOMPARE(total, 52508u);
    const int perPage = rowsPerPage();
    SetTestPdfPath(kept(QStringLiteral("products-full")));
    PrintCatalog(1, owner_, QString());
    const QStringList pages = test::pdfPages(kept(QStringLiteral("products-full")));
    // Pages round up: with 47 rows a page, 52508 records take 1118 pages and the last holds 9.
    const int expected = static_cast<int>((total + perPage - 1) / perPage);
    QCOMPARE(pages.size(), expected);
    QCOMPARE(preview()->pageCount(), expected);

    const auto first = records(pages.first());
    QCOMPARE(first.size(), perPage);
    QCOMPARE(first[0].captured(1), QStringLiteral("1"));
    QCOMPARE(first[0].captured(2), QStringLiteral("01010101"));  // key order
    const auto last = records(pages.last());
    QCOMPARE(last.size(), static_cast<int>(total - (expected - 1) * perPage));
    QCOMPARE(last.last().captured(1).toUInt(), total);
    QVERIFY(pages.last().contains(QStringLiteral("Pág: %1").arg(expected)));
    QVERIFY(pages.last().contains(QStringLiteral("Se encontraron: 52508 coincidencias")));
  }

  void filteredProducts() {
    // Each printed row is checked to hold CEBOLLA in its upper-cased description. keyCount, read
    // after the filter, is the number the title must show.
    test::setFilter("CatProdS", "'CEBOLLA' $ Upper(descrip)");
    const uint32_t count = db().aliased("CatProdS", [] { return db().keyCount(); });
    QVERIFY(count > 0);
    SetTestPdfPath(kept(QStringLiteral("products-cebolla")));
    PrintCatalog(1, owner_, QStringLiteral("CEBOLLA"));
    const QStringList pages = test::pdfPages(kept(QStringLiteral("products-cebolla")));
    int rows = 0;
    for (const QString& page : pages) {
      QVERIFY(page.contains(QStringLiteral("Filtrado por la palabra: \"CEBOLLA\"")));
      QVERIFY(page.contains(QStringLiteral("Se encontraron: %1 coincidencias").arg(count)));
      for (const auto& r : records(page)) {
        ++rows;
        // Positions run on across pages, so the n-th row found must say n.
        QCOMPARE(r.captured(1).toInt(), rows);
        QVERIFY2(r.captured(3).toUpper().contains(QStringLiteral("CEBOLLA")),
                 qPrintable(r.captured(0)));
      }
    }
    QCOMPARE(rows, static_cast<int>(count));
  }

  void allBanks() {
    // Every page of the banks report must be wider than tall. Closing the preview must leave the
    // printer back in portrait.
    SetTestPdfPath(kept(QStringLiteral("banks-full")));
    PrintCatalog(3, owner_, QString());
    const QStringList pages = test::pdfPages(kept(QStringLiteral("banks-full")));
    QVERIFY(pages.size() >= 3);
    for (const QSizeF& size : test::pdfPageSizes(kept(QStringLiteral("banks-full"))))
      QVERIFY(size.width() > size.height());
    QVERIFY(pages.last().contains(QStringLiteral("Pág: %1").arg(pages.size())));
    QVERIFY(pages.first().contains(QStringLiteral("Se encontraron: 106 coincidencias")));
    preview()->close();
    QCOMPARE(printer().orientation(), poPORTRAIT);
  }
};

}  // namespace quarvel::report

QTEST_MAIN(quarvel::report::FullSizeTest)
#include "fullsize_test.moc"
