// The GUI kit: language choice, events by handler name, the closing rule, layout rules,
// controls that raise events only on the user's actions, message boxes and the error window.

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "catalog/messages.h"
#include "kit/application.h"
#include "kit/controls.h"
#include "kit/errorwindow.h"
#include "kit/form.h"
#include "kit/images.h"
#include "kit/lang.h"
#include "kit/msgbox.h"
#include "resources/resources.h"
#include "tests/support/qt_warnings.h"

using namespace quarvel::kit;

// A form whose handlers record what reached them.
class ProbeForm : public TForm {
  Q_OBJECT
 public:
  using TForm::TForm;
  // Each handler appends one entry, and the tests compare the whole list, so both which handlers
  // ran and their order are checked.
  QStringList calls;
  bool checkedInHandler = false;
  // Records the sender's object name so the test can tell which control fired the event.
  Q_INVOKABLE void Plain(QObject* sender) {
    calls << QStringLiteral("Plain ") + sender->objectName();
  }
  // The arguments after the sender are the ones passed to Fire after the handler name.
  Q_INVOKABLE void WithArgs(QObject*, int a, int b) {
    calls << QStringLiteral("WithArgs %1 %2").arg(a).arg(b);
  }
  Q_INVOKABLE void Point(QObject*, QPoint p) {
    calls << QStringLiteral("Point %1,%2").arg(p.x()).arg(p.y());
  }
  Q_INVOKABLE void SwitchChange(QObject* sender) {
    // Reads the switch while the handler runs; switchRaisesBeforeStoring compares this with the
    // state after the click.
    checkedInHandler = qobject_cast<TSwitch*>(sender)->lChecked();
    calls << QStringLiteral("SwitchChange");
  }
  // Records the new index and the index it came from.
  Q_INVOKABLE void FolderChange(QObject*, int nIndex, int nFromTab) {
    calls << QStringLiteral("FolderChange %1 %2").arg(nIndex).arg(nFromTab);
  }
  Q_INVOKABLE void Init(QObject*) { calls << QStringLiteral("Init"); }
};

class KitTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    quarvel::test::failOnQtWarnings();
    quarvel::resources::Init();
  }
  void cleanup();
  void spanishDesktop_data();
  void spanishDesktop();
  void eventsRunHandlersByName();
  void initializeRunsOnInitialize();
  void closingRule();
  void alignedControlsInCreationOrder();
  void anchors_data();
  void anchors();
  void switchRaisesBeforeStoring();
  void switchFromProgramRaisesNothing();
  void folderRaisesOnlyOnUserChange();
  void statusBarPanels();
  void bitmapsByNameWithoutCase();
  void greyedImageHasNoColour();
  void messageHookAnswers();
  void libraryBoxesShownByTheKit();
  void yesNoBoxIgnoresEscAndDefaultsToNo();
  void yesNoBoxYes();
  void errorWindowLayout();
  void errorWindowDetails();
  void errorWindowMaximised();
  void errorWindowHasAFixedSize();
  void errorWindowChoices_data();
  void errorWindowChoices();
  void errorWindowFollowsLanguage();

 private:
  // Forms made with new and no parent. A QPointer turns null if the form is already gone, so
  // deleting through it in cleanup is then a no-op.
  QList<QPointer<QWidget>> made_;
};

// Runs after every test function and row, so forms, application state, hooks and language never
// carry over into the next test.
void KitTest::cleanup() {
  for (const QPointer<QWidget>& w : made_) delete w.data();
  made_.clear();
  App().Reset();
  // An empty function takes the place of the test's hook, whose lambda refers to a local list that
  // no longer exists.
  SetMessageHook({});
  qunsetenv("LANGUAGE");
}

void KitTest::spanishDesktop_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("lcAll");
  QTest::addColumn<QString>("lcMessages");
  QTest::addColumn<QString>("lang");
  QTest::addColumn<bool>("spanish");
  // In these rows LANGUAGE decides over LANG. In a LANGUAGE list the first entry wins. LC_ALL and
  // LC_MESSAGES come before LANG. LC_ALL=C is not Spanish, even with LANG=es_MX. est_EE begins
  // with "es" but still is not Spanish.
  QTest::newRow("LANGUAGE es") << "es"
                               << ""
                               << ""
                               << "en_US.UTF-8" << true;
  QTest::newRow("LANGUAGE list, Spanish first") << "es_MX:en"
                                                << ""
                                                << ""
                                                << "" << true;
  QTest::newRow("LANGUAGE list, English first") << "en:es"
                                                << ""
                                                << ""
                                                << "es_MX.UTF-8" << false;
  QTest::newRow("LC_ALL Spanish") << ""
                                  << "es_ES.UTF-8"
                                  << ""
                                  << "en_US" << true;
  QTest::newRow("LC_MESSAGES English") << ""
                                       << ""
                                       << "en_GB.UTF-8"
                                       << "es_MX" << false;
  QTest::newRow("LANG Spanish") << ""
                                << ""
                                << ""
                                << "es_MX.UTF-8" << true;
  QTest::newRow("LANG German") << ""
                               << ""
                               << ""
                               << "de_DE.UTF-8" << false;
  QTest::newRow("C locale") << ""
                            << "C"
                            << ""
                            << "es_MX" << false;
  QTest::newRow("not es-like") << ""
                               << ""
                               << ""
                               << "est_EE" << false;
}

void KitTest::spanishDesktop() {
  QFETCH(QString, language);
  QFETCH(QString, lcAll);
  QFETCH(QString, lcMessages);
  QFETCH(QString, lang);
  QFETCH(bool, spanish);
  const QByteArray saved[4] = {qgetenv("LANGUAGE"), qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"),
                               qgetenv("LANG")};
  const char* names[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  const QString values[4] = {language, lcAll, lcMessages, lang};
  // All four variables are set on every row, empty ones included, so nothing left in the host
  // environment decides the result.
  for (int i = 0; i < 4; ++i) qputenv(names[i], values[i].toUtf8());
  QCOMPARE(quarvel::kit::spanishDesktop(), spanish);
  // tr2 gives its first text on a Spanish desktop and its second otherwise.
  QCOMPARE(tr2("Sí", "Yes"), spanish ? QStringLiteral("Sí") : QStringLiteral("Yes"));
  for (int i = 0; i < 4; ++i) qputenv(names[i], saved[i]);
}

void KitTest::eventsRunHandlersByName() {
  auto* form = new ProbeForm;
  made_ << form;
  // The label is inside the form; the stray object below belongs to no form, and no handler runs
  // for it.
  auto* label = new TLabel(form->Client(), {0, 0, 10, 10}, QStringLiteral("x"), form->font());
  label->setObjectName(QStringLiteral("lbl"));
  // Fire passes the label as the sender, so Plain records "Plain lbl".
  QVERIFY(Fire(label, QStringLiteral("Plain")));
  QVERIFY(Fire(label, QStringLiteral("WithArgs"), 3, 1));
  QVERIFY(Fire(label, QStringLiteral("Point"), QPoint(7, 9)));
  // An empty handler name returns false and records nothing.
  QVERIFY(!Fire(label, QString()));  // not bound
  // Qt's own note on the failed call comes first.
  QTest::ignoreMessage(QtWarningMsg,
                       "QMetaObject::invokeMethod: No such method ProbeForm::Missing(QObject*)");
  QTest::ignoreMessage(QtWarningMsg, "No handler Missing on ProbeForm");
  QVERIFY(!Fire(label, QStringLiteral("Missing")));
  QObject stray;
  QVERIFY(!Fire(&stray, QStringLiteral("Plain")));  // belongs to no form
  // Only the three calls that succeeded are recorded, in the order they were fired.
  QCOMPARE(form->calls, QStringList({"Plain lbl", "WithArgs 3 1", "Point 7,9"}));
}

void KitTest::initializeRunsOnInitialize() {
  auto* form = new ProbeForm;
  made_ << form;
  // With OnInitialize still empty, Initialize runs no handler.
  form->Initialize();
  QVERIFY(form->calls.isEmpty());
  form->OnInitialize = QStringLiteral("Init");
  form->Initialize();
  QCOMPARE(form->calls, QStringList{"Init"});
}

void KitTest::closingRule() {
  // QPointers let the test see which forms the application deletes on its own.
  QPointer<TForm> first = new TForm;
  QPointer<TForm> second = new TForm;
  QPointer<TForm> third = new TForm;
  // Forms are listed in construction order, and the first one made becomes the main form.
  QCOMPARE(App().Forms(), QList<TForm*>({first, second, third}));
  QCOMPARE(App().oMainForm(), first.data());
  // Only the second form is shown, so when the first goes, the second is the first visible one.
  second->show();
  // The main form goes: the first visible one takes its place.
  delete first;
  QCOMPARE(App().oMainForm(), second.data());
  QVERIFY(!App().Terminated());
  QCOMPARE(App().Forms(), QList<TForm*>({second, third}));
  // Then no visible form is left: the rest go too and the program ends.
  delete second;
  QVERIFY(App().Terminated());
  // The third form is not gone straight away, so QTRY polls until its pointer turns null.
  QTRY_VERIFY(third.isNull());
  QVERIFY(App().Forms().isEmpty());
}

// Each control is placed with its own alignment, and the expected rectangles below spell out how
// the space is shared. Top and bottom take the full width. Left and right get the height between
// them. The client gets the middle. At 400x300 this gives bottom at y 277, left and right 300 - 63
// = 237 high starting at y 40, right at x 370, and the client 320 wide.
void KitTest::alignedControlsInCreationOrder() {
  QWidget parent;
  parent.resize(400, 300);
  auto* bottom = new QWidget(&parent);
  Place(bottom, {0, 0, 10, 23}, alBottom);
  auto* top = new QWidget(&parent);
  Place(top, {0, 0, 10, 40}, alTop);
  auto* left = new QWidget(&parent);
  Place(left, {0, 0, 50, 10}, alLeft);
  auto* right = new QWidget(&parent);
  Place(right, {0, 0, 30, 10}, alRight);
  auto* client = new QWidget(&parent);
  Place(client, {0, 0, 1, 1}, alClient);
  auto check = [&](int w, int h) {
    QCOMPARE(bottom->geometry(), QRect(0, h - 23, w, 23));
    QCOMPARE(top->geometry(), QRect(0, 0, w, 40));
    QCOMPARE(left->geometry(), QRect(0, 40, 50, h - 63));
    QCOMPARE(right->geometry(), QRect(w - 30, 40, 30, h - 63));
    QCOMPARE(client->geometry(), QRect(50, 40, w - 80, h - 63));
  };
  check(400, 300);
  parent.resize(640, 200);
  // Resizing a hidden widget does not deliver its resize event right away, so the event is sent by
  // hand to make the layout run.
  QResizeEvent resize(QSize(640, 200), QSize(400, 300));
  QCoreApplication::sendEvent(&parent, &resize);
  check(640, 200);
}

void KitTest::anchors_data() {
  QTest::addColumn<int>("anchors");
  // The parent grows 100 wide and 60 high. Left with right widens the control to 80 + 100 = 180.
  // Right alone moves it to x 200. With neither, it moves half the growth, to x 150. Bottom alone
  // moves it to y 110. Top with bottom makes it 80 high. With no anchors at all it moves to
  // 150,80.
  QTest::addColumn<QRect>("after");  // designed at 100,50 80x20 in 400x300, parent -> 500x360
  QTest::newRow("left top") << (akLeft | akTop) << QRect(100, 50, 80, 20);
  QTest::newRow("left right") << (akLeft | akTop | akRight) << QRect(100, 50, 180, 20);
  QTest::newRow("right only") << (akTop | akRight) << QRect(200, 50, 80, 20);
  QTest::newRow("neither horizontally") << int(akTop) << QRect(150, 50, 80, 20);
  QTest::newRow("bottom only") << (akLeft | akBottom) << QRect(100, 110, 80, 20);
  QTest::newRow("top and bottom") << (akLeft | akTop | akBottom) << QRect(100, 50, 80, 80);
  QTest::newRow("nothing") << 0 << QRect(150, 80, 80, 20);
}

void KitTest::anchors() {
  QFETCH(int, anchors);
  QFETCH(QRect, after);
  QWidget parent;
  parent.resize(400, 300);
  auto* w = new QWidget(&parent);
  Place(w, {100, 50, 80, 20}, alNone, anchors);
  // Before any resize, the designed rectangle is kept whatever the anchors.
  QCOMPARE(w->geometry(), QRect(100, 50, 80, 20));
  parent.resize(500, 360);
  QResizeEvent resize(QSize(500, 360), QSize(400, 300));
  QCoreApplication::sendEvent(&parent, &resize);
  QCOMPARE(w->geometry(), after);
}

void KitTest::switchRaisesBeforeStoring() {
  auto* form = new ProbeForm;
  made_ << form;
  auto* sw = new TSwitch(form->Client(), {10, 10, 50, 30});
  // The switch is set on before a handler is bound, so this change is not recorded.
  sw->SetChecked(true);
  sw->OnChange = QStringLiteral("SwitchChange");
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  // A click turns the switch from on to off; the handler still sees on.
  QTest::mouseClick(sw, Qt::LeftButton);
  QCOMPARE(form->calls, QStringList{"SwitchChange"});
  QVERIFY(form->checkedInHandler);  // the state it had before the user moved it
  QVERIFY(!sw->lChecked());
  sw->setFocus();
  // Space toggles it as well: the handler sees off, and the switch ends on.
  QTest::keyClick(sw, Qt::Key_Space);
  QCOMPARE(form->calls.size(), 2);
  QVERIFY(!form->checkedInHandler);
  QVERIFY(sw->lChecked());
  // A right click raises no event, so the count stays at 2.
  QTest::mouseClick(sw, Qt::RightButton);
  QCOMPARE(form->calls.size(), 2);
}

void KitTest::switchFromProgramRaisesNothing() {
  auto* form = new ProbeForm;
  made_ << form;
  auto* sw = new TSwitch(form->Client(), {10, 10, 50, 30});
  sw->OnChange = QStringLiteral("SwitchChange");
  // Changes made by the program raise nothing, even with a handler bound.
  sw->SetChecked(true);
  sw->SetChecked(false);
  QVERIFY(!sw->lChecked());
  QVERIFY(form->calls.isEmpty());
  // The knob is drawn at its end: the two states look different.
  sw->SetChecked(true);
  const QImage on = sw->grab().toImage();
  sw->SetChecked(false);
  QVERIFY(sw->grab().toImage() != on);
}

void KitTest::folderRaisesOnlyOnUserChange() {
  auto* form = new ProbeForm;
  made_ << form;
  form->SetBounds(0, 0, 600, 400);
  auto* folder = new TFolder(form->Client(), {0, 0, 600, 400}, alClient, form->font(), 32);
  for (const char* c : {"Uno", "Dos", "Tres"})
    folder->AddPage(QString::fromLatin1(c), QStringLiteral("printer"));
  // Indexes are 1-based here: 3 selects the third page, and these program changes raise nothing
  // even after OnChange is bound.
  folder->SetIndex(3);
  folder->OnChange = QStringLiteral("FolderChange");
  QCOMPARE(folder->nIndex(), 3);
  folder->SetIndex(1);
  QCOMPARE(folder->nIndex(), 1);
  QVERIFY(form->calls.isEmpty());
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QTabBar* bar = folder->tabBar();
  // Tab rectangles are 0-based, so tab 1 is the second page: the event records new index 2 and
  // previous index 1.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  QCOMPARE(form->calls, QStringList{"FolderChange 2 1"});
  QCOMPARE(folder->nIndex(), 2);
  // The image name given to AddPage gives the first tab an icon.
  QVERIFY(!folder->tabIcon(0).isNull());
}

void KitTest::statusBarPanels() {
  QWidget parent;
  parent.resize(800, 100);
  TStatusBar bar(&parent, 23);
  bar.AddPanel(250, QStringLiteral("uno"));
  bar.AddPanel(300, QStringLiteral("dos"));
  bar.AddPanel(0, QStringLiteral("tres"));
  // With height 23 the bar sits at the bottom of its 800x100 parent: y = 100 - 23 = 77, full
  // width.
  QCOMPARE(bar.geometry(), QRect(0, 77, 800, 23));
  bar.SetPanelText(2, QStringLiteral("Total de registros encontrados: 12"));
  QCOMPARE(bar.PanelText(2), QStringLiteral("Total de registros encontrados: 12"));
  // There are three panels, so asking for panel 4 gives an empty string.
  QCOMPARE(bar.PanelText(4), QString());
  // Panel 3 was added with width 0 and fills the rest: it starts at 250 + 300 = 550 and is 800 -
  // 550 = 250 wide.
  QCOMPARE(bar.PanelRect(3), QRect(550, 0, 250, 23));
}

void KitTest::bitmapsByNameWithoutCase() {
  // Names are matched without regard to case and scaled to the size asked for.
  QCOMPARE(Bitmap(QStringLiteral("PRINTER24"), {24, 24}).size(), QSize(24, 24));
  QCOMPARE(Bitmap(QStringLiteral("Door_Exit"), {48, 48}).size(), QSize(48, 48));
  // With no size given, the image keeps its own 128x128.
  QCOMPARE(Bitmap(QStringLiteral("index")).size(), QSize(128, 128));  // its own size
  // An unknown name gives a null pixmap rather than failing.
  QVERIFY(Bitmap(QStringLiteral("no_such_image"), {24, 24}).isNull());
  const QStringList names = {"printer24",
                             "excel24",
                             "door_exit24",
                             "question",
                             "copy24",
                             "copy_lock",
                             "copy_certificate",
                             "door_exit",
                             "printer",
                             "excel-logo",
                             "shopping_basket_full",
                             "control_panel",
                             "bank_building",
                             "index32",
                             "index",
                             "engine_logo"};
  // Every listed name must load; on failure the message names the one that did not.
  for (const QString& name : names) QVERIFY2(!Bitmap(name, {32, 32}).isNull(), qPrintable(name));
  QVERIFY(!IconResource(QStringLiteral("index32")).isNull());
}

void KitTest::greyedImageHasNoColour() {
  const QImage grey = Greyed(Bitmap(QStringLiteral("excel-logo"), {48, 48})).toImage();
  int drawn = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      const QColor c = grey.pixelColor(x, y);
      if (c.alpha() == 0) continue;
      ++drawn;
      // A drawn pixel counts as grey when its red, green and blue differ by at most 2.
      QVERIFY(qAbs(c.red() - c.green()) <= 2 && qAbs(c.green() - c.blue()) <= 2);
    }
  // Requiring more than 100 drawn pixels keeps a nearly empty image from passing the colour check.
  QVERIFY(drawn > 100);
}

void KitTest::messageHookAnswers() {
  App().cTitle = QStringLiteral("Quarvel");
  QList<MessageRequest> seen;
  SetMessageHook([&](const MessageRequest& r) {
    seen << r;
    // The hook answers Yes for every box, so MsgNoYes returns true without showing anything.
    return QMessageBox::Yes;
  });
  MsgInfo(QStringLiteral("Terminado"));
  QVERIFY(MsgNoYes(QStringLiteral("¿Seguro?"), QStringLiteral("Pregunta")));
  MsgStop(QStringLiteral("Falla"), QStringLiteral("Error"));
  QCOMPARE(seen.size(), 3);
  // MsgInfo was given no caption, so it takes the application title.
  QCOMPARE(seen[0].caption, QStringLiteral("Quarvel"));  // no caption given: the title
  QCOMPARE(seen[0].icon, MsgIcon::Information);
  QCOMPARE(seen[1].caption, QStringLiteral("Pregunta"));
  // The yes/no box defaults to No and cannot be cancelled.
  QCOMPARE(seen[1].defaultButton, QMessageBox::No);
  QVERIFY(!seen[1].cancelable);
  QCOMPARE(seen[2].icon, MsgIcon::Stop);
}

// The catalog routines' boxes ("Finished") reach the kit's boxes once the application object
// exists, with the application title as the caption, without any hook of the test's.
void KitTest::libraryBoxesShownByTheKit() {
  App().cTitle = QStringLiteral("Quarvel");
  QList<MessageRequest> seen;
  SetMessageHook([&](const MessageRequest& r) {
    seen << r;
    return QMessageBox::Ok;
  });
  quarvel::catalog::infoBox("Finished");
  // The second argument becomes the caption in place of the title.
  quarvel::catalog::infoBox("Listo", "Carga");
  QCOMPARE(seen.size(), 2);
  QCOMPARE(seen[0].text, QStringLiteral("Finished"));
  QCOMPARE(seen[0].caption, QStringLiteral("Quarvel"));
  QCOMPARE(seen[0].icon, MsgIcon::Information);
  // An information box from the catalog offers only Ok.
  QCOMPARE(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(seen[1].caption, QStringLiteral("Carga"));
}

void KitTest::yesNoBoxIgnoresEscAndDefaultsToNo() {
  bool stillOpenAfterEsc = false;
  bool stillOpenAfterClose = false;
  QTimer watch;
  // MsgNoYes blocks in its modal loop, so a 10 ms timer polls from inside that loop until the box
  // appears, then stops so the steps run only once.
  connect(&watch, &QTimer::timeout, this, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    watch.stop();
    QTest::keyClick(box, Qt::Key_Escape);
    // Esc must leave the box open.
    stillOpenAfterEsc = box->isVisible();
    box->close();  // its close box
    stillOpenAfterClose = box->isVisible();
    // The box is still open after the close request, so Enter answers it with its default button.
    QTest::keyClick(box, Qt::Key_Return);  // Enter: the default button, No
  });
  watch.start(10);
  const bool yes = MsgNoYes(QStringLiteral("¿ Salir de Quarvel ?"), QStringLiteral("Salir"));
  QVERIFY(stillOpenAfterEsc);
  QVERIFY(stillOpenAfterClose);
  QVERIFY(!yes);
}

void KitTest::yesNoBoxYes() {
  QTimer watch;
  connect(&watch, &QTimer::timeout, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    watch.stop();
    // Clicking Yes ends the modal loop, and MsgNoYes returns true.
    box->button(QMessageBox::Yes)->click();
  });
  watch.start(10);
  QVERIFY(MsgNoYes(QStringLiteral("¿ Salir de Quarvel ?"), QStringLiteral("Salir")));
}

namespace {
// The message has three CR-LF breaks, so it becomes four lines once the CRs are removed. It comes
// with three choices and a log for the details box.
ErrorWindowRequest sampleRequest() {
  return {
      QStringLiteral("openCatalog(69) \r\nError BASE/7001  File not found: CatUnids.adt\r\n"
                     "Argumentos: ( [ 1] = Tipo: C Valor: CatUnids.adt)\r\n(DOS Error 2)"),
      {QStringLiteral("&Salir"), QStringLiteral("&Reintentar"), QStringLiteral("&Ignorar")},
      QStringLiteral("***** Registro de errores *****\nPila de llamadas:\n  openCatalog(69)\n")};
}
}  // namespace

void KitTest::errorWindowLayout() {
  qputenv("LANGUAGE", "es");
  TErrorWindow w(sampleRequest(), nullptr);
  QCOMPARE(w.windowTitle(), QStringLiteral("Error"));
  // With the details closed the window is 600x107.
  QCOMPARE(w.size(), QSize(600, 107));
  // The message box is 582 = 600 - 18 wide, and the maximised check below expects the same margin.
  QCOMPARE(w.MessageBox()->geometry(), QRect(6, 8, 582, 60));
  QVERIFY(w.MessageBox()->isReadOnly());
  QCOMPARE(w.MessageBox()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QVERIFY(!w.MessageBox()->toPlainText().contains(QLatin1Char('\r')));
  QCOMPARE(w.MessageBox()->toPlainText().split(QLatin1Char('\n')).size(), 4);
  const QList<QPushButton*> b = w.ChoiceButtons();
  QCOMPARE(b.size(), 3);
  // The choice buttons are 75 wide on an 80-pixel step: x 5, 85 and 165.
  for (int i = 0; i < 3; ++i) QCOMPARE(b[i]->geometry(), QRect(5 + 80 * i, 75, 75, 25));
  QCOMPARE(b[0]->text(), QStringLiteral("&Salir"));
  QVERIFY(b[0]->isDefault());
  // The details button sits at 512 = 600 - 88, and it stays that far from the right edge when the
  // window is maximised.
  QCOMPARE(w.DetailsButton()->geometry(), QRect(512, 75, 75, 25));
  QCOMPARE(w.DetailsButton()->text(), QStringLiteral("&Detalles >>>"));
  // The details box starts at y 110, below the closed window's height of 107.
  QCOMPARE(w.DetailsBox()->geometry(), QRect(6, 110, 582, 150));
  QVERIFY(w.DetailsBox()->isHidden());
  QVERIFY(w.DetailsBox()->font().family().startsWith(QLatin1String("Courier")));
  QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // After showing, the first choice, the default button, has the focus.
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(b[0]));
  // Anchors, seen in the one other size the window takes: the message stretches, the details
  // button keeps to the right edge.
  w.ToggleMaximized();
  // Maximising goes through the window system, so QTRY waits for it.
  QTRY_VERIFY(w.isMaximized() && w.width() > 600);
  QTRY_COMPARE(w.MessageBox()->width(), w.width() - 18);
  QCOMPARE(w.DetailsButton()->x(), w.width() - 88);
  // The choice buttons keep to the left: the third is still at 165.
  QCOMPARE(b[2]->x(), 165);
  w.ToggleMaximized();
  QTRY_VERIFY(!w.isMaximized());
  // Restoring leaves the details open, as errorWindowHasAFixedSize shows, so toggling here closes
  // them back to 600x107.
  w.ToggleDetails();
  QTRY_COMPARE(w.size(), QSize(600, 107));
  // Screenshots are saved only when the directory variable is set.
  const QString dir = qEnvironmentVariable("QUARVEL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) QVERIFY(w.grab().save(dir + QStringLiteral("/error-es.png")));
}

void KitTest::errorWindowDetails() {
  qputenv("LANGUAGE", "es");
  const ErrorWindowRequest request = sampleRequest();
  TErrorWindow w(request, nullptr);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
  QTest::mouseClick(w.DetailsButton(), Qt::LeftButton);
  // Opening the details grows the window from 107 to 265 to show the 150-high box at y 110.
  QCOMPARE(w.height(), 265);
  QVERIFY(w.DetailsBox()->isVisible());
  QCOMPARE(w.DetailsBox()->toPlainText(), request.log);
  // Opening the details also copies the log to the clipboard, replacing the text set before the
  // click.
  QCOMPARE(QGuiApplication::clipboard()->text(), request.log);
  QCOMPARE(w.DetailsButton()->text(), QStringLiteral("<<< &Detalles"));
  const QString dir = qEnvironmentVariable("QUARVEL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) QVERIFY(w.grab().save(dir + QStringLiteral("/error-es-details.png")));
  // A second click closes the details again.
  QTest::mouseClick(w.DetailsButton(), Qt::LeftButton);
  QCOMPARE(w.height(), 107);
  QVERIFY(w.DetailsBox()->isHidden());
  QCOMPARE(w.DetailsButton()->text(), QStringLiteral("&Detalles >>>"));
}

void KitTest::errorWindowMaximised() {
  TErrorWindow w(sampleRequest(), nullptr);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.ToggleMaximized();
  QTRY_VERIFY(w.isMaximized());
  // Maximising opens the details and disables their button.
  QTRY_VERIFY(w.height() > 265);
  QVERIFY(w.DetailsBox()->isVisible());
  QVERIFY(!w.DetailsButton()->isEnabled());
  // When maximised, the box stretches to 6 pixels from the bottom.
  QCOMPARE(w.DetailsBox()->geometry(), QRect(6, 110, w.width() - 13, w.height() - 6 - 110));
  w.ToggleMaximized();
  QTRY_VERIFY(!w.isMaximized());
  QVERIFY(w.DetailsButton()->isEnabled());
  QTRY_COMPARE(w.DetailsBox()->geometry(), QRect(6, 110, w.width() - 18, 150));
}

void KitTest::errorWindowHasAFixedSize() {
  TErrorWindow w(sampleRequest(), nullptr);
  // The flags are checked before the window is shown.
  QVERIFY(w.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
  QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Closed and open details: each one size, which neither the user nor a resize changes.
  for (int height : {107, 265}) {
    if (height == 265) w.ToggleDetails();
    QCOMPARE(w.minimumSize(), QSize(600, height));
    QCOMPARE(w.maximumSize(), QSize(600, height));
    w.resize(900, 400);
    QTRY_COMPARE(w.size(), QSize(600, height));
  }
  // Maximised from the title, then restored: fixed again at the size of the open details.
  w.ToggleMaximized();
  QTRY_VERIFY(w.isMaximized());
  QTRY_VERIFY(w.width() > 600 && w.height() > 265);
  w.ToggleMaximized();
  QTRY_VERIFY(!w.isMaximized());
  // Maximising opened the details, so once restored the window is fixed at the open-details
  // height.
  QCOMPARE(w.maximumSize(), QSize(600, 265));
  QTRY_COMPARE(w.size(), QSize(600, 265));
}

void KitTest::errorWindowChoices_data() {
  QTest::addColumn<int>("action");  // 1..3 a button, 0 Esc, -1 close box
  QTest::addColumn<int>("result");
  QTest::newRow("Salir") << 1 << 1;
  QTest::newRow("Reintentar") << 2 << 2;
  QTest::newRow("Ignorar") << 3 << 3;
  QTest::newRow("Esc") << 0 << 0;
  // The close box gives the same result as Esc, 0.
  QTest::newRow("close box") << -1 << 0;
}

void KitTest::errorWindowChoices() {
  QFETCH(int, action);
  QFETCH(int, result);
  QTimer watch;
  connect(&watch, &QTimer::timeout, this, [&] {
    auto* w = qobject_cast<TErrorWindow*>(QApplication::activeModalWidget());
    if (!w) return;
    watch.stop();
    // Actions 1 to 3 are 1-based and pick ChoiceButtons()[0] to [2].
    if (action > 0)
      QTest::mouseClick(w->ChoiceButtons()[action - 1], Qt::LeftButton);
    else if (action == 0)
      QTest::keyClick(w, Qt::Key_Escape);
    else
      w->close();
  });
  watch.start(10);
  // ShowErrorWindow returns the 1-based number of the choice, or 0 for Esc or the close box.
  QCOMPARE(ShowErrorWindow(sampleRequest()), result);
  // With a hook, the hook answers and no window appears.
  SetErrorWindowHook(
      [](const ErrorWindowRequest& r) { return static_cast<int>(r.choices.size()); });
  QCOMPARE(ShowErrorWindow(sampleRequest()), 3);
  // The hook is cleared so that later rows show the real window.
  SetErrorWindowHook({});
}

void KitTest::errorWindowFollowsLanguage() {
  qputenv("LANGUAGE", "en");
  ErrorWindowRequest request = sampleRequest();
  // The choices come from the caller; only the details button follows the language.
  request.choices = {QStringLiteral("&Quit"), QStringLiteral("&Retry"), QStringLiteral("&Ignore")};
  TErrorWindow w(request, nullptr);
  QCOMPARE(w.DetailsButton()->text(), QStringLiteral("&Details >>>"));
  w.ToggleDetails();
  QCOMPARE(w.DetailsButton()->text(), QStringLiteral("<<< &Details"));
  const QString dir = qEnvironmentVariable("QUARVEL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    // The window is shown only to take the screenshot.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.grab().save(dir + QStringLiteral("/error-en-details.png")));
  }
}

QTEST_MAIN(KitTest)
#include "kit_test.moc"
