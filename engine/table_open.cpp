#include "engine/table_impl.h"

namespace quarvel::engine {

// ---------------------------------------------------------------------------------------
// Opening

Error Table::Impl::open(const std::string& name, const OpenOptions& opts) {
  options = opts;
  path = hasExtension(name) ? name : name + ".adt";
  index = IndexFile(withoutExtension(path) + ".adi", path);

  if (Error e = checkHeader(path, kTableApplicationId, kTableFormatVersion)) return e;
  std::string dir = directoryOf(path);
  readOnly =
      options.readOnly || ::access(path.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK) != 0;

  int rc = sql::openDb(path, readOnly, false, &db);
  if (rc != SQLITE_OK) return openFailure(rc, db.get());
  if (options.exclusive && sql::exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE") != SQLITE_OK) {
    return openFailure(sqlite3_errcode(db.get()), db.get());
  }
  if (Error e = loadRecords()) return e;
  if (options.fields) {
    const auto& want = *options.fields;
    bool same = want.size() == fields.size();
    for (size_t i = 0; same && i < want.size(); ++i) {
      same = equalsNoCase(want[i].name, fields[i].name) && want[i].type == fields[i].type &&
             want[i].width == fields[i].width && want[i].decimals == fields[i].decimals;
    }
    if (!same) return makeError(kWrongFields, path);
  }
  if (options.exclusive && !readOnly) {
    // In exclusive locking mode the lock taken here is kept until the table is closed.
    rc = sql::exec(db.get(), "BEGIN EXCLUSIVE; COMMIT");
    if (rc != SQLITE_OK) {
      sql::exec(db.get(), "ROLLBACK");
      return openFailure(rc, db.get());
    }
  }
  if (!readOnly) {
    if (Error e = prepareWriting()) return e;
  }
  loadIndex();
  view.goTo(1);
  return {};
}

Error Table::Impl::loadRecords() {
  sqlite3* h = db.get();
  // One read transaction: the records and the generation come from the same snapshot.
  int rc = sql::exec(h, "BEGIN");
  if (rc != SQLITE_OK) return openFailure(rc, h);
  struct EndRead {
    sqlite3* h;
    ~EndRead() { sql::exec(h, "COMMIT"); }
  } endRead{h};

  {
    sql::Statement appId(h, "PRAGMA application_id");
    if (!appId.ok()) return openFailure(appId.prepareCode(), h);
    rc = appId.step();
    if (rc != SQLITE_ROW) return openFailure(rc, h);
    if (appId.int64(0) != kTableApplicationId) return makeError(kNotATable, path);
  }
  // Read again after a rollback, the definitions stay as they were: compiled expressions
  // refer to them.
  std::vector<expr::FieldInfo> definitions;
  {
    sql::Statement def(h, "SELECT name, type, width, decimals FROM fields ORDER BY pos");
    if (!def.ok()) return openFailure(def.prepareCode(), h);
    while ((rc = def.step()) == SQLITE_ROW) {
      expr::FieldInfo f;
      f.name = std::string(def.text(0));
      auto type = fieldTypeFrom(def.text(1));
      const int64_t width = def.int64(2), decimals = def.int64(3);
      if (!type || !validField(f.name, *type, width, decimals)) {
        return makeError(kNotATable, path + ": bad field definition");
      }
      f.type = *type;
      f.width = static_cast<int>(width);
      f.decimals = static_cast<int>(decimals);
      definitions.push_back(f);
    }
    if (rc != SQLITE_DONE) return openFailure(rc, h);
    if (definitions.empty()) return makeError(kNotATable, path + ": no fields");
    if (fields.empty()) fields = std::move(definitions);
  }
  {
    sql::Statement gen(h, "SELECT value FROM meta WHERE key = 'generation'");
    if (!gen.ok()) return openFailure(gen.prepareCode(), h);
    rc = gen.step();
    if (rc == SQLITE_DONE) return makeError(kNotATable, path + ": no generation");
    if (rc != SQLITE_ROW) return openFailure(rc, h);
    knownGeneration = gen.int64(0);
  }

  std::string select = "SELECT recno";
  for (const auto& f : fields) select += ", " + sql::quoted(f.name);
  select += " FROM records ORDER BY recno";
  sql::Statement all(h, select);
  if (!all.ok()) return openFailure(all.prepareCode(), h);

  // Record numbers need not be dense (another program may have inserted any): count them.
  size_t expected = 0;
  {
    sql::Statement count(h, "SELECT count(*) FROM records");
    if (count.ok() && count.step() == SQLITE_ROW) expected = static_cast<size_t>(count.int64(0));
  }
  data = expr::Dataset{};
  data.columns.resize(fields.size());
  for (size_t c = 0; c < fields.size(); ++c) {
    expr::Column& col = data.columns[c];
    col.info = fields[c];
    col.reserve(expected);
  }
  rowids.clear();
  rowids.reserve(expected);
  while ((rc = all.step()) == SQLITE_ROW) {
    rowids.push_back(all.int64(0));
    for (size_t c = 0; c < fields.size(); ++c) {
      expr::Column& col = data.columns[c];
      col.append(loadStored(all, static_cast<int>(c) + 1, col.info.type));
    }
  }
  if (rc != SQLITE_DONE) return openFailure(rc, h);
  data.rows = rowids.size();
  ++dataVersion;
  return {};
}

Error Table::Impl::prepareWriting() {
  sqlite3* h = db.get();
  std::string insert = "INSERT INTO records(deleted";
  std::string values = ") VALUES(0";
  std::string update = "UPDATE records SET ";
  for (size_t c = 0; c < fields.size(); ++c) {
    std::string n = std::to_string(c + 1);
    insert += ", " + sql::quoted(fields[c].name);
    values += ", ?" + n;
    update += (c ? ", " : "") + sql::quoted(fields[c].name) + " = ?" + n;
  }
  update += " WHERE recno = ?" + std::to_string(fields.size() + 1);
  insertRow = sql::Statement(h, insert + values + ")");
  updateRow = sql::Statement(h, update);
  readGeneration = sql::Statement(h, "SELECT value FROM meta WHERE key = 'generation'");
  if (!insertRow.ok() || !updateRow.ok() || !readGeneration.ok()) {
    return makeError(kNotATable, sqliteDetail(h, SQLITE_ERROR));
  }
  return {};
}

// The tag definitions kept in the table file, for rebuilding a lost index.
TagDefinitions Table::Impl::tagCopyInTable() {
  TagDefinitions defs;
  sql::Statement s(db.get(), "SELECT name, expr FROM tags ORDER BY pos");
  if (!s.ok()) return defs;
  while (s.step() == SQLITE_ROW) defs.emplace_back(s.text(0), s.text(1));
  return defs;
}

// Orders this session built in memory before, for a table whose index file could not be
// written: used when the records are still the same.
bool Table::Impl::useKeptOrders() {
  const std::vector<KeptOrder>* kept = keptOrders(path, contentNow());
  if (!kept) return false;
  std::vector<Tag> loaded;
  for (const KeptOrder& k : *kept) {
    auto t = Tag::make(k.name, k.expression, fields);
    if (!t || k.order.size() != rows()) return false;
    t->order = k.order;
    loaded.push_back(std::move(*t));
  }
  tags = std::move(loaded);
  return true;
}

// At close: orders that no index file holds are kept for the session (a read-only folder).
void Table::Impl::keepOrdersForSession() {
  if (index.writable() || tags.empty() || foreignChange || inTransaction) return;
  std::vector<KeptOrder> orders;
  for (Tag& t : tags) {
    t.update(data);
    orders.push_back({t.name, t.expression, t.order});
  }
  keepOrders(path, contentNow(), std::move(orders));
}

void Table::Impl::loadIndex() {
  index.probe(options.readOnly);
  if (!index.present()) {
    if (!index.writable()) useKeptOrders();
    return;
  }

  TagDefinitions defs;
  auto state = index.read(indexed(), &tags, &defs);
  // A read that failed just now (a lock held a moment too long, a disk error) is tried once
  // more: no copy of the tag list is kept anywhere else.
  if (state == IndexFile::State::Unavailable) state = index.read(indexed(), &tags, &defs);
  if (state == IndexFile::State::Sound) return;
  // An index that could not be read is neither rewritten nor removed in this session: it
  // may be sound, and another process may be writing it right now.
  if (state == IndexFile::State::Unavailable) index.keepUnwritten();

  if (!index.writable() && useKeptOrders()) return;
  // Damaged or older than the table: build the tags again from their definitions (files
  // written by earlier versions keep a copy of them in the table).
  if (defs.empty()) defs = tagCopyInTable();
  tags.clear();
  for (auto& [name, expression] : defs) {
    auto t = Tag::make(name, expression, fields);
    if (!t) continue;
    t->sortAll(data);
    tags.push_back(std::move(*t));
  }
  if (!index.writable()) return;
  index.tagListChanged();
  persistIndex(state == IndexFile::State::Damaged);
}

}  // namespace quarvel::engine
