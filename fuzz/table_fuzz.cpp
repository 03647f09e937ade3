// Opening a table file made of arbitrary bytes: the engine refuses it with an error or
// opens it, and whatever it opens can be walked, read, indexed and written without harm.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <variant>

#include "engine/keys.h"
#include "engine/table.h"
#include "fuzz_support.h"

namespace {

using namespace quarvel;
using expr::FieldType;

// Whether a value read holds the variant alternative of its field type: text for Character and
// Memo, double for Numeric, expr::Date for Date, bool for Logical; a type the switch does not name
// fails.
bool hasType(const expr::Value& v, FieldType t) {
  switch (t) {
    case FieldType::Character:
    case FieldType::Memo:
      return std::holds_alternative<std::string>(v);
    case FieldType::Numeric:
      return std::holds_alternative<double>(v);
    case FieldType::Date:
      return std::holds_alternative<expr::Date>(v);
    case FieldType::Logical:
      return std::holds_alternative<bool>(v);
  }
  return false;
}

// Walks the visible records top to bottom, reading every field; the record numbers seen.
std::vector<uint32_t> walk(engine::Table& t) {
  // keyCount counts what the current order and filter let through, so it may be below recordCount
  // but never above it.
  const uint32_t count = t.keyCount();
  FUZZ_CHECK(count <= t.recordCount());
  std::vector<uint32_t> seen;
  // The bound lets the loop collect at most count + 1 records, so a table that never reaches eof
  // ends the loop and fails the size check below.
  for (t.goTop(); !t.eof() && seen.size() <= count; t.skip()) {
    FUZZ_CHECK(t.recno() >= 1 && t.recno() <= t.recordCount());
    // Key positions count from 1 in walk order: the nth record seen must stand at position n.
    FUZZ_CHECK(t.keyPosition() == seen.size() + 1);
    for (size_t f = 0; f < t.fields().size(); ++f) {
      FUZZ_CHECK(hasType(t.read(static_cast<int>(f)), t.fields()[f].type));
    }
    seen.push_back(t.recno());
  }
  FUZZ_CHECK(seen.size() == count);
  FUZZ_CHECK(std::set<uint32_t>(seen.begin(), seen.end()).size() == seen.size());
  return seen;
}

// One value of each field type to write into an appended record; the empty Value is only reached
// by a type outside the switch.
expr::Value sampleValue(FieldType type) {
  switch (type) {
    case FieldType::Character:
    case FieldType::Memo:
      return std::string("nuevo");
    case FieldType::Numeric:
      return 42.0;
    case FieldType::Date:
      return expr::Date{20200101};
    case FieldType::Logical:
      return true;
  }
  return {};
}

void exercise(engine::Table& t) {
  const uint32_t records = t.recordCount();
  FUZZ_CHECK(!t.fields().empty());
  FUZZ_CHECK(t.data().rows == records);
  // Each input starts from an emptied scratch folder, so a freshly opened table finds no index
  // file and has no tags.
  FUZZ_CHECK(t.tags().empty());  // no index file was written
  FUZZ_CHECK(walk(t).size() == records);
  // At end-of-table every field reads as the empty value of its type.
  t.goBottom();
  // Skipping past the bottom record, or on an empty table, must leave the table at eof.
  t.skip();
  FUZZ_CHECK(t.eof());
  for (size_t f = 0; f < t.fields().size(); ++f) {
    FUZZ_CHECK(hasType(t.read(static_cast<int>(f)), t.fields()[f].type));
  }

  const expr::FieldInfo& first = t.fields()[0];
  const bool text = first.type == FieldType::Character || first.type == FieldType::Memo;
  // A false result is taken as success, as with the other engine calls here; the walk under the
  // filter must still hold, and clearing it brings every record back for the checks below.
  if (text && !t.setFilter("'A' $ Upper(" + first.name + ")")) {
    walk(t);
    t.clearFilter();
  }
  // A tag keyed by the first field itself becomes order 1; its walk must list every record once,
  // and neighbours must not decrease by their encoded index keys.
  if (!t.createTag(first.name, first.name)) {
    FUZZ_CHECK(t.order() == 1);
    const std::vector<uint32_t> order = walk(t);
    FUZZ_CHECK(order.size() == records);
    for (size_t i = 1; i < order.size(); ++i) {
      // Each pair is reached again by record number, since the walk has left the table at eof.
      t.goTo(order[i - 1]);
      const std::string before = engine::indexKey(t.read(0));
      t.goTo(order[i]);
      FUZZ_CHECK(before <= engine::indexKey(t.read(0)));
    }
  }
  // An appended record must take the next record number: with 5 records it becomes record 6.
  if (!t.readOnly() && !t.append()) {
    FUZZ_CHECK(t.recordCount() == records + 1);
    FUZZ_CHECK(t.recno() == records + 1);
    const expr::Value value = sampleValue(first.type);
    if (!t.write(0, value)) {
      const expr::Value back = t.read(0);
      // A text field narrower than "nuevo" keeps only its first width characters (a negative width
      // counts as zero), and padding may follow them.
      if (text) {
        FUZZ_CHECK(std::get<std::string>(back).starts_with(
            expr::utf8Left("nuevo", static_cast<size_t>(std::max(first.width, 0)))));
      } else {
        FUZZ_CHECK(back == value);
      }
    }
    walk(t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir dir;
  // Removing the previous input's files keeps its index file from meeting this input's table.
  dir.clear();
  const std::string path = dir.file("t.adt");
  fuzz::spit(path, std::string_view(reinterpret_cast<const char*>(data), size));

  engine::Error error;
  auto table = engine::Table::open(path, {}, &error);
  if (!table) {
    // A refused file must come with an error number other than kOk and a text.
    FUZZ_CHECK(error.number != engine::kOk && !error.text.empty());
    return 0;
  }
  exercise(*table);
  table.reset();
  // Whatever the writes did, opening again is answered, not crashed on.
  table = engine::Table::open(path, {}, &error);
  // The reopened table is walked only if it opens; refusing it is allowed.
  if (table) walk(*table);
  return 0;
}
