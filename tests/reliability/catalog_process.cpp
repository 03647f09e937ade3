// One Quarvel process on a catalog folder, for the tests that run several at once.
// Usage: catalog_process <folder> <start fd> load|browse|build|read <count>
// Waits until the start descriptor reaches its end (so that several copies start
// together), then
//   load:   opens the catalogs as the program does (building missing index files), loads
//           "catprodserv.csv" into CatProdS with TOKENIZED, then creates "loaded";
//   browse: opens the catalogs likewise, then filters, counts and reads every catalog, and
//           reopens CatProdS now and then, until "loaded" exists;
//   build:  builds the catalog set <count> times into the folder, from the sources in its
//           folders "alfa" and "beta" in turn (products.csv, units.csv, banks.csv), then
//           creates "built";
//   read:   opens the catalogs, checks that all three come from one build, filters and
//           reads them, closes them, and again, until "built" exists.
// Exit code 0 when every check held and no error was raised; what went wrong is printed on
// standard error.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/import.h"
#include "catalog/messages.h"
#include "catalog/storage.h"
#include "reliability_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quarvel;
using catalog::db;

int problems = 0;

void problem(const std::string& what) {
  std::fprintf(stderr, "%d: %s\n", static_cast<int>(::getpid()), what.c_str());
  ++problems;
}

// The orders of each catalog are current. A catalog may lack its start-up order: building
// a missing index is not coordinated between processes, and one that finds the index file
// already begun by the other uses it as it stands (noted, not a failure).
void checkCatalogs() {
  for (const catalog::CatalogDef* def : catalog::allCatalogs()) {
    db().aliased(def->alias, [&] {
      engine::Table* t = db().table();
      if (t->tags().size() > 3) {
        problem(std::string(def->alias) + ": " + std::to_string(t->tags().size()) + " tags");
      }
      if (db().order() != def->startOrder) {
        std::printf("note: %s stands on order %d with %zu tags\n", def->alias, db().order(),
                    t->tags().size());
      }
      const int order = t->order();
      if (std::string p = test::orderProblem(*t); !p.empty()) problem(def->alias + (": " + p));
      t->setOrder(order);
      t->goTop();
    });
  }
}

// A filter on the first text field: the key count is what a walk finds, and every record
// found holds the text.
void filterAndRead(const catalog::CatalogDef& def, const std::string& needle) {
  db().aliased(def.alias, [&] {
    const std::string field = def.fields[1].name;
    db().setFilter("'" + needle + "' $ Upper(" + field + ")");
    const uint32_t count = db().keyCount();
    uint32_t walked = 0;
    for (db().goTop(); !db().eof() && walked <= count; db().skip()) {
      ++walked;
      if (expr::upper(db().readText(field)).find(needle) == std::string::npos) {
        problem(std::string(def.alias) + ": a record that does not pass the filter");
      }
      if (db().keyPosition() != walked) problem(std::string(def.alias) + ": key position");
    }
    if (walked != count) problem(std::string(def.alias) + ": key count and walk differ");
    db().clearFilter();
    if (db().keyCount() != db().table()->recordCount()) {
      problem(std::string(def.alias) + ": key count without a filter");
    }
  });
}

int seenBefore = 0, seenAfter = 0;  // reopens that found the load absent, complete

// CatProdS opened afresh: all of the load or none of it, and current orders.
void reopenProducts(uint32_t before, uint32_t loaded) {
  db().aliased("CatProdS", [] { db().close(); });
  db().open("CatProdS");
  db().aliased("CatProdS", [&] {
    engine::Table* t = db().table();
    if (!t) return problem("CatProdS did not open again");
    const uint32_t n = t->recordCount();
    if (n == before) ++seenBefore;
    if (n == before + loaded) ++seenAfter;
    if (n != before && n != before + loaded) {
      problem("CatProdS holds " + std::to_string(n) + " records: part of a load");
    }
    if (std::string p = test::orderProblem(*t); !p.empty()) problem("CatProdS: " + p);
    db().setOrder(catalog::products().startOrder);
    db().goTop();
  });
}

// The word every first field of a set's records starts with ("ALFA" or "BETA").
std::string setWord(const catalog::CatalogDef& def) {
  return db().aliased(def.alias, [&] {
    db().goTop();
    const std::string text = db().readText(def.fields[1].name);
    return text.substr(0, text.find(' '));
  });
}

int buildSets(const std::string& folder, int builds) {
  for (int i = 0; i < builds; ++i) {
    const fs::path sources = fs::path(folder) / (i % 2 == 0 ? "beta" : "alfa");
    catalog::BuildOptions options;
    options.outDir = folder;
    options.products = (sources / "products.csv").string();
    options.units = (sources / "units.csv").string();
    options.banks = (sources / "banks.csv").string();
    options.force = true;
    const catalog::BuildResult result = catalog::buildCatalogs(options);
    if (!result.error.empty()) problem("build " + std::to_string(i) + ": " + result.error);
  }
  std::FILE* f = std::fopen((fs::path(folder) / "built").c_str(), "w");
  if (f) std::fclose(f);
  return problems == 0 ? 0 : 3;
}

int readSets(const std::string& folder) {
  std::map<std::string, int> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  for (int round = 0; round < 3 || !fs::exists(fs::path(folder) / "built"); ++round) {
    if (std::chrono::steady_clock::now() > deadline) {
      problem("the builder never finished");
      break;
    }
    db().setDirectory(folder);
    catalog::openCatalogs();
    const std::string word = setWord(catalog::products());
    for (const catalog::CatalogDef* def : catalog::allCatalogs()) {
      const std::string other = setWord(*def);
      if (other != word) problem(std::string(def->alias) + " is of set " + other + ", not " + word);
    }
    ++seen[word];
    checkCatalogs();
    filterAndRead(catalog::products(), word);
    filterAndRead(catalog::units(), word);
    filterAndRead(catalog::banks(), word);
    db().closeAll();
  }
  for (const auto& [word, times] : seen)
    std::printf("opened set %s %d times\n", word.c_str(), times);
  return problems == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <folder> <start fd> load|browse <csv records>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int startFd = std::atoi(argv[2]);
  const std::string role = argv[3];
  const auto loaded = static_cast<uint32_t>(std::atoi(argv[4]));
  const fs::path flag = fs::path(folder) / "loaded";

  catalog::setHandler([](const catalog::ErrorRecord& r) {
    problem("error record " + std::to_string(r.genCode) + " " + r.subSystem + "/" +
            std::to_string(r.subCode) + " " + r.description + " (" + r.operation + ")");
    return r.canDefault ? catalog::Answer::Default : catalog::Answer::Quit;
  });
  catalog::setEndHook([] {
    db().closeAll();
    std::exit(1);
  });
  catalog::setMessageBoxHook(
      [](const std::string& text, const std::string&) { std::printf("box: %s\n", text.c_str()); });

  char c;
  while (::read(startFd, &c, 1) > 0) {
  }
  ::close(startFd);

  db().configure();
  if (role == "build") return buildSets(folder, std::atoi(argv[4]));
  if (role == "read") return readSets(folder);
  db().setDirectory(folder);
  catalog::openCatalogs();
  checkCatalogs();
  const uint32_t before = db().aliased("CatProdS", [] { return db().table()->recordCount(); });

  if (role == "load") {
    catalog::TOKENIZED();
    const uint32_t after = db().aliased("CatProdS", [] { return db().keyCount(); });
    if (after != before + loaded) problem("loaded " + std::to_string(after - before));
    checkCatalogs();
    std::FILE* f = std::fopen(flag.c_str(), "w");
    if (f) std::fclose(f);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < 20 || !fs::exists(flag); ++round) {
      if (std::chrono::steady_clock::now() > deadline) {
        problem("the loader never finished");
        break;
      }
      filterAndRead(catalog::products(), "CEBOLLA");
      filterAndRead(catalog::units(), "KILO");
      filterAndRead(catalog::banks(), "BANCO");
      if (round % 4 == 0) reopenProducts(before, loaded);
    }
    reopenProducts(before, loaded);
    std::printf("reopened CatProdS: %d times before the load, %d after\n", seenBefore, seenAfter);
  }
  db().closeAll();
  return problems == 0 ? 0 : 3;
}
