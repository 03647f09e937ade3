// The export command end to end, offscreen: every workbook it writes is read back with
// openpyxl (read_workbook.py) and checked cell by cell as a person would see it in the
// spreadsheet: values, positions, bold, size, fill, merges, alignments and widths.

#include <xlsxwriter.h>

#include <QClipboard>
#include <QDate>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include "fixture.h"
#include "kit/msgbox.h"
#include "report/catalog_report.h"
#include "report/export.h"
#include "report/progress.h"
#include "report/report.h"
#include "report/workbook.h"
#include "tests/support/full_catalogs.h"
#include "tests/support/qt_warnings.h"
#include "tests/support/small_disk.h"
#include "tests/support/workbook_values.h"

namespace quarvel::report {

using test::db;
using test::Row;

namespace {

// Fill that openpyxl reports for the column-title cells, compared as text.
const QString kGrey = QStringLiteral("FFC0C0C0");

// The first python3 on the PATH that has openpyxl: the reader of the workbooks.
QString reader() {
  return quarvel::test::workbookReaderPython();
}

// Runs the reader script on a workbook and parses its JSON; with valuesOnly it passes --values and
// the tests read a "rows" array instead of styled cells. Output that is not JSON throws, so a
// broken reader never looks like an empty sheet.
QJsonObject readBook(const QString& path, bool valuesOnly = false) {
  QStringList args{QStringLiteral(QUARVEL_XLSX_READER)};
  if (valuesOnly) args << QStringLiteral("--values");
  args << path;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(test::run(reader(), args).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError)
    throw std::runtime_error("unreadable reader output: " + error.errorString().toStdString());
  return doc.object();
}

// The first sheet of a workbook as read back.
struct Sheet {
  // Reads the workbook once, and every accessor below looks up that JSON again. A cell that is
  // absent gives an empty object, so its text is "", bold is false and size is 0.
  explicit Sheet(const QString& path) : json(readBook(path)) {}
  QJsonObject json;

  QJsonObject cells() const { return json[QStringLiteral("cells")].toObject(); }
  bool has(const QString& ref) const { return cells().contains(ref); }
  QJsonObject cell(const QString& ref) const { return cells()[ref].toObject(); }
  // Null for a cell the reader lists with a style but no value, as C7 in linesAndTitlesOfAnyCount.
  QJsonValue value(const QString& ref) const { return cell(ref)[QStringLiteral("v")]; }
  QString text(const QString& ref) const { return value(ref).toString(); }
  bool bold(const QString& ref) const { return cell(ref)[QStringLiteral("bold")].toBool(); }
  double size(const QString& ref) const { return cell(ref)[QStringLiteral("size")].toDouble(); }
  QString fill(const QString& ref) const { return cell(ref)[QStringLiteral("fill")].toString(); }
  // "center", "right", or "" when not set.
  QString align(const QString& ref) const { return cell(ref)[QStringLiteral("h")].toString(); }
  QString format(const QString& ref) const { return cell(ref)[QStringLiteral("fmt")].toString(); }
  QString type(const QString& ref) const { return cell(ref)[QStringLiteral("t")].toString(); }
  int maxRow() const { return json[QStringLiteral("max_row")].toInt(); }
  QString maxColumn() const { return json[QStringLiteral("max_column")].toString(); }
  // Merged ranges in the reader's order; the expectations are written in plain string order, where
  // "B11:D11" comes before "B1:D1".
  QStringList merged() const {
    QStringList out;
    for (const QJsonValue& v : json[QStringLiteral("merged")].toArray()) out << v.toString();
    return out;
  }
  QJsonObject column(const QString& letter) const {
    return json[QStringLiteral("columns")].toObject()[letter].toObject();
  }
  double width(const QString& letter) const {
    return column(letter)[QStringLiteral("width")].toDouble();
  }
  // The rows holding a cell, with a value or a style.
  QSet<int> rows() const {
    // Row numbers are taken from references after their one-letter column, so "B11" gives 11; this
    // holds for columns A to Z only.
    QSet<int> out;
    for (const QString& ref : cells().keys()) out << ref.mid(1).toInt();
    return out;
  }
  // References starting with the letter, used to prove that column A holds no cell.
  QStringList inColumn(QChar letter) const {
    QStringList out;
    for (const QString& ref : cells().keys())
      if (ref.startsWith(letter)) out << ref;
    return out;
  }
};

// cellRef('B', 8) gives "B8".
QString cellRef(char column, int row) {
  return QString(QChar(column)) + QString::number(row);
}

// The footer as written today: a time, the date as dd/MM/yyyy escaped for the pattern, and page 0,
// anchored at both ends.
QRegularExpression footerPattern() {
  return QRegularExpression(QStringLiteral(R"(^Emitido a las \d\d:\d\d:\d\d del día: %1 Pág: 0$)")
                                .arg(QRegularExpression::escape(
                                    QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")))));
}

// A fixed-width field's value without the blanks that fill it.
QString withoutFilling(QString text) {
  while (text.endsWith(u' ')) text.chop(1);
  return text;
}

// Units tables take their values in the claveunidad and nombre fields, in that order.
void makeUnits(const QString& dir, const std::vector<Row>& rows) {
  test::makeCatalog(dir, catalog::units(), {"claveunidad", "nombre"}, rows);
}

}  // namespace

// Each test runs with its own temporary folder, home, configuration and scratch folder. Hooks
// stand in for the spreadsheet application, the message boxes and the save dialog, so nothing
// reaches the user's desktop; init sets all of this up and cleanup puts it back.
class ExportTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir* dir_ = nullptr;
  std::unique_ptr<quarvel::test::FullCatalogs> fullCatalogs_;  // for the full-size export
  test::ErrorLog* errors_ = nullptr;
  QMainWindow* owner_ = nullptr;
  QString home_;     // the user's home folder while a test runs
  QString exports_;  // the user's documents folder, where the workbooks go
  QString scratch_;  // the temporary folder, for the library's scratch files
  // TMPDIR, HOME and XDG_CONFIG_HOME as they were before the test; a null value means the variable
  // was unset, and cleanup unsets it again.
  QMap<QByteArray, QByteArray> oldEnv_;
  QStringList opened_;   // workbooks handed to the spreadsheet application
  QString openFailure_;  // what the application hook answers
  // Every message box the code asked for, in order.
  QList<kit::MessageRequest> messages_;
  // Button the message hook answers when the box offers it; otherwise the hook answers Ok.
  QMessageBox::StandardButton answer_ = QMessageBox::Cancel;
  QString suggested_;  // what the save hook was offered
  QString saveTo_;     // what the save hook answers
  // Put on the clipboard before each test; an export must leave it as it was.
  const QString clipText_ = QStringLiteral("copiado antes: 01010101 “ñ”");

  // Products stand on their second record and the banks table is current, so the test can
  // see both come back after the export.
  uint32_t leaveProductsAside() {
    // aliased runs the lambda with CatProdS selected and hands back its result: goTop then skip(1)
    // gives the record number of the second record in the current order. CatBancos is selected
    // afterwards, yet verifyAfterwards then expects CatProdS at this record after the export.
    const uint32_t recno = db().aliased("CatProdS", [] {
      db().goTop();
      db().skip(1);
      return db().recno();
    });
    test::makeBanks(dir_->path(), {{"002", "BNM840515VB1", "Banco Uno"}});
    db().select("CatBancos");
    return recno;
  }

  void verifyAfterwards(const char* alias, uint32_t recno) {
    // After an export, the catalog's alias is current at the saved record, the owner window is
    // enabled again and the clipboard is unchanged.
    QCOMPARE(QString::fromStdString(db().alias()), QString::fromLatin1(alias));
    QCOMPARE(db().recno(), recno);
    QVERIFY(owner_->isEnabled());
    QCOMPARE(QGuiApplication::clipboard()->text(), clipText_);
  }

  // The one workbook handed over: in the documents folder, named after the catalog (or the
  // job) and the minute it was made.
  QString openedBook(const QString& bookName) {
    // Throws because QVERIFY returns from a void function and cannot be used in one returning a
    // value; the exception fails the test.
    if (opened_.size() != 1) throw std::runtime_error("not exactly one workbook opened");
    const QFileInfo book(opened_[0]);
    // The workbook must lie directly in exports_, and its file name must match bookPattern for
    // that name.
    if (book.path() != exports_ || !book.fileName().contains(bookPattern(bookName)))
      throw std::runtime_error("unexpected workbook path " + opened_[0].toStdString());
    return opened_[0];
  }

  // Whole file name: the book name, " - ", the time as yyyy-MM-dd hh.mm, an optional suffix such
  // as " (2)", then .xlsx. The names are escaped so their characters match literally.
  static QRegularExpression bookPattern(const QString& bookName, const QString& suffix = {}) {
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(bookName) +
                              QStringLiteral(R"( - \d{4}-\d\d-\d\d \d\d\.\d\d)") +
                              QRegularExpression::escape(suffix) + QStringLiteral(R"(\.xlsx$)"));
  }

  QStringList leftIn(const QString& folder) const {
    // Hidden entries are listed too, so a leftover dot-file still counts; . and .. do not.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  // The home folder and the desktop's configuration of folders, both the test's own.
  void setHome(const QString& home, const QString& documentsLine = {}) {
    qputenv("HOME", QFile::encodeName(home));
    const QString config = dir_->filePath(QStringLiteral("config"));
    // The configuration folder is emptied on every call, so a documents line from an earlier call
    // never remains; without a line, the default Documents folder applies.
    QDir(config).removeRecursively();
    QDir().mkpath(config);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    if (!documentsLine.isEmpty()) {
      QFile dirs(QDir(config).filePath(QStringLiteral("user-dirs.dirs")));
      if (!dirs.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write user-dirs");
      dirs.write(documentsLine.toUtf8() + "\n");
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    quarvel::test::failOnQtWarnings();
    // Spanish messages, which the tests compare word for word.
    qputenv("LANGUAGE", "es");
  }

  void init() {
    dir_ = new QTemporaryDir;
    errors_ = new test::ErrorLog;
    db().reset();
    home_ = dir_->filePath(QStringLiteral("home"));
    exports_ = QDir(home_).filePath(QStringLiteral("Documents"));
    scratch_ = dir_->filePath(QStringLiteral("tmp"));
    QDir().mkpath(home_);
    QDir().mkpath(scratch_);
    // The old values are saved before any of them is changed, so cleanup can restore what the
    // process had.
    for (const char* name : {"TMPDIR", "HOME", "XDG_CONFIG_HOME"}) oldEnv_[name] = qgetenv(name);
    qputenv("TMPDIR", QFile::encodeName(scratch_));
    setHome(home_);
    opened_.clear();
    openFailure_.clear();
    messages_.clear();
    answer_ = QMessageBox::Cancel;
    suggested_.clear();
    saveTo_.clear();
    // Records each workbook handed over and answers openFailure_; an empty answer means it opened.
    SetOpenWorkbookHook([this](const QString& path) {
      opened_ << path;
      return openFailure_;
    });
    // Records each box and answers answer_ only when the box offers that button.
    kit::SetMessageHook([this](const kit::MessageRequest& r) {
      messages_ << r;
      return r.buttons.testFlag(answer_) ? answer_ : QMessageBox::Ok;
    });
    // Records the offered name and answers saveTo_; an empty answer stands for a cancelled dialog.
    SetSaveWorkbookHook([this](QWidget*, const QString& suggested) {
      suggested_ = suggested;
      return saveTo_;
    });
    QGuiApplication::clipboard()->setText(clipText_);
    // A shown main window serves as parent; the tests check that the export disables it while
    // running and enables it again.
    owner_ = new QMainWindow;
    owner_->resize(1000, 700);
    owner_->show();
  }

  void cleanup() {
    // Any error logged during the test fails it.
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
    delete owner_;
    // Empty hooks, so no later test sees this test's lambdas, which capture this object.
    SetOpenWorkbookHook({});
    SetSaveWorkbookHook({});
    kit::SetMessageHook({});
    for (auto it = oldEnv_.cbegin(); it != oldEnv_.cend(); ++it) {
      if (it.value().isNull())
        qunsetenv(it.key().constData());
      else
        qputenv(it.key().constData(), it.value());
    }
    db().reset();
    fullCatalogs_.reset();
    // The library's scratch files go with the export.
    const QStringList scratchLeft = leftIn(scratch_);
    delete errors_;
    delete dir_;
    // The list is taken before the folders are deleted and compared after, so a failed comparison,
    // which returns at once, still leaves nothing behind.
    QCOMPARE(scratchLeft, QStringList());
  }

  void filteredProductsSheet() {
    test::makeProducts(dir_->path(), test::productsWithCebolla());
    test::setFilter("CatProdS", "'CEBOLLA' $ Upper(descrip)");
    const uint32_t recno = leaveProductsAside();

    // Page 1 is products; the word passed is the one shown in the filter line B3.
    QVERIFY(ExportCatalog(1, owner_, QStringLiteral("CEBOLLA")));
    verifyAfterwards("CatProdS", recno);
    QVERIFY(messages_.isEmpty());
    const Sheet s(openedBook(QStringLiteral("Catálogo de productos")));

    // One sheet, named after the catalog.
    QCOMPARE(s.json[QStringLiteral("sheets")].toArray(),
             QJsonArray({QStringLiteral("Productos y Servicios")}));
    // Header and title rows, merged row by row across B to D with the empty row under them, and
    // the footer's row.
    QCOMPARE(s.merged(), QStringList({"B11:D11", "B1:D1", "B2:D2", "B3:D3", "B4:D4", "B5:D5"}));
    QCOMPARE(s.text("B1"),
             QStringLiteral("Reporte del catálogo de productos y servicios para CFDI 3.3"));
    QCOMPARE(s.align("B1"), QStringLiteral("center"));
    QVERIFY(!s.bold("B1"));
    QVERIFY(s.value("B2").isNull());
    QCOMPARE(s.text("B3"), QStringLiteral("Filtrado por la palabra: \"CEBOLLA\""));
    QVERIFY(s.bold("B3"));
    QCOMPARE(s.align("B3"), QString());
    QCOMPARE(s.text("B4"), QStringLiteral("Se encontraron: 3 coincidencias"));
    QVERIFY(!s.bold("B4"));

    // Column titles: bold, size 8, light grey, each with its column's alignment.
    const QStringList titles = {"Coincidencia", "Clave", "Descripción"};
    const QStringList aligns = {"center", "center", ""};
    for (int k = 0; k < 3; ++k) {
      const QString ref = cellRef(char('B' + k), 6);
      QCOMPARE(s.text(ref), titles[k]);
      QVERIFY(s.bold(ref));
      QCOMPARE(s.size(ref), 8.0);
      QCOMPARE(s.fill(ref), kGrey);
      QCOMPARE(s.align(ref), aligns[k]);
    }

    // One row per record from row 8, in key order; texts without the blanks that fill the
    // field, key positions are plain-digit numbers.
    const QStringList keys = {"50131700", "50131701", "50131702"};
    const QStringList names = {"Cebollas", "CEBOLLA BLANCA", "Pan & cebolla"};
    for (int i = 0; i < 3; ++i) {
      // Records start at row 8, after the titles in row 6 and the empty row 7; the key position in
      // B is the number 1, 2 or 3 with format "0".
      const int row = 8 + i;
      QCOMPARE(s.value(cellRef('B', row)).toDouble(), double(i + 1));
      QCOMPARE(s.type(cellRef('B', row)), QStringLiteral("n"));
      QCOMPARE(s.format(cellRef('B', row)), QStringLiteral("0"));
      QCOMPARE(s.text(cellRef('C', row)), keys[i]);
      QCOMPARE(s.type(cellRef('C', row)), QStringLiteral("s"));
      QCOMPARE(s.text(cellRef('D', row)), names[i]);
      QVERIFY(!s.bold(cellRef('D', row)));
      QCOMPARE(s.align(cellRef('C', row)), QString());
    }
    // The footer under the last record, right-aligned in B, page 0.
    QVERIFY2(s.text("B11").contains(footerPattern()), qPrintable(s.text("B11")));
    QCOMPARE(s.align("B11"), QStringLiteral("right"));
    // Footer row 11 is 8 plus the three records; rows 5 and 7 hold nothing, so they are absent
    // from rows().
    QCOMPARE(s.maxRow(), 11);
    QCOMPARE(s.maxColumn(), QStringLiteral("D"));
    QCOMPARE(s.rows(), QSet<int>({1, 2, 3, 4, 6, 8, 9, 10, 11}));

    // Column A narrow, bold and empty; the others fitted to what they show.
    QVERIFY(s.width("A") > 0 && s.width("A") < 1);
    QVERIFY(s.column("A")[QStringLiteral("bold")].toBool());
    QVERIFY(s.inColumn(u'A').isEmpty());
    // The key positions' column fits its numbers, not the footer that spans the columns.
    QVERIFY2(s.width("B") >= 2 && s.width("B") < 15, qPrintable(QString::number(s.width("B"))));
    QVERIFY(s.width("C") >= 8 && s.width("C") < 20);
    QVERIFY(s.width("D") >= names[1].size() && s.width("D") < 40);
  }

  // One row per catalog page: the job name and preview flag of its report definition, the workbook
  // and sheet names, and what its header, titles and first record show.
  void everyPage_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("bookName");
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("aligns");
    QTest::addColumn<QStringList>("firstRow");  // after the key position
    QTest::newRow("products") << 1 << "Quarvel informe de resultados"
                              << "Catálogo de productos"
                              << "Productos y Servicios" << false
                              << "Reporte del catálogo de productos y servicios para CFDI 3.3"
                              << QStringList{"Coincidencia", "Clave", "Descripción"}
                              << QStringList{"center", "center", ""}
                              << QStringList{"10101501", QStringLiteral("Gatos vivos")};
    QTest::newRow("units") << 2 << "Quarvel informe de resultados Unidades de Medida"
                           << "Catálogo de unidades de medida"
                           << "Unidades de medida" << true
                           << "Reporte del catálogo de unidades de media para CFDI 3.3"
                           << QStringList{"Coincidencia", "Clave", "Descripción"}
                           << QStringList{"center", "center", ""}
                           << QStringList{"H87", QStringLiteral("Pieza")};
    QTest::newRow("banks") << 3 << "Quarvel informe de resultados catálogo bancos"
                           << "Catálogo de bancos"
                           << "Bancos" << true << "Reporte del catálogo de bancos"
                           << QStringList{"Coincidencia", "Clave Banxico", "RFC Banco", "Nombre"}
                           << QStringList{"center", "center", "", ""}
                           << QStringList{"006", "BNC8507311M4",
                                          QStringLiteral("Banco de Comercio Exterior")};
  }

  void everyPage() {
    QFETCH(int, page);
    QFETCH(QString, jobName);
    QFETCH(QString, bookName);
    QFETCH(QString, sheetName);
    QFETCH(bool, preview);
    QFETCH(QString, header);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, aligns);
    QFETCH(QStringList, firstRow);

    test::makeProducts(dir_->path(), {{"10101502", "Perros vivos"}, {"10101501", "Gatos vivos"}});
    makeUnits(dir_->path(), {{"KGM", "Kilogramo"}, {"H87", "Pieza"}});
    test::makeBanks(dir_->path(), {{"002", "BNM840515VB1", "Banco Nacional de México"},
                                   {"006", "BNC8507311M4", "Banco de Comercio Exterior"}});
    // The exported catalog is left at its last record and another table is selected, so the test
    // sees the export restore both.
    const char* alias = page == 1 ? "CatProdS" : page == 2 ? "CatUnids" : "CatBancos";
    const uint32_t recno = db().aliased(alias, [] {
      db().goBottom();
      return db().recno();
    });
    db().select(page == 1 ? "CatBancos" : "CatProdS");

    // ExportReport only builds the page's report definition; its job name and preview flag are
    // checked before the export itself.
    auto definition = ExportReport(page, QString());
    QCOMPARE(definition->cJobName, jobName);
    QCOMPARE(definition->lPreview, preview);
    QVERIFY(ExportCatalog(page, owner_, QString()));
    verifyAfterwards(alias, recno);
    const Sheet s(openedBook(bookName));
    QCOMPARE(s.json[QStringLiteral("sheets")].toArray(), QJsonArray({sheetName}));

    // The last column follows the title count: B plus three titles ends at D, and four end at E.
    const char last = char('A' + titles.size());
    QStringList merges;
    // Rows 1 to 5 and the footer in row 10, which is 8 plus the two records, are merged across the
    // columns; the list is sorted as plain strings before the comparison.
    for (int row : {1, 2, 3, 4, 5, 10})
      merges << QStringLiteral("B%1:%2%3").arg(row).arg(QChar(last)).arg(row);
    merges.sort();
    QCOMPARE(s.merged(), merges);
    QCOMPARE(s.maxColumn(), QString(QChar(last)));
    QCOMPARE(s.text("B1"), header);
    QCOMPARE(s.text("B3"), QStringLiteral("Filtrado por la palabra: \"\""));
    QCOMPARE(s.text("B4"), QStringLiteral("Se encontraron: 2 coincidencias"));
    for (int k = 0; k < titles.size(); ++k) {
      const QString ref = cellRef(char('B' + k), 6);
      QCOMPARE(s.text(ref), titles[k]);
      QCOMPARE(s.align(ref), aligns[k]);
      QCOMPARE(s.fill(ref), kGrey);
    }
    // B8 and B9 hold key positions 1 and 2; firstRow holds the first record's texts from column C
    // on.
    QCOMPARE(s.value("B8").toDouble(), 1.0);
    for (int k = 0; k < firstRow.size(); ++k)
      QCOMPARE(s.text(cellRef(char('C' + k), 8)), firstRow[k]);
    QCOMPARE(s.value("B9").toDouble(), 2.0);
    QVERIFY(s.text("B10").contains(footerPattern()));
    QCOMPARE(s.maxRow(), 10);
  }

  // Non-ASCII letters, typographic quotes and symbols must arrive unchanged, both in the cells and
  // in the filter line.
  void textsKeepTheirCharacters() {
    const QString ohm = QStringLiteral("Resistencia de 10 Ω “fina” ‘b’ — ñandú");
    const QString blanks = QStringLiteral("Acción con blancos   ");
    test::makeProducts(dir_->path(),
                       {{"01010101", ohm.toStdString()}, {"50131700", blanks.toStdString()}});
    QVERIFY(ExportCatalog(1, owner_, QStringLiteral("ÑANDÚ “Ω”")));
    const Sheet s(openedBook(QStringLiteral("Catálogo de productos")));
    QCOMPARE(s.text("B3"), QStringLiteral("Filtrado por la palabra: \"ÑANDÚ “Ω”\""));
    // A key with leading zeros stays text, digit for digit.
    QCOMPARE(s.text("C8"), QStringLiteral("01010101"));
    QCOMPARE(s.type("C8"), QStringLiteral("s"));
    QCOMPARE(s.text("D8"), ohm);
    // Blanks at the end of a fixed-width field are its filling, whoever typed them.
    QCOMPARE(s.text("D9"), QStringLiteral("Acción con blancos"));
    QCOMPARE(QGuiApplication::clipboard()->text(), clipText_);
  }

  // With no record passing the filter, the footer takes row 8, where the first record would be;
  // six merges remain: rows 1 to 5 and the footer.
  void filterMatchingNothingPutsTheFooterInRow8() {
    test::makeProducts(dir_->path(), test::numberedProducts(5));
    test::setFilter("CatProdS", "'ZZZ' $ Upper(descrip)");
    QVERIFY(ExportCatalog(1, owner_, QStringLiteral("ZZZ")));
    QCOMPARE(QString::fromStdString(db().alias()), QStringLiteral("CatProdS"));
    const Sheet s(openedBook(QStringLiteral("Catálogo de productos")));
    QCOMPARE(s.text("B4"), QStringLiteral("Se encontraron: 0 coincidencias"));
    QCOMPARE(s.text("D6"), QStringLiteral("Descripción"));
    QVERIFY(s.text("B8").contains(footerPattern()));
    QCOMPARE(s.align("B8"), QStringLiteral("right"));
    QCOMPARE(s.maxRow(), 8);
    QCOMPARE(s.rows(), QSet<int>({1, 2, 3, 4, 6, 8}));
    QCOMPARE(s.merged().size(), 6);
  }

  void stopButtonKeepsTheRowsSoFar() {
    test::makeProducts(dir_->path(), test::numberedProducts(300));
    // Key position of the record whose turn it was when stop was clicked; it stays 0 until then,
    // which also keeps the watch from clicking twice.
    uint32_t stoppedAt = 0;
    bool ownerDisabled = false;
    bool picture = false;
    QStringList texts;
    QTimer watch;
    // An interval of 0 fires at each pass of the event loop, so the check runs while ExportCatalog
    // is still working.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
      auto* dialog = owner_->findChild<ProgressDialog*>();
      // Waits until the dialog is visible and at least 40 records are done, so the stop comes in
      // the middle of the export.
      if (!dialog || !dialog->isVisible() || stoppedAt || db().keyPosition() < 40) return;
      ownerDisabled = !owner_->isEnabled();
      for (QLabel* l : dialog->findChildren<QLabel*>()) {
        texts << l->text();
        picture = picture || !l->pixmap().isNull();
      }
      for (QGroupBox* g : dialog->findChildren<QGroupBox*>()) texts << g->title();
      auto* stop = dialog->findChild<QPushButton*>(QStringLiteral("stop"));
      texts << stop->text();
      stoppedAt = db().keyPosition();  // the record whose turn it is
      QTest::mouseClick(stop, Qt::LeftButton);
    });
    watch.start();
    QVERIFY(ExportCatalog(1, owner_, QString()));
    watch.stop();

    // The stop came at or after record 40 and before the last of the 300 records.
    QVERIFY(stoppedAt >= 40 && stoppedAt < 300);
    QVERIFY(ownerDisabled);
    QVERIFY(owner_->isEnabled());
    QVERIFY(picture);
    for (const char* t :
         {"Imprimiendo", "Documento:", "Quarvel informe de resultados", "Parar impresión"})
      QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
    QVERIFY(!texts.contains(QStringLiteral("Página actual:")));

    // The records up to the one whose turn it was, then the footer.
    const Sheet s(openedBook(QStringLiteral("Catálogo de productos")));
    // Rows from 8 on hold records 1 to stoppedAt, then the footer; with stoppedAt 40, the records
    // fill rows 8 to 47 and the footer is in row 48. Keys are 10000000 plus the record's number.
    const int footer = 8 + int(stoppedAt);
    for (int row = 8; row < footer; ++row) {
      QCOMPARE(s.value(cellRef('B', row)).toInt(), row - 7);
      QCOMPARE(s.text(cellRef('C', row)), QString::number(10000000 + row - 7));
    }
    QVERIFY(s.text(cellRef('B', footer)).contains(footerPattern()));
    QCOMPARE(s.maxRow(), footer);
  }

  // Builds a report by hand with three header lines, one title, two footers, and columns with two
  // titles and one title, then checks where each lands.
  void linesAndTitlesOfAnyCount() {
    test::makeProducts(dir_->path(), test::numberedProducts(3));
    db().select("CatProdS");
    db().goTop();
    TReport r;
    r.oHeader = TRptLine::Create({"Uno", "Dos", "Tres"}, taCENTER, 'h');
    r.oTitle = TRptLine::Create({"Solo"}, taRIGHT, 't');
    r.oFooter = TRptLine::Create({"Pie uno", "Pie dos"}, taLEFT, 'f');
    r.cJobName = QStringLiteral("Prueba: uno/dos");
    r.oParent = owner_;
    // A column with two title lines makes two title rows, and the key column's second title cell
    // is written empty but styled.
    TRptColumn* position = r.AddColumn();
    position->aTitle = {"Arriba", "Abajo"};
    position->aData = {[] { return db().keyPosition(); }};
    position->nAlignment = taRIGHT;
    position->Create();
    TRptColumn* key = r.AddColumn();
    key->aTitle = {"Clave"};
    key->aData = {[] { return db().read("clave"); }};
    key->Create();
    QVERIFY(r.ToExcel());

    // Characters no file name takes are replaced in the file's name, those no sheet name takes
    // in the sheet's.
    const Sheet s(openedBook(QStringLiteral("Prueba_ uno_dos")));
    QCOMPARE(s.json[QStringLiteral("sheets")].toArray(),
             QJsonArray({QStringLiteral("Prueba uno dos")}));
    // Header rows 1 to 3, title row 4, empty row 5 and footer rows 12 and 13 are merged across B
    // to C; rows 6 and 7 hold titles, row 8 is empty, and the records take rows 9 to 11.
    QCOMPARE(s.merged(),
             QStringList({"B12:C12", "B13:C13", "B1:C1", "B2:C2", "B3:C3", "B4:C4", "B5:C5"}));
    QCOMPARE(s.text("B1"), QStringLiteral("Uno"));
    QCOMPARE(s.text("B3"), QStringLiteral("Tres"));
    QCOMPARE(s.align("B3"), QStringLiteral("center"));
    QCOMPARE(s.text("B4"), QStringLiteral("Solo"));
    QVERIFY(s.bold("B4"));
    QCOMPARE(s.align("B4"), QStringLiteral("right"));
    // Two rows of column titles; the column with one title is filled in both.
    QCOMPARE(s.text("B6"), QStringLiteral("Arriba"));
    QCOMPARE(s.text("B7"), QStringLiteral("Abajo"));
    QCOMPARE(s.align("B7"), QStringLiteral("right"));
    QCOMPARE(s.text("C6"), QStringLiteral("Clave"));
    QVERIFY(s.has("C7"));
    QVERIFY(s.value("C7").isNull());
    QCOMPARE(s.fill("C7"), kGrey);
    QVERIFY(s.bold("C7"));
    // An empty row, the records, the footer texts one per row.
    QCOMPARE(s.value("B9").toInt(), 1);
    QCOMPARE(s.text("C11"), QStringLiteral("10000003"));
    QCOMPARE(s.text("B12"), QStringLiteral("Pie uno"));
    QCOMPARE(s.text("B13"), QStringLiteral("Pie dos"));
    QCOMPARE(s.align("B13"), QString());
    QCOMPARE(s.maxRow(), 13);
    QCOMPARE(s.rows(), QSet<int>({1, 2, 3, 4, 6, 7, 9, 10, 11, 12, 13}));
    // ToExcel, called directly, leaves the table past its last record.
    QVERIFY(db().eof());

    // A single column: nothing to merge, the texts still go to column B.
    opened_.clear();
    // Back to the first record, since the first export left the table at its end.
    db().goTop();
    TReport one;
    one.oHeader = TRptLine::Create({"Cabecera"}, taCENTER, 'h');
    one.cJobName = QStringLiteral("Una columna");
    one.oParent = owner_;
    TRptColumn* only = one.AddColumn();
    only->aTitle = {"Clave"};
    only->aData = {[] { return db().read("clave"); }};
    only->Create();
    QVERIFY(one.ToExcel());
    const Sheet single(openedBook(QStringLiteral("Una columna")));
    QVERIFY(single.merged().isEmpty());
    QCOMPARE(single.json[QStringLiteral("sheets")].toArray(),
             QJsonArray({QStringLiteral("Una columna")}));
    QCOMPARE(single.text("B1"), QStringLiteral("Cabecera"));
    QCOMPARE(single.text("B4"), QStringLiteral("Clave"));
    QCOMPARE(single.text("B6"), QStringLiteral("10000001"));
    QCOMPARE(single.maxRow(), 8);  // three records; the empty footer writes nothing
  }

  // answer is the button taken in the first box, saveTo is the save dialog's answer, boxes is the
  // count of message boxes, and moved says whether the workbook ends up at saveTo.
  void excelNotAvailable_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveTo");  // relative to the test folder; "" declines
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("moved");
    QTest::newRow("not saved elsewhere") << int(QMessageBox::Cancel) << "" << 1 << false;
    QTest::newRow("save dialog cancelled") << int(QMessageBox::Save) << "" << 1 << false;
    QTest::newRow("saved elsewhere") << int(QMessageBox::Save) << "elegido.xlsx" << 1 << true;
    // The folder no/existe does not exist under the test folder, so the move fails, a second box
    // says why, and the workbook stays where it was made.
    QTest::newRow("saving fails") << int(QMessageBox::Save) << "no/existe/libro.xlsx" << 2 << false;
  }

  // No application opens the workbook: it stays in the documents folder, the user is told
  // where, and may move it to a folder of their choice.
  void excelNotAvailable() {
    QFETCH(int, answer);
    QFETCH(QString, saveTo);
    QFETCH(int, boxes);
    QFETCH(bool, moved);
    test::makeProducts(dir_->path(), test::numberedProducts(4));
    const uint32_t recno = leaveProductsAside();
    openFailure_ = QStringLiteral("no application opens .xlsx files");
    answer_ = QMessageBox::StandardButton(answer);
    // A relative answer is made absolute under the test folder; an empty one stays empty, a
    // declined save dialog.
    saveTo_ = saveTo.isEmpty() ? QString() : dir_->filePath(saveTo);

    // The export answers false when no application opened the workbook, even when the user then
    // moved it.
    QVERIFY(!ExportCatalog(1, owner_, QString()));
    verifyAfterwards("CatProdS", recno);
    const QString book = openedBook(QStringLiteral("Catálogo de productos"));
    QCOMPARE(messages_.size(), boxes);
    QVERIFY(messages_[0].text.startsWith(
        QStringLiteral("ERROR! Excel not available. [no application opens .xlsx files]\n")));
    QVERIFY2(messages_[0].text.contains(book), qPrintable(messages_[0].text));
    QVERIFY(messages_[0].buttons.testFlag(QMessageBox::Save));
    if (answer == QMessageBox::Save) {
      // An absolute name in a folder that exists: the workbook's own.
      QCOMPARE(suggested_, book);
      QVERIFY(QFileInfo(suggested_).isAbsolute());
      QVERIFY(QFileInfo(QFileInfo(suggested_).path()).isDir());
    }
    if (boxes == 2)
      QVERIFY2(messages_[1].text.contains(QRegularExpression(QStringLiteral(
                   R"(^No se pudo escribir el libro ".+libro\.xlsx": la carpeta no existe$)"))),
               qPrintable(messages_[1].text));
    // The workbook is in one place, complete: where the user moved it, or where it was made.
    QCOMPARE(QFile::exists(book), !moved);
    QCOMPARE(QFile::exists(saveTo_), moved);
    // The documents folder holds the workbook only when it was not moved.
    QCOMPARE(leftIn(exports_), moved ? QStringList() : QStringList{QFileInfo(book).fileName()});
    const Sheet s(moved ? saveTo_ : book);
    // Four records in rows 8 to 11 and the footer in row 12 show that the workbook is complete
    // wherever it is.
    QCOMPARE(s.text("C11"), QStringLiteral("10000004"));
    QVERIFY(s.text("B12").contains(footerPattern()));
  }

  // Where the workbook cannot be written, the user is told why in words, and nothing is left.
  void unwritableFolder() {
    test::makeProducts(dir_->path(), test::numberedProducts(4));
    const uint32_t recno = leaveProductsAside();
    // Neither the documents folder nor the home folder can take a file: a file has the home
    // folder's name.
    const QString blocked = dir_->filePath(QStringLiteral("blocked"));
    // A file named blocked becomes HOME, so neither home nor its Documents folder can be a folder.
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    setHome(blocked);

    QVERIFY(!ExportCatalog(1, owner_, QString()));
    verifyAfterwards("CatProdS", recno);
    // Nothing was written, so nothing is handed to the application, and the one box offers only
    // Ok.
    QVERIFY(opened_.isEmpty());
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].text.contains(QRegularExpression(
                 QStringLiteral(R"(^No se pudo escribir el libro ".+": la carpeta no existe$)"))),
             qPrintable(messages_[0].text));
    QCOMPARE(messages_[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The blocking file is still empty: the export wrote nothing into it.
    QCOMPARE(QFileInfo(blocked).size(), 0);
  }

  // documentsLine goes into user-dirs.dirs, blockedBy names a file made where the documents folder
  // would be, and expected is the folder DocumentsFolder must give.
  void workbookFolder_data() {
    QTest::addColumn<QString>("documentsLine");  // of the desktop's folder configuration
    QTest::addColumn<QString>("blockedBy");      // a file in the documents folder's place
    QTest::addColumn<QString>("expected");       // under the home folder; "" the home itself
    QTest::newRow("default, missing") << ""
                                      << ""
                                      << "Documents";
    QTest::newRow("configured, missing") << R"(XDG_DOCUMENTS_DIR="$HOME/Mis documentos")"
                                         << ""
                                         << "Mis documentos";
    QTest::newRow("cannot be made") << R"(XDG_DOCUMENTS_DIR="$HOME/Docs")"
                                    << "Docs"
                                    << "";
  }

  void workbookFolder() {
    QFETCH(QString, documentsLine);
    QFETCH(QString, blockedBy);
    QFETCH(QString, expected);
    setHome(home_, documentsLine);
    if (!blockedBy.isEmpty()) {
      // Opening for writing creates the empty file, which is closed when the block ends.
      QFile file(QDir(home_).filePath(blockedBy));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // In the "cannot be made" row, the file Docs stands in the way, and the home folder itself is
    // expected.
    const QString folder = expected.isEmpty() ? home_ : QDir(home_).filePath(expected);
    // The folder does not exist beforehand, so DocumentsFolder must make it.
    QVERIFY(expected.isEmpty() || !QFileInfo::exists(folder));
    QCOMPARE(DocumentsFolder(), folder);
    QVERIFY(QFileInfo(folder).isDir());

    // The export puts its workbook there.
    exports_ = folder;
    test::makeProducts(dir_->path(), test::numberedProducts(2));
    QVERIFY(ExportCatalog(1, owner_, QString()));
    QVERIFY(QFileInfo(openedBook(QStringLiteral("Catálogo de productos"))).isFile());
  }

  // A name already taken is never replaced: the next free one is used.
  void uniqueName() {
    test::makeProducts(dir_->path(), test::numberedProducts(2));
    QVERIFY(QDir().mkpath(exports_));
    // Taken for this minute and the next, so the minute may turn while the export runs.
    const QDateTime now = QDateTime::currentDateTime();
    // Both names are taken, so whichever of the two minutes the export uses for its file name, the
    // plain name is taken and " (2)" is the first free one.
    for (const QDateTime& t : {now, now.addSecs(60)}) {
      QFile taken(QDir(exports_).filePath(QStringLiteral("Catálogo de productos - ") +
                                          t.toString(QStringLiteral("yyyy-MM-dd hh.mm")) +
                                          QStringLiteral(".xlsx")));
      QVERIFY(taken.open(QIODevice::WriteOnly));
      taken.write("taken");
    }
    QVERIFY(ExportCatalog(1, owner_, QString()));
    QCOMPARE(opened_.size(), 1);
    QVERIFY2(
        QFileInfo(opened_[0])
            .fileName()
            .contains(bookPattern(QStringLiteral("Catálogo de productos"), QStringLiteral(" (2)"))),
        qPrintable(opened_[0]));
    for (const QString& name : leftIn(exports_)) {
      QFile f(QDir(exports_).filePath(name));
      QVERIFY(f.open(QIODevice::ReadOnly));
      // The files that were already there keep their contents; only the new one differs.
      if (!name.contains(QStringLiteral(" (2)"))) QCOMPARE(f.readAll(), QByteArray("taken"));
    }
    QCOMPARE(Sheet(opened_[0]).text("C8"), QStringLiteral("10000001"));
  }

  // A disk that fills up while the workbook is written is told as such, and no part of the
  // workbook is left. Runs itself again in a mount namespace of its own with a tiny disk.
  void fullDisk() {
    // smallDisk gives the small disk's path only inside the run made for it; otherwise, this test
    // starts that run of itself and reports its result.
    const QString disk = quarvel::test::smallDisk();
    if (disk.isEmpty()) {
      const QString mountPoint = dir_->filePath(QStringLiteral("disk"));
      QVERIFY(QDir().mkpath(mountPoint));
      // The temporary folder has room: only the workbook's own disk fills up.
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      const QString childTemp = dir_->filePath(QStringLiteral("child-tmp"));
      QVERIFY(QDir().mkpath(childTemp));
      // TMPDIR points outside the small disk, so only the workbook's own folder fills up.
      env.insert(QStringLiteral("TMPDIR"), childTemp);
      const quarvel::test::SmallDiskRun run =
          quarvel::test::runOnSmallDisk(QStringLiteral("fullDisk"), mountPoint, env);
      if (!run.made) QSKIP("a small disk cannot be made here");
      QVERIFY2(run.passed, qPrintable(run.output));
      return;
    }
    // HOME on the small disk puts the Documents folder there.
    setHome(disk);
    // 3000 products make a workbook larger than the small disk can take.
    test::makeProducts(dir_->path(), test::numberedProducts(3000));
    QVERIFY(!ExportCatalog(1, owner_, QString()));
    QVERIFY(opened_.isEmpty());
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].text.endsWith(QStringLiteral(": no queda espacio en el disco")),
             qPrintable(messages_[0].text));
    QVERIFY(!messages_[0].text.contains(QStringLiteral("ZIP")));
    // Nothing is left in the documents folder of the full disk.
    QCOMPARE(leftIn(QDir(disk).filePath(QStringLiteral("Documents"))), QStringList());
  }

  // Each row pairs a library error code and an errno with the words WorkbookFailure must give.
  void failureInWords_data() {
    QTest::addColumn<int>("library");
    QTest::addColumn<int>("os");
    QTest::addColumn<QString>("words");
    const QString full = QStringLiteral("no queda espacio en el disco");
    QTest::newRow("zip, disk full") << int(LXW_ERROR_ZIP_FILE_OPERATION) << ENOSPC << full;
    QTest::newRow("zip, quota") << int(LXW_ERROR_ZIP_CLOSE) << EDQUOT << full;
    // Without a system error, a zip failure is told as a failure to write the compressed file, not
    // as a full disk.
    QTest::newRow("zip, no system error")
        << int(LXW_ERROR_ZIP_FILE_OPERATION) << 0
        << QStringLiteral("no se pudo escribir el archivo comprimido");
    QTest::newRow("create, read-only")
        << int(LXW_ERROR_CREATING_XLSX_FILE) << EROFS << QStringLiteral("carpeta de solo lectura");
    QTest::newRow("create, no folder")
        << int(LXW_ERROR_CREATING_XLSX_FILE) << ENOENT << QStringLiteral("la carpeta no existe");
    QTest::newRow("memory") << int(LXW_ERROR_MEMORY_MALLOC_FAILED) << 0
                            << QStringLiteral("no queda memoria");
    QTest::newRow("scratch file") << int(LXW_ERROR_CREATING_TMPFILE) << 0
                                  << QStringLiteral("no se pudo usar un archivo temporal");
    QTest::newRow("long text") << int(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) << 0
                               << QStringLiteral(
                                      "un texto es más largo de lo que admite una celda");
  }

  // The library's errors and the system's error numbers, told in words (the folder has room).
  void failureInWords() {
    QFETCH(int, library);
    QFETCH(int, os);
    QFETCH(QString, words);
    // The folder argument is the test folder, which has room.
    QCOMPARE(WorkbookFailure(library, os, dir_->path()), words);
  }

  // Characters a sheet name cannot take become blanks, apostrophes at the ends are dropped, and at
  // most 31 characters stay. Trailing blanks go too, so the long name's first 31 characters,
  // ending in a blank, leave 30, and "[]" leaves nothing.
  void sheetNames_data() {
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Productos y Servicios"
                           << "Productos y Servicios";
    QTest::newRow("forbidden characters") << "a/b\\c:d*e?f[g]h"
                                          << "a b c d e f g h";
    QTest::newRow("apostrophes at the ends") << "'Bancos'"
                                             << "Bancos";
    QTest::newRow("31 characters at most") << "Catálogo de unidades de medida del SAT"
                                           << "Catálogo de unidades de medida";
    QTest::newRow("nothing left") << "[]"
                                  << "";
  }

  void sheetNames() {
    QFETCH(QString, wanted);
    QFETCH(QString, name);
    QCOMPARE(SheetName(wanted), name);
  }

  // A report with no columns exports nothing and shows no progress dialog; pages 0 and 4 lie
  // outside the three catalog pages, and none of these calls writes a workbook or shows a message.
  void nothingWithoutColumnsOrPage() {
    test::makeProducts(dir_->path(), test::numberedProducts(2));
    TReport r;
    r.Create();
    r.oParent = owner_;
    QVERIFY(!r.ToExcel());
    QVERIFY(!owner_->findChild<ProgressDialog*>());
    QVERIFY(!ExportCatalog(0, owner_, QString()));
    QVERIFY(!ExportCatalog(4, owner_, QString()));
    QVERIFY(!ExportReport(4, QString()));
    QVERIFY(opened_.isEmpty());
    QVERIFY(messages_.isEmpty());
    QVERIFY(!QFileInfo::exists(exports_) || leftIn(exports_).isEmpty());
  }

  void fullProductsCatalog() {
    // Runs only where the full catalogs are present; FullCatalogs builds them into a folder that
    // is opened in place of the test tables.
    if (!quarvel::test::satCatalogsPresent()) QSKIP(quarvel::test::kNoSatCatalogs);
    fullCatalogs_ = std::make_unique<quarvel::test::FullCatalogs>();
    const quarvel::test::FullCatalogs& built = *fullCatalogs_;
    QVERIFY2(built.error().empty(), built.error().c_str());
    db().reset();
    db().setDirectory(built.folder());
    catalog::openCatalogs();

    // What the table holds, in its order, to compare the sheet with.
    QStringList keys, names;
    // Keys and descriptions are read in the table's current order, then the table is put back at
    // its first record.
    db().aliased("CatProdS", [&] {
      for (db().goTop(); !db().eof(); db().skip(1)) {
        keys << QString::fromStdString(db().readText("clave"));
        names << QString::fromStdString(db().readText("descrip"));
      }
      db().goTop();
    });
    // The builder's count of product records must equal the number of records walked.
    QCOMPARE(qsizetype(built.result().records[0]), keys.size());

    QVERIFY(ExportCatalog(1, owner_, QString()));
    // Values-only mode keeps the reader's output small for a full catalog. rows is zero-based and
    // its cells start at column A, so rows[3][1] is B4 and rows[7 + i] is row 8 + i.
    const QJsonArray rows = readBook(openedBook(QStringLiteral("Catálogo de productos")),
                                     /*valuesOnly=*/true)[QStringLiteral("rows")]
                                .toArray();
    // Seven rows above the records and the footer below them.
    QCOMPARE(rows.size(), 8 + keys.size());
    QCOMPARE(rows[3].toArray()[1].toString(),
             QStringLiteral("Se encontraron: %1 coincidencias").arg(keys.size()));
    // A single QFAIL names the first row that differs, instead of one comparison per cell for
    // every product.
    for (int i = 0; i < keys.size(); ++i) {
      const QJsonArray row = rows[7 + i].toArray();
      // The values as the table holds them, without the blanks that fill the fields.
      if (row[1].toInt() != i + 1 || row[2].toString() != withoutFilling(keys[i]) ||
          row[3].toString() != withoutFilling(names[i]))
        QFAIL(qPrintable(QStringLiteral("row %1 differs from record %2").arg(8 + i).arg(i + 1)));
    }
    QVERIFY(rows.last().toArray()[1].toString().contains(footerPattern()));
    qInfo("%lld products exported and read back", static_cast<long long>(keys.size()));
  }
};

}  // namespace quarvel::report

// QTEST_MAIN creates the application object that the widgets and the clipboard need, then runs
// every private slot as a test.
QTEST_MAIN(quarvel::report::ExportTest)
#include "export_test.moc"
