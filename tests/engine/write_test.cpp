// Writing: field types, widths, transactions, durability and other writers.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace quarvel::engine::test {
namespace {

// There is one field per type. The memo is declared with width 10, yet the round-trip test stores
// and reads back longer text in it.
const std::vector<FieldInfo> kAllTypes = {
    {"code", FieldType::Character, 10, 0}, {"price", FieldType::Numeric, 10, 2},
    {"since", FieldType::Date, 8, 0},      {"active", FieldType::Logical, 1, 0},
    {"notes", FieldType::Memo, 10, 0},
};

std::string storedText(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* p = sqlite3_column_text(s, 0);
    out = p ? reinterpret_cast<const char*>(p) : "<null>";
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

TEST(WriteTest, RoundTripPadsCutsAndKeepsTypes) {
  TempDir dir;
  ASSERT_FALSE(Table::create(dir.file("all.adt"), kAllTypes));
  {
    // Create used "all.adt" and this opens "all", so the test expects open to find the same file
    // without the extension.
    auto t = openOk(dir.file("all"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->recordCount(), 0u);
    ASSERT_EQ(t->fields().size(), 5u);
    EXPECT_EQ(t->fields()[1].decimals, 2);
    EXPECT_EQ(t->fields()[2].type, FieldType::Date);
    ASSERT_FALSE(t->append());
    EXPECT_EQ(t->recno(), 1u);
    // A blank record reads as the empty value of each type.
    EXPECT_EQ(text(t->read(0)), std::string(10, ' '));
    // A blank Numeric reads as 0.0, a blank Date as empty and a blank Logical as false.
    EXPECT_EQ(std::get<double>(t->read(1)), 0.0);
    EXPECT_TRUE(std::get<expr::Date>(t->read(2)).empty());
    EXPECT_FALSE(std::get<bool>(t->read(3)));
    // The cut counts characters, not bytes. Ñ and ú take two bytes each, yet the stored text keeps
    // ten characters, "Ñandúes de".
    ASSERT_FALSE(t->write(0, std::string("Ñandúes del río")));  // 15 characters into 10
    ASSERT_FALSE(t->write(1, 12.5));
    ASSERT_FALSE(t->write(2, expr::Date{20240229}));
    ASSERT_FALSE(t->write(3, true));
    ASSERT_FALSE(t->write(4, std::string("una nota más larga que diez")));
    ASSERT_FALSE(t->append());
    ASSERT_FALSE(t->write(0, std::string("ab")));
  }
  // The first table was destroyed with its block, so reopening shows that the values reached the
  // file.
  auto t = openOk(dir.file("all"));
  ASSERT_EQ(t->recordCount(), 2u);
  t->goTo(1);
  EXPECT_EQ(text(t->read(0)), "Ñandúes de");
  EXPECT_EQ(std::get<double>(t->read(1)), 12.5);
  EXPECT_EQ(std::get<expr::Date>(t->read(2)).ymd, 20240229);
  EXPECT_TRUE(std::get<bool>(t->read(3)));
  EXPECT_EQ(text(t->read(4)), "una nota más larga que diez");
  t->skip();
  EXPECT_EQ(text(t->read(0)), "ab        ");
  // A field number past the last field, or a negative one, reads as monostate instead of failing.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t->read(5)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t->read(-1)));
  // Stored without padding, dates as yyyymmdd.
  EXPECT_EQ(storedText(dir.file("all.adt"), "SELECT code FROM records WHERE recno = 2"), "ab");
  // The date is stored as the text of its yyyymmdd number.
  EXPECT_EQ(storedText(dir.file("all.adt"), "SELECT since FROM records WHERE recno = 1"),
            "20240229");
}

TEST(WriteTest, WrongTypesAreRefusedAndNothingIsStored) {
  TempDir dir;
  ASSERT_FALSE(Table::create(dir.file("all.adt"), kAllTypes));
  auto t = openOk(dir.file("all"));
  ASSERT_FALSE(t->append());
  ASSERT_FALSE(t->write(0, std::string("keep")));
  struct Case {
    int field;
    expr::Value value;
  };
  // Each case pairs a field with a value of a type it does not take. Text is not converted to
  // numbers, dates or logicals, numbers are not converted to text or logicals, and monostate is
  // refused too.
  const Case cases[] = {
      {0, 5.0},
      {0, true},
      {0, expr::Date{20200101}},
      {1, std::string("5")},
      {1, true},
      {2, std::string("01/01/2020")},
      {3, 1.0},
      {3, std::string("T")},
      {4, 3.0},
      {0, std::monostate{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t->write(c.field, c.value).number, kDataType) << c.field;
  }
  // The earlier write survives every refused write, and field 1 keeps its blank value.
  EXPECT_EQ(trimmed(t->read(0)), "keep");
  EXPECT_EQ(std::get<double>(t->read(1)), 0.0);
  // Field numbers outside the record and writes at end-of-table store nothing, silently.
  EXPECT_FALSE(t->write(7, std::string("x")));
  // Skipping past the only record reaches end-of-table, which sets up the silent write below.
  t->skip();
  ASSERT_TRUE(t->eof());
  EXPECT_FALSE(t->write(0, std::string("lost")));
  // The write at end-of-table did not add a record.
  EXPECT_EQ(t->recordCount(), 1u);
  t->goTop();
  EXPECT_EQ(trimmed(t->read(0)), "keep");
}

TEST(WriteTest, AutocommitWritesAreDurableAtOnce) {
  TempDir dir;
  // makePeople commits, so the table is in autocommit from here, and each write and append should
  // reach the file before returning.
  auto t = makePeople(dir, {{"uno", 1}});
  ASSERT_TRUE(t);
  const std::string path = dir.file("people.adt");
  const std::string before = storedText(path, "SELECT value FROM meta WHERE key='generation'");
  t->goTop();
  ASSERT_FALSE(t->write(0, std::string("dos")));
  EXPECT_EQ(storedText(path, "SELECT name FROM records WHERE recno = 1"), "dos");
  // Besides the stored value, a write in autocommit changes the generation entry of the meta
  // table.
  EXPECT_NE(storedText(path, "SELECT value FROM meta WHERE key='generation'"), before);
  ASSERT_FALSE(t->append());
  EXPECT_EQ(storedText(path, "SELECT count(*) FROM records"), "2");
}

TEST(WriteTest, TransactionIsAllOrNothing) {
  TempDir dir;
  auto t = makePeople(dir, {{"uno", 1}});
  ASSERT_TRUE(t);
  const std::string path = dir.file("people.adt");
  ASSERT_FALSE(t->createTag("name", "name"));
  // From here only names containing 'o' are visible, so "tres" will be hidden while recordCount
  // still counts it.
  ASSERT_FALSE(t->setFilter("'o' $ name"));
  ASSERT_FALSE(t->begin());
  ASSERT_FALSE(t->append());
  ASSERT_FALSE(t->write(0, std::string("dos")));
  ASSERT_FALSE(t->append());
  ASSERT_FALSE(t->write(0, std::string("tres")));
  EXPECT_EQ(t->recordCount(), 3u);
  // "dos" comes before "uno" although it was added later, so the walk follows the name tag and not
  // the record numbers. recordCount is 3 while only two names are listed.
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"dos", "uno"}));
  t->rollback();
  EXPECT_EQ(t->recordCount(), 1u);
  // Rollback also drops the index keys added in the transaction, leaving one key for "uno".
  EXPECT_EQ(t->keyCount(), 1u);
  EXPECT_EQ(walk(*t), std::vector<std::string>{"uno"});
  // The filter is cleared so later walks and checks see every record.
  t->clearFilter();
  EXPECT_EQ(storedText(path, "SELECT count(*) FROM records"), "1");

  // This transaction mixes an append with an edit to an existing record, and commit must store
  // both.
  ASSERT_FALSE(t->begin());
  ASSERT_FALSE(t->append());
  ASSERT_FALSE(t->write(0, std::string("dos")));
  t->goTo(1);
  ASSERT_FALSE(t->write(0, std::string("primero")));
  ASSERT_FALSE(t->commit());
  EXPECT_EQ(storedText(path, "SELECT group_concat(name, ',') FROM records ORDER BY recno"),
            "primero,dos");
}

TEST(WriteTest, AppendWhileAnotherWriterHoldsTheLock) {
  TempDir dir;
  auto t = makePeople(dir, {{"uno", 1}});
  ASSERT_TRUE(t);
  t->goTop();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("people.adt").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock on the other connection and keeps it until the ROLLBACK
  // below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  Error e = t->append();
  // The failed append adds no record.
  EXPECT_EQ(e.number, kAppendLockFailed);
  EXPECT_EQ(t->recordCount(), 1u);
  EXPECT_EQ(t->recno(), 1u);  // the previous record stays current
  // Writes also need the lock and are refused, while the read shows the record unchanged.
  EXPECT_EQ(t->write(0, std::string("x")).number, kLockRequired);
  EXPECT_EQ(trimmed(t->read(0)), "uno");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Once the other connection has let go, the same append succeeds.
  EXPECT_FALSE(t->append());
  EXPECT_EQ(t->recordCount(), 2u);
}

// A reader elsewhere that keeps its read open past the busy timeout keeps the commit out:
// that is the same lock conflict as a writer holding the lock, not a write error.
TEST(WriteTest, CommitKeptOutByAReaderIsALockConflict) {
  TempDir dir;
  auto t = makePeople(dir, {{"uno", 1}});
  ASSERT_TRUE(t);
  t->goTop();
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("people.adt").c_str(), &reader), SQLITE_OK);
  sqlite3_stmt* open = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT name FROM records", -1, &open, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(open), SQLITE_ROW);  // the read stays open: a shared lock
  // An open read elsewhere makes append fail with the same error as a held write lock.
  EXPECT_EQ(t->append().number, kAppendLockFailed);
  EXPECT_EQ(t->recordCount(), 1u);
  Error e = t->write(0, std::string("dos"));
  EXPECT_EQ(e.number, kLockRequired);
  EXPECT_EQ(e.osCode, 32);
  EXPECT_EQ(trimmed(t->read(0)), "uno");
  sqlite3_finalize(open);
  sqlite3_close(reader);
  // The refused write left nothing on disk: only "uno" is stored.
  EXPECT_EQ(storedText(dir.file("people.adt"), "SELECT group_concat(name) FROM records"), "uno");
}

TEST(WriteTest, ReaderInAnotherProcessWhileAWriterLoads) {
  TempDir dir;
  { makePeople(dir, {{"uno", 1}}); }
  // The table from makePeople was released with its block before fork, so parent and child each
  // open their own.
  const std::string path = dir.file("people.adt");
  int ready[2];
  // Over the pipe the child tells the parent that the load is half done, and the parent blocks in
  // read until then.
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer: a long load in one transaction, reported half way through.
    close(ready[0]);
    // The child ignores gtest macros and reports only through its exit status, which the parent
    // checks with waitpid.
    Error e;
    auto t = Table::open(path, {}, &e);
    bool ok = t && !t->begin();
    for (int i = 0; ok && i < 3000; ++i) {
      ok = !t->append() && !t->write(0, std::string("fila")) && !t->write(1, double(i));
      // The byte is sent after the 1501st append, while the transaction is still open.
      if (i == 1500) ok = ok && write(ready[1], "x", 1) == 1;
    }
    // Holding the transaction open a while longer gives the parent's reads time to run before the
    // commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ok = ok && !t->commit();
    t.reset();
    _exit(ok ? 0 : 1);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  for (int i = 0; i < 5; ++i) {
    Error e;
    auto t = Table::open(path, {}, &e);
    ASSERT_TRUE(t) << e.text;
    // A reader sees either the single committed record or all 3001, never part of the load.
    EXPECT_TRUE(t->recordCount() == 1u || t->recordCount() == 3001u) << t->recordCount();
    t->goTop();
    EXPECT_EQ(trimmed(t->read(0)), "uno");
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto t = openOk(path);
  // After the child's commit every appended row is there: 1 + 3000 = 3001.
  EXPECT_EQ(t->recordCount(), 3001u);
}

TEST(WriteTest, CommittedLoadWritesAnIndexInStepWithTheTable) {
  TempDir dir;
  {
    auto t = makePeople(dir, {{"mango", 1}, {"kiwi", 2}});
    ASSERT_FALSE(t->createTag("name", "name"));
    ASSERT_FALSE(t->begin());
    for (const char* name : {"uva", "fresa", "anona"}) {
      ASSERT_FALSE(t->append());
      ASSERT_FALSE(t->write(0, std::string(name)));
    }
    ASSERT_FALSE(t->commit());
    // The index file is captured right after commit and compared again after the table is
    // destroyed. If they are equal, closing wrote nothing more, so commit had already made the
    // index current.
    const std::string index = slurp(dir.file("people.adi"));
    t.reset();
    EXPECT_EQ(slurp(dir.file("people.adi")), index) << "index was not current after commit";
  }
  auto t = openOk(dir.file("people"));
  // Order 1 is the name tag created above, so the walk lists all five names sorted.
  t->setOrder(1);
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"anona", "fresa", "kiwi", "mango", "uva"}));
}

}  // namespace
}  // namespace quarvel::engine::test
