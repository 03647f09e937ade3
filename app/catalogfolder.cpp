#include "app/catalogfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

#include "catalog/catalogs.h"

namespace quarvel::app {

QStringList CatalogTableFiles() {
  QStringList names;
  for (const auto* def : catalog::allCatalogs())
    names << QString::fromLatin1(def->alias) + QStringLiteral(".adt");
  return names;
}

bool HoldsCatalogs(const QString& dir) {
  const QDir d(dir);
  for (const QString& name : CatalogTableFiles())
    if (QFileInfo::exists(d.filePath(name))) return true;
  return false;
}

QString UserCatalogFolder() {
  // Qt falls back to ~/.local/share when XDG_DATA_HOME is unset or not absolute.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("quarvel"));
}

namespace {

bool holdsAllCatalogs(const QString& dir) {
  const QDir d(dir);
  for (const QString& name : CatalogTableFiles())
    if (!QFileInfo(d.filePath(name)).isFile()) return false;
  return true;
}

}  // namespace

QString InstalledCatalogFolder() {
  QStringList candidates;
  candidates << QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/../share/quarvel"));
  const QString user = QDir::cleanPath(UserCatalogFolder());
  for (const QString& dir :
       QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("quarvel"),
                                 QStandardPaths::LocateDirectory))
    if (QDir::cleanPath(dir) != user) candidates << QDir::cleanPath(dir);
  for (const QString& dir : candidates)
    if (holdsAllCatalogs(dir)) return dir;
  return {};
}

QString FillUserFolder(const QString& installed, const QString& user) {
  const QDir target(user);
  if (!QDir().mkpath(user)) return QStringLiteral("cannot create %1").arg(user);
  for (const QString& name : CatalogTableFiles()) {
    const QString path = target.filePath(name);
    if (QFileInfo::exists(path)) continue;
    // Copied under a temporary name and renamed, so an interrupted first start never leaves a
    // partial table behind that the next start would take as the user's own. The rename does
    // not replace a file another start put there meanwhile.
    const QString part = target.filePath(QStringLiteral(".") + name + QStringLiteral(".part"));
    QFile::remove(part);
    if (!QFile::copy(QDir(installed).filePath(name), part))
      return QStringLiteral("cannot copy %1 into %2").arg(name, user);
    // The installed tables are read-only; the user's copies are the user's to update.
    QFile::setPermissions(
        part, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!QFile::rename(part, path)) {
      QFile::remove(part);
      if (!QFileInfo::exists(path)) return QStringLiteral("cannot write %1").arg(path);
    }
  }
  return {};
}

void ChooseWorkingFolder() {
  if (HoldsCatalogs(QDir::currentPath())) return;
  const QString user = UserCatalogFolder();
  QString problem;
  if (!holdsAllCatalogs(user)) {
    const QString installed = InstalledCatalogFolder();
    if (!installed.isEmpty())
      problem = FillUserFolder(installed, user);
    else if (!HoldsCatalogs(user))
      problem = QStringLiteral("no installed catalogs were found");
  }
  if (problem.isEmpty() && !QDir::setCurrent(user))
    problem = QStringLiteral("cannot change to %1").arg(user);
  if (!problem.isEmpty())
    std::fprintf(stderr, "Quarvel: %s; working in %s\n", qPrintable(problem),
                 qPrintable(QDir::currentPath()));
}

}  // namespace quarvel::app
