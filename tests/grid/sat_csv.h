#pragma once
// The SAT's CSV files read here, independently of the catalog importer, to check what the
// program shows against them.

#include <QFile>
#include <QString>
#include <QStringList>

namespace quarvel::test {

// Column `column` of every record of a CSV file (RFC 4180, header line skipped).
inline QStringList csvColumn(const QString& path, int column) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(f.readAll());
  QStringList out;
  QString cell;
  int index = 0;
  bool quoted = false, header = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c != u'"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == u'"') {
        cell += c;
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',' || c == u'\n') {
      if (index == column && !header) out << cell;
      cell.clear();
      if (c == u'\n') {
        index = 0;
        header = false;
      } else {
        ++index;
      }
    } else if (c != u'\r') {
      cell += c;
    }
  }
  return out;
}

}  // namespace quarvel::test
