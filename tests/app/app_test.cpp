// The run-time error report and the program as a whole: message and log composition, the
// quiet cases, the choices and their answers, the log file, a second error during a report,
// and the real program run as a separate process.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/app.h"
#include "app/errorreport.h"
#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/import.h"
#include "catalog/storage.h"
#include "kit/application.h"
#include "kit/errorwindow.h"
#include "kit/form.h"
#include "kit/msgbox.h"
#include "report/export.h"
#include "resources/resources.h"
#include "tests/support/catalog_files.h"
#include "tests/support/error_log.h"
#include "tests/support/qt_warnings.h"
#include "tests/support/small_disk.h"

using namespace quarvel;
using catalog::Answer;
using catalog::ErrorRecord;
using test::ProgramEnded;

namespace {

// Builds the record of a failed open of CatUnids.adt: OS code 2, retry and default both allowed,
// and a call stack of three routines, innermost first. Most tests start from it and change only
// the fields they check. The expected texts in composeMessage_data are built from these exact
// values, so changing a field here means changing them too.
ErrorRecord openFailure() {
  ErrorRecord r;
  r.genCode = catalog::kEgOpen;
  r.subSystem = "ADSADT";
  r.subCode = 7001;
  r.description = "File not found";
  r.operation = "open";
  r.fileName = "CatUnids.adt";
  r.osCode = 2;
  r.args = {{'C', "CatUnids.adt"}};
  r.canRetry = true;
  r.canDefault = true;
  r.callStack = {"openCatalog(69)", "openCatalogs(87)", "FormInitialize(121)"};
  return r;
}

}  // namespace

// Drives the error report through the hooks set in init(). The error-window hook records each
// request in shown_ and answers with the next number queued in windowAnswers_; an empty queue
// answers 0, which is read as closing the window without a choice. The message-box hook records
// each box in boxes_ and answers Ok. The process* tests instead start the built program and read
// its exit code, stderr and Error.log.
class AppTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();
  void composeMessage_data();
  void composeMessage();
  void choices_data();
  void choices();
  void logHoldsEveryItem_data();
  void logHoldsEveryItem();
  void quietCases_data();
  void quietCases();
  void answers_data();
  void answers();
  void logWrittenAndShownInDetails();
  void unwritableLogStillReports();
  void readOnlyFolderShowsEarlierLog();
  void fullDiskKeepsEarlierLog();
  void secondErrorDuringReportEndsWithPlainBox();
  void retryReopensMissingTable();
  void errorInCommandIgnoredKeepsRunning();
  void searchIndexesBuiltOnceShown();
  void errorInCommandNamesItsRoutines_data();
  void errorInCommandNamesItsRoutines();
  void userNameWithoutLoginVariables();
  void finishedBoxShownInTheProgram();
  void closingWithoutErrorsExitsZero();
  // The real program in its own process.
  void processAllTablesPresent();
  void processMissingTableQuit();
  void processMissingTableIgnore();
  void processMissingTableRetry();
  void processUnwritableLog();
  void processNoDisplay();

 private:
  // Environment for a child run of the program; see its definition below.
  QProcessEnvironment env(const QString& answer = QString()) const;
  // Every error-window request, in the order they were shown.
  QList<kit::ErrorWindowRequest> shown_;
  // 1-based positions in the shown choices, taken first to last, one per window.
  QList<int> windowAnswers_;
  QList<kit::MessageRequest> boxes_;
  // A fresh temporary folder for each test, made the current folder so Error.log and the catalog
  // tables land there; deleted in cleanup().
  QTemporaryDir* dir_ = nullptr;
  // The current folder before any test, restored in cleanup() before dir_ is deleted.
  QString oldDir_;
};

// Runs once: any Qt warning fails the test, and the embedded images are registered once, before
// their first lookup.
void AppTest::initTestCase() {
  test::failOnQtWarnings();
  resources::Init();
  oldDir_ = QDir::currentPath();
}

void AppTest::init() {
  // Each test gets its own empty folder, so no Error.log or table from an earlier test can be
  // found.
  dir_ = new QTemporaryDir;
  QVERIFY(dir_->isValid());
  QDir::setCurrent(dir_->path());
  shown_.clear();
  windowAnswers_.clear();
  boxes_.clear();
  app::InstallErrorReport();
  // Whatever would end the program throws ProgramEnded instead, so the test unwinds and goes on
  // rather than the test process exiting.
  catalog::setEndHook([] { throw ProgramEnded(); });
  kit::SetErrorWindowHook([this](const kit::ErrorWindowRequest& r) {
    shown_ << r;
    // An empty queue answers 0; answers() checks that 0 yields Quit.
    return windowAnswers_.isEmpty() ? 0 : windowAnswers_.takeFirst();
  });
  kit::SetMessageHook([this](const kit::MessageRequest& r) {
    boxes_ << r;
    return QMessageBox::Ok;
  });
  // Clears the reported flag and the network-error flag, so each test starts as if nothing had
  // been reported yet.
  app::ClearErrorReported();
  catalog::setNetworkError(false);
  // The report's language follows LANGUAGE; tests that look for Spanish labels or "&Ignorar" rely
  // on this.
  qputenv("LANGUAGE", "es");
}

// Hooks are cleared before the tables and the application are reset. The current folder is
// restored before the temporary folder is deleted, so later tests never run inside a removed
// folder.
void AppTest::cleanup() {
  kit::SetErrorWindowHook({});
  kit::SetMessageHook({});
  catalog::setHandler({});
  catalog::setEndHook({});
  catalog::db().reset();
  kit::App().Reset();
  QDir::setCurrent(oldDir_);
  delete dir_;
  dir_ = nullptr;
  qunsetenv("LANGUAGE");
}

// variant picks how composeMessage() changes openFailure(): 0 leaves it as is, 1 is a no-table
// error with an operation only, 2 is a warning with no subsystem, code or call stack, 3 is a
// no-object error, and 4 has a description that already names the file. Lines are joined with
// \r\n. "(DOS Error n)" appears only when the OS code is not zero.
void AppTest::composeMessage_data() {
  QTest::addColumn<int>("variant");
  QTest::addColumn<bool>("spanish");
  QTest::addColumn<QString>("expected");
  QTest::newRow("open failure, es")
      << 0 << true
      << "openCatalog(69) \r\nError ADSADT/7001  File not found: CatUnids.adt\r\n"
         "Argumentos: ( [ 1] = Tipo: C Valor: CatUnids.adt)\r\n(DOS Error 2)";
  QTest::newRow("open failure, en")
      << 0 << false
      << "openCatalog(69) \r\nError ADSADT/7001  File not found: CatUnids.adt\r\n"
         "Arguments: ( [ 1] = Type: C Val: CatUnids.adt)\r\n(DOS Error 2)";
  QTest::newRow("operation, no file, no os code, no args")
      << 1 << true
      << "openCatalog(69) \r\nError BASE/35  Workarea not in use: createTag\r\nArgumentos: ()";
  QTest::newRow("warning, no subsystem, no routine, two args")
      << 2 << true
      << "Warning ???"
         "/???  Something: x\r\n"
         "Argumentos: ( [ 1] = Tipo: N Valor: 10 [ 2] = Tipo: L Valor: .T.)";
  // The description already holds the path, so the file is not appended a second time; the
  // argument list still shows the bare file name.
  QTest::newRow("file named by the description, once")
      << 4 << true
      << "openCatalog(69) \r\nError ADSADT/7001  File not found: /datos/CatUnids.adt\r\n"
         "Argumentos: ( [ 1] = Tipo: C Valor: CatUnids.adt)\r\n(DOS Error 2)";
  // A no-object error adds the NIL-object note after the operation, in the chosen language.
  QTest::newRow("nil object, es")
      << 3 << true
      << "openCatalog(69) \r\nError BASE/1004  No exported method: Refresh"
         "   *** El objeto es NIL o no existe ***\r\nArgumentos: ()";
  QTest::newRow("nil object, en")
      << 3 << false
      << "openCatalog(69) \r\nError BASE/1004  No exported method: Refresh"
         "   *** The object is NIL or doesn't exists ***\r\nArguments: ()";
}

void AppTest::composeMessage() {
  QFETCH(int, variant);
  QFETCH(bool, spanish);
  QFETCH(QString, expected);
  ErrorRecord r = openFailure();
  // Variants 1 to 3 start from an empty record, so only the fields set here can show in the
  // message. Variant 4 keeps every field of openFailure().
  if (variant == 1) {
    r = {};
    r.genCode = catalog::kEgNoTable;
    r.subSystem = "BASE";
    r.subCode = 35;
    r.description = "Workarea not in use";
    r.operation = "createTag";
    r.callStack = {"openCatalog(69)"};
  } else if (variant == 2) {
    r = {};
    r.severity = catalog::Severity::Warning;
    r.description = "Something";
    r.operation = "x";
    r.args = {{'N', "10"}, {'L', ".T."}};
  } else if (variant == 4) {
    r.description = "File not found: /datos/CatUnids.adt";
  } else if (variant == 3) {
    r = {};
    r.genCode = catalog::kEgNoObject;
    r.subSystem = "BASE";
    r.subCode = 1004;
    r.description = "No exported method";
    r.operation = "Refresh";
    r.callStack = {"openCatalog(69)"};
  }
  QCOMPARE(app::ComposeMessage(r, spanish), expected);
}

// Quit always comes first, Retry appears only with canRetry, and Ignore only with canDefault,
// always in that order. A choice's position therefore depends on the flags, which answers_data
// relies on.
void AppTest::choices_data() {
  QTest::addColumn<bool>("retry");
  QTest::addColumn<bool>("deflt");
  QTest::addColumn<bool>("spanish");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("all, es") << true << true << true
                           << QStringList{"&Salir", "&Reintentar", "&Ignorar"};
  QTest::newRow("all, en") << true << true << false << QStringList{"&Quit", "&Retry", "&Ignore"};
  QTest::newRow("retry only") << true << false << true << QStringList{"&Salir", "&Reintentar"};
  QTest::newRow("default only") << false << true << true << QStringList{"&Salir", "&Ignorar"};
  QTest::newRow("neither") << false << false << false << QStringList{"&Quit"};
}

void AppTest::choices() {
  QFETCH(bool, retry);
  QFETCH(bool, deflt);
  QFETCH(bool, spanish);
  QFETCH(QStringList, expected);
  ErrorRecord r = openFailure();
  r.canRetry = retry;
  r.canDefault = deflt;
  QCOMPARE(app::Choices(r, spanish), expected);
}

void AppTest::logHoldsEveryItem_data() {
  QTest::addColumn<bool>("spanish");
  QTest::addColumn<QStringList>("labels");
  QTest::newRow("es") << true << QStringList{"Fecha: ",           "Hora: ",
                                             "Memoria libre: ",   "Area actual: ",
                                             "Subsistema: ",      "Código de error: ",
                                             "Estado: ",          "Descripción: ",
                                             "Operación: ",       "Argumentos:",
                                             "Fichero: ",         "Código error SO: ",
                                             "Pila de llamadas:", "Tablas abiertas:",
                                             "Compilador: ",      "Sistema operativo: "};
  QTest::newRow("en") << false
                      << QStringList{
                             "Date: ",      "Time: ",       "Free memory: ", "Current area: ",
                             "Subsystem: ", "Error code: ", "Status: ",      "Description: ",
                             "Operation: ", "Arguments:",   "File: ",        "OS error code: ",
                             "Call stack:", "Open tables:", "Compiler: ",    "Operating system: "};
}

// Opens the products table first, so the log's open-tables section has a row to check.
void AppTest::logHoldsEveryItem() {
  QFETCH(bool, spanish);
  QFETCH(QStringList, labels);
  QCOMPARE(test::writeCatalogTables(dir_->path()), QString());
  catalog::openCatalog(catalog::products());
  const QString log = app::ComposeLog(openFailure(), spanish);
  const QStringList lines = log.split(QLatin1Char('\n'));
  // The header is exactly 79 characters, framed by asterisks, with the title inside.
  QCOMPARE(lines[0].size(), 79);
  QVERIFY(lines[0].startsWith(QLatin1Char('*')) && lines[0].endsWith(QLatin1Char('*')));
  QVERIFY(lines[0].contains(spanish ? QStringLiteral(" Registro de errores ")
                                    : QStringLiteral(" Error log ")));
  for (const char* fixed :
       {"Exe: ", "Version: 2.5.0.15", "Build: 15", "User name: ", "Computer name: ", "Qt: "})
    QVERIFY2(log.contains(QLatin1String(fixed)), fixed);
  QVERIFY(log.contains(QStringLiteral("Morvenda, S.A. de C.V.")));
  for (const QString& label : labels) QVERIFY2(log.contains(label), qPrintable(label));
  // The call stack, innermost first, one routine a line.
  QVERIFY(log.contains(
      QStringLiteral("\n  openCatalog(69)\n  openCatalogs(87)\n  FormInitialize(121)\n")));
  // The open table: number, alias, record, order.
  const int tables = static_cast<int>(
      lines.indexOf(spanish ? QStringLiteral("Tablas abiertas:") : QStringLiteral("Open tables:")));
  QVERIFY(tables > 0);
  // The line after the open-tables label: work area 1, alias CatProdS, and order 2.
  QVERIFY(lines[tables + 1].contains(QStringLiteral("1 CatProdS")));
  QVERIFY(lines[tables + 1].contains(spanish ? QStringLiteral("Orden: 2")
                                             : QStringLiteral("Order: 2")));
}

// Errors handled without a window: division by zero always; a sharing conflict on open (OS code
// 32) and an append lock only when a default is allowed, and these two also set the network-error
// flag. Without a default they are reported, as is any other open failure, such as code 2.
void AppTest::quietCases_data() {
  QTest::addColumn<int>("genCode");
  QTest::addColumn<int>("osCode");
  QTest::addColumn<bool>("deflt");
  QTest::addColumn<bool>("reported");
  QTest::addColumn<bool>("network");
  QTest::newRow("division by zero") << int(catalog::kEgZeroDiv) << 0 << true << false << false;
  QTest::newRow("sharing conflict on open") << int(catalog::kEgOpen) << 32 << true << false << true;
  QTest::newRow("sharing conflict, no default")
      << int(catalog::kEgOpen) << 32 << false << true << false;
  QTest::newRow("append lock") << int(catalog::kEgAppendLock) << 0 << true << false << true;
  QTest::newRow("append lock, no default")
      << int(catalog::kEgAppendLock) << 0 << false << true << false;
  QTest::newRow("other open failure") << int(catalog::kEgOpen) << 2 << true << true << false;
}

// Queues answer 2, which is Retry both with and without a default, since Retry stays second either
// way. A quiet case returns Default without asking, shows no window and writes no Error.log.
void AppTest::quietCases() {
  QFETCH(int, genCode);
  QFETCH(int, osCode);
  QFETCH(bool, deflt);
  QFETCH(bool, reported);
  QFETCH(bool, network);
  ErrorRecord r = openFailure();
  r.genCode = genCode;
  r.osCode = osCode;
  r.canDefault = deflt;
  windowAnswers_ << 2;  // retry, when asked
  const Answer a = app::ReportError(r);
  QCOMPARE(shown_.size(), reported ? 1 : 0);
  QCOMPARE(app::ErrorReported(), reported);
  QCOMPARE(QFile::exists(QStringLiteral("Error.log")), reported);
  QCOMPARE(catalog::networkError(), network);
  QCOMPARE(a, reported ? Answer::Retry : Answer::Default);
}

// choice is the 1-based position in Choices(). With retry off and default on, the second button is
// Ignore, so 2 yields Default; with default off, the second button is Retry. 0 means the window
// was closed without a choice and yields Quit.
void AppTest::answers_data() {
  QTest::addColumn<bool>("retry");
  QTest::addColumn<bool>("deflt");
  QTest::addColumn<int>("choice");
  QTest::addColumn<int>("answer");
  QTest::newRow("Salir") << true << true << 1 << int(Answer::Quit);
  QTest::newRow("Reintentar") << true << true << 2 << int(Answer::Retry);
  QTest::newRow("Ignorar") << true << true << 3 << int(Answer::Default);
  QTest::newRow("closed without a choice") << true << true << 0 << int(Answer::Quit);
  QTest::newRow("Ignorar second when no retry") << false << true << 2 << int(Answer::Default);
  QTest::newRow("Reintentar second when no default") << true << false << 2 << int(Answer::Retry);
}

void AppTest::answers() {
  QFETCH(bool, retry);
  QFETCH(bool, deflt);
  QFETCH(int, choice);
  QFETCH(int, answer);
  ErrorRecord r = openFailure();
  r.canRetry = retry;
  r.canDefault = deflt;
  windowAnswers_ << choice;
  QCOMPARE(int(app::ReportError(r)), answer);
  QCOMPARE(shown_.size(), 1);
  QCOMPARE(shown_[0].choices, app::Choices(r, true));
  QCOMPARE(shown_[0].message, app::ComposeMessage(r, true));
  // The reported flag is set even when the answer is Ignore.
  QVERIFY(app::ErrorReported());  // whatever was chosen
}

// An earlier log is written first, to show that the report replaces the file rather than appending
// to it. The window's details then hold the text exactly as it is on disk.
void AppTest::logWrittenAndShownInDetails() {
  QFile old(QStringLiteral("Error.log"));
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("an earlier log\n");
  old.close();
  windowAnswers_ << 3;
  app::ReportError(openFailure());
  QFile log(QStringLiteral("Error.log"));
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  QVERIFY(!text.contains(QStringLiteral("an earlier log")));  // created anew
  QVERIFY(text.contains(QStringLiteral("File not found")));
  QCOMPARE(shown_[0].log, text);
}

// Answer 3 is Ignore, so the report still returns Default when Error.log cannot be written, and
// the window shows an empty log.
void AppTest::unwritableLogStillReports() {
  // A folder where "Error.log" cannot be created (it is a directory).
  QVERIFY(QDir().mkdir(QStringLiteral("Error.log")));
  windowAnswers_ << 3;
  QCOMPARE(app::ReportError(openFailure()), Answer::Default);
  QCOMPARE(shown_.size(), 1);
  QCOMPARE(shown_[0].log, QString());  // nothing to show
  QVERIFY(app::ErrorReported());
}

// The folder is set to read and search only, and the old log to read only, so no new log can be
// written. The window must then show the earlier log.
void AppTest::readOnlyFolderShowsEarlierLog() {
  QFile old(QStringLiteral("Error.log"));
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("an earlier log\n");
  old.close();
  const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
  QVERIFY(QFile::setPermissions(dir_->path(), readOnly));
  QVERIFY(old.setPermissions(QFileDevice::ReadOwner));
  // If the log can still be opened for appending, the permissions do not bind this user. Write
  // permission is given back first so the temporary folder can be deleted, and the test is
  // skipped.
  QFile probe(QStringLiteral("Error.log"));
  if (probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
    probe.close();
    QFile::setPermissions(dir_->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSKIP("permissions do not restrict this user (root): covered by the directory case");
  }
  windowAnswers_ << 3;
  app::ReportError(openFailure());
  // Permissions are restored before any comparison, because a failed QCOMPARE returns from the
  // function and cleanup() must still be able to delete the folder.
  QFile::setPermissions(dir_->path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QCOMPARE(shown_.size(), 1);
  QCOMPARE(shown_[0].log, QStringLiteral("an earlier log\n"));
}

// On a full disk the earlier log stays whole, never an empty file, and is what the details
// box shows.
void AppTest::fullDiskKeepsEarlierLog() {
  // An empty smallDisk() means this is not the run on the small disk. The test then runs itself
  // again on a small disk mounted under the temporary folder and takes that run's result, skipping
  // when no such disk can be made. A non-empty path means this is that inner run.
  const QString disk = test::smallDisk();
  if (disk.isEmpty()) {
    const QString mountPoint = dir_->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mountPoint));
    const test::SmallDiskRun run =
        test::runOnSmallDisk(QStringLiteral("fullDiskKeepsEarlierLog"), mountPoint);
    if (!run.made) QSKIP("a small disk cannot be made here");
    QVERIFY2(run.passed, qPrintable(run.output));
    return;
  }
  QVERIFY(QDir::setCurrent(disk));
  QFile old(QStringLiteral("Error.log"));
  QVERIFY(old.open(QIODevice::WriteOnly));
  QVERIFY(old.write("an earlier log\n") > 0);
  old.close();
  // Unbuffered 1 KiB writes go on until one comes up short, so the disk is full before the report
  // tries to write its log.
  QFile filler(QStringLiteral("filler"));
  QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(1024, 'x');
  while (filler.write(block) == block.size()) {
  }
  filler.close();
  windowAnswers_ << 3;
  app::ReportError(openFailure());
  QCOMPARE(shown_.size(), 1);
  QCOMPARE(shown_[0].log, QStringLiteral("an earlier log\n"));
  // Reads the old log back byte for byte: the report must not leave it truncated or empty.
  QVERIFY(old.open(QIODevice::ReadOnly));
  QCOMPARE(old.readAll(), QByteArray("an earlier log\n"));
}

// While the first report's window is open, its hook raises a second error. The test expects a
// plain message box captioned "Error" naming the second failure, then the end of the program
// (ProgramEnded), and no second error window. The hook's return 3 is never reached.
void AppTest::secondErrorDuringReportEndsWithPlainBox() {
  kit::SetErrorWindowHook([this](const kit::ErrorWindowRequest& r) {
    shown_ << r;
    ErrorRecord second = openFailure();
    second.description = "Second failure";
    catalog::raise(second);  // ends the program
    return 3;
  });
  QVERIFY_THROWS_EXCEPTION(ProgramEnded, catalog::raise(openFailure()));
  QCOMPARE(shown_.size(), 1);
  QCOMPARE(boxes_.size(), 1);
  QCOMPARE(boxes_[0].caption, QStringLiteral("Error"));
  QVERIFY(boxes_[0].text.contains(QStringLiteral("Second failure")));
  // The report is over: the next error is reported normally.
  kit::SetErrorWindowHook([this](const kit::ErrorWindowRequest& r) {
    shown_ << r;
    return 3;
  });
  QCOMPARE(catalog::raise(openFailure()), Answer::Default);
  QCOMPARE(shown_.size(), 2);
}

// The tables are written without CatUnids.adt, so openCatalogs() fails on it. The hook puts the
// file back, then answers 2 (Retry), or 1 (Quit) if the file could not be made, so the test cannot
// loop. One window means the retried open succeeded.
void AppTest::retryReopensMissingTable() {
  QCOMPARE(test::writeCatalogTables(dir_->path(), {QStringLiteral("CatUnids.adt")}), QString());
  const QString dir = dir_->path();
  kit::SetErrorWindowHook([this, dir](const kit::ErrorWindowRequest& r) {
    shown_ << r;
    // The user puts the file back, then retries.
    const std::string why = catalog::createTableFile(
        catalog::units(), QDir(dir).filePath(QStringLiteral("CatUnids.adt")).toStdString());
    return why.empty() ? 2 : 1;
  });
  catalog::openCatalogs();
  QCOMPARE(shown_.size(), 1);
  QVERIFY(shown_[0].message.contains(QStringLiteral("CatUnids")));
  // The engine's text names the file already: it is not named twice.
  const QString errorLine = shown_[0].message.split(QStringLiteral("\r\n")).value(1);
  QCOMPARE(errorLine.count(QStringLiteral("CatUnids")), 1);
  // A slot above 0 means the table is open, and the .adi file shows its index was built after the
  // retry.
  QVERIFY(catalog::db().slotOf("CatUnids") > 0);
  QVERIFY(QFile::exists(QStringLiteral("CatUnids.adi")));
}

// RunMain() runs the real program. The single-shot timer fires only once the event loop is
// running, with the main window up. The hook answers with the position of "&Ignorar" plus 1. The
// program still exits with 1, because an error was reported.
void AppTest::errorInCommandIgnoredKeepsRunning() {
  QCOMPARE(test::writeCatalogTables(dir_->path()), QString());
  bool shownMainWindow = false;
  bool aliveAfterError = false;
  kit::SetErrorWindowHook([this](const kit::ErrorWindowRequest& r) {
    shown_ << r;
    return static_cast<int>(r.choices.indexOf(QStringLiteral("&Ignorar"))) + 1;
  });
  // A command fails once the window is up; then the user closes the window.
  QTimer::singleShot(0, this, [&] {
    kit::TForm* main = kit::App().oMainForm();
    shownMainWindow = main && main->isVisible();
    ErrorRecord r = openFailure();
    r.callStack.clear();
    catalog::raise(r);
    aliveAfterError = kit::App().oMainForm() == main && main->isVisible();
    // Closing is queued for a later turn of the loop, so raise() has returned and the window's
    // state is read before the close.
    QTimer::singleShot(0, main, &QWidget::close);
  });
  const int code = app::RunMain();
  // Sets the throwing end hook again, so cleanup() runs with it whatever RunMain() left in place.
  catalog::setEndHook([] { throw ProgramEnded(); });
  QVERIFY(shownMainWindow);
  QCOMPARE(shown_.size(), 1);
  QVERIFY(aliveAfterError);
  QCOMPARE(code, 1);
}

// Once the window is on screen, every catalog's search index is built without a search being
// typed, so the first one answers at once.
void AppTest::searchIndexesBuiltOnceShown() {
  QCOMPARE(test::writeCatalogTables(dir_->path()), QString());
  bool prepared = false;
  QTimer poll;
  QElapsedTimer waited;
  waited.start();
  connect(&poll, &QTimer::timeout, this, [&] {
    prepared = true;
    for (const char* alias : {"CatProdS", "CatUnids", "CatBancos"})
      prepared =
          prepared && catalog::db().aliased(alias, [] { return catalog::db().searchPrepared(); });
    if (prepared || waited.elapsed() > 30000) kit::App().oMainForm()->close();
  });
  poll.start(10);
  const int code = app::RunMain();
  catalog::setEndHook([] { throw ProgramEnded(); });
  QCOMPARE(code, 0);
  QVERIFY(prepared);
}

// Each frame is "routine|source file|text its named line must contain", innermost first. The menu
// handler calls the toolbar handler, so the menu row is the export frames plus one outer frame.
void AppTest::errorInCommandNamesItsRoutines_data() {
  QTest::addColumn<QByteArray>("handler");
  QTest::addColumn<bool>("menuItem");  // called as a menu item (item, menu), else (sender)
  // Innermost first: the routine, its file, and what the line it names calls.
  QTest::addColumn<QStringList>("frames");
  const QStringList exportFrames = {
      "RunOnCatalog|report/catalog_report.cpp|CatalogWalk walk(def->alias",
      "ExportCatalog|report/export.cpp|RunOnCatalog(",
      "ToolBar1Item4Click|forms/main/form1.cpp|report::ExportCatalog("};
  QTest::newRow("export, toolbar") << QByteArray("ToolBar1Item4Click") << false << exportFrames;
  QTest::newRow("export, menu")
      << QByteArray("Menu1Item1_2Click") << true
      << (exportFrames + QStringList{"Menu1Item1_2Click|forms/main/form1.cpp|ToolBar1Item4Click("});
  QTest::newRow("copy key") << QByteArray("PopupMenu1Item4Click") << true
                            << QStringList{"copyField|forms/main/form1.cpp|db().aliased(def.alias",
                                           "PopupMenu1Item4Click|forms/main/form1.cpp|copyField("};
}

// A command fails on a catalog that went away: the report names the innermost routine with the
// line of the failing call, and the log's call stack lists every routine down to the handler,
// each with the line of the call it was making.
void AppTest::errorInCommandNamesItsRoutines() {
  // CatProdS is closed just before the handler is called by name, so the command fails. The hook
  // reopens the table and retries, so only one report appears. HOME and XDG_CONFIG_HOME point into
  // the temporary folder, and the open hook keeps the exported workbook from being opened.
  QFETCH(QByteArray, handler);
  QFETCH(bool, menuItem);
  QFETCH(QStringList, frames);
  QCOMPARE(test::writeCatalogTables(dir_->path()), QString());
  // The export's workbook goes to a documents folder of the test's own.
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QFile::encodeName(dir_->filePath(QStringLiteral("home"))));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("config"))));
  QStringList opened;
  report::SetOpenWorkbookHook([&](const QString& path) {
    opened << path;
    return QString();
  });
  kit::SetErrorWindowHook([this](const kit::ErrorWindowRequest& r) {
    shown_ << r;
    // The user puts the catalog back and retries.
    catalog::openCatalog(catalog::products());
    return static_cast<int>(r.choices.indexOf(QStringLiteral("&Reintentar"))) + 1;
  });
  bool called = false;
  QTimer::singleShot(0, this, [&] {
    kit::TForm* main = kit::App().oMainForm();
    catalog::db().aliased("CatProdS", [] { catalog::db().close(); });
    called = menuItem
                 ? QMetaObject::invokeMethod(main, handler.constData(), Q_ARG(QObject*, nullptr),
                                             Q_ARG(QObject*, nullptr))
                 : QMetaObject::invokeMethod(main, handler.constData(), Q_ARG(QObject*, nullptr));
    QTimer::singleShot(0, main, &QWidget::close);
  });
  const int code = app::RunMain();
  catalog::setEndHook([] { throw ProgramEnded(); });
  report::SetOpenWorkbookHook({});
  qputenv("HOME", oldHome);
  // An unset XDG_CONFIG_HOME is unset again rather than set to empty, since qgetenv() gives a null
  // array for an unset variable.
  if (oldConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", oldConfig);
  QVERIFY(called);
  QCOMPARE(code, 1);
  QCOMPARE(shown_.size(), 1);

  // The call stack of the log, one routine a line after its label, up to the empty line.
  const QStringList log = shown_[0].log.split(QLatin1Char('\n'));
  const qsizetype label = log.indexOf(QStringLiteral("Pila de llamadas:"));
  QVERIFY(label >= 0);
  QStringList stack;
  // The stack is every line after the label up to the first empty one.
  for (qsizetype i = label + 1; i < log.size() && !log[i].isEmpty(); ++i) stack << log[i];
  QCOMPARE(stack.size(), frames.size());
  // Each frame reads "  routine(line)", with two leading spaces.
  const QRegularExpression frameText(QStringLiteral(R"(^  (\w+)\((\d+)\)$)"));
  for (qsizetype i = 0; i < frames.size(); ++i) {
    const QStringList expected = frames[i].split(QLatin1Char('|'));
    const QRegularExpressionMatch m = frameText.match(stack[i]);
    QVERIFY2(m.hasMatch(), qPrintable(stack[i]));
    QCOMPARE(m.captured(1), expected[0]);
    QFile source(QStringLiteral(QUARVEL_SOURCE_DIR "/") + expected[1]);
    QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
    const int line = m.captured(2).toInt();
    QVERIFY(line >= 1 && line <= lines.size());
    QVERIFY2(lines[line - 1].contains(expected[2]),
             qPrintable(stack[i] + QStringLiteral(": ") + lines[line - 1].trimmed()));
  }
  // The message's first line is the innermost routine.
  QCOMPARE(shown_[0].message.split(QStringLiteral("\r\n")).value(0),
           stack[0].trimmed() + QLatin1Char(' '));
}

// Started without a login's environment, the log still names the user: the account's name.
void AppTest::userNameWithoutLoginVariables() {
  // `id -un` gives the account's name. USER, LOGNAME and USERNAME are removed while the log is
  // composed, so that name can only come from the account itself.
  QProcess id;
  id.start(QStringLiteral("id"), {QStringLiteral("-un")});
  QVERIFY(id.waitForFinished(30000));
  const QString account = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
  if (account.isEmpty()) QSKIP("this user has no account name");
  const char* names[] = {"USER", "LOGNAME", "USERNAME"};
  QByteArray old[3];
  for (int i = 0; i < 3; ++i) {
    old[i] = qgetenv(names[i]);
    qunsetenv(names[i]);
  }
  const QString log = app::ComposeLog(openFailure(), true);
  // Only the variables that were set are put back, and before the check, so a failure does not
  // leave them unset.
  for (int i = 0; i < 3; ++i)
    if (!old[i].isNull()) qputenv(names[i], old[i]);
  QVERIFY2(log.contains(QStringLiteral("\nUser name: ") + account + QLatin1Char('\n')),
           qPrintable(log.section(QLatin1Char('\n'), 0, 8)));
}

// The catalog routines' "Finished" box in the program as it runs: shown through the kit's
// boxes with the application title, with no hook of the test's on the catalog side.
void AppTest::finishedBoxShownInTheProgram() {
  // The box is raised inside the running program with no catalog-side hook from the test. The run
  // must still exit with 0.
  QCOMPARE(test::writeCatalogTables(dir_->path()), QString());
  QTimer::singleShot(0, this, [] {
    catalog::TOKENIZED2();  // no "unidades.csv" here: nothing is loaded, the box still shows
    kit::App().oMainForm()->close();
  });
  const int code = app::RunMain();
  catalog::setEndHook([] { throw ProgramEnded(); });
  QCOMPARE(code, 0);
  QCOMPARE(boxes_.size(), 1);
  QCOMPARE(boxes_[0].text, QStringLiteral("Finished"));
  QCOMPARE(boxes_[0].caption, QStringLiteral("Quarvel"));
  QCOMPARE(boxes_[0].icon, kit::MsgIcon::Information);
}

// The title-bar close asks nothing; slot 0 means CatProdS was closed as the program ended.
void AppTest::closingWithoutErrorsExitsZero() {
  QCOMPARE(test::writeCatalogTables(dir_->path()), QString());
  QTimer::singleShot(0, this, [] { kit::App().oMainForm()->close(); });
  const int code = app::RunMain();
  catalog::setEndHook([] { throw ProgramEnded(); });
  QCOMPARE(code, 0);
  QVERIFY(shown_.isEmpty());
  QVERIFY(boxes_.isEmpty());                      // the title-bar close asks nothing
  QCOMPARE(catalog::db().slotOf("CatProdS"), 0);  // tables closed at the end
}

// ---------------------------------------------------------------------------------------

QProcessEnvironment AppTest::env(const QString& answer) const {
  // Starts from this process's environment, forces the offscreen platform and Spanish, and removes
  // both test variables so the parent's own values cannot leak in. The answer, when given, becomes
  // QUARVEL_TEST_ERROR_ANSWER.
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  e.insert(QStringLiteral("LANGUAGE"), QStringLiteral("es"));
  e.remove(QStringLiteral("QUARVEL_EXIT_AFTER_SHOW"));
  e.remove(QStringLiteral("QUARVEL_TEST_ERROR_ANSWER"));
  if (!answer.isEmpty()) e.insert(QStringLiteral("QUARVEL_TEST_ERROR_ANSWER"), answer);
  return e;
}

namespace {

// exitCode stays -1 when the program did not start or did not exit normally; finished is false on
// a timeout.
struct Run {
  int exitCode = -1;
  bool finished = false;
  QString err;
};

// On a timeout the process is killed, then waited for again so its stderr can still be read. The
// exit code is kept only for a normal exit.
Run runProgram(const QString& dir, const QProcessEnvironment& env, int timeoutMs = 60000) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUARVEL_EXE), {});
  Run r;
  if (!p.waitForStarted()) return r;
  r.finished = p.waitForFinished(timeoutMs);
  if (!r.finished) p.kill();
  p.waitForFinished();
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// Empty when Error.log is missing or cannot be opened, for example when it is a directory.
QString readLog(const QString& dir) {
  QFile f(QDir(dir).filePath(QStringLiteral("Error.log")));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// QUARVEL_EXIT_AFTER_SHOW makes the program end once its window is up. A clean start exits with 0,
// writes no log and builds all three indexes.
void AppTest::processAllTablesPresent() {
  const QString dir = dir_->path();
  QCOMPARE(test::writeCatalogTables(dir), QString());
  QProcessEnvironment e = env();
  e.insert(QStringLiteral("QUARVEL_EXIT_AFTER_SHOW"), QStringLiteral("1"));
  const Run r = runProgram(dir, e);
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 0);
  QVERIFY(!QFile::exists(QDir(dir).filePath(QStringLiteral("Error.log"))));
  for (const char* index : {"CatProdS.adi", "CatUnids.adi", "CatBancos.adi"})
    QVERIFY2(QFile::exists(QDir(dir).filePath(QLatin1String(index))), index);
}

// The program answers Quit to the failed open: it exits with 1, its Spanish log names the file and
// openCatalog, and no index is built for the missing table.
void AppTest::processMissingTableQuit() {
  const QString dir = dir_->path();
  QCOMPARE(test::writeCatalogTables(dir, {QStringLiteral("CatUnids.adt")}), QString());
  // No QUARVEL_EXIT_AFTER_SHOW: had the main window been shown, the program would still run.
  const Run r = runProgram(dir, env(QStringLiteral("quit")));
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 1);
  const QString log = readLog(dir);
  QVERIFY(log.contains(QStringLiteral("Registro de errores")));
  QVERIFY(log.contains(QStringLiteral("CatUnids.adt")));
  QVERIFY(log.contains(QStringLiteral("openCatalog(")));
  QVERIFY(!QFile::exists(QDir(dir).filePath(QStringLiteral("CatUnids.adi"))));
}

// The log must hold the second, no-table error, which allows neither retry nor default.
void AppTest::processMissingTableIgnore() {
  const QString dir = dir_->path();
  QCOMPARE(test::writeCatalogTables(dir, {QStringLiteral("CatUnids.adt")}), QString());
  // After ignoring the open, building the missing index finds no table: that can only end.
  const Run r = runProgram(dir, env(QStringLiteral("ignore")));
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 1);
  const QString log = readLog(dir);
  QVERIFY(log.contains(QStringLiteral("Workarea not in use")));
  QVERIFY(log.contains(QStringLiteral("reintentar: no, por defecto: no")));
}

// The program answers Retry each time. Once Error.log appears, the test puts the table back; the
// program then opens and indexes it, and exits with 1 because a report was shown.
void AppTest::processMissingTableRetry() {
  const QString dir = dir_->path();
  QCOMPARE(test::writeCatalogTables(dir, {QStringLiteral("CatUnids.adt")}), QString());
  QProcess p;
  p.setWorkingDirectory(dir);
  QProcessEnvironment e = env(QStringLiteral("retry"));
  e.insert(QStringLiteral("QUARVEL_EXIT_AFTER_SHOW"), QStringLiteral("1"));
  p.setProcessEnvironment(e);
  p.start(QStringLiteral(QUARVEL_EXE), {});
  QVERIFY(p.waitForStarted());
  // The report comes (and comes again at every retry) until the file is back.
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(dir).filePath(QStringLiteral("Error.log"))), 30000);
  QCOMPARE(catalog::createTableFile(
               catalog::units(), QDir(dir).filePath(QStringLiteral("CatUnids.adt")).toStdString()),
           std::string());
  const bool finished = p.waitForFinished(60000);
  if (!finished) p.kill();
  QVERIFY(finished);
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 1);                                                   // a report was shown
  QVERIFY(QFile::exists(QDir(dir).filePath(QStringLiteral("CatUnids.adi"))));  // opened, indexed
}

// With no log able to be written, Quit still exits with 1, and the directory is left as it was.
void AppTest::processUnwritableLog() {
  const QString dir = dir_->path();
  QCOMPARE(test::writeCatalogTables(dir, {QStringLiteral("CatUnids.adt")}), QString());
  QVERIFY(QDir(dir).mkdir(QStringLiteral("Error.log")));
  const Run r = runProgram(dir, env(QStringLiteral("quit")));
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 1);
  QVERIFY(QFileInfo(QDir(dir).filePath(QStringLiteral("Error.log"))).isDir());
}

// With every display variable and the platform removed, the program must exit with 2 and say in
// English on stderr that there is no graphical display.
void AppTest::processNoDisplay() {
  QProcessEnvironment e = env();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    e.remove(QString::fromLatin1(v));
  e.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
  const Run r = runProgram(dir_->path(), e);
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 2);
  QVERIFY2(r.err.contains(QStringLiteral("no graphical display")), qPrintable(r.err));
}

QTEST_MAIN(AppTest)
#include "app_test.moc"
