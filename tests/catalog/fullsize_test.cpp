// The complete SAT catalogs: built into tables by the catalog builder and read back field by
// field against the CSV files, read here by a reader of the test's own. Skipped when the SAT
// folder is not present.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/import.h"
#include "catalog/messages.h"
#include "catalog/storage.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using catalog::db;
using Row = std::vector<std::string>;

const fs::path kSat = QUARVEL_SAT_DIR;

bool satPresent() {
  return fs::exists(kSat / "prodserv.csv") && fs::exists(kSat / "unidades.csv") &&
         fs::exists(kSat / "bancos.csv");
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A plain RFC 4180 reader: the files are well-formed UTF-8 with CR LF line ends.
std::vector<Row> parseRfc4180(const std::string& text) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  bool inQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        inQuotes = false;
      }
    } else if (c == '"') {
      inQuotes = true;
    } else if (c == ',') {
      row.push_back(cell);
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(cell);
      cell.clear();
      rows.push_back(row);
      row.clear();
      ++i;
    } else {
      cell += c;
    }
  }
  if (!cell.empty() || !row.empty()) {
    row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// "2019-01-07" as the tables hold it.
std::string dmy(const std::string& iso) {
  if (iso.empty()) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// The SAT files as read by the test, and the tables the builder made of them; built once
// per process, on first use.
struct Sources {
  std::map<std::string, std::vector<Row>> csv;
  test::TempDir dir;
  catalog::BuildResult result;
};

class FullSize : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    db().reset();
    sources_.reset();
  }
  void SetUp() override {
    if (!satPresent()) GTEST_SKIP() << "SAT catalogs not found in " << kSat.string();
    db().reset();
  }
  void TearDown() override { db().reset(); }

  static const std::vector<Row>& csv(const std::string& name) {
    if (!sources_) sources_ = std::make_unique<Sources>();
    auto& rows = sources_->csv[name];
    if (rows.empty()) rows = parseRfc4180(slurp(kSat / name));
    return rows;
  }

  // Builds the three tables with the builder and opens them as the program does.
  static void buildAndOpen() {
    csv("prodserv.csv");
    catalog::BuildOptions options;
    options.outDir = sources_->dir.file("catalogs");
    options.products = (kSat / "prodserv.csv").string();
    options.units = (kSat / "unidades.csv").string();
    options.banks = (kSat / "bancos.csv").string();
    sources_->result = catalog::buildCatalogs(options);
    ASSERT_EQ(sources_->result.error, "");
    db().setDirectory(options.outDir);
    catalog::openCatalogs();
  }

  // Every record of a table, fields without their padding blanks.
  static std::vector<Row> tableRows(std::string_view alias) {
    std::vector<Row> out;
    db().aliased(alias, [&] {
      const auto fields = db().structure();
      const uint32_t n = db().table()->recordCount();
      out.reserve(n);
      for (uint32_t r = 1; r <= n; ++r) {
        db().goTo(r);
        Row row;
        for (const auto& f : fields) row.push_back(rtrim(db().readText(f.name)));
        out.push_back(std::move(row));
      }
    });
    return out;
  }

  // Compares a table with its CSV: values as published, dates in `dateColumns` converted,
  // and `id`, when given, one more field holding what it should hold.
  static void expectSameRecords(std::string_view alias, const std::vector<Row>& csv,
                                std::initializer_list<size_t> dateColumns,
                                std::function<std::string(size_t recno)> id) {
    SCOPED_TRACE(alias);
    const std::vector<Row> table = tableRows(alias);
    ASSERT_EQ(table.size() + 1, csv.size());  // the CSV has a header line
    size_t mismatches = 0;
    for (size_t r = 0; r < table.size() && mismatches < 10; ++r) {
      Row expected = csv[r + 1];
      for (size_t c : dateColumns) expected[c] = dmy(expected[c]);
      if (id) expected.push_back(id(r + 1));
      if (table[r] != expected) {
        ++mismatches;
        ADD_FAILURE() << "record " << r + 1 << " (" << expected[0] << ") differs";
      }
    }
  }

  // The value of `field` in the record whose `keyField` is `key`.
  static std::string lookup(std::string_view alias, std::string_view keyField,
                            const std::string& key, std::string_view field) {
    return db().aliased(alias, [&] {
      const uint32_t n = db().table()->recordCount();
      for (uint32_t r = 1; r <= n; ++r) {
        db().goTo(r);
        if (rtrim(db().readText(keyField)) == key) return rtrim(db().readText(field));
      }
      return std::string("<no record " + key + ">");
    });
  }

  static inline std::unique_ptr<Sources> sources_;
};

std::string recno(size_t r) {
  return std::to_string(r);
}

TEST_F(FullSize, BuiltTablesHoldEveryRecordAsPublished) {
  buildAndOpen();
  EXPECT_EQ(sources_->result.records, (std::array<size_t, 3>{52508, 2418, 106}));
  EXPECT_EQ(db().aliased("CatProdS", [] { return db().keyCount(); }), 52508u);
  EXPECT_EQ(db().aliased("CatUnids", [] { return db().keyCount(); }), 2418u);
  EXPECT_EQ(db().aliased("CatBancos", [] { return db().keyCount(); }), 106u);

  expectSameRecords("CatProdS", csv("prodserv.csv"), {5, 6}, recno);
  expectSameRecords("CatUnids", csv("unidades.csv"), {4, 5}, recno);
  expectSameRecords("CatBancos", csv("bancos.csv"), {4, 5}, nullptr);

  // Accents, quotes and symbols.
  EXPECT_EQ(lookup("CatProdS", "clave", "10101504", "descrip"), "Visón");
  EXPECT_EQ(lookup("CatProdS", "clave", "21101704", "descrip"),
            "Cosechadoras “trilladoras” o mixtas");
  EXPECT_EQ(lookup("CatProdS", "clave", "31151606", "descrip"), "Cadena \"jack\"");
  EXPECT_EQ(lookup("CatProdS", "clave", "50411801", "descrip"), "Frijoles anasazi™");
  EXPECT_EQ(lookup("CatProdS", "clave", "01010101", "similares"), "Público en general");
  EXPECT_EQ(lookup("CatUnids", "claveunidad", "P23", "simbolo"), "Ω·cmil/ft");
  EXPECT_EQ(lookup("CatUnids", "claveunidad", "Ohm", "nombre"), "Ohm");
  EXPECT_EQ(lookup("CatUnids", "claveunidad", "KPO", "simbolo"), "kg K₂O");
  EXPECT_EQ(lookup("CatUnids", "claveunidad", "MTQ", "simbolo"), "m³");
  EXPECT_EQ(lookup("CatBancos", "cvebanxico", "002", "nombanco"),
            "Banco Nacional de México, S.A., Institución de Banca Múltiple, Grupo Financiero "
            "Banamex");
  // A description with line breaks inside stays one record.
  EXPECT_NE(lookup("CatUnids", "claveunidad", "GLI", "descripcion").find('\n'), std::string::npos);

  // The index files order by the keys.
  db().aliased("CatProdS", [] {
    db().goTop();  // order 2, clave
    EXPECT_EQ(rtrim(db().readText("clave")), "01010101");
    db().goBottom();
    EXPECT_EQ(rtrim(db().readText("clave")), "95141904");
  });
  db().aliased("CatBancos", [] {
    db().setFilter("'BAJÍO' $ Upper(nombanco)");
    db().goTop();
    EXPECT_EQ(db().keyCount(), 1u);
    EXPECT_EQ(rtrim(db().readText("cvebanxico")), "030");
  });
}

// The loader alone on the whole products file (no header line, as it expects).
TEST_F(FullSize, TokenizedLoadsEveryProduct) {
  test::TempDir work;
  db().setDirectory(work.path().string());
  ASSERT_EQ(catalog::createTableFile(catalog::products(), work.file("CatProdS.adt")), "");
  ASSERT_TRUE(db().open("CatProdS.adt"));
  const std::string text = slurp(kSat / "prodserv.csv");
  {
    std::ofstream out(work.file("catprodserv.csv"), std::ios::binary);
    out << text.substr(text.find("\r\n") + 2);
  }
  int boxes = 0;
  auto previous =
      catalog::setMessageBoxHook([&](const std::string&, const std::string&) { ++boxes; });
  catalog::TOKENIZED();
  catalog::setMessageBoxHook(previous);
  EXPECT_EQ(boxes, 1);
  // Dates stay as they are in the file; id is not written by the loader.
  expectSameRecords("CatProdS", csv("prodserv.csv"), {}, [](size_t) { return "0"; });
}

// The sample catalogs of the project hold real records only: each equals a SAT record.
TEST_F(FullSize, SampleRecordsAreRealRecords) {
  const fs::path sample = fs::path(QUARVEL_SOURCE_DIR) / "data" / "sample";
  const std::pair<const char*, const char*> files[] = {
      {"products.csv", "prodserv.csv"}, {"units.csv", "unidades.csv"}, {"banks.csv", "bancos.csv"}};
  for (const auto& [mine, theirs] : files) {
    SCOPED_TRACE(mine);
    const std::vector<Row> rows = parseRfc4180(slurp(sample / mine));
    const std::vector<Row>& sat = csv(theirs);
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(rows[0], sat[0]);  // same header, same column order
    std::map<std::string, Row> byKey;
    for (size_t i = 1; i < sat.size(); ++i) byKey[sat[i][0]] = sat[i];
    for (size_t i = 1; i < rows.size(); ++i) {
      auto it = byKey.find(rows[i][0]);
      ASSERT_NE(it, byKey.end()) << "invented key " << rows[i][0];
      EXPECT_EQ(rows[i], it->second);
    }
  }
}

}  // namespace
}  // namespace quarvel
