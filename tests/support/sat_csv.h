#pragma once
// The SAT's CSV files as the widget tests compare with them: one column as Qt text.

#include <QString>
#include <QStringList>

#include "tests/support/full_catalogs.h"

namespace quarvel::test {

// Column `column` of every record of a CSV file, without the header line.
inline QStringList csvColumn(const QString& path, int column) {
  const std::vector<CsvRow> rows = readCsv(path.toStdString());
  QStringList out;
  for (size_t i = 1; i < rows.size(); ++i)
    if (static_cast<size_t>(column) < rows[i].size())
      out << QString::fromStdString(rows[i][static_cast<size_t>(column)]);
  return out;
}

}  // namespace quarvel::test
