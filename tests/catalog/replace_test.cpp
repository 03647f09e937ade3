// Replacing a catalog set: journals of the old files never reach the new ones, a set half
// moved in by a crashed build is completed, scratch folders of killed builds go, and a file
// another program is writing stops the build before anything is replaced.

#include "catalog/replace.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/csv.h"
#include "catalog/storage.h"
#include "engine/table.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using catalog::db;
using test::TempDir;

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::string bytes;
  EXPECT_TRUE(catalog::readFileBytes(path.string(), bytes)) << path;
  return bytes;
}

// One query's first column, row by row, as another program reads the file.
std::vector<std::string> column(const fs::path& path, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    } else {
      out.push_back(std::string("error: ") + sqlite3_errmsg(raw));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(raw);
  return out;
}

std::string integrity(const fs::path& path) {
  const auto rows = column(path, "PRAGMA integrity_check");
  return rows.empty() ? "no answer" : rows[0];
}

const char* kProductsHeader =
    "clave,descripcion,iva_trasladado,ieps_trasladado,complemento,vigencia_desde,"
    "vigencia_hasta,estimulo_frontera,similares\r\n";

// Products whose descriptions all start with `word`; many, so that a transaction on the
// table spills pages into the file before it commits.
std::string products(const std::string& word, int count) {
  std::string csv = kProductsHeader;
  for (int i = 0; i < count; ++i) {
    csv += std::to_string(10000000 + i) + "," + word + " " + std::to_string(i) +
           ",Opcional,Opcional,,2019-01-07,,1," + std::string(200, 'x') + "\r\n";
  }
  return csv;
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db().reset();
    writeFile(dir.path() / "u.csv",
              "clave,nombre,descripcion,nota,vigencia_desde,vigencia_hasta,simbolo\r\n"
              "KGM,Kilogramo,,,2017-01-01,,kg\r\nH87,Pieza,,,2017-01-01,,\r\n");
    writeFile(dir.path() / "b.csv",
              "clave,nombre_corto,razon_social,rfc,vigencia_desde,vigencia_hasta\r\n"
              "030,BAJIO,Banco del Bajio,BBA940707IE1,2017-01-01,\r\n");
    options.outDir = (dir.path() / "out").string();
    options.units = (dir.path() / "u.csv").string();
    options.banks = (dir.path() / "b.csv").string();
    options.force = true;
  }
  void TearDown() override { db().reset(); }

  // Builds the set with products described as `word` into `folder`.
  void build(const std::string& word, const fs::path& folder, int count = 400) {
    const fs::path source = dir.path() / (word + ".csv");
    writeFile(source, products(word, count));
    catalog::BuildOptions o = options;
    o.products = source.string();
    o.outDir = folder.string();
    ASSERT_EQ(catalog::buildCatalogs(o).error, "");
  }

  std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path out() const { return options.outDir; }

  const std::vector<std::string> allFiles{"CatBancos.adi", "CatBancos.adt", "CatProdS.adi",
                                          "CatProdS.adt",  "CatUnids.adi",  "CatUnids.adt"};
  TempDir dir;
  test::ErrorLog handler;
  catalog::BuildOptions options;
};

// A writer killed in the middle of a transaction on the products table: its journal is hot.
void killWriterMidTransaction(const fs::path& table) {
  const pid_t pid = fork();
  if (pid == 0) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(table.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(raw,
                 "PRAGMA cache_size = 2; BEGIN;"
                 " UPDATE records SET descrip = 'ROTO' || substr(descrip, 5);",
                 nullptr, nullptr, nullptr);
    ::_exit(0);  // no rollback, no close: as if killed
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// Where the journal cannot be rolled back (a read-only medium or a read-only open), the table
// is refused with a reason a person can act on, and nothing is touched.
TEST_F(ReplaceTest, HotJournalOnAReadOnlyOpenIsRefusedWithItsReason) {
  build("VIEJO", out());
  const fs::path table = out() / "CatProdS.adt";
  killWriterMidTransaction(table);
  const std::string journal = table.string() + "-journal";
  ASSERT_TRUE(fs::exists(journal));
  const std::string before = readFile(table), journalBefore = readFile(journal);
  engine::OpenOptions readOnly;
  readOnly.readOnly = true;
  engine::Error error;
  EXPECT_FALSE(engine::Table::open(table.string(), readOnly, &error));
  EXPECT_EQ(error.number, engine::kFileUnreadable) << error.text;
  EXPECT_NE(error.text.find("-journal"), std::string::npos) << error.text;
  EXPECT_NE(error.text.find("read-only"), std::string::npos) << error.text;
  EXPECT_EQ(readFile(table), before);
  EXPECT_EQ(readFile(journal), journalBefore);
}

TEST_F(ReplaceTest, JournalOfTheOldTableIsNeverAppliedToTheNewOne) {
  build("VIEJO", out());
  const fs::path table = out() / "CatProdS.adt";
  killWriterMidTransaction(table);
  ASSERT_TRUE(fs::exists(table.string() + "-journal"));
  {
    // The journal is hot: opened as it is, the old file is rolled back.
    TempDir copy;
    fs::copy_file(table, copy.path() / "t.adt");
    fs::copy_file(table.string() + "-journal", copy.path() / "t.adt-journal");
    const std::string torn = readFile(copy.path() / "t.adt");
    EXPECT_EQ(column(copy.path() / "t.adt", "SELECT descrip FROM records WHERE recno = 1"),
              std::vector<std::string>{"VIEJO 0"});
    EXPECT_NE(readFile(copy.path() / "t.adt"), torn) << "the journal was not hot";
  }

  build("NUEVO", out());
  EXPECT_EQ(names(out()), allFiles);
  EXPECT_EQ(integrity(table), "ok");
  const auto descriptions = column(table, "SELECT descrip FROM records ORDER BY recno");
  ASSERT_EQ(descriptions.size(), 400u);
  for (size_t i = 0; i < descriptions.size(); ++i)
    ASSERT_EQ(descriptions[i], "NUEVO " + std::to_string(i));
}

TEST_F(ReplaceTest, StaleJournalsWithoutTheirTableAreRemoved) {
  fs::create_directories(out());
  for (const char* side : {"CatProdS.adt-journal", "CatUnids.adi-wal", "CatBancos.adt-shm"})
    writeFile(out() / side, std::string(4096, '\x7f'));
  build("NUEVO", out());
  EXPECT_EQ(names(out()), allFiles);
  for (const std::string& name : allFiles) EXPECT_EQ(integrity(out() / name), "ok") << name;
}

// What a build killed in the middle of its renames leaves: the mark, and the files it had
// not moved yet, in its scratch folder.
TEST_F(ReplaceTest, SetHalfMovedInByACrashedBuildIsCompleted) {
  build("VIEJO", out());
  build("NUEVO", dir.path() / "new");
  const fs::path scratch = out() / ".quarvel-catalogs-Crash1";
  fs::create_directories(scratch);
  writeFile(scratch / "complete", "");
  std::map<std::string, std::string> fresh;
  for (const std::string& name : allFiles) fresh[name] = readFile(dir.path() / "new" / name);
  for (const std::string& name : allFiles) {
    const bool movedBeforeTheCrash = name.starts_with("CatProdS");
    fs::rename(dir.path() / "new" / name, (movedBeforeTheCrash ? out() : scratch) / name);
  }
  // An old journal beside a table not yet replaced.
  killWriterMidTransaction(out() / "CatUnids.adt");

  struct Way {
    const char* name;
    std::function<void()> settle;
  };
  const Way ways[] = {
      {"settled alone", [&] { EXPECT_EQ(catalog::settleScratchFolders(out(), false), ""); }},
      {"by the opening sequence",
       [&] {
         db().setDirectory(out().string());
         catalog::openCatalogs();
         EXPECT_EQ(db().aliased("CatUnids", [] { return db().table()->recordCount(); }), 2u);
         db().reset();
       }},
  };
  const fs::path saved = dir.path() / "saved";
  fs::copy(out(), saved, fs::copy_options::recursive);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    fs::remove_all(out());
    fs::copy(saved, out(), fs::copy_options::recursive);
    way.settle();
    EXPECT_TRUE(handler.records.empty());
    EXPECT_EQ(names(out()), allFiles);
    for (const std::string& name : allFiles) {
      if (name.ends_with(".adt")) {
        EXPECT_EQ(readFile(out() / name), fresh[name]) << name;
      }
      EXPECT_EQ(integrity(out() / name), "ok") << name;
    }
  }
}

TEST_F(ReplaceTest, ScratchFoldersOfKilledBuildsGoRunningOnesStay) {
  build("VIEJO", out());
  const std::string before = readFile(out() / "CatProdS.adt");
  // Killed before its set was complete: no mark.
  fs::create_directories(out() / ".quarvel-catalogs-Killed");
  writeFile(out() / ".quarvel-catalogs-Killed" / "CatProdS.adt", "half a table");
  {
    catalog::ScratchFolder running(out());  // another build, still at work
    ASSERT_FALSE(running.path().empty()) << running.error();
    writeFile(running.path() / "CatProdS.adt", "being built");
    EXPECT_EQ(catalog::settleScratchFolders(out(), false), "");
    EXPECT_TRUE(fs::exists(out() / ".quarvel-catalogs-Killed")) << "only a build removes them";
    build("NUEVO", out());
    EXPECT_FALSE(fs::exists(out() / ".quarvel-catalogs-Killed"));
    EXPECT_TRUE(fs::exists(running.path() / "CatProdS.adt"));
  }
  EXPECT_EQ(names(out()), allFiles);
  EXPECT_NE(readFile(out() / "CatProdS.adt"), before);
}

TEST_F(ReplaceTest, FileInUseByAnotherProgramStopsTheBuildBeforeAnyReplace) {
  build("VIEJO", out());
  std::map<std::string, std::string> before;
  for (const std::string& name : allFiles) before[name] = readFile(out() / name);
  sqlite3* writer = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2((out() / "CatUnids.adt").c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  const fs::path source = dir.path() / "nuevo.csv";
  writeFile(source, products("NUEVO", 3));
  catalog::BuildOptions o = options;
  o.products = source.string();
  EXPECT_EQ(catalog::buildCatalogs(o).error,
            "CatUnids.adt is in use by another program; close it and try again");
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(names(out()), allFiles);
  for (const std::string& name : allFiles) EXPECT_EQ(readFile(out() / name), before[name]) << name;
}

}  // namespace
}  // namespace quarvel
