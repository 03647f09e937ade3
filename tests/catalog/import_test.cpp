// Loading catalog tables from CSV files, bank-name normalisation and the catalog builder.

#include "catalog/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/messages.h"
#include "catalog/storage.h"
#include "engine/table.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using catalog::Answer;
using catalog::db;
using expr::FieldInfo;
using expr::FieldType;
using test::ErrorLog;
using test::ProgramEnded;
using test::TempDir;

// Opens in binary mode so "\r\n", lone "\n", byte order marks and Ctrl-Z bytes reach the file
// exactly as written; an existing file is truncated first, so a test can rewrite the same source
// between runs.
void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A failed read is only a non-fatal expectation naming the path, so the test goes on and compares
// whatever the string then holds.
std::string readFile(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(catalog::readFileBytes(path, bytes)) << path;
  return bytes;
}

// Drops trailing blanks only, never tabs or line breaks; for an all-blank string find_last_not_of
// gives npos, and npos + 1 wraps to 0, so erase(0) leaves "".
std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Records every message box shown.
class MessageRecorder {
 public:
  // Every box shown while this object lives is appended as (text, caption), in the order shown,
  // and the earlier hook is kept for the destructor.
  MessageRecorder() {
    previous_ =
        catalog::setMessageBoxHook([this](const std::string& text, const std::string& caption) {
          boxes.emplace_back(text, caption);
        });
  }
  // Putting the saved hook back keeps one test's recorder from outliving it and catching boxes of
  // later tests.
  ~MessageRecorder() { catalog::setMessageBoxHook(std::move(previous_)); }
  std::vector<std::pair<std::string, std::string>> boxes;

 private:
  catalog::MessageBoxHook previous_;
};

// Each test gets a fresh temporary folder, an error log and a message recorder; members are built
// before SetUp runs, so the hooks are in place before any table is opened.
class ImportTest : public ::testing::Test {
 protected:
  // Resetting before setDirectory closes anything a previous test left open; the app title set
  // here is the caption every message box must carry.
  void SetUp() override {
    db().reset();
    db().setDirectory(dir.path().string());
    catalog::setAppTitle("Quarvel test");
  }
  void TearDown() override { db().reset(); }

  // Creates and opens a table file; its alias is `name`.
  void openTable(const std::string& name, const std::vector<FieldInfo>& fields) {
    // create reports success with a value that tests false; a failed ASSERT here returns only from
    // this helper, not from the calling test.
    ASSERT_FALSE(engine::Table::create(dir.file(name + ".adt"), fields));
    ASSERT_TRUE(db().open(name + ".adt"));
  }
  void openCatalogTable(const catalog::CatalogDef& def) {
    // createTableFile answers "" on success and error text otherwise, which the assertion then
    // prints.
    ASSERT_EQ(catalog::createTableFile(def, dir.file(std::string(def.alias) + ".adt")), "");
    ASSERT_TRUE(db().open(std::string(def.alias) + ".adt"));
  }
  // Three character fields five wide.
  void openSmallTable() {
    // Width 5 is what the cutting tests rely on: longer values lose their tail and shorter ones
    // are padded with blanks.
    openTable("T", {{"a", FieldType::Character, 5, 0},
                    {"b", FieldType::Character, 5, 0},
                    {"c", FieldType::Character, 5, 0}});
  }

  uint32_t count(std::string_view alias) {
    // aliased selects the alias only for the lambda and hands back the lambda's result.
    return db().aliased(alias, [] { return db().table()->recordCount(); });
  }
  // A field of one record as read, padding included.
  std::string field(std::string_view alias, uint32_t recno, std::string_view name) {
    // Record numbers start at 1, as the loop in rows shows.
    return db().aliased(alias, [&] {
      db().goTo(recno);
      return db().readText(name);
    });
  }
  // Every record of a table, each field without its padding blanks.
  std::vector<std::vector<std::string>> rows(std::string_view alias) {
    std::vector<std::vector<std::string>> out;
    db().aliased(alias, [&] {
      // The structure's field order sets the column order, so expected rows list values in the
      // table's field order.
      const auto fields = db().structure();
      for (uint32_t r = 1; r <= db().table()->recordCount(); ++r) {
        db().goTo(r);
        std::vector<std::string> row;
        // rtrim removes only trailing blanks, so leading blanks, tabs and embedded line breaks
        // stay visible in the comparison.
        for (const auto& f : fields) row.push_back(rtrim(db().readText(f.name)));
        out.push_back(row);
      }
    });
    return out;
  }

  TempDir dir;
  ErrorLog handler;
  MessageRecorder messages;
};

using Rows = std::vector<std::vector<std::string>>;

// Row 1 has three values, row 2 nine with a quoted comma and doubled quotes, row 3 only the key;
// TOKENIZED finds catprodserv.csv in the folder set by SetUp.
TEST_F(ImportTest, TokenizedLoadsProductsPositionallyAndSaysFinished) {
  openCatalogTable(catalog::products());
  writeFile(dir.file("catprodserv.csv"),
            "50405301,\"Cebolla, albion\",Opcional\r\n"
            "31151606,\"Cadena \"\"jack\"\"\",Opcional,Opcional,,07/01/2019,,1,\"a, b\"\r\n"
            "10101504\r\n");
  catalog::TOKENIZED();
  EXPECT_TRUE(handler.records.empty());
  ASSERT_EQ(count("CatProdS"), 3u);
  // Values are stored as they are, padded to the field width; later fields stay blank.
  EXPECT_EQ(field("CatProdS", 1, "clave"), "50405301");
  // descrip is 150 wide: "Cebolla, albion" is 15 characters, so 135 more would fill it; the
  // literal 145 plus 15 gives the 150 read back.
  EXPECT_EQ(field("CatProdS", 1, "descrip"), "Cebolla, albion" + std::string(145, ' '));
  // ivatras is 10 wide: "Opcional" has 8 characters and 2 pad blanks.
  EXPECT_EQ(field("CatProdS", 1, "ivatras"), "Opcional  ");
  EXPECT_EQ(field("CatProdS", 1, "iepstras"), std::string(10, ' '));
  EXPECT_EQ(rtrim(field("CatProdS", 2, "descrip")), "Cadena \"jack\"");
  EXPECT_EQ(rtrim(field("CatProdS", 2, "inivigencia")), "07/01/2019");
  EXPECT_EQ(rtrim(field("CatProdS", 2, "similares")), "a, b");
  EXPECT_EQ(rtrim(field("CatProdS", 3, "descrip")), "");
  // The loader leaves id alone.
  EXPECT_EQ(field("CatProdS", 1, "id"), "0");
  // Exactly one box: the text is "Finished" and the caption is the title set in SetUp.
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].first, "Finished");
  EXPECT_EQ(messages.boxes[0].second, "Quarvel test");
}

TEST_F(ImportTest, Tokenized2LoadsUnitsWithLineBreaksInsideValues) {
  openCatalogTable(catalog::units());
  writeFile(dir.file("unidades.csv"),
            "H87,Pieza,\"Unidad de conteo (pieza: un solo artículo).\",,01/01/2017,,\r\n"
            "GLI,Galón (UK),\"Primera línea\nsegunda \"\"línea\"\"\",,01/01/2017,,gal (UK)\r\n"
            "P23,Ohm circular-mil por pie,,,,,Ω·cmil/ft\r\n");
  catalog::TOKENIZED2();
  // Eight columns each: the seven CSV values and the id field, which TOKENIZED2 leaves at "0".
  EXPECT_EQ(rows("CatUnids"),
            (Rows{{"H87", "Pieza", "Unidad de conteo (pieza: un solo artículo).", "", "01/01/2017",
                   "", "", "0"},
                  {"GLI", "Galón (UK)", "Primera línea\nsegunda \"línea\"", "", "01/01/2017", "",
                   "gal (UK)", "0"},
                  {"P23", "Ohm circular-mil por pie", "", "", "", "", "Ω·cmil/ft", "0"}}));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].first, "Finished");
}

// Three runs, each of which shows its own "Finished" box: no file, an empty file, and a file of
// only a byte order mark, blank lines and Ctrl-Z.
TEST_F(ImportTest, MissingOrEmptySourceAppendsNothingButStillSaysFinished) {
  openCatalogTable(catalog::products());
  catalog::TOKENIZED();  // no file at all
  writeFile(dir.file("catprodserv.csv"), "");
  catalog::TOKENIZED();
  writeFile(dir.file("catprodserv.csv"), "\xEF\xBB\xBF\r\n\r\n\x1A");  // nothing but marks
  catalog::TOKENIZED();
  EXPECT_EQ(count("CatProdS"), 0u);
  EXPECT_TRUE(handler.records.empty());
  EXPECT_EQ(messages.boxes.size(), 3u);
  for (const auto& box : messages.boxes) EXPECT_EQ(box.first, "Finished");
}

TEST_F(ImportTest, LinesWithMoreOrFewerValuesThanFields) {
  openSmallTable();
  // Five values against three fields, one value, and an empty first value: extra values are
  // dropped and missing ones stay blank, yet each line is one record.
  writeFile(dir.file("t.csv"), "1,2,3,4,5\r\nx\r\n,y\r\n");
  const auto result = catalog::loadCsv(dir.file("t.csv"), "T");
  EXPECT_TRUE(result.read);
  EXPECT_EQ(result.appended, 3u);
  EXPECT_EQ(rows("T"), (Rows{{"1", "2", "3"}, {"x", "", ""}, {"", "y", ""}}));
  EXPECT_TRUE(handler.records.empty());
}

TEST_F(ImportTest, TextIsCutToTheFieldWidthInCharactersAndNotTrimmed) {
  openSmallTable();
  // "ñandúes" is 7 characters but more bytes, and is cut to 5 characters; "  ab " keeps its
  // blanks; "\ta\tb" is 4 characters and gets one pad blank.
  writeFile(dir.file("t.csv"), "ñandúes,  ab ,\ta\tb\r\n");
  catalog::loadCsv(dir.file("t.csv"), "T");
  EXPECT_EQ(field("T", 1, "a"), "ñandú");
  EXPECT_EQ(field("T", 1, "b"), "  ab ");
  EXPECT_EQ(field("T", 1, "c"), "\ta\tb ");
}

TEST_F(ImportTest, BlankLinesAreNoRecords) {
  openSmallTable();
  // CRLF and bare LF both end a line, and an empty line between them adds no record.
  writeFile(dir.file("t.csv"), "a\r\n\r\nb\n\nc\r\n");
  catalog::loadCsv(dir.file("t.csv"), "T");
  EXPECT_EQ(rows("T"), (Rows{{"a", "", ""}, {"b", "", ""}, {"c", "", ""}}));
}

TEST_F(ImportTest, LongLineStaysOneRecord) {
  openTable("W", {{"k", FieldType::Character, 3, 0}, {"text", FieldType::Character, 1500, 0}});
  std::string text;
  while (text.size() < 1400) text += "palabra ";
  writeFile(dir.file("w.csv"), "abc," + text + "\r\nxyz,fin\r\n");
  catalog::loadCsv(dir.file("w.csv"), "W");
  EXPECT_EQ(rows("W"), (Rows{{"abc", rtrim(text)}, {"xyz", "fin"}}));
}

TEST_F(ImportTest, UnclosedQuotedValueRunsToTheEndOfTheFile) {
  openTable("U", {{"a", FieldType::Character, 5, 0}, {"b", FieldType::Character, 40, 0}});
  writeFile(dir.file("u.csv"), "1,ok\r\n2,\"never closed, still\r\n3,here\r\n");
  EXPECT_EQ(catalog::loadCsv(dir.file("u.csv"), "U").appended, 2u);
  EXPECT_EQ(rows("U"), (Rows{{"1", "ok"}, {"2", "never closed, still\r\n3,here\r\n"}}));
}

TEST_F(ImportTest, ByteOrderMarkCtrlZAndWindows1252) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case holds the same record; the windows-1252 case uses single-byte codes, and the
  // expectations below require all five to load as the same UTF-8 text.
  const Case cases[] = {
      {"utf8", "10101504,Visón “grande”\r\n"},
      {"bom",
       "\xEF\xBB\xBF"
       "10101504,Visón “grande”\r\n"},
      {"ctrlz", "10101504,Visón “grande”\r\n\x1A"},
      {"bom and ctrlz without final line end",
       "\xEF\xBB\xBF"
       "10101504,Visón “grande”\x1A"},
      {"windows-1252", "10101504,Vis\xF3n \x93grande\x94\r\n\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset, a new directory and removing T.adt let openSmallTable create and open T afresh for
    // every case.
    db().reset();
    db().setDirectory(dir.path().string());
    fs::remove(dir.file("T.adt"));
    openSmallTable();
    writeFile(dir.file("t.csv"), c.bytes);
    catalog::loadCsv(dir.file("t.csv"), "T");
    // T is 5 wide, so the key is cut to "10101" and the name to "Visón"; the third field stays
    // blank because the line has two values.
    EXPECT_EQ(rows("T"), (Rows{{"10101", "Visón", ""}}));
    // L is wide enough that the whole key and name come back unchanged.
    openTable("L", {{"k", FieldType::Character, 8, 0}, {"d", FieldType::Character, 20, 0}});
    catalog::loadCsv(dir.file("t.csv"), "L");
    EXPECT_EQ(rows("L"), (Rows{{"10101504", "Visón “grande”"}}));
    // Closing L and deleting its file lets the next case create L again.
    db().aliased("L", [] { db().close(); });
    fs::remove(dir.file("L.adt"));
  }
}

TEST_F(ImportTest, TextIntoANumericFieldIsADataTypeErrorThatEndsTheProgram) {
  openTable("N", {{"a", FieldType::Character, 8, 0},
                  {"n", FieldType::Numeric, 8, 0},
                  {"c", FieldType::Character, 5, 0}});
  // Record 1 has one value; record 2 has a value for each of the three fields.
  writeFile(dir.file("n.csv"), "first\r\nsecond,12,third\r\n");
  // The offered answer is refused, as canDefault below is false, and the test handler throws
  // ProgramEnded.
  handler.answers = {Answer::Default};  // not permitted: the program ends all the same
  EXPECT_THROW(catalog::loadCsv(dir.file("n.csv"), "N"), ProgramEnded);
  ASSERT_EQ(handler.records.size(), 1u);
  const catalog::ErrorRecord& r = handler.records[0];
  EXPECT_EQ(r.genCode, catalog::kEgDataType);
  EXPECT_EQ(r.description, "Data type error");
  EXPECT_FALSE(r.canRetry);
  EXPECT_FALSE(r.canDefault);
  // The values before the failing one are stored, and stay stored after reopening.
  db().reset();
  db().setDirectory(dir.path().string());
  ASSERT_TRUE(db().open("N.adt"));
  ASSERT_EQ(count("N"), 2u);
  EXPECT_EQ(rtrim(field("N", 1, "a")), "first");
  EXPECT_EQ(rtrim(field("N", 2, "a")), "second");
  EXPECT_EQ(rtrim(field("N", 2, "c")), "");
}

TEST_F(ImportTest, LoadOptionsHeaderTransformAndProgress) {
  openSmallTable();
  // A header line and then 1100 data lines; skipHeader leaves out the first line, so 1100 records
  // are appended.
  std::string csv = "a,b,c\r\n";
  for (int i = 0; i < 1100; ++i) csv += std::to_string(i) + ",x,y\r\n";
  writeFile(dir.file("t.csv"), csv);
  catalog::LoadOptions options;
  options.skipHeader = true;
  // The transform gets each field and its raw value; here only b is doubled, so "x" is stored as
  // "xx".
  options.transform = [](const FieldInfo& f, std::string v) { return f.name == "b" ? v + v : v; };
  std::vector<std::pair<size_t, size_t>> calls;
  options.progress = [&](size_t done, size_t total) { calls.emplace_back(done, total); };
  EXPECT_EQ(catalog::loadCsv(dir.file("t.csv"), "T", options).appended, 1100u);
  EXPECT_EQ(rtrim(field("T", 1, "a")), "0");
  EXPECT_EQ(rtrim(field("T", 1, "b")), "xx");
  EXPECT_EQ(rtrim(field("T", 1100, "a")), "1099");
  ASSERT_FALSE(calls.empty());
  // The last call reports done equal to total, 1100; the loop after it requires done to grow
  // strictly from call to call.
  EXPECT_EQ(calls.back(), (std::pair<size_t, size_t>{1100, 1100}));
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].first, calls[i].first);
  // A missing source gives read false instead of an error.
  EXPECT_FALSE(catalog::loadCsv(dir.file("missing.csv"), "T").read);
}

TEST_F(ImportTest, NumberRecordsWritesTheRecordNumber) {
  openCatalogTable(catalog::units());
  writeFile(dir.file("u.csv"), "H87\r\nE48\r\nKGM\r\n");
  catalog::loadCsv(dir.file("u.csv"), "CatUnids");
  // numberRecords writes each record's number into id, so the three records hold 1, 2 and 3.
  catalog::numberRecords("CatUnids", "id");
  for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(field("CatUnids", r, "id"), std::to_string(r));
}

struct ProperCase {
  std::string in;
  std::string out;
};

// Each ProperCase value is one input and the exact text PROPERCASE must return.
class ProperCaseTest : public ::testing::TestWithParam<ProperCase> {};

TEST_P(ProperCaseTest, Normalises) {
  EXPECT_EQ(catalog::PROPERCASE(GetParam().in), GetParam().out);
}

// Whitespace at both ends, tabs and line breaks included, is removed, while runs of blanks inside
// stay; the expectations fix the exact output, including how SA, CV, AC, SC, RL and AP behave at
// the start, middle or end of a name or before a comma.
INSTANTIATE_TEST_SUITE_P(
    Names, ProperCaseTest,
    ::testing::Values(ProperCase{"BANCO NACIONAL DE MEXICO", "Banco Nacional de Mexico"},
                      ProperCase{"BANCO DEL BAJIO", "Banco del Bajio"}, ProperCase{"", ""},
                      ProperCase{"     ", ""}, ProperCase{" \t\r\n ", ""},
                      ProperCase{"  banco   de  LA   gente  ", "Banco   de  la   Gente"},
                      ProperCase{"\t\r\nbanco y valores ", "Banco y Valores"},
                      ProperCase{"DE LA Y", "De la Y"},  // first and last word keep their capital
                      ProperCase{"BANCO SA", "Banco S.A."},
                      ProperCase{"BANCO SA DE CV", "Banco S.A. de C.V."},
                      ProperCase{"SA BANCO", "S.A. Banco"},
                      ProperCase{"BANCO SANTANDER", "Banco Santander"},  // only whole words
                      ProperCase{"BANCO SABADELL, SA", "Banco Sabadell, S.A."},
                      ProperCase{"CASA, SA,", "Casa, Sa,"},
                      ProperCase{"GRUPO S.A. DE C.V.", "Grupo S.A.. de C.V."},
                      ProperCase{"GRUPO S.A DE C.V", "Grupo S.A. de C.v"},
                      ProperCase{"UNION AC", "Union Ac"},  // " Ac " needs a blank after it
                      ProperCase{"UNION AC CENTRO", "Union A.C. Centro"},
                      ProperCase{"CAJA SC DE RL", "Caja S.C. de Rl"},
                      ProperCase{"CAJA SC DE RL DE CV", "Caja S.C. de R.L. de C.V."},
                      ProperCase{"FONDO PARA LOS AP CV", "Fondo para los A.P. C.V."},
                      ProperCase{"HSBC MÉXICO, S.A., INSTITUCIÓN DE BANCA MÚLTIPLE",
                                 "Hsbc México, S.A.., Institución de Banca Múltiple"},
                      ProperCase{"ÑANDÚ ÁGIL", "Ñandú Ágil"},
                      ProperCase{"A DE DE B", "A de De B"},  // replacements never overlap
                      ProperCase{"banco-del(norte)", "Banco-del(norte)"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class CapitalizeTest : public ImportTest {
 protected:
  // Creates CatBancos from its catalog definition and appends one record per pair: the first value
  // goes to cvebanxico, the second to nombanco.
  void openBanks(const std::vector<std::pair<std::string, std::string>>& banks) {
    openCatalogTable(catalog::banks());
    // Lambdas capture the pair, not its structured bindings: clang 14 cannot capture those.
    for (const auto& bank : banks) {
      db().aliased("CatBancos", [&] {
        db().append();
        db().write("cvebanxico", bank.first);
        db().write("nombanco", bank.second);
      });
    }
  }
};

TEST_F(CapitalizeTest, RewritesEveryBankName) {
  openBanks(
      {{"030", "BANCO DEL BAJIO"}, {"002", "BANCO NACIONAL DE MEXICO"}, {"044", "  scotiabank "}});
  // The three names come out as PROPERCASE gives them above, with no error and no message box.
  catalog::CAPITALIZE();
  EXPECT_EQ(rtrim(field("CatBancos", 1, "nombanco")), "Banco del Bajio");
  EXPECT_EQ(rtrim(field("CatBancos", 2, "nombanco")), "Banco Nacional de Mexico");
  EXPECT_EQ(rtrim(field("CatBancos", 3, "nombanco")), "Scotiabank");
  EXPECT_TRUE(handler.records.empty());
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(CapitalizeTest, HonoursTheFilterInForce) {
  openBanks({{"030", "BANCO DEL BAJIO"}, {"002", "BANCO NACIONAL DE MEXICO"}});
  // With a filter set, CAPITALIZE touches only records that pass it, so record 1 keeps its
  // capitals.
  db().aliased("CatBancos", [] { db().setFilter("cvebanxico = '002'"); });
  catalog::CAPITALIZE();
  EXPECT_EQ(rtrim(field("CatBancos", 1, "nombanco")), "BANCO DEL BAJIO");
  EXPECT_EQ(rtrim(field("CatBancos", 2, "nombanco")), "Banco Nacional de Mexico");
}

TEST_F(CapitalizeTest, EmptyBanksTableChangesNothing) {
  openBanks({});
  catalog::CAPITALIZE();
  EXPECT_EQ(count("CatBancos"), 0u);
  EXPECT_TRUE(handler.records.empty());
}

// Only text that is exactly four digits, a dash, two digits, a dash and two digits is turned into
// day/month/year; a trailing blank, a one-digit month or a letter leaves the text as it is.
TEST(IsoDateToDmy, ConvertsOnlyIsoDates) {
  const std::pair<const char*, const char*> cases[] = {
      {"2019-01-07", "07/01/2019"}, {"2017-08-13", "13/08/2017"}, {"", ""},
      {"07/01/2019", "07/01/2019"}, {"2019-1-07", "2019-1-07"},   {"2019-01-07 ", "2019-01-07 "},
      {"20a9-01-07", "20a9-01-07"}, {"Opcional", "Opcional"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(catalog::isoDateToDmy(in), out) << in;
}

// The builder on small sources written here.
class BuilderTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    db().reset();  // the builder chooses its own folder
    // Each source starts with a header line, uses ISO dates and, for products and banks, one
    // quoted value that holds a comma.
    writeFile(dir.file("p.csv"),
              "clave,descripcion,iva_trasladado,ieps_trasladado,complemento,vigencia_desde,"
              "vigencia_hasta,estimulo_frontera,similares\r\n"
              "50405300,Cebollas,Opcional,Opcional,,2019-01-07,,1,\r\n"
              "10101506,Caballos,Opcional,Opcional,,2019-01-07,,1,\"Equinos, Potros\"\r\n");
    writeFile(dir.file("u.csv"),
              "clave,nombre,descripcion,nota,vigencia_desde,vigencia_hasta,simbolo\r\n"
              "KGM,Kilogramo,Una unidad de masa igual a mil gramos.,,2017-01-01,,kg\r\n"
              "H87,Pieza,,,2017-01-01,,\r\n"
              "E48,Unidad de servicio,,,2017-01-01,,\r\n");
    writeFile(dir.file("b.csv"),
              "clave,nombre_corto,razon_social,rfc,vigencia_desde,vigencia_hasta\r\n"
              "030,BAJIO,\"BANCO DEL BAJIO, SA\",BBA940707IE1,2017-01-01,\r\n"
              "032,IXE,\"IXE Banco, S.A.\",IBA950503GTA,2017-01-01,2017-08-13\r\n");
    // The output folder does not exist before the build.
    options.outDir = dir.file("out");
    options.products = dir.file("p.csv");
    options.units = dir.file("u.csv");
    options.banks = dir.file("b.csv");
  }

  std::vector<std::string> outFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload makes a missing folder give an empty list instead of throwing, which
    // the failure tests rely on.
    for (const auto& e : fs::directory_iterator(options.outDir, ec))
      names.push_back(e.path().filename().string());
    // Sorting makes the list comparable with allFiles, which is kept in name order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A table file and an index file for each of the three catalogs.
  const std::vector<std::string> allFiles{"CatBancos.adi", "CatBancos.adt", "CatProdS.adi",
                                          "CatProdS.adt",  "CatUnids.adi",  "CatUnids.adt"};
  catalog::BuildOptions options;
};

TEST_F(BuilderTest, BuildsTheThreeTablesWithTheirIndexes) {
  std::vector<std::string> progress;
  options.progress = [&](std::string_view alias, size_t done, size_t total) {
    if (done == total) progress.push_back(std::string(alias) + " " + std::to_string(total));
  };
  const catalog::BuildResult result = catalog::buildCatalogs(options);
  ASSERT_EQ(result.error, "");
  // The header lines are not counted, so the totals are 2, 3 and 2 records in products, units,
  // banks order; progress reports the same order.
  EXPECT_EQ(result.records, (std::array<size_t, 3>{2, 3, 2}));
  EXPECT_EQ(progress, (std::vector<std::string>{"CatProdS 2", "CatUnids 3", "CatBancos 2"}));
  EXPECT_EQ(outFiles(), allFiles);  // no temporary folder left behind
  EXPECT_TRUE(handler.records.empty());
  // After building, no table is left open in any slot.
  EXPECT_TRUE(db().openSlots().empty());

  db().setDirectory(options.outDir);
  catalog::openCatalogs();
  EXPECT_TRUE(handler.records.empty());
  // The ISO dates arrive as day/month/year, and the last column is the id numbered by record.
  EXPECT_EQ(
      rows("CatProdS"),
      (Rows{{"50405300", "Cebollas", "Opcional", "Opcional", "", "07/01/2019", "", "1", "", "1"},
            {"10101506", "Caballos", "Opcional", "Opcional", "", "07/01/2019", "", "1",
             "Equinos, Potros", "2"}}));
  EXPECT_EQ(rows("CatBancos"),
            (Rows{{"030", "BAJIO", "BANCO DEL BAJIO, SA", "BBA940707IE1", "01/01/2017", ""},
                  {"032", "IXE", "IXE Banco, S.A.", "IBA950503GTA", "01/01/2017", "13/08/2017"}}));
  // Each catalog carries its three tags in the order its definition lists them.
  for (const catalog::CatalogDef* def : catalog::allCatalogs()) {
    db().aliased(def->alias, [&] {
      const auto tags = db().table()->tags();
      ASSERT_EQ(tags.size(), 3u) << def->alias;
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(tags[i].name, def->tags[i]);
    });
  }
  // Units in key order (order 2): E48, H87, KGM.
  db().aliased("CatUnids", [&] {
    // E48 comes first in key order, and its id is 3 because it is the third record of the source.
    EXPECT_EQ(rtrim(db().readText("claveunidad")), "E48");
    EXPECT_EQ(rtrim(db().readText("id")), "3");
  });
}

TEST_F(BuilderTest, WithoutHeaderTheFirstLineIsARecordAndBankNamesCanBeCapitalized) {
  options.header = false;
  options.capitalizeBanks = true;
  const catalog::BuildResult result = catalog::buildCatalogs(options);
  ASSERT_EQ(result.error, "");
  // Without a header, each source's first line is an extra record, so every count is one higher.
  EXPECT_EQ(result.records, (std::array<size_t, 3>{3, 4, 3}));
  db().setDirectory(options.outDir);
  ASSERT_TRUE(db().open("CatBancos.adt"));
  // The header value is stored as a bank name and capitalized like any other name.
  EXPECT_EQ(rows("CatBancos")[0][2], "Razon_social");
  EXPECT_EQ(rows("CatBancos")[1][2], "Banco del Bajio, S.A.");
  EXPECT_EQ(rows("CatBancos")[2][2], "Ixe Banco, S.A..");
}

TEST_F(BuilderTest, RefusesToReplaceExistingTablesWithoutForce) {
  fs::create_directories(options.outDir);
  writeFile(dir.file("out/CatUnids.adt"), "old table");
  const catalog::BuildResult result = catalog::buildCatalogs(options);
  // The error names both the table in the way and the --force option, and nothing else is written.
  EXPECT_NE(result.error.find("CatUnids.adt"), std::string::npos) << result.error;
  EXPECT_NE(result.error.find("--force"), std::string::npos) << result.error;
  EXPECT_EQ(outFiles(), std::vector<std::string>{"CatUnids.adt"});
  EXPECT_EQ(readFile(dir.file("out/CatUnids.adt")), "old table");

  options.force = true;
  // With force, the old file is replaced by a full build of all six files.
  ASSERT_EQ(catalog::buildCatalogs(options).error, "");
  EXPECT_EQ(outFiles(), allFiles);
  db().setDirectory(options.outDir);
  ASSERT_TRUE(db().open("CatUnids.adt"));
  EXPECT_EQ(count("CatUnids"), 3u);
}

TEST_F(BuilderTest, MissingOrEmptySourceTouchesNoTable) {
  // A first good build gives a products table whose bytes the loop then compares after each failed
  // build.
  ASSERT_EQ(catalog::buildCatalogs(options).error, "");
  const std::string before = readFile(dir.file("out/CatProdS.adt"));
  options.force = true;
  struct Case {
    const char* name;
    std::string units;
    std::string content;  // written when not empty
  };
  // Missing path, a file of only Ctrl-Z, a header and a blank line, and a folder given as the
  // units source.
  const Case cases[] = {
      {"missing", dir.file("none.csv"), ""},
      {"empty", dir.file("empty.csv"), "\x1A"},
      {"header only", dir.file("header.csv"), "clave,nombre\r\n\r\n"},
      {"a folder", dir.path().string(), ""},
  };
  writeFile(dir.file("empty.csv"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.content.empty()) writeFile(c.units, c.content);
    options.units = c.units;
    const catalog::BuildResult result = catalog::buildCatalogs(options);
    EXPECT_NE(result.error.find(c.units), std::string::npos) << result.error;
    EXPECT_EQ(outFiles(), allFiles);
    // Even with force, a bad units source leaves all six files and the products table unchanged.
    EXPECT_EQ(readFile(dir.file("out/CatProdS.adt")), before);
  }
}

TEST_F(BuilderTest, UnwritableFolderGivesAnErrorAndWritesNothing) {
  writeFile(dir.file("afile"), "a regular file");
  // A folder cannot be made under a regular file, so the build fails before writing anything.
  options.outDir = dir.file("afile/sub");
  const catalog::BuildResult result = catalog::buildCatalogs(options);
  EXPECT_NE(result.error.find("afile/sub"), std::string::npos) << result.error;
  EXPECT_EQ(readFile(dir.file("afile")), "a regular file");
  // This failure comes back in result.error; the error handler is not called.
  EXPECT_TRUE(handler.records.empty());
}

TEST_F(BuilderTest, StorageFailureEndsTheProgramWithoutAHalfTable) {
  // A tenth value reaches the numeric id field of the products table.
  writeFile(dir.file("p.csv"), "clave\r\n1,2,3,4,5,6,7,8,9,ten\r\n");
  // The data type error goes through the handler, which ends the program; the build still removes
  // its own output first.
  EXPECT_THROW(catalog::buildCatalogs(options), ProgramEnded);
  ASSERT_EQ(handler.records.size(), 1u);
  EXPECT_EQ(handler.records[0].genCode, catalog::kEgDataType);
  // outFiles also gives an empty list when the output folder no longer exists.
  EXPECT_TRUE(outFiles().empty());  // the temporary folder is gone as well
  EXPECT_TRUE(db().openSlots().empty());
}

TEST_F(BuilderTest, SampleCatalogsOfTheProjectBuild) {
  const fs::path sample = fs::path(QUARVEL_SOURCE_DIR) / "data" / "sample";
  options.products = (sample / "products.csv").string();
  options.units = (sample / "units.csv").string();
  options.banks = (sample / "banks.csv").string();
  const catalog::BuildResult result = catalog::buildCatalogs(options);
  ASSERT_EQ(result.error, "");
  // These totals follow the sample files; a change to them means a change to these numbers.
  EXPECT_EQ(result.records, (std::array<size_t, 3>{41, 37, 35}));
  db().setDirectory(options.outDir);
  catalog::openCatalogs();
  // "$" is a contains test, so the filter keeps names holding CEBOLLA in any case, and keyCount
  // counts 18 of them.
  db().aliased("CatProdS", [] { db().setFilter("'CEBOLLA' $ Upper(descrip)"); });
  EXPECT_EQ(db().aliased("CatProdS", [] { return db().keyCount(); }), 18u);
  db().aliased("CatUnids", [] {
    db().setFilter("claveunidad = 'H87'");
    // goTop moves to the first record that passes the filter, whose nombre is read next.
    db().goTop();
  });
  EXPECT_EQ(rtrim(db().aliased("CatUnids", [] { return db().readText("nombre"); })), "Pieza");
  EXPECT_TRUE(handler.records.empty());
}

}  // namespace
}  // namespace quarvel
