#pragma once
// Shared by the report tests: small catalog tables written through the storage engine, and
// PDF read-back.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/storage.h"
#include "tests/support/error_log.h"

namespace quarvel::report::test {

using catalog::db;

using quarvel::test::ErrorLog;

using Row = std::vector<std::string>;

// Writes the catalog's table file into `dir` with `rows` (values of `fields`, in order) and
// opens it by the catalog's opening sequence (index built, start-up order, first record).
inline void makeCatalog(const QString& dir, const catalog::CatalogDef& def,
                        const std::vector<std::string>& fields, const std::vector<Row>& rows) {
  db().setDirectory(dir.toStdString());
  const std::string path =
      QDir(dir).filePath(QString::fromLatin1(def.reopenName) + ".adt").toStdString();
  if (std::string e = catalog::createTableFile(def, path); !e.empty()) throw std::runtime_error(e);
  db().open(path);
  db().begin();
  for (const Row& row : rows) {
    db().append();
    for (size_t i = 0; i < row.size(); ++i) db().write(fields[i], row[i]);
  }
  db().commit();
  db().close();
  catalog::openCatalog(def);
}

// n products with keys 10000001, 10000002, ... and descriptions "Producto 1", ...
inline std::vector<Row> numberedProducts(int n) {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back({std::to_string(10000000 + i), "Producto " + std::to_string(i)});
  return rows;
}

inline void makeProducts(const QString& dir, const std::vector<Row>& rows) {
  makeCatalog(dir, catalog::products(), {"clave", "descrip"}, rows);
}

inline void makeBanks(const QString& dir, const std::vector<Row>& rows) {
  makeCatalog(dir, catalog::banks(), {"cvebanxico", "rfcbanco", "nombanco"}, rows);
}

inline void setFilter(const char* alias, const std::string& condition) {
  db().aliased(alias, [&] {
    db().setFilter(condition);
    db().goTop();
  });
}

inline QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000) || p.exitCode() != 0)
    throw std::runtime_error((program + " failed: " + p.readAllStandardError()).toStdString());
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page of a PDF as pdftotext lays it out.
inline QStringList pdfPages(const QString& pdf) {
  QStringList pages =
      run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
          .split(u'\f');
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// Width and height in points of each page of a PDF.
inline std::vector<QSizeF> pdfPageSizes(const QString& pdf) {
  const QString info =
      run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                      QStringLiteral("-l"), QStringLiteral("100000"), pdf});
  std::vector<QSizeF> sizes;
  static const QRegularExpression re(QStringLiteral(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+))"));
  for (auto it = re.globalMatch(info); it.hasNext();) {
    auto m = it.next();
    sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
  }
  return sizes;
}

}  // namespace quarvel::report::test
