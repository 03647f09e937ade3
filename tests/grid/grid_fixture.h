#pragma once
// Shared by the grid tests: small tables written through the storage engine and a form whose
// handlers record the grid's events; with the user's actions and pictures of tests/support.

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/error.h"
#include "catalog/storage.h"
#include "engine/table.h"
#include "grid/dbfbrowse.h"
#include "kit/application.h"
#include "kit/form.h"
#include "tests/support/error_log.h"
#include "tests/support/gui_actions.h"
#include "tests/support/qt_warnings.h"
#include "tests/support/shots.h"

namespace quarvel::test {

using catalog::db;

// Creates `name`.adt in `dir` with these fields and rows, opens it in a new slot and builds
// one tag per name in `tags` (orders 1, 2, ...); no order is left active. Returns the alias.
inline std::string makeTable(const QString& dir, const std::string& name,
                             const std::vector<expr::FieldInfo>& fields,
                             const std::vector<std::vector<expr::Value>>& rows,
                             const std::vector<std::string>& tags = {}) {
  const std::string path = QDir(dir).filePath(QString::fromStdString(name + ".adt")).toStdString();
  if (engine::Error e = engine::Table::create(path, fields)) throw std::runtime_error(e.text);
  db().open(path);
  db().begin();
  for (const auto& row : rows) {
    db().append();
    for (size_t i = 0; i < row.size(); ++i) db().write(static_cast<int>(i) + 1, row[i]);
  }
  db().commit();
  for (const std::string& tag : tags) db().createTag("", tag, tag);
  db().setOrder(0);
  db().goTop();
  return db().alias();
}

// One event as a handler of the test form saw it, with the table's state at that moment.
struct Event {
  QString name;
  QObject* sender = nullptr;
  QVariantList args;
  uint32_t keyNo = 0;
  uint32_t keyCount = 0;
  uint32_t recno = 0;
};

class RecordingForm : public kit::TForm {
  Q_OBJECT

 public:
  // The table whose state is noted with every event.
  std::string alias;
  std::vector<Event> events;

  int count(const QString& name) const {
    int n = 0;
    for (const Event& e : events) n += e.name == name;
    return n;
  }
  const Event* last(const QString& name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }

  Q_INVOKABLE void GridChange(QObject* sender, bool bookMarkChanged) {
    note("change", sender, {bookMarkChanged});
  }
  Q_INVOKABLE void GridContextMenu(QObject* sender, int x, int y) { note("menu", sender, {x, y}); }
  Q_INVOKABLE void GridFilterChange(QObject* sender, int column) {
    note("filter", sender, {column});
  }
  Q_INVOKABLE void GridCopy(QObject* sender, bool alternate) { note("copy", sender, {alternate}); }
  Q_INVOKABLE void ColumnHeaderClick(QObject* sender, int flags, int x, int y) {
    note("title", sender, {flags, x, y});
  }

 private:
  void note(const QString& name, QObject* sender, QVariantList args) {
    Event e{name, sender, std::move(args)};
    if (!alias.empty()) {
      db().aliased(alias, [&] {
        e.keyNo = db().keyPosition();
        e.keyCount = db().keyCount();
        e.recno = db().recno();
      });
    }
    events.push_back(std::move(e));
  }
};

}  // namespace quarvel::test
