// "Actualizar catálogos…" from the main window's menu, on small filled catalogs and the small
// test workbooks: a good choice replaces the catalogs and shows the new edition without a
// restart; a faulty one says what is wrong and where, and leaves the catalogs as they were,
// open, with the search in force.

#include <QAction>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "catalog/storage.h"
#include "forms/main/form1.h"
#include "forms/main/update.h"
#include "kit/application.h"
#include "kit/msgbox.h"
#include "resources/resources.h"
#include "tests/forms/main/pages_fixture.h"
#include "tests/support/error_log.h"
#include "tests/support/gui_actions.h"
#include "tests/support/qt_warnings.h"

using namespace quarvel;
using namespace quarvel::test;
using catalog::db;
using forms::TForm1;

namespace {

QString book(const char* name) {
  return QStringLiteral(QUARVEL_WORKBOOKS_DIR "/") + QString::fromLatin1(name);
}

uint32_t keyCount(const char* alias) {
  return db().aliased(alias, [] { return db().keyCount(); });
}

std::string current(const char* alias, const char* field) {
  std::string text = db().aliased(alias, [&] { return db().readText(field); });
  return text.erase(text.find_last_not_of(' ') + 1);
}

}  // namespace

class UpdateTest : public QObject, public FilledWindow {
  Q_OBJECT

 private:
  QList<kit::MessageRequest> messages_;
  QStringList chosen_;
  bool progressShown_ = false;
  int choices_ = 0;  // times the file dialog was asked

  // Chooses the menu item as the user would and waits for the box that ends it.
  void update(const QStringList& files) {
    chosen_ = files;
    messages_.clear();
    QMenu* file = f_->oMenu1->actions()[0]->menu();
    QAction* item = menuItem(file, QStringLiteral("Actualizar catálogos…"));
    QVERIFY(item);
    item->trigger();
    QTRY_COMPARE(messages_.size(), 1);
    QVERIFY(!f_->findChild<QProgressDialog*>() || !f_->findChild<QProgressDialog*>()->isVisible());
  }
  QString counters() const {
    return f_->oStatusBar1->PanelText(2) + QStringLiteral(" | ") + f_->oStatusBar1->PanelText(3);
  }

 private Q_SLOTS:
  void initTestCase() {
    prepare();
    kit::SetMessageHook([this](const kit::MessageRequest& request) {
      messages_ << request;
      return QMessageBox::Ok;
    });
    forms::SetWorkbookChooser([this](QWidget* parent) {
      ++choices_;
      // The progress window is a child of the main window, shown while the update runs.
      QTimer::singleShot(0, parent, [this, parent] {
        auto* progress = parent->findChild<QProgressDialog*>();
        progressShown_ = progress && progress->isVisible();
      });
      return chosen_;
    });
  }
  void cleanupTestCase() {
    kit::SetMessageHook({});
    forms::SetWorkbookChooser({});
  }
  void init() {
    open();
    progressShown_ = false;
  }
  void cleanup() { close(); }

  void newEditionIsShownWithoutRestart_data() {
    QTest::addColumn<QStringList>("files");
    QTest::newRow("CFDI then payroll") << QStringList{book("cfdi.xls"), book("nomina.xls")};
    QTest::newRow("payroll then CFDI") << QStringList{book("nomina.xls"), book("cfdi.xls")};
  }
  void newEditionIsShownWithoutRestart() {
    QFETCH(QStringList, files);
    QCOMPARE(keyCount("CatProdS"), uint32_t(products().size()));
    update(files);
    QCOMPARE(messages_[0].icon, kit::MsgIcon::Information);
    QCOMPARE(messages_[0].text,
             QStringLiteral("Catálogos actualizados: 3 productos y servicios, 4 unidades de "
                            "medida y 3 bancos.\nVersión 4.0, Revisión 0, publicada 29/12/2020."));
    QVERIFY(progressShown_);
    // The tables open are the new ones, bound to the grids, on their first record.
    QCOMPARE(keyCount("CatProdS"), 3u);
    QCOMPARE(keyCount("CatUnids"), 4u);
    QCOMPARE(keyCount("CatBancos"), 3u);
    QCOMPARE(f_->oDbfBrowse2->nLen, 3u);
    QCOMPARE(current("CatProdS", "clave"), std::string("01010101"));
    QCOMPARE(counters(), QStringLiteral("Total de registros encontrados: 3 | Registro: 1 de 3"));
    clickTab(f_->oFolder1, 2);
    QCOMPARE(counters(), QStringLiteral("Total de registros encontrados: 4 | Registro: 1 de 4"));
    QCOMPARE(f_->oDbfBrowse3->nLen, 4u);
    // The RFCs of the banks replaced stay, by Banxico key.
    db().aliased("CatBancos", [] {
      db().setOrder(0);
      db().goTop();
    });
    QCOMPARE(current("CatBancos", "cvebanxico"), std::string("002"));
    QCOMPARE(current("CatBancos", "rfcbanco"), std::string("BNM840515VB1"));
    // The search box works on the new catalog.
    clickTab(f_->oFolder1, 1);
    f_->oDbfBrowse2->SetSearch("granja");
    QCOMPARE(f_->oDbfBrowse2->nLen, 1u);
  }

  void faultLeavesTheCatalogsAsTheyWere_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("date that is no date")
        << QStringList{book("cfdi_bad_date.xls"), book("nomina.xls")}
        << QStringList{"cfdi_bad_date.xls, sheet c_ClaveUnidad, row 7, column G",
                       "\"31/02/2025\" is not a date"};
    QTest::newRow("value longer than its field")
        << QStringList{book("cfdi_long_name.xls"), book("nomina.xls")}
        << QStringList{"cfdi_long_name.xls, sheet c_ClaveUnidad, row 6, column B (Nombre)",
                       "more than the 110 of field nombre"};
    QTest::newRow("encrypted workbook")
        << QStringList{book("cfdi_encrypted.xls")} << QStringList{"encrypted"};
    QTest::newRow("payroll workbook alone")
        << QStringList{book("nomina.xls")} << QStringList{"Falta el libro de catálogos del CFDI"};
    QTest::newRow("two CFDI workbooks") << QStringList{book("cfdi.xls"), book("cfdi_long_name.xls")}
                                        << QStringList{"uno de cada uno"};
  }
  void faultLeavesTheCatalogsAsTheyWere() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, parts);
    f_->oDbfBrowse2->SetSearch("cebolla");
    const uint32_t found = f_->oDbfBrowse2->nLen;
    QVERIFY(found > 0 && found < products().size());
    const QString before = counters();
    update(files);
    QCOMPARE(messages_[0].icon, kit::MsgIcon::Stop);
    for (const QString& part : parts)
      QVERIFY2(messages_[0].text.contains(part), qPrintable(messages_[0].text));
    // The same tables, open, with the search in force; the grid still moves on them.
    QCOMPARE(keyCount("CatProdS"), found);
    QCOMPARE(f_->oDbfBrowse2->nLen, found);
    QCOMPARE(counters(), before);
    QCOMPARE(db().aliased("CatProdS", [] { return db().searchText(); }), std::string("cebolla"));
    QTest::keyClick(f_->oDbfBrowse2, Qt::Key_Down);
    QCOMPARE(f_->oDbfBrowse2->nKeyNo, 2u);
    QCOMPARE(keyCount("CatUnids"), uint32_t(units().size()));
    QCOMPARE(keyCount("CatBancos"), uint32_t(banks().size()));
  }

  void cancelledChoiceChangesNothing() {
    chosen_.clear();
    messages_.clear();
    const int asked = choices_;
    menuItem(f_->oMenu1->actions()[0]->menu(), QStringLiteral("Actualizar catálogos…"))->trigger();
    QTRY_COMPARE(choices_, asked + 1);
    QVERIFY(messages_.isEmpty());
    QVERIFY(!f_->findChild<QProgressDialog*>());
    QCOMPARE(keyCount("CatProdS"), uint32_t(products().size()));
  }
};

QTEST_MAIN(UpdateTest)
#include "update_test.moc"
