// The export command end to end, offscreen: every workbook it writes is read back with
// openpyxl (read_workbook.py) and checked cell by cell as a person would see it in the
// spreadsheet: values, positions, bold, size, fill, merges, alignments and widths.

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
#include <QTimer>
#include <QtTest>

#include "fixture.h"
#include "kit/msgbox.h"
#include "report/catalog_report.h"
#include "report/export.h"
#include "report/progress.h"
#include "report/report.h"
#include "tests/support/full_catalogs.h"
#include "tests/support/qt_warnings.h"
#include "tests/support/workbook_values.h"

namespace quarvel::report {

using test::db;
using test::Row;

namespace {

const QString kGrey = QStringLiteral("FFC0C0C0");

// The first python3 on the PATH that has openpyxl: the reader of the workbooks.
QString reader() {
  return quarvel::test::workbookReaderPython();
}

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
  explicit Sheet(const QString& path) : json(readBook(path)) {}
  QJsonObject json;

  QJsonObject cells() const { return json[QStringLiteral("cells")].toObject(); }
  bool has(const QString& ref) const { return cells().contains(ref); }
  QJsonObject cell(const QString& ref) const { return cells()[ref].toObject(); }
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
    QSet<int> out;
    for (const QString& ref : cells().keys()) out << ref.mid(1).toInt();
    return out;
  }
  QStringList inColumn(QChar letter) const {
    QStringList out;
    for (const QString& ref : cells().keys())
      if (ref.startsWith(letter)) out << ref;
    return out;
  }
};

QString cellRef(char column, int row) {
  return QString(QChar(column)) + QString::number(row);
}

QRegularExpression footerPattern() {
  return QRegularExpression(QStringLiteral(R"(^Emitido a las \d\d:\d\d:\d\d del día: %1 Pág: 0$)")
                                .arg(QRegularExpression::escape(
                                    QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")))));
}

void makeUnits(const QString& dir, const std::vector<Row>& rows) {
  test::makeCatalog(dir, catalog::units(), {"claveunidad", "nombre"}, rows);
}

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir* dir_ = nullptr;
  std::unique_ptr<quarvel::test::FullCatalogs> fullCatalogs_;  // for the full-size export
  test::ErrorLog* errors_ = nullptr;
  QMainWindow* owner_ = nullptr;
  QString exports_;  // the temporary folder of the exports while a test runs
  QByteArray oldTmp_;
  QStringList opened_;   // workbooks handed to the spreadsheet application
  QString openFailure_;  // what the application hook answers
  QList<kit::MessageRequest> messages_;
  QMessageBox::StandardButton answer_ = QMessageBox::Cancel;
  QString suggested_;  // what the save hook was offered
  QString saveTo_;     // what the save hook answers
  const QString clipText_ = QStringLiteral("copiado antes: 01010101 “ñ”");

  // Products stand on their second record and the banks table is current, so the test can
  // see both come back after the export.
  uint32_t leaveProductsAside() {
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
    QCOMPARE(QString::fromStdString(db().alias()), QString::fromLatin1(alias));
    QCOMPARE(db().recno(), recno);
    QVERIFY(owner_->isEnabled());
    QCOMPARE(QGuiApplication::clipboard()->text(), clipText_);
  }

  // The one workbook handed over; its folder is named after the job and the time.
  QString openedBook(const QString& jobName) {
    if (opened_.size() != 1) throw std::runtime_error("not exactly one workbook opened");
    const QFileInfo book(opened_[0]);
    if (book.fileName() != jobName + QStringLiteral(".xlsx") ||
        QFileInfo(book.path()).path() != exports_ ||
        !QFileInfo(book.path())
             .fileName()
             .contains(
                 QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(jobName) +
                                    QStringLiteral(R"( \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d \w{6}$)"))))
      throw std::runtime_error("unexpected workbook path " + opened_[0].toStdString());
    return opened_[0];
  }

  QStringList leftInExports() const {
    return QDir(exports_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }

 private Q_SLOTS:
  void initTestCase() {
    quarvel::test::failOnQtWarnings();
    qputenv("LANGUAGE", "es");
  }

  void init() {
    dir_ = new QTemporaryDir;
    errors_ = new test::ErrorLog;
    db().reset();
    exports_ = dir_->filePath(QStringLiteral("exports"));
    QDir().mkpath(exports_);
    oldTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(exports_));
    opened_.clear();
    openFailure_.clear();
    messages_.clear();
    answer_ = QMessageBox::Cancel;
    suggested_.clear();
    saveTo_.clear();
    SetOpenWorkbookHook([this](const QString& path) {
      opened_ << path;
      return openFailure_;
    });
    kit::SetMessageHook([this](const kit::MessageRequest& r) {
      messages_ << r;
      return r.buttons.testFlag(answer_) ? answer_ : QMessageBox::Ok;
    });
    SetSaveWorkbookHook([this](QWidget*, const QString& suggested) {
      suggested_ = suggested;
      return saveTo_;
    });
    QGuiApplication::clipboard()->setText(clipText_);
    owner_ = new QMainWindow;
    owner_->resize(1000, 700);
    owner_->show();
  }

  void cleanup() {
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
    delete owner_;
    SetOpenWorkbookHook({});
    SetSaveWorkbookHook({});
    kit::SetMessageHook({});
    if (oldTmp_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", oldTmp_);
    db().reset();
    fullCatalogs_.reset();
    delete errors_;
    delete dir_;
  }

  void filteredProductsSheet() {
    test::makeProducts(dir_->path(), test::productsWithCebolla());
    test::setFilter("CatProdS", "'CEBOLLA' $ Upper(descrip)");
    const uint32_t recno = leaveProductsAside();

    QVERIFY(ExportCatalog(1, owner_, QStringLiteral("CEBOLLA")));
    verifyAfterwards("CatProdS", recno);
    QVERIFY(messages_.isEmpty());
    const Sheet s(openedBook(QStringLiteral("Quarvel informe de resultados")));

    QCOMPARE(s.json[QStringLiteral("sheets")].toArray().size(), 1);
    // Header and title rows, merged row by row across B to D with the empty row under them.
    QCOMPARE(s.merged(), QStringList({"B1:D1", "B2:D2", "B3:D3", "B4:D4", "B5:D5"}));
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

    // One row per record from row 8, in key order; texts keep the field's trailing blanks,
    // key positions are plain-digit numbers.
    const QStringList keys = {"50131700", "50131701", "50131702"};
    const QStringList names = {"Cebollas", "CEBOLLA BLANCA", "Pan & cebolla"};
    for (int i = 0; i < 3; ++i) {
      const int row = 8 + i;
      QCOMPARE(s.value(cellRef('B', row)).toDouble(), double(i + 1));
      QCOMPARE(s.type(cellRef('B', row)), QStringLiteral("n"));
      QCOMPARE(s.format(cellRef('B', row)), QStringLiteral("0"));
      QCOMPARE(s.text(cellRef('C', row)), keys[i]);
      QCOMPARE(s.type(cellRef('C', row)), QStringLiteral("s"));
      QCOMPARE(s.text(cellRef('D', row)), names[i].leftJustified(160));
      QVERIFY(!s.bold(cellRef('D', row)));
      QCOMPARE(s.align(cellRef('C', row)), QString());
    }
    // The footer under the last record, right-aligned in B, page 0.
    QVERIFY2(s.text("B11").contains(footerPattern()), qPrintable(s.text("B11")));
    QCOMPARE(s.align("B11"), QStringLiteral("right"));
    QCOMPARE(s.maxRow(), 11);
    QCOMPARE(s.maxColumn(), QStringLiteral("D"));
    QCOMPARE(s.rows(), QSet<int>({1, 2, 3, 4, 6, 8, 9, 10, 11}));

    // Column A narrow, bold and empty; the others fitted to what they show.
    QVERIFY(s.width("A") > 0 && s.width("A") < 1);
    QVERIFY(s.column("A")[QStringLiteral("bold")].toBool());
    QVERIFY(s.inColumn(u'A').isEmpty());
    QVERIFY2(s.width("B") >= s.text("B11").size(), qPrintable(QString::number(s.width("B"))));
    QVERIFY(s.width("C") >= 8 && s.width("C") < 20);
    QVERIFY(s.width("D") >= names[1].size() && s.width("D") < 40);
  }

  void everyPage_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("aligns");
    QTest::addColumn<QStringList>("firstRow");  // after the key position
    QTest::newRow("products") << 1 << "Quarvel informe de resultados" << false
                              << "Reporte del catálogo de productos y servicios para CFDI 3.3"
                              << QStringList{"Coincidencia", "Clave", "Descripción"}
                              << QStringList{"center", "center", ""}
                              << QStringList{"10101501",
                                             QStringLiteral("Gatos vivos").leftJustified(160)};
    QTest::newRow("units") << 2 << "Quarvel informe de resultados Unidades de Medida" << true
                           << "Reporte del catálogo de unidades de media para CFDI 3.3"
                           << QStringList{"Coincidencia", "Clave", "Descripción"}
                           << QStringList{"center", "center", ""}
                           << QStringList{"H87", QStringLiteral("Pieza").leftJustified(110)};
    QTest::newRow("banks") << 3 << "Quarvel informe de resultados catálogo bancos" << true
                           << "Reporte del catálogo de bancos"
                           << QStringList{"Coincidencia", "Clave Banxico", "RFC Banco", "Nombre"}
                           << QStringList{"center", "center", "", ""}
                           << QStringList{
                                  "006", "BNC8507311M4",
                                  QStringLiteral("Banco de Comercio Exterior").leftJustified(120)};
  }

  void everyPage() {
    QFETCH(int, page);
    QFETCH(QString, jobName);
    QFETCH(bool, preview);
    QFETCH(QString, header);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, aligns);
    QFETCH(QStringList, firstRow);

    test::makeProducts(dir_->path(), {{"10101502", "Perros vivos"}, {"10101501", "Gatos vivos"}});
    makeUnits(dir_->path(), {{"KGM", "Kilogramo"}, {"H87", "Pieza"}});
    test::makeBanks(dir_->path(), {{"002", "BNM840515VB1", "Banco Nacional de México"},
                                   {"006", "BNC8507311M4", "Banco de Comercio Exterior"}});
    const char* alias = page == 1 ? "CatProdS" : page == 2 ? "CatUnids" : "CatBancos";
    const uint32_t recno = db().aliased(alias, [] {
      db().goBottom();
      return db().recno();
    });
    db().select(page == 1 ? "CatBancos" : "CatProdS");

    auto definition = ExportReport(page, QString());
    QCOMPARE(definition->cJobName, jobName);
    QCOMPARE(definition->lPreview, preview);
    QVERIFY(ExportCatalog(page, owner_, QString()));
    verifyAfterwards(alias, recno);
    const Sheet s(openedBook(jobName));

    const char last = char('A' + titles.size());
    QStringList merges;
    for (int row = 1; row <= 5; ++row)
      merges << QStringLiteral("B%1:%2%3").arg(row).arg(QChar(last)).arg(row);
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
    QCOMPARE(s.value("B8").toDouble(), 1.0);
    for (int k = 0; k < firstRow.size(); ++k)
      QCOMPARE(s.text(cellRef(char('C' + k), 8)), firstRow[k]);
    QCOMPARE(s.value("B9").toDouble(), 2.0);
    QVERIFY(s.text("B10").contains(footerPattern()));
    QCOMPARE(s.maxRow(), 10);
  }

  void textsKeepTheirCharacters() {
    const QString ohm = QStringLiteral("Resistencia de 10 Ω “fina” ‘b’ — ñandú");
    const QString blanks = QStringLiteral("Acción con blancos   ");
    test::makeProducts(dir_->path(),
                       {{"01010101", ohm.toStdString()}, {"50131700", blanks.toStdString()}});
    QVERIFY(ExportCatalog(1, owner_, QStringLiteral("ÑANDÚ “Ω”")));
    const Sheet s(openedBook(QStringLiteral("Quarvel informe de resultados")));
    QCOMPARE(s.text("B3"), QStringLiteral("Filtrado por la palabra: \"ÑANDÚ “Ω”\""));
    // A key with leading zeros stays text, digit for digit.
    QCOMPARE(s.text("C8"), QStringLiteral("01010101"));
    QCOMPARE(s.type("C8"), QStringLiteral("s"));
    QCOMPARE(s.text("D8"), ohm.leftJustified(160));
    QCOMPARE(s.text("D9"), blanks.leftJustified(160));
    QCOMPARE(QGuiApplication::clipboard()->text(), clipText_);
  }

  void filterMatchingNothingPutsTheFooterInRow8() {
    test::makeProducts(dir_->path(), test::numberedProducts(5));
    test::setFilter("CatProdS", "'ZZZ' $ Upper(descrip)");
    QVERIFY(ExportCatalog(1, owner_, QStringLiteral("ZZZ")));
    QCOMPARE(QString::fromStdString(db().alias()), QStringLiteral("CatProdS"));
    const Sheet s(openedBook(QStringLiteral("Quarvel informe de resultados")));
    QCOMPARE(s.text("B4"), QStringLiteral("Se encontraron: 0 coincidencias"));
    QCOMPARE(s.text("D6"), QStringLiteral("Descripción"));
    QVERIFY(s.text("B8").contains(footerPattern()));
    QCOMPARE(s.align("B8"), QStringLiteral("right"));
    QCOMPARE(s.maxRow(), 8);
    QCOMPARE(s.rows(), QSet<int>({1, 2, 3, 4, 6, 8}));
    QCOMPARE(s.merged().size(), 5);
  }

  void stopButtonKeepsTheRowsSoFar() {
    test::makeProducts(dir_->path(), test::numberedProducts(300));
    uint32_t stoppedAt = 0;
    bool ownerDisabled = false;
    bool picture = false;
    QStringList texts;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
      auto* dialog = owner_->findChild<ProgressDialog*>();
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

    QVERIFY(stoppedAt >= 40 && stoppedAt < 300);
    QVERIFY(ownerDisabled);
    QVERIFY(owner_->isEnabled());
    QVERIFY(picture);
    for (const char* t :
         {"Imprimiendo", "Documento:", "Quarvel informe de resultados", "Parar impresión"})
      QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
    QVERIFY(!texts.contains(QStringLiteral("Página actual:")));

    // The records up to the one whose turn it was, then the footer.
    const Sheet s(openedBook(QStringLiteral("Quarvel informe de resultados")));
    const int footer = 8 + int(stoppedAt);
    for (int row = 8; row < footer; ++row) {
      QCOMPARE(s.value(cellRef('B', row)).toInt(), row - 7);
      QCOMPARE(s.text(cellRef('C', row)), QString::number(10000000 + row - 7));
    }
    QVERIFY(s.text(cellRef('B', footer)).contains(footerPattern()));
    QCOMPARE(s.maxRow(), footer);
  }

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

    // Characters no file name takes are replaced in the names of the folder and the file.
    const Sheet s(openedBook(QStringLiteral("Prueba_ uno_dos")));
    QCOMPARE(s.merged(), QStringList({"B1:C1", "B2:C2", "B3:C3", "B4:C4", "B5:C5"}));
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
    QVERIFY(db().eof());

    // A single column: nothing to merge, the texts still go to column B.
    opened_.clear();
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
    QCOMPARE(single.text("B1"), QStringLiteral("Cabecera"));
    QCOMPARE(single.text("B4"), QStringLiteral("Clave"));
    QCOMPARE(single.text("B6"), QStringLiteral("10000001"));
    QCOMPARE(single.maxRow(), 8);  // three records; the empty footer writes nothing
  }

  void excelNotAvailable_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveTo");  // relative to the test folder; "" declines
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("saved");
    QTest::newRow("not saved") << int(QMessageBox::Cancel) << "" << 1 << false;
    QTest::newRow("save dialog cancelled") << int(QMessageBox::Save) << "" << 1 << false;
    QTest::newRow("saved") << int(QMessageBox::Save) << "elegido.xlsx" << 1 << true;
    QTest::newRow("saving fails") << int(QMessageBox::Save) << "no/existe/libro.xlsx" << 2 << false;
  }

  void excelNotAvailable() {
    QFETCH(int, answer);
    QFETCH(QString, saveTo);
    QFETCH(int, boxes);
    QFETCH(bool, saved);
    test::makeProducts(dir_->path(), test::numberedProducts(4));
    const uint32_t recno = leaveProductsAside();
    openFailure_ = QStringLiteral("no application opens .xlsx files");
    answer_ = QMessageBox::StandardButton(answer);
    saveTo_ = saveTo.isEmpty() ? QString() : dir_->filePath(saveTo);

    QVERIFY(!ExportCatalog(1, owner_, QString()));
    verifyAfterwards("CatProdS", recno);
    QCOMPARE(opened_.size(), 1);
    QCOMPARE(messages_.size(), boxes);
    QVERIFY(messages_[0].text.startsWith(
        QStringLiteral("ERROR! Excel not available. [no application opens .xlsx files]\n")));
    QVERIFY(messages_[0].buttons.testFlag(QMessageBox::Save));
    if (answer == QMessageBox::Save)
      QVERIFY(suggested_.endsWith(QStringLiteral("/Quarvel informe de resultados.xlsx")));
    if (boxes == 2)
      QVERIFY2(messages_[1].text.contains(QRegularExpression(
                   QStringLiteral(R"(^ERROR! Excel worksheet not available\. \[.+\]$)"))),
               qPrintable(messages_[1].text));
    // The temporary workbook is gone; the one saved is complete.
    QCOMPARE(leftInExports(), QStringList());
    QCOMPARE(QFile::exists(saveTo_), saved);
    if (saved) {
      const Sheet s(saveTo_);
      QCOMPARE(s.text("C11"), QStringLiteral("10000004"));
      QVERIFY(s.text("B12").contains(footerPattern()));
    }
  }

  void worksheetNotAvailable() {
    test::makeProducts(dir_->path(), test::numberedProducts(4));
    const uint32_t recno = leaveProductsAside();
    // The temporary folder cannot be made: its place is taken by a file.
    const QString blocked = dir_->filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("TMPDIR", QFile::encodeName(blocked));

    QVERIFY(!ExportCatalog(1, owner_, QString()));
    verifyAfterwards("CatProdS", recno);
    QVERIFY(opened_.isEmpty());
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].text.contains(QRegularExpression(
                 QStringLiteral(R"(^ERROR! Excel worksheet not available\. \[.+\]$)"))),
             qPrintable(messages_[0].text));
    QCOMPARE(messages_[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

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
    QCOMPARE(leftInExports(), QStringList());
  }

  void fullProductsCatalog() {
    if (!quarvel::test::satCatalogsPresent()) QSKIP(quarvel::test::kNoSatCatalogs);
    fullCatalogs_ = std::make_unique<quarvel::test::FullCatalogs>();
    const quarvel::test::FullCatalogs& built = *fullCatalogs_;
    QVERIFY2(built.error().empty(), built.error().c_str());
    db().reset();
    db().setDirectory(built.folder());
    catalog::openCatalogs();

    // What the table holds, in its order, to compare the sheet with.
    QStringList keys, names;
    db().aliased("CatProdS", [&] {
      for (db().goTop(); !db().eof(); db().skip(1)) {
        keys << QString::fromStdString(db().readText("clave"));
        names << QString::fromStdString(db().readText("descrip"));
      }
      db().goTop();
    });
    QCOMPARE(qsizetype(built.result().records[0]), keys.size());

    QVERIFY(ExportCatalog(1, owner_, QString()));
    const QJsonArray rows = readBook(openedBook(QStringLiteral("Quarvel informe de resultados")),
                                     /*valuesOnly=*/true)[QStringLiteral("rows")]
                                .toArray();
    QCOMPARE(rows.size(), 8 + keys.size());
    QCOMPARE(rows[3].toArray()[1].toString(),
             QStringLiteral("Se encontraron: %1 coincidencias").arg(keys.size()));
    for (int i = 0; i < keys.size(); ++i) {
      const QJsonArray row = rows[7 + i].toArray();
      if (row[1].toInt() != i + 1 || row[2].toString() != keys[i] || row[3].toString() != names[i])
        QFAIL(qPrintable(QStringLiteral("row %1 differs from record %2").arg(8 + i).arg(i + 1)));
    }
    QVERIFY(rows.last().toArray()[1].toString().contains(footerPattern()));
    qInfo("%lld products exported and read back", static_cast<long long>(keys.size()));
  }
};

}  // namespace quarvel::report

QTEST_MAIN(quarvel::report::ExportTest)
#include "export_test.moc"
