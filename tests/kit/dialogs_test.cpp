// Qt's own texts in the interface language (standard buttons, file dialog), and the main
// window placed on screens smaller and larger than its designed size. The process runs on
// three offscreen screens side by side, described in a configuration file written before the
// application starts.

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include "kit/controls.h"
#include "kit/form.h"
#include "kit/lang.h"
#include "kit/layout.h"
#include "kit/msgbox.h"
#include "tests/support/qt_warnings.h"

using namespace quarvel::kit;

namespace {

// name, x, width, height; the screens sit side by side, their tops at 0.
struct ScreenSpec {
  const char* name;
  int x, width, height;
};
// Each screen's x is the previous screen's x plus its width (0 + 1366 = 1366, 1366 + 1920 = 3286),
// so the screens touch with no gap or overlap; the expected positions in
// mainWindowFitsTheScreen_data rely on 3286.
constexpr ScreenSpec kScreens[] = {
    {"laptop", 0, 1366, 768}, {"large", 1366, 1920, 1080}, {"wide", 3286, 1440, 900}};
// The designed window reaches 318 + 1413 = 1731 to the right and 164 + 813 = 977 down, which fits
// only the 1920x1080 screen; the laptop is too small both ways and the wide screen is too small
// for the window at its designed offset.
constexpr int kLeft = 318, kTop = 164, kWidth = 1413, kHeight = 813;  // the designed window

// Returns null when no screen has the name, and the caller checks for that with QVERIFY.
QScreen* screenNamed(const QString& name) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->name() == name) return s;
  return nullptr;
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { quarvel::test::failOnQtWarnings(); }
  void cleanup();
  void standardButtons_data();
  void standardButtons();
  void fileDialogLabels_data();
  void fileDialogLabels();
  void mainWindowFitsTheScreen_data();
  void mainWindowFitsTheScreen();
};

// Runs after every row, so the next row or test function starts from the environment's language
// rather than the one the last row set.
void DialogsTest::cleanup() {
  qunsetenv("LANGUAGE");
  InstallQtTranslations();
}

void DialogsTest::standardButtons_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("yes");
  QTest::addColumn<QString>("no");
  QTest::newRow("Spanish") << "es"
                           << "&Sí"
                           << "&No";
  // A full locale with region and encoding must still give the Spanish texts.
  QTest::newRow("Mexican Spanish") << "es_MX.UTF-8"
                                   << "&Sí"
                                   << "&No";
  QTest::newRow("English") << "en"
                           << "&Yes"
                           << "&No";
  QTest::newRow("German: English, as the rest") << "de"
                                                << "&Yes"
                                                << "&No";
}

void DialogsTest::standardButtons() {
  QFETCH(QString, language);
  QFETCH(QString, yes);
  QFETCH(QString, no);
  // LANGUAGE is set before InstallQtTranslations so that the install reads this row's value, and
  // the QVERIFY requires the install to report success.
  qputenv("LANGUAGE", language.toUtf8());
  QVERIFY(InstallQtTranslations());
  // The real question box of the program, read while it is shown, then answered No.
  QString yesText, noText;
  // A zero timeout fires once an event loop runs, which here is the modal loop of the box inside
  // MsgNoYes, so the box is the active modal widget by then; without a box the texts stay empty
  // and the comparisons fail. Clicking No ends that loop.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    yesText = box->button(QMessageBox::Yes)->text();
    noText = box->button(QMessageBox::No)->text();
    box->button(QMessageBox::No)->click();
  });
  QVERIFY(!MsgNoYes(QStringLiteral("¿ Salir de Quarvel ?")));
  QCOMPARE(yesText, yes);
  QCOMPARE(noText, no);
}

void DialogsTest::fileDialogLabels_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("lookIn");
  QTest::newRow("Spanish") << "es"
                           << "Ver en:";
  QTest::newRow("English") << "en"
                           << "Look in:";
}

void DialogsTest::fileDialogLabels() {
  QFETCH(QString, language);
  QFETCH(QString, lookIn);
  qputenv("LANGUAGE", language.toUtf8());
  QVERIFY(InstallQtTranslations());
  // The widget-based dialog is forced so that its child label can be found by object name, and the
  // test fails if it is missing.
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  QVERIFY(label);
  QCOMPARE(label->text(), lookIn);
}

void DialogsTest::mainWindowFitsTheScreen_data() {
  QTest::addColumn<QString>("screen");
  QTest::addColumn<bool>("fitted");      // maximised to the screen
  QTest::addColumn<QPoint>("position");  // where a window that fits is shown
  // The position is not checked for a maximised window, so it is left empty.
  QTest::newRow("1366x768: maximised") << "laptop" << true << QPoint();
  // On this screen the window keeps its designed offset: x = 1366 + 318 = 1684, y = 164.
  QTest::newRow("1920x1080: designed size and position")
      << "large" << false << QPoint(1366 + kLeft, kTop);
  // The window is pushed back until its right and bottom edges meet the screen's: x = 3286 + 1440
  // - 1413 = 3313, y = 900 - 813 = 87.
  QTest::newRow("1440x900: designed size, moved onto the screen")
      << "wide" << false << QPoint(3286 + 1440 - kWidth, 900 - kHeight);
}

void DialogsTest::mainWindowFitsTheScreen() {
  QFETCH(QString, screen);
  QFETCH(bool, fitted);
  QFETCH(QPoint, position);
  QScreen* target = screenNamed(screen);
  QVERIFY(target);
  const QRect area = target->availableGeometry();

  TForm form;
  // The form lives on the stack, so a close must not also delete it.
  form.setAttribute(Qt::WA_DeleteOnClose, false);
  // The designed bounds are taken relative to the target screen's available area, so the form
  // starts out on that screen.
  form.SetBounds(area.x() + kLeft, area.y() + kTop, kWidth, kHeight);
  auto* status = new TStatusBar(form.Client(), 23);
  status->AddPanel(0, QStringLiteral("Registro: 1 de 1"));
  form.ShowFitted();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // For rows that are not fitted the condition is always true; only the maximised row waits for
  // the frame to come inside the area.
  QTRY_VERIFY(area.contains(form.frameGeometry()) || !fitted);

  if (fitted) {
    QVERIFY(form.windowState() & Qt::WindowMaximized);
    QVERIFY(area.contains(form.frameGeometry()));
    // The status bar is at the bottom of the window, on the screen, in full.
    QTRY_COMPARE(status->mapTo(&form, QPoint(0, status->height())).y(), form.height());
    const QRect onScreen(status->mapToGlobal(QPoint(0, 0)), status->size());
    QVERIFY2(area.contains(onScreen), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                     .arg(onScreen.x())
                                                     .arg(onScreen.y())
                                                     .arg(onScreen.width())
                                                     .arg(onScreen.height())));
  } else {
    QVERIFY(!(form.windowState() & Qt::WindowMaximized));
    QCOMPARE(form.size(), QSize(kWidth, kHeight));
    QCOMPARE(form.pos(), position);
  }
}

int main(int argc, char** argv) {
  // The file is removed when config goes out of scope at the end of main, after every test has
  // run, so it still exists when the platform reads it.
  QTemporaryFile config;
  if (!config.open()) return 1;
  QByteArray screens;
  // Each screen becomes one JSON object, and every entry after the first gets a leading comma,
  // e.g. the second is ,{"name": "large", "x": 1366, "y": 0, "width": 1920, ...}.
  for (const ScreenSpec& s : kScreens)
    screens += QStringLiteral(R"(%1{"name": "%2", "x": %3, "y": 0, "width": %4, "height": %5,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                   .arg(screens.isEmpty() ? QString() : QStringLiteral(","), QLatin1String(s.name))
                   .arg(s.x)
                   .arg(s.width)
                   .arg(s.height)
                   .toUtf8();
  config.write(R"({"synchronousWindowSystemEvents": true, "screens": [)" + screens + "]}");
  // The buffered text must reach the file before the platform opens it by name.
  config.flush();
  // The platform is chosen when QApplication is constructed, so the variable has to be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
  QApplication app(argc, argv);
  DialogsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
