// The quarvel-search program as a script runs it: output, counts, exit codes, and a catalog
// folder left exactly as it was.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/storage.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::catalog::db;

using quarvel::test::Outcome;
using quarvel::test::slurp;

// Every file of a folder with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = {slurp(e.path()), e.last_write_time()};
  return files;
}

// Each test gets a fresh temporary folder with the three sample catalogs built into its catalogs
// subfolder; the program under test runs as a separate process with that folder as its working
// folder.
class SearchProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogs = dir / "catalogs";
    // Any storage error raised inside the test process, while building here or while computing
    // expected rows, becomes a test failure carrying its description.
    quarvel::catalog::setHandler([](const quarvel::catalog::ErrorRecord& r) {
      ADD_FAILURE() << r.description;
      return quarvel::catalog::Answer::Default;
    });
    const fs::path sample = fs::path(QUARVEL_SOURCE_DIR) / "data" / "sample";
    quarvel::catalog::BuildOptions o;
    o.outDir = catalogs.string();
    o.products = (sample / "products.csv").string();
    o.units = (sample / "units.csv").string();
    o.banks = (sample / "banks.csv").string();
    // An empty error string means the build succeeded; ASSERT ends the test here otherwise.
    ASSERT_EQ(quarvel::catalog::buildCatalogs(o).error, "");
  }
  void TearDown() override {
    // Keyed by file name, so two snapshots are equal only when the same names hold the same bytes
    // with the same modification times; a file rewritten with identical bytes still differs if its
    // time moved.
    db().reset();
    quarvel::catalog::setHandler({});
  }

  // The child's stdout, stderr and exit code come back in the Outcome; dir is its working folder.
  Outcome run(const std::vector<std::string>& args) {
    return quarvel::test::runProgram(QUARVEL_SEARCH_EXE, args, dir);
  }

  // What the catalog page shows for `text`: its first `limit` rows in the program's format.
  std::string pageRows(const char* alias, const std::vector<const char*>& fields,
                       const std::string& text, size_t limit) {
    // Runs the same storage search in this process to get the text the program must print;
    // resetting before and after keeps the tables open only inside this call.
    db().reset();
    db().setDirectory(catalogs.string());
    quarvel::catalog::openCatalogs();
    db().select(alias);
    db().setSearch(text);
    std::string out;
    size_t n = 0;
    // Stops after limit rows, but keyCount below still reports every match, which is what the
    // program prints to stderr.
    for (db().goTop(); !db().eof() && n < limit; db().skip(), ++n) {
      for (size_t i = 0; i < fields.size(); ++i) {
        std::string value = db().readText(fields[i]);
        // Strips only trailing blanks; for an all-blank value find_last_not_of gives npos, npos +
        // 1 wraps to 0 and the whole value is erased.
        value.erase(value.find_last_not_of(' ') + 1);
        out += (i ? "\t" : "") + value;
      }
      out += '\n';
    }
    // Side effect read by the caller: the expected stderr line is built from this count, so
    // pageRows must run before that check.
    count = db().keyCount();
    db().reset();
    return out;
  }

  // Declared before dir so it exists when dir is initialised from it, since members are
  // initialised in declaration order.
  const quarvel::test::TempDir tempDir;
  const fs::path dir = tempDir.path();
  fs::path catalogs;
  uint32_t count = 0;
};

TEST_F(SearchProgram, PrintsThePageRowsInItsOrder) {
  struct Case {
    const char* catalog;
    const char* alias;
    std::vector<const char*> fields;
    std::string text;
    size_t limit;
  };
  const std::vector<const char*> product = {"clave", "descrip"};
  const std::vector<const char*> unit = {"claveunidad", "nombre", "simbolo"};
  const std::vector<const char*> bank = {"cvebanxico", "nombrecorto", "nombanco", "rfcbanco"};
  const Case cases[] = {
      {"productos", "CatProdS", product, "cebolla", 20},
      {"productos", "CatProdS", product, "cebolla", 3},
      {"productos", "CatProdS", product, "ENSALADA cebolla", 20},
      {"productos", "CatProdS", product, "café", 20},
      {"unidades", "CatUnids", unit, "pieza", 20},
      {"unidades", "CatUnids", unit, "metro", 20},
      {"bancos", "CatBancos", bank, "banco", 20},
      {"bancos", "CatBancos", bank, "xyzzy", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.catalog) + " " + c.text);
    const std::string expected = pageRows(c.alias, c.fields, c.text, c.limit);
    std::vector<std::string> args = {"--dir", catalogs.string(), "--catalog", c.catalog};
    // 20 is the program's default, so only other limits pass --limit and the default path is
    // exercised as well.
    if (c.limit != 20) args.insert(args.end(), {"--limit", std::to_string(c.limit)});
    std::istringstream words(c.text);
    // Splits the text on blanks into separate arguments as a shell would, e.g. "ENSALADA cebolla"
    // becomes two words.
    for (std::string w; words >> w;) args.push_back(w);
    const Outcome r = run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, expected);
    // One match prints "1 registro"; every other count, zero included, takes the plural.
    EXPECT_EQ(r.err, std::to_string(count) + (count == 1 ? " registro\n" : " registros\n"));
  }
}

TEST_F(SearchProgram, CountsAndLimits) {
  // A limit of 1000 is taken to print every match, so the number of lines must equal the count on
  // stderr.
  const Outcome all = run({"--dir", catalogs.string(), "--limit", "1000", "cebolla"});
  ASSERT_EQ(all.exitCode, 0);
  const size_t lines = static_cast<size_t>(std::count(all.out.begin(), all.out.end(), '\n'));
  // More than two lines are needed so the limit of 2 below really cuts the list.
  ASSERT_GT(lines, 2u);
  EXPECT_EQ(all.err, std::to_string(lines) + " registros\n");
  const Outcome two = run({"--dir", catalogs.string(), "--limit", "2", "cebolla"});
  // The expected text runs through the second line break: the first two rows, each with its
  // newline.
  EXPECT_EQ(two.out, all.out.substr(0, all.out.find('\n', all.out.find('\n') + 1) + 1));
  // The count ignores the limit, so the stderr line matches the full listing's.
  EXPECT_EQ(two.err, all.err);
  const Outcome none = run({"--dir", catalogs.string(), "--limit", "0", "cebolla"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, all.err);
  const Outcome nothing = run({"--dir", catalogs.string(), "xyzzy"});
  EXPECT_EQ(nothing.exitCode, 0);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(nothing.err, "0 registros\n");
}

TEST_F(SearchProgram, WrongCommandLinesShowTheUsage) {
  // Each of these ends before any search: no words, only blanks, an unknown catalog, a limit that
  // is not a non-negative number, an option missing its value, an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--dir", catalogs.string()},
      {"--dir", catalogs.string(), "  "},
      {"--catalog", "clientes", "cebolla"},
      {"--limit", "muchos", "cebolla"},
      {"--limit", "-3", "cebolla"},
      {"cebolla", "--limit"},
      {"--bogus", "cebolla"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: quarvel-search"), std::string::npos);
  }
}

TEST_F(SearchProgram, HelpExplainsIt) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* text : {"--catalog", "--limit", "--dir", "productos", "unidades", "bancos",
                           "registros", "read-only", "Exit status"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  EXPECT_EQ(run({"-h"}).out, r.out);
}

TEST_F(SearchProgram, CatalogsThatCannotBeOpenedNameTheFolder) {
  const std::string missing = (dir / "nowhere").string();
  const Outcome r = run({"--dir", missing, "cebolla"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
  // The failed open must not create the folder it was pointed at.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SearchProgram, LeavesTheFolderAsItWas) {
  // Without index files too: none is built.
  for (const char* name : {"CatProdS.adi", "CatUnids.adi"}) fs::remove(catalogs / name);
  // Taken after the removal, so the program must neither recreate the index files nor touch the
  // tables.
  const auto before = snapshot(catalogs);
  for (const char* catalog : {"productos", "unidades", "bancos"}) {
    EXPECT_EQ(run({"--dir", catalogs.string(), "--catalog", catalog, "a"}).exitCode, 0);
  }
  EXPECT_EQ(snapshot(catalogs), before);
}

}  // namespace
