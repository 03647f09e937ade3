/*
 * Tests for the shared catalog storage object `db()` and the catalog open functions, each run
 * against a fresh temporary folder. The fixture resets `db()`, points it at that folder, and
 * builds catalog tables with known rows through `makeTable`. Tests then open catalogs and check
 * the index tags and active orders, moves in key order, filters, field writes and read-only
 * access. They also check the error records the handler receives. The handler's answers (Retry,
 * Default, Quit) decide whether an open is repeated, a fallback is tried or the program ends,
 * which these tests catch as `ProgramEnded`.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "engine/table.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

using catalog::Answer;
using catalog::db;
using test::ErrorLog;
using test::ProgramEnded;
using test::TempDir;

// Every test starts with nothing open in `db()` and its directory set to this test's own folder,
// so bare aliases such as "CatBancos" resolve to files made here.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `db()` is one object shared by all tests, so it is reset before the directory is set,
    // keeping tables from an earlier test out of this one.
    db().reset();
    db().setDirectory(dir.path().string());
  }
  // TearDown runs before the fixture's members are destroyed, so `db()` lets go of its tables
  // before `dir` removes their folder.
  void TearDown() override { db().reset(); }

  // Creates a catalog table with the given (key, name) rows in its first two fields.
  void makeTable(const catalog::CatalogDef& def,
                 const std::vector<std::pair<std::string, std::string>>& rows) {
    // Each table file is named after the catalog's `reopenName` with ".adt", inside the temporary
    // folder.
    std::string path = dir.file(std::string(def.reopenName) + ".adt");
    // An empty string from `createTableFile` means success; a fatal assertion here leaves only
    // this helper, not the whole test.
    ASSERT_EQ(catalog::createTableFile(def, path), "");
    ASSERT_TRUE(db().open(path));
    for (const auto& [key, name] : rows) {
      db().append();
      db().write(1, key);
      // Every catalog keeps its key in field 1; banks keep the name in field 3 and the others in
      // field 2. For example, "Zeta Banco" goes to field 3 of CatBancos.
      db().write(def.alias == std::string("CatBancos") ? 3 : 2, name);
    }
    // Closed after filling, so later opens through the catalog functions start from a closed
    // table.
    db().close();
  }

  // Rows are given out of key order so that the tests can tell which index order is active from
  // the first record.
  void makeAll() {
    makeTable(
        catalog::products(),
        {{"50131700", "Cebollas"}, {"10101501", "Gatos vivos"}, {"50131701", "CEBOLLA BLANCA"}});
    makeTable(catalog::units(),
              {{"KGM", "Kilogramo"}, {"H87", "Pieza"}, {"E48", "Unidad de servicio"}});
    makeTable(catalog::banks(),
              {{"002", "Zeta Banco"}, {"012", "Árbol Banco"}, {"014", "Banco Alfa"}});
  }

  // Reads, as text, the field named by the first entry of the current table's structure, which is
  // the key field in these catalogs.
  std::string key() { return db().readText(db().structure()[0].name); }

  TempDir dir;
  ErrorLog handler;
};

// On a first start only the .adt files exist, so `openCatalogs` must build each index file with
// three tags whose names double as their key expressions.
TEST_F(StorageTest, FirstStartBuildsEveryIndexFileWithItsTagsInOrder) {
  makeAll();
  catalog::openCatalogs();
  EXPECT_TRUE(handler.records.empty());
  EXPECT_EQ(db().alias(), "CatBancos");  // the last catalog opened stays current
  for (const catalog::CatalogDef* def : catalog::allCatalogs()) {
    EXPECT_TRUE(std::filesystem::exists(dir.file(def->indexFile))) << def->indexFile;
    // `aliased` runs the lambda with the named table current.
    db().aliased(def->alias, [&] {
      auto tags = db().table()->tags();
      ASSERT_EQ(tags.size(), 3u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tags[i].name, def->tags[i]);
        EXPECT_EQ(tags[i].keyExpression, def->tags[i]);
      }
      // Each catalog starts on its own `startOrder`, positioned on the first key (position 1).
      EXPECT_EQ(db().order(), def->startOrder);
      EXPECT_EQ(db().keyPosition(), 1u);
    });
  }
  // In key order 10101501 sorts before 50131700, and E48 sorts before H87 and KGM.
  db().aliased("CatProdS", [&] { EXPECT_EQ(key(), "10101501"); });
  db().aliased("CatUnids", [&] { EXPECT_EQ(key(), "E48"); });
  // Banks stand on order 3 (name); Spanish collation puts "Árbol" with the A's.
  db().aliased("CatBancos", [&] { EXPECT_EQ(key(), "012"); });
}

// A second `Table` opened with `exclusive` holds CatBancos.adt, so the first `db().open` fails as
// in use.
TEST_F(StorageTest, TableInUseByAnotherProgramIsNamedAndRetryOpensIt) {
  makeAll();
  engine::OpenOptions exclusive;
  exclusive.exclusive = true;
  engine::Error e;
  std::unique_ptr<engine::Table> other =
      engine::Table::open(dir.file("CatBancos.adt"), exclusive, &e);
  ASSERT_TRUE(other) << e.text;
  std::vector<std::string> seen;
  // The handler lets go of the exclusive table before answering Retry, so the repeated open
  // succeeds; Quit is answered only when the record offers no retry.
  catalog::setHandler([&](const catalog::ErrorRecord& r) {
    seen.push_back(r.description);
    other.reset();  // the other program lets go before the user retries
    return r.canRetry ? Answer::Retry : Answer::Quit;
  });
  EXPECT_TRUE(db().open("CatBancos"));
  // Exactly one record was seen, so the open succeeded on its second try.
  EXPECT_EQ(seen, std::vector<std::string>{"CatBancos.adt está en uso por otro programa"});
  // `aliased` passes back the lambda's value, here the 3 rows of banks.
  EXPECT_EQ(db().aliased("CatBancos", [] { return db().table()->recordCount(); }), 3u);
}

TEST_F(StorageTest, LaterStartUsesTheExistingIndexAsItIs) {
  makeAll();
  // An index with a single tag: order 3 at start finds no tag, so no order is active.
  ASSERT_TRUE(db().open(dir.file("CatBancos.adt")));
  // The index gets a single tag on the key field, so the banks' start order 3 has no tag to use.
  db().createTag("", "cvebanxico", "cvebanxico");
  db().close();
  // The index already exists, so it is opened as it is, not rebuilt: the count stays at one tag.
  catalog::openCatalog(catalog::banks());
  EXPECT_TRUE(handler.records.empty());
  EXPECT_EQ(db().table()->tags().size(), 1u);
  // Order 0 with `recno` 1 means the table sits on its first stored record, not on any key order.
  EXPECT_EQ(db().order(), 0);
  EXPECT_EQ(db().recno(), 1u);  // record-number order
}

// With neither table nor index, answering Default to the open error leads to a create call. That
// call fails with "Workarea not in use", offers neither retry nor default, and so ends the
// program.
TEST_F(StorageTest, MissingTableWithoutIndexEndsAtTheFirstCreateCall) {
  handler.answers = {Answer::Default};
  EXPECT_THROW(catalog::openCatalog(catalog::products()), ProgramEnded);
  ASSERT_EQ(handler.records.size(), 2u);
  const auto& open = handler.records[0];
  EXPECT_EQ(open.genCode, catalog::kEgOpen);
  EXPECT_EQ(open.subSystem, "ADSADT");
  EXPECT_EQ(open.subCode, engine::kFileNotFound);
  EXPECT_EQ(open.fileName, "CatProdS.adt");
  EXPECT_TRUE(open.canRetry);
  EXPECT_TRUE(open.canDefault);
  const auto& create = handler.records[1];
  EXPECT_EQ(create.genCode, catalog::kEgNoTable);
  EXPECT_EQ(create.description, "Workarea not in use");
  EXPECT_FALSE(create.canRetry);
  EXPECT_FALSE(create.canDefault);
  // The failed path leaves no table file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("CatProdS.adt")));
}

TEST_F(StorageTest, MissingTableWithIndexRaisesAliasDoesNotExistWithRetry) {
  makeAll();
  catalog::openCatalog(catalog::units());
  // Returns `db()` to the SetUp state while the units index built just above stays on disk.
  db().reset();
  db().setDirectory(dir.path().string());
  // Only the table moves away; its index file stays, which turns the second error into "Alias does
  // not exist".
  std::filesystem::rename(dir.file("CatUnids.adt"), dir.file("moved.adt"));
  // Default on the open error reaches the alias error, and Retry on that repeats it, producing a
  // third record of the same kind.
  handler.answers = {Answer::Default, Answer::Retry};
  EXPECT_THROW(catalog::openCatalog(catalog::units()), ProgramEnded);
  ASSERT_EQ(handler.records.size(), 3u);
  EXPECT_EQ(handler.records[1].genCode, catalog::kEgAlias);
  EXPECT_EQ(handler.records[1].description, "Alias does not exist");
  EXPECT_EQ(handler.records[1].operation, "CatUnids");
  EXPECT_TRUE(handler.records[1].canRetry);
  EXPECT_FALSE(handler.records[1].canDefault);
  EXPECT_EQ(handler.records[2].genCode, catalog::kEgAlias);  // retried, still missing
}

// The handler moves the file back before answering Retry, so the second attempt succeeds with one
// record logged.
TEST_F(StorageTest, RetryRepeatsTheOpen) {
  makeAll();
  std::filesystem::rename(dir.file("CatBancos.adt"), dir.file("away.adt"));
  // This replaces the fixture handler, so records are pushed by hand to keep the count checkable.
  catalog::setHandler([&](const catalog::ErrorRecord& r) {
    handler.records.push_back(r);
    std::filesystem::rename(dir.file("away.adt"), dir.file("CatBancos.adt"));
    return Answer::Retry;
  });
  catalog::openCatalog(catalog::banks());
  ASSERT_EQ(handler.records.size(), 1u);
  EXPECT_EQ(handler.records[0].genCode, catalog::kEgOpen);
  EXPECT_EQ(db().alias(), "CatBancos");
  // Order 3 is the banks' start order, which the successful retry reaches.
  EXPECT_EQ(db().order(), 3);
}

TEST_F(StorageTest, AliasedCallRestoresTheCurrentTableAndIgnoresLetterCase) {
  makeAll();
  catalog::openCatalogs();
  ASSERT_EQ(db().alias(), "CatBancos");
  // Alias lookup ignores letter case: "catprods" finds CatProdS, and the current table is
  // CatBancos again afterwards.
  uint32_t count = db().aliased("catprods", [] { return db().keyCount(); });
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(db().alias(), "CatBancos");
  db().select("CATUNIDS");
  EXPECT_EQ(db().alias(), "CatUnids");
  // Slots list the open tables in the order they were opened, each with its active order.
  auto slots = db().openSlots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].alias, "CatProdS");
  EXPECT_EQ(slots[2].order, 3);
}

TEST_F(StorageTest, SkipWithCountFollowsTheGridRules) {
  makeAll();
  catalog::openCatalog(catalog::products());  // clave order: 10101501, 50131700, 50131701
  struct Case {
    const char* name;
    uint32_t startPos;
    int64_t n;
    int64_t moved;
    uint32_t endPos;
  };
  // Moves stop at the first or last record instead of passing it, and the count actually moved is
  // returned. For example, from position 2 with n=5 only record 3 remains, so it moves 1 and ends
  // on 3.
  const Case cases[] = {
      {"forward within", 1, 2, 2, 3},
      {"forward past the end", 2, 5, 1, 3},
      {"backward within", 3, -1, -1, 2},
      {"backward past the top", 2, -9, -1, 1},
      {"zero", 2, 0, 0, 2},
  };
  for (const Case& c : cases) {
    db().goToKeyPosition(c.startPos);
    EXPECT_EQ(db().skipCount(c.n), c.moved) << c.name;
    EXPECT_EQ(db().keyPosition(), c.endPos) << c.name;
    EXPECT_FALSE(db().eof()) << c.name;
  }
  // No description contains "NADA", so `goTop` lands at end-of-table and no keys pass; clearing
  // the filter brings back all 3.
  db().setFilter("'NADA' $ descrip");
  db().goTop();
  EXPECT_TRUE(db().eof());
  EXPECT_EQ(db().keyCount(), 0u);
  db().clearFilter();
  EXPECT_EQ(db().keyCount(), 3u);
}

TEST_F(StorageTest, SkipWithCountOnAnEmptyTableMovesNothing) {
  // No rows given, so the table exists with zero records.
  makeTable(catalog::units(), {});
  catalog::openCatalog(catalog::units());
  // With no records, either direction moves nothing and returns 0.
  EXPECT_EQ(db().skipCount(5), 0);
  EXPECT_EQ(db().skipCount(-5), 0);
  EXPECT_EQ(db().keyCount(), 0u);
}

TEST_F(StorageTest, FilterTheEngineRefusesIsEvaluatedRecordByRecord) {
  makeAll();
  catalog::openCatalog(catalog::products());
  // A predicate keeping keys that start with 5.
  db().setFilter("::SlowFilter()", [] { return db().readText("clave").front() == '5'; });
  EXPECT_EQ(db().filterText(), "::SlowFilter()");
  EXPECT_EQ(db().keyCount(), 2u);
  db().goTop();
  EXPECT_EQ(key(), "50131700");
  // Both "Cebollas" and "CEBOLLA BLANCA" contain CEBOLLA once upper-cased, so 2 pass.
  db().setFilter("'CEBOLLA' $ Upper(descrip)");
  EXPECT_EQ(db().filterText(), "'CEBOLLA' $ Upper(descrip)");
  EXPECT_EQ(db().keyCount(), 2u);
}

TEST_F(StorageTest, FilterTextNeverReachesSql) {
  makeAll();
  catalog::openCatalog(catalog::products());
  // Each text is set as a filter, used by `goTop` and cleared. No error may reach the handler, and
  // a fresh open afterwards must still find all 3 records.
  for (const char* text : {"'x'; DROP TABLE records; --", "clave = ''; DELETE FROM records",
                           "' OR 1=1 --", "\"'\" $ descrip"}) {
    db().setFilter(text);
    db().goTop();
    db().clearFilter();
  }
  EXPECT_TRUE(handler.records.empty());
  // Reopening reads the count from the file rather than from the state of the table used above.
  db().reset();
  db().setDirectory(dir.path().string());
  catalog::openCatalog(catalog::products());
  EXPECT_EQ(db().keyCount(), 3u);
}

TEST_F(StorageTest, FieldWritesFollowTheFailureTable) {
  makeAll();
  catalog::openCatalog(catalog::products());
  db().goTop();
  // Field number 0, beyond the last, and at end-of-table: nothing stored, nothing reported.
  EXPECT_FALSE(db().write(0, std::string("x")).has_value());
  EXPECT_FALSE(db().write(99, std::string("x")).has_value());
  EXPECT_TRUE(handler.records.empty());
  // Text into the numeric id field: data type error, only ending is offered.
  handler.answers = {Answer::Default};
  EXPECT_THROW(db().write("id", std::string("abc")), ProgramEnded);
  ASSERT_EQ(handler.records.size(), 1u);
  EXPECT_EQ(handler.records[0].genCode, catalog::kEgDataType);
  EXPECT_EQ(handler.records[0].description, "Data type error");
  EXPECT_FALSE(handler.records[0].canRetry || handler.records[0].canDefault);
  // A long text is cut to the field width.
  auto stored = db().write("clave", std::string("1234567890"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(db().readText("clave"), "12345678");
  // Skipping one past the last record reaches end-of-table, where a write stores nothing and
  // reports nothing.
  db().goBottom();
  db().skip(1);
  ASSERT_TRUE(db().eof());
  EXPECT_FALSE(db().write("clave", std::string("x")).has_value());
}

TEST_F(StorageTest, ReadOnlyTableReadsAndFiltersButRefusesWrites) {
  makeAll();
  // Opened read-only; reading and filtering work, while `append` and `write` each log one
  // `kEgReadOnly` record and end the program.
  ASSERT_TRUE(db().open(dir.file("CatProdS.adt"), true, /*readOnly=*/true));
  db().setFilter("'CEBOLLA' $ Upper(descrip)");
  EXPECT_EQ(db().keyCount(), 2u);
  db().goTop();
  EXPECT_THROW(db().append(), ProgramEnded);
  EXPECT_THROW(db().write("clave", std::string("1")), ProgramEnded);
  ASSERT_EQ(handler.records.size(), 2u);
  for (const auto& r : handler.records) {
    EXPECT_EQ(r.genCode, catalog::kEgReadOnly);
    EXPECT_EQ(r.description, "Write not allowed");
  }
}

// A routine of the program whose second operation fails; `line` is set to the failing call's.
void failsOnItsSecondCall(unsigned* line) {
  // Pushes this routine onto the catalog call stack so failures inside it name it with the failing
  // line.
  QUARVEL_ROUTINE();
  db().closeAll();
  *line = __LINE__ + 1;
  // After `closeAll` no table is open, so this call fails and ends the program.
  db().goTop();  // no table is open
}

TEST_F(StorageTest, CallStackGivesTheLineOfTheFailingCall) {
  unsigned line = 0;
  EXPECT_THROW(failsOnItsSecondCall(&line), ProgramEnded);
  ASSERT_EQ(handler.records.size(), 1u);
  ASSERT_FALSE(handler.records[0].callStack.empty());
  // The innermost entry reads "failsOnItsSecondCall(" followed by the line of the `goTop` call and
  // ")".
  EXPECT_EQ(handler.records[0].callStack[0], "failsOnItsSecondCall(" + std::to_string(line) + ")");
  // The routine left the stack as the end of the program unwound it.
  EXPECT_TRUE(catalog::callStack().empty());
}

TEST_F(StorageTest, CallStackNamesTheProgramsRoutines) {
  handler.answers = {Answer::Default};
  // With no table files in the folder, the first failure happens inside `openCatalog` as called
  // from `openCatalogs`.
  EXPECT_THROW(catalog::openCatalogs(), ProgramEnded);
  ASSERT_FALSE(handler.records.empty());
  const auto& stack = handler.records[0].callStack;
  ASSERT_GE(stack.size(), 2u);
  // `rfind(prefix, 0) == 0` checks that the entry starts with the prefix; the innermost routine
  // comes first.
  EXPECT_EQ(stack[0].rfind("openCatalog(", 0), 0u) << stack[0];
  EXPECT_EQ(stack[1].rfind("openCatalogs(", 0), 0u) << stack[1];
}

}  // namespace
}  // namespace quarvel
