#include "catalog/builder.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "catalog/catalogs.h"
#include "catalog/csv.h"
#include "catalog/error.h"
#include "catalog/import.h"
#include "catalog/storage.h"

namespace quarvel::catalog {

namespace fs = std::filesystem;

namespace {

bool isDateField(const expr::FieldInfo& field) {
  return field.name == "inivigencia" || field.name == "finvigencia";
}

// The temporary folder a build works in, made the storage engine's folder for the time of
// the build. At the end it is removed with whatever tables are still open from it (after a
// complete build it is empty); so it is when an error ends the program during the build.
class Scratch {
 public:
  // resolve("") gives the folder set before, or "" for the working directory.
  explicit Scratch(fs::path dir) : dir_(std::move(dir)), previousDir_(db().resolve("")) {
    previousEnd_ = setEndHook([this] {
      discard();
      if (previousEnd_) previousEnd_();
    });
    db().setDirectory(dir_.string());
  }
  ~Scratch() {
    discard();
    setEndHook(std::move(previousEnd_));
    db().setDirectory(previousDir_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& dir() const { return dir_; }

 private:
  void discard() {
    for (const CatalogDef* def : allCatalogs()) {
      if (db().slotOf(def->alias)) db().aliased(def->alias, [] { db().close(); });
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  std::string previousDir_;
  EndHook previousEnd_;
};

std::string osError(std::string_view what, const std::string& path, int number) {
  return std::string(what) + " " + path + ": " + std::strerror(number);
}

}  // namespace

std::string isoDateToDmy(std::string text) {
  auto digits = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  };
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4) || !digits(5, 2) ||
      !digits(8, 2))
    return text;
  return text.substr(8, 2) + "/" + text.substr(5, 2) + "/" + text.substr(0, 4);
}

BuildResult buildCatalogs(const BuildOptions& options) {
  QUARVEL_ROUTINE();
  BuildResult result;
  const auto& defs = allCatalogs();
  const std::array<const std::string*, 3> sources{&options.products, &options.units,
                                                  &options.banks};

  // Every source is read before anything is written.
  std::array<std::vector<CsvRecord>, 3> records;
  for (size_t i = 0; i < 3; ++i) {
    if (options.given[i]) {
      records[i] = options.given[i]->records;
      continue;
    }
    const std::string& path = *sources[i];
    if (path.empty()) {
      result.error = std::string("no source file given for ") + defs[i]->alias;
      return result;
    }
    std::string bytes;
    errno = 0;
    if (!readFileBytes(path, bytes)) {
      result.error = osError("cannot read source file", path, errno ? errno : EIO);
      return result;
    }
    records[i] = readCsv(bytes);
    const size_t skipped = options.header && !records[i].empty() ? 1 : 0;
    if (records[i].size() == skipped) {
      result.error = "source file " + path + " holds no records";
      return result;
    }
  }
  for (const CatalogDef* def : defs) {
    if (db().slotOf(def->alias)) {
      result.error = std::string("table ") + def->alias + " is open already";
      return result;
    }
  }

  const fs::path out(options.outDir.empty() ? "." : options.outDir);
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec || !fs::is_directory(out, ec)) {
    result.error = "cannot create folder " + out.string() + ": " +
                   (ec ? ec.message() : std::string("not a folder"));
    return result;
  }
  auto tableName = [](const CatalogDef* def) { return std::string(def->alias) + ".adt"; };
  if (!options.force) {
    for (const CatalogDef* def : defs) {
      for (const std::string& name : {tableName(def), std::string(def->indexFile)}) {
        if (fs::exists(out / name, ec)) {
          result.error = (out / name).string() + " exists already (--force replaces it)";
          return result;
        }
      }
    }
  }

  std::string pattern = (out / ".quarvel-catalogs-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    result.error = osError("cannot write in folder", out.string(), errno);
    return result;
  }
  Scratch scratch{fs::path(pattern)};

  Storage& s = db();
  for (size_t i = 0; i < 3; ++i) {
    const CatalogDef& def = *defs[i];
    const std::string error = createTableFile(def, (scratch.dir() / tableName(&def)).string());
    if (!error.empty()) {
      result.error = "cannot create table " + tableName(&def) + ": " + error;
      return result;
    }
    if (!s.open(tableName(&def))) {
      result.error = "cannot open the new table " + tableName(&def);
      return result;
    }
    LoadOptions load;
    load.skipHeader = options.given[i] ? true : options.header;
    load.transform = [](const expr::FieldInfo& field, std::string value) {
      return isDateField(field) ? isoDateToDmy(std::move(value)) : value;
    };
    if (options.progress) {
      load.progress = [&](size_t done, size_t total) { options.progress(def.alias, done, total); };
    }
    result.records[i] = loadRecords(records[i], def.alias, load).appended;
    numberRecords(def.alias, "id");
    if (&def == &banks() && options.capitalizeBanks) CAPITALIZE();
    s.aliased(def.alias, [&] { s.close(); });
    // Opening the catalog builds its index file, tags in their order.
    openCatalog(def);
    s.aliased(def.alias, [&] { s.close(); });
  }

  // The table first, then its index: an index older than its table is rebuilt on open.
  for (const CatalogDef* def : defs) {
    for (const std::string& name : {tableName(def), std::string(def->indexFile)}) {
      fs::rename(scratch.dir() / name, out / name, ec);
      if (ec) {
        result.error = "cannot move " + name + " into " + out.string() + ": " + ec.message();
        return result;
      }
    }
  }
  return result;
}

}  // namespace quarvel::catalog
