// Reading the SAT's workbooks: the small workbooks in tests/catalog/workbooks (see the README
// there) and what the builder makes of them.

#include "catalog/workbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "catalog/builder.h"
#include "catalog/storage.h"
#include "catalog/xlsdates.h"
#include "engine/table.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using catalog::CsvRecord;
using catalog::WorkbookSheet;

// The small test workbooks live in the source tree; `kSample` holds the sample CSVs used to build
// earlier catalogs.
const fs::path kBooks = fs::path(QUARVEL_SOURCE_DIR) / "tests/catalog/workbooks";
const fs::path kSample = fs::path(QUARVEL_SOURCE_DIR) / "data/sample";

// The same path starts every error message the reader produces for that workbook.
std::string book(const std::string& name) {
  return (kBooks / name).string();
}

// The first record is the header row of CSV column names, followed by the data, so the whole read
// can be compared with what the CSV holds.
TEST(Workbook, ProductsComeOutAsTheCsvSourceHoldsThem) {
  const catalog::SheetRecords read =
      catalog::readCatalogSheet(book("cfdi.xls"), WorkbookSheet::Products);
  ASSERT_EQ(read.error, "");
  const std::vector<CsvRecord> expected = {
      {"clave", "descripcion", "iva_trasladado", "ieps_trasladado", "complemento", "vigencia_desde",
       "vigencia_hasta", "estimulo_frontera", "similares"},
      // The key stored as a number gets its leading zero back; the stimulus flag stored as a
      // number reads as it shows.
      {"01010101", "No existe en el catálogo", "Opcional", "Opcional", "", "2019-01-07", "", "1",
       ""},
      {"50405300", "Cebollas", "Opcional", "Opcional", "", "2019-01-07", "", "1",
       "cebolla morada\ncebolla blanca"},
      // Dates given as texts, in both forms.
      {"10101500", "Animales vivos de granja", "Sí", "Opcional", "Complemento X", "2019-01-07",
       "2030-12-31", "0", "resistencia 5 Ω"},
  };
  EXPECT_EQ(read.records, expected);
  // The formatted empty rows after the data are not records.
  EXPECT_EQ(read.rows, (std::vector<unsigned>{5, 6, 7}));
  EXPECT_EQ(catalog::describeEdition(read.edition),
            "Versión 4.0, Revisión 0, publicada 29/12/2020");
}

// Columns are found by their header names, so the sheet's column order does not matter; records
// come out in the CSV's column order.
TEST(Workbook, UnitsAreFoundByHeaderInAnyColumnOrder) {
  const catalog::SheetRecords read =
      catalog::readCatalogSheet(book("cfdi.xls"), WorkbookSheet::Units);
  ASSERT_EQ(read.error, "");
  const std::vector<CsvRecord> expected = {
      {"clave", "nombre", "descripcion", "nota", "vigencia_desde", "vigencia_hasta", "simbolo"},
      {"H87", "Pieza", "Artículo individual\nque se cuenta por piezas", "", "2017-01-01", "", ""},
      {"18", "Tambor de cincuenta y cinco galones (EUA)", "", "", "2017-01-01", "", ""},
      {"05", "Ascensor", "Unidad de medida para ascensores.", "Nota de prueba", "2017-08-13",
       "2025-06-30", ""},
      {"Ohm", "Ohm", "Unidad de resistencia eléctrica.", "", "2017-01-01", "", "Ω"},
  };
  EXPECT_EQ(read.records, expected);
  // With no publication date in this sheet, the text ends after the revision.
  EXPECT_EQ(catalog::describeEdition(read.edition), "Versión 4.0, Revisión 0");
}

// The bank sheet has no RFC column, so `rfc` is empty in every record.
TEST(Workbook, BanksHaveNoRfcInTheSheet) {
  const catalog::SheetRecords read =
      catalog::readCatalogSheet(book("nomina.xls"), WorkbookSheet::Banks);
  ASSERT_EQ(read.error, "");
  const std::vector<CsvRecord> expected = {
      {"clave", "nombre_corto", "razon_social", "rfc", "vigencia_desde", "vigencia_hasta"},
      {"002", "BANAMEX", "Banco Nacional de México, S.A., Institución de Banca Múltiple", "",
       "2017-01-01", ""},
      {"030", "BAJIO", "Banco del Bajío, S.A., Institución de Banca Múltiple", "", "2017-01-01",
       ""},
      {"999", "N/A", "N/A", "", "2017-01-01", "2017-08-13"},
  };
  EXPECT_EQ(read.records, expected);
}

// Day numbers become dates as FreeXL counts them, one day at a time from its first day (1900
// a leap year, as in Excel); checked against that count for the whole range of the catalogs.
TEST(Workbook, DayNumbersBecomeDatesAsFreeXlCountsThem) {
  struct Case {
    int day;
    bool from1904;
    const char* date;
  };
  // Days 0 and below clamp to the first day; day 60 is the 29 February that the 1900 count
  // includes; in the 1904 system day 1 is 2 January.
  const Case cases[] = {{-5, false, "1900-01-01"},    {0, false, "1900-01-01"},
                        {1, false, "1900-01-01"},     {59, false, "1900-02-28"},
                        {60, false, "1900-02-29"},    {61, false, "1900-03-01"},
                        {43472, false, "2019-01-07"}, {44194, false, "2020-12-29"},
                        {1, true, "1904-01-02"},      {42010, true, "2019-01-07"}};
  for (const Case& c : cases) EXPECT_EQ(catalog::dayToIso(c.day, c.from1904), c.date) << c.day;
  // Walks every day from 1 to 79999 alongside a calendar advanced one day at a time, comparing
  // each date.
  for (const bool from1904 : {false, true}) {
    // The 1900 count starts on 1 January and the 1904 count on 2 January, matching day 1 in each.
    int year = from1904 ? 1904 : 1900, month = 1, date = from1904 ? 2 : 1;
    for (int day = 1; day < 80000; ++day) {
      char expected[48];
      std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, date);
      ASSERT_EQ(catalog::dayToIso(day, from1904), expected) << day << (from1904 ? " (1904)" : "");
      // Month length; `year % 4` makes 1900 a leap year, as the day count requires.
      const int last = month == 2 ? (year % 4 ? 28 : 29)
                       : month == 4 || month == 6 || month == 9 || month == 11 ? 30
                                                                               : 31;
      if (date < last) {
        ++date;
      } else {
        date = 1;
        // The comma operator resets the month and advances the year in one step.
        if (++month > 12) month = 1, ++year;
      }
    }
  }
}

// The quick read of date cells works on copies of the workbook, made only where it gives the
// same cells; none is left behind.
TEST(Workbook, DateCopiesAreMadeWhereTheyReadTheSame) {
  test::TempDir dir;
  // Writes two copies, `numbers` and `marked`, into the folder; the `numbers` copy keeps the
  // source's size.
  const auto copies = catalog::writeDateCopies(book("cfdi.xls"), dir.path().string());
  ASSERT_TRUE(copies);
  EXPECT_FALSE(copies->from1904);
  EXPECT_TRUE(fs::exists(copies->numbers) && fs::exists(copies->marked));
  EXPECT_EQ(fs::file_size(copies->numbers), fs::file_size(book("cfdi.xls")));
  // Encrypted, truncated, CSV-content and missing files give no copies and leave their folder
  // empty.
  for (const char* file :
       {"cfdi_encrypted.xls", "cfdi_truncated.xls", "cfdi_csv.xls", "none.xls"}) {
    test::TempDir empty;
    EXPECT_FALSE(catalog::writeDateCopies(book(file), empty.path().string())) << file;
    EXPECT_TRUE(fs::is_empty(empty.path())) << file;
  }
}

// Every failure names the workbook and, where it applies, the sheet, row and column.
TEST(Workbook, FailuresSayWhatIsWrongAndWhere) {
  // Each case lists fragments that must all appear in the error message.
  struct Case {
    const char* file;
    WorkbookSheet sheet;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"cfdi_missing_sheet.xls",
       WorkbookSheet::Units,
       {"no sheet named c_ClaveUnidad", "Notas, c_ClaveProdServ, c_Moneda"}},
      {"cfdi_renamed_column.xls",
       WorkbookSheet::Products,
       {"sheet c_ClaveProdServ, row 4", "no column \"Descripción\"", "B \"Descripcion\""}},
      {"cfdi_missing_column.xls",
       WorkbookSheet::Units,
       {"sheet c_ClaveUnidad, row 4", "no column \"Símbolo\""}},
      {"cfdi_no_header.xls",
       WorkbookSheet::Units,
       {"sheet c_ClaveUnidad", "no header row", "rows 1 to 10"}},
      {"cfdi_short_key.xls",
       WorkbookSheet::Products,
       {"sheet c_ClaveProdServ, row 6, column A (c_ClaveProdServ)", "\"5040530\" is not 8 digits"}},
      {"cfdi_long_key.xls",
       WorkbookSheet::Products,
       {"sheet c_ClaveProdServ, row 7, column A (c_ClaveProdServ)", "101015001 is not 8 digits"}},
      {"cfdi_unit_key.xls",
       WorkbookSheet::Units,
       {"sheet c_ClaveUnidad, row 8, column A (c_ClaveUnidad)",
        "\"H-8\" is not 2 or 3 letters or digits"}},
      {"nomina_bank_key.xls",
       WorkbookSheet::Banks,
       {"sheet c_Banco, row 6, column A (c_Banco)", "\"30\" is not 3 digits"}},
      {"cfdi_duplicate_key.xls",
       WorkbookSheet::Products,
       {"sheet c_ClaveProdServ, row 7, column A (c_ClaveProdServ)", "01010101 is in row 5"}},
      {"cfdi_bad_date.xls",
       WorkbookSheet::Units,
       {"sheet c_ClaveUnidad, row 7, column G (Fecha de fin de vigencia)",
        "\"31/02/2025\" is not a date"}},
      {"cfdi_number_date.xls",
       WorkbookSheet::Products,
       {"sheet c_ClaveProdServ, row 5, column F (FechaInicioVigencia)", "\"43472\" is not a date"}},
      {"cfdi_no_records.xls",
       WorkbookSheet::Units,
       {"sheet c_ClaveUnidad, row 5", "no records under the header row"}},
      {"cfdi_encrypted.xls", WorkbookSheet::Products, {"encrypted"}},
      {"cfdi_truncated.xls", WorkbookSheet::Products, {"damaged or incomplete"}},
      {"cfdi_csv.xls", WorkbookSheet::Products, {"not an Excel 97-2003 workbook"}},
      {"no_such_file.xls", WorkbookSheet::Products, {"no such file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const catalog::SheetRecords read = catalog::readCatalogSheet(book(c.file), c.sheet);
    // A failed read gives no records at all, not a partial list.
    EXPECT_TRUE(read.records.empty());
    // The message starts with the workbook's path.
    EXPECT_EQ(read.error.rfind(book(c.file), 0), 0u) << read.error;
    for (const std::string& part : c.parts)
      EXPECT_NE(read.error.find(part), std::string::npos) << read.error << "\nlacks: " << part;
  }
}

// Accepts YYYY-MM-DD with two-digit month and day, and D/M/YYYY with one or two digits. Impossible
// dates, two-digit years, bare day numbers, trailing spaces and empty text give no value, which
// `value_or("")` turns into "".
TEST(Workbook, DatesInTheirWrittenForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2020-12-29", "2020-12-29"},
      {"29/12/2020", "2020-12-29"},
      {"9/1/2020", "2020-01-09"},
      {"29/02/2024", "2024-02-29"},
      {"29/02/2023", ""},
      {"2020-13-01", ""},
      {"2020-1-01", ""},
      {"29/12/20", ""},
      {"43472", ""},
      {"pronto", ""},
      {"", ""},
      {"29/12/2020 ", ""},
  };
  for (const auto& [text, iso] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(catalog::dateToIso(text).value_or(""), iso);
  }
}

TEST(Workbook, EditionNamesWhatTheSheetGives) {
  using catalog::Edition;
  // An empty revision drops its part, and an empty edition gives "".
  EXPECT_EQ(catalog::describeEdition(Edition{"4.0", "0", "29/12/2020"}),
            "Versión 4.0, Revisión 0, publicada 29/12/2020");
  EXPECT_EQ(catalog::describeEdition(Edition{"4.0", "", "29/12/2020"}),
            "Versión 4.0, publicada 29/12/2020");
  EXPECT_EQ(catalog::describeEdition(Edition{}), "");
}

// Updates: old catalogs built from the sample, then the workbooks read into the builder.
class WorkbookUpdate : public ::testing::Test {
 protected:
  // `db()` is shared with the other suites, so each test starts and ends with it reset.
  void SetUp() override { catalog::db().reset(); }
  void TearDown() override { catalog::db().reset(); }

  // The catalogs folder inside the temporary folder; it is not created until a build writes it.
  std::string out() const { return dir.file("catalogs"); }

  // Builds the earlier catalogs from the sample CSVs, which the updates then replace.
  void buildSample() {
    catalog::BuildOptions o;
    o.outDir = out();
    o.products = (kSample / "products.csv").string();
    o.units = (kSample / "units.csv").string();
    o.banks = (kSample / "banks.csv").string();
    ASSERT_EQ(catalog::buildCatalogs(o).error, "");
  }

  // `force` is set and `readWorkbooks` fills the build options. The build runs only when the read
  // succeeded; otherwise `*built` is left as the caller had it.
  catalog::WorkbookRead update(catalog::WorkbookSources sources, catalog::BuildResult* built) {
    catalog::BuildOptions o;
    o.outDir = out();
    o.force = true;
    catalog::WorkbookRead read = catalog::readWorkbooks(sources, o);
    if (read.error.empty()) *built = catalog::buildCatalogs(o);
    return read;
  }

  // Key and RFC of every bank in the catalog.
  std::vector<std::pair<std::string, std::string>> bankRfcs() {
    // This local `out` hides the member function, hence `this->out()` below.
    std::vector<std::pair<std::string, std::string>> out;
    engine::Error e;
    auto table =
        engine::Table::open((fs::path(this->out()) / "CatBancos.adt").string(), {false, true}, &e);
    if (!table) return out;
    const int key = table->fieldIndex("cvebanxico"), rfc = table->fieldIndex("rfcbanco");
    for (uint32_t r = 1; r <= table->recordCount(); ++r) {
      table->goTo(r);
      auto text = [&](int f) {
        // Catalog texts are padded with spaces; trimming gives "002" from "002   ". An all-space
        // value makes `find_last_not_of` return npos, npos + 1 is 0, and the whole string is
        // erased.
        std::string s = std::get<std::string>(table->read(f));
        return s.erase(s.find_last_not_of(' ') + 1);
      };
      out.emplace_back(text(key), text(rfc));
    }
    return out;
  }

  test::ErrorLog handler;
  test::TempDir dir;
};

TEST_F(WorkbookUpdate, PayrollWorkbookKeepsTheRfcsOfTheCatalogReplaced) {
  buildSample();
  catalog::BuildResult built;
  const catalog::WorkbookRead read = update({book("cfdi.xls"), book("nomina.xls"), ""}, &built);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.note, "");
  EXPECT_EQ(read.edition, "Versión 4.0, Revisión 0, publicada 29/12/2020");
  ASSERT_EQ(built.error, "");
  // Counts for products, units and banks as read from the small workbooks.
  EXPECT_EQ(built.records, (std::array<size_t, 3>{3, 4, 3}));
  using Rfcs = std::vector<std::pair<std::string, std::string>>;
  // Bank rows come from the payroll workbook, while RFCs carry over by key from the catalog being
  // replaced; key 999 had none.
  EXPECT_EQ(bankRfcs(), (Rfcs{{"002", "BNM840515VB1"}, {"030", "BBA940707IE1"}, {"999", ""}}));
}

TEST_F(WorkbookUpdate, PayrollWorkbookTakesTheRfcsOfTheBankCsv) {
  buildSample();
  std::ofstream(dir.file("rfc.csv"))
      << "clave,nombre_corto,razon_social,rfc,vigencia_desde,vigencia_hasta\n"
         "999,N/A,N/A,AAA010101AA1,2017-01-01,\n"
         "030,BAJIO,Banco del Bajío,BBA940707IE9,2017-01-01,\n";
  catalog::BuildResult built;
  ASSERT_EQ(update({book("cfdi.xls"), book("nomina.xls"), dir.file("rfc.csv")}, &built).error, "");
  ASSERT_EQ(built.error, "");
  using Rfcs = std::vector<std::pair<std::string, std::string>>;
  // RFCs now come from the CSV by key, and key 002, absent from it, gets an empty RFC.
  EXPECT_EQ(bankRfcs(), (Rfcs{{"002", ""}, {"030", "BBA940707IE9"}, {"999", "AAA010101AA1"}}));
}

TEST_F(WorkbookUpdate, WithoutPayrollWorkbookTheBanksStayAsTheyWere) {
  buildSample();
  const auto before = bankRfcs();
  // The sample builds 35 banks, and without a payroll workbook all of them stay as they were.
  ASSERT_EQ(before.size(), 35u);
  catalog::BuildResult built;
  ASSERT_EQ(update({book("cfdi.xls"), "", ""}, &built).error, "");
  ASSERT_EQ(built.error, "");
  EXPECT_EQ(built.records, (std::array<size_t, 3>{3, 4, 35}));
  EXPECT_EQ(bankRfcs(), before);
}

TEST_F(WorkbookUpdate, WithoutPayrollWorkbookTheBankCsvIsTheSource) {
  catalog::BuildOptions o;
  o.outDir = out();
  const catalog::WorkbookSources sources{book("cfdi.xls"), "", (kSample / "banks.csv").string()};
  ASSERT_EQ(catalog::readWorkbooks(sources, o).error, "");
  // Without the payroll workbook, the bank CSV path passes straight through and `given[2]` stays
  // false, while the two catalogs read from the workbook are marked given.
  EXPECT_EQ(o.banks, sources.banksCsv);
  EXPECT_FALSE(o.given[2]);
  EXPECT_TRUE(o.given[0] && o.given[1]);
}

TEST_F(WorkbookUpdate, ANewFolderNeedsABankSource) {
  catalog::BuildResult built;
  // In a new folder there is no earlier bank catalog to keep and no bank source given, so the read
  // fails before any build and no folder is made.
  const catalog::WorkbookRead read = update({book("cfdi.xls"), "", ""}, &built);
  EXPECT_NE(read.error.find("no bank source"), std::string::npos) << read.error;
  EXPECT_FALSE(fs::exists(out()));

  // With the payroll workbook the build goes on; the user is told the RFCs stay empty.
  const catalog::WorkbookRead withBanks =
      update({book("cfdi.xls"), book("nomina.xls"), ""}, &built);
  ASSERT_EQ(withBanks.error, "");
  EXPECT_NE(withBanks.note.find("RFCs stay empty"), std::string::npos) << withBanks.note;
  ASSERT_EQ(built.error, "");
  using Rfcs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(bankRfcs(), (Rfcs{{"002", ""}, {"030", ""}, {"999", ""}}));
}

// A value the sheet reader takes but the builder's check refuses is placed by sheet row and
// column, as the reader places its own faults, and the catalogs stay as they were.
TEST_F(WorkbookUpdate, TheBuildersCheckPlacesAWorkbookFaultBySheetRow) {
  buildSample();
  const auto before = bankRfcs();
  catalog::BuildResult built;
  // The read succeeds, so the fault here comes from the build's own check.
  ASSERT_EQ(update({book("cfdi_long_name.xls"), "", ""}, &built).error, "");
  const std::string where =
      book("cfdi_long_name.xls") + ", sheet c_ClaveUnidad, row 6, column B (Nombre): nombre ";
  EXPECT_EQ(built.error.rfind(where, 0), 0u) << built.error;
  EXPECT_NE(built.error.find("more than the 110 of field nombre"), std::string::npos)
      << built.error;
  // All counts are zero and the earlier catalogs, checked through the bank RFCs, are left
  // untouched.
  EXPECT_EQ(built.records, (std::array<size_t, 3>{}));
  EXPECT_EQ(bankRfcs(), before);
}

}  // namespace
}  // namespace quarvel
