// The folder Quarvel works in: the user's catalog folder created and filled from the
// installed catalogs, never replacing a file it already has, and the real program choosing
// it when started where there are no catalogs.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/catalogfolder.h"
#include "tests/support/catalog_files.h"
#include "tests/support/qt_warnings.h"

using namespace quarvel;

namespace {

// SHA-256 of the whole file, so a copy and its source can be compared byte for byte; a file that
// cannot be opened gives an empty array.
QByteArray digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// True only when the file opened and every byte was written; Truncate makes an existing file hold
// just `data` afterwards.
bool writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Plain files only, hidden ones included and subfolders left out, sorted by name, so the listings
// of two folders compare as equal lists.
QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// init() gives each test function a fresh temporary folder whose installed subfolder holds the
// catalog tables, and cleanup() deletes it, so no test sees another's files.
class CatalogFolderTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { quarvel::test::failOnQtWarnings(); }
  void init();
  void cleanup();
  void holdsCatalogs_data();
  void holdsCatalogs();
  void userFolderFollowsXdgDataHome();
  void fillCreatesTheFolderWithWritableCopies();
  void fillNeverReplacesAFile_data();
  void fillNeverReplacesAFile();
  void fillReportsAMissingInstalledTable();
  void programStartedWithoutCatalogsWorksInTheUserFolder();
  void programStartedAmongCatalogsStaysThere();
  void programKeepsTheUsersOwnCatalogs();

 private:
  // Absolute path of `name` inside the current test's temporary folder; usable only between init()
  // and cleanup(), while dir_ is set.
  QString path(const QString& name) const { return QDir(dir_->path()).filePath(name); }
  QProcessEnvironment env() const;
  // QTemporaryDir removes the folder and its contents when deleted, which cleanup() does after
  // every test function.
  QTemporaryDir* dir_ = nullptr;
  // Path of the installed catalog folder inside dir_, filled with the tables in init().
  QString installed_;
};

// An empty string from writeCatalogTables means success, just as FillUserFolder below reports
// success with an empty string.
void CatalogFolderTest::init() {
  dir_ = new QTemporaryDir;
  QVERIFY(dir_->isValid());
  installed_ = path(QStringLiteral("installed"));
  QVERIFY(QDir().mkpath(installed_));
  QCOMPARE(test::writeCatalogTables(installed_), QString());
}

void CatalogFolderTest::cleanup() {
  delete dir_;
  dir_ = nullptr;
}

// An index file (.adi) or a log on its own does not count as holding catalogs; a single table file
// does.
void CatalogFolderTest::holdsCatalogs_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<bool>("holds");
  QTest::newRow("empty") << QStringList() << false;
  QTest::newRow("index file and log only")
      << QStringList{QStringLiteral("CatProdS.adi"), QStringLiteral("Error.log")} << false;
  QTest::newRow("one table") << QStringList{QStringLiteral("CatBancos.adt")} << true;
  QTest::newRow("all tables") << app::CatalogTableFiles() << true;
}

void CatalogFolderTest::holdsCatalogs() {
  QFETCH(QStringList, files);
  QFETCH(bool, holds);
  const QString dir = path(QStringLiteral("work"));
  QVERIFY(QDir().mkpath(dir));
  // Each file holds only "x", so the answer must depend on which names are present, not on their
  // contents.
  for (const QString& name : files) QVERIFY(writeFile(QDir(dir).filePath(name), "x"));
  QCOMPARE(app::HoldsCatalogs(dir), holds);
}

void CatalogFolderTest::userFolderFollowsXdgDataHome() {
  // The previous value is put back right after the call, so the rest of the process keeps its
  // environment.
  const QByteArray old = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toLocal8Bit());
  const QString folder = app::UserCatalogFolder();
  qputenv("XDG_DATA_HOME", old);
  // cleanPath drops doubled and trailing separators, so only the location counts: with the
  // temporary folder at /tmp/x the expected folder is /tmp/x/data/quarvel.
  QCOMPARE(QDir::cleanPath(folder), QDir::cleanPath(path(QStringLiteral("data/quarvel"))));
}

void CatalogFolderTest::fillCreatesTheFolderWithWritableCopies() {
  // The installed tables are read-only, as installed.
  for (const QString& name : app::CatalogTableFiles())
    QVERIFY(QFile::setPermissions(QDir(installed_).filePath(name),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  // Neither data nor data/quarvel exists yet, so FillUserFolder has to create both.
  const QString user = path(QStringLiteral("data/quarvel"));
  QCOMPARE(app::FillUserFolder(installed_, user), QString());
  // Same names in both folders: no table missing and no extra file, such as a leftover temporary
  // copy.
  QCOMPARE(entries(user), entries(installed_));
  for (const QString& name : app::CatalogTableFiles()) {
    const QString copy = QDir(user).filePath(name);
    QCOMPARE(digest(copy), digest(QDir(installed_).filePath(name)));
    // The sources were made read-only above, so a copy that carried their permissions over would
    // fail here.
    QVERIFY2(QFileInfo(copy).permissions() & QFile::WriteOwner, qPrintable(name));
  }
}

// Each row starts the user folder with a different subset of the three tables already present.
void CatalogFolderTest::fillNeverReplacesAFile_data() {
  QTest::addColumn<QStringList>("own");  // tables the user folder already has
  QTest::newRow("one of three") << QStringList{QStringLiteral("CatUnids.adt")};
  QTest::newRow("two of three") << QStringList{QStringLiteral("CatProdS.adt"),
                                               QStringLiteral("CatBancos.adt")};
  QTest::newRow("all three") << app::CatalogTableFiles();
}

void CatalogFolderTest::fillNeverReplacesAFile() {
  QFETCH(QStringList, own);
  const QString user = path(QStringLiteral("user"));
  QVERIFY(QDir().mkpath(user));
  for (const QString& name : own)
    QVERIFY(writeFile(QDir(user).filePath(name), "the user's own " + name.toUtf8()));
  // A file that is not a table, which the fill must leave untouched as well.
  QVERIFY(writeFile(QDir(user).filePath(QStringLiteral("Error.log")), "earlier log"));
  QCOMPARE(app::FillUserFolder(installed_, user), QString());
  for (const QString& name : app::CatalogTableFiles()) {
    const QString file = QDir(user).filePath(name);
    if (own.contains(name)) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll(), "the user's own " + name.toUtf8());
    } else {
      QCOMPARE(digest(file), digest(QDir(installed_).filePath(name)));
    }
  }
  QCOMPARE(digest(QDir(user).filePath(QStringLiteral("Error.log"))),
           QCryptographicHash::hash("earlier log", QCryptographicHash::Sha256));
  // Three tables plus Error.log make exactly four entries.
  QCOMPARE(entries(user).size(), 4);  // no temporary file left behind
}

// With CatUnids.adt gone from the installed folder, the fill must return a reason naming that file
// and leave neither the table nor any .part file in the user folder.
void CatalogFolderTest::fillReportsAMissingInstalledTable() {
  QVERIFY(QFile::remove(QDir(installed_).filePath(QStringLiteral("CatUnids.adt"))));
  const QString user = path(QStringLiteral("user"));
  const QString why = app::FillUserFolder(installed_, user);
  QVERIFY(why.contains(QStringLiteral("CatUnids.adt")));
  QVERIFY(!QFileInfo::exists(QDir(user).filePath(QStringLiteral("CatUnids.adt"))));
  for (const QString& name : entries(user)) QVERIFY2(!name.endsWith(u".part"), qPrintable(name));
}

// Environment for the spawned program: offscreen platform so no display is needed,
// QUARVEL_EXIT_AFTER_SHOW set to 1, XDG_DATA_HOME inside the temporary folder so the user folder
// is path("data/quarvel"), and QUARVEL_TEST_ERROR_ANSWER removed so an inherited value cannot
// reach the program.
QProcessEnvironment CatalogFolderTest::env() const {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  e.insert(QStringLiteral("QUARVEL_EXIT_AFTER_SHOW"), QStringLiteral("1"));
  e.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
  e.remove(QStringLiteral("QUARVEL_TEST_ERROR_ANSWER"));
  return e;
}

namespace {

// Runs the program in `dir`; its exit code, or -1 when it did not end normally.
int runProgram(const QString& dir, const QProcessEnvironment& env) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUARVEL_EXE), {});
  // -1 also when the executable could not be started at all.
  if (!p.waitForStarted()) return -1;
  // At most two minutes; a program still running then is killed and waited for, so no process
  // outlives the test.
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  // A crash ends with CrashExit and is mapped to -1, so a caller's comparison with 0 fails.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

void CatalogFolderTest::programStartedWithoutCatalogsWorksInTheUserFolder() {
  // The build folder has the layout of an installation: bin/quarvel there is app/quarvel,
  // and the complete catalogs are in share/quarvel beside it.
  const QString shipped = QDir::cleanPath(QStringLiteral(QUARVEL_EXE "/../../share/quarvel"));
  const QString home = path(QStringLiteral("home"));
  QVERIFY(QDir().mkpath(home));
  // Started in an empty folder, the program must exit with 0 and create nothing in that folder.
  QCOMPARE(runProgram(home, env()), 0);
  QCOMPARE(entries(home), QStringList());
  const QString user = path(QStringLiteral("data/quarvel"));
  // The program has opened the copies since (which touches them): their sizes tell them.
  for (const QString& name : app::CatalogTableFiles())
    QCOMPARE(QFileInfo(QDir(user).filePath(name)).size(),
             QFileInfo(QDir(shipped).filePath(name)).size());
  // An index file for each table and no Error.log in the user folder show the program opened the
  // copies there.
  for (const char* index : {"CatProdS.adi", "CatUnids.adi", "CatBancos.adi"})
    QVERIFY2(QFileInfo::exists(QDir(user).filePath(QLatin1String(index))), index);
  QVERIFY(!QFileInfo::exists(QDir(user).filePath(QStringLiteral("Error.log"))));
}

void CatalogFolderTest::programStartedAmongCatalogsStaysThere() {
  // Started in a folder that already holds catalogs, the program works there: the products index
  // appears in that folder and no user folder is created under XDG_DATA_HOME.
  QCOMPARE(runProgram(installed_, env()), 0);
  QVERIFY(QFileInfo::exists(QDir(installed_).filePath(QStringLiteral("CatProdS.adi"))));
  QVERIFY(!QFileInfo::exists(path(QStringLiteral("data/quarvel"))));
}

void CatalogFolderTest::programKeepsTheUsersOwnCatalogs() {
  // A user folder with its own (here: empty) catalogs is used as it is.
  const QString user = path(QStringLiteral("data/quarvel"));
  QVERIFY(QDir().mkpath(user));
  QCOMPARE(test::writeCatalogTables(user), QString());
  // Sizes are recorded because opening the tables touches them; an unchanged size shows the empty
  // tables were not replaced by the complete ones.
  QHash<QString, qint64> before;
  for (const QString& name : app::CatalogTableFiles())
    before[name] = QFileInfo(QDir(user).filePath(name)).size();
  const QString home = path(QStringLiteral("home"));
  QVERIFY(QDir().mkpath(home));
  QCOMPARE(runProgram(home, env()), 0);
  // Still the user's empty tables, not the complete ones.
  for (const QString& name : app::CatalogTableFiles())
    QCOMPARE(QFileInfo(QDir(user).filePath(name)).size(), before[name]);
  // The units index in the user folder shows the program did open these tables.
  QVERIFY(QFileInfo::exists(QDir(user).filePath(QStringLiteral("CatUnids.adi"))));
}

// Runs the slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(CatalogFolderTest)
#include "catalogfolder_test.moc"
