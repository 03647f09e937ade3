// A sound table with an index file made of arbitrary bytes: the table always opens, every
// order lists each record once, a rebuilt index is in key order, and the next open sees
// the same tags in the same order.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/keys.h"
#include "engine/table.h"
#include "expr/expr.h"
#include "fuzz_support.h"

namespace {

using namespace quarvel;

struct Fixture {
  fuzz::ScratchDir dir;
  std::string table;  // bytes of the sound table file
  // The table file is written once; every input checks that it stays as it was.
  Fixture() {
    if (!fuzz::makeSampleTable(dir.file("t.adt"))) {
      fuzz::fail("makeSampleTable", __FILE__, __LINE__);
    }
    table = fuzz::slurp(dir.file("t.adt"));
  }
};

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
