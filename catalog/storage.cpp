/*
 * Keeps a growing vector of slots, each owning one open engine table and its search state, and a
 * 1-based current slot that most calls act on. Calls that need a table go through need, which
 * raises a "Workarea not in use" record when the current slot is empty. Engine failures become
 * error records passed to raise; for open, the handler's answer decides between opening again and
 * returning false. Search matches are kept per slot and installed as the table's computed order,
 * either ranked or laid out in the active tag order. The search index is rebuilt lazily whenever
 * the table's data version moves.
 */
#include "catalog/storage.h"

#include <filesystem>
#include <system_error>

#include "catalog/catalogs.h"

namespace quarvel::catalog {

namespace {

// Engine failures carry the engine's own error number as subCode under the first name; base errors
// repeat the generic code under the second.
const char* kEngineSubsystem = "ADSADT";
const char* kBaseSubsystem = "BASE";

// subCode repeats genCode because there is no engine number; canRetry and canDefault are not set
// here, so callers set them when needed.
ErrorRecord baseError(int genCode, std::string description, std::string operation) {
  ErrorRecord r;
  r.genCode = genCode;
  r.subSystem = kBaseSubsystem;
  r.subCode = genCode;
  r.description = std::move(description);
  r.operation = std::move(operation);
  return r;
}

// A record of the table engine's failure `e`, with the engine's number and text.
ErrorRecord engineError(int genCode, const engine::Error& e, std::string operation) {
  ErrorRecord r;
  r.genCode = genCode;
  r.subSystem = kEngineSubsystem;
  r.subCode = e.number;
  // Falls back to the engine's standard text for the number when the error carries no text of its
  // own.
  r.description = e.text.empty() ? engine::errorText(e.number) : e.text;
  r.operation = std::move(operation);
  r.osCode = e.osCode;
  return r;
}

Argument textArg(std::string_view s) {
  return {'C', std::string(s)};
}

// Tags each value with a one-letter type for the error record's arguments: C text, N number, D
// date, L logical, U anything else. Numbers go through std::to_string, so 2.5 shows as "2.500000".
Argument valueArg(const expr::Value& v) {
  if (auto s = std::get_if<std::string>(&v)) return {'C', *s};
  if (auto d = std::get_if<double>(&v)) return {'N', std::to_string(*d)};
  if (auto dt = std::get_if<expr::Date>(&v)) return {'D', expr::dateToText(*dt)};
  if (auto b = std::get_if<bool>(&v)) return {'L', *b ? ".T." : ".F."};
  return {'U', "NIL"};
}

}  // namespace

// A function-local static: it is created on the first call and then shared by every caller, db()
// included.
Storage& Storage::instance() {
  static Storage s;
  return s;
}

void Storage::configure(std::string_view driver, int serverType, int fileType) {
  driver_ = driver;
  serverType_ = serverType;
  // The driver only knows file types 1 to 4 and ignores anything else.
  if (fileType >= 1 && fileType <= 4) fileType_ = fileType;
}

// Joins the name to the folder; under std::filesystem an absolute file name replaces the folder
// instead.
std::string Storage::resolve(std::string_view fileName) const {
  if (directory_.empty()) return std::string(fileName);
  return (std::filesystem::path(directory_) / std::filesystem::path(fileName)).string();
}

bool Storage::fileExists(std::string_view fileName) const {
  std::error_code ec;
  // The error_code form keeps a failing check from throwing; such a failure reads as the file not
  // existing.
  return std::filesystem::exists(resolve(fileName), ec);
}

// current_ is 1-based. Zero, or a number past the vector (as after reset, or before the first
// open), yields no slot.
Storage::Slot* Storage::cur() {
  if (current_ < 1 || current_ > static_cast<int>(slots_.size())) return nullptr;
  return &slots_[current_ - 1];
}

engine::Table* Storage::table() {
  Slot* s = cur();
  return s ? s->table.get() : nullptr;
}

// Unlike cur, this also requires a table in the slot, since a closed slot keeps its place in the
// vector.
bool Storage::used() const {
  return current_ >= 1 && current_ <= static_cast<int>(slots_.size()) &&
         slots_[current_ - 1].table != nullptr;
}

std::string Storage::alias() const {
  return used() ? slots_[current_ - 1].table->alias() : "";
}

// Returns null after raising, so every caller must stop when the result is null.
engine::Table* Storage::need(const char* operation) {
  if (engine::Table* t = table()) return t;
  raise(baseError(kEgNoTable, "Workarea not in use", operation));
  return nullptr;
}

void Storage::engineFailure(int genCode, const engine::Error& e, const char* operation,
                            bool canRetry, bool canDefault) {
  ErrorRecord r = engineError(genCode, e, operation);
  r.canRetry = canRetry;
  r.canDefault = canDefault;
  raise(std::move(r));
}

bool Storage::open(std::string_view name, bool shared, bool readOnly,
                   const std::vector<expr::FieldInfo>* fields, CallSite at) {
  reached(at);
  // The first free slot becomes current, whether or not the open succeeds.
  int slot = 1;
  while (slot <= static_cast<int>(slots_.size()) && slots_[slot - 1].table) ++slot;
  if (slot > static_cast<int>(slots_.size())) slots_.emplace_back();
  current_ = slot;

  // Each pass rebuilds the options and tries the whole open again. The loop ends on success, or
  // when the handler answers Default.
  for (;;) {
    engine::Error e;
    engine::OpenOptions options;
    options.exclusive = !shared;
    options.readOnly = readOnly;
    options.fields = fields;
    auto t = engine::Table::open(resolve(name), options, &e);
    if (t) {
      slots_[slot - 1].table = std::move(t);
      return true;
    }
    ErrorRecord r = engineError(kEgOpen, e, "open");
    // What the user can act on: close the other program, or put the right file in place,
    // then retry.
    std::string file = std::filesystem::path(resolve(name)).filename().string();
    // A name without an extension is shown with .adt in the message, so "CatUnids" appears as
    // "CatUnids.adt".
    if (!std::filesystem::path(file).has_extension()) file += ".adt";
    if (engine::isSharingConflict(e.number))
      r.description = file + " está en uso por otro programa";
    if (e.number == engine::kWrongFields) {
      r.description = file + " no es el catálogo " + std::filesystem::path(file).stem().string() +
                      ": sus campos son otros";
    }
    r.fileName = std::string(name);
    r.osCode = engine::isSharingConflict(e.number) ? 32 : e.osCode;
    r.args = {textArg(name)};
    r.canRetry = true;
    r.canDefault = true;
    // Any other answer that returns from raise goes round the loop and opens again.
    if (raise(std::move(r)) == Answer::Default) return false;
  }
}

// Replacing the slot drops the table and its search state. The slot stays in the vector for reuse,
// and current_ does not move.
void Storage::close() {
  if (Slot* s = cur()) *s = Slot{};
}

// Slots are emptied but kept, and slot 1 becomes current again.
void Storage::closeAll() {
  for (auto& s : slots_) s = Slot{};
  current_ = 1;
}

// Unlike closeAll, this also drops the slot vector and the folder, so the next open starts at slot
// 1 in the working directory.
void Storage::reset() {
  closeAll();
  slots_.clear();
  directory_.clear();
}

// Failures are reported as createTag failures with code kEgCreate, and they allow neither retry
// nor default.
void Storage::holdIndexWrites(bool held, CallSite at) {
  reached(at);
  engine::Table* t = need("createTag");
  if (!t) return;
  if (engine::Error e = t->holdIndexWrites(held))
    engineFailure(kEgCreate, e, "createTag", false, false);
}

// Accepts any start record, ignores it and always answers true.
bool Storage::setTagScope(uint32_t) {
  return true;
}

void Storage::createTag(std::string_view indexFile, std::string_view tagName,
                        std::string_view keyExpr, CallSite at) {
  reached(at);
  engine::Table* t = need("createTag");
  if (!t) return;
  // The key expression is required, and so is at least one of the index file and the tag name.
  // Otherwise an argument error with code 1 is raised, naming all three values. Only the tag name
  // reaches the engine.
  if (keyExpr.empty() || (indexFile.empty() && tagName.empty())) {
    ErrorRecord r = baseError(1, "Argument error", "createTag");
    r.args = {textArg(indexFile), textArg(tagName), textArg(keyExpr)};
    raise(std::move(r));
    return;
  }
  if (engine::Error e = t->createTag(tagName, keyExpr))
    engineFailure(kEgCreate, e, "createTag", false, false);
}

int Storage::setOrder(int n, CallSite at) {
  reached(at);
  engine::Table* t = need("setOrder");
  if (!t) return 0;
  int previous = t->order();
  t->setOrder(n);
  // cur() is not null here, because need found a table in the current slot.
  Slot& slot = *cur();
  // While a search is on, a new order turns it unranked, so the same matches are laid out again in
  // the new tag order.
  if (!slot.searchText.empty()) {
    slot.searchRanked = false;
    installSearch(slot);
  }
  return previous;
}

// The index is built from the table's data and the alias's search fields. It is rebuilt only when
// dataVersion differs from the version it was built at, so writes and appends make it stale
// without any notice to this class.
SearchIndex& Storage::searchIndex(Slot& slot) {
  const uint64_t version = slot.table->dataVersion();
  if (!slot.search || slot.searchVersion != version) {
    const expr::Dataset& data = slot.table->data();
    slot.search = std::make_unique<SearchIndex>(data, searchFields(slot.table->alias(), data));
    slot.searchVersion = version;
  }
  return *slot.search;
}

// Puts the slot's matches in force: ranked, or in the active tag order (record order when
// there is none).
void Storage::installSearch(Slot& slot) {
  engine::Table& t = *slot.table;
  if (slot.searchRanked) {
    t.setComputedOrder(slot.searchMatches);
    return;
  }
  // One flag per record number. Index 0 is unused because records are 1-based, and matches past
  // recordCount are dropped. For example, with 5 records, matches {4, 2} and tag order 3, 2, 5, 4,
  // 1, the result is 2, 4; with no tag it is 2, 4 by record number.
  std::vector<uint8_t> matched(static_cast<size_t>(t.recordCount()) + 1, 0);
  for (uint32_t rec : slot.searchMatches) {
    if (rec < matched.size()) matched[rec] = 1;
  }
  std::vector<uint32_t> ordered;
  ordered.reserve(slot.searchMatches.size());
  if (t.order() > 0) {
    for (uint32_t rec : t.tagRecords(t.order())) {
      if (rec < matched.size() && matched[rec]) ordered.push_back(rec);
    }
  } else {
    for (uint32_t rec = 1; rec < matched.size(); ++rec) {
      if (matched[rec]) ordered.push_back(rec);
    }
  }
  t.setComputedOrder(std::move(ordered));
}

void Storage::setSearch(std::string_view text, CallSite at) {
  reached(at);
  if (!need("setSearch")) return;
  Slot& slot = *cur();
  // Text with no search words ends the search: the state is cleared and the computed order
  // removed, which returns the table to its tag order. When no search was on, it does nothing.
  if (searchWords(text).empty()) {
    if (slot.searchText.empty()) return;
    slot.searchText.clear();
    slot.searchMatches.clear();
    slot.searchRanked = false;
    slot.table->clearComputedOrder();
    return;
  }
  // A fresh search starts ranked. Changing the text of a running search keeps whether it was
  // ranked, so an order picked with setOrder survives new text.
  if (slot.searchText.empty()) slot.searchRanked = true;
  slot.searchText = std::string(text);
  slot.searchMatches = searchIndex(slot).rankedSearch(text);
  installSearch(slot);
}

std::string Storage::searchText() {
  Slot* s = cur();
  return s && s->table ? s->searchText : std::string();
}

bool Storage::searchRanked() {
  Slot* s = cur();
  return s && s->table && !s->searchText.empty() && s->searchRanked;
}

// The result is discarded; the call only forces the lazy build.
void Storage::prepareSearch(CallSite at) {
  reached(at);
  if (!need("prepareSearch")) return;
  searchIndex(*cur());
}

// Answers false once the data has changed since the build, because searchIndex would then rebuild.
bool Storage::searchPrepared() {
  Slot* s = cur();
  return s && s->table && s->search && s->searchVersion == s->table->dataVersion();
}

int Storage::order() {
  engine::Table* t = table();
  return t ? t->order() : 0;
}

void Storage::setFilter(std::string_view text, std::function<bool()> compiled, CallSite at) {
  reached(at);
  engine::Table* t = need("setFilter");
  if (!t) return;
  clearFilter();
  // When the engine accepts the text as a condition, it filters on its own. Otherwise the compiled
  // predicate is installed, and the text is kept so that filterText can still show it.
  if (t->isValidCondition(text) && !t->setFilter(text)) return;
  // The engine refused the text: the compiled form decides, record by record.
  if (!compiled) compiled = [] { return true; };
  t->setFilter(std::move(compiled), std::string(text));
}

void Storage::clearFilter() {
  if (engine::Table* t = table()) t->clearFilter();
}

std::string Storage::filterText() {
  engine::Table* t = table();
  return t ? t->filterText() : std::string();
}

void Storage::goTop(CallSite at) {
  reached(at);
  if (engine::Table* t = need("goTop")) t->goTop();
}
void Storage::goBottom(CallSite at) {
  reached(at);
  if (engine::Table* t = need("goBottom")) t->goBottom();
}
void Storage::goTo(uint32_t recno, CallSite at) {
  reached(at);
  if (engine::Table* t = need("goTo")) t->goTo(recno);
}
void Storage::skip(int64_t n, CallSite at) {
  reached(at);
  if (engine::Table* t = need("skip")) t->skip(n);
}

int64_t Storage::skipCount(int64_t n, CallSite at) {
  reached(at);
  engine::Table* t = need("skip");
  // An empty table moves nothing and counts 0. An n of 0 passes skip(0) to the engine and also
  // counts 0.
  if (!t || t->recordCount() == 0) return 0;
  if (n == 0) {
    t->skip(0);
    return 0;
  }
  // Moves one record at a time so that the count is exact. For example, at record 3 of 5 with n =
  // 4, it reaches 4 and then 5, the next step hits eof and is undone, and the result is 2.
  int64_t counted = 0;
  if (n > 0) {
    while (counted < n) {
      t->skip(1);
      if (t->eof()) {
        t->skip(-1);
        break;
      }
      ++counted;
    }
    return counted;
  }
  while (counted < -n) {
    t->skip(-1);
    // Going back, a step that lands on bof is not undone, unlike eof going forward.
    if (t->bof()) break;
    ++counted;
  }
  return -counted;
}

// With no table open, the position reads as both bof and eof, at record 0.
bool Storage::bof() {
  engine::Table* t = table();
  return t ? t->bof() : true;
}
bool Storage::eof() {
  engine::Table* t = table();
  return t ? t->eof() : true;
}
uint32_t Storage::recno() {
  engine::Table* t = table();
  return t ? t->recno() : 0;
}
uint32_t Storage::keyCount() {
  engine::Table* t = table();
  return t ? t->keyCount() : 0;
}
uint32_t Storage::keyPosition() {
  engine::Table* t = table();
  return t ? t->keyPosition() : 0;
}
bool Storage::goToKeyPosition(uint32_t n, CallSite at) {
  reached(at);
  engine::Table* t = need("goToKeyPosition");
  return t ? t->goToKeyPosition(n) : false;
}

std::vector<expr::FieldInfo> Storage::structure() {
  engine::Table* t = table();
  return t ? t->fields() : std::vector<expr::FieldInfo>{};
}

int Storage::fieldPos(std::string_view name) {
  engine::Table* t = table();
  // The engine's field index is 0-based, and adding 1 makes it 1-based, so a not-found index of -1
  // reads as 0.
  return t ? t->fieldIndex(name) + 1 : 0;
}

expr::Value Storage::read(std::string_view field) {
  return read(fieldPos(field));
}

expr::Value Storage::read(int fieldNumber) {
  engine::Table* t = table();
  // No table, field 0 or a field past the last all give an empty Value.
  if (!t || fieldNumber < 1 || fieldNumber > static_cast<int>(t->fields().size())) return {};
  return t->read(fieldNumber - 1);
}

std::string Storage::readText(std::string_view field) {
  expr::Value v = read(field);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  // std::to_string writes six decimals. Trailing zeros and then a bare point are cut, so 16
  // becomes "16.000000" and then "16", and 0.25 becomes "0.25".
  if (auto d = std::get_if<double>(&v)) {
    std::string text = std::to_string(*d);
    if (text.find('.') != std::string::npos) {
      while (!text.empty() && text.back() == '0') text.pop_back();
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
  }
  if (auto dt = std::get_if<expr::Date>(&v)) return expr::dateToText(*dt);
  if (auto b = std::get_if<bool>(&v)) return *b ? "T" : "F";
  return {};
}

std::optional<expr::Value> Storage::write(std::string_view field, const expr::Value& value,
                                          CallSite at) {
  return write(fieldPos(field), value, at);
}

std::optional<expr::Value> Storage::write(int fieldNumber, const expr::Value& value, CallSite at) {
  reached(at);
  engine::Table* t = need("write");
  // No table, a field out of range, or eof (no current record) each return nullopt; only the
  // missing table raises, through need.
  if (!t || fieldNumber < 1 || fieldNumber > static_cast<int>(t->fields().size())) return {};
  if (t->eof()) return {};
  for (;;) {
    engine::Error e = t->write(fieldNumber - 1, value);
    if (!e) return value;
    // A type mismatch is raised once with neither retry nor default, and it always ends with
    // nullopt.
    if (e.number == engine::kDataType) {
      ErrorRecord r = baseError(kEgDataType, "Data type error", "write");
      r.args = {{'N', std::to_string(fieldNumber)}, valueArg(value)};
      raise(std::move(r));
      return {};
    }
    // Engine numbers map to generic codes: width errors, missing locks and read-only tables each
    // get their own, and anything else is a write error. Only width errors allow a default, and a
    // Default answer reports the value as written.
    int code = kEgWrite;
    if (e.number == engine::kDataWidth || e.number == engine::kDataWidthOther) code = kEgDataWidth;
    if (e.number == engine::kLockRequired || e.number == engine::kLockRequiredOther)
      code = kEgLockRequired;
    if (e.number == engine::kWriteNotAllowed) code = kEgReadOnly;
    ErrorRecord r = engineError(code, e, "write");
    if (code == kEgReadOnly) r.description = "Write not allowed";
    r.fileName = t->path();
    r.args = {{'N', std::to_string(fieldNumber)}, valueArg(value)};
    r.canDefault = code == kEgDataWidth;
    if (raise(std::move(r)) == Answer::Default) return value;
    return {};
  }
}

void Storage::append(CallSite at) {
  reached(at);
  engine::Table* t = need("append");
  if (!t) return;
  engine::Error e = t->append();
  if (!e) return;
  // Engine failures default to the corruption code. A read-only table and a failed append lock get
  // their own codes, and every case except the read-only one allows a default.
  ErrorRecord r = engineError(kEgCorruption, e, "append");
  r.fileName = t->path();
  if (e.number == engine::kWriteNotAllowed) {
    r.genCode = kEgReadOnly;
    r.description = "Write not allowed";
  } else if (e.number == engine::kAppendLockFailed) {
    r.genCode = kEgAppendLock;
    r.description = "Append lock failed";
    r.canDefault = true;
  } else {
    r.canDefault = true;
  }
  raise(std::move(r));
}

void Storage::begin(CallSite at) {
  reached(at);
  engine::Table* t = need("begin");
  if (!t) return;
  // A failed begin allows a default answer; a failed commit does not.
  if (engine::Error e = t->begin()) engineFailure(kEgWrite, e, "begin", false, true);
}

void Storage::commit(CallSite at) {
  reached(at);
  engine::Table* t = need("commit");
  if (!t) return;
  if (engine::Error e = t->commit()) engineFailure(kEgWrite, e, "commit", false, false);
}

int Storage::slotOf(std::string_view alias) const {
  // Aliases compare without regard to letter case. The first open slot with that alias wins, and
  // the result is 1-based.
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].table && expr::equalsNoCase(slots_[i].table->alias(), alias))
      return static_cast<int>(i) + 1;
  return 0;
}

void Storage::selectForCall(std::string_view alias) {
  // Repeats until the alias is found. Each miss raises a retryable "Alias does not exist" and
  // looks again once raise returns.
  for (;;) {
    if (int slot = slotOf(alias)) {
      current_ = slot;
      return;
    }
    ErrorRecord r = baseError(kEgAlias, "Alias does not exist", std::string(alias));
    r.canRetry = true;
    raise(std::move(r));
  }
}

void Storage::select(std::string_view alias, CallSite at) {
  reached(at);
  selectForCall(alias);
}

std::vector<SlotDetails> Storage::openSlots() const {
  std::vector<SlotDetails> out;
  // Only slots with an open table are listed, each under its 1-based slot number.
  for (size_t i = 0; i < slots_.size(); ++i) {
    const auto& t = slots_[i].table;
    if (!t) continue;
    out.push_back({static_cast<int>(i) + 1, t->alias(), t->recno(), t->filterText(), t->order()});
  }
  return out;
}

}  // namespace quarvel::catalog
