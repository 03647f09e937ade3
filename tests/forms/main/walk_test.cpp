// Print, export, a change of page and a copy right after typing, and the grid while the records
// are walked: what was typed and not yet reported (the boxes wait a moment after the last key)
// is installed before the catalog is read, and the grid keeps showing its rows meanwhile. All
// driven by real key and mouse events on small filled catalogs.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "forms/main/form1.h"
#include "grid/filterheader.h"
#include "grid/reportbox.h"
#include "kit/application.h"
#include "kit/msgbox.h"
#include "report/export.h"
#include "report/preview.h"
#include "resources/resources.h"
#include "tests/forms/main/pages_fixture.h"
#include "tests/support/error_log.h"
#include "tests/support/gui_actions.h"
#include "tests/support/qt_warnings.h"
#include "tests/support/workbook_values.h"

using namespace quarvel;
using namespace quarvel::test;
using catalog::db;
using forms::TForm1;
using grid::TDbfBrowse;

namespace {

// Where the text is typed: the filter box under "Descripción", or the search box.
enum class Box { Description, Search };
// What the user does at once after typing.
enum class Reader { Print, Export, Tab, CopyKey, CopyFromMenu };

QString trimmed(const std::string& s) {
  return QString::fromStdString(s).trimmed();
}

// The keys of the fixture's products a typed word selects: under "Descripción" the word is in
// the description; in the search box in the description or the similar words (letter case
// aside in both).
QSet<QString> productKeys(Box box, const QString& word) {
  QSet<QString> keys;
  for (const Product& p : products()) {
    const bool inName = QString::fromStdString(p.descrip).contains(word, Qt::CaseInsensitive);
    const bool inSimilar = QString::fromStdString(p.similares).contains(word, Qt::CaseInsensitive);
    if (inName || (box == Box::Search && inSimilar)) keys << QString::fromStdString(p.clave);
  }
  return keys;
}

QSet<QString> allProductKeys() {
  QSet<QString> keys;
  for (const Product& p : products()) keys << QString::fromStdString(p.clave);
  return keys;
}

}  // namespace

Q_DECLARE_METATYPE(Box)
Q_DECLARE_METATYPE(Reader)

class WalkTest : public QObject, public FilledWindow {
  Q_OBJECT

 private:
  QString panel(int n) const { return f_->oStatusBar1->PanelText(n); }
  QString productKey() {
    return trimmed(db().aliased("CatProdS", [] { return db().readText("clave"); }));
  }
  uint32_t productPosition() {
    return db().aliased("CatProdS", [] { return db().keyPosition(); });
  }
  uint32_t productCount() {
    return db().aliased("CatProdS", [] { return db().keyCount(); });
  }
  grid::ReportBox* box(Box which) const {
    if (which == Box::Search) return f_->oSearchBox1->Edit();
    return filterBox(f_->oDbfBrowse2, 2);
  }
  void closePreviews() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<report::PreviewWindow*>(w)) w->close();
  }
  // Prints the products through the toolbar button; returns the listing's text.
  QString printed() {
    const QString pdf = dir_->filePath(QStringLiteral("listing.pdf"));
    QFile::remove(pdf);
    report::SetTestPdfPath(pdf);
    QTest::mouseClick(f_->oToolBar1->Buttons()[1], Qt::LeftButton);
    report::SetTestPdfPath(QString());
    closePreviews();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!text.waitForFinished(60000)) return {};
    return QString::fromUtf8(text.readAllStandardOutput());
  }
  // Exports the products through the toolbar button; returns the workbook's cells as text,
  // one line per row.
  QStringList exported() {
    const QString copy = dir_->filePath(QStringLiteral("listing.xlsx"));
    QFile::remove(copy);
    auto previous = report::SetOpenWorkbookHook([&](const QString& path) {
      QFile::copy(path, copy);
      return QString();
    });
    QTest::mouseClick(f_->oToolBar1->Buttons()[2], Qt::LeftButton);
    report::SetOpenWorkbookHook(previous);
    QStringList lines;
    for (const QStringList& row : workbookValues(copy)) lines << row.join(u'|');
    return lines;
  }

 private Q_SLOTS:
  void initTestCase() { prepare(); }
  void init() { open(); }
  void cleanup() {
    kit::SetMessageHook({});
    close();
  }

  void readingRightAfterTypingTakesWhatWasTyped_data() {
    QTest::addColumn<Box>("where");
    QTest::addColumn<Reader>("reader");
    const std::pair<const char*, Box> boxes[] = {{"filter box", Box::Description},
                                                 {"search box", Box::Search}};
    const std::pair<const char*, Reader> readers[] = {{"print", Reader::Print},
                                                      {"export", Reader::Export},
                                                      {"tab change", Reader::Tab},
                                                      {"Ctrl+C", Reader::CopyKey},
                                                      {"menu copy", Reader::CopyFromMenu}};
    for (const auto& [boxName, where] : boxes)
      for (const auto& [readerName, reader] : readers)
        QTest::addRow("%s, then %s", boxName, readerName) << where << reader;
  }
  // Nothing waits for the box's delay between the typing and the command: the command must
  // install what was typed before it reads the catalog.
  void readingRightAfterTypingTakesWhatWasTyped() {
    QFETCH(Box, where);
    QFETCH(Reader, reader);
    const QString word = QStringLiteral("cebolla");
    const QSet<QString> expected = productKeys(where, word);
    QVERIFY(expected.size() > 1 && expected.size() < static_cast<int>(products().size()));
    const QString count = QString::number(expected.size());

    grid::ReportBox* typed = box(where);
    replaceFilterText(typed, word);
    QVERIFY(typed->reportPending());

    switch (reader) {
      case Reader::Print: {
        const QString listing = printed();
        QVERIFY2(listing.contains("Se encontraron: " + count + " coincidencias"),
                 qPrintable(listing));
        // The title names the word, from the filter box or the search box alike.
        QVERIFY2(listing.contains("Filtrado por la palabra: \"" + word + '"'), qPrintable(listing));
        for (const QString& key : allProductKeys()) {
          const bool listed = listing.contains(QRegularExpression("\\b" + key + "\\b"));
          QVERIFY2(listed == expected.contains(key), qPrintable(key + "\n" + listing));
        }
        break;
      }
      case Reader::Export: {
        const QStringList lines = exported();
        const QString all = lines.join(u'\n');
        QVERIFY2(all.contains("Se encontraron: " + count + " coincidencias"), qPrintable(all));
        for (const QString& key : allProductKeys()) {
          const bool listed = all.contains(QRegularExpression("(^|\\|)" + key + " *(\\||$)",
                                                              QRegularExpression::MultilineOption));
          QVERIFY2(listed == expected.contains(key), qPrintable(key + "\n" + all));
        }
        break;
      }
      case Reader::Tab:
        clickTab(f_->oFolder1, 2);
        QCOMPARE(f_->oFolder1->nIndex(), 2);
        break;
      case Reader::CopyKey:
        // Down leaves the box for the rows, Ctrl+C copies the current record's key.
        QTest::keyClick(typed, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), f_->oDbfBrowse2);
        QTest::keyClick(f_->oDbfBrowse2, Qt::Key_C, Qt::ControlModifier);
        break;
      case Reader::CopyFromMenu:
        QCOMPARE(chooseFromContextMenu(f_->oDbfBrowse2, 1,
                                       QStringLiteral("Copiar clave al portapapeles")),
                 QStringLiteral("Copiar clave al portapapeles"));
        break;
    }

    // Nothing may be left to arrive later, over what the command did.
    const bool leftPending = typed->reportPending();
    QTest::qWait(2 * grid::ReportBox::kReportDelayMs);

    QCOMPARE(productCount(), static_cast<uint32_t>(expected.size()));
    QCOMPARE(f_->oDbfBrowse2->nLen, static_cast<uint32_t>(expected.size()));
    QVERIFY2(expected.contains(productKey()), qPrintable(productKey()));
    if (reader == Reader::Tab) {
      // The units page shows the units' counters, not the products'.
      const QString units = QString::number(test::units().size());
      QCOMPARE(panel(2), "Total de registros encontrados: " + units);
      QCOMPARE(panel(3), "Registro: 1 de " + units);
      clickTab(f_->oFolder1, 1);
    }
    QCOMPARE(panel(2), "Total de registros encontrados: " + count);
    QCOMPARE(panel(3), "Registro: " + QString::number(productPosition()) + " de " + count);
    if (reader == Reader::CopyKey || reader == Reader::CopyFromMenu) {
      QCOMPARE(QGuiApplication::clipboard()->text(), productKey());
      // The new listing starts on its first record.
      QCOMPARE(productPosition(), 1u);
    }
    QVERIFY(!leftPending);
  }

  // Both boxes hold text: the listing's title names both.
  void titleNamesTheFilterAndTheSearchWords() {
    replaceFilterText(box(Box::Description), QStringLiteral("cebolla"));
    replaceFilterText(box(Box::Search), QStringLiteral("blanca"));
    const QString listing = printed();
    QVERIFY2(listing.contains(QStringLiteral("Filtrado por la palabra: \"cebolla\" y \"blanca\""),
                              Qt::CaseInsensitive),
             qPrintable(listing));
  }

  void theGridKeepsItsRowsThroughPrintAndExport_data() {
    QTest::addColumn<bool>("print");
    QTest::newRow("print") << true;
    QTest::newRow("export, with the question and the save dialog") << false;
  }
  // The records are walked on the catalog table the grid shows; the grid goes on showing what
  // it showed, the current record on its row, while the walk and its dialogs are up and after.
  void theGridKeepsItsRowsThroughPrintAndExport() {
    QFETCH(bool, print);
    TDbfBrowse* g = f_->oDbfBrowse2;
    g->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(g, Qt::Key_Down);
    QTest::keyClick(g, Qt::Key_PageDown);
    const int row = g->nRowSel;
    const uint32_t top = g->nKeyNo - static_cast<uint32_t>(row) + 1;
    QVERIFY(row > 1 && top > 1);
    const QStringList rows = shownTexts(g, 1);
    QVERIFY(!rows.front().isEmpty() && !rows.back().isEmpty());
    const QString key = productKey();
    QCOMPARE(rows.at(row - 1), key);

    // What the grid shows at a moment of the walk, painted then (as when the window is
    // uncovered): its rows and the current record's row.
    struct Seen {
      bool walked = false;
      QStringList rows;
      int row = 0;
    };
    std::vector<Seen> seen;
    auto look = [&] {
      g->viewport()->repaint();
      seen.push_back({g->Walked(), shownTexts(g, 1), g->nRowSel});
    };
    // The first look comes from the event loop the walk keeps turning, on its first record.
    QTimer::singleShot(0, this, look);
    if (print) {
      QVERIFY(!printed().isEmpty());
    } else {
      // No spreadsheet application: the question whether to save the workbook (answered by
      // the message hook), then the save dialog (declined).
      auto openHook = report::SetOpenWorkbookHook([&](const QString&) {
        look();
        return QStringLiteral("no application opens .xlsx files");
      });
      auto saveHook = report::SetSaveWorkbookHook([&](QWidget*, const QString&) {
        look();
        return QString();
      });
      kit::SetMessageHook([&](const kit::MessageRequest&) {
        look();
        return QMessageBox::Save;
      });
      QTest::mouseClick(f_->oToolBar1->Buttons()[2], Qt::LeftButton);
      kit::SetMessageHook({});
      report::SetSaveWorkbookHook(saveHook);
      report::SetOpenWorkbookHook(openHook);
      QCOMPARE(seen.size(), 4u);
    }
    QVERIFY(!seen.empty());
    for (const Seen& s : seen) {
      QCOMPARE(s.rows, rows);
      QCOMPARE(s.row, row);
      QVERIFY(s.walked);  // the looks were taken while the records were walked
    }

    // Afterwards: the same record, on the same row, under the same top row.
    QCOMPARE(productKey(), key);
    g->viewport()->repaint();
    QVERIFY(!g->Walked());
    QCOMPARE(g->nRowSel, row);
    QCOMPARE(g->nKeyNo - static_cast<uint32_t>(g->nRowSel) + 1, top);
    QCOMPARE(shownTexts(g, 1), rows);
  }
};

QTEST_MAIN(WalkTest)
#include "walk_test.moc"
