// The search box driven by real key events: when it reports its text, Esc, Enter, Down and
// pasted text.

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "grid/searchbox.h"
#include "grid_fixture.h"
#include "tests/support/qt_warnings.h"

using namespace quarvel;
using namespace quarvel::test;
using grid::ReportBox;
using grid::TSearchBox;

// Each test gets a fresh form with a focused search box from init, destroyed in cleanup, so no
// text or pending report carries over to the next test.
class SearchBoxTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<kit::TForm> form_;
  TSearchBox* box_ = nullptr;

  ReportBox* edit() const { return box_->Edit(); }

 private Q_SLOTS:
  void initTestCase() { failOnQtWarnings(); }
  void init() {
    form_ = std::make_unique<kit::TForm>();
    form_->SetBounds(10, 10, 400, 60);
    box_ = new TSearchBox(form_->Client());
    box_->setGeometry(0, 0, 400, 40);
    form_->show();
    form_->activateWindow();
    // The window must be active before Focus, or the simulated key clicks would not reach the
    // edit.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    box_->Focus();
  }
  void cleanup() {
    form_.reset();
    kit::App().Reset();
  }

  void showsItsLabel() {
    QCOMPARE(box_->Label()->text(), QStringLiteral("Buscar:"));
    QVERIFY(box_->Label()->isVisible());
    // The label sits entirely to the left of the edit.
    QVERIFY(box_->Label()->geometry().right() < edit()->geometry().left());
  }

  // Typing starts a delayed report. The spy is still empty right after typing, QTRY_COMPARE waits
  // for the single report, and waiting two more delays shows that no second report follows.
  void typingReportsOnceAfterTheDelay() {
    QSignalSpy reports(box_, &TSearchBox::searchReported);
    typeText(edit(), QStringLiteral("café molido"));
    QCOMPARE(reports.size(), 0);  // not at each keystroke
    QTRY_COMPARE(reports.size(), 1);
    QCOMPARE(reports[0][0].toString(), QStringLiteral("café molido"));
    QTest::qWait(2 * ReportBox::kReportDelayMs);
    QCOMPARE(reports.size(), 1);
  }

  // Enter reports at once and cancels the delayed report that the typing had started.
  void enterReportsAtOnce() {
    QSignalSpy reports(box_, &TSearchBox::searchReported);
    typeText(edit(), QStringLiteral("ixe"));
    QTest::keyClick(edit(), Qt::Key_Return);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0][0].toString(), QStringLiteral("ixe"));
    QTest::qWait(2 * ReportBox::kReportDelayMs);
    QCOMPARE(reports.size(), 1);  // the pending report went with it
  }

  // Esc clears the text and reports the empty text at once, with no later report from the typing.
  void escEmptiesTheBoxAndReportsAtOnce() {
    QSignalSpy reports(box_, &TSearchBox::searchReported);
    typeText(edit(), QStringLiteral("kilogramo"));
    QTest::keyClick(edit(), Qt::Key_Escape);
    QCOMPARE(edit()->text(), QString());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0][0].toString(), QString());
    // Esc in the empty box reports nothing.
    QTest::keyClick(edit(), Qt::Key_Escape);
    QTest::qWait(2 * ReportBox::kReportDelayMs);
    QCOMPARE(reports.size(), 1);
  }

  // Down emits downPressed and leaves the typed text as it is.
  void downLeavesForTheRows() {
    QSignalSpy down(box_, &TSearchBox::downPressed);
    typeText(edit(), QStringLiteral("pieza"));
    QTest::keyClick(edit(), Qt::Key_Down);
    QCOMPARE(down.size(), 1);
    QCOMPARE(edit()->text(), QStringLiteral("pieza"));
  }

  // Refocusing selects the existing text, so typing "pieza" replaces "litro" instead of being
  // appended to it.
  void focusSelectsTheTextSoTypingReplacesIt() {
    typeText(edit(), QStringLiteral("litro"));
    edit()->clearFocus();
    box_->Focus();
    QVERIFY(edit()->hasFocus());
    typeText(edit(), QStringLiteral("pieza"));
    QCOMPARE(edit()->text(), QStringLiteral("pieza"));
  }

  // SetText changes the text without reporting.
  void setTextReportsNothing() {
    QSignalSpy reports(box_, &TSearchBox::searchReported);
    typeText(edit(), QStringLiteral("banorte"));
    box_->SetText(QString());  // also forgets the pending report
    QTest::qWait(2 * ReportBox::kReportDelayMs);
    QCOMPARE(reports.size(), 0);
    QCOMPARE(box_->Text(), QString());
  }

  // "\r\n" and the tab each become one blank and the final newline is dropped. A paste then
  // reports after the delay, as typing does.
  void pastedTextKeepsOneLine() {
    QSignalSpy reports(box_, &TSearchBox::searchReported);
    QApplication::clipboard()->setText(QStringLiteral("CEBOLLA\r\nROJA\t50405320\n"));
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit()->text(), QStringLiteral("CEBOLLA ROJA 50405320"));
    QTRY_COMPARE(reports.size(), 1);
    QCOMPARE(reports[0][0].toString(), QStringLiteral("CEBOLLA ROJA 50405320"));
  }
};

QTEST_MAIN(SearchBoxTest)
#include "searchbox_test.moc"
