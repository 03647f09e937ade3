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
#include "catalog/replace.h"
#include "catalog/sources.h"
#include "catalog/storage.h"

namespace quarvel::catalog {

namespace fs = std::filesystem;

namespace {

bool isDateField(const expr::FieldInfo& field) {
  return field.name == "inivigencia" || field.name == "finvigencia";
}

// The scratch folder a build works in, made the storage engine's folder for the time of
// the build. At the end it is removed with whatever tables are still open from it (after a
// complete build it is empty); so it is when an error ends the program during the build.
class Scratch {
 public:
  // resolve("") gives the folder set before, or "" for the working directory.
  explicit Scratch(const fs::path& outDir) : folder_(outDir), previousDir_(db().resolve("")) {
    if (folder_.path().empty()) return;
    previousEnd_ = setEndHook([this] {
      discard();
      if (previousEnd_) previousEnd_();
    });
    db().setDirectory(folder_.path().string());
  }
  ~Scratch() {
    if (folder_.path().empty()) return;
    discard();
    setEndHook(std::move(previousEnd_));
    db().setDirectory(previousDir_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const ScratchFolder& folder() const { return folder_; }
  const fs::path& dir() const { return folder_.path(); }

 private:
  void discard() {
    for (const CatalogDef* def : allCatalogs()) {
      if (db().slotOf(def->alias)) db().aliased(def->alias, [] { db().close(); });
    }
    folder_.remove();
  }

  ScratchFolder folder_;
  std::string previousDir_;
  EndHook previousEnd_;
};

std::string osError(std::string_view what, const std::string& path, int number) {
  return std::string(what) + " " + path + ": " + std::strerror(number);
}

// Places in a source read elsewhere that did not say where its records stand.
SourcePlaces countedPlaces(const std::string& name) {
  return {[name](size_t r) { return name + ": record " + std::to_string(r + 1); },
          [name](size_t r, size_t k) {
            return name + ": record " + std::to_string(r + 1) + ", value " + std::to_string(k + 1);
          }};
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
    // Records read already (from a workbook) go through the same checks as a file.
    const bool given = options.given[i].has_value();
    const std::string& path = given ? options.given[i]->name : *sources[i];
    if (path.empty()) {
      result.error = std::string("no source file given for ") + defs[i]->alias;
      return result;
    }
    CheckedSource checked;
    if (given) {
      const BuildOptions::GivenSource& source = *options.given[i];
      // The records are checked where they are; the caller's copy is left as it was.
      checked = checkRecords(sourceFormat(i), *defs[i], source.records,
                             source.places.record ? source.places : countedPlaces(path), true);
    } else {
      std::string bytes;
      errno = 0;
      if (!readFileBytes(path, bytes)) {
        result.error = osError("cannot read source file", path, errno ? errno : EIO);
        return result;
      }
      checked = checkSource(sourceFormat(i), *defs[i], path, bytes, options.header);
    }
    if (!checked.error.empty()) {
      result.error = std::move(checked.error);
      return result;
    }
    records[i] = std::move(checked.records);
    if (records[i].empty()) {
      result.error = "source file " + path + " holds no records";
      return result;
    }
  }
  // The new tables are built under the catalogs' own aliases.
  auto openAlready = [&] {
    for (const CatalogDef* def : defs) {
      if (db().slotOf(def->alias)) {
        result.error = std::string("table ") + def->alias + " is open already";
        return true;
      }
    }
    return false;
  };
  if (!options.beforeWrite && openAlready()) return result;

  const fs::path out(options.outDir.empty() ? "." : options.outDir);
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec || !fs::is_directory(out, ec)) {
    result.error = "cannot create folder " + out.string() + ": " +
                   (ec ? ec.message() : std::string("not a folder"));
    return result;
  }
  // What crashed builds left: a set half moved in is completed, scratch folders removed.
  if (std::string e = settleScratchFolders(out, true); !e.empty()) {
    result.error = std::move(e);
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

  Scratch scratch{out};
  if (scratch.dir().empty()) {
    result.error = scratch.folder().error();
    return result;
  }
  if (options.beforeWrite) {
    options.beforeWrite();
    if (openAlready()) return result;
  }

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

  std::vector<std::string> names;
  for (const CatalogDef* def : defs) {
    names.push_back(tableName(def));
    names.push_back(def->indexFile);
  }
  result.error = replaceSet(scratch.folder(), out, names);
  return result;
}

}  // namespace quarvel::catalog
