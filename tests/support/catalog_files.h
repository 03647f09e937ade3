#pragma once
// Empty catalog table files for tests of the shell, written into a folder.

#include <QDir>
#include <QString>
#include <QStringList>

#include "catalog/catalogs.h"

namespace quarvel::test {

// The file name of a catalog's table ("CatBancos" is opened without extension).
inline QString tableFileName(const catalog::CatalogDef& def) {
  QString name = QString::fromLatin1(def.firstOpenName);
  if (!name.contains(QLatin1Char('.'))) name += QStringLiteral(".adt");
  return name;
}

// Writes the three tables into `dir`, leaving out those whose file name is in `skip`.
// Returns the reasons of any failure, empty on success.
inline QString writeCatalogTables(const QString& dir, const QStringList& skip = {}) {
  QString failures;
  for (const catalog::CatalogDef* def : catalog::allCatalogs()) {
    const QString name = tableFileName(*def);
    if (skip.contains(name)) continue;
    const std::string why = catalog::createTableFile(*def, QDir(dir).filePath(name).toStdString());
    if (!why.empty()) failures += name + QStringLiteral(": ") + QString::fromStdString(why);
  }
  return failures;
}

}  // namespace quarvel::test
