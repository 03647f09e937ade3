// The print preview window, offscreen: page buttons, page band, zoom, keys, printing from
// the window, the page-range dialog, and the printer's orientation after closing.

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <unistd.h>

#include <QWheelEvent>
#include <QWindow>
#include <deque>

#include "fixture.h"
#include "kit/msgbox.h"
#include "report/catalog_report.h"
#include "report/preview.h"
#include "report/printer.h"
#include "report/progress.h"
#include "report/report.h"
#include "tests/support/qt_warnings.h"

namespace quarvel::report {

using test::db;

// Qt Test fixture for the preview window. Before every slot, init gives it a new temporary folder,
// an error log, a reset database and printer, the LANGUAGE variable set to Spanish, and a visible
// 1100×800 owner window at (40,30) to open previews on. cleanup closes the previews, fails the
// slot if any run-time error was recorded, and undoes the hooks.
class PreviewTest : public QObject {
  Q_OBJECT

 private:
  // Holds the products data written by record() and every PDF a slot writes; deleting it in
  // cleanup removes them all.
  QTemporaryDir* dir_ = nullptr;
  // Checked in cleanup after the previews are closed, so an error raised by any step of a slot,
  // closing included, fails that slot.
  test::ErrorLog* errors_ = nullptr;
  // Every preview here is opened on this window; it is deleted in cleanup only after
  // test::closePreviews has run.
  QMainWindow* owner_ = nullptr;

  // The one name the PDF printer is given through SetTestPdfPath, so printing writes here instead
  // of asking for a file name.
  QString pdf() const { return dir_->filePath(QStringLiteral("pages.pdf")); }

  // The products report over n numbered records, recorded on the printer.
  std::unique_ptr<PageDocument> record(int n, bool* landscape = nullptr) {
    // The page count grows with n: the tests below expect 3 records to fit on one page and 80 to
    // fill at least three.
    test::makeProducts(dir_->path(), test::numberedProducts(n));
    // Set before Produce, so the report is recorded on the printer and takeDocument can hand the
    // pages over.
    printer().setPreview(true);
    auto r = CatalogReport(1, QString());
    r->Produce(printer());
    // The report's landscape flag is copied out while r still exists; passing a null pointer means
    // the caller does not need it.
    if (landscape) *landscape = r->lLandscapeSwitched;
    return printer().takeDocument();
  }

  // The products report again, over the records already written.
  std::unique_ptr<PageDocument> recordAgain() {
    printer().setPreview(true);
    // Rewinds to the first of the records record() already wrote, so the same report can be
    // produced again without rewriting the data.
    db().goTop();
    auto r = CatalogReport(1, QString());
    r->Produce(printer());
    return printer().takeDocument();
  }

  // Passes the report's landscape flag to OpenPreview, which lets closing the window restore
  // portrait (see closingPutsThePrinterBackInPortrait).
  PreviewWindow* open(int records) {
    bool landscape = false;
    auto doc = record(records, &landscape);
    PreviewWindow* w = OpenPreview(std::move(doc), owner_, landscape);
    return w;
  }

  static QStringList pagesOf(const QString& file) { return test::pdfPages(file); }

  // Keys go to the page view widget, so these tests exercise the view's own key handling.
  void keys(PreviewWindow* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w->view(), key, mods);
  }

  // Message boxes asked through the kit's hook, answered in turn (No when none is left).
  std::vector<kit::MessageRequest> asked_;
  // Answers are used front first. Once the queue is empty the hook answers No, so an unexpected
  // question is declined rather than left waiting.
  std::deque<QMessageBox::StandardButton> answers_;
  void answerMessages() {
    // Every request is kept in asked_ so a test can check its icon and text; cleanup removes the
    // hook with SetMessageHook({}).
    kit::SetMessageHook([this](const kit::MessageRequest& r) {
      asked_.push_back(r);
      if (answers_.empty()) return QMessageBox::No;
      const QMessageBox::StandardButton a = answers_.front();
      answers_.pop_front();
      return a;
    });
  }

  // The steps in wheelTurnsPagesAtThePageEnd use 120 as one notch, with a negative delta scrolling
  // down. sendEvent delivers the event synchronously, so its effect can be checked on the very
  // next line.
  static void wheel(PreviewWindow* w, int delta) {
    QWidget* vp = w->view()->viewport();
    const QPointF at = QRectF(vp->rect()).center();
    // Angle delta (0, delta) at the viewport centre, with no pixel delta, buttons or modifiers, no
    // scroll phase, and not inverted.
    QWheelEvent event(at, vp->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &event);
  }

  // A file that cannot be opened reads as an empty array, so comparing a missing file fails
  // instead of crashing.
  static QByteArray slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // If the open fails, QVERIFY records the failure and returns from this helper only; the caller
  // carries on.
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // The PDF files of the test folder, temporary ones included.
  QStringList filesInDir() const {
    // The pattern *.pdf* also matches names that go on after ".pdf", and QDir::Hidden adds
    // dot-files, so a leftover temporary file next to a PDF changes the listing.
    return QDir(dir_->path())
        .entryList({QStringLiteral("*.pdf*")}, QDir::Files | QDir::Hidden, QDir::Name);
  }

 private Q_SLOTS:
  // Runs once before all slots, so the setting covers every test in the run.
  void initTestCase() { quarvel::test::failOnQtWarnings(); }

  void init() {
    // Set before each slot so the compared texts come out in Spanish. englishDesktop overrides
    // this after init, before it opens its window.
    qputenv("LANGUAGE", "es");
    dir_ = new QTemporaryDir;
    errors_ = new test::ErrorLog;
    db().reset();
    // The printer state and the PDF path are cleared so no slot inherits an orientation, preview
    // mode or output file from an earlier one.
    printer().reset();
    SetTestPdfPath({});
    asked_.clear();
    answers_.clear();
    // The fixed size and position give the centring and cascade checks a known reference.
    owner_ = new QMainWindow;
    owner_->resize(1100, 800);
    owner_->move(40, 30);
    owner_->show();
  }

  void cleanup() {
    // Previews are closed before the error check and before owner_ is deleted, so errors raised
    // while closing also fail the slot.
    test::closePreviews(owner_);
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
    delete owner_;
    SetTestPdfPath({});
    kit::SetMessageHook({});
    db().reset();
    delete errors_;
    delete dir_;
  }

  // The preview must not block its owner: it is visible, not modal, and the owner stays enabled.
  void opensModelessCentredOnItsOwner() {
    PreviewWindow* w = open(3);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QVERIFY(owner_->isEnabled());
    QCOMPARE(w->windowTitle(),
             QStringLiteral("Quarvel informe de resultados Productos y Servicios"));
    // The window opens at a fixed 800×600, whatever the size of its owner.
    QCOMPARE(w->size(), QSize(800, 600));
    // The two frame centres may differ by at most 4 pixels, x and y combined.
    const QPoint delta = w->frameGeometry().center() - owner_->frameGeometry().center();
    QVERIFY2(delta.manhattanLength() <= 4,
             qPrintable(QStringLiteral("%1,%2").arg(delta.x()).arg(delta.y())));
    QCOMPARE(w->view()->zoomPercent(), 100.0);
    QCOMPARE(w->zoomBox()->currentText(), QStringLiteral("100"));
    // One page at 100 % is the sheet's real size on the screen.
    const QSizeF sheet = w->document().pages[0].size;
    // For example, a sheet 10200 units wide at dpiX 1200 is 8.5 inches, so on a 96 dpi screen it
    // must be drawn 816 pixels wide at 100 %.
    QCOMPARE(qRound(w->view()->pageRect().width()),
             qRound(sheet.width() / w->document().dpiX * w->view()->logicalDpiX()));
    // mkpath comes first because saving an image does not create missing folders.
    QDir().mkpath(QStringLiteral(QUARVEL_PAGES_DIR));
    w->grab().save(QStringLiteral(QUARVEL_PAGES_DIR "/preview.png"));
  }

  // Three records fill one page, so none of the four page actions has anywhere to go.
  void onePageDisablesEveryPageButton() {
    PreviewWindow* w = open(3);
    QCOMPARE(w->pageCount(), 1);
    QVERIFY(!w->firstAction()->isEnabled());
    QVERIFY(!w->previousAction()->isEnabled());
    QVERIFY(!w->nextAction()->isEnabled());
    QVERIFY(!w->lastAction()->isEnabled());
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("pageBand"))->text(),
             QStringLiteral("Página 1 de 1"));
  }

  // Opened on 80 records, so there is a first, a middle and a last page to move between.
  void pageButtonsAndKeys() {
    PreviewWindow* w = open(80);
    QVERIFY(w->pageCount() >= 3);
    const int last = w->pageCount();
    // The state reads "page first previous next last", with 1 for an enabled action; "1 0011"
    // means page 1 with only next and last enabled.
    auto state = [&] {
      return QStringLiteral("%1 %2%3%4%5")
          .arg(w->currentPage())
          .arg(int(w->firstAction()->isEnabled()))
          .arg(int(w->previousAction()->isEnabled()))
          .arg(int(w->nextAction()->isEnabled()))
          .arg(int(w->lastAction()->isEnabled()));
    };
    QCOMPARE(state(), QStringLiteral("1 0011"));
    w->nextAction()->trigger();
    QCOMPARE(state(), QStringLiteral("2 1111"));
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("pageBand"))->text(),
             QStringLiteral("Página 2 de %1").arg(last));
    w->lastAction()->trigger();
    QCOMPARE(state(), QStringLiteral("%1 1100").arg(last));
    w->previousAction()->trigger();
    QCOMPARE(w->currentPage(), last - 1);
    w->firstAction()->trigger();
    QCOMPARE(state(), QStringLiteral("1 0011"));

    // Each step starts from the page the previous step left. PageUp on page 1 and PageDown on the
    // last page stay put, while Ctrl+PageDown and Ctrl+PageUp jump to the last and first pages.
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      int page;
    } steps[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 2},         {Qt::Key_PageUp, Qt::NoModifier, 1},
        {Qt::Key_PageUp, Qt::NoModifier, 1},           {Qt::Key_End, Qt::NoModifier, last},
        {Qt::Key_PageDown, Qt::NoModifier, last},      {Qt::Key_Home, Qt::NoModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, last}, {Qt::Key_PageUp, Qt::ControlModifier, 1}};
    // Every key must land on its page before the next key is sent.
    for (const auto& s : steps) {
      keys(w, s.key, s.mods);
      QCOMPARE(w->currentPage(), s.page);
    }
  }

  // The list runs from 500 down to 10, followed by the three fit modes.
  void zoomByListMouseAndKeys() {
    PreviewWindow* w = open(3);
    QComboBox* box = w->zoomBox();
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    QCOMPARE(items, QStringList({"500", "200", "150", "100", "50", "25", "10", "Ancho de página",
                                 "Largo de página", "Toda la página"}));
    PageView* view = w->view();
    const QPoint centre = view->pageRect().center().toPoint();
    // Both clicks hit the page centre. A left click zooms in one step (100 to 150), a right click
    // zooms out (150 to 100), and Shift with a left click also zooms out (100 to 50).
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(view->zoomPercent(), 150.0);
    QCOMPARE(box->currentText(), QStringLiteral("150"));
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, centre);
    QCOMPARE(view->zoomPercent(), 100.0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre);
    QCOMPARE(view->zoomPercent(), 50.0);
    // Keypad plus and minus move one step along the list: from 50 up to 100, then back down to 50.
    keys(w, Qt::Key_Plus, Qt::KeypadModifier);
    QCOMPARE(view->zoomPercent(), 100.0);
    keys(w, Qt::Key_Minus, Qt::KeypadModifier);
    QCOMPARE(view->zoomPercent(), 50.0);

    // The point clicked comes to the middle of the view.
    view->setZoom(100);
    // The click point is 75 % across and 40 % down the page at 100 %.
    const QRectF before = view->pageRect();
    const QPoint at(static_cast<int>(before.left() + before.width() * 0.75),
                    static_cast<int>(before.top() + before.height() * 0.4));
    // Both coordinates are divided by the page width, so the point stays fixed on the page at any
    // zoom. For example, a page 816 wide with its left edge at 100 puts at.x at 712 and onPage.x
    // at 0.75.
    const QPointF onPage = (QPointF(at) - before.topLeft()) / before.width();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    const QRectF after = view->pageRect();
    // The same page point is mapped back through the new page rectangle and must land within 3
    // pixels of the viewport centre.
    const QPointF nowAt = after.topLeft() + onPage * after.width();
    const QPointF middle = QRectF(view->viewport()->rect()).center();
    QVERIFY2((nowAt - middle).manhattanLength() < 3,
             qPrintable(QStringLiteral("%1,%2").arg(nowAt.x()).arg(nowAt.y())));

    // The fit modes leave 12 pixels on each side of the page, so the page is 24 pixels narrower or
    // shorter than the viewport.
    const int margins = 2 * 12;
    box->setCurrentIndex(box->findText(QStringLiteral("Ancho de página")));
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to reach the
    // window's handler.
    Q_EMIT box->activated(box->currentIndex());
    QCOMPARE(qRound(view->pageRect().width()), view->viewport()->width() - margins);
    box->setCurrentIndex(box->findText(QStringLiteral("Largo de página")));
    Q_EMIT box->activated(box->currentIndex());
    QCOMPARE(qRound(view->pageRect().height()), view->viewport()->height() - margins);
    // Full page must fit both ways, with half a pixel allowed for rounding, and must touch the
    // margin in at least one direction.
    box->setCurrentIndex(box->findText(QStringLiteral("Toda la página")));
    Q_EMIT box->activated(box->currentIndex());
    QVERIFY(view->pageRect().width() <= view->viewport()->width() - margins + 0.5);
    QVERIFY(view->pageRect().height() <= view->viewport()->height() - margins + 0.5);
    QVERIFY(qRound(view->pageRect().width()) == view->viewport()->width() - margins ||
            qRound(view->pageRect().height()) == view->viewport()->height() - margins);
    // From a fit, zooming in goes to the next larger step of the list.
    const double fitted = view->zoomPercent();
    keys(w, Qt::Key_Plus, Qt::KeypadModifier);
    // expected is the first entry of PageView::kZoomSteps, in that array's own order, that exceeds
    // the fitted zoom by more than half a percent; it stays 0 if there is none.
    int expected = 0;
    for (int step : PageView::kZoomSteps) {
      if (step > fitted + 0.5) {
        expected = step;
        break;
      }
    }
    QCOMPARE(view->zoomPercent(), double(expected));
  }

  // At 200 % the page overflows the view both ways, so both scroll bars have room to move.
  void arrowsScroll() {
    PreviewWindow* w = open(3);
    w->view()->setZoom(200);
    QScrollBar* v = w->view()->verticalScrollBar();
    QScrollBar* h = w->view()->horizontalScrollBar();
    // Starting at 200 gives Up and Left room to scroll before reaching 0, so each delta can be
    // measured exactly.
    v->setValue(200);
    h->setValue(200);
    // Plain arrows move 20 pixels and Ctrl with an arrow moves 100, each measured from the values
    // just before the key.
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      int dh, dv;
    } steps[] = {{Qt::Key_Down, Qt::NoModifier, 0, 20},
                 {Qt::Key_Up, Qt::NoModifier, 0, -20},
                 {Qt::Key_Down, Qt::ControlModifier, 0, 100},
                 {Qt::Key_Right, Qt::NoModifier, 20, 0},
                 {Qt::Key_Left, Qt::ControlModifier, -100, 0}};
    for (const auto& s : steps) {
      const int hv = h->value(), vv = v->value();
      keys(w, s.key, s.mods);
      QCOMPARE(h->value() - hv, s.dh);
      QCOMPARE(v->value() - vv, s.dv);
    }
  }

  void printsThePageShownAndRanges() {
    PreviewWindow* w = open(80);
    SetTestPdfPath(pdf());  // the PDF printer asks no file name now
    // The printer still counts as needing a file name; the test path is what supplies it.
    QVERIFY(printer().needsFileName());
    // printCurrent prints only the page on screen, so the file must hold a single page footed
    // "Pág: 2".
    w->showPage(2);
    QVERIFY(w->printCurrent());
    QStringList pages = pagesOf(pdf());
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(QStringLiteral("Pág: 2")));

    QFile::remove(pdf());
    // A first page after the last, a page 0, and a last page past the count are each refused
    // before any file is created.
    QVERIFY(!w->printRange(3, 2));
    QVERIFY(!w->printRange(0, 1));
    QVERIFY(!w->printRange(1, w->pageCount() + 1));
    QVERIFY(!QFile::exists(pdf()));
    QVERIFY(w->printRange(2, 3));
    pages = pagesOf(pdf());
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages[0].contains(QStringLiteral("Pág: 2")));
    QVERIFY(pages[1].contains(QStringLiteral("Pág: 3")));

    QFile::remove(pdf());
    QVERIFY(w->printAll());
    QCOMPARE(pagesOf(pdf()).size(), w->pageCount());
  }

  // Opened on 80 records, so a one-page selection from the middle can be told apart from printing
  // all pages.
  void pageRangeDialog() {
    PreviewWindow* w = open(80);
    SetTestPdfPath(pdf());
    QStringList seen;
    // The zero-delay timer fires inside the modal loop that printSelection starts, while the
    // dialog is the active modal widget. It reads every text, chooses page 2 to page 2, and
    // accepts.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<PageRangeDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      seen << dialog->windowTitle();
      for (QLabel* l : dialog->findChildren<QLabel*>()) seen << l->text();
      for (QPushButton* b : dialog->findChildren<QPushButton*>()) seen << b->text();
      seen << QString::number(dialog->firstBox()->value())
           << QString::number(dialog->lastBox()->value())
           << QString::number(dialog->lastBox()->maximum());
      dialog->firstBox()->setValue(2);
      dialog->lastBox()->setValue(2);
      dialog->accept();
    });
    QVERIFY(w->printSelection());
    const QString count = QString::number(w->pageCount());
    QVERIFY(seen.contains(QStringLiteral("Primera página:")));
    QVERIFY(seen.contains(QStringLiteral("Última página:")));
    QVERIFY(seen.contains(QStringLiteral("&Aceptar")));
    QVERIFY(seen.contains(QStringLiteral("&Cancelar")));
    // The last three entries are the first box's value, the last box's value and its maximum: they
    // default to page 1 through the page count, and the count is the highest page allowed.
    QCOMPARE(seen.mid(seen.size() - 3), QStringList({"1", count, count}));
    const QStringList pages = pagesOf(pdf());
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(QStringLiteral("Pág: 2")));

    QFile::remove(pdf());
    // Closing the dialog without accepting must count as a cancel: printSelection returns false
    // and writes no file.
    QTimer::singleShot(0, this, [] { QApplication::activeModalWidget()->close(); });
    QVERIFY(!w->printSelection());
    QVERIFY(!QFile::exists(pdf()));
  }

  // The print dialog is opened by selectPrinter, which must return false when the dialog is
  // rejected.
  void cancellingThePrintDialogPrintsNothing() {
    PreviewWindow* w = open(3);
    SetTestPdfPath(pdf());
    bool shown = false;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      shown = dialog != nullptr;
      if (dialog) dialog->reject();
    });
    // shown proves the dialog really appeared; without it the no-file check could pass without any
    // dialog ever opening.
    QVERIFY(!w->selectPrinter());
    QVERIFY(shown);
    QVERIFY(!QFile::exists(pdf()));
  }

  void printMenuAndButtons() {
    PreviewWindow* w = open(3);
    // Separators are listed as "-" so the comparison shows where they fall in the menu.
    QStringList menu;
    for (QAction* a : w->printButton()->menu()->actions())
      menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(menu,
             QStringList({"&Todo", "&Pagina actual", "&Selección", "-", "Seleccionar impresora"}));
    QCOMPARE(w->printButton()->toolTip(), QStringLiteral("Imprimir"));
    QCOMPARE(w->pdfAction()->toolTip(), QStringLiteral("Generar archivo PDF"));
    QCOMPARE(w->exitAction()->toolTip(), QStringLiteral("Salir"));
    QCOMPARE(w->firstAction()->toolTip(), QStringLiteral("Primera página"));
    QCOMPARE(w->lastAction()->toolTip(), QStringLiteral("Última página"));
    SetTestPdfPath(pdf());
    w->pdfAction()->trigger();
    QCOMPARE(pagesOf(pdf()).size(), 1);
    // The QPointer turns null when the window is destroyed, which is how closing is observed.
    QPointer<PreviewWindow> gone(w);
    w->exitAction()->trigger();
    // No event loop runs here, so deferred deletions are run by hand; after this the exit action
    // must have destroyed the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(gone.isNull());
  }

  // Runs after init has set Spanish, and switches the language before the window is built.
  void englishDesktop() {
    // Items 7 and 9 are the same fit modes as "Ancho de página" and "Toda la página" in the
    // Spanish list.
    qputenv("LANGUAGE", "en_US");
    PreviewWindow* w = open(3);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("pageBand"))->text(),
             QStringLiteral("Page 1 of 1"));
    QCOMPARE(w->zoomBox()->itemText(7), QStringLiteral("Page width"));
    QCOMPARE(w->zoomBox()->itemText(9), QStringLiteral("Full page"));
    QCOMPARE(w->previousAction()->toolTip(), QStringLiteral("Previous page"));
    QCOMPARE(w->printButton()->menu()->actions().at(1)->text(), QStringLiteral("Actual &page"));
    QCOMPARE(w->pdfAction()->toolTip(), QStringLiteral("Generate PDF file"));
  }

  // Recording the products report leaves the printer in landscape; closing a preview opened with
  // landscape true must put it back to portrait.
  void closingPutsThePrinterBackInPortrait() {
    bool landscape = false;
    auto doc = record(3, &landscape);
    QVERIFY(landscape);  // the products report is wider than a portrait sheet
    QCOMPARE(printer().orientation(), poLANDSCAPE);
    PreviewWindow* w = OpenPreview(std::move(doc), owner_, landscape);
    w->close();
    QCOMPARE(printer().orientation(), poPORTRAIT);

    // A report that did not switch leaves the orientation alone.
    printer().setOrientation(poLANDSCAPE);
    // An empty document opened with landscape false must leave a landscape printer in landscape.
    w = OpenPreview(std::make_unique<PageDocument>(), owner_, false);
    w->close();
    QCOMPARE(printer().orientation(), poLANDSCAPE);
  }

  // The preview belongs to the main window (a transient window of it), also when the report
  // was started from another preview, and each one opens a step from the last.
  void belongsToItsOwnerAndCascades() {
    // second is opened with first as its owner, yet the loop below expects owner_ as the parent of
    // all three.
    PreviewWindow* first = open(3);
    PreviewWindow* second = OpenPreview(recordAgain(), first, false);
    PreviewWindow* third = OpenPreview(recordAgain(), owner_, false);
    for (PreviewWindow* w : {first, second, third}) {
      QCOMPARE(w->parentWidget(), owner_);
      QCOMPARE(w->windowType(), Qt::Dialog);
      QVERIFY(w->windowHandle());
      QCOMPARE(w->windowHandle()->transientParent(), owner_->windowHandle());
      QVERIFY(!w->isModal());
    }
    // Each preview opens 28 pixels right of and below the one before it.
    QCOMPARE(second->pos(), first->pos() + QPoint(28, 28));
    QCOMPARE(third->pos(), second->pos() + QPoint(28, 28));
    // With the others closed, the next one opens centred on its owner again.
    first->close();
    second->close();
    third->close();
    // The deferred deletions are run so the closed previews are really gone before the next one
    // decides where to open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PreviewWindow* again = OpenPreview(recordAgain(), owner_, false);
    const QPoint delta = again->frameGeometry().center() - owner_->frameGeometry().center();
    QVERIFY(delta.manhattanLength() <= 4);
  }

  // Escape must close the window both from the page box, which has its own key handling, and from
  // the page view.
  void escapeCloses() {
    PreviewWindow* w = open(80);
    QPointer<PreviewWindow> gone(w);
    // The window is destroyed only once the deferred deletions below are run.
    QTest::keyClick(w->pageBox(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(gone.isNull());
    w = OpenPreview(recordAgain(), owner_, false);
    gone = w;
    keys(w, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(gone.isNull());
  }

  // The spin box's maximum must equal the page count, so no page past the end can be typed.
  void pageBoxTurnsPages() {
    PreviewWindow* w = open(80);
    const int last = w->pageCount();
    QVERIFY(last >= 3);
    QSpinBox* box = w->pageBox();
    QCOMPARE(box->maximum(), last);
    const struct {
      QString typed;
      int page;
    } cases[] = {{QStringLiteral("3"), 3}, {QStringLiteral("1"), 1}, {QString::number(last), last}};
    for (const auto& c : cases) {
      box->setFocus();
      // Ctrl+A selects the current number so the typed digits replace it, and Return commits the
      // page.
      QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(box, c.typed);
      QTest::keyClick(box, Qt::Key_Return);
      QCOMPARE(w->currentPage(), c.page);
      QCOMPARE(w->findChild<QLabel*>(QStringLiteral("pageBand"))->text(),
               QStringLiteral("Página %1 de %2").arg(c.page).arg(last));
    }
    // The buttons and keys keep the box in step.
    w->firstAction()->trigger();
    QCOMPARE(box->value(), 1);
    keys(w, Qt::Key_PageDown);
    QCOMPARE(box->value(), 2);
  }

  // Each step sets the scroll position, sends one wheel event, and then checks both the page and
  // where the scroll bar ended.
  void wheelTurnsPagesAtThePageEnd() {
    PreviewWindow* w = open(80);
    QScrollBar* v = w->view()->verticalScrollBar();
    w->showPage(2);
    QVERIFY(v->maximum() > 0);  // at 100 % the page is taller than the view
    const struct {
      int scrollTo;  // -1: the end of the page
      int delta;
      int page;
      int scrollAfter;  // -1: the end of the page; -2: somewhere inside it
    } steps[] = {
        {0, -120, 2, -2},  // down inside the page scrolls
        {-1, -120, 3, 0},  // down at the end turns to the top of the next page
        {0, 120, 2, -1},   // up at the top turns to the end of the previous page
        {-1, -60, 2, -1},  // half a notch past the end does not turn yet
        {-1, -60, 3, 0},   // the other half does
    };
    for (const auto& s : steps) {
      // A scrollTo of -1 stands for the bottom of the current page.
      v->setValue(s.scrollTo < 0 ? v->maximum() : s.scrollTo);
      wheel(w, s.delta);
      QCOMPARE(w->currentPage(), s.page);
      // A page turn must land exactly at the end or the top of the new page, while a scroll inside
      // the page must stop strictly between them.
      if (s.scrollAfter == -1)
        QCOMPARE(v->value(), v->maximum());
      else if (s.scrollAfter == -2)
        QVERIFY(v->value() > 0 && v->value() < v->maximum());
      else
        QCOMPARE(v->value(), s.scrollAfter);
    }
  }

  // The PDF is written page by page under a progress window whose stop button leaves no
  // file; the preview is disabled meanwhile and enabled again after.
  void pdfProgressAndStop() {
    // Opened on 80 records, so at least three pages exist and stopping after page 2 leaves pages
    // unwritten.
    PreviewWindow* w = open(80);
    const int total = w->pageCount();
    QStringList statuses;
    bool disabled = true;
    int stopAt = 2;
    // The signal gives the pages written so far and the total. The handler runs while writePdf is
    // still working, so it sees the progress window and the disabled view.
    connect(w, &PreviewWindow::pdfPageWritten, this, [&](int written, int all) {
      QCOMPARE(all, total);
      auto* progress = w->findChild<ProgressDialog*>();
      QVERIFY(progress && progress->isVisible());
      // disabled stays true only if the view was disabled at every page.
      disabled = disabled && !w->view()->isEnabled();
      // Clicking stop when page stopAt is reported ends the write after that page; the status is
      // still read afterwards, so it shows page 2.
      if (written == stopAt) progress->findChild<QPushButton*>(QStringLiteral("stop"))->click();
      statuses << progress->findChild<QLabel*>(QStringLiteral("status"))->text();
    });
    const QString target = dir_->filePath(QStringLiteral("stopped.pdf"));
    const QStringList before = filesInDir();
    // A stopped write returns false, leaves neither the target nor a temporary file, and asks no
    // question.
    QVERIFY(!w->writePdf(target));
    QCOMPARE(statuses, QStringList({QStringLiteral("Generando PDF: página 1 de %1").arg(total),
                                    QStringLiteral("Generando PDF: página 2 de %1").arg(total)}));
    QVERIFY(disabled);
    QVERIFY(w->isEnabled());
    QVERIFY(!QFile::exists(target));
    QCOMPARE(filesInDir(), before);
    QVERIFY(asked_.empty());

    // Not stopped: every page, the status line counting them.
    stopAt = -1;
    // A stopAt of -1 never matches a page number, so this run writes every page.
    statuses.clear();
    QVERIFY(w->writePdf(target));
    QCOMPARE(pagesOf(target).size(), total);
    QStringList expected;
    for (int n = 1; n <= total; ++n)
      expected << QStringLiteral("Generando PDF: página %1 de %2").arg(n).arg(total);
    QCOMPARE(statuses, expected);
    // Once the write ends, the progress window must be gone.
    QCOMPARE(w->findChild<ProgressDialog*>(), nullptr);
  }

  // The suffix is added unless the name already ends in .pdf in any letter case, so "v1.2" still
  // gets ".pdf".
  void pdfNameGetsItsSuffix() {
    const struct {
      const char* typed;
      const char* saved;
    } cases[] = {{"listado", "listado.pdf"},
                 {"listado.pdf", "listado.pdf"},
                 {"LISTADO.PDF", "LISTADO.PDF"},
                 {"v1.2", "v1.2.pdf"}};
    for (const auto& c : cases) {
      QCOMPARE(PreviewWindow::withPdfSuffix(QString::fromLatin1(c.typed)),
               QString::fromLatin1(c.saved));
    }
    // The test path is given without a suffix; generatePdf must add it, and the folder must end up
    // holding only that file.
    PreviewWindow* w = open(3);
    SetTestPdfPath(dir_->filePath(QStringLiteral("listado")));
    QVERIFY(w->generatePdf());
    QCOMPARE(filesInDir(), QStringList{QStringLiteral("listado.pdf")});
    QCOMPARE(pagesOf(dir_->filePath(QStringLiteral("listado.pdf"))).size(), 1);
  }

  // An existing file is replaced only when the user says so.
  void existingPdfReplacedOnlyAfterAsking() {
    // Each round first writes a non-PDF file at the target. No must leave that file in place, and
    // Yes must replace it with a PDF.
    PreviewWindow* w = open(3);
    answerMessages();
    const QString target = dir_->filePath(QStringLiteral("listado.pdf"));
    SetTestPdfPath(dir_->filePath(QStringLiteral("listado")));
    const struct {
      QMessageBox::StandardButton answer;
      bool replaced;
    } cases[] = {{QMessageBox::No, false}, {QMessageBox::Yes, true}};
    for (const auto& c : cases) {
      writeFile(target, "an earlier file");
      asked_.clear();
      // The queue holds exactly one answer, for the single replace question expected.
      answers_ = {c.answer};
      QCOMPARE(w->generatePdf(), c.replaced);
      QCOMPARE(asked_.size(), size_t(1));
      QCOMPARE(asked_[0].icon, kit::MsgIcon::Question);
      QVERIFY2(asked_[0].text.contains(QDir::toNativeSeparators(target)),
               qPrintable(asked_[0].text));
      // A real PDF starts with "%PDF", which tells the replaced file from the earlier one.
      QCOMPARE(slurp(target).startsWith("%PDF"), c.replaced);
      QCOMPARE(filesInDir(), QStringList{QStringLiteral("listado.pdf")});
    }
  }

  // A failed write is a message with the reason in words: no run-time error report, no
  // part of a file.
  void failedPdfIsAMessage() {
    // Each case is a path that cannot be written, and each must produce exactly one Stop message.
    PreviewWindow* w = open(3);
    answerMessages();
    // "plain" is a file, so "plain/listado.pdf" cannot be created beneath it; any reason is
    // accepted for this case.
    writeFile(dir_->filePath(QStringLiteral("plain")), "a file, not a folder");
    // The owner may read and enter "locked" but not write to it, which produces the read-only
    // reason.
    QDir().mkpath(dir_->filePath(QStringLiteral("locked")));
    QFile::setPermissions(dir_->filePath(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const struct {
      QString path;
      QString reason;  // "" when any reason will do
      bool needsUser;  // root writes into read-only folders
    } cases[] = {{dir_->filePath(QStringLiteral("plain/listado.pdf")), QString(), false},
                 {dir_->filePath(QStringLiteral("locked/listado.pdf")),
                  QStringLiteral("carpeta de solo lectura"), true}};
    for (const auto& c : cases) {
      // The locked case is skipped for root, since root can write into the folder anyway.
      if (c.needsUser && ::geteuid() == 0) continue;
      asked_.clear();
      QVERIFY(!w->writePdf(c.path));
      QCOMPARE(asked_.size(), size_t(1));
      QCOMPARE(asked_[0].icon, kit::MsgIcon::Stop);
      // The message names the path with native separators and must carry a reason after the colon.
      const QString prefix = QStringLiteral("No se pudo escribir el archivo %1: ")
                                 .arg(QDir::toNativeSeparators(c.path));
      QVERIFY2(asked_[0].text.startsWith(prefix), qPrintable(asked_[0].text));
      QVERIFY(asked_[0].text.size() > prefix.size());
      if (!c.reason.isEmpty()) QCOMPARE(asked_[0].text, prefix + c.reason);
      QVERIFY(!QFile::exists(c.path));
      QVERIFY2(errors_->records.empty(), errors_->text().c_str());
    }
    // Write permission is restored so the folder can be listed as empty and QTemporaryDir can
    // remove it.
    QFile::setPermissions(dir_->filePath(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(QDir(dir_->filePath(QStringLiteral("locked"))).entryList(QDir::Files | QDir::Hidden),
             QStringList());
  }

  // After the print dialog printed to a file, a later print asks for its file again (and
  // about replacing it) instead of writing over the dialog's file.
  void printToFileIsForOneJob() {
    // Only one page, so printCurrent and printAll write the same single-page file.
    PreviewWindow* w = open(3);
    answerMessages();
    const QString chosen = dir_->filePath(QStringLiteral("chosen.pdf"));
    // The device is set to PDF output with a file name, as a print-to-file job would leave it.
    QPrinter& device = printer().device();
    device.setOutputFormat(QPrinter::PdfFormat);
    device.setOutputFileName(chosen);  // as the dialog's "print to file" leaves it
    writeFile(chosen, "the first job");
    // Even with an output file set on the device, the printer still counts as needing a name, so
    // the earlier job's file is not reused.
    QVERIFY(printer().needsFileName());
    SetTestPdfPath(pdf());
    // The second print goes to the test path; chosen must keep its old contents, and no question
    // is asked because pdf() does not exist yet.
    QVERIFY(w->printAll());
    QCOMPARE(slurp(chosen), QByteArray("the first job"));
    QCOMPARE(pagesOf(pdf()).size(), 1);
    QVERIFY(asked_.empty());
    // Printing again to the same name asks first.
    QVERIFY(!w->printCurrent());
    // pdf() now exists, so replacing it is asked about; the hook's queue is empty, so it answers
    // No and printCurrent returns false.
    QCOMPARE(asked_.size(), size_t(1));
    QCOMPARE(asked_[0].icon, kit::MsgIcon::Question);
  }

  // Each page is printed in its own orientation, scaled to the sheet.
  void mixedOrientationsPrintPageByPage() {
    // A document built by hand, so the page sizes can be chosen directly.
    PageDocument doc;
    doc.jobName = QStringLiteral("mixed");
    doc.dpiX = doc.dpiY = 1200;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(167);
    doc.fonts.push_back(font);
    // At 1200 units per inch, 10200×13200 is 8.5×11 inches, portrait Letter; the middle page is
    // the same sheet turned to landscape.
    for (QSizeF size : {QSizeF(10200, 13200), QSizeF(13200, 10200), QSizeF(10200, 13200)}) {
      RecordedPage page;
      page.size = size;
      PageItem text;
      text.a = QPointF(1000, 1000);
      text.text = QStringLiteral("Hoja %1").arg(doc.pages.size() + 1);
      page.items.push_back(text);
      doc.pages.push_back(page);
    }
    // The printer is set to Letter, the sheet each page is scaled to.
    QPrinter letter;
    letter.setPageSize(QPageSize(QPageSize::Letter));
    QVERIFY(WritePdf(doc, 1, 3, pdf(), letter, doc.jobName));
    const auto sizes = test::pdfPageSizes(pdf());
    QCOMPARE(sizes.size(), size_t(3));
    // 10200 / 1200 × 72 gives 612 points and 13200 / 1200 × 72 gives 792, so the portrait pages
    // are 612 wide and the landscape page is 792×612.
    QCOMPARE(qRound(sizes[0].width()), 612);
    QCOMPARE(qRound(sizes[1].width()), 792);
    QCOMPARE(qRound(sizes[1].height()), 612);
    QCOMPARE(qRound(sizes[2].width()), 612);
    const QStringList pages = pagesOf(pdf());
    QCOMPARE(pages.size(), 3);
    QVERIFY(pages[1].contains(QStringLiteral("Hoja 2")));
  }
};

}  // namespace quarvel::report

QTEST_MAIN(quarvel::report::PreviewTest)
#include "preview_test.moc"
