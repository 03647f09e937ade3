// The catalog search: folding, matching and ranking on small tables, the search as the
// storage engine installs it, and everyday lookups on the complete SAT catalogs (skipped
// when they are not present).

#include "catalog/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using catalog::db;
using catalog::SearchRole;

// Each text is folded and compared. Only case and diacritics change: the decomposed acute is
// dropped, while subscripts, superscripts, the trademark sign, ß and Ø stay as they are. Bytes
// that are not UTF-8 and runs of blanks pass through untouched.
TEST(FoldForSearch, CaseAndDiacriticsOnly) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case cases[] = {
      {"á", "a"},
      {"É", "e"},
      {"ñÑ", "nn"},
      {"ü", "u"},
      {"Ç", "c"},
      {"CAFÉ Molido", "cafe molido"},
      {"Cafe\xCC\x81", "cafe"},  // decomposed: e and a combining acute
      {"Ω", "ω"},                // a letter: its cases fold together
      {"\xE2\x84\xA6", "ω"},     // the ohm sign is the same letter
      {"H₂O", "h₂o"},            // not the digit 2
      {"Marca™", "marca™"},      // not "tm"
      {"m²", "m²"},
      {"ß", "ß"},
      {"Ø", "ø"},  // no decomposition: a letter of its own
      {"a\xFF"
       "b",
       "a\xFF"
       "b"},  // not UTF-8: kept
      {"  dos  blancos ", "  dos  blancos "},
      {"", ""},
  };
  // SCOPED_TRACE names the failing text, since every case shares a single EXPECT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(catalog::foldForSearch(c.text), c.folded);
  }
}

// Words split at tabs and at the no-break space as well as plain blanks. Empty pieces are dropped
// and each word comes back folded.
TEST(SearchWords, SplitAtAnyWhiteSpaceFolded) {
  using V = std::vector<std::string>;
  // The literal is cut after \xA0 because 'f' is a hex digit: written together, "\xA0fino" would
  // read the escape as \xA0f and lose the no-break space.
  EXPECT_EQ(catalog::searchWords("  Café\tMOLIDO\xC2\xA0"
                                 "fino "),
            (V{"cafe", "molido", "fino"}));
  EXPECT_EQ(catalog::searchWords(" \t "), V{});
  EXPECT_EQ(catalog::searchWords(""), V{});
}

// A small catalog: key, name, similar words, end of validity.
expr::Dataset smallCatalog() {
  const std::vector<std::vector<std::string>> rows = {
      {"001", "Tornillos de banco", "", ""},
      {"002", "Tornillos", "", ""},
      {"003", "Destornilladores", "Juego de tornillos finos", ""},
      {"004", "Tornillos", "", "13/08/2017"},
      {"005", "Juego de tornillos", "", ""},
      {"006", "Microtornillos", "", ""},
      {"007", "Café", "Café molido", ""},
      {"008", "Té verde", "Bebida", "31/12/2999"},
  };
  expr::Dataset d;
  const char* names[] = {"clave", "descrip", "similares", "finvigencia"};
  for (const char* name : names) {
    expr::Column c;
    c.info = {name, expr::FieldType::Character, 40, 0};
    d.columns.push_back(c);
  }
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) d.columns[i].text.push_back(row[i]);
  }
  d.rows = rows.size();
  return d;
}

// The roles decide how a field takes part. The key and the name rank by equal, starts-with and
// word-start matches, Other fields only add lower-ranked matches, and ValidUntil only sends ended
// records to the end.
const std::vector<catalog::SearchField> kSmallFields = {{"clave", SearchRole::Key},
                                                        {"descrip", SearchRole::Name},
                                                        {"similares", SearchRole::Other},
                                                        {"finvigencia", SearchRole::ValidUntil}};

TEST(SearchIndex, MatchesAndRanks) {
  const expr::Dataset data = smallCatalog();
  // The third argument is the day validity is judged against. Record 4 ends before it.
  const catalog::SearchIndex index(data, kSmallFields, 20261213);
  struct Case {
    const char* query;
    std::vector<uint32_t> recnos;  // best first
  };
  // Trace of "00": every key starts with it, so the names decide by length. The folded lengths are
  // 4, 8, 9, 14, 16, 18 and 18, giving 7, 8, 2, 6, 3, then 1 before 5 by key order, and ended
  // record 4 last.
  const Case cases[] = {
      // equal; starts with; at a word start; inside a word; only in similar words; ended
      {"tornillos", {2, 1, 5, 6, 3, 4}},
      {"TORNILLOS de", {1, 5, 3}},       // any order of fields; "de" inside "Destornilladores"
      {"de tornillos", {1, 5, 3}},       // the same ranks without a field starting so: key order
      {"00", {7, 8, 2, 6, 3, 1, 5, 4}},  // every key starts with it: then shorter names
      {"molido cafe", {7}},              // words in any order, accents ignored
      {"CAFÉ", {7}},
      {"TÉ VERDE", {8}},
      {"illo", {2, 6, 1, 5, 3, 4}},
      {"007", {7}},
      {"tornillos xyz", {}},
      {"", {}},
      {"  ", {}},
  };
  // Runs the free rankedSearch. The other tests call the method on the index directly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(catalog::rankedSearch(index, c.query), c.recnos);
  }
}

// Record 1 now starts with "Micro…" but "tornillos" begins its third word. It joins the word-start
// group with 5 and, being longer (33 against 18), comes after it, yet still comes ahead of 6,
// where the word only sits inside.
TEST(SearchIndex, AWordStartLaterInTheNameCounts) {
  expr::Dataset data = smallCatalog();
  data.columns[1].text[0] = "Microtornillos y tornillos largos";  // record 1
  const catalog::SearchIndex index(data, kSmallFields, 20261213);
  EXPECT_EQ(index.rankedSearch("tornillos"), (std::vector<uint32_t>{2, 5, 1, 6, 3, 4}));
}

// Once similares is Numeric, "bebida", found only in record 8's similar words, matches nothing. A
// field the data lacks is skipped without failing the build of the index.
TEST(SearchIndex, FieldsMissingOrNotTextAreLeftOut) {
  expr::Dataset data = smallCatalog();
  data.columns[2].info.type = expr::FieldType::Numeric;  // similares no longer text
  std::vector<catalog::SearchField> fields = kSmallFields;
  fields.push_back({"nosuchfield", SearchRole::Other});
  const catalog::SearchIndex index(data, fields, 20261213);
  EXPECT_EQ(index.rankedSearch("bebida"), std::vector<uint32_t>{});
  EXPECT_EQ(index.rankedSearch("verde"), std::vector<uint32_t>{8});
}

// The sample catalogs, built and opened as the program opens them.
class StorageSearch : public ::testing::Test {
 protected:
  // Builds the sample set into a temporary folder and opens it the way the program does. An empty
  // error log confirms that opening reported nothing. CatProdS is left as the current table.
  void SetUp() override {
    const fs::path sample = fs::path(QUARVEL_SOURCE_DIR) / "data" / "sample";
    catalog::BuildOptions o;
    o.outDir = dir.path().string();
    o.products = (sample / "products.csv").string();
    o.units = (sample / "units.csv").string();
    o.banks = (sample / "banks.csv").string();
    ASSERT_EQ(catalog::buildCatalogs(o).error, "");
    db().reset();
    db().setDirectory(dir.path().string());
    catalog::openCatalogs();
    ASSERT_TRUE(handler.records.empty());
    db().select("CatProdS");
  }
  void TearDown() override { db().reset(); }

  // Keys of the visible records, top to bottom.
  static std::vector<std::string> keys() {
    std::vector<std::string> out;
    // Walks only what is visible under the current order, filter and search.
    for (db().goTop(); !db().eof(); db().skip()) out.push_back(db().readText("clave"));
    return out;
  }
  // What the search index alone gives for `text`, as keys.
  static std::vector<std::string> rankedKeys(const std::string& text) {
    engine::Table* t = db().table();
    // No validity day is passed here, so this is the index as searchFields configures it for the
    // alias. The installed search must reproduce its order exactly.
    const catalog::SearchIndex index(t->data(), catalog::searchFields(t->alias(), t->data()));
    std::vector<std::string> out;
    for (uint32_t rec : index.rankedSearch(text)) {
      t->goTo(rec);
      out.push_back(db().readText("clave"));
    }
    return out;
  }

  test::ErrorLog handler;
  test::TempDir dir;
};

TEST_F(StorageSearch, InstallsTheRankedMatchesUnderTheFilter) {
  const std::vector<std::string> ranked = rankedKeys("cebolla ensalada");
  ASSERT_GE(ranked.size(), 3u);
  db().setSearch("cebolla ensalada");
  EXPECT_EQ(db().searchText(), "cebolla ensalada");
  EXPECT_TRUE(db().searchRanked());
  EXPECT_EQ(keys(), ranked);
  EXPECT_EQ(db().keyCount(), ranked.size());

  // The filter still applies: visible = matches passing it, in the ranked order.
  const std::string hidden = ranked[1];
  db().setFilter("clave != '" + hidden + "'");
  std::vector<std::string> expected = ranked;
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(keys(), expected);
  EXPECT_EQ(db().keyCount(), expected.size());
  ASSERT_TRUE(db().goToKeyPosition(2));
  EXPECT_EQ(db().readText("clave"), expected[1]);
  EXPECT_EQ(db().keyPosition(), 2u);
  db().clearFilter();
  EXPECT_EQ(keys(), ranked);
}

TEST_F(StorageSearch, EmptyTextReturnsToThePreviousOrder) {
  // While a ranked search is showing, order() still reports 3. Blank text must bring back exactly
  // the keys seen under order 3.
  db().setOrder(3);  // by description
  const std::vector<std::string> before = keys();
  db().setSearch("cebolla");
  EXPECT_NE(keys(), before);
  EXPECT_EQ(db().order(), 3);
  db().setSearch("  ");
  EXPECT_EQ(db().searchText(), "");
  EXPECT_FALSE(db().searchRanked());
  EXPECT_EQ(db().order(), 3);
  EXPECT_EQ(keys(), before);
}

// Picking an order ends the ranking but keeps the text and its matches, now listed in key order.
// Sorting the strings stands for order 2 here.
TEST_F(StorageSearch, AnOrderPickedDuringASearchKeepsTheMatches) {
  db().setSearch("cebolla");
  std::vector<std::string> matches = keys();
  ASSERT_GE(matches.size(), 3u);
  db().setOrder(2);  // by key
  EXPECT_FALSE(db().searchRanked());
  EXPECT_EQ(db().searchText(), "cebolla");
  std::vector<std::string> byKey = matches;
  std::sort(byKey.begin(), byKey.end());
  EXPECT_EQ(keys(), byKey);
  // The picked order stays while the text changes.
  db().setSearch("cebolla ensalada");
  std::vector<std::string> narrowed = rankedKeys("cebolla ensalada");
  std::sort(narrowed.begin(), narrowed.end());
  EXPECT_EQ(keys(), narrowed);
  // Ending the search returns to the picked order with every record.
  db().setSearch("");
  EXPECT_EQ(db().keyCount(), db().table()->recordCount());
  EXPECT_EQ(db().order(), 2);
}

// aliased switches to CatUnids only for the call and then restores CatBancos. The search text
// belongs to the table it was set on, not to whichever table is current.
TEST_F(StorageSearch, AliasedCallsSearchTheirOwnTable) {
  db().select("CatBancos");
  db().aliased("CatUnids", [] { db().setSearch("pieza"); });
  EXPECT_EQ(db().alias(), "CatBancos");
  EXPECT_EQ(db().searchText(), "");
  db().select("CatUnids");
  EXPECT_EQ(db().searchText(), "pieza");
  db().goTop();
  EXPECT_EQ(db().readText("claveunidad"), "H87");
}

// The top match loses its description. Setting the same text again must search afresh rather than
// reuse the earlier matches, so the count drops by one and the new word is found.
TEST_F(StorageSearch, WrittenRecordsAreSearchedAgain) {
  db().setSearch("cebolla");
  const uint32_t before = db().keyCount();
  db().goTop();
  db().write("descrip", expr::Value(std::string("Ajo")));
  db().setSearch("cebolla");
  EXPECT_EQ(db().keyCount(), before - 1);
  db().setSearch("ajo");
  EXPECT_GE(db().keyCount(), 1u);
}

// ---------------------------------------------------------------------------------------
// The complete catalogs

const fs::path kSat = QUARVEL_SAT_DIR;

class FullSearch : public ::testing::Test {
 protected:
  // Builds the full catalogs once for the whole suite. If prodserv.csv is absent or the build
  // fails, dir_ stays empty and every test skips in SetUp.
  static void SetUpTestSuite() {
    if (!fs::exists(kSat / "prodserv.csv")) return;
    dir_ = std::make_unique<test::TempDir>();
    catalog::BuildOptions o;
    o.outDir = dir_->path().string();
    o.products = (kSat / "prodserv.csv").string();
    o.units = (kSat / "unidades.csv").string();
    o.banks = (kSat / "bancos.csv").string();
    if (!catalog::buildCatalogs(o).error.empty()) dir_.reset();
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "the SAT catalogs are not present";
    db().reset();
    db().setDirectory(dir_->path().string());
    catalog::openCatalogs();
    ASSERT_TRUE(handler.records.empty());
  }
  void TearDown() override { db().reset(); }

  test::ErrorLog handler;
  // Static so that one build serves every test. It is released in TearDownTestSuite.
  static inline std::unique_ptr<test::TempDir> dir_;
};

TEST_F(FullSearch, EverydayLookups) {
  struct Case {
    const char* alias;
    const char* keyField;
    const char* query;
    const char* key;
    size_t within;   // the key is among the first `within` rows
    size_t atLeast;  // matches
  };
  const Case cases[] = {
      {"CatProdS", "clave", "tornillos", "31161500", 3, 2},
      {"CatProdS", "clave", "cebolla blanca", "50405320", 100, 2},  // "Cebollablanca guardada"
      {"CatProdS", "clave", "cebolla", "50405300", 1, 284},
      {"CatProdS", "clave", "café molido", "50201706", 1, 1},
      {"CatProdS", "clave", "CAFE MOLIDO", "50201706", 1, 1},
      {"CatProdS", "clave", "laptop", "43211508", 1, 1},
      {"CatProdS", "clave", "honorarios médicos", "85121600", 3, 3},
      {"CatProdS", "clave", "50405320", "50405320", 1, 1},
      {"CatProdS", "clave", "504053", "50405300", 1, 20},
      {"CatUnids", "claveunidad", "kilogramo", "KGM", 3, 2},
      {"CatUnids", "claveunidad", "pieza", "H87", 1, 2},
      {"CatUnids", "claveunidad", "litro", "LTR", 1, 2},
      {"CatBancos", "cvebanxico", "ixe", "072", 1, 1},
      {"CatBancos", "cvebanxico", "BBVA", "012", 1, 1},
      {"CatBancos", "cvebanxico", "banorte", "072", 1, 1},
  };
  // For each case, the key must appear among the first `within` visible rows and the match count
  // must reach `atLeast`.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alias) + " " + c.query);
    db().select(c.alias);
    db().setSearch(c.query);
    EXPECT_GE(db().keyCount(), c.atLeast);
    std::vector<std::string> first;
    for (db().goTop(); !db().eof() && first.size() < c.within; db().skip()) {
      std::string key = db().readText(c.keyField);
      // Trims trailing blanks so a padded key compares equal. An all-blank key becomes empty,
      // because npos + 1 wraps to 0.
      key.erase(key.find_last_not_of(' ') + 1);
      first.push_back(key);
    }
    EXPECT_NE(std::find(first.begin(), first.end(), c.key), first.end())
        << ::testing::PrintToString(first);
    // Clears the search on this table so the next case that selects it starts from its own order.
    db().setSearch("");
  }
}

// The trigram index only proposes candidates: the matches must be exactly those a plain
// scan of the folded fields finds.
TEST_F(FullSearch, SameMatchesAsAPlainScan) {
  db().select("CatProdS");
  engine::Table* t = db().table();
  const expr::Dataset& data = t->data();
  const auto fields = catalog::searchFields("CatProdS", data);
  const catalog::SearchIndex index(data, fields);
  // The ValidUntil field is left out of the scan. Validity only changes the rank, never whether a
  // record matches.
  std::vector<int> columns;
  for (const auto& f : fields) {
    if (f.role != SearchRole::ValidUntil) columns.push_back(data.fieldIndex(f.name));
  }
  // The queries include words shorter than three letters, punctuation, accents and a word found
  // nowhere. The scan must agree with the index on all of them.
  const char* queries[] = {"cebolla blanca", "ción", "a",    "de la", "ñ",  "100",
                           "tornillo acero", "(",    "s.a.", "xyzq",  "ml", "médicos"};
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    const std::vector<std::string> words = catalog::searchWords(q);
    std::vector<uint32_t> expected;
    for (size_t r = 0; r < data.rows; ++r) {
      const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
        return std::any_of(columns.begin(), columns.end(), [&](int c) {
          return catalog::foldForSearch(data.columns[static_cast<size_t>(c)].text[r]).find(w) !=
                 std::string::npos;
        });
      });
      // Records are numbered from 1, as rankedSearch numbers them, so row r is record r + 1.
      if (all) expected.push_back(static_cast<uint32_t>(r + 1));
    }
    std::vector<uint32_t> got = index.rankedSearch(q);
    // Only the set of matches is compared here; the ranking is tested elsewhere.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace quarvel
