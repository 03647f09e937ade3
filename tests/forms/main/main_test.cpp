// The main window: construction, layout, command routing, exit confirmation, about box and
// context menus.

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "catalog/error.h"
#include "catalog/storage.h"
#include "forms/about/form2.h"
#include "forms/main/form1.h"
#include "kit/application.h"
#include "kit/controls.h"
#include "kit/form.h"
#include "kit/msgbox.h"
#include "resources/resources.h"
#include "tests/support/catalog_files.h"
#include "tests/support/gui_actions.h"
#include "tests/support/qt_warnings.h"

using quarvel::forms::TForm1;
using quarvel::forms::TForm2;
using namespace quarvel::kit;
using quarvel::test::menuItem;
namespace catalog = quarvel::catalog;

namespace {

// Counts the print and export commands that reach their handlers; the commands themselves
// have tests of their own.
class ProbeForm : public TForm1 {
 public:
  int prints = 0;
  int exports = 0;
  void ToolBar1Item3Click(QObject*) override { ++prints; }
  void ToolBar1Item4Click(QObject*) override { ++exports; }
};

// Every handler name bound on `form` and its controls that names no method of the form.
QStringList unresolvedHandlers(QObject* form) {
  QStringList names;
  // The form's own OnInitialize name is collected first; an object that is not a TForm adds
  // nothing here.
  if (auto* f = qobject_cast<TForm*>(form)) names << f->OnInitialize;
  // findChildren searches recursively, so controls nested in pages, bands and menus are included;
  // a child without the handler property adds an empty string, which the filter below drops.
  for (QObject* o : form->findChildren<QObject*>()) {
    names << o->property(kHandlerProperty).toString();
    // Grids, switches, folders and bitmap buttons hold handler names in their own fields, which
    // the generic property misses; a grid adds one header-click name for each column in aCols.
    if (auto* g = qobject_cast<quarvel::grid::TDbfBrowse*>(o)) {
      names << g->OnChange << g->OnContextMenu << g->OnFilterChange;
      for (const quarvel::grid::TDbfBrwColumn* c : g->aCols) names << c->OnHeaderClick;
    }
    if (auto* s = qobject_cast<TSwitch*>(o)) names << s->OnChange;
    if (auto* t = qobject_cast<TFolder*>(o)) names << t->OnChange;
    if (auto* b = qobject_cast<TBtnBmp*>(o)) names << b->OnClick;
  }
  QStringList methods;
  const QMetaObject* meta = form->metaObject();
  // methodCount includes methods inherited from base classes, but the meta-object lists only
  // signals, slots and invokable methods, so a handler resolves only if it is declared as one of
  // those.
  for (int i = 0; i < meta->methodCount(); ++i)
    methods << QString::fromLatin1(meta->method(i).name());
  QStringList missing;
  // A missing name bound in two places is listed twice, so callers comparing against an empty list
  // see every occurrence.
  for (const QString& name : names)
    if (!name.isEmpty() && !methods.contains(name)) missing << name;
  return missing;
}

}  // namespace

// QtTest runs initTestCase() once, then init(), the slot and cleanup() around every test slot;
// each slot builds its own ProbeForm through make().
class MainFormTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();
  void windowSettings();
  void menuBar();
  void contextMenus_data();
  void contextMenus();
  void statusBar();
  void bandsToolbarAndSwitch();
  void tabsAfterStartUp();
  void layoutFollowsResize();
  void commandRouting();
  void contextMenuOpensOnRightClickAndRuns_data();
  void contextMenuOpensOnRightClickAndRuns();
  void dismissedContextMenuRunsNothing();
  void exitConfirmation_data();
  void exitConfirmation();
  void titleBarCloseAsksNothing();
  void aboutBoxIsModalChildOfMainWindow();
  void screenshot();
  void handlerNamesResolve();
  void misspeltHandlerNameIsFound();

 private:
  ProbeForm* make();
  QTemporaryDir dir_;
  // Holds the working folder as it was before initTestCase switched to dir_.
  QString oldDir_;
  // Appended to by the catalog error handler; cleanup fails the current test, showing the first
  // record's description.
  QList<catalog::ErrorRecord> errors_;
  // Every message box request the form makes is captured here instead of being shown; each request
  // returns answer_, which keeps whatever value was last assigned.
  QList<MessageRequest> questions_;
  QMessageBox::StandardButton answer_ = QMessageBox::No;
  // The QPointer turns null once the form is destroyed, which lets the exit tests detect that
  // closing destroyed the window, and makes cleanup's delete a no-op then.
  QPointer<ProbeForm> form_;
};

void MainFormTest::initTestCase() {
  quarvel::test::failOnQtWarnings();
  quarvel::resources::Init();
  QVERIFY(dir_.isValid());
  // An empty string means success; otherwise the failure reasons appear in the comparison message.
  QCOMPARE(quarvel::test::writeCatalogTables(dir_.path()), QString());
  oldDir_ = QDir::currentPath();
  // The tables are written and their folder made current before any form is built, the same order
  // FilledWindow::open keeps.
  QDir::setCurrent(dir_.path());
  // Each catalog error is recorded and answered with Answer::Default; cleanup then fails the test
  // if any record arrived.
  catalog::setHandler([this](const catalog::ErrorRecord& r) {
    errors_.append(r);
    return catalog::Answer::Default;
  });
}

void MainFormTest::init() {
  errors_.clear();
  questions_.clear();
  // The hook captures this, so each call appends to the fresh questions_ list and returns answer_;
  // cleanup removes it before the form goes.
  SetMessageHook([this](const MessageRequest& r) {
    questions_.append(r);
    return answer_;
  });
}

void MainFormTest::cleanup() {
  SetMessageHook({});
  // Order matters: the hook goes first, then the form, then catalog and application state, so the
  // next test starts clean; errors are checked last so that ones raised while closing count too.
  delete form_;
  catalog::db().reset();
  App().Reset();
  // The ternary avoids indexing an empty list; only the first record's text is reported.
  QVERIFY2(errors_.isEmpty(), errors_.isEmpty() ? "" : errors_[0].description.c_str());
}

ProbeForm* MainFormTest::make() {
  // Storing the form in form_ lets cleanup delete whatever form is still alive, even when a check
  // fails early.
  form_ = new ProbeForm;
  return form_;
}

void MainFormTest::windowSettings() {
  ProbeForm* f = make();
  QVERIFY(!f->isVisible());  // built hidden; the caller shows it
  QCOMPARE(f->windowTitle(), QStringLiteral("Quarvel Buscador rápido"));
  QCOMPARE(f->pos(), QPoint(318, 164));
  QCOMPARE(f->size(), QSize(1413, 813));
  QCOMPARE(f->Client()->width(), 1413);
  // The client spans the full width, and its height plus the menu bar's preferred height gives
  // 813, so the menu bar takes the rest of the window above the client.
  QCOMPARE(f->Client()->height() + f->menuBar()->sizeHint().height(), 813);
  QCOMPARE(f->font().family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(f->font().pointSize(), 8);
  QVERIFY(!f->windowIcon().isNull());
  // Construction alone, without showing, makes this form the application's main form.
  QCOMPARE(App().oMainForm(), static_cast<TForm*>(f));
  // The three catalogs are open after construction, in order.
  const auto open = catalog::db().openSlots();
  QCOMPARE(static_cast<int>(open.size()), 3);
  QCOMPARE(QString::fromStdString(open[0].alias), QStringLiteral("CatProdS"));
  QCOMPARE(QString::fromStdString(open[1].alias), QStringLiteral("CatUnids"));
  QCOMPARE(QString::fromStdString(open[2].alias), QStringLiteral("CatBancos"));
  QCOMPARE(open[0].order, 2);
  QCOMPARE(open[1].order, 2);
  QCOMPARE(open[2].order, 3);
}

void MainFormTest::menuBar() {
  ProbeForm* f = make();
  // oMenu1 is itself the window's menu bar, not a menu added to one.
  QCOMPARE(f->menuBar(), static_cast<QMenuBar*>(f->oMenu1));
  const QList<QAction*> menus = f->oMenu1->actions();
  QCOMPARE(menus.size(), 2);
  QCOMPARE(menus[0]->text(), QStringLiteral("Archivo"));
  QCOMPARE(menus[1]->text(), QStringLiteral("Ayuda"));
  const QList<QAction*> file = menus[0]->menu()->actions();
  // Eight entries: five commands plus separators at indexes 2, 4 and 6.
  QCOMPARE(file.size(), 8);
  QCOMPARE(file[0]->text(), QStringLiteral("Imprimir catálogo"));
  QCOMPARE(file[1]->text(), QStringLiteral("Exportar a Excel"));
  QVERIFY(file[2]->isSeparator());
  QCOMPARE(file[3]->text(), QStringLiteral("Quitar filtros"));
  QVERIFY(file[4]->isSeparator());
  QCOMPARE(file[5]->text(), QStringLiteral("Actualizar catálogos…"));
  QVERIFY(file[6]->isSeparator());
  QCOMPARE(file[7]->text(), QStringLiteral("Salir"));
  const QList<QAction*> help = menus[1]->menu()->actions();
  QCOMPARE(help.size(), 1);
  QCOMPARE(help[0]->text(), QStringLiteral("Acerca de ..."));
  for (QAction* a : {file[0], file[1], file[3], file[5], file[7], help[0]}) {
    QVERIFY(!a->icon().isNull());
    // QIcon never returns a pixmap larger than requested, so getting exactly 24x24 shows that each
    // icon can supply that size.
    QCOMPARE(a->icon().pixmap(24, 24).size(), QSize(24, 24));
  }
  // Captions carry no mnemonics.
  for (QAction* a : menus) QVERIFY(!a->text().contains(QLatin1Char('&')));
}

// Captions are listed in order, and an empty string stands for a separator; popup captions spell
// "catalogo" without the accent, unlike the File menu.
void MainFormTest::contextMenus_data() {
  QTest::addColumn<int>("menu");
  QTest::addColumn<QStringList>("items");
  QTest::newRow("products and units")
      << 1
      << QStringList{
             "Imprimir catalogo", "Exportar a Excel", "", "Copiar clave al portapapeles", "",
             "Quitar filtros"};
  QTest::newRow("banks") << 2
                         << QStringList{"Imprimir catalogo",
                                        "Exportar a Excel",
                                        "",
                                        "Copiar clave Banxico al portapapeles",
                                        "Copiar RFC del Banco al portapapeles",
                                        "",
                                        "Quitar filtros"};
}

void MainFormTest::contextMenus() {
  QFETCH(int, menu);
  QFETCH(QStringList, items);
  ProbeForm* f = make();
  // Any value other than 1 selects the banks popup.
  TMenu* m = menu == 1 ? f->oPopupMenu1 : f->oPopupMenu2;
  const QList<QAction*> actions = m->actions();
  QCOMPARE(actions.size(), items.size());
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].isEmpty()) {
      QVERIFY(actions[i]->isSeparator());
    } else {
      QCOMPARE(actions[i]->text(), items[i]);
      // Only non-separator entries need an icon.
      QVERIFY(!actions[i]->icon().isNull());
    }
  }
}

void MainFormTest::statusBar() {
  ProbeForm* f = make();
  TStatusBar* s = f->oStatusBar1;
  // Panels are numbered from 1.
  QCOMPARE(s->PanelCount(), 4);
  QCOMPARE(s->PanelText(1), QStringLiteral("Morvenda, S.A de C.V."));
  // The counters of the (empty) products catalog replaced "Panel2" and "Panel3" at start.
  QCOMPARE(s->PanelText(2), QStringLiteral("Total de registros encontrados: 0"));
  QCOMPARE(s->PanelText(3), QStringLiteral("Registro: 0 de 0"));
  QCOMPARE(s->height(), 23);
  // Widths 250, 300 and 250 run left to right, so panel 2 starts at 250 and panel 3 at
  // 250+300=550; panel 4 starts at 800 and takes the remaining width.
  QCOMPARE(s->PanelRect(1), QRect(0, 0, 250, 23));
  QCOMPARE(s->PanelRect(2), QRect(250, 0, 300, 23));
  QCOMPARE(s->PanelRect(3), QRect(550, 0, 250, 23));
  // The last one, for copy confirmations and filters out of view, is empty at start.
  QCOMPARE(s->PanelText(4), QString());
  QCOMPARE(s->PanelRect(4), QRect(800, 0, s->width() - 800, 23));
}

void MainFormTest::bandsToolbarAndSwitch() {
  ProbeForm* f = make();
  QCOMPARE(f->oReBar1->geometry(), QRect(0, 0, 1413, 58));
  QCOMPARE(f->oReBar1->BandCount(), 2);
  QCOMPARE(f->oReBar1->BandChild(1), static_cast<QWidget*>(f->oToolBar1));
  QCOMPARE(f->oReBar1->BandChild(2), static_cast<QWidget*>(f->oBevel1));
  QCOMPARE(f->oToolBar1->geometry(), QRect(11, 0, 240, 56));
  // The last band fills; it starts where it did, moved by the toolbar's fourth button.
  QCOMPARE(f->oBevel1->geometry(), QRect(204 + 64, 3, 1413 - 204 - 64, 50));
  const QList<QToolButton*> buttons = f->oToolBar1->Buttons();
  QCOMPARE(buttons.size(), 4);
  const QStringList tips = {"Salir", "Imprimir catálogo", "Exportar a Excel", "Quitar filtros"};
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(buttons[i]->toolTip(), tips[i]);
    // Either the button has no caption or its style hides it, so only the icon is drawn.
    QVERIFY(buttons[i]->text().isEmpty() ||
            buttons[i]->toolButtonStyle() == Qt::ToolButtonIconOnly);
    QCOMPARE(buttons[i]->iconSize(), QSize(48, 48));
    const QIcon icon = buttons[i]->icon();
    const QImage normal = icon.pixmap(48, 48, QIcon::Normal).toImage();
    const QImage greyed = icon.pixmap(48, 48, QIcon::Disabled).toImage();
    // The disabled mode must be a separate greyed image, not the normal one reused.
    QVERIFY(normal != greyed);
    // The disabled image has no colour left.
    for (int y = 0; y < 48; y += 3)
      for (int x = 0; x < 48; x += 3) {
        const QColor c = greyed.pixelColor(x, y);
        if (c.alpha() > 0) QVERIFY(qAbs(c.red() - c.blue()) <= 2 && qAbs(c.red() - c.green()) <= 2);
      }
  }
  // A wider gap between the first and second buttons than between the second and third shows a
  // separator there; the next check finds a wider gap before the fourth button too.
  QVERIFY(buttons[1]->x() - buttons[0]->x() > buttons[2]->x() - buttons[1]->x());  // separator
  QVERIFY(buttons[3]->x() - buttons[2]->x() > buttons[2]->x() - buttons[1]->x());
  QVERIFY(buttons[3]->geometry().right() < f->oToolBar1->width());
  QCOMPARE(f->oCheckbox1->geometry(), QRect(68, 8, 50, 30));
  QVERIFY(f->oCheckbox1->lChecked());
  // Only the bound name is compared here; handlerNamesResolve checks that it names a real method.
  QCOMPARE(f->oCheckbox1->OnChange, QStringLiteral("Checkbox1Change"));
  QCOMPARE(f->oLabel1->text(), QStringLiteral("Sin Filtros"));
  QCOMPARE(f->oLabel1->pos(), QPoint(16, 16));
  QCOMPARE(f->oLabel2->text(), QStringLiteral("Filtro activo"));
  QCOMPARE(f->oLabel2->pos(), QPoint(120, 16));
}

void MainFormTest::tabsAfterStartUp() {
  ProbeForm* f = make();
  QCOMPARE(f->oFolder1->count(), 3);
  QCOMPARE(f->oFolder1->tabText(0), QStringLiteral("Productos y Servicios"));
  QCOMPARE(f->oFolder1->tabText(1), QStringLiteral("Unidades de medida"));
  QCOMPARE(f->oFolder1->tabText(2), QStringLiteral("Bancos"));
  for (int i = 0; i < 3; ++i) QVERIFY(!f->oFolder1->tabIcon(i).isNull());
  QCOMPARE(f->oFolder1->iconSize(), QSize(32, 32));
  QCOMPARE(f->oFolder1->font().pointSize(), 10);
  // nIndex counts from 1, so index 1 is the tab at tabText(0), "Productos y Servicios".
  QCOMPARE(f->oFolder1->nIndex(), 1);  // selected by FormInitialize
  QCOMPARE(f->oFolder1->OnChange, QStringLiteral("Folder1Change"));
  // Each grid sits on its own page: grid 2 on page 1, grid 3 on page 2, grid 4 on page 3.
  QCOMPARE(f->oDbfBrowse2->parentWidget(), f->oFolderPage1);
  QCOMPARE(f->oDbfBrowse3->parentWidget(), f->oFolderPage2);
  QCOMPARE(f->oDbfBrowse4->parentWidget(), f->oFolderPage3);
}

void MainFormTest::layoutFollowsResize() {
  ProbeForm* f = make();
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  // The design size, a smaller and a larger size; QTRY_COMPARE waits because the window system may
  // apply a resize later.
  for (QSize size : {QSize(1413, 813), QSize(700, 420), QSize(1600, 900)}) {
    f->resize(size);
    QTRY_COMPARE(f->size(), size);
    const QSize client = f->Client()->size();
    // The rebar is 58 high at the top, the status bar 23 high at the bottom, and the folder fills
    // the rest: with client height h, the folder starts at y 58 and is h-81 high.
    QCOMPARE(f->oReBar1->geometry(), QRect(0, 0, client.width(), 58));
    QCOMPARE(f->oStatusBar1->geometry(), QRect(0, client.height() - 23, client.width(), 23));
    QCOMPARE(f->oFolder1->geometry(), QRect(0, 58, client.width(), client.height() - 58 - 23));
    // The search box at the top of the page, the detail strip at its bottom, the grid between.
    const QRect page = f->oFolderPage1->rect();
    const int top = f->oSearchBox1->height();
    const int bottom = f->oDetailStrip1->height();
    QCOMPARE(f->oSearchBox1->geometry(), QRect(0, 0, page.width(), top));
    QCOMPARE(f->oDetailStrip1->geometry(), QRect(0, page.height() - bottom, page.width(), bottom));
    QCOMPARE(f->oDbfBrowse2->geometry(), QRect(0, top, page.width(), page.height() - top - bottom));
  }
}

void MainFormTest::commandRouting() {
  ProbeForm* f = make();
  QMenu* file = f->oMenu1->actions()[0]->menu();
  menuItem(file, QStringLiteral("Imprimir catálogo"))->trigger();
  menuItem(file, QStringLiteral("Exportar a Excel"))->trigger();
  // The counts reach 1 only after pending events run, so menu triggers are not handled
  // synchronously.
  QCoreApplication::processEvents();  // menu handlers run once the menu has closed
  QCOMPARE(f->prints, 1);
  QCOMPARE(f->exports, 1);
  // Buttons 1 and 2 are print and export, button 0 being exit; their handlers run inside click(),
  // so no event processing is needed before the comparison.
  f->oToolBar1->Buttons()[1]->click();
  f->oToolBar1->Buttons()[2]->click();
  QCOMPARE(f->prints, 2);
  QCOMPARE(f->exports, 2);
  // Both popups reach the same two handlers, adding two each to reach 4.
  for (TMenu* popup : {f->oPopupMenu1, f->oPopupMenu2}) {
    menuItem(popup, QStringLiteral("Imprimir catalogo"))->trigger();
    menuItem(popup, QStringLiteral("Exportar a Excel"))->trigger();
  }
  QCoreApplication::processEvents();
  QCOMPARE(f->prints, 4);
  QCOMPARE(f->exports, 4);
  // None of these commands asks a question through the message hook.
  QVERIFY(questions_.isEmpty());
}

void MainFormTest::contextMenuOpensOnRightClickAndRuns_data() {
  QTest::addColumn<int>("page");
  QTest::newRow("products") << 1;
  QTest::newRow("units") << 2;
  QTest::newRow("banks") << 3;
}

void MainFormTest::contextMenuOpensOnRightClickAndRuns() {
  QFETCH(int, page);
  ProbeForm* f = make();
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  f->oFolder1->SetIndex(page);
  quarvel::grid::TDbfBrowse* grid = page == 1   ? f->oDbfBrowse2
                                    : page == 2 ? f->oDbfBrowse3
                                                : f->oDbfBrowse4;
  // Products and units share oPopupMenu1; only the banks page uses oPopupMenu2.
  QMenu* expected = page == 3 ? f->oPopupMenu2 : f->oPopupMenu1;
  QMenu* shown = nullptr;
  // The right click opens the popup in a nested event loop, so this zero timer fires while it is
  // open; it selects the print entry and presses Return, and if no popup is active, shown stays
  // null and the comparison below fails.
  QTimer::singleShot(0, this, [&] {
    shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!shown) return;
    QAction* print = menuItem(shown, QStringLiteral("Imprimir catalogo"));
    shown->setActiveAction(print);
    QTest::keyClick(shown, Qt::Key_Return);
  });
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(40, 30));
  QCOMPARE(shown, expected);
  QCOMPARE(f->prints, 1);  // ran before the menu call returned, after the menu closed
  QVERIFY(!shown->isVisible());
}

void MainFormTest::dismissedContextMenuRunsNothing() {
  ProbeForm* f = make();
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  // The popup is opened by calling the grid's context-menu handler directly; the timer fires
  // inside its event loop and presses Escape on whatever popup is active.
  QTimer::singleShot(0, this, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
  });
  f->DbfBrowse2ContextMenu(f->oDbfBrowse2, 10, 10);
  QCOMPARE(f->prints + f->exports, 0);
  QVERIFY(!f->oPopupMenu1->isVisible());
}

// Each row pairs the source of the exit command with the hooked answer; only Yes closes.
void MainFormTest::exitConfirmation_data() {
  QTest::addColumn<bool>("fromToolbar");
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("closes");
  QTest::newRow("menu, yes") << false << int(QMessageBox::Yes) << true;
  QTest::newRow("menu, no") << false << int(QMessageBox::No) << false;
  QTest::newRow("toolbar, yes") << true << int(QMessageBox::Yes) << true;
  QTest::newRow("toolbar, no") << true << int(QMessageBox::No) << false;
}

void MainFormTest::exitConfirmation() {
  QFETCH(bool, fromToolbar);
  QFETCH(int, answer);
  QFETCH(bool, closes);
  // Set before the form exists so that the hook returns it for the exit question.
  answer_ = static_cast<QMessageBox::StandardButton>(answer);
  ProbeForm* f = make();
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  if (fromToolbar) {
    // The toolbar path runs within click(), while the menu path needs processEvents because menu
    // handlers are deferred.
    f->oToolBar1->Buttons()[0]->click();
  } else {
    menuItem(f->oMenu1->actions()[0]->menu(), QStringLiteral("Salir"))->trigger();
    QCoreApplication::processEvents();
  }
  QCOMPARE(questions_.size(), 1);
  const MessageRequest& q = questions_[0];
  QCOMPARE(q.text, QStringLiteral("¿ Salir de Quarvel ?"));
  QCOMPARE(q.caption, QStringLiteral("Salir"));
  QCOMPARE(q.icon, MsgIcon::Question);
  QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
  QCOMPARE(q.defaultButton, QMessageBox::No);
  QVERIFY(!q.cancelable);
  if (closes) {
    // QTRY_VERIFY waits because the form is destroyed only after pending events run.
    QTRY_VERIFY(form_.isNull());
    QVERIFY(App().Terminated());  // the main window's end is the program's
  } else {
    // Running pending events first ensures a No answer did not merely postpone the close.
    QCoreApplication::processEvents();
    QVERIFY(!form_.isNull());
    QVERIFY(f->isVisible());
    QVERIFY(!App().Terminated());
  }
}

void MainFormTest::titleBarCloseAsksNothing() {
  ProbeForm* f = make();
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  // Closing directly, as the title bar does, skips the question yet still destroys the form and
  // ends the program.
  f->close();
  QTRY_VERIFY(form_.isNull());
  QVERIFY(questions_.isEmpty());
  QVERIFY(App().Terminated());
}

// A handler bound by a name the form lacks would only be reported when its event comes.
void MainFormTest::handlerNamesResolve() {
  ProbeForm* f = make();
  QCOMPARE(unresolvedHandlers(f), QStringList());
  // The about box is built with the main form as parent and deleted here before cleanup deletes
  // the main form.
  auto* about = new TForm2(f);
  QCOMPARE(unresolvedHandlers(about), QStringList());
  delete about;
}

void MainFormTest::misspeltHandlerNameIsFound() {
  ProbeForm* f = make();
  // Two misspellings are planted, one in a column's header-click field and one in the property of
  // the File menu's first entry, showing the scan reaches both; sorting makes the result
  // independent of findChildren's order.
  f->oDbfBrowse2->aCols[0]->OnHeaderClick = QStringLiteral("DbfBrowse2Column1HeadrClick");
  f->oMenu1->actions().constFirst()->menu()->actions().constFirst()->setProperty(
      kHandlerProperty, QStringLiteral("Menu1Item1_1Clik"));
  QStringList missing = unresolvedHandlers(f);
  missing.sort();
  QCOMPARE(missing, QStringList({QStringLiteral("DbfBrowse2Column1HeadrClick"),
                                 QStringLiteral("Menu1Item1_1Clik")}));
}

void MainFormTest::aboutBoxIsModalChildOfMainWindow() {
  ProbeForm* f = make();
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  // trigger() blocks in the box's modal loop until it closes, so a 10 ms timer polls for the box
  // from inside that loop; the QPointer turns null once the closed box is deleted.
  QPointer<TForm2> seen;
  bool modal = false;
  QTimer watch;
  connect(&watch, &QTimer::timeout, this, [&] {
    seen = qobject_cast<TForm2*>(QApplication::activeModalWidget());
    if (!seen) return;
    watch.stop();
    // The box must be application-modal and have the main window as its parent.
    modal = seen->windowModality() == Qt::ApplicationModal && seen->parentWidget() == f;
    seen->close();
  });
  watch.start(10);
  menuItem(f->oMenu1->actions()[1]->menu(), QStringLiteral("Acerca de ..."))->trigger();
  QCoreApplication::processEvents();  // the handler runs and returns when the box is gone
  QVERIFY(modal);
  QTRY_VERIFY(seen.isNull());
  // Closing the about box leaves both the main window and the program running.
  QVERIFY(!form_.isNull());
  QVERIFY(!App().Terminated());
}

void MainFormTest::screenshot() {
  ProbeForm* f = make();
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  const QImage shot = f->grab().toImage();
  // The grab covers the whole window, menu bar included, so it matches the 1413x813 design size.
  QCOMPARE(shot.size(), QSize(1413, 813));
  // The toolbar's exit picture is drawn where its button sits (not plain background).
  const QPoint exit = f->oToolBar1->Buttons()[0]->mapTo(f, QPoint(28, 28));
  // The toolbar spans x 11 to 251, so the rebar point at x 700 lies outside it and shows the
  // band's plain background.
  QVERIFY(shot.pixelColor(exit) != shot.pixelColor(f->oReBar1->mapTo(f, QPoint(700, 2))));
  const QString dir = qEnvironmentVariable("QUARVEL_SCREENSHOT_DIR");
  // The image is saved only when the environment variable names a folder.
  if (!dir.isEmpty()) QVERIFY(shot.save(dir + QStringLiteral("/main.png")));
}

QTEST_MAIN(MainFormTest)
#include "main_test.moc"
