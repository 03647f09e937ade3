// Opening table files: bad input, index files (missing, damaged, stale), read-only, sharing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "test_support.h"

namespace quarvel::engine::test {
namespace {

const std::vector<std::pair<std::string, double>> kRows = {
    {"delta", 4}, {"alfa", 1}, {"charlie", 3}, {"bravo", 2}};

std::vector<std::string> folderListing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A valid table file cut short, or any other bytes, must be refused without being touched.
TEST(OpenTest, BadFilesGiveTheirErrorAndStayUnchanged) {
  TempDir dir;
  { makePeople(dir, kRows, "good.adt"); }
  const std::string good = slurp(dir.file("good.adt"));
  ASSERT_GT(good.size(), 4096u);

  std::string otherDb;
  {
    TempDir scratch;
    rawSql(scratch.file("other.db"), "CREATE TABLE t(a); INSERT INTO t VALUES(1);");
    otherDb = slurp(scratch.file("other.db"));
  }
  std::string badVersion = good;
  badVersion[63] = 9;  // user_version, big-endian at offset 60

  struct Case {
    const char* name;
    std::string bytes;
    int error;
  };
  const Case cases[] = {
      {"empty.adt", "", kNotATable},
      {"text.adt", "clave,descripcion\n01010101,No existe en el catálogo\n", kNotATable},
      {"short.adt", "SQLite format 3", kNotATable},
      {"other.adt", otherDb, kNotATable},
      {"truncated.adt", good.substr(0, good.size() / 2), kTableDamaged},
      {"version.adt", badVersion, kBadVersion},
  };
  for (const Case& c : cases) {
    spit(dir.file(c.name), c.bytes);
    const auto before = folderListing(dir.path());
    Error e;
    auto t = Table::open(dir.file(c.name), {}, &e);
    EXPECT_FALSE(t) << c.name;
    EXPECT_EQ(e.number, c.error) << c.name << ": " << e.text;
    EXPECT_FALSE(e.text.empty());
    EXPECT_EQ(slurp(dir.file(c.name)), c.bytes) << c.name;
    EXPECT_EQ(folderListing(dir.path()), before) << c.name << " left files behind";
  }
}

TEST(OpenTest, MissingFile) {
  TempDir dir;
  Error e;
  EXPECT_FALSE(Table::open(dir.file("nothere"), {}, &e));
  EXPECT_EQ(e.number, kFileNotFound);
  EXPECT_EQ(e.osCode, ENOENT);
  EXPECT_NE(e.text.find("File not found"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.file("nothere.adt")));
  EXPECT_FALSE(fs::exists(dir.file("nothere")));
}

TEST(OpenTest, NameWithoutExtensionGetsAdt) {
  TempDir dir;
  { makePeople(dir, kRows, "Cat.adt"); }
  auto t = openOk(dir.file("Cat"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->path(), dir.file("Cat.adt"));
  EXPECT_EQ(t->indexPath(), dir.file("Cat.adi"));
  EXPECT_EQ(t->alias(), "Cat");
  EXPECT_EQ(t->recordCount(), 4u);
  EXPECT_EQ(t->fieldIndex("NAME"), 0);
  EXPECT_EQ(t->fieldIndex("Age"), 1);
  EXPECT_EQ(t->fieldIndex("none"), -1);
}

TEST(OpenTest, CreateRefusesExistingFilesAndBadFields) {
  TempDir dir;
  { makePeople(dir, kRows); }
  const std::string before = slurp(dir.file("people.adt"));
  EXPECT_EQ(Table::create(dir.file("people.adt"), {{"a", FieldType::Character, 5, 0}}).number,
            kFileExists);
  EXPECT_EQ(slurp(dir.file("people.adt")), before);
  const std::vector<std::vector<FieldInfo>> bad = {
      {},
      {{"1abc", FieldType::Character, 5, 0}},
      {{"a b", FieldType::Character, 5, 0}},
      {{"x\"; DROP TABLE fields; --", FieldType::Character, 5, 0}},
      {{std::string(33, 'a'), FieldType::Character, 5, 0}},
      {{"recno", FieldType::Numeric, 5, 0}},
      {{"a", FieldType::Character, 5, 0}, {"A", FieldType::Numeric, 5, 0}},
      {{"a", FieldType::Character, 0, 0}},
      {{"a", static_cast<FieldType>('X'), 5, 0}},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    std::string path = dir.file("bad" + std::to_string(i) + ".adt");
    EXPECT_EQ(Table::create(path, bad[i]).number, kBadFieldDefinition) << i;
    EXPECT_FALSE(fs::exists(path)) << i;
  }
}

// Field definitions read from a file are checked as create checks them: a width out of
// range would be read back as a text of that many blanks.
TEST(OpenTest, FieldDefinitionsOutOfRangeAreRefused) {
  TempDir dir;
  { makePeople(dir, kRows, "good.adt"); }
  const std::string good = slurp(dir.file("good.adt"));
  const char* changes[] = {
      "UPDATE fields SET width = 2000000000 WHERE name = 'name'",
      "UPDATE fields SET width = 4294967306 WHERE name = 'name'",  // 10 once cut to 32 bits
      "UPDATE fields SET width = -5 WHERE name = 'name'",
      "UPDATE fields SET width = 0 WHERE name = 'name'",
      "UPDATE fields SET decimals = -1 WHERE name = 'age'",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    spit(dir.file("t.adt"), good);
    rawSql(dir.file("t.adt"), change);
    const std::string bytes = slurp(dir.file("t.adt"));
    Error e;
    EXPECT_FALSE(Table::open(dir.file("t.adt"), {}, &e));
    EXPECT_EQ(e.number, kNotATable) << e.text;
    EXPECT_TRUE(slurp(dir.file("t.adt")) == bytes);
  }
  EXPECT_FALSE(Table::create(dir.file("widest.adt"), {{"a", FieldType::Character, 65535, 0}}));
  EXPECT_EQ(Table::create(dir.file("wider.adt"), {{"a", FieldType::Character, 65536, 0}}).number,
            kBadFieldDefinition);
}

// Another program may give a record any number; the table holds its records, not a range.
TEST(OpenTest, RecordNumbersFarApartFromAnotherProgram) {
  TempDir dir;
  { makePeople(dir, kRows); }
  rawSql(dir.file("people.adt"),
         "INSERT INTO records(recno, name, age) VALUES(4000000000000, 'zulu', 5)");
  auto t = openOk(dir.file("people"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->recordCount(), 5u);
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"delta", "alfa", "charlie", "bravo", "zulu"}));
}

TEST(IndexFileTest, WrittenIndexIsReusedUnchanged) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
    ASSERT_FALSE(t->createTag("age", "age"));
  }
  ASSERT_TRUE(fs::exists(dir.file("people.adi")));
  const std::string index = slurp(dir.file("people.adi"));
  auto t = openOk(dir.file("people"));
  ASSERT_EQ(t->tags().size(), 2u);
  EXPECT_EQ(t->order(), 0);
  t->setOrder(1);
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
  t.reset();
  EXPECT_EQ(slurp(dir.file("people.adi")), index);
}

TEST(IndexFileTest, NoIndexFileMeansNoTags) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
  }
  fs::remove(dir.file("people.adi"));
  auto t = openOk(dir.file("people"));
  EXPECT_TRUE(t->tags().empty());
  t->setOrder(1);
  EXPECT_EQ(t->order(), 0);
}

// Table files written by earlier versions keep a copy of their tag list, which is still
// read to rebuild an index whose own list is lost; the engine no longer writes it.
void writeOlderTagCopy(const TempDir& dir, const std::vector<std::string>& tags) {
  std::string sql = "DELETE FROM tags;";
  for (size_t i = 0; i < tags.size(); ++i) {
    sql += " INSERT INTO tags(pos, name, expr) VALUES(" + std::to_string(i + 1) + ", '" + tags[i] +
           "', '" + tags[i] + "');";
  }
  rawSql(dir.file("people.adt"), sql);
}

// However the index file is broken, the tags come back in their order and are current.
TEST(IndexFileTest, DamagedIndexIsRebuilt) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> damage;
  };
  const Case cases[] = {
      {"empty", [](const std::string&) { return std::string(); }},
      {"not sqlite", [](const std::string&) { return std::string(5000, 'x'); }},
      {"truncated", [](const std::string& b) { return b.substr(0, b.size() / 2); }},
      {"zeroed middle",
       [](const std::string& b) {
         std::string s = b;
         std::fill(s.begin() + 4096, s.end(), '\0');
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      auto t = makePeople(dir, kRows);
      ASSERT_FALSE(t->createTag("age", "age"));
      ASSERT_FALSE(t->createTag("name", "name"));
    }
    writeOlderTagCopy(dir, {"age", "name"});
    const std::string good = slurp(dir.file("people.adi"));
    ASSERT_GT(good.size(), 4096u);
    spit(dir.file("people.adi"), c.damage(good));
    {
      auto t = openOk(dir.file("people"));
      ASSERT_TRUE(t);
      ASSERT_EQ(t->tags().size(), 2u);
      EXPECT_EQ(t->tags()[0].name, "age");
      t->setOrder(2);
      EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
    }
    // The rebuilt file is sound: the next open uses it as it is.
    const std::string rebuilt = slurp(dir.file("people.adi"));
    auto t = openOk(dir.file("people"));
    EXPECT_EQ(t->tags().size(), 2u);
    t.reset();
    EXPECT_EQ(slurp(dir.file("people.adi")), rebuilt);
  }
}

TEST(IndexFileTest, IndexOlderThanTableIsRebuiltNeverUsedStale) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
  }
  // Another program renames a record and adds one.
  rawSql(dir.file("people.adt"),
         "UPDATE records SET name = 'zulu' WHERE name = 'alfa';"
         "INSERT INTO records(name, age) VALUES('aaron', 9);");
  {
    auto t = openOk(dir.file("people"));
    ASSERT_EQ(t->recordCount(), 5u);
    t->setOrder(1);
    EXPECT_EQ(walk(*t), (std::vector<std::string>{"aaron", "bravo", "charlie", "delta", "zulu"}));
  }
  // A change that keeps the record count and the order is still detected.
  rawSql(dir.file("people.adt"), "UPDATE records SET name = 'omega' WHERE name = 'aaron';");
  auto t = openOk(dir.file("people"));
  t->setOrder(1);
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"bravo", "charlie", "delta", "omega", "zulu"}));
}

TEST(IndexFileTest, DamagedIndexWithoutDefinitionsUsesTheTableCopy) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
  }
  writeOlderTagCopy(dir, {"name"});
  spit(dir.file("people.adi"), "garbage");
  auto t = openOk(dir.file("people"));
  ASSERT_EQ(t->tags().size(), 1u);
  t->setOrder(1);
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
}

// Building, rebuilding and extending the index leaves the table file as it was: its bytes
// and its modification time.
TEST(IndexFileTest, IndexWorkWritesNoTableFile) {
  TempDir dir;
  { makePeople(dir, kRows); }
  auto state = [&] {
    struct stat st {};
    ::stat(dir.file("people.adt").c_str(), &st);
    return std::pair(slurp(dir.file("people.adt")),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  };
  const auto before = state();
  {
    auto t = openOk(dir.file("people"));
    ASSERT_FALSE(t->createTag("name", "name"));
    ASSERT_FALSE(t->createTag("age", "age"));
  }
  spit(dir.file("people.adi"), "garbage");
  { auto t = openOk(dir.file("people")); }
  fs::remove(dir.file("people.adi"));
  {
    auto t = openOk(dir.file("people"));
    ASSERT_FALSE(t->createTag("upper", "Upper(name)"));
  }
  EXPECT_EQ(state(), before);
}

// An index that cannot be read because another process holds its lock may be sound and
// may be being written: it is left alone, and the tags come from the table's copy.
TEST(IndexFileTest, LockedIndexIsLeftAlone) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
  }
  writeOlderTagCopy(dir, {"name"});
  const std::string index = slurp(dir.file("people.adi"));
  auto inode = [&] {
    struct stat st {};
    return ::stat(dir.file("people.adi").c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("people.adi").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    auto t = openOk(dir.file("people"));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->tags().size(), 1u);
    t->setOrder(1);
    EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(inode(), before) << "the index file was replaced";
  EXPECT_TRUE(slurp(dir.file("people.adi")) == index) << "the index file changed";
}

// Two connections building tags in one index file (as two processes building a missing
// index at once): each write keeps what the other added, so the file stays complete and
// current.
TEST(IndexFileTest, TwoWritersOfOneIndexKeepEachOthersTags) {
  TempDir dir;
  { makePeople(dir, kRows); }
  auto a = openOk(dir.file("people"));
  auto b = openOk(dir.file("people"));
  ASSERT_TRUE(a && b);
  ASSERT_FALSE(a->createTag("name", "name"));
  ASSERT_FALSE(a->createTag("age", "age"));
  ASSERT_FALSE(b->createTag("name", "name"));
  EXPECT_EQ(b->tags().size(), 2u);  // took on the tag the other added
  ASSERT_FALSE(a->createTag("upper", "Upper(name)"));
  a.reset();
  b.reset();
  const std::string index = slurp(dir.file("people.adi"));
  {
    auto t = openOk(dir.file("people"));
    ASSERT_EQ(t->tags().size(), 3u);
    t->setOrder(2);
    EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
  }
  EXPECT_TRUE(slurp(dir.file("people.adi")) == index) << "the index file was not sound";
}

// An index file another connection is creating (empty, its write lock held) looks damaged
// from outside; it is not replaced under the writer.
TEST(IndexFileTest, IndexBeingWrittenElsewhereIsNotReplaced) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
  }
  writeOlderTagCopy(dir, {"name"});
  fs::remove(dir.file("people.adi"));
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("people.adi").c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("people.adi").c_str(), &before), 0);
  {
    auto t = openOk(dir.file("people"));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->tags().size(), 1u);  // from the table's copy
    t->setOrder(1);
    EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
  }
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("people.adi").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced under its writer";
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

// A damaged index with no definitions left anywhere is removed, so that the opening
// sequence builds it anew, rather than replaced by an index without tags.
TEST(IndexFileTest, DamagedIndexWithNothingToRebuildFromIsRemoved) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
  }
  rawSql(dir.file("people.adt"), "DELETE FROM tags");
  spit(dir.file("people.adi"), "garbage");
  auto t = openOk(dir.file("people"));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->tags().empty());
  EXPECT_FALSE(fs::exists(dir.file("people.adi")));
}

// A tag whose index file cannot be written is reported: a later session would not find it.
TEST(IndexFileTest, CreateTagReportsAnIndexFileItCannotWrite) {
  TempDir dir;
  auto t = makePeople(dir, kRows);
  ASSERT_TRUE(t);
  fs::create_directory(dir.file("people.adi"));  // in the way of the file
  Error e = t->createTag("name", "name");
  EXPECT_EQ(e.number, kIndexWriteFailed);
  // The file, then the reason.
  EXPECT_NE(e.text.find("people.adi: "), std::string::npos) << e.text;
  EXPECT_EQ(t->order(), 1);  // it still serves this session
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
}

// A new index file is as readable as its table, and what killed writes left behind is
// cleared once it is old enough to be nobody's.
TEST(IndexFileTest, NewIndexFollowsTheTableAndClearsStaleTemporaries) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_TRUE(t);
  }
  ASSERT_EQ(::chmod(dir.file("people.adt").c_str(), 0640), 0);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"people.adi.Ab12Cd", "people.adi.Ab12Cd-journal", "people.adi.Ef34Gh",
                           "people.adi.old", "other.adi.Ij56Kl"}) {
    std::ofstream(dir.file(name)) << "left behind";
    if (std::string(name) != "people.adi.Ef34Gh") fs::last_write_time(dir.file(name), old);
  }
  auto t = openOk(dir.file("people"));
  ASSERT_FALSE(t->createTag("name", "name"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("people.adi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Removed: old temporaries of this index and their journals. Kept: a fresh one (a write in
  // progress elsewhere), names of another form, another table's.
  EXPECT_EQ(folderListing(dir.path()),
            (std::vector<std::string>{"other.adi.Ij56Kl", "people.adi", "people.adi.Ef34Gh",
                                      "people.adi.old", "people.adt"}));
}

TEST(ReadOnlyTest, ReadOnlyOptionReadsAndFiltersButRefusesWrites) {
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
  }
  rawSql(dir.file("people.adt"), "UPDATE records SET age = 40 WHERE name = 'delta'");
  const std::string table = slurp(dir.file("people.adt"));
  const std::string index = slurp(dir.file("people.adi"));
  {
    OpenOptions ro;
    ro.readOnly = true;
    auto t = openOk(dir.file("people"), ro);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->readOnly());
    t->setOrder(1);  // stale index: rebuilt in memory only
    EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
    ASSERT_FALSE(t->setFilter("age = 40"));
    EXPECT_EQ(t->keyCount(), 1u);
    t->goTop();
    EXPECT_EQ(t->write(0, std::string("x")).number, kWriteNotAllowed);
    EXPECT_EQ(t->append().number, kWriteNotAllowed);
    EXPECT_EQ(t->begin().number, kWriteNotAllowed);
    EXPECT_EQ(trimmed(t->read(0)), "delta");
    EXPECT_FALSE(t->createTag("age", "age"));  // in memory for this session
    EXPECT_EQ(t->tags().size(), 2u);
  }
  EXPECT_EQ(slurp(dir.file("people.adt")), table);
  EXPECT_EQ(slurp(dir.file("people.adi")), index);
}

TEST(ReadOnlyTest, ReadOnlyFileAndFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: permission bits are not enforced";
  TempDir dir;
  {
    auto t = makePeople(dir, kRows);
    ASSERT_FALSE(t->createTag("name", "name"));
  }
  rawSql(dir.file("people.adt"), "UPDATE records SET age = 5 WHERE name = 'alfa'");
  fs::permissions(dir.file("people.adt"), fs::perms::owner_read);
  {
    auto t = openOk(dir.file("people"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->readOnly());
    EXPECT_EQ(t->write(0, std::string("x")).number, kWriteNotAllowed);
    t->setOrder(1);
    EXPECT_EQ(t->keyCount(), 4u);
  }
  fs::permissions(dir.file("people.adt"), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    auto t = openOk(dir.file("people"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->readOnly());
    EXPECT_EQ(t->append().number, kWriteNotAllowed);
    t->setOrder(1);
    EXPECT_EQ(walk(*t), (std::vector<std::string>{"alfa", "bravo", "charlie", "delta"}));
  }
  fs::permissions(dir.path(), fs::perms::owner_all);
  fs::permissions(dir.file("people.adt"), fs::perms::none);
  Error e;
  EXPECT_FALSE(Table::open(dir.file("people"), {}, &e));
  EXPECT_EQ(e.number, kFileUnreadable);
}

TEST(SharingTest, ExclusiveOpenKeepsOthersOut) {
  TempDir dir;
  { makePeople(dir, kRows); }
  OpenOptions exclusive;
  exclusive.exclusive = true;
  auto owner = openOk(dir.file("people"), exclusive);
  ASSERT_TRUE(owner);
  Error e;
  EXPECT_FALSE(Table::open(dir.file("people"), {}, &e));
  EXPECT_EQ(e.number, kSharingConflict);
  EXPECT_EQ(e.osCode, 32);
  EXPECT_TRUE(isSharingConflict(e.number));
  owner.reset();
  auto shared = openOk(dir.file("people"));
  EXPECT_TRUE(shared);
}

TEST(SharingTest, SharedOpensSeeEachOther) {
  TempDir dir;
  { makePeople(dir, kRows); }
  auto a = openOk(dir.file("people"));
  auto b = openOk(dir.file("people"));
  ASSERT_TRUE(a && b);
  a->goTop();
  ASSERT_FALSE(a->write(0, std::string("echo")));
  auto c = openOk(dir.file("people"));
  EXPECT_EQ(trimmed(c->read(0)), "echo");
}

}  // namespace
}  // namespace quarvel::engine::test
