#pragma once
// The values of a workbook's first sheet as read back with openpyxl (tests/report's
// read_workbook.py, QUARVEL_XLSX_READER) by the first python3 on the PATH that has it.

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace quarvel::test {

inline QString workbookReaderPython() {
  static const QString found = [] {
    const QStringList dirs =
        qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& dir : dirs) {
      const QString exe = QDir(dir).filePath(QStringLiteral("python3"));
      if (!QFileInfo(exe).isExecutable()) continue;
      QProcess p;
      p.start(exe, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
      if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return exe;
    }
    return QString();
  }();
  if (found.isEmpty())
    throw std::runtime_error("no python3 with openpyxl on the PATH to read the workbooks back");
  return found;
}

// Every cell value of the first sheet, row by row, as text ("" for an empty cell).
inline std::vector<QStringList> workbookValues(const QString& path) {
  QProcess p;
  p.start(workbookReaderPython(),
          {QStringLiteral(QUARVEL_XLSX_READER), QStringLiteral("--values"), path});
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw std::runtime_error("the workbook reader failed: " +
                             p.readAllStandardError().toStdString());
  const QJsonArray rows =
      QJsonDocument::fromJson(p.readAllStandardOutput())[QStringLiteral("rows")].toArray();
  std::vector<QStringList> out;
  for (const QJsonValue& row : rows) {
    QStringList cells;
    for (const QJsonValue& cell : row.toArray())
      cells << (cell.isDouble() ? QString::number(cell.toDouble()) : cell.toString());
    out.push_back(cells);
  }
  return out;
}

}  // namespace quarvel::test
