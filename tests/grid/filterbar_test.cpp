// The filter bar driven by typing into its boxes: the composed filter, when it is installed,
// where the grid stands afterwards, and texts that must be matched literally.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "grid/filterheader.h"
#include "grid/searchbox.h"
#include "grid_fixture.h"
#include "items.h"
#include "kit/msgbox.h"

using namespace quarvel;
using namespace quarvel::test;
using grid::FilterBox;
using grid::TDbfBrowse;

namespace {

// Columns of the items grid.
enum { kCode = 0, kName = 1, kQty = 2, kBorn = 3, kActive = 4, kOther = 5 };

// Compares with letter case ignored by upper-casing both sides, the way the default text template
// `Upper( 'x' ) $ Upper( name )` matches. For example, contains("Banana", "an") is true. Expected
// row counts built with it therefore agree with what that template selects.
bool contains(const QString& haystack, const QString& needle) {
  return haystack.toUpper().contains(needle.toUpper());
}

}  // namespace

// One temporary directory and one items table serve the whole run, built in initTestCase. Each
// test gets a fresh ItemsGrid from init. cleanup destroys the grid, then requires the table's
// filter to be empty and the error log to hold no record. A test that leaves either behind fails
// even if its own checks passed.
class FilterBarTest : public QObject {
  Q_OBJECT

 private:
  // Holds the items table's files for the whole run; initTestCase stops the run if the directory
  // could not be made.
  QTemporaryDir dir_;
  // Gathers error records raised while the grid works; cleanup fails any test that leaves one, so
  // "matched literally, never an error" is checked there rather than in each test.
  std::unique_ptr<ErrorLog> errors_;
  // Rebuilt in init for every test and replaced mid-test by tests that need another size or a
  // table filter set first. Resetting it is what makes the grid put the table's own filter back.
  std::unique_ptr<ItemsGrid> g_;
  // Alias returned by makeItems; every database read below goes through db().aliased with it, so
  // the reads act on the items table whatever alias is current.
  std::string alias_;

  TDbfBrowse* grid() const { return g_->grid; }
  RecordingForm* form() const { return g_->form; }
  // The filter box under a column's header, looked up by column number (kCode, kName…), not by
  // where the column is displayed.
  FilterBox* box(int column) const { return grid()->Header()->box(column); }
  // The expression actually installed on the table, not the boxes' texts. It shows what the grid
  // composed, including the table's own filter; an empty string means no filter at all.
  std::string filterText() {
    return db().aliased(alias_, [] { return db().filterText(); });
  }
  uint32_t recno() {
    return db().aliased(alias_, [] { return db().recno(); });
  }
  // Types into a box as the user does and waits for the box's change report.
  void type(int column, const QString& text) {
    // The report count is taken before typing so the wait below asks for exactly one new "filter"
    // report. QTRY_COMPARE turns the event loop until the box's delay runs out; no report, or the
    // count jumping by two, fails the test.
    const int reports = form()->count("filter");
    box(column)->setFocus();
    typeText(box(column), text);
    QTRY_COMPARE(form()->count("filter"), reports + 1);
  }
  // Empties a box as a user would (select all, then Delete) and waits for its report. The report
  // is expected even when the box held only blanks, as
  // emptyingABlankBoxMovesNothingButRaisesChange relies on.
  void clearBox(int column) {
    const int reports = form()->count("filter");
    box(column)->setFocus();
    QTest::keyClick(box(column), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box(column), Qt::Key_Delete);
    QTRY_COMPARE(form()->count("filter"), reports + 1);
  }

 private Q_SLOTS:
  // Turned on before anything else, so a Qt warning during the setup below already fails the run.
  void initTestCase() {
    failOnQtWarnings();
    QVERIFY(dir_.isValid());
    errors_ = std::make_unique<ErrorLog>();
    alias_ = makeItems(dir_.path());
  }
  // The table is rewound before the grid is built, so each test starts from the same record.
  // Events and stats are cleared after focusing, so only what the test itself does is counted.
  void init() {
    rewindItems(alias_);
    g_ = std::make_unique<ItemsGrid>(alias_);
    QVERIFY(QTest::qWaitForWindowActive(form()));
    grid()->setFocus();
    form()->events.clear();
    grid()->resetStats();
  }
  // The grid must go first: the check below expects its destruction to have restored the table's
  // own filter, which is empty here.
  void cleanup() {
    g_.reset();
    // The grid puts the table's own filter back when it goes.
    QCOMPARE(filterText(), std::string());
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
  }
  void cleanupTestCase() {
    errors_.reset();
    db().reset();
  }

  // End first moves the grid far from the match, so the final record 50 on row 1 shows the grid
  // went to the first match rather than staying put. In these expectations a code's digits follow
  // its record (K050 is record 50, K015 record 15), so "K05" selects K050…K059: 10 rows.
  void typingInstallsTheTemplateOnceAndGoesToTheFirstMatch() {
    QTest::keyClick(grid(), Qt::Key_End);
    form()->events.clear();
    box(kCode)->setFocus();
    // keyClicks does not wait, so the checks right below run before the box's delay has ended.
    QTest::keyClicks(box(kCode), QStringLiteral("K05"));
    // Nothing yet: the change is reported a moment after the last keystroke.
    QCOMPARE(filterText(), std::string());
    QCOMPARE(grid()->stats().filtersInstalled, uint64_t(0));
    // From here the single report has arrived: the template `'%' $ code` became `'K05' $ code`,
    // and the grid sits on key 1 of 10.
    QTRY_COMPARE(form()->count("filter"), 1);
    QCOMPARE(filterText(), std::string("'K05' $ code"));
    QCOMPARE(grid()->stats().filtersInstalled, uint64_t(1));
    QCOMPARE(grid()->nLen, 10u);
    QCOMPARE(recno(), 50u);
    QCOMPARE(grid()->nRowSel, 1);
    QCOMPARE(grid()->nKeyNo, 1u);
    // One change event, after the repositioning; the filter event came first.
    QCOMPARE(form()->count("change"), 1);
    // Exactly two events: the "filter" report naming column 1 (the code column counted from 1),
    // then one "change" carrying the new position (key 1 of 10, record 50).
    QCOMPARE(form()->events.size(), size_t(2));
    QCOMPARE(form()->events[0].name, QStringLiteral("filter"));
    QCOMPARE(form()->events[0].args[0].toInt(), 1);
    const Event& change = form()->events[1];
    QCOMPARE(change.args[0].toBool(), true);
    QCOMPARE(change.keyNo, 1u);
    QCOMPARE(change.keyCount, 10u);
    QCOMPARE(change.recno, 50u);
    saveShot(form(), QStringLiteral("filter-code-K05"));
  }

  // Typed in capitals, yet the default template upper-cases both sides, so it still counts the
  // "cebolla blanca" names. The extra wait of twice the delay proves the ten keystrokes left one
  // report, not one per key.
  void rapidTypingInstallsOnce() {
    box(kName)->setFocus();
    QTest::keyClicks(box(kName), QStringLiteral("CEBOLLA BL"));
    QTRY_COMPARE(form()->count("filter"), 1);
    QTest::qWait(2 * FilterBox::kReportDelayMs);
    QCOMPARE(form()->count("filter"), 1);
    QCOMPARE(grid()->stats().filtersInstalled, uint64_t(1));
    QCOMPARE(grid()->nLen, countItems([](const Item& it) { return it.name == "cebolla blanca"; }));
  }

  // Enter and the box's filterButton action both report at once, so no QTRY is needed. Adding "5"
  // narrows "K01" (10 rows) to "K015", a single row on record 15. The final wait proves neither
  // left its delayed report pending, since the count stays at 2.
  void enterAndTheFilterButtonReportAtOnce() {
    box(kCode)->setFocus();
    QTest::keyClicks(box(kCode), QStringLiteral("K01"));
    QTest::keyClick(box(kCode), Qt::Key_Return);
    QCOMPARE(filterText(), std::string("'K01' $ code"));
    QCOMPARE(grid()->nLen, 10u);  // K010 ... K019
    QTest::keyClicks(box(kCode), QStringLiteral("5"));
    QAction* button = box(kCode)->findChild<QAction*>(QStringLiteral("filterButton"));
    QVERIFY(button);
    button->trigger();
    QCOMPARE(filterText(), std::string("'K015' $ code"));
    QCOMPARE(grid()->nLen, 1u);
    QCOMPARE(recno(), 15u);
    // Neither leaves a report behind.
    QTest::qWait(2 * FilterBox::kReportDelayMs);
    QCOMPARE(form()->count("filter"), 2);
  }

  // The name is typed before the code, but the composed filter lists the code first: conditions
  // are joined with .AND. in column order, not typing order. The last report names column 1, the
  // code box.
  void twoColumnsJoinInColumnOrder() {
    type(kName, QStringLiteral("an"));
    type(kCode, QStringLiteral("K0"));
    QCOMPARE(filterText(), std::string("'K0' $ code .AND. Upper( 'an' ) $ Upper( name )"));
    // The default text template upper-cases both sides.
    QCOMPARE(grid()->nLen, countItems([](const Item& it) {
               return it.code.find("K0") != std::string::npos &&
                      contains(QString::fromStdString(it.name), QStringLiteral("an"));
             }));
    QCOMPARE(form()->last("filter")->args[0].toInt(), 1);
    saveShot(form(), QStringLiteral("filter-two-columns"));
  }

  // Three blanks add no condition: no filter, all 100 rows, though one change is still raised.
  void blankTextAddsNoCondition() {
    type(kName, QStringLiteral("   "));
    QCOMPARE(filterText(), std::string());
    QCOMPARE(grid()->nLen, 100u);
    QCOMPARE(form()->count("change"), 1);
  }

  // After the filter and one Down the grid is on record 51. Deleting the three characters removes
  // the filter, and the grid goes back to record 1 on row 1 instead of staying on 51.
  void deletingTheLastCharacterRemovesTheFilter() {
    type(kCode, QStringLiteral("K05"));
    QTest::keyClick(grid(), Qt::Key_Down);
    QCOMPARE(recno(), 51u);
    box(kCode)->setFocus();
    QTest::keyClick(box(kCode), Qt::Key_End);
    QTest::keyClick(box(kCode), Qt::Key_Backspace);
    QTest::keyClick(box(kCode), Qt::Key_Backspace);
    QTest::keyClick(box(kCode), Qt::Key_Backspace);
    QTRY_COMPARE(form()->count("filter"), 2);
    QCOMPARE(filterText(), std::string());
    QCOMPARE(recno(), 1u);
    QCOMPARE(grid()->nLen, 100u);
    QCOMPARE(grid()->nRowSel, 1);
  }

  // Starting from a box holding only blanks and two Downs from record 1 (so record 3). Emptying it
  // changes no condition, so record and row stay. A change is still raised and filtersInstalled
  // still grows by one, because the filter is rebuilt even though nothing is removed.
  void emptyingABlankBoxMovesNothingButRaisesChange() {
    type(kName, QStringLiteral("  "));
    QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_Down);
    const int row = grid()->nRowSel;
    const int changes = form()->count("change");
    const uint64_t installs = grid()->stats().filtersInstalled;
    clearBox(kName);
    QCOMPARE(recno(), 3u);
    QCOMPARE(grid()->nRowSel, row);
    QCOMPARE(filterText(), std::string());
    QCOMPARE(form()->count("change"), changes + 1);
    QCOMPARE(form()->last("change")->args[0].toBool(), true);
    QCOMPARE(grid()->stats().filtersInstalled, installs + 1);  // rebuilt, nothing removed
  }

  // Signed and decimal numbers are accepted; the numeric template puts the text after "qty =  "
  // (two spaces).
  void numericColumnAcceptsNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("12") << QStringLiteral("12") << 12.0;
    QTest::newRow("-3.5") << QStringLiteral("-3.5") << -3.5;
    QTest::newRow("+7") << QStringLiteral("+7") << 7.0;
  }
  // The composed condition is the typed text verbatim after the template's prefix: "-3.5" gives
  // `qty =  -3.5`, "+7" gives `qty =  +7`. No beep, and the box keeps the text with its sign.
  void numericColumnAcceptsNumbers() {
    QFETCH(QString, text);
    QFETCH(double, value);
    type(kQty, text);
    QCOMPARE(filterText(), "qty =  " + text.toStdString());
    QCOMPARE(grid()->stats().beeps, uint64_t(0));
    QCOMPARE(box(kQty)->text(), text);
    const uint32_t expected = countItems([value](const Item& it) { return it.qty == value; });
    QVERIFY(expected > 0);
    QCOMPARE(grid()->nLen, expected);
  }

  // Refused forms: a decimal comma, a lone sign or point, two points, a leading blank and an
  // exponent.
  void numericColumnRefusesOtherText_data() {
    QTest::addColumn<QString>("text");
    for (const char* t : {"1,5", "abc", "-", "1.2.3", "+", ".", " 12", "1e3"})
      QTest::newRow(t) << QString::fromUtf8(t);
  }
  // The code box is filled first so the refusal can be seen not to stop the rebuild. The quantity
  // box is emptied with one beep, and the filter keeps only `'K00' $ code`, 9 rows (K001…K009).
  // Two changes were raised, one per type() call.
  void numericColumnRefusesOtherText() {
    QFETCH(QString, text);
    type(kCode, QStringLiteral("K00"));
    type(kQty, text);
    QCOMPARE(grid()->stats().beeps, uint64_t(1));
    QCOMPARE(box(kQty)->text(), QString());
    QCOMPARE(grid()->aCols[kQty]->cFilter(), std::string());
    // The rebuild went on without that column.
    QCOMPARE(filterText(), std::string("'K00' $ code"));
    QCOMPARE(grid()->nLen, 9u);
    QCOMPARE(form()->count("change"), 2);
  }

  // On the date column the text always goes through CtoD; "no date" gives a date that matches the
  // records with no birth date. A real date is compared with the value expr::dateFromText gives
  // for it, and at least one record must hold it.
  void dateColumnTextThatIsNoDateMatchesEmptyDates() {
    type(kBorn, QStringLiteral("no date"));
    QCOMPARE(filterText(), std::string("born =  CtoD( 'no date' )"));
    QCOMPARE(grid()->nLen, countItems([](const Item& it) { return it.born.empty(); }));
    clearBox(kBorn);
    type(kBorn, QStringLiteral("03/03/2019"));
    const expr::Date d = expr::dateFromText("03/03/2019");
    QCOMPARE(grid()->nLen, countItems([d](const Item& it) { return it.born == d; }));
    QVERIFY(grid()->nLen > 0);
  }

  // Only a first letter N (in any case) means false: "n" and "No" select inactive records, while
  // "si", ".T." and even "x" select active ones. The composed form appears in
  // hiddenScrolledMovedAndResizedColumnsKeepTheirTexts.
  void logicalColumnByFirstLetter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("n") << QStringLiteral("n") << false;
    QTest::newRow("No") << QStringLiteral("No") << false;
    QTest::newRow("si") << QStringLiteral("si") << true;
    QTest::newRow(".T.") << QStringLiteral(".T.") << true;
    QTest::newRow("x") << QStringLiteral("x") << true;
  }
  void logicalColumnByFirstLetter() {
    QFETCH(QString, text);
    QFETCH(bool, matches);
    type(kActive, text);
    QCOMPARE(grid()->nLen, countItems([matches](const Item& it) { return it.active == matches; }));
  }

  // Texts that must be matched literally, never an error (the error log stays empty).
  void oddTextsMatchLiterally_data() {
    // Quotes of both kinds, the template's own '%' character, pipes, letters outside ASCII, an
    // emoji, leading and trailing blanks, and 255 characters. None may be altered, and none may
    // produce an error record.
    QTest::addColumn<QString>("text");
    const char* texts[] = {"%", "||",     "O'Brien", "1/2'", "say \"hi\"", "' and \"", "Ω",    "’",
                           "😀", "  lead", "trail  ", "50%",  "a'",         "percent%", "Árbol"};
    for (const char* t : texts) QTest::newRow(t) << QString::fromUtf8(t);
    QTest::newRow("255 characters") << QString(255, QLatin1Char('x'));
  }
  void oddTextsMatchLiterally() {
    QFETCH(QString, text);
    type(kName, text);
    // The box and the column's cFilter both keep the text unchanged, blanks included. The expected
    // rows are counted against paddedName(it), not it.name.
    QCOMPARE(box(kName)->text(), text);
    QCOMPARE(QString::fromStdString(grid()->aCols[kName]->cFilter()), text);
    const uint32_t expected =
        countItems([&text](const Item& it) { return contains(paddedName(it), text); });
    QCOMPARE(grid()->nLen, expected);
    QCOMPARE(grid()->stats().beeps, uint64_t(0));
    // The exact template compares letter case as typed.
    clearBox(kName);
    // With the template `'%' $ name` the text replaces '%' without upper-casing, so the second
    // count is case-sensitive.
    grid()->aCols[kName]->FilterEval = std::string("'%' $ name");
    type(kName, text);
    QCOMPARE(grid()->nLen,
             countItems([&text](const Item& it) { return paddedName(it).contains(text); }));
  }

  // 300 y's are typed, then an emoji, then Return. Only the first 255 characters are read, so the
  // emoji never reaches the filter, and no name holds 255 y's: 0 rows.
  void atMost255CharactersAreRead() {
    box(kName)->setFocus();
    QTest::keyClicks(box(kName), QString(300, QLatin1Char('y')));
    typeText(box(kName), QString::fromUtf8("😀"));
    QTest::keyClick(box(kName), Qt::Key_Return);
    QCOMPARE(grid()->aCols[kName]->cFilter(), std::string(255, 'y'));
    QCOMPARE(filterText(), "Upper( '" + std::string(255, 'y') + "' ) $ Upper( name )");
    QCOMPARE(grid()->nLen, 0u);
  }

  // With nothing matching, the change reports key 0 of 0, and a forced repaint draws no rows.
  void filterMatchingNothingEmptiesTheGrid() {
    type(kCode, QStringLiteral("ZZZ"));
    QCOMPARE(grid()->nLen, 0u);
    const Event* change = form()->last("change");
    QCOMPARE(change->keyCount, 0u);
    QCOMPARE(change->keyNo, 0u);
    grid()->viewport()->repaint();
    QCOMPARE(grid()->stats().lastPaintRows, uint64_t(0));
    saveShot(form(), QStringLiteral("filter-nothing"));
  }

  // A template comparing against the field in capitals gets the text in capitals; the others
  // keep the text as typed.
  void upperCaseTemplatesTakeTheTextInCapitals_data() {
    // Only a template that wraps the field in Upper, with any spacing or letter case of UPPER,
    // gets the text in capitals; "árbol" becomes "ÁRBOL". In "upper on the left" the typed text is
    // the container, so it stays as typed, and no upper-cased name can occur in that lower-case
    // phrase: 0 rows.
    QTest::addColumn<QString>("filterTemplate");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("composed");
    QTest::addColumn<QString>("contained");  // what a matching name holds, case kept
    QTest::addColumn<bool>("anyCase");
    QTest::newRow("lower") << "'%' $ Upper(name)"
                           << "cebolla"
                           << "'CEBOLLA' $ Upper(name)"
                           << "CEBOLLA" << true;
    QTest::newRow("capitals") << "'%' $ Upper(name)"
                              << "CEBOLLA"
                              << "'CEBOLLA' $ Upper(name)"
                              << "CEBOLLA" << true;
    QTest::newRow("accent") << "'%'  $  UPPER ( name )"
                            << "árbol"
                            << "'ÁRBOL'  $  UPPER ( name )"
                            << "ÁRBOL" << true;
    QTest::newRow("exact template") << "'%' $ name"
                                    << "cebolla"
                                    << "'cebolla' $ name"
                                    << "cebolla" << false;
    QTest::newRow("upper on the left") << "Upper( name ) $ '%'"
                                       << "cebolla blanca y más"
                                       << "Upper( name ) $ 'cebolla blanca y más'"
                                       << "no name holds this" << false;
  }
  void upperCaseTemplatesTakeTheTextInCapitals() {
    QFETCH(QString, filterTemplate);
    QFETCH(QString, typed);
    QFETCH(QString, composed);
    QFETCH(QString, contained);
    QFETCH(bool, anyCase);
    // The template is set before typing so the report composes with it; the box still shows the
    // text as typed.
    grid()->aCols[kName]->FilterEval = filterTemplate.toStdString();
    type(kName, typed);
    QCOMPARE(QString::fromStdString(filterText()), composed);
    QCOMPARE(box(kName)->text(), typed);  // the box keeps what was typed
    QCOMPARE(grid()->nLen, countItems([&](const Item& it) {
               const QString name = QString::fromStdString(it.name);
               return anyCase ? name.toUpper().contains(contained) : name.contains(contained);
             }));
  }

  // Esc reports at once, with no delay: box empty, no filter, 100 rows, record 1. A second Esc in
  // the now empty box raises nothing, even after twice the delay.
  void escEmptiesABoxAndReportsAtOnce() {
    type(kCode, QStringLiteral("K05"));
    QCOMPARE(grid()->nLen, 10u);
    const int reports = form()->count("filter");
    QTest::keyClick(box(kCode), Qt::Key_Escape);
    // At once: no wait for the delay.
    QCOMPARE(form()->count("filter"), reports + 1);
    QCOMPARE(box(kCode)->text(), QString());
    QCOMPARE(filterText(), std::string());
    QCOMPARE(grid()->nLen, 100u);
    QCOMPARE(recno(), 1u);
    // In an empty box Esc reports nothing.
    QTest::keyClick(box(kCode), Qt::Key_Escape);
    QTest::qWait(2 * FilterBox::kReportDelayMs);
    QCOMPARE(form()->count("filter"), reports + 1);
  }

  // Each line break (LF, CR LF or CR) and each tab becomes one blank, so two breaks give two
  // blanks. A CR LF at the end, as a copied cell brings, is dropped with no blank.
  void pastedTextKeepsOneLine_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("line feed") << "cebolla\nblanca"
                               << "cebolla blanca";
    QTest::newRow("cr lf") << "cebolla\r\nblanca"
                           << "cebolla blanca";
    QTest::newRow("cr") << "cebolla\rblanca"
                        << "cebolla blanca";
    QTest::newRow("tab") << "cebolla\tblanca"
                         << "cebolla blanca";
    QTest::newRow("copied cell") << "cebolla blanca\r\n"
                                 << "cebolla blanca";
    QTest::newRow("two breaks") << "dos\n\nespacios"
                                << "dos  espacios";
    QTest::newRow("one line") << "cebolla blanca"
                              << "cebolla blanca";
  }
  // The box must show the one-line text right after Ctrl+V, before its report arrives. Typing "!"
  // afterwards lands at the end, so the cursor is left after the pasted text.
  void pastedTextKeepsOneLine() {
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QApplication::clipboard()->setText(pasted);
    const int reports = form()->count("filter");
    box(kName)->setFocus();
    QTest::keyClick(box(kName), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box(kName)->text(), kept);
    QTRY_COMPARE(form()->count("filter"), reports + 1);
    QCOMPARE(grid()->nLen, countItems([&](const Item& it) {
               return contains(QString::fromStdString(it.name), kept);
             }));
    QVERIFY(grid()->nLen > 0);
    // Typing goes on where the paste ended.
    typeText(box(kName), QStringLiteral("!"));
    QCOMPARE(box(kName)->text(), kept + QStringLiteral("!"));
  }

  // The name column is hidden before clearing, so ClearFilters must also empty a box that is not
  // on screen. The two boxes yield one "filter" report and one change in all, and the grid goes to
  // record 1 on row 1.
  void clearFiltersEmptiesEveryBoxAndRebuildsOnce() {
    type(kCode, QStringLiteral("K0"));
    type(kName, QStringLiteral("a"));
    grid()->Header()->setSectionHidden(kName, true);
    QTest::keyClick(grid(), Qt::Key_Down);
    const int reports = form()->count("filter");
    const int changes = form()->count("change");
    grid()->ClearFilters();
    QCOMPARE(form()->count("filter"), reports + 1);
    QCOMPARE(form()->count("change"), changes + 1);
    QCOMPARE(filterText(), std::string());
    QCOMPARE(grid()->nLen, 100u);
    QCOMPARE(recno(), 1u);
    QCOMPARE(grid()->nRowSel, 1);
    for (grid::TDbfBrwColumn* c : grid()->aCols) QCOMPARE(c->cFilter(), std::string());
    grid()->Header()->setSectionHidden(kName, false);
    QCOMPARE(box(kName)->text(), QString());
  }

  void filtersOutOfViewAreNamed() {
    // 300 pixels wide, so only some columns fit. FiltersOutOfView lists the header titles of
    // columns whose box holds text but is not visible. filtersOutOfViewChanged fires only when
    // that list changes: typing "s" while the list stays ["Código"] adds no signal.
    g_ = std::make_unique<ItemsGrid>(alias_, 300, 400);  // narrower than its columns
    QVERIFY(QTest::qWaitForWindowActive(form()));
    QSignalSpy changed(grid(), &TDbfBrowse::filtersOutOfViewChanged);
    QCOMPARE(grid()->FiltersOutOfView(), QStringList());
    type(kCode, QStringLiteral("K0"));
    QCOMPARE(grid()->FiltersOutOfView(), QStringList());  // its box is on screen
    QCOMPARE(changed.size(), 0);
    // Scrolled to the far right, the code column leaves the screen.
    QScrollBar* h = grid()->horizontalScrollBar();
    h->setValue(h->maximum());
    QCOMPARE(grid()->FiltersOutOfView(), QStringList{QStringLiteral("Código")});
    QCOMPARE(changed.size(), 1);
    type(kActive, QStringLiteral("s"));
    QCOMPARE(changed.size(), 1);  // the list is the same
    h->setValue(0);
    QCOMPARE(grid()->FiltersOutOfView(), QStringList{QStringLiteral("Activo")});
    QCOMPARE(changed.size(), 2);
    // A hidden column counts as well, in column order.
    grid()->Header()->setSectionHidden(kActive, true);
    h->setValue(h->maximum());
    QCOMPARE(grid()->FiltersOutOfView(),
             (QStringList{QStringLiteral("Código"), QStringLiteral("Activo")}));
    // A blank text is no filter; with the bar hidden no text is in force.
    grid()->SetFilterBar(false);
    QCOMPARE(grid()->FiltersOutOfView(), QStringList());
    grid()->SetFilterBar(true);
    QCOMPARE(grid()->FiltersOutOfView().size(), 2);
    grid()->ClearFilters();
    QCOMPARE(grid()->FiltersOutOfView(), QStringList());
    grid()->Header()->setSectionHidden(kActive, false);
  }

  // Down right after typing, before the box's delay ran out: the rows gone to are those of
  // what was typed, not the listing before it.
  void downRightAfterTypingGoesToTheTypedRows() {
    // The search box is attached without waiting for either box's delay. Down from it moves focus
    // to the grid with the "cebolla" rows already in place (10). Then "K01" with Down gives the 2
    // rows among them, K015 and K016.
    auto* search = new grid::TSearchBox(form()->Client());
    search->setGeometry(0, 0, 700, 32);
    grid()->setGeometry(0, 32, 700, 368);
    grid()->AttachSearch(search);
    search->show();
    search->Focus();
    typeText(search->Edit(), QStringLiteral("cebolla"));
    QTest::keyClick(search->Edit(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), grid());
    QCOMPARE(grid()->nLen, 10u);

    box(kCode)->setFocus();
    typeText(box(kCode), QStringLiteral("K01"));
    QTest::keyClick(box(kCode), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), grid());
    QCOMPARE(filterText(), std::string("'K01' $ code"));
    QCOMPARE(grid()->nLen, 2u);
  }

  // The search box on the items grid: the rows in relevance order as the grid shows them,
  // with the filter row's conditions on top.
  void searchBoxRanksTheRowsTheGridShows() {
    // Ranking puts names equal to the query ("CEBOLLA", as stored) before names that start with
    // it, each group in key order. That gives K016…K096, then K015…K095, with record 16 current.
    auto* search = new grid::TSearchBox(form()->Client());
    search->setGeometry(0, 0, 700, 32);
    grid()->setGeometry(0, 32, 700, 368);
    grid()->AttachSearch(search);
    search->show();
    const int nameX = grid()->Header()->sectionViewportPosition(kName) + 5;
    const int codeX = grid()->Header()->sectionViewportPosition(kCode) + 5;
    // Reads each row's text by pixel: 5 pixels into the column, 2 pixels into row n at
    // (n−1)·RowHeight. The list is what the grid paints in order, not the table's key order.
    auto shown = [&](int column) {
      QStringList rows;
      const int x = column == kName ? nameX : codeX;
      for (int row = 1; row <= static_cast<int>(grid()->nLen); ++row)
        rows << grid()->CellTextAt(QPoint(x, (row - 1) * grid()->RowHeight() + 2));
      return rows;
    };
    // Waits for the change the search raises, so each step starts from a settled grid.
    auto searchFor = [&](const QString& text) {
      const int changes = form()->count("change");
      search->Focus();
      typeText(search->Edit(), text);
      QTRY_COMPARE(form()->count("change"), changes + 1);
    };

    // A name equal to the query before names starting with it; key order within each.
    searchFor(QStringLiteral("cebolla"));
    QCOMPARE(grid()->nLen, 10u);
    QCOMPARE(shown(kName), (QStringList{5, QStringLiteral("CEBOLLA")} +
                            QStringList{5, QStringLiteral("cebolla blanca")}));
    QCOMPARE(shown(kCode), (QStringList{"K016", "K036", "K056", "K076", "K096", "K015", "K035",
                                        "K055", "K075", "K095"}));
    const Event* change = form()->last("change");
    QCOMPARE(change->keyNo, 1u);
    QCOMPARE(change->keyCount, 10u);
    QCOMPARE(change->recno, 16u);
    QCOMPARE(grid()->nRowSel, 1);
    QCOMPARE(grid()->verticalScrollBar()->maximum(), 10);
    // Down from the box goes to the rows; the rows move in the ranked order.
    QTest::keyClick(search->Edit(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), grid());
    // End reaches the 10th ranked row, record 95, so movement follows the ranked order rather than
    // key order.
    QTest::keyClick(grid(), Qt::Key_End);
    QCOMPARE(recno(), 95u);
    QCOMPARE(grid()->nKeyNo, 10u);

    // The filter row narrows the matches and keeps their ranking.
    type(kCode, QStringLiteral("K01"));
    QCOMPARE(shown(kCode), (QStringList{"K016", "K015"}));
    QCOMPARE(filterText(), std::string("'K01' $ code"));

    // Accents and letter case folded, words in any order.
    searchFor(QStringLiteral("ARBOL"));
    QCOMPARE(grid()->nLen, 1u);
    QCOMPARE(shown(kName), QStringList{QStringLiteral("Árbol")});

    // Esc ends the search: the filtered rows in the order the grid had before.
    const int changes = form()->count("change");
    QTest::keyClick(search->Edit(), Qt::Key_Escape);
    QCOMPARE(form()->count("change"), changes + 1);
    QCOMPARE(shown(kCode), (QStringList{"K010", "K011", "K012", "K013", "K014", "K015", "K016",
                                        "K017", "K018", "K019"}));
    QCOMPARE(recno(), 10u);

    // "Quitar filtros" at the grid: both kinds of text go, in one change.
    searchFor(QStringLiteral("blanca cebolla"));
    QCOMPARE(shown(kCode), QStringList{"K015"});
    const int before = form()->count("change");
    grid()->ClearFilters();
    QCOMPARE(form()->count("change"), before + 1);
    QCOMPARE(search->Text(), QString());
    QCOMPARE(box(kCode)->text(), QString());
    QCOMPARE(filterText(), std::string());
    QCOMPARE(db().aliased(alias_, [] { return db().searchText(); }), std::string());
    QCOMPARE(grid()->nLen, 100u);
    QCOMPARE(recno(), 1u);
    QCOMPARE(form()->last("change")->keyNo, 1u);
  }

  // Hiding the bar lifts the conditions but keeps the current record, now on row 1 among all 100
  // rows, with one change. Showing it again reinstalls the same composed filter from the kept
  // texts and goes to its first key.
  void hidingTheBarLiftsConditionsAndShowingPutsThemBack() {
    QCOMPARE(grid()->Header()->height(), 36);
    type(kCode, QStringLiteral("K0"));
    type(kName, QStringLiteral("a"));
    const std::string both = filterText();
    const uint32_t filtered = grid()->nLen;
    QTest::keyClick(grid(), Qt::Key_Down);
    const uint32_t current = recno();
    form()->events.clear();
    grid()->SetFilterBar(false);
    QCOMPARE(filterText(), std::string());
    QCOMPARE(recno(), current);
    QCOMPARE(grid()->nRowSel, 1);
    QCOMPARE(grid()->nLen, 100u);
    QCOMPARE(form()->count("change"), 1);
    QCOMPARE(form()->last("change")->keyCount, 100u);
    QCOMPARE(grid()->Header()->height(), 36);
    QVERIFY(box(kCode)->isHidden());
    saveShot(form(), QStringLiteral("filter-bar-hidden"));
    grid()->SetFilterBar(true);
    QCOMPARE(filterText(), both);
    QCOMPARE(grid()->nLen, filtered);
    QCOMPARE(grid()->nKeyNo, 1u);
    QCOMPARE(grid()->nRowSel, 1);
    QCOMPARE(form()->count("change"), 2);
    QCOMPARE(grid()->Header()->height(), 54);
    QCOMPARE(grid()->nHeaderHeight, 54);
    QCOMPARE(box(kCode)->text(), QStringLiteral("K0"));
    saveShot(form(), QStringLiteral("filter-bar-shown-again"));
  }

  void hiddenScrolledMovedAndResizedColumnsKeepTheirTexts() {
    // A text typed before its column is hidden stays in the filter, placed in column order.
    type(kActive, QStringLiteral("s"));
    grid()->Header()->setSectionHidden(kActive, true);
    type(kCode, QStringLiteral("K0"));
    QCOMPARE(filterText(),
             std::string("'K0' $ code .AND. active == ( Left( Upper( 's' ), 1 ) != 'N' )"));
    QCOMPARE(grid()->aCols[kActive]->cFilter(), std::string("s"));
    // Moving, widening and scrolling, then unhiding, must leave both texts in their boxes. The
    // code box must sit 1 pixel inside its section wherever that moved.
    grid()->Header()->moveSection(grid()->Header()->visualIndex(kCode), 4);
    grid()->Header()->resizeSection(kCode, 150);
    grid()->horizontalScrollBar()->setValue(grid()->horizontalScrollBar()->maximum());
    grid()->Header()->setSectionHidden(kActive, false);
    QCOMPARE(box(kCode)->text(), QStringLiteral("K0"));
    QCOMPARE(box(kActive)->text(), QStringLiteral("s"));
    // The box sits under its title wherever that went.
    QCOMPARE(box(kCode)->geometry().left(), grid()->Header()->sectionViewportPosition(kCode) + 1);
    type(kName, QStringLiteral("x"));
    QCOMPARE(filterText(),
             std::string("'K0' $ code .AND. Upper( 'x' ) $ Upper( name ) .AND. active "
                         "== ( Left( Upper( 's' ), 1 ) != 'N' )"));
    // The changed column is named by its display position.
    QCOMPARE(form()->last("filter")->args[0].toInt(),
             grid()->DisplayPosition(grid()->aCols[kName]));
  }

  void tabWalksTheBoxesAndLeavesAtBothEnds() {
    // The last column has no box of its own, so a template is given for it to take part in the Tab
    // walk.
    grid()->aCols[kOther]->FilterEval = std::string("'%' $ code");
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Up);
    // Two Ups from the grid's first record reach the first box. Tab then visits every box in
    // column order, scrolling the last one into view, and Tab from the last box, or Shift+Tab from
    // the first, returns to the grid.
    QCOMPARE(QApplication::focusWidget(), box(kCode));
    for (int c = kName; c <= kOther; ++c) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), box(c));
    }
    // The last box was scrolled into view.
    const QScrollBar* h = grid()->horizontalScrollBar();
    QCOMPARE(h->value(), h->maximum());
    QTest::keyClick(box(kOther), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), grid());
    QCOMPARE(grid()->stats().beeps, uint64_t(0));  // the record selector refuses silently
    QTest::keyClick(grid(), Qt::Key_Up);
    QTest::keyClick(grid(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), box(kCode));
    QTest::keyClick(box(kCode), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), grid());
  }

  void boxesThatMayNotOpenBeepAndGiveTheFocusBack() {
    // A column with lCanFilter false refuses its box: a click beeps and focus goes back to the
    // grid.
    grid()->aCols[kQty]->lCanFilter = false;
    QTest::mouseClick(box(kQty), Qt::LeftButton);
    QCOMPARE(grid()->stats().beeps, uint64_t(1));
    QCOMPARE(QApplication::focusWidget(), grid());
    // No template and no field type: no box either.
    QTest::mouseClick(box(kOther), Qt::LeftButton);
    QCOMPARE(grid()->stats().beeps, uint64_t(2));
    QCOMPARE(QApplication::focusWidget(), grid());
    // FilterEdit(1) gives no box and no beep, while FilterEdit(2) gives one.
    QVERIFY(!grid()->FilterEdit(1));
    QCOMPARE(grid()->stats().beeps, uint64_t(2));
    QVERIFY(grid()->FilterEdit(2));
    QTest::mouseClick(box(kName), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), box(kName));
    // With a message set, the message is shown instead of the beep.
    QStringList shown;
    // Once cMsgNoFilter is set, the refusal shows that text through the message hook instead of
    // beeping, so the beep count stays 2.
    kit::SetMessageHook([&shown](const kit::MessageRequest& r) {
      shown << r.text;
      return QMessageBox::Ok;
    });
    grid()->cMsgNoFilter = QStringLiteral("No se puede filtrar");
    QTest::mouseClick(box(kQty), Qt::LeftButton);
    kit::SetMessageHook({});
    QCOMPARE(shown, QStringList{QStringLiteral("No se puede filtrar")});
    QCOMPARE(grid()->stats().beeps, uint64_t(2));
    QCOMPARE(QApplication::focusWidget(), grid());
  }

  // A code template (FilterFunc) cannot be written into the expression, so the whole composition
  // becomes `::SlowFilter()` and is evaluated record by record; calls > 0 checks that. The
  // function compares case-sensitively with find. Emptying its box returns to the plain text
  // expression.
  void codeTemplatesTakeThePerRecordPath() {
    int calls = 0;
    grid()->aCols[kName]->FilterEval =
        grid::FilterFunc([&calls](TDbfBrowse* g, const std::string& text) {
          ++calls;
          const std::string name = db().aliased(g->cAlias(), [] { return db().readText("name"); });
          return name.find(text) != std::string::npos;
        });
    type(kCode, QStringLiteral("K0"));
    type(kName, QStringLiteral("an"));
    QCOMPARE(filterText(), std::string("::SlowFilter()"));
    QVERIFY(calls > 0);
    QCOMPARE(grid()->nLen, countItems([](const Item& it) {
               return it.code.find("K0") != std::string::npos &&
                      it.name.find("an") != std::string::npos;
             }));
    clearBox(kName);
    QCOMPARE(filterText(), std::string("'K0' $ code"));
  }

  void ownFilterOfTheTableIsKeptInEveryComposition() {
    // The grid is destroyed before the table filter is set, so the new grid reads "active" as
    // cOrgFilter. The own filter goes first in every composition: `active .AND. 'K0' $ code`.
    g_.reset();
    db().aliased(alias_, [] { db().setFilter("active"); });
    g_ = std::make_unique<ItemsGrid>(alias_);
    QVERIFY(QTest::qWaitForWindowActive(form()));
    QCOMPARE(*grid()->cOrgFilter, std::string("active"));
    type(kCode, QStringLiteral("K0"));
    QCOMPARE(filterText(), std::string("active .AND. 'K0' $ code"));
    QCOMPARE(grid()->nLen, countItems([](const Item& it) {
               return it.active && it.code.find("K0") != std::string::npos;
             }));
    // With the bar hidden only "active" remains. A report arriving then must not remove it, and
    // neither may destroying the grid. The filter is cleared at the end so cleanup finds none.
    grid()->SetFilterBar(false);
    QCOMPARE(filterText(), std::string("active"));
    clearBox(kCode);  // a report while the bar is hidden puts the table's own filter back
    g_.reset();
    QCOMPARE(filterText(), std::string("active"));
    db().aliased(alias_, [] { db().clearFilter(); });
  }

  void aWalkTakesWhatWasTypedAndWhatIsTypedDuringItWaits_data() {
    // 0: Enter in a filter box; 1: a box's delay runs out; 2: Enter in the search box; 3:
    // ClearFilters.
    QTest::addColumn<int>("during");  // what the user does while the records are walked
    QTest::newRow("Enter in a filter box") << 0;
    QTest::newRow("a filter box's delay ends") << 1;
    QTest::newRow("Enter in the search box") << 2;
    QTest::newRow("the filters are cleared") << 3;
  }
  // A walk of the table (print, export) installs the text typed and not yet reported before it
  // moves the table; what is typed while it runs is installed when it ends, not under it.
  void aWalkTakesWhatWasTypedAndWhatIsTypedDuringItWaits() {
    QFETCH(int, during);
    auto* search = new grid::TSearchBox(form()->Client());
    grid()->AttachSearch(search);
    auto searchText = [this] { return db().aliased(alias_, [] { return db().searchText(); }); };
    auto codeHas = [](const char* part) {
      return [part](const Item& it) { return it.code.find(part) != std::string::npos; };
    };
    box(kCode)->setFocus();
    typeText(box(kCode), QStringLiteral("K05"));
    QVERIFY(box(kCode)->reportPending());
    {
      // Creating the CatalogWalk installs the pending "K05" report at once, before the walk moves
      // the table: one "filter" report, and nothing pending any more.
      grid::CatalogWalk walk(alias_);
      QVERIFY(!box(kCode)->reportPending());
      QCOMPARE(filterText(), std::string("'K05' $ code"));
      QCOMPARE(grid()->nLen, countItems(codeHas("K05")));
      QCOMPARE(form()->count("filter"), 1);
      const int changes = form()->count("change");
      // The walk's own moves, to the end of the table.
      db().aliased(alias_, [] {
        db().goTop();
        while (!db().eof()) db().skip(1);
      });
      switch (during) {
        case 0:
          // This helper takes the column counted from 1, hence kCode + 1.
          typeIntoFilterBox(grid(), kCode + 1, QStringLiteral("K06"));
          break;
        case 1:
          replaceFilterText(box(kCode), QStringLiteral("K06"));
          // Here the delay is let run out inside the walk, yet the filter must stay at K05 until
          // the walk ends.
          QTRY_VERIFY(!box(kCode)->reportPending());
          break;
        case 2:
          search->Focus();
          typeText(search->Edit(), QStringLiteral("cebolla"));
          QTest::keyClick(search->Edit(), Qt::Key_Return);
          break;
        case 3:
          grid()->ClearFilters();
          break;
      }
      // While the walk lives nothing is installed: same filter, no search, still at eof, no new
      // filter or change events.
      QCOMPARE(filterText(), std::string("'K05' $ code"));
      QCOMPARE(searchText(), std::string());
      QVERIFY(db().aliased(alias_, [] { return db().eof(); }));
      QCOMPARE(form()->count("filter"), 1);
      QCOMPARE(form()->count("change"), changes);
    }
    // When the walk goes out of scope, what was held back is applied. Cases 0 and 1 install K06.
    // Case 2 applies the search on top of the K05 filter. Case 3 clears everything back to kItems
    // rows.
    switch (during) {
      case 0:
      case 1:
        QCOMPARE(filterText(), std::string("'K06' $ code"));
        QCOMPARE(grid()->nLen, countItems(codeHas("K06")));
        break;
      case 2:
        QCOMPARE(searchText(), std::string("cebolla"));
        QCOMPARE(grid()->nLen, countItems([](const Item& it) {
                   return it.code.starts_with("K05") &&
                          QString::fromStdString(it.name).contains(u"cebolla", Qt::CaseInsensitive);
                 }));
        break;
      case 3:
        QCOMPARE(filterText(), std::string());
        QCOMPARE(grid()->nLen, static_cast<uint32_t>(kItems));
        break;
    }
    // A search is no filter change.
    QCOMPARE(form()->count("filter"), during == 2 ? 1 : 2);
    QCOMPARE(grid()->nKeyNo, 1u);
  }
};

QTEST_MAIN(FilterBarTest)
#include "filterbar_test.moc"
