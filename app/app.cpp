#include "app/app.h"

#include <QApplication>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "app/catalogfolder.h"
#include "app/errorreport.h"
#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "forms/main/form1.h"
#include "kit/application.h"
#include "kit/errorwindow.h"
#include "kit/images.h"
#include "kit/lang.h"
#include "resources/resources.h"

namespace quarvel::app {

namespace {

bool envSet(const char* name) {
  return !qEnvironmentVariableIsEmpty(name);
}

// Test-only: QUARVEL_TEST_ERROR_ANSWER holds a comma-separated list of answers (quit, retry,
// ignore) given to the error window in turn, the last one repeated; the window is really
// shown and its button clicked. Lets a test drive the program as a separate process.
void answerErrorWindowFromEnvironment() {
  const QString list = qEnvironmentVariable("QUARVEL_TEST_ERROR_ANSWER");
  if (list.isEmpty()) return;
  static QStringList answers;
  answers = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
  kit::SetErrorWindowHook([](const kit::ErrorWindowRequest& request) {
    const QString answer = answers.size() > 1 ? answers.takeFirst() : answers.value(0);
    const QHash<QString, QStringList> captions = {
        {QStringLiteral("quit"), {QStringLiteral("&Salir"), QStringLiteral("&Quit")}},
        {QStringLiteral("retry"), {QStringLiteral("&Reintentar"), QStringLiteral("&Retry")}},
        {QStringLiteral("ignore"), {QStringLiteral("&Ignorar"), QStringLiteral("&Ignore")}}};
    // A choice the window does not offer closes it without one.
    int n = 0;
    for (const QString& caption : captions.value(answer))
      if (request.choices.contains(caption))
        n = static_cast<int>(request.choices.indexOf(caption)) + 1;
    kit::TErrorWindow window(request, kit::App().oMainForm());
    QTimer::singleShot(0, &window, [&window, n] {
      if (n > 0)
        window.Choose(n);
      else
        window.reject();
    });
    return window.exec();
  });
}

// Calls `f` once, right after the window of `widget` (shown) was first painted on screen. A
// widget window paints while it handles its first expose event.
class FirstPaintWatch : public QObject {
 public:
  FirstPaintWatch(QWidget* widget, std::function<void()> f) : QObject(widget), f_(std::move(f)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, parent(), std::move(f_));
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> f_;
};

void afterFirstPaint(QWidget* widget, std::function<void()> f) {
  QWindow* window = widget->windowHandle();
  if (!window || window->isExposed()) {
    QTimer::singleShot(0, widget, std::move(f));
    return;
  }
  window->installEventFilter(new FirstPaintWatch(widget, std::move(f)));
}

}  // namespace

bool DisplayAvailable() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM");
#else
  return true;
#endif
}

void PRIMERO() {
  // Dates are always shown as dd/mm/yyyy with the century (the conversion in expr/ is fixed
  // to that format); the storage engine gets its driver, server type and file type.
  catalog::db().configure("ADS", 1, 3);
}

int RunMain() {
  // 1. The handler is active from the first statement of the start-up settings on.
  InstallErrorReport();
  answerErrorWindowFromEnvironment();
  // 2. Start-up settings.
  PRIMERO();
  // 3. Title and icon.
  kit::App().cTitle = QStringLiteral("Quarvel");
  kit::App().SetIcon(kit::IconResource(QStringLiteral("index32")));
  // 4. The main window, built hidden and initialised (catalogs opened).
  auto* mainForm = new forms::TForm1;
  // 5. Shown at its designed position and size, or fitted to a smaller screen.
  mainForm->ShowFitted();
  // Test-only: QUARVEL_EXIT_AFTER_SHOW=1 closes the window as soon as it is shown, =ready once
  // the search indexes below are built too, so the start-up can be timed as a whole process.
  const QString exitAfterShow = qEnvironmentVariable("QUARVEL_EXIT_AFTER_SHOW");
  if (exitAfterShow == QLatin1String("1")) QTimer::singleShot(0, mainForm, &QWidget::close);
  // The search indexes are built once the window is painted: the window shows up sooner, and
  // nobody types that fast.
  afterFirstPaint(mainForm, [mainForm, exitAfterShow] {
    catalog::prepareSearches();
    if (exitAfterShow == QLatin1String("ready")) mainForm->close();
  });
  // 6. The event loop, while the main window lives.
  kit::App().Run();
  // 7. Tables closed; exit code 1 when an error was reported.
  catalog::db().closeAll();
  return ErrorReported() ? 1 : 0;
}

int Run(int argc, char** argv) {
  if (!DisplayAvailable()) {
    std::fprintf(stderr, "%s\n",
                 kit::tr2("Quarvel: no hay pantalla gráfica disponible (DISPLAY, "
                          "WAYLAND_DISPLAY y QT_QPA_PLATFORM están vacías).",
                          "Quarvel: no graphical display is available (DISPLAY, "
                          "WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset).")
                     .toLocal8Bit()
                     .constData());
    return 2;
  }
  QApplication qt(argc, argv);
  resources::Init();
  kit::InstallQtTranslations();
  ChooseWorkingFolder();
  return RunMain();
}

}  // namespace quarvel::app
