#pragma once
// Reading the catalogs straight from the SAT's published workbooks (Excel 97-2003, .xls):
// c_ClaveProdServ and c_ClaveUnidad from the CFDI workbook, c_Banco from the payroll
// workbook. Sheets are found by name, the header row by its first cell and columns by their
// header text; keys, dates and texts come out as the CSV sources hold them (keys as
// published, dates as ISO), so the builder loads and checks them as it does a CSV file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/builder.h"
#include "catalog/csv.h"
#include "catalog/sources.h"

namespace quarvel::catalog {

enum class WorkbookSheet { Products, Units, Banks };

// The edition named above the header row.
struct Edition {
  std::string version;    // "4.0"
  std::string revision;   // "0"
  std::string published;  // "29/12/2020"
};
// "Versión 4.0, Revisión 0, publicada 29/12/2020"; parts the sheet does not give are left
// out, and "" when it gives none.
std::string describeEdition(const Edition& edition);

struct SheetRecords {
  // Names the workbook, the sheet and, where it applies, row and column; nothing else is
  // given then.
  std::string error;
  std::vector<CsvRecord> records;  // the CSV column titles first, then one per data row
  std::vector<unsigned> rows;      // the sheet row (1-based) of each data record
  Edition edition;
  // Where each record (the titles standing for the header row) and each value stand in the
  // sheet, for the builder's check of the records.
  SourcePlaces places;
};

// Reads one catalog sheet of the workbook at `path`. The bank sheet has no RFC: that column
// comes back empty.
SheetRecords readCatalogSheet(const std::string& path, WorkbookSheet sheet);
// Several sheets of one workbook, read once (FreeXL reads every cell when it opens a
// workbook, which is most of the time taken).
std::vector<SheetRecords> readCatalogSheets(const std::string& path,
                                            const std::vector<WorkbookSheet>& sheets);

// The names of the sheets of the workbook at `path`, read without their cells (quickly);
// empty when the file cannot be read as a workbook.
std::vector<std::string> workbookSheetNames(const std::string& path);

// The bank catalog in the table file at `path` (a CatBancos.adt), as the bank CSV source
// holds it: titles first, ISO dates. Empty with `error` set when it cannot be read.
std::vector<CsvRecord> readBankTable(const std::string& path, std::string& error);

// "2020-12-29", "29/12/2020" and "9/1/2020" give the ISO date; anything else, nothing.
std::optional<std::string> dateToIso(std::string_view text);

struct WorkbookSources {
  std::string cfdi;      // products and units
  std::string nomina;    // banks; "" takes them from `banksCsv` or the catalog in the folder
  std::string banksCsv;  // with `nomina`: where the RFCs come from instead of the old catalog
};

struct WorkbookRead {
  std::string error;    // empty when every source was read
  std::string edition;  // of the products sheet (describeEdition)
  std::string note;     // something the user should know that does not stop the build
};

// Reads the workbooks into `options.given` for buildCatalogs. The banks come from the
// payroll workbook with the RFCs of `banksCsv`, or of the bank catalog in `options.outDir`
// (the one being replaced), by Banxico key; without a payroll workbook from `banksCsv`
// (left to the builder as `options.banks`) or else from the catalog in `options.outDir`.
WorkbookRead readWorkbooks(const WorkbookSources& sources, BuildOptions& options);

}  // namespace quarvel::catalog
