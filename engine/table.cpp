#include "engine/table.h"

#include "engine/table_impl.h"

namespace quarvel::engine {

// ---------------------------------------------------------------------------------------
// Orders and filter

// Brings the active tag up to date and hands its order to the view when it changed.
void Table::Impl::syncOrder() {
  if (activeOrder > 0 && tags[activeOrder - 1].update(data) && !computedActive) {
    view.setOrder(tags[activeOrder - 1].order);
  }
}

void Table::Impl::rowChanged(uint32_t row) {
  const size_t limit = rows() / 8 + 64;
  for (Tag& t : tags) t.noteChanged(row, limit);
  view.rowChanged(row);
  ++dataVersion;
}

// ---------------------------------------------------------------------------------------
// Writing

// The generation the file holds now; SQLite's result code.
int Table::Impl::generationNow(int64_t* generation) {
  int rc = readGeneration.step();
  if (rc == SQLITE_ROW) *generation = readGeneration.int64(0);
  readGeneration.reset();
  if (rc == SQLITE_DONE) return SQLITE_CORRUPT;  // the generation row is gone
  return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Takes the table's write lock for the running transaction (or one autocommit change).
Error Table::Impl::acquire(int lockError) {
  if (lockHeld) return {};
  int rc = sql::exec(db.get(), "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return writeFailure(rc, db.get(), lockError);
  int64_t g = 0;
  rc = generationNow(&g);
  if (rc != SQLITE_OK) {
    // After a read error SQLite has ended the transaction already: writing on would
    // commit each statement on its own.
    Error e = writeFailure(rc, db.get(), lockError);
    sql::exec(db.get(), "ROLLBACK");
    return e;
  }
  lockHeld = true;
  if (g != knownGeneration) foreignChange = true;
  return {};
}

void Table::Impl::addBlankRow() {
  for (expr::Column& col : data.columns) col.appendBlank();
  rowids.push_back(0);
  ++data.rows;
  ++dataVersion;
}

void Table::Impl::removeLastRow() {
  for (expr::Column& col : data.columns) col.popBack();
  rowids.pop_back();
  --data.rows;
  ++dataVersion;
}

// Stores the pending record with one statement: an INSERT for an appended record, else an
// UPDATE of all its fields.
Error Table::Impl::flushPending() {
  if (pendingRow < 0) return {};
  uint32_t row = static_cast<uint32_t>(pendingRow);
  sql::Statement& s = pendingInsert ? insertRow : updateRow;
  for (size_t c = 0; c < fields.size(); ++c) {
    bindStored(s, static_cast<int>(c) + 1, data.columns[c], row);
  }
  if (!pendingInsert) s.bind(static_cast<int>(fields.size()) + 1, rowids[row]);
  int rc = s.run();
  if (rc != SQLITE_DONE) return writeFailure(rc, db.get(), kLockRequired);
  if (pendingInsert) rowids[row] = sqlite3_last_insert_rowid(db.get());
  pendingRow = -1;
  pendingInsert = false;
  return {};
}

Error Table::Impl::finishAutocommit(int lockError) {
  Error e = acquire(lockError);
  if (!e) e = flushPending();
  if (!e) {
    int64_t g = 0;
    int rc = generationNow(&g);
    if (rc == SQLITE_OK) rc = sql::exec(db.get(), "COMMIT");
    if (rc == SQLITE_OK) {
      lockHeld = false;
      knownGeneration = g;
      return {};
    }
    // A commit kept out by readers elsewhere is the same lock conflict as at the start.
    e = writeFailure(rc, db.get(), lockError);
  }
  if (lockHeld) sql::exec(db.get(), "ROLLBACK");
  lockHeld = false;
  pendingRow = -1;
  pendingInsert = false;
  return e;
}

// Gives up the running transaction: the file rolls back and memory is read again from it.
void Table::Impl::abandonTransaction() {
  if (lockHeld) sql::exec(db.get(), "ROLLBACK");
  lockHeld = false;
  inTransaction = false;
  pendingRow = -1;
  pendingInsert = false;
  if (loadRecords()) {
    // The file could not be read back: keep nothing we cannot vouch for.
    data.rows = 0;
    for (auto& col : data.columns) col.clear();
    rowids.clear();
  }
  for (Tag& t : tags) t.forgetKeys();
  view.reloaded();
}

// A statement of an explicit transaction failed. After an I/O error or a full disk SQLite
// rolls the whole transaction back by itself: what it changed so far is gone from the file,
// so it goes from memory too, and the transaction can no longer commit.
Error Table::Impl::failInTransaction(Error e) {
  if (lockHeld && sqlite3_get_autocommit(db.get())) {
    lockHeld = false;
    abandonTransaction();
    inTransaction = true;
    transactionLost = true;
  }
  return e;
}

// Writes the tags whose order the index file does not hold yet, with the generation of the
// table they were built from. Only data that is committed is written, and nothing when
// another program changed the table meanwhile: the index must never claim to be current
// when it is not. False when the file could not be written; the orders stay in memory.
// `distrustKeys`: the file was found damaged, so none of its keys are kept.
bool Table::Impl::persistIndex(bool distrustKeys) {
  if (indexHeld) return true;
  if (!index.writable() || foreignChange || lockHeld || pendingRow >= 0) return true;
  if (!index.present() && tags.empty()) return true;
  syncOrder();
  for (Tag& t : tags) t.update(data);
  return index.save(tags, indexed(), distrustKeys);
}

// The index file could not be written: its name, and the reason when one is known.
Error Table::Impl::indexWriteFailure() const {
  if (index.writeError()) return index.writeError();
  return makeError(kIndexWriteFailed, index.path());
}

// ---------------------------------------------------------------------------------------
// Public interface

Table::Table() : impl_(std::make_unique<Impl>()) {}

Table::~Table() {
  // Closing commits what an explicit transaction left open, as closing a file would.
  if (impl_->inTransaction) commit();
  impl_->persistIndex(false);
  impl_->keepOrdersForSession();
}

Error Table::create(const std::string& name, const std::vector<expr::FieldInfo>& fields) {
  std::string path = hasExtension(name) ? name : name + ".adt";
  if (fields.empty()) return makeError(kBadFieldDefinition, "no fields");
  for (size_t i = 0; i < fields.size(); ++i) {
    const expr::FieldInfo& f = fields[i];
    if (!fieldTypeFrom(std::string(1, static_cast<char>(f.type))) ||
        !validField(f.name, f.type, f.width, f.decimals)) {
      return makeError(kBadFieldDefinition, f.name);
    }
    for (size_t j = 0; j < i; ++j) {
      if (equalsNoCase(fields[j].name, f.name)) return makeError(kBadFieldDefinition, f.name);
    }
  }
  if (fileExists(path)) return makeError(kFileExists, path, EEXIST);
  return createTableFile(path, fields);
}

std::unique_ptr<Table> Table::open(const std::string& path, const OpenOptions& options,
                                   Error* error) {
  std::unique_ptr<Table> t(new Table());
  Error e = t->impl_->open(path, options);
  if (error) *error = e;
  if (e) return nullptr;
  return t;
}

const std::string& Table::path() const {
  return impl_->path;
}
const std::string& Table::indexPath() const {
  return impl_->index.path();
}
std::string Table::alias() const {
  return withoutExtension(baseName(impl_->path));
}
bool Table::readOnly() const {
  return impl_->readOnly;
}
const std::vector<expr::FieldInfo>& Table::fields() const {
  return impl_->fields;
}
int Table::fieldIndex(std::string_view name) const {
  return impl_->data.fieldIndex(name);
}
const expr::Dataset& Table::data() const {
  return impl_->data;
}
uint32_t Table::recordCount() const {
  return impl_->rows();
}

void Table::goTop() {
  impl_->syncOrder();
  impl_->view.goTop();
}

void Table::goBottom() {
  impl_->syncOrder();
  impl_->view.goBottom();
}

void Table::goTo(uint32_t recno) {
  impl_->view.goTo(recno);
}

void Table::skip(int64_t n) {
  impl_->syncOrder();
  impl_->view.skip(n);
}

bool Table::bof() const {
  return impl_->view.bof();
}
bool Table::eof() const {
  return impl_->view.eof();
}
uint32_t Table::recno() const {
  return impl_->view.recno();
}

std::vector<TagInfo> Table::tags() const {
  std::vector<TagInfo> out;
  for (const auto& t : impl_->tags) out.push_back({t.name, t.expression});
  return out;
}

int Table::order() const {
  return impl_->activeOrder;
}

void Table::setOrder(int n) {
  Impl& m = *impl_;
  m.activeOrder = (n >= 1 && n <= static_cast<int>(m.tags.size())) ? n : 0;
  m.computedActive = false;
  if (m.activeOrder > 0) {
    m.view.setOrder(m.tags[m.activeOrder - 1].order);
  } else {
    m.view.clearOrder();
  }
}

void Table::setComputedOrder(std::vector<uint32_t> recnos) {
  Impl& m = *impl_;
  std::vector<uint8_t> seen(static_cast<size_t>(m.rows()) + 1, 0);
  size_t kept = 0;
  for (uint32_t rec : recnos) {
    if (rec < 1 || rec > m.rows() || seen[rec]) continue;
    seen[rec] = 1;
    recnos[kept++] = rec;
  }
  recnos.resize(kept);
  m.computedActive = true;
  m.view.setOrder(std::move(recnos));
}

void Table::clearComputedOrder() {
  Impl& m = *impl_;
  if (!m.computedActive) return;
  setOrder(m.activeOrder);
}

bool Table::hasComputedOrder() const {
  return impl_->computedActive;
}

std::vector<uint32_t> Table::tagRecords(int n) {
  Impl& m = *impl_;
  if (n < 1 || n > static_cast<int>(m.tags.size())) return {};
  if (n == m.activeOrder) {
    m.syncOrder();
  } else {
    m.tags[static_cast<size_t>(n - 1)].update(m.data);
  }
  return m.tags[static_cast<size_t>(n - 1)].order;
}

uint64_t Table::dataVersion() const {
  return impl_->dataVersion;
}

int Table::tagOrder(std::string_view name) const {
  for (size_t i = 0; i < impl_->tags.size(); ++i) {
    if (equalsNoCase(impl_->tags[i].name, name)) return static_cast<int>(i) + 1;
  }
  return 0;
}

Error Table::createTag(std::string_view name, std::string_view keyExpression) {
  Impl& m = *impl_;
  if (name.empty() || trimRight(keyExpression).empty()) return makeError(kNoTagName);
  std::string why;
  auto made = Tag::make(std::string(name), std::string(keyExpression), m.fields, &why);
  if (!made) return makeError(kBadKeyExpression, why);
  Tag& t = *made;
  t.sortAll(m.data);
  // A tag of the same name is replaced where it stands; a new one goes to the end.
  int existing = tagOrder(name);
  if (existing > 0) {
    m.tags[existing - 1] = std::move(t);
  } else {
    m.tags.push_back(std::move(t));
    existing = static_cast<int>(m.tags.size());
  }
  m.index.tagListChanged();
  const bool written = m.persistIndex(false);
  setOrder(existing);
  goTop();
  // The tag serves this session, but a later one would find the index file without it.
  if (!written) return m.indexWriteFailure();
  return {};
}

Error Table::holdIndexWrites(bool held) {
  Impl& m = *impl_;
  m.indexHeld = held;
  if (held || m.persistIndex(false)) return {};
  return m.indexWriteFailure();
}

bool Table::isValidCondition(std::string_view text) const {
  return expr::isValidCondition(text, impl_->fields);
}

Error Table::setFilter(std::string_view text) {
  Impl& m = *impl_;
  m.view.clearFilter();
  std::string why;
  auto compiled = expr::Compiled::compile(text, m.fields, &why);
  if (!compiled) return makeError(kBadExpression, why);
  if (compiled->resultType() != expr::FieldType::Logical) {
    return makeError(kBadExpression, "not a condition");
  }
  m.view.setFilter(std::move(*compiled), std::string(text));
  return {};
}

void Table::setFilter(std::function<bool()> predicate, std::string text) {
  impl_->view.setFilter(std::move(predicate), std::move(text));
}

void Table::clearFilter() {
  impl_->view.clearFilter();
}

const std::string& Table::filterText() const {
  return impl_->view.filterText();
}

uint32_t Table::keyCount() {
  impl_->syncOrder();
  return impl_->view.keyCount();
}

uint32_t Table::keyPosition() {
  impl_->syncOrder();
  return impl_->view.keyPosition();
}

bool Table::goToKeyPosition(uint32_t n) {
  impl_->syncOrder();
  return impl_->view.goToKeyPosition(n);
}

expr::Value Table::read(int field) const {
  const Impl& m = *impl_;
  if (field < 0 || field >= static_cast<int>(m.fields.size())) return {};
  if (m.view.atEnd()) return blankValue(m.fields[field]);
  return m.data.read(m.view.recno() - 1, static_cast<size_t>(field));
}

Error Table::write(int field, const expr::Value& value) {
  Impl& m = *impl_;
  if (field < 0 || field >= static_cast<int>(m.fields.size())) return {};
  if (m.readOnly) return makeError(kWriteNotAllowed, m.path);
  if (m.view.atEnd()) return {};
  const expr::FieldInfo& f = m.fields[field];
  expr::Value stored;
  if (Error e = storableValue(f, value, &stored)) return e;
  uint32_t row = m.view.recno() - 1;
  if (m.inTransaction) {
    if (Error e = m.acquire(kLockRequired)) return e;
    if (m.pendingRow != static_cast<int64_t>(row)) {
      if (Error e = m.flushPending()) return m.failInTransaction(e);
      m.pendingRow = row;
    }
    m.data.columns[field].set(row, std::move(stored));
    m.rowChanged(row);
    return {};
  }
  expr::Value old = m.data.read(row, static_cast<size_t>(field));
  if (f.type == expr::FieldType::Character)
    old = std::string(trimRight(std::get<std::string>(old)));
  m.data.columns[field].set(row, std::move(stored));
  m.pendingRow = row;
  m.pendingInsert = false;
  if (Error e = m.finishAutocommit(kLockRequired)) {
    m.data.columns[field].set(row, old);
    return e;
  }
  m.rowChanged(row);
  return {};
}

Error Table::append() {
  Impl& m = *impl_;
  if (m.readOnly) return makeError(kWriteNotAllowed, m.path);
  if (m.inTransaction) {
    if (Error e = m.acquire(kAppendLockFailed)) return e;
    if (Error e = m.flushPending()) return m.failInTransaction(e);
    m.addBlankRow();
    m.pendingRow = m.rows() - 1;
    m.pendingInsert = true;
  } else {
    if (Error e = m.acquire(kAppendLockFailed)) return e;
    m.addBlankRow();
    m.pendingRow = m.rows() - 1;
    m.pendingInsert = true;
    if (Error e = m.finishAutocommit(kAppendLockFailed)) {
      m.removeLastRow();
      return e;
    }
  }
  m.rowChanged(m.rows() - 1);
  m.view.rowAdded();
  m.view.goTo(m.rows());
  return {};
}

Error Table::begin() {
  Impl& m = *impl_;
  if (m.readOnly) return makeError(kWriteNotAllowed, m.path);
  // The write lock is taken by the first write or append, which can report it precisely.
  m.inTransaction = true;
  return {};
}

Error Table::commit() {
  Impl& m = *impl_;
  if (!m.inTransaction) return {};
  if (m.transactionLost) {
    // What came after the loss goes too: one transaction, all or nothing.
    m.abandonTransaction();
    m.transactionLost = false;
    return makeError(kWriteError, "the transaction was rolled back after a failure");
  }
  if (m.lockHeld) {
    Error e = m.flushPending();
    if (!e) {
      int64_t g = 0;
      int rc = m.generationNow(&g);
      if (rc == SQLITE_OK) rc = sql::exec(m.db.get(), "COMMIT");
      if (rc == SQLITE_OK) {
        m.knownGeneration = g;
        m.lockHeld = false;
      } else {
        e = writeFailure(rc, m.db.get(), kWriteError);
      }
    }
    if (e) {
      m.abandonTransaction();
      return e;
    }
  }
  m.inTransaction = false;
  m.persistIndex(false);
  return {};
}

void Table::rollback() {
  Impl& m = *impl_;
  if (!m.inTransaction) return;
  m.transactionLost = false;
  if (m.lockHeld) {
    m.abandonTransaction();
  } else {
    m.inTransaction = false;
  }
}

}  // namespace quarvel::engine
