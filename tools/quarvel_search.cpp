// quarvel-search: looks up a catalog from the command line with the search of the catalog
// pages, and prints the first matches in the order the search box shows them.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/search.h"
#include "catalog/storage.h"

namespace {

using namespace quarvel;

// The output columns, the count on stderr and the exit statuses described here are what main
// produces.
constexpr const char* kUsage = R"(Usage: quarvel-search [OPTIONS] WORDS...

Searches a catalog as the search box of its page does and prints the first matching
records, best first, one per line:
  productos   key TAB description
  unidades    key TAB name TAB symbol
  bancos      key TAB short name TAB legal name TAB RFC
Keys and texts are printed without padding blanks (a tab or line break inside a text is
printed as a blank). The number of matching records goes to stderr ("284 registros").

A record matches when every word occurs in one of the catalog's search fields, without
regard to letter case or accents ("cafe" finds "Café"); a word may be part of a longer
word. Search fields: productos clave, descrip, similares; unidades claveunidad, nombre,
simbolo; bancos cvebanxico, nombrecorto, nombanco, rfcbanco. Best first: records still
valid before those whose validity has ended; a field equal to the words; a field starting
with them; every word at the start of a word of the description or name; every word in
the description or name; shorter descriptions; key.

Options:
  --catalog NAME   productos (the default), unidades or bancos
  --limit N        prints at most N records (default 20; 0 prints only the count)
  --dir FOLDER     the folder with the catalog tables (default: the working folder)
  -h, --help       shows this text

The catalogs are opened read-only; nothing is written into the folder.

Exit status: 0 when the search ran (also when nothing matches); 1 when the catalog cannot
be opened; 2 for a wrong command line.
)";

constexpr const char* kProgram = "quarvel-search";

// Prints the message and the full usage text to stderr and returns 2, the wrong-command-line
// status.
int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n\n%s", kProgram, message.c_str(), kUsage);
  return 2;
}

// A text as one output cell: line breaks and tabs would split the line.
std::string cell(std::string_view text) {
  // Trims trailing blanks before replacing: "Caja\t  " becomes "Caja\t" and then "Caja ", so a tab
  // at the end stays as a blank; an all-blank text yields "".
  const size_t end = text.find_last_not_of(' ');
  std::string out(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// Accepts only 1 to 9 decimal digits, so the value stays below 1,000,000,000 and fits in long;
// "-3", "muchos" and "" are refused.
bool parseLimit(std::string_view s, long* out) {
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string catalogName = "productos";
  std::string dir;
  long limit = 20;
  std::string query;
  bool optionsDone = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    // Words may sit between options; after "--" every argument is a word, as is a lone "-"; words
    // are joined with single blanks.
    if (optionsDone || !arg.starts_with("-") || arg == "-") {
      if (!query.empty()) query += ' ';
      query += arg;
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--catalog") {
      if (!value(catalogName)) return usageError("--catalog needs a name");
    } else if (arg == "--limit") {
      std::string n;
      if (!value(n) || !parseLimit(n, &limit))
        return usageError("--limit needs a number of records");
    } else if (arg == "--dir") {
      if (!value(dir)) return usageError("--dir needs a folder");
    } else {
      return usageError("unknown option " + std::string(arg));
    }
  }

  const catalog::CatalogDef* def = nullptr;
  std::vector<const char*> columns;
  if (catalogName == "productos") {
    def = &catalog::products();
    columns = {"clave", "descrip"};
  } else if (catalogName == "unidades") {
    def = &catalog::units();
    columns = {"claveunidad", "nombre", "simbolo"};
  } else if (catalogName == "bancos") {
    def = &catalog::banks();
    columns = {"cvebanxico", "nombrecorto", "nombanco", "rfcbanco"};
  } else {
    return usageError("unknown catalog " + catalogName + " (productos, unidades or bancos)");
  }
  // Refuses both no arguments at all and arguments holding no words, such as "  ".
  if (catalog::searchWords(query).empty()) return usageError("no words to search for");

  // An open that fails ends with its default result; the reason is kept for the message.
  std::string failure;
  // Keeps only the first description, so later errors cannot overwrite the reason shown.
  catalog::setHandler([&failure](const catalog::ErrorRecord& r) {
    if (failure.empty()) failure = r.description;
    return catalog::Answer::Default;
  });
  catalog::Storage& s = catalog::db();
  s.setDirectory(dir);
  const std::string table = std::string(def->alias) + ".adt";
  // Both a false result and an open that leaves no table in use count as failure.
  if (!s.open(table, true, true) || !s.used()) {
    // An empty dir means the working folder, shown as "." in the message.
    const std::string folder = dir.empty() ? "." : dir;
    std::fprintf(stderr, "%s: cannot open the catalog %s in the folder %s: %s\n", kProgram,
                 table.c_str(), folder.c_str(), failure.c_str());
    return 1;
  }
  s.setSearch(query);
  const expr::Dataset& data = s.table()->data();
  std::vector<int> fields;
  // A missing column gives a negative index; its cell stays empty below but its tab is still
  // written, so every line keeps the same number of columns.
  for (const char* name : columns) fields.push_back(data.fieldIndex(name));

  std::string out;
  long printed = 0;
  for (s.goTop(); !s.eof() && printed < limit; s.skip(), ++printed) {
    // recno is 1-based while the column arrays are 0-based.
    const size_t row = s.recno() - 1;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out += '\t';
      if (fields[i] >= 0) out += cell(data.columns[static_cast<size_t>(fields[i])].text[row]);
    }
    out += '\n';
  }
  std::fputs(out.c_str(), stdout);
  // The count covers every match, not only the printed ones, so --limit 0 still reports it.
  const uint32_t count = s.keyCount();
  std::fprintf(stderr, "%u %s\n", count, count == 1 ? "registro" : "registros");
  s.closeAll();
  // A failed flush of stdout turns into exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
