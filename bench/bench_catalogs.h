/*
 * CatalogFolder::get builds the tables on its first call into a fresh folder made by mkdtemp. ok()
 * is false, and path() empty, when the SAT folder is missing, the folder cannot be made or the
 * build fails.
 */
#pragma once
// Builds the three catalog tables from the SAT CSVs once per benchmark process, in a
// temporary folder that is removed at exit.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/figures.h"
#include "catalog/builder.h"
#include "catalog/error.h"

namespace quarvel::bench {

class CatalogFolder {
 public:
  static const CatalogFolder& get() {
    static CatalogFolder folder;
    return folder;
  }
  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
  }
  ~CatalogFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }

 private:
  CatalogFolder() {
    // Each error record is printed to standard error and answered with Quit, so a failing build
    // reports itself instead of waiting on a window.
    catalog::setHandler([](const catalog::ErrorRecord& r) {
      std::fprintf(stderr, "error %d/%d: %s %s\n", r.genCode, r.subCode, r.description.c_str(),
                   r.fileName.c_str());
      return catalog::Answer::Quit;
    });
    std::string sat = satDir();
    if (sat.empty()) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "quarvel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    catalog::BuildOptions o;
    o.outDir = tmpl;
    o.products = sat + "/prodserv.csv";
    o.units = sat + "/unidades.csv";
    o.banks = sat + "/bancos.csv";
    o.header = true;
    auto result = catalog::buildCatalogs(o);
    if (!result.error.empty()) {
      std::fprintf(stderr, "building the catalogs failed: %s\n", result.error.c_str());
      // On failure the partly built folder is removed and path_ stays empty.
      std::filesystem::remove_all(tmpl);
      return;
    }
    path_ = tmpl;
  }
  std::string path_;
};

}  // namespace quarvel::bench
