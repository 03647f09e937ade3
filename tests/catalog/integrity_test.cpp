// Catalog files that can be trusted: an index serves only the table it was built from, a
// file that is not the catalog it is named after is refused before anything is touched, a
// start that is cut short leaves no index that is trusted, a read-only folder keeps the
// orders built in memory, and opening the catalogs writes no table file.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "engine/table.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using catalog::db;
using test::TempDir;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// A catalog table in `folder` with (key, name) rows, without an index file.
void makeTable(const fs::path& folder, const catalog::CatalogDef& def, const Rows& rows) {
  const std::string path = (folder / (std::string(def.reopenName) + ".adt")).string();
  ASSERT_EQ(catalog::createTableFile(def, path), "");
  engine::Error e;
  auto t = engine::Table::open(path, {}, &e);
  ASSERT_TRUE(t) << e.text;
  const int nameField = def.alias == std::string("CatBancos") ? 2 : 1;
  for (const auto& [key, name] : rows) {
    ASSERT_FALSE(t->append());
    ASSERT_FALSE(t->write(0, key));
    ASSERT_FALSE(t->write(nameField, name));
  }
}

const Rows kProducts = {{"50131700", "Cebollas"}, {"10101501", "Gatos"}, {"50131701", "Ajos"}};
// As many records, and as many changes behind them, with other keys.
const Rows kOtherProducts = {{"90000003", "Zeta"}, {"20000001", "Alfa"}, {"70000002", "Eme"}};

// The keys of a catalog walked in its active order.
std::vector<std::string> walk(std::string_view alias) {
  std::vector<std::string> keys;
  db().aliased(alias, [&] {
    const std::string field = db().structure()[0].name;
    for (db().goTop(); !db().eof(); db().skip()) keys.push_back(db().readText(field));
  });
  return keys;
}

std::vector<std::string> sorted(const Rows& rows) {
  std::vector<std::string> keys;
  for (const auto& row : rows) keys.push_back(row.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

class IntegrityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db().reset();
    db().setDirectory(dir.path().string());
  }
  void TearDown() override { db().reset(); }

  void makeAll(const fs::path& folder, const Rows& products = kProducts) {
    makeTable(folder, catalog::products(), products);
    makeTable(folder, catalog::units(), {{"KGM", "Kilogramo"}, {"H87", "Pieza"}});
    makeTable(folder, catalog::banks(), {{"012", "Banco Uno"}, {"002", "Banco Dos"}});
  }
  // Opens the three catalogs of `folder` and closes them again.
  void start(const fs::path& folder) {
    db().reset();
    db().setDirectory(folder.string());
    catalog::openCatalogs();
    db().reset();
    db().setDirectory(dir.path().string());
  }

  TempDir dir;
  test::ErrorLog handler;
};

TEST_F(IntegrityTest, TableReplacedByAnotherWithAsManyRecordsGetsItsOrdersRebuilt) {
  makeAll(dir.path());
  start(dir.path());
  TempDir other;
  makeTable(other.path(), catalog::products(), kOtherProducts);
  fs::copy_file(other.file("CatProdS.adt"), dir.file("CatProdS.adt"),
                fs::copy_options::overwrite_existing);
  catalog::openCatalogs();
  EXPECT_TRUE(handler.records.empty());
  EXPECT_EQ(walk("CatProdS"), sorted(kOtherProducts));
  db().reset();
  db().setDirectory(dir.path().string());
  // The index written again is of this table, at every later start too.
  catalog::openCatalogs();
  EXPECT_EQ(walk("CatProdS"), sorted(kOtherProducts));
}

TEST_F(IntegrityTest, IndexOfAnotherTableWithAHigherCounterIsWrittenOver) {
  makeAll(dir.path());
  start(dir.path());
  // The same catalog elsewhere, changed many times: its index counts higher.
  TempDir other;
  makeAll(other.path(), kOtherProducts);
  {
    engine::Error e;
    auto t = engine::Table::open(other.file("CatProdS.adt"), {}, &e);
    ASSERT_TRUE(t) << e.text;
    for (int i = 0; i < 20; ++i) ASSERT_FALSE(t->write(1, std::string("Otra vez")));
  }
  start(other.path());
  fs::copy_file(other.file("CatProdS.adi"), dir.file("CatProdS.adi"),
                fs::copy_options::overwrite_existing);
  for (int round = 0; round < 2; ++round) {
    catalog::openCatalogs();
    EXPECT_EQ(walk("CatProdS"), sorted(kProducts)) << "start " << round;
    db().reset();
    db().setDirectory(dir.path().string());
  }
  EXPECT_TRUE(handler.records.empty());
}

TEST_F(IntegrityTest, FileThatIsNotItsCatalogIsRefusedNamingItAndNothingIsDeleted) {
  makeAll(dir.path());
  start(dir.path());
  fs::copy_file(dir.file("CatBancos.adt"), dir.file("CatProdS.adt"),
                fs::copy_options::overwrite_existing);
  const std::string table = slurp(dir.file("CatProdS.adt"));
  const std::string index = slurp(dir.file("CatProdS.adi"));
  // Left closed, the opening sequence cannot go on: the program ends after the report.
  handler.answers = {catalog::Answer::Default};
  EXPECT_THROW(catalog::openCatalog(catalog::products()), test::ProgramEnded);
  ASSERT_FALSE(handler.records.empty());
  const catalog::ErrorRecord& r = handler.records[0];
  EXPECT_EQ(r.genCode, catalog::kEgOpen);
  EXPECT_EQ(r.subCode, engine::kWrongFields);
  EXPECT_EQ(r.description, "CatProdS.adt no es el catálogo CatProdS: sus campos son otros");
  EXPECT_TRUE(r.canRetry);
  EXPECT_EQ(db().slotOf("CatProdS"), 0) << "the catalog must not stay open";
  EXPECT_EQ(slurp(dir.file("CatProdS.adt")), table);
  EXPECT_EQ(slurp(dir.file("CatProdS.adi")), index);
}

// A first start cut short after its first tag: the index file it left (if any) is not
// trusted; the next start gives every catalog all of its orders.
TEST_F(IntegrityTest, FirstStartCutShortLeavesNoIndexThatIsTrusted) {
  makeAll(dir.path());
  {
    db().open("CatProdS.adt");
    db().table()->holdIndexWrites(true);
    db().createTag("", "id", "id");
    db().reset();  // the program ends here, before the other tags
    db().setDirectory(dir.path().string());
  }
  EXPECT_FALSE(fs::exists(dir.file("CatProdS.adi")));
  start(dir.path());
  catalog::openCatalogs();
  db().aliased("CatProdS", [] {
    ASSERT_EQ(db().table()->tags().size(), 3u);
    EXPECT_EQ(db().order(), catalog::products().startOrder);
  });
  EXPECT_EQ(walk("CatProdS"), sorted(kProducts));
  EXPECT_TRUE(handler.records.empty());
}

TEST_F(IntegrityTest, StartWritesNoTableFile) {
  makeAll(dir.path());
  auto snapshot = [&] {
    std::map<std::string, std::pair<std::string, int64_t>> files;
    for (const catalog::CatalogDef* def : catalog::allCatalogs()) {
      const std::string name = std::string(def->reopenName) + ".adt";
      struct stat st {};
      ::stat(dir.file(name).c_str(), &st);
      files[name] = {slurp(dir.file(name)),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return files;
  };
  const auto before = snapshot();
  start(dir.path());  // builds every index file
  EXPECT_EQ(snapshot(), before);
  // An index gone stale (the table changed elsewhere) is rebuilt without a table write.
  {
    sqlite3* raw = nullptr;
    sqlite3_open(dir.file("CatUnids.adt").c_str(), &raw);
    sqlite3_exec(raw, "UPDATE records SET nombre = 'Kilo' WHERE claveunidad = 'KGM'", nullptr,
                 nullptr, nullptr);
    sqlite3_close(raw);
  }
  const auto changed = snapshot();
  start(dir.path());
  fs::remove(dir.file("CatBancos.adi"));
  start(dir.path());
  EXPECT_EQ(snapshot(), changed);
  EXPECT_TRUE(handler.records.empty());
}

// A folder the program may not write (a read-only bind mount; mounting needs root): the
// orders built in memory serve the whole session, across the opening sequence's reopen.
TEST_F(IntegrityTest, ReadOnlyFolderKeepsTheOrdersBuiltInMemory) {
  makeAll(dir.path());
  const fs::path ro = dir.path() / "ro";
  fs::create_directories(ro);
  if (::mount(dir.path().c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    ::umount2(ro.c_str(), MNT_DETACH);
    GTEST_SKIP() << "a read-only bind mount is not allowed here (not root)";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{ro};
  db().setDirectory(ro.string());
  catalog::openCatalogs();
  EXPECT_TRUE(handler.records.empty());
  for (const catalog::CatalogDef* def : catalog::allCatalogs()) {
    SCOPED_TRACE(def->alias);
    EXPECT_FALSE(fs::exists(ro / def->indexFile));
    db().aliased(def->alias, [&] {
      ASSERT_EQ(db().table()->tags().size(), 3u);
      EXPECT_EQ(db().order(), def->startOrder);
    });
  }
  EXPECT_EQ(walk("CatProdS").front(), "10101501");  // order 2: by key
  db().aliased("CatBancos", [] { EXPECT_EQ(db().readText("nombanco").substr(0, 9), "Banco Dos"); });
}

}  // namespace
}  // namespace quarvel
