// A sound table with an index file made of arbitrary bytes. Read on its own, the index file
// is never written and what it calls sound lists each record once under every tag. Under
// the table, the table always opens, every order lists each record once, a rebuilt index is
// in key order, and the next open sees the same tags in the same order.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "engine/identity.h"
#include "engine/index_file.h"
#include "engine/keys.h"
#include "engine/table.h"
#include "expr/expr.h"
#include "fuzz_support.h"

namespace {

using namespace quarvel;

// The generation the table file holds, as the index file records it.
int64_t tableGeneration(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  int64_t generation = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'generation'", -1, &s, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    generation = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return generation;
}

struct Fixture {
  fuzz::ScratchDir dir;
  std::string table;  // bytes of the sound table file
  std::vector<expr::FieldInfo> fields;
  expr::Dataset data;
  int64_t generation = -1;
  std::string fingerprint;  // of the sample's records, as the table states it to its index
  // The table file is written once; every input checks that it stays as it was.
  Fixture() {
    if (!fuzz::makeSampleTable(dir.file("t.adt"))) {
      fuzz::fail("makeSampleTable", __FILE__, __LINE__);
    }
    table = fuzz::slurp(dir.file("t.adt"));
    engine::Error error;
    auto t = engine::Table::open(dir.file("t.adt"), {}, &error);
    if (!t) fuzz::fail("open", __FILE__, __LINE__);
    fields = t->fields();
    data = t->data();
    generation = tableGeneration(dir.file("t.adt"));
    std::vector<int64_t> recnos(data.rows);
    std::iota(recnos.begin(), recnos.end(), int64_t{1});
    fingerprint = engine::fingerprintText(engine::contentFingerprint(data, recnos));
    // The index the sample table wrote must read as sound, or the direct reads prove little.
    std::vector<engine::Tag> tags;
    engine::TagDefinitions definitions;
    if (engine::IndexFile(t->indexPath()).read(indexed(), &tags, &definitions) !=
            engine::IndexFile::State::Sound ||
        tags.size() != 2) {
      fuzz::fail("sound index", __FILE__, __LINE__);
    }
  }
  engine::IndexedTable indexed() const {
    return {fields, data, generation, fingerprint, generation};
  }
};

// The index file read on its own, as a table opening reads it.
void readDirectly(const Fixture& fixture, const std::string& index, std::string_view bytes) {
  std::vector<engine::Tag> tags;
  engine::TagDefinitions definitions;
  const auto state = engine::IndexFile(index).read(fixture.indexed(), &tags, &definitions);
  if (state == engine::IndexFile::State::Sound) {
    FUZZ_CHECK(tags.size() == definitions.size());
    for (const engine::Tag& t : tags) {
      FUZZ_CHECK(t.order.size() == fixture.data.rows);
      FUZZ_CHECK(std::set<uint32_t>(t.order.begin(), t.order.end()).size() == t.order.size());
    }
  }
  FUZZ_CHECK(fuzz::slurp(index) == bytes);  // reading never writes
}

struct Snapshot {
  std::vector<engine::TagInfo> tags;
  std::vector<std::vector<uint32_t>> orders;
};

std::vector<uint32_t> walk(engine::Table& t) {
  std::vector<uint32_t> seen;
  for (t.goTop(); !t.eof() && seen.size() <= t.recordCount(); t.skip()) seen.push_back(t.recno());
  FUZZ_CHECK(seen.size() == t.recordCount());
  FUZZ_CHECK(std::set<uint32_t>(seen.begin(), seen.end()).size() == seen.size());
  return seen;
}

Snapshot snapshot(engine::Table& t) {
  Snapshot s;
  s.tags = t.tags();
  for (size_t i = 0; i < s.tags.size(); ++i) {
    t.setOrder(static_cast<int>(i) + 1);
    FUZZ_CHECK(t.order() == static_cast<int>(i) + 1);
    s.orders.push_back(walk(t));
  }
  return s;
}

// Each order ascending by its key, ties by record number.
void checkSorted(const engine::Table& t, const Snapshot& s) {
  for (size_t i = 0; i < s.tags.size(); ++i) {
    auto key = expr::Compiled::compile(s.tags[i].keyExpression, t.fields());
    FUZZ_CHECK(key.has_value());
    const auto& order = s.orders[i];
    for (size_t k = 1; k < order.size(); ++k) {
      const std::string a = engine::indexKey(key->eval(t.data(), order[k - 1] - 1));
      const std::string b = engine::indexKey(key->eval(t.data(), order[k] - 1));
      FUZZ_CHECK(a < b || (a == b && order[k - 1] < order[k]));
    }
  }
}

bool sameTags(const std::vector<engine::TagInfo>& a, const std::vector<engine::TagInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].keyExpression != b[i].keyExpression) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = fixture.dir.file("t.adt");
  const std::string index = fixture.dir.file("t.adi");
  fuzz::fs::remove(index + "-journal");
  fuzz::spit(index, bytes);
  readDirectly(fixture, index, bytes);

  engine::Error error;
  auto table = engine::Table::open(path, {}, &error);
  FUZZ_CHECK(table != nullptr);  // an index file never keeps its table from opening
  FUZZ_CHECK(table->recordCount() == fuzz::sampleRows().size());
  const Snapshot first = snapshot(*table);
  if (fuzz::slurp(index) != bytes) checkSorted(*table, first);
  table.reset();

  table = engine::Table::open(path, {}, &error);
  FUZZ_CHECK(table != nullptr);
  const Snapshot second = snapshot(*table);
  FUZZ_CHECK(sameTags(first.tags, second.tags));
  FUZZ_CHECK(first.orders == second.orders);
  FUZZ_CHECK(fuzz::slurp(path) == fixture.table);  // the table itself is never written
  return 0;
}
