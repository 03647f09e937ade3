// The print command on the complete SAT catalogs, offscreen. Skipped when the SAT folder is
// not present. The PDFs are kept in pages/ in the build folder for people to look at.

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QtTest>
#include <cmath>

#include "fixture.h"
#include "report/catalog_report.h"
#include "report/preview.h"
#include "report/printer.h"
#include "report/report.h"
#include "tests/support/full_catalogs.h"
#include "tests/support/qt_warnings.h"

namespace quarvel::report {

using test::db;

class FullSizeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<quarvel::test::FullCatalogs> tables_;
  test::ErrorLog* errors_ = nullptr;
  QMainWindow* owner_ = nullptr;

  QString kept(const QString& name) const {
    return QStringLiteral(QUARVEL_PAGES_DIR "/") + name + QStringLiteral(".pdf");
  }

  PreviewWindow* preview() const { return owner_->findChild<PreviewWindow*>(); }

  // Rows per page by the layout rules, from a report laid out on the printer.
  static int rowsPerPage() {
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
    return test::rowsPerPage(*probe);
  }

 private Q_SLOTS:
  void initTestCase() {
    quarvel::test::failOnQtWarnings();
    if (!quarvel::test::satCatalogsPresent()) QSKIP(quarvel::test::kNoSatCatalogs);
    qputenv("LANGUAGE", "es");
    errors_ = new test::ErrorLog;
    tables_ = std::make_unique<quarvel::test::FullCatalogs>();
    QVERIFY2(tables_->error().empty(), tables_->error().c_str());
    QDir().mkpath(QStringLiteral(QUARVEL_PAGES_DIR));
  }

  void init() {
    db().reset();
    printer().reset();
    db().setDirectory(tables_->folder());
    catalog::openCatalogs();
    owner_ = new QMainWindow;
    owner_->show();
  }

  void cleanup() {
    test::closePreviews(owner_);
    delete owner_;
    SetTestPdfPath({});
    db().reset();
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
  }

  void cleanupTestCase() {
    delete errors_;
    tables_.reset();
  }

  void wholeProductsCatalog() {
    const uint32_t total = db().aliased("CatProdS", [] { return db().keyCount(); });
    QCOMPARE(total, 52508u);
    const int perPage = rowsPerPage();
    SetTestPdfPath(kept(QStringLiteral("products-full")));
    PrintCatalog(1, owner_, QString());
    const QStringList pages = test::pdfPages(kept(QStringLiteral("products-full")));
    const int expected = static_cast<int>((total + perPage - 1) / perPage);
    QCOMPARE(pages.size(), expected);
    QCOMPARE(preview()->pageCount(), expected);

    const auto first = test::records(pages.first());
    QCOMPARE(first.size(), perPage);
    QCOMPARE(first[0].captured(1), QStringLiteral("1"));
    QCOMPARE(first[0].captured(2), QStringLiteral("01010101"));  // key order
    const auto last = test::records(pages.last());
    QCOMPARE(last.size(), static_cast<int>(total - (expected - 1) * perPage));
    QCOMPARE(last.last().captured(1).toUInt(), total);
    QVERIFY(pages.last().contains(QStringLiteral("Pág: %1").arg(expected)));
    QVERIFY(pages.last().contains(QStringLiteral("Se encontraron: 52508 coincidencias")));
  }

  void filteredProducts() {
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
      for (const auto& r : test::records(page)) {
        ++rows;
        QCOMPARE(r.captured(1).toInt(), rows);
        QVERIFY2(r.captured(3).toUpper().contains(QStringLiteral("CEBOLLA")),
                 qPrintable(r.captured(0)));
      }
    }
    QCOMPARE(rows, static_cast<int>(count));
  }

  void allBanks() {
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
