// quarvel-catalogs: builds the catalog tables CatProdS, CatUnids and CatBancos, with their
// index files, from CSV sources in the SAT column order.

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

namespace {

using namespace quarvel;

// The exit statuses listed here are the ones main produces: usageError and build errors give 1,
// the storage end hook exits with 2 and an interrupt returns 130.
constexpr const char* kUsage = R"(Usage: quarvel-catalogs [OPTIONS] OUTPUT_FOLDER

Creates the catalog tables CatProdS.adt, CatUnids.adt and CatBancos.adt, each with its
index file (.adi), in OUTPUT_FOLDER (created when missing) from CSV files in the column
order of the SAT's published catalogs. The sources are standard CSV in UTF-8 (Windows-1252
is recognised); ISO dates (2019-01-07) are stored as 07/01/2019 and the id field of
products and units holds the record number.

Sources (all three are needed):
  --products FILE     products and services: clave, descripcion, iva_trasladado,
                      ieps_trasladado, complemento, vigencia_desde, vigencia_hasta,
                      estimulo_frontera, similares
  --units FILE        units of measure: clave, nombre, descripcion, nota,
                      vigencia_desde, vigencia_hasta, simbolo
  --banks FILE        banks: clave, nombre_corto, razon_social (the bank name stored),
                      rfc, vigencia_desde, vigencia_hasta
  --sat-dir FOLDER    takes prodserv.csv, unidades.csv and bancos.csv from FOLDER;
                      --products, --units and --banks given as well take precedence

Options:
  --header            the first line of each source holds column titles and is
                      skipped (the default)
  --no-header         every line of the sources is a record
  --capitalize-banks  rewrites the bank names in normalised capitalisation
                      ("BANCO DEL BAJIO" becomes "Banco del Bajio")
  --force             replaces tables and index files that exist in OUTPUT_FOLDER;
                      without it the program refuses to touch them
  --quiet             prints nothing but errors (no progress bar, no summary)
  -h, --help          shows this text

The tables are built in a temporary folder inside OUTPUT_FOLDER and moved into place
only when all three are complete, so an interrupted build leaves the old files as they
were. On a terminal a progress bar is shown; at the end one line sums up the records
written and the time taken.

Exit status: 0 when the tables were built; 1 for a wrong command line, a missing or empty
source file or a folder that cannot be written; 2 when the storage engine failed;
130 when interrupted.
)";

constexpr const char* kProgram = "quarvel-catalogs";

// Written only by the signal handler and read in the progress callback; volatile sig_atomic_t
// makes that access from a handler valid.
volatile std::sig_atomic_t interrupted = 0;

// Thrown from the progress callback to leave buildCatalogs midway; main catches it and returns
// 130.
struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

// Returns 1, the status the usage text gives for a wrong command line, so callers can return its
// result directly.
int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(),
               kProgram);
  return 1;
}

// Writes the whole error record as one stderr line, optional parts only when present; each
// argument appears as its type letter and value.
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

// Draws a single line that is redrawn in place after a carriage return; when off, every call does
// nothing.
class ProgressBar {
 public:
  explicit ProgressBar(bool on) : on_(on) {}
  // Clearing in the destructor removes a half-drawn bar when main returns early.
  ~ProgressBar() { clear(); }

  void show(std::string_view alias, size_t done, size_t total) {
    if (!on_) return;
    constexpr int kWidth = 40;
    // Scales done to 40 columns: 50 of 200 records gives 10 marks and 30 dots at 25%; a total of 0
    // draws a full bar at 100% instead of dividing by zero.
    const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    // Each %.*s prints the first filled or kWidth - filled characters of a 40-character run; the
    // alias is left-aligned in 10 columns.
    std::printf("\r%-10.*s [%.*s%.*s] %3d%% %zu/%zu", static_cast<int>(alias.size()), alias.data(),
                filled, "########################################", kWidth - filled,
                "........................................", percent, done, total);
    std::fflush(stdout);
    shown_ = true;
  }

  void clear() {
    if (!shown_) return;
    // Returns to the line start and erases to its end with the ANSI erase-line sequence, so later
    // output starts on an empty line.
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

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Consumes the next argument as the option's value; false when the option is the last
    // argument, so a trailing "--units" is a usage error.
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
  const std::filesystem::path sat(satDir);
  // An explicit file wins over --sat-dir in any order: with --sat-dir S --units u.csv, products
  // come from S/prodserv.csv and units from u.csv; with neither, the source stays empty and the
  // check below refuses it.
  options.products = !products.empty() ? products
                     : satDir.empty()  ? ""
                                       : (sat / "prodserv.csv").string();
  options.units = !units.empty() ? units : satDir.empty() ? "" : (sat / "unidades.csv").string();
  options.banks = !banks.empty() ? banks : satDir.empty() ? "" : (sat / "bancos.csv").string();
  if (options.products.empty() || options.units.empty() || options.banks.empty())
    return usageError("give --products, --units and --banks (or --sat-dir)");
  options.outDir = outDir;

  // Any failure of the storage engine ends the build: the record goes to stderr.
  catalog::setHandler([](const catalog::ErrorRecord& r) {
    printErrorRecord(r);
    return catalog::Answer::Quit;
  });
  // Closes every open table before exiting with 2, the storage-engine status of the usage text.
  catalog::setEndHook([] {
    catalog::db().closeAll();
    std::exit(2);
  });

  struct sigaction action {};
  // The handler only sets the flag; the build stops at its next progress report, where the
  // callback checks it.
  action.sa_handler = [](int) { interrupted = 1; };
  action.sa_flags = SA_RESETHAND;  // a second signal ends the program at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // The bar is drawn only on a terminal and without --quiet, so redirected output gets no
  // carriage-return lines.
  ProgressBar bar(!quiet && isatty(STDOUT_FILENO));
  options.progress = [&](std::string_view alias, size_t done, size_t total) {
    // Throwing here unwinds out of buildCatalogs to the catch in main.
    if (interrupted) throw Interrupted();
    bar.show(alias, done, total);
  };

  const auto start = std::chrono::steady_clock::now();
  catalog::BuildResult result;
  try {
    // Failures the build reports as text, such as a missing source, come back in result.error; an
    // interrupt arrives as the exception instead.
    result = catalog::buildCatalogs(options);
  } catch (const Interrupted&) {
    // Cleared first so the message starts on a clean line.
    bar.clear();
    std::fprintf(stderr, "%s: interrupted; no table was replaced\n", kProgram);
    return 130;
  }
  bar.clear();
  if (!result.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, result.error.c_str());
    return 1;
  }
  // Timing starts before the build, so the summary covers reading the sources and writing all
  // three tables.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!quiet) {
    const auto& defs = catalog::allCatalogs();
    // Pairs defs[i] with records[i], so both must list the three catalogs in the same order.
    std::printf("%s %zu, %s %zu, %s %zu records written to %s in %.2f s\n", defs[0]->alias,
                result.records[0], defs[1]->alias, result.records[1], defs[2]->alias,
                result.records[2], outDir.c_str(), seconds);
  }
  return 0;
}
