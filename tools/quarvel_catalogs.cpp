// quarvel-catalogs: builds the catalog tables CatProdS, CatUnids and CatBancos, with their
// index files, from CSV sources in the SAT column order or from the SAT's workbooks.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/storage.h"
#include "catalog/workbook.h"

namespace {

using namespace quarvel;

constexpr const char* kUsage = R"(Usage: quarvel-catalogs [OPTIONS] OUTPUT_FOLDER

Creates the catalog tables CatProdS.adt, CatUnids.adt and CatBancos.adt, each with its
index file (.adi), in OUTPUT_FOLDER (created when missing) from the SAT's published
workbooks or from CSV files in the column order of its catalogs. The CSV sources are
standard CSV in UTF-8 (Windows-1252 is recognised); ISO dates (2019-01-07) are stored as
07/01/2019 and the id field of products and units holds the record number.

Sources from CSV files (all three are needed):
  --products FILE     products and services: clave, descripcion, iva_trasladado,
                      ieps_trasladado, complemento, vigencia_desde, vigencia_hasta,
                      estimulo_frontera, similares
  --units FILE        units of measure: clave, nombre, descripcion, nota,
                      vigencia_desde, vigencia_hasta, simbolo
  --banks FILE        banks: clave, nombre_corto, razon_social (the bank name stored),
                      rfc, vigencia_desde, vigencia_hasta
  --sat-dir FOLDER    takes prodserv.csv, unidades.csv and bancos.csv from FOLDER;
                      --products, --units and --banks given as well take precedence

Sources from the SAT's published workbooks (Excel 97-2003, .xls), instead of CSV files:
  --cfdi-workbook FILE
                      the CFDI catalog workbook (catCFDI...xls): products from its
                      sheet c_ClaveProdServ, units from c_ClaveUnidad
  --nomina-workbook FILE
                      the payroll catalog workbook (catNomina.xls): banks from its
                      sheet c_Banco. That sheet has no RFC: the RFCs are taken by
                      Banxico key from --banks when given, else from the CatBancos.adt
                      being replaced in OUTPUT_FOLDER
  Without --nomina-workbook the banks come from --banks when given, else from the
  CatBancos.adt in OUTPUT_FOLDER as it is. Sheets are found by name and columns by their
  header text; keys stored as numbers get their leading zeros back. Any sheet, column,
  key or date that is not as the SAT publishes it stops the build with a message naming
  the workbook, sheet, row and column. The summary names the edition read.

Options:
  --header            the first line of each source holds the column titles listed
                      above, checked and skipped (the default)
  --no-header         every line of the sources is a record
  --capitalize-banks  rewrites the bank names in normalised capitalisation
                      ("BANCO DEL BAJIO" becomes "Banco del Bajio")
  --force             replaces tables and index files that exist in OUTPUT_FOLDER;
                      without it the program refuses to touch them
  --quiet             prints nothing but errors (no progress bar, no summary)
  -h, --help          shows this text

Every source is checked whole before anything is written: its column titles, the number
of columns of each record, the form of the keys (products 8 digits, units 1 to 3 letters
or digits, banks 3 digits), values no longer than their fields and without NUL
characters, balanced double quotes, and one encoding throughout. The first fault found is
reported with its file, line and column, and nothing is changed.

The tables are built in a temporary folder inside OUTPUT_FOLDER and moved into place as
one set only when all three are complete, so an interrupted build leaves the old files as
they were, or the new set which the next build or start completes; journals of the
replaced files are removed. A table that another program is writing stops the build
before anything is replaced. On a terminal a progress bar is shown; at the end one line
sums up the records written and the time taken.

Exit status: 0 when the tables were built; 1 for a wrong command line, a missing, empty
or faulty source file or workbook, a folder that cannot be written or a table in use; 2
when the storage engine failed (a full disk, say); 130 when interrupted.
)";

constexpr const char* kProgram = "quarvel-catalogs";

volatile std::sig_atomic_t interrupted = 0;

struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(),
               kProgram);
  return 1;
}

void printErrorRecord(const catalog::ErrorRecord& r) {
  std::fprintf(stderr, "%s: error %d (%s/%d): %s", kProgram, r.genCode, r.subSystem.c_str(),
               r.subCode, r.description.c_str());
  if (!r.operation.empty()) std::fprintf(stderr, "; operation %s", r.operation.c_str());
  if (!r.fileName.empty()) std::fprintf(stderr, "; file %s", r.fileName.c_str());
  for (const catalog::Argument& a : r.args)
    std::fprintf(stderr, "; %c:%s", a.type, a.value.c_str());
  if (!r.callStack.empty()) {
    std::fprintf(stderr, "; called from");
    for (const std::string& frame : r.callStack) std::fprintf(stderr, " %s", frame.c_str());
  }
  std::fputc('\n', stderr);
}

class ProgressBar {
 public:
  explicit ProgressBar(bool on) : on_(on) {}
  ~ProgressBar() { clear(); }

  void show(std::string_view alias, size_t done, size_t total) {
    if (!on_) return;
    constexpr int kWidth = 40;
    const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    std::printf("\r%-10.*s [%.*s%.*s] %3d%% %zu/%zu", static_cast<int>(alias.size()), alias.data(),
                filled, "########################################", kWidth - filled,
                "........................................", percent, done, total);
    std::fflush(stdout);
    shown_ = true;
  }

  void clear() {
    if (!shown_) return;
    std::printf("\r\033[K");
    std::fflush(stdout);
    shown_ = false;
  }

 private:
  bool on_;
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  catalog::BuildOptions options;
  std::string satDir;
  bool quiet = false;
  std::string products, units, banks;
  std::string outDir;
  catalog::WorkbookSources workbooks;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--products") {
      if (!value(products)) return usageError("--products needs a file");
    } else if (arg == "--units") {
      if (!value(units)) return usageError("--units needs a file");
    } else if (arg == "--banks") {
      if (!value(banks)) return usageError("--banks needs a file");
    } else if (arg == "--sat-dir") {
      if (!value(satDir)) return usageError("--sat-dir needs a folder");
    } else if (arg == "--cfdi-workbook") {
      if (!value(workbooks.cfdi)) return usageError("--cfdi-workbook needs a file");
    } else if (arg == "--nomina-workbook") {
      if (!value(workbooks.nomina)) return usageError("--nomina-workbook needs a file");
    } else if (arg == "--header") {
      options.header = true;
    } else if (arg == "--no-header") {
      options.header = false;
    } else if (arg == "--capitalize-banks") {
      options.capitalizeBanks = true;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg.starts_with("-") && arg != "-") {
      return usageError("unknown option " + std::string(arg));
    } else if (outDir.empty()) {
      outDir = arg;
    } else {
      return usageError("more than one output folder given");
    }
  }
  if (outDir.empty()) return usageError("no output folder given");
  const bool fromWorkbooks = !workbooks.cfdi.empty() || !workbooks.nomina.empty();
  if (fromWorkbooks) {
    if (workbooks.cfdi.empty()) return usageError("--nomina-workbook needs --cfdi-workbook");
    if (!products.empty() || !units.empty() || !satDir.empty())
      return usageError("--cfdi-workbook replaces --products, --units and --sat-dir");
    workbooks.banksCsv = banks;
  }
  const std::filesystem::path sat(satDir);
  options.products = !products.empty() ? products
                     : satDir.empty()  ? ""
                                       : (sat / "prodserv.csv").string();
  options.units = !units.empty() ? units : satDir.empty() ? "" : (sat / "unidades.csv").string();
  options.banks = !banks.empty() ? banks : satDir.empty() ? "" : (sat / "bancos.csv").string();
  if (!fromWorkbooks &&
      (options.products.empty() || options.units.empty() || options.banks.empty()))
    return usageError("give --products, --units and --banks (or --sat-dir)");
  options.outDir = outDir;

  // Any failure of the storage engine ends the build: the record goes to stderr.
  catalog::setHandler([](const catalog::ErrorRecord& r) {
    printErrorRecord(r);
    return catalog::Answer::Quit;
  });
  catalog::setEndHook([] {
    catalog::db().closeAll();
    std::exit(2);
  });

  struct sigaction action {};
  action.sa_handler = [](int) { interrupted = 1; };
  action.sa_flags = SA_RESETHAND;  // a second signal ends the program at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  ProgressBar bar(!quiet && isatty(STDOUT_FILENO));
  options.progress = [&](std::string_view alias, size_t done, size_t total) {
    if (interrupted) throw Interrupted();
    bar.show(alias, done, total);
  };

  const auto start = std::chrono::steady_clock::now();
  catalog::WorkbookRead read;
  if (fromWorkbooks) {
    bar.show("workbooks", 0, 1);  // reading takes a moment and tells nothing on the way
    read = catalog::readWorkbooks(workbooks, options);
    bar.clear();
    if (!read.error.empty()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, read.error.c_str());
      return 1;
    }
    if (!read.note.empty() && !quiet)
      std::fprintf(stderr, "%s: note: %s\n", kProgram, read.note.c_str());
  }
  catalog::BuildResult result;
  try {
    result = catalog::buildCatalogs(options);
  } catch (const Interrupted&) {
    bar.clear();
    std::fprintf(stderr, "%s: interrupted; no table was replaced\n", kProgram);
    return 130;
  }
  bar.clear();
  if (!result.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, result.error.c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!quiet) {
    const auto& defs = catalog::allCatalogs();
    std::printf("%s %zu, %s %zu, %s %zu records written to %s in %.2f s\n", defs[0]->alias,
                result.records[0], defs[1]->alias, result.records[1], defs[2]->alias,
                result.records[2], outDir.c_str(), seconds);
    if (!read.edition.empty())
      std::printf("%s: %s\n", workbooks.cfdi.c_str(), read.edition.c_str());
  }
  return 0;
}
