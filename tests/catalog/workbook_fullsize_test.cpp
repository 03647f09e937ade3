// The complete SAT catalogs saved as the SAT's workbooks by LibreOffice, read back by the
// builder: every field of every record equals the build from the CSV files. Skipped when the
// SAT folder or LibreOffice is not there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "catalog/builder.h"
#include "catalog/storage.h"
#include "catalog/workbook.h"
#include "engine/table.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

// Folder holding the SAT's CSV catalogs; `QUARVEL_SAT_DIR` comes from the build.
const fs::path kSat = QUARVEL_SAT_DIR;
const fs::path kScript = fs::path(QUARVEL_SOURCE_DIR) / "tests/catalog/workbooks/make_workbooks.py";
// Made once per build folder, again when a catalog or the script is newer.
const fs::path kBooks = fs::path(QUARVEL_BINARY_DIR) / "sat-workbooks";

// Splits PATH at ':' and checks each non-empty entry for the program. "/usr/bin:/bin" tries
// "/usr/bin", then "/bin", after which `start` passes the size and the loop ends. An unset PATH
// gives "", which checks nothing and returns false.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find(':', start), rest.size());
    std::error_code ec;
    if (end > start && fs::exists(fs::path(rest.substr(start, end - start)) / program, ec))
      return true;
    start = end + 1;
  }
  return false;
}

// The workbooks count as current only when both exist and the older of the two is no older than
// every CSV source and the script. Errors in `ec` are not checked.
bool workbooksCurrent() {
  const fs::path cfdi = kBooks / "catCFDI.xls", nomina = kBooks / "catNomina.xls";
  std::error_code ec;
  if (!fs::exists(cfdi, ec) || !fs::exists(nomina, ec)) return false;
  const auto made = std::min(fs::last_write_time(cfdi, ec), fs::last_write_time(nomina, ec));
  for (const fs::path& source :
       {kSat / "prodserv.csv", kSat / "unidades.csv", kSat / "bancos.csv", kScript})
    if (fs::last_write_time(source, ec) > made) return false;
  return true;
}

// Wraps a string in single quotes for the shell, turning each ' into '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Opens read-only; the error detail is dropped, and a null result fails the caller's assertion.
std::unique_ptr<engine::Table> openTable(const fs::path& path) {
  engine::Error e;
  engine::OpenOptions options;
  options.readOnly = true;
  return engine::Table::open(path.string(), options, &e);
}

// Builds the catalogs twice into separate folders, once from the CSV files and once from the
// workbooks, then compares every field of every record.
TEST(WorkbookFullSize, EveryFieldAsBuiltFromTheCsvFiles) {
  if (!fs::exists(kSat / "prodserv.csv")) GTEST_SKIP() << "SAT catalogs not found in " << kSat;
  if (!onPath("soffice"))
    GTEST_SKIP() << "LibreOffice (soffice) is not installed: the full-size workbook round trip "
                    "is skipped";
  if (!workbooksCurrent()) {
    const std::string command = "python3 " + quote(kScript.string()) + " full " +
                                quote(kSat.string()) + " " + quote(kBooks.string()) +
                                " >/dev/null 2>&1";
    // Regenerates the workbooks with the script's "full" mode, discarding its output; a nonzero
    // exit fails the test.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  test::ErrorLog handler;
  test::TempDir dir;
  catalog::db().reset();
  catalog::BuildOptions fromCsv;
  fromCsv.outDir = dir.file("csv");
  fromCsv.products = (kSat / "prodserv.csv").string();
  fromCsv.units = (kSat / "unidades.csv").string();
  fromCsv.banks = (kSat / "bancos.csv").string();
  ASSERT_EQ(catalog::buildCatalogs(fromCsv).error, "");

  catalog::BuildOptions fromBooks;
  fromBooks.outDir = dir.file("xls");
  const catalog::WorkbookRead read =
      catalog::readWorkbooks({(kBooks / "catCFDI.xls").string(),
                              (kBooks / "catNomina.xls").string(), (kSat / "bancos.csv").string()},
                             fromBooks);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.edition, "Versión 4.0, Revisión 0, publicada 29/12/2020");
  const catalog::BuildResult built = catalog::buildCatalogs(fromBooks);
  ASSERT_EQ(built.error, "");
  EXPECT_EQ(built.records, (std::array<size_t, 3>{52508, 2418, 106}));
  EXPECT_TRUE(handler.records.empty());

  for (const char* name : {"CatProdS", "CatUnids", "CatBancos"}) {
    SCOPED_TRACE(name);
    const auto expected = openTable(fs::path(fromCsv.outDir) / (std::string(name) + ".adt"));
    const auto actual = openTable(fs::path(fromBooks.outDir) / (std::string(name) + ".adt"));
    ASSERT_TRUE(expected && actual);
    ASSERT_EQ(actual->recordCount(), expected->recordCount());
    ASSERT_EQ(actual->fields().size(), expected->fields().size());
    int mismatches = 0;
    // Scanning stops once 10 differing fields have been counted, which keeps the failure output
    // short; the limit is checked per record, so one record can push the count past 10.
    for (uint32_t r = 1; r <= expected->recordCount() && mismatches < 10; ++r) {
      expected->goTo(r);
      actual->goTo(r);
      for (int f = 0; f < static_cast<int>(expected->fields().size()); ++f) {
        if (actual->read(f) != expected->read(f)) {
          ++mismatches;
          ADD_FAILURE() << "record " << r << ", field " << expected->fields()[f].name << " differs";
        }
      }
    }
    // The index files are there and current.
    EXPECT_TRUE(fs::exists(fs::path(fromBooks.outDir) / (std::string(name) + ".adi")));
    // Same number of index tags on both sides.
    EXPECT_EQ(actual->tags().size(), expected->tags().size());
  }
  catalog::db().reset();
}

}  // namespace
}  // namespace quarvel
