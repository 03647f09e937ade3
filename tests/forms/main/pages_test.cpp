// The catalog pages of the main window on small filled catalogs: the grids' configuration,
// the status counters, order switching from the titles, the filter switch and the copy
// commands, all driven by real key and mouse events.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <QProcess>

#include "forms/main/form1.h"
#include "grid/filterheader.h"
#include "kit/application.h"
#include "report/export.h"
#include "report/preview.h"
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

// FilledWindow supplies f_, dir_ and the product, unit and bank lists; init calls open() and
// cleanup close() around every test function, and the functions below each expect the start-up
// state the first ones check.
class CatalogPagesTest : public QObject, public FilledWindow {
  Q_OBJECT

 private:
  QString panel(int n) const { return f_->oStatusBar1->PanelText(n); }
  // The filter expression in force on the alias, empty when none.
  std::string filterOf(const char* alias) {
    return db().aliased(alias, [] { return db().filterText(); });
  }
  // The field's text as stored, with the blanks that fill it, e.g. "123     ".
  std::string read(const char* alias, const char* field) {
    return db().aliased(alias, [field] { return db().readText(field); });
  }
  uint32_t recno(const char* alias) {
    return db().aliased(alias, [] { return db().recno(); });
  }
  // The index check fails here if the click missed the tab.
  void showPage(int page) {
    clickTab(f_->oFolder1, page);
    QCOMPARE(f_->oFolder1->nIndex(), page);
  }
  void chooseFromMenu(TDbfBrowse* grid, int row, const QString& item) {
    // chooseFromContextMenu returns the item it chose, so a missing item fails the comparison.
    QCOMPARE(chooseFromContextMenu(grid, row, item), item);
  }
  QString clipboardText() const { return QGuiApplication::clipboard()->text(); }

 private Q_SLOTS:
  void initTestCase() { prepare(); }
  void init() { open(); }
  void cleanup() { close(); }

  void gridsAreConfiguredPerCatalog() {
    struct Expected {
      TDbfBrowse* grid;
      const char* alias;
      QStringList titles;
      std::vector<std::string> fields;
      std::vector<int> widths;
      std::vector<std::string> templates;
      QStringList onTitle;
    };
    // A template's % takes the typed text: CEBOLLA under Descripción turns "'%' $ Upper(descrip)"
    // into "'CEBOLLA' $ Upper(descrip)"; an empty template or handler name leaves that column
    // without a filter or title action.
    const Expected all[] = {
        {f_->oDbfBrowse2,
         "CatProdS",
         {"Clave Producto Servicio", "Descripción", "Traslado IVA", "Traslado IEPS", "Complemento",
          "Inicio de Vigencia", "Fin Vigencia", "Palabras similares"},
         {"clave", "descrip", "ivatras", "iepstras", "complemento", "inivigencia", "finvigencia",
          "similares"},
         {161, 422, 99, 108, 104, 126, 94, 295},
         {"'%' $ clave", "'%' $ Upper(descrip)", "", "", "", "", "", "'%' $ similares"},
         {"DbfBrowse2Column1HeaderClick", "DbfBrowse2Column2HeaderClick", "", "", "", "", "", ""}},
        {f_->oDbfBrowse3,
         "CatUnids",
         {"Clave Unidad", "Nombre Unidad", "Descripción", "Simbolo"},
         {"claveunidad", "nombre", "descripcion", "simbolo"},
         {97, 587, 392, 173},
         {"'%' $ Upper(claveunidad)", "'%' $ nombre", "'%' $ descripcion", ""},
         {"DbfBrowse3Column1HeaderClick", "DbfBrowse3Column2HeaderClick", "", ""}},
        {f_->oDbfBrowse4,
         "CatBancos",
         {"Clave Banxico", "RFC Banco", "Nombre Banco"},
         {"cvebanxico", "rfcbanco", "nombanco"},
         {106, 120, 1115},
         {"'%' $ cvebanxico", "'%' $ rfcbanco", "'%' $ nombanco"},
         {"DbfBrowse4Column1HeaderClick", "DbfBrowse4Column2HeaderClick",
          "DbfBrowse4Column3HeaderClick"}},
    };
    for (const Expected& e : all) {
      TDbfBrowse* g = e.grid;
      QCOMPARE(g->cAlias(), std::string(e.alias));
      QCOMPARE(g->aCols.size(), e.fields.size());
      QVERIFY(g->lFilterBar());
      QCOMPARE(g->nColDividerStyle, 2);
      QCOMPARE(g->nMarqueeStyle, 5);
      QCOMPARE(g->nHeaderHeight, 36);
      // The property and the header widget must agree on the height.
      QCOMPARE(g->Header()->height(), 36);
      QVERIFY(g->oRecSel());
      // Each grid fills its page's width.
      QCOMPARE(g->width(), g->parentWidget()->width());
      for (size_t i = 0; i < e.fields.size(); ++i) {
        const grid::TDbfBrwColumn* c = g->aCols[i];
        QCOMPARE(c->cHeader, e.titles[static_cast<int>(i)]);
        QCOMPARE(c->cFieldName, e.fields[i]);
        QVERIFY(c->nFieldNo > 0);
        QCOMPARE(g->Header()->sectionSize(static_cast<int>(i)), e.widths[i]);
        // std::get throws if FilterEval holds anything but a string, which fails the test.
        QCOMPARE(std::get<std::string>(c->FilterEval), e.templates[i]);
        QCOMPARE(c->OnHeaderClick, e.onTitle[static_cast<int>(i)]);
      }
    }
    QCOMPARE(f_->oDbfBrowse2->aCols[0]->cPicture, std::string("99999999"));
    QCOMPARE(f_->oDbfBrowse2->OnChange, QStringLiteral("DbfBrowse2Change"));
    QCOMPARE(f_->oDbfBrowse3->OnContextMenu, QStringLiteral("DbfBrowse3ContextMenu"));
    QCOMPARE(f_->oDbfBrowse4->OnChange, QStringLiteral("DbfBrowse4Change"));
  }

  void startUpShowsProductsInKeyOrderWithTheirCounters() {
    QCOMPARE(f_->oFolder1->nIndex(), 1);
    const QString n = QString::number(products().size());
    QCOMPARE(panel(2), "Total de registros encontrados: " + n);
    QCOMPARE(panel(3), "Registro: 1 de " + n);
    // Key order puts 01010101 first.
    QCOMPARE(read("CatProdS", "clave"), std::string("01010101"));
    QCOMPARE(f_->oDbfBrowse2->nRowSel, 1);
    QCOMPARE(f_->oDbfBrowse4->nRowSel, 1);
    for (const char* alias : {"CatProdS", "CatUnids", "CatBancos"})
      QCOMPARE(filterOf(alias), std::string());
    saveShot(f_, QStringLiteral("page1-products"));
    showPage(2);
    saveShot(f_, QStringLiteral("page2-units"));
    showPage(3);
    saveShot(f_, QStringLiteral("page3-banks"));
  }

  void cebollaNarrowsTheProductsAndCountsThem() {
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QStringLiteral("CEBOLLA"));
    // The typed text replaces % in the template, so the filter compares capitals of descrip.
    QCOMPARE(filterOf("CatProdS"), std::string("'CEBOLLA' $ Upper(descrip)"));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 4"));
    QCOMPARE(panel(3), QStringLiteral("Registro: 1 de 4"));
    QCOMPARE(read("CatProdS", "clave"), std::string("14111501"));  // first match by key
    saveShot(f_, QStringLiteral("page1-products-cebolla"));
    // Down moves the current record to the second match, and the counter follows.
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Down);
    QCOMPARE(panel(3), QStringLiteral("Registro: 2 de 4"));
    // The description is compared in capitals, so small letters are taken in capitals too.
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QStringLiteral("cebolla"));
    QCOMPARE(filterOf("CatProdS"), std::string("'CEBOLLA' $ Upper(descrip)"));
    QCOMPARE(f_->oDbfBrowse2->nLen, 4u);
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 4"));
    QCOMPARE(panel(3), QStringLiteral("Registro: 1 de 4"));
    // With both key and description typed, the key's condition comes first.
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QStringLiteral("CEBOLLA"));
    typeIntoFilterBox(f_->oDbfBrowse2, 1, QStringLiteral("5040"));
    QCOMPARE(filterOf("CatProdS"), std::string("'5040' $ clave .AND. 'CEBOLLA' $ Upper(descrip)"));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 3"));
  }

  void unitNamesMatchInTheirOwnLetterCase() {
    showPage(2);
    // The unit name template has no Upper, so letter case counts: "ieza" matches one name and
    // "pieza" none.
    typeIntoFilterBox(f_->oDbfBrowse3, 2, QStringLiteral("ieza"));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 1"));
    typeIntoFilterBox(f_->oDbfBrowse3, 2, QStringLiteral("pieza"));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 0"));
    // The unit key is compared in capitals: small letters are taken in capitals.
    typeIntoFilterBox(f_->oDbfBrowse3, 2, QString());
    typeIntoFilterBox(f_->oDbfBrowse3, 1, QStringLiteral("kgm"));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 1"));
    typeIntoFilterBox(f_->oDbfBrowse3, 1, QStringLiteral("KG"));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 1"));
    saveShot(f_, QStringLiteral("page2-units-KG"));
  }

  void descriptionTitleKeepsFilterAndRecordButNotTheCounters() {
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QStringLiteral("CEBOLLA"));
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Down);
    const uint32_t current = recno("CatProdS");
    QCOMPARE(read("CatProdS", "descrip").substr(0, 20), std::string("Cebollas de ensalada"));
    QCOMPARE(panel(3), QStringLiteral("Registro: 2 de 4"));
    // The description title selects order 3 but keeps the filter and the current record.
    clickTitle(f_->oDbfBrowse2, 2);
    QCOMPARE(db().aliased("CatProdS", [] { return db().order(); }), 3);
    QCOMPARE(filterOf("CatProdS"), std::string("'CEBOLLA' $ Upper(descrip)"));
    QCOMPARE(recno("CatProdS"), current);
    // In description order the record is third; the counter still says what it said.
    QCOMPARE(f_->oDbfBrowse2->nKeyNo, 3u);
    QCOMPARE(panel(3), QStringLiteral("Registro: 2 de 4"));
    QCOMPARE(f_->oDbfBrowse2->nRowSel, 2);  // kept its row
    // Down moves from the third position in description order to the fourth, and the counter now
    // shows that position.
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Down);
    QCOMPARE(panel(3), QStringLiteral("Registro: 4 de 4"));
    // The key title brings back order 2.
    clickTitle(f_->oDbfBrowse2, 1);
    QCOMPARE(db().aliased("CatProdS", [] { return db().order(); }), 2);
  }

  void unitNameTitleMovesTheRecordToTheTopRow() {
    showPage(2);
    QTest::keyClick(f_->oDbfBrowse3, Qt::Key_Down);
    QTest::keyClick(f_->oDbfBrowse3, Qt::Key_Down);
    QCOMPARE(f_->oDbfBrowse3->nRowSel, 3);
    const uint32_t current = recno("CatUnids");
    clickTitle(f_->oDbfBrowse3, 2);
    QCOMPARE(db().aliased("CatUnids", [] { return db().order(); }), 3);
    QCOMPARE(recno("CatUnids"), current);
    // Unlike the products grid, the unit name title puts the current record on the top row.
    QCOMPARE(f_->oDbfBrowse3->nRowSel, 1);
    clickTitle(f_->oDbfBrowse3, 1);
    QCOMPARE(db().aliased("CatUnids", [] { return db().order(); }), 2);
    QCOMPARE(f_->oDbfBrowse3->nRowSel, 1);
  }

  void titlesWithoutHandlerChangeNothing() {
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Down);
    const QString counters = panel(3);
    // Titles 3 to 8 have no handler in the configuration above.
    for (int c = 3; c <= 8; ++c) clickTitle(f_->oDbfBrowse2, c);
    QCOMPARE(db().aliased("CatProdS", [] { return db().order(); }), 2);
    QCOMPARE(f_->oDbfBrowse2->nRowSel, 2);
    QCOMPARE(panel(3), counters);
    showPage(2);
    for (int c = 3; c <= 4; ++c) clickTitle(f_->oDbfBrowse3, c);
    QCOMPARE(db().aliased("CatUnids", [] { return db().order(); }), 2);
  }

  void bankTitlesSelectTheirOrders() {
    showPage(3);
    QTest::keyClick(f_->oDbfBrowse4, Qt::Key_Down);
    const uint32_t current = recno("CatBancos");
    // Each bank title selects the order with its own number, 1 to 3, and keeps the record.
    for (int c : {1, 2, 3}) {
      clickTitle(f_->oDbfBrowse4, c);
      QCOMPARE(db().aliased("CatBancos", [] { return db().order(); }), c);
      QCOMPARE(recno("CatBancos"), current);
    }
  }

  void changingTabsShowsEachCatalogsOwnCounts() {
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QStringLiteral("CEBOLLA"));
    showPage(3);
    QCOMPARE(panel(2), "Total de registros encontrados: " + QString::number(banks().size()));
    typeIntoFilterBox(f_->oDbfBrowse4, 3, QStringLiteral("Banco"));
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 6"));
    saveShot(f_, QStringLiteral("page3-banks-Banco"));
    showPage(2);
    QCOMPARE(panel(2), "Total de registros encontrados: " + QString::number(units().size()));
    QCOMPARE(panel(3), "Registro: 1 de " + QString::number(units().size()));
    showPage(1);
    // The products filter typed at the start still holds its 4 matches.
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 4"));
    showPage(3);
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 6"));
    QCOMPARE(panel(3), QStringLiteral("Registro: 1 de 6"));
  }

  void theSwitchLiftsAndRestoresEveryCatalogsFilter() {
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QStringLiteral("CEBOLLA"));
    showPage(3);
    typeIntoFilterBox(f_->oDbfBrowse4, 3, QStringLiteral("Banco"));
    showPage(1);
    QVERIFY(f_->oCheckbox1->lChecked());
    // Unchecking the switch lifts the filters of all three catalogs, including ones not showing.
    QTest::mouseClick(f_->oCheckbox1, Qt::LeftButton);
    QVERIFY(!f_->oCheckbox1->lChecked());
    for (const char* alias : {"CatProdS", "CatUnids", "CatBancos"})
      QCOMPARE(filterOf(alias), std::string());
    // The counters describe the products, on the record that was current.
    const QString n = QString::number(products().size());
    QCOMPARE(panel(2), "Total de registros encontrados: " + n);
    // The record current before the switch, the first CEBOLLA match by key, stays current.
    QCOMPARE(read("CatProdS", "clave"), std::string("14111501"));
    const uint32_t position = db().aliased("CatProdS", [] { return db().keyPosition(); });
    QCOMPARE(panel(3), "Registro: " + QString::number(position) + " de " + n);
    QCOMPARE(f_->oDbfBrowse2->Header()->height(), 36);
    // With the switch off, the filter boxes are hidden.
    QVERIFY(f_->oDbfBrowse2->Header()->box(1)->isHidden());
    saveShot(f_, QStringLiteral("page1-switch-off"));
    QTest::mouseClick(f_->oCheckbox1, Qt::LeftButton);
    QVERIFY(f_->oCheckbox1->lChecked());
    // Checking again restores each typed filter; units had none, so it stays empty.
    QCOMPARE(filterOf("CatProdS"), std::string("'CEBOLLA' $ Upper(descrip)"));
    QCOMPARE(filterOf("CatBancos"), std::string("'Banco' $ nombanco"));
    QCOMPARE(filterOf("CatUnids"), std::string());
    QCOMPARE(panel(2), QStringLiteral("Total de registros encontrados: 4"));
    QCOMPARE(panel(3), QStringLiteral("Registro: 1 de 4"));
    QCOMPARE(f_->oDbfBrowse2->Header()->height(), 54);
    QCOMPARE(f_->oDbfBrowse4->Header()->height(), 54);
    saveShot(f_, QStringLiteral("page1-switch-on-again"));
  }

  void copyingTheKeyDropsItsBlanksAndReplacesTheClipboard() {
    // An image is put on the clipboard first, so the check below shows the copy replaced the whole
    // content, not only the text.
    QGuiApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
    // "123" is fourth in key order; the right click on another row does not move.
    for (int i = 0; i < 3; ++i) QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Down);
    QCOMPARE(read("CatProdS", "clave"), std::string("123     "));
    // The right click is on row 7, yet the key copied is the current record's and the selection
    // stays on row 4.
    chooseFromMenu(f_->oDbfBrowse2, 7, QStringLiteral("Copiar clave al portapapeles"));
    // The blanks that fill the field are not part of the key.
    QCOMPARE(clipboardText(), QStringLiteral("123"));
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    QCOMPARE(read("CatProdS", "clave"), std::string("123     "));
    QCOMPARE(f_->oDbfBrowse2->nRowSel, 4);
    // On the units page the same item copies the unit key.
    showPage(2);
    // Row 3 of the units page, with no record moved there first; the unit key copied is A.
    chooseFromMenu(f_->oDbfBrowse3, 3, QStringLiteral("Copiar clave al portapapeles"));
    QCOMPARE(clipboardText(), QStringLiteral("A"));
  }

  void bankCommandsCopyTheirOwnField() {
    showPage(3);
    const QString clave = QString::fromStdString(read("CatBancos", "cvebanxico"));
    const QString rfc = QString::fromStdString(read("CatBancos", "rfcbanco"));
    // The RFC field holds 12 characters, so trimmed() below is what removes any filling blanks.
    QCOMPARE(rfc.size(), 12);
    chooseFromMenu(f_->oDbfBrowse4, 2, QStringLiteral("Copiar clave Banxico al portapapeles"));
    QCOMPARE(clipboardText(), clave.trimmed());  // without the blanks filling the field
    // Whatever column the cursor is in.
    QTest::keyClick(f_->oDbfBrowse4, Qt::Key_Right, Qt::ControlModifier);
    chooseFromMenu(f_->oDbfBrowse4, 2, QStringLiteral("Copiar RFC del Banco al portapapeles"));
    QCOMPARE(clipboardText(), rfc.trimmed());
  }

  void copyWithNoMatchingRecordCopiesNothing() {
    typeIntoFilterBox(f_->oDbfBrowse2, 2, QStringLiteral("NADA QUE COINCIDA"));
    // No matching record: the counter reads 0 of 0.
    QCOMPARE(panel(3), QStringLiteral("Registro: 0 de 0"));
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
    chooseFromMenu(f_->oDbfBrowse2, 1, QStringLiteral("Copiar clave al portapapeles"));
    // The text put there before is left untouched.
    QCOMPARE(clipboardText(), QStringLiteral("antes"));
  }

  // The toolbar's print and export act on the page showing, and name what is typed under
  // the column the report title names.
  void printAndExportTakeThePageShowingWithItsFilter() {
    showPage(2);
    typeIntoFilterBox(f_->oDbfBrowse3, 2, QStringLiteral("Pieza"));
    const QString pdf = dir_->filePath(QStringLiteral("units.pdf"));
    report::SetTestPdfPath(pdf);
    f_->oToolBar1->Buttons()[1]->click();
    report::SetTestPdfPath(QString());
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString listing = QString::fromUtf8(text.readAllStandardOutput());
    // The listing names the typed text in quotes.
    QVERIFY2(listing.contains(QStringLiteral("\"Pieza\"")), qPrintable(listing));
    // H87 must be listed and KGM, which the Pieza filter excludes, must not.
    QVERIFY2(listing.contains(QStringLiteral("H87")), qPrintable(listing));
    QVERIFY2(!listing.contains(QStringLiteral("KGM")), qPrintable(listing));
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<report::PreviewWindow*>(w)) w->close();

    QString workbook;
    // The hook replaces opening the workbook and keeps its first two bytes; the previous hook is
    // restored right after the export.
    auto previous = report::SetOpenWorkbookHook([&](const QString& path) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) workbook = QString::fromLatin1(file.read(2));
      return QString();
    });
    f_->oToolBar1->Buttons()[2]->click();
    report::SetOpenWorkbookHook(previous);
    // PK is the signature a zip archive starts with, and an .xlsx file is a zip archive.
    QCOMPARE(workbook, QStringLiteral("PK"));  // a real .xlsx (zip) was handed over
    // After the print and the export, the current unit record is still H87.
    QCOMPARE(read("CatUnids", "claveunidad"), std::string("H87"));
  }
};

QTEST_MAIN(CatalogPagesTest)
#include "pages_test.moc"
