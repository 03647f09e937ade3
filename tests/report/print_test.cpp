// The print command end to end, offscreen: definitions, record walk, progress dialog,
// preview, and the PDF read back as people would read it.

#include <QDate>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "fixture.h"
#include "report/catalog_report.h"
#include "report/preview.h"
#include "report/printer.h"
#include "report/progress.h"
#include "report/report.h"

namespace quarvel::report {

using test::db;
using test::Row;

// Stands in for a grid bound to the products table: notes where the table stood each time it
// was painted. Opaque like a grid, so a repaint of its window alone does not reach it.
class TableProbe : public QWidget {
 public:
  // The background fill paints the whole area on every paint event, which is what makes the probe
  // opaque.
  TableProbe() { setAutoFillBackground(true); }
  // Counts paint events. The tests compare the count before and after a command to prove that a
  // later repaint happened.
  int paints = 0;
  // The record number of the CatProdS alias at the last paint, read while the paint was running.
  uint32_t paintedRecno = 0;
  // Whether CatProdS stood at end of file at the last paint. This is true when the record walk
  // left the table past its last record.
  bool paintedAtEnd = false;

 protected:
  // Reads the table state through db().aliased on CatProdS, so the probe reports the products
  // table even when another alias is current.
  void paintEvent(QPaintEvent*) override {
    ++paints;
    db().aliased("CatProdS", [this] {
      paintedAtEnd = db().eof();
      paintedRecno = db().recno();
    });
  }
};

// Qt Test runs each private slot as a case. init and cleanup wrap every case with a fresh folder,
// error log, database state, printer state and owner window.
class PrintTest : public QObject {
  Q_OBJECT

 private:
  // Created in init and deleted in cleanup, so each case writes its tables and PDF into its own
  // folder.
  QTemporaryDir* dir_ = nullptr;
  test::ErrorLog* errors_ = nullptr;
  // Passed to PrintCatalog as the parent. Previews and the progress dialog are then found among
  // its children.
  QMainWindow* owner_ = nullptr;

  // init hands this path to SetTestPdfPath, so the print command writes here and the case reads
  // the result back.
  QString pdf() const { return dir_->filePath(QStringLiteral("report.pdf")); }

  // Keeps a copy of the PDF beside the test program, for people to look at.
  void keep(const QString& name) {
    // QUARVEL_PAGES_DIR is a string literal macro, joined by adjacent-literal concatenation on the
    // next line.
    QDir().mkpath(QStringLiteral(QUARVEL_PAGES_DIR));
    const QString copy = QStringLiteral(QUARVEL_PAGES_DIR "/") + name + QStringLiteral(".pdf");
    // QFile::copy does not overwrite an existing file, so the previous copy is removed first.
    QFile::remove(copy);
    QFile::copy(pdf(), copy);
  }

  // Returns null when no preview was opened. The cases that expect nothing to happen rely on this.
  PreviewWindow* preview() const { return owner_->findChild<PreviewWindow*>(); }

  void closePreviews() {
    for (PreviewWindow* w : owner_->findChildren<PreviewWindow*>()) w->close();
    // Runs pending deferred deletions now, so any window that deletes itself on close is gone
    // before the owner is deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Rows per page by the layout rules, from the numbers of a report laid out on the printer.
  static int rowsPerPage(const TReport& r) {
    const double gap = std::floor(r.nLineHeight / 6);
    double row = r.nDataTop + gap + 2 + r.nTextHeight + gap + gap + 2;
    int rows = 0;
    // The do-while always counts at least one row. It counts another only while the row after it
    // still ends above nBottomLimit.
    do {
      ++rows;
      row += r.nLineHeight;
    } while (row + r.nLineHeight < r.nBottomLimit);
    return rows;
  }

  // The lines of a page that are records: key position, key, description.
  static QList<QRegularExpressionMatch> records(const QString& page) {
    // Multiline, so ^ and $ match per line. Header and footer lines fail the eight-digit key and
    // are skipped.
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d+)\s+(\d{8})\s+(\S.*?)\s*$)"),
                                       QRegularExpression::MultilineOption);
    QList<QRegularExpressionMatch> out;
    for (auto it = re.globalMatch(page); it.hasNext();) out << it.next();
    return out;
  }

  // Today's date is escaped and put in with the page number. The footer must end its line, apart
  // from trailing blanks.
  static QString footerPattern(int page) {
    return QStringLiteral(R"(Emitido a las \d\d:\d\d:\d\d del día: %1 Pág: %2\s*$)")
        .arg(
            QRegularExpression::escape(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))))
        .arg(page);
  }

 private Q_SLOTS:
  // Set once before any case. The assertions compare Spanish texts.
  void initTestCase() { qputenv("LANGUAGE", "es"); }

  void init() {
    dir_ = new QTemporaryDir;
    errors_ = new test::ErrorLog;
    db().reset();
    printer().reset();
    SetTestPdfPath(pdf());
    owner_ = new QMainWindow;
    owner_->resize(1000, 700);
    owner_->show();
  }

  void cleanup() {
    closePreviews();
    // Any error record raised during the case fails it, and the message lists every record as
    // "description (operation)".
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
    delete owner_;
    SetTestPdfPath({});
    db().reset();
    delete errors_;
    delete dir_;
  }

  void filteredProductsReport() {
    test::makeProducts(dir_->path(), {{"50131700", "Cebollas"},
                                      {"10101501", "Gatos vivos"},
                                      {"50131702", "Pan & cebolla"},
                                      {"50131701", "CEBOLLA BLANCA"},
                                      {"10101502", "Perros vivos"}});
    test::makeBanks(dir_->path(), {{"002", "BNM840515VB1", "Banco Uno"}});
    // Three descriptions contain CEBOLLA once upper-cased, and they were inserted in key order 00,
    // 02, 01.
    test::setFilter("CatProdS", "'CEBOLLA' $ Upper(descrip)");
    // The products table stands on its third match; the banks table is current.
    const uint32_t recno = db().aliased("CatProdS", [] {
      // Starting on the first match, skipping two leaves the table on the third match.
      db().skip(2);
      return db().recno();
    });
    db().select("CatBancos");

    PrintCatalog(1, owner_, QStringLiteral("CEBOLLA"));
    keep(QStringLiteral("products-filtered"));

    // After the command the products alias is selected, not the banks alias that was current
    // before, and its record is the one set above.
    QCOMPARE(QString::fromStdString(db().alias()), QStringLiteral("CatProdS"));
    QCOMPARE(db().recno(), recno);
    QVERIFY(preview());
    QCOMPARE(preview()->windowTitle(),
             QStringLiteral("Quarvel informe de resultados Productos y Servicios"));
    // The owner is disabled during the walk, as the stop case shows, so it must be enabled again
    // by the end.
    QVERIFY(owner_->isEnabled());

    const QStringList pages = test::pdfPages(pdf());
    QCOMPARE(pages.size(), 1);
    const QString& page = pages[0];
    QVERIFY(page.contains(
        QStringLiteral("Reporte del catálogo de productos y servicios para CFDI 3.3")));
    QVERIFY(page.contains(QStringLiteral("Filtrado por la palabra: \"CEBOLLA\"")));
    QVERIFY(page.contains(QStringLiteral("Se encontraron: 3 coincidencias")));
    QVERIFY(
        page.contains(QRegularExpression(QStringLiteral(R"(Coincidencia\s+Clave\s+Descripción)"))));
    const auto rows = records(page);
    QCOMPARE(rows.size(), 3);
    const QStringList keys = {"50131700", "50131701", "50131702"};
    const QStringList names = {"Cebollas", "CEBOLLA BLANCA", "Pan & cebolla"};
    // The rows come out in key order (00, 01, 02), not in insertion order, and are numbered 1 to
    // 3.
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(rows[i].captured(1).toInt(), i + 1);
      QCOMPARE(rows[i].captured(2), keys[i]);
      QCOMPARE(rows[i].captured(3), names[i]);
    }
    // On failure the whole page text is printed, to show how the footer came out.
    QVERIFY2(
        page.contains(QRegularExpression(footerPattern(1), QRegularExpression::MultilineOption)),
        qPrintable(page));
  }

  // A grid paints the table's current record. The walk leaves the table at its end while the
  // progress dialog and the re-enabled window repaint, so once the record is back the windows
  // must paint again, or the grid goes on showing empty rows.
  void windowsRepaintOnTheRestoredRecord() {
    test::makeProducts(
        dir_->path(),
        {{"50131700", "Cebollas"}, {"50131701", "CEBOLLA BLANCA"}, {"50131702", "Cebolla morada"}});
    const uint32_t recno = db().aliased("CatProdS", [] {
      db().skip(1);
      return db().recno();
    });
    auto* probe = new TableProbe;
    owner_->setCentralWidget(probe);
    QVERIFY(QTest::qWaitForWindowExposed(owner_));
    // QTRY_VERIFY spins the event loop until the probe has painted, giving a baseline before the
    // command.
    QTRY_VERIFY(probe->paints > 0);
    QCOMPARE(probe->paintedRecno, recno);

    PrintCatalog(1, owner_, QString());
    // Paints that happened during the command are counted here. Only a paint after it returns
    // proves that the restored record was drawn.
    const int paintsAfterCommand = probe->paints;

    QCOMPARE(db().aliased("CatProdS", [] { return db().recno(); }), recno);
    // Only a paint that comes after the command counts here.
    QTRY_VERIFY(probe->paints > paintsAfterCommand);
    QVERIFY(!probe->paintedAtEnd);
    QCOMPARE(probe->paintedRecno, recno);
  }

  // These rows are the page-break boundaries. With 40 rows per page they give 40, 41 and 80
  // records, expecting 1, 2 and 2 pages.
  void pagesFollowTheLayoutRules_data() {
    QTest::addColumn<int>("pagesFull");  // records: this many full pages...
    QTest::addColumn<int>("extra");      // ...plus this many records
    QTest::newRow("exactly one page") << 1 << 0;
    QTest::newRow("one more record") << 1 << 1;
    QTest::newRow("exactly two pages") << 2 << 0;
  }

  void pagesFollowTheLayoutRules() {
    QFETCH(int, pagesFull);
    QFETCH(int, extra);
    // The rows a page holds come from the layout of this very report on this printer.
    test::makeProducts(dir_->path(), test::numberedProducts(1));
    // One report is produced in preview mode only to read its layout numbers. The document is then
    // discarded and the orientation and database are put back.
    printer().setPreview(true);
    auto probe = CatalogReport(1, QString());
    probe->Produce(printer());
    printer().takeDocument();
    printer().setOrientation(poPORTRAIT);
    const int perPage = rowsPerPage(*probe);
    // Guards against a degenerate layout. Without it, the boundary cases below would not be
    // meaningful.
    QVERIFY(perPage > 10);
    db().reset();

    const int n = pagesFull * perPage + extra;
    QTemporaryDir tables;
    // The tables go into a separate fresh folder. The PDF still goes to dir_.
    test::makeProducts(tables.path(), test::numberedProducts(n));
    PrintCatalog(1, owner_, QString());
    keep(QStringLiteral("products-%1").arg(n));

    const QStringList pages = test::pdfPages(pdf());
    QCOMPARE(pages.size(), pagesFull + (extra > 0 ? 1 : 0));
    QCOMPARE(preview()->pageCount(), pages.size());
    int next = 1;
    for (int p = 0; p < pages.size(); ++p) {
      QVERIFY(pages[p].contains(QStringLiteral("Reporte del catálogo de productos")));
      QVERIFY(pages[p].contains(QStringLiteral("Se encontraron: %1 coincidencias").arg(n)));
      QVERIFY(pages[p].contains(
          QRegularExpression(footerPattern(p + 1), QRegularExpression::MultilineOption)));
      const auto rows = records(pages[p]);
      QCOMPARE(rows.size(), p < pagesFull ? perPage : extra);
      for (const auto& row : rows) {
        QCOMPARE(row.captured(1).toInt(), next);
        // numberedProducts gives record k the key 10000000+k, so record 3 has key 10000003 and the
        // description "Producto 3".
        QCOMPARE(row.captured(2), QString::number(10000000 + next));
        QCOMPARE(row.captured(3), QStringLiteral("Producto %1").arg(next));
        ++next;
      }
    }
    // Every record was printed exactly once and in order across the pages.
    QCOMPARE(next, n + 1);
  }

  // Zero matches still produce one page, carrying the title, count, column header and footer.
  void filterMatchingNothingGivesOnePage() {
    test::makeProducts(dir_->path(), test::numberedProducts(5));
    test::setFilter("CatProdS", "'ZZZ' $ Upper(descrip)");
    PrintCatalog(1, owner_, QStringLiteral("ZZZ"));
    const QStringList pages = test::pdfPages(pdf());
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(QStringLiteral("Se encontraron: 0 coincidencias")));
    QVERIFY(pages[0].contains(
        QRegularExpression(QStringLiteral(R"(Coincidencia\s+Clave\s+Descripción)"))));
    QCOMPARE(records(pages[0]).size(), 0);
    QVERIFY(pages[0].contains(
        QRegularExpression(footerPattern(1), QRegularExpression::MultilineOption)));
    QCOMPARE(preview()->pageCount(), 1);
  }

  void doubleBarSplitsTheTitleLine() {
    test::makeProducts(dir_->path(), test::numberedProducts(2));
    PrintCatalog(1, owner_, QStringLiteral("uno||dos"));
    const QString page = test::pdfPages(pdf()).value(0);
    QVERIFY(!page.contains(QStringLiteral("||")));
    // The part before "||" at the left edge, the rest at the right edge of the same line.
    const QRegularExpression split(
        QStringLiteral(R"(^(\s*)Filtrado por la palabra: "uno(\s+)dos"\s*$)"),
        QRegularExpression::MultilineOption);
    const auto m = split.match(page);
    QVERIFY2(m.hasMatch(), qPrintable(page));
    // More than 20 blanks between the parts shows that "dos" was pushed toward the right edge, not
    // just kept after a space.
    QVERIFY(m.captured(2).size() > 20);
    // Right edge of the block: where the footer ends.
    const QRegularExpression footer(QStringLiteral("^(.*Pág: 1)\\s*$"),
                                    QRegularExpression::MultilineOption);
    const int footerEnd = footer.match(page).captured(1).size();
    const int titleEnd = m.capturedEnd(0) - m.capturedStart(0);
    // Both captures start at the line start, so their lengths compare where the title and the
    // footer end. Those ends must agree within two characters.
    QVERIFY2(std::abs(titleEnd - footerEnd) <= 2, qPrintable(page));
  }

  void wideReportIsLandscapeUntilThePreviewCloses() {
    test::makeBanks(dir_->path(), {{"002", "BNM840515VB1", "Banco Nacional de México, S.A."},
                                   {"006", "BNC8507311M4", "Banco Nacional de Comercio Exterior"},
                                   {"009", "BNO670315CD0", "Banco de Obras & Servicios"}});
    QCOMPARE(printer().orientation(), poPORTRAIT);
    PrintCatalog(3, owner_, QStringLiteral("Banco"));
    keep(QStringLiteral("banks"));
    QCOMPARE(QString::fromStdString(db().alias()), QStringLiteral("CatBancos"));
    const auto sizes = test::pdfPageSizes(pdf());
    QCOMPARE(sizes.size(), size_t(1));
    // 792 by 612 points is Letter (8.5 by 11 inches at 72 points) turned sideways.
    QCOMPARE(qRound(sizes[0].width()), 792);  // Letter, landscape
    QCOMPARE(qRound(sizes[0].height()), 612);
    // Landscape stays set while the preview is open. It reverts only when the preview closes.
    QCOMPARE(printer().orientation(), poLANDSCAPE);

    const QString page = test::pdfPages(pdf()).value(0);
    QVERIFY(page.contains(QStringLiteral("Reporte del catálogo de bancos")));
    QVERIFY(page.contains(QRegularExpression(
        QStringLiteral(R"(Coincidencia\s+Clave Banxico\s+RFC Banco\s+Nombre)"))));
    // Banks stand in name order.
    const QRegularExpression row(
        QStringLiteral(R"(^\s*1\s+009\s+BNO670315CD0\s+Banco de Obras & Servicios)"),
        QRegularExpression::MultilineOption);
    QVERIFY2(page.contains(row), qPrintable(page));
    QVERIFY(
        page.contains(QRegularExpression(footerPattern(1), QRegularExpression::MultilineOption)));

    preview()->close();
    QCOMPARE(printer().orientation(), poPORTRAIT);
  }

  void stopButtonEndsWithThePagesSoFar() {
    test::makeProducts(dir_->path(), test::numberedProducts(200));
    uint32_t stoppedAt = 0;
    bool ownerDisabled = false;
    QStringList dialogTexts;
    QTimer watch;
    // With a zero interval the timer fires on each pass of the event loop, which runs while the
    // progress dialog is up.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
      auto* dialog = owner_->findChild<ProgressDialog*>();
      // A nonzero stoppedAt means the stop was already clicked, so the rest runs only once.
      if (!dialog || !dialog->isVisible() || stoppedAt) return;
      auto* pages = dialog->findChild<QLabel*>(QStringLiteral("pages"));
      // Waits until the dialog reports page 2, so the stop lands after a first full page.
      if (!pages || pages->text() != QStringLiteral("2")) return;
      ownerDisabled = !owner_->isEnabled();
      for (QLabel* l : dialog->findChildren<QLabel*>()) dialogTexts << l->text();
      dialogTexts << dialog->findChild<QPushButton*>(QStringLiteral("stop"))->text();
      QDir().mkpath(QStringLiteral(QUARVEL_PAGES_DIR));
      dialog->grab().save(QStringLiteral(QUARVEL_PAGES_DIR "/progress.png"));
      // Read before the click. The last record on page 2 must carry this key position.
      stoppedAt = db().keyPosition();  // the record whose turn it is
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("stop")), Qt::LeftButton);
    });
    watch.start();
    PrintCatalog(1, owner_, QString());
    watch.stop();

    QVERIFY(stoppedAt > 0);
    QVERIFY(ownerDisabled);
    QVERIFY(owner_->isEnabled());
    QVERIFY(dialogTexts.contains(QStringLiteral("Documento:")));
    QVERIFY(dialogTexts.contains(QStringLiteral("Página actual:")));
    QVERIFY(dialogTexts.contains(
        QStringLiteral("Quarvel informe de resultados Productos y Servicios")));
    QVERIFY(dialogTexts.contains(QStringLiteral("Parar impresión")));
    const QStringList pages = test::pdfPages(pdf());
    // Stopping keeps the pages made so far: two pages, not the full 200-record report.
    QCOMPARE(pages.size(), 2);
    QCOMPARE(preview()->pageCount(), 2);
    const auto rows = records(pages[1]);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last().captured(1).toUInt(), stoppedAt);
    QVERIFY(pages[1].contains(
        QRegularExpression(footerPattern(2), QRegularExpression::MultilineOption)));
  }

  void reportWithoutColumnsDoesNothing() {
    test::makeProducts(dir_->path(), test::numberedProducts(1));
    TReport r;
    r.Create();
    r.lPreview = true;
    r.oParent = owner_;
    // A report created with no columns returns false from Run. It opens no preview and writes no
    // PDF.
    QVERIFY(!r.Run());
    QVERIFY(!preview());
    QVERIFY(!QFile::exists(pdf()));
  }

  void otherPagesDoNothing() {
    test::makeProducts(dir_->path(), test::numberedProducts(1));
    // Catalog numbers 4 and 0 produce neither a preview nor a PDF.
    PrintCatalog(4, owner_, QString());
    PrintCatalog(0, owner_, QString());
    QVERIFY(!preview());
    QVERIFY(!QFile::exists(pdf()));
  }

  void groupedPageNumbers() {
    QCOMPARE(ProgressDialog::groupedNumber(7), QStringLiteral("7"));
    QCOMPARE(ProgressDialog::groupedNumber(999), QStringLiteral("999"));
    // Thousands are grouped with commas, so 1000 becomes "1,000" while 999 stays as it is.
    QCOMPARE(ProgressDialog::groupedNumber(1000), QStringLiteral("1,000"));
    QCOMPARE(ProgressDialog::groupedNumber(123456), QStringLiteral("123,456"));
  }
};

}  // namespace quarvel::report

// QTEST_MAIN builds the application and runs the slots. The moc include is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_MAIN(quarvel::report::PrintTest)
#include "print_test.moc"
