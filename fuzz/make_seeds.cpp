// Writes the binary seeds of the table and index targets (corpus/table, corpus/index): the
// fixed table and its index file, and a few variations, made small.
// Usage: fuzz_seeds <corpus folder>

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "engine/table.h"
#include "fuzz_support.h"

namespace {

using namespace quarvel;

bool sql(const std::string& path, const char* statements) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

bool copyCompacted(const std::string& from, const std::string& to) {
  fuzz::spit(to, fuzz::slurp(from));
  return fuzz::compact(to);
}

bool makeSeeds(const fuzz::ScratchDir& scratch, const std::string& corpus) {
  const std::string tables = corpus + "/table/", indexes = corpus + "/index/";
  fuzz::fs::create_directories(tables);
  fuzz::fs::create_directories(indexes);

  // The fixed table, with and without its index, as the index target builds it.
  const std::string sample = scratch.file("sample.adt");
  if (!fuzz::makeSampleTable(sample)) return false;
  const std::string index = scratch.file("sample.adi");
  bool ok =
      copyCompacted(sample, tables + "sample.adt") && copyCompacted(index, indexes + "sound.adi");
  // An index of an older state of the table, and one with a tag that no longer compiles.
  auto variant = [&](const char* name, const char* change) {
    const std::string file = scratch.file(name);
    fuzz::spit(file, fuzz::slurp(index));
    return sql(file, change) && copyCompacted(file, indexes + name);
  };
  ok = ok && variant("stale.adi", "UPDATE meta SET value = value - 1 WHERE key = 'generation'");
  ok = ok && variant("badtag.adi", "UPDATE tags SET expr = 'nosuchfield' WHERE pos = 2");

  // An empty table, and a table of one text field.
  const std::string empty = scratch.file("empty.adt");
  ok = ok && !engine::Table::create(empty, fuzz::sampleFields()) &&
       copyCompacted(empty, tables + "empty.adt");
  const std::string tiny = scratch.file("tiny.adt");
  ok = ok && !engine::Table::create(tiny, {{"nombre", expr::FieldType::Character, 5, 0}});
  if (ok) {
    engine::Error e;
    auto t = engine::Table::open(tiny, {}, &e);
    ok = t && !t->append() && !t->write(0, std::string("uno")) && !t->append() &&
         !t->write(0, std::string("dos"));
  }
  ok = ok && copyCompacted(tiny, tables + "tiny.adt");
  // Files another program changed: a record numbered far away, field widths out of range.
  auto tableVariant = [&](const char* name, const char* change) {
    const std::string file = scratch.file(name);
    fuzz::spit(file, fuzz::slurp(tiny));
    return sql(file, change) && copyCompacted(file, tables + name);
  };
  return ok &&
         tableVariant("far_recno.adt",
                      "INSERT INTO records(recno, nombre) VALUES(4000000000000, 'lejos')") &&
         tableVariant("huge_width.adt", "UPDATE fields SET width = 2000000000") &&
         tableVariant("negative_width.adt", "UPDATE fields SET width = -5");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fuzz::ScratchDir scratch;
  if (!makeSeeds(scratch, argv[1])) {
    std::fprintf(stderr, "could not write the seeds\n");
    return 1;
  }
  return 0;
}
