/*
 * Loads CSV records into a catalog table and edits catalog fields. loadRecords appends one record
 * per CSV row inside one Transaction and writes the values by field position; loadCsv reads and
 * decodes the file first. numberRecords writes each record's number into a field, and CAPITALIZE
 * rewrites the bank names through PROPERCASE. Every table step is wrapped in db().aliased with the
 * catalog's alias.
 */
#include "catalog/import.h"

#include <algorithm>
#include <utility>

#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/messages.h"
#include "catalog/storage.h"

namespace quarvel::catalog {

namespace {

// One transaction on a table. A load cut short by an error that ends the program keeps what
// was written before the error.
class Transaction {
 public:
  explicit Transaction(std::string_view alias) : alias_(alias) {
    QUARVEL_ROUTINE();
    db().aliased(alias_, [] { db().begin(); });
  }
  // Commits when the scope is left without commit, as when an end hook throws. Errors from that
  // commit are swallowed, since an exception escaping a destructor would end the program.
  ~Transaction() {
    // The table may be gone already when the program is ending.
    if (open_ && db().slotOf(alias_)) {
      try {
        commit();
      } catch (...) {
      }
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit() {
    QUARVEL_ROUTINE();
    open_ = false;
    db().aliased(alias_, [] { db().commit(); });
  }

 private:
  std::string alias_;
  bool open_ = true;
};

// How often the progress callback hears from a load.
constexpr size_t kProgressStep = 512;

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // pos moves past the inserted text, so a replacement that contains from is never matched again.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos)) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// A word that is exactly "Sa" (between spaces or the ends of the text) becomes "S.A.".
void expandSaWords(std::string& s) {
  for (size_t pos = s.find("Sa"); pos != std::string::npos; pos = s.find("Sa", pos)) {
    const bool startsWord = pos == 0 || s[pos - 1] == ' ';
    const bool endsWord = pos + 2 == s.size() || s[pos + 2] == ' ';
    // Only spaces bound a word. A lone "Sa" at either end or between spaces is replaced, while
    // "Sabinas" or "Sa," is left as it is.
    if (startsWord && endsWord) {
      s.replace(pos, 2, "S.A.");
      pos += 4;
    } else {
      pos += 2;
    }
  }
}

}  // namespace

LoadResult loadRecords(const std::vector<CsvRecord>& records, std::string_view alias,
                       const LoadOptions& options) {
  QUARVEL_ROUTINE();
  Storage& s = db();
  LoadResult result;
  result.read = true;
  const size_t first = options.skipHeader && !records.empty() ? 1 : 0;
  const size_t total = records.size() - first;
  // The structure is read once. CSV value k goes to field k+1; values past the last field are
  // dropped, and fields past the last value keep what the append gave them.
  const std::vector<expr::FieldInfo> fields = s.aliased(alias, [&] { return s.structure(); });

  Transaction transaction(alias);
  for (size_t i = first; i < records.size(); ++i) {
    const CsvRecord& record = records[i];
    s.aliased(alias, [&] {
      engine::Table* table = s.table();
      const uint32_t before = table ? table->recordCount() : 0;
      s.append();
      // A failed append leaves the previous record current: its values must not land there.
      if (!table || table->recordCount() == before) return;
      ++result.appended;
      const size_t n = std::min(record.size(), fields.size());
      for (size_t k = 0; k < n; ++k) {
        std::string value = options.transform ? options.transform(fields[k], record[k]) : record[k];
        s.write(static_cast<int>(k + 1), expr::Value(std::move(value)));
      }
    });
    const size_t done = i - first + 1;
    // Reports every 512 records unless that is the last one, and the call after the loop always
    // reports total. Example: 1025 rows with a header give total 1024, a call at 512 and one at
    // 1024.
    if (options.progress && done % kProgressStep == 0 && done < total)
      options.progress(done, total);
  }
  transaction.commit();
  if (options.progress) options.progress(total, total);
  return result;
}

LoadResult loadCsv(const std::string& path, std::string_view alias, const LoadOptions& options) {
  QUARVEL_ROUTINE();
  std::string bytes;
  // An unreadable file returns a default-constructed LoadResult and never touches the table.
  if (!readFileBytes(path, bytes)) return {};
  return loadRecords(readCsv(bytes), alias, options);
}

void numberRecords(std::string_view alias, std::string_view field) {
  QUARVEL_ROUTINE();
  Storage& s = db();
  Transaction transaction(alias);
  s.aliased(alias, [&] {
    const int position = s.fieldPos(field);
    // If the table has no such field, the records are left as they are and the transaction still
    // commits.
    if (position == 0) return;
    const uint32_t count = s.table() ? s.table()->recordCount() : 0;
    // Records are visited by record number, from 1 to the count, and each gets its own number.
    // Afterwards the table goes back to its first record.
    for (uint32_t recno = 1; recno <= count; ++recno) {
      s.goTo(recno);
      s.write(position, expr::Value(static_cast<double>(recno)));
    }
    s.goTop();
  });
  transaction.commit();
}

void TOKENIZED() {
  QUARVEL_ROUTINE();
  loadCsv(db().resolve("catprodserv.csv"), products().alias);
  infoBox("Finished");
}

void TOKENIZED2() {
  QUARVEL_ROUTINE();
  loadCsv(db().resolve("unidades.csv"), units().alias);
  infoBox("Finished");
}

void CAPITALIZE() {
  QUARVEL_ROUTINE();
  Storage& s = db();
  const std::string_view alias = banks().alias;
  s.aliased(alias, [&] { s.goTop(); });
  // eof is checked in its own aliased call each round, and the write and skip run together, so
  // each record is rewritten once before moving on.
  while (!s.aliased(alias, [&] { return s.eof(); })) {
    s.aliased(alias, [&] {
      s.write("nombanco", expr::Value(PROPERCASE(s.readText("nombanco"))));
      s.skip(1);
    });
  }
}

std::string PROPERCASE(std::string_view text) {
  std::string lowered = expr::lower(text);
  std::string_view rest = lowered;
  // Trims leading spaces, tabs, CR and LF, but only trailing spaces. An input with nothing else
  // gives an empty text.
  const size_t start = rest.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  rest.remove_prefix(start);
  rest.remove_suffix(rest.size() - (rest.find_last_not_of(' ') + 1));

  // The first character, and every character after a space, upper-cased.
  std::string result;
  result.reserve(rest.size() + 8);
  bool afterSpace = true;
  while (!rest.empty()) {
    std::string_view ch = expr::utf8Left(rest, 1);
    if (ch.empty()) ch = rest.substr(0, 1);
    if (afterSpace) {
      result += expr::upper(ch);
    } else {
      result += ch;
    }
    afterSpace = ch == " ";
    rest.remove_prefix(ch.size());
  }

  // Most patterns need a space before the word, so a word at the very start is not matched.
  // Example: "banco de la costa sa" becomes "Banco De La Costa Sa", then "Banco de la Costa S.A.".
  replaceAll(result, " De ", " de ");
  replaceAll(result, " S.a ", " S.A. ");
  replaceAll(result, " C.v.", " C.V.");
  expandSaWords(result);
  replaceAll(result, " Ac ", " A.C. ");
  replaceAll(result, " La ", " la ");
  replaceAll(result, " Del ", " del ");
  replaceAll(result, " Los ", " los ");
  replaceAll(result, " Y ", " y ");
  replaceAll(result, " Cv", " C.V.");
  replaceAll(result, " S.a ", " S.A. ");
  replaceAll(result, " S.a", " S.A.");
  replaceAll(result, " Sc ", " S.C. ");
  replaceAll(result, " Rl ", " R.L. ");
  replaceAll(result, " Para ", " para ");
  replaceAll(result, " Ap ", " A.P. ");
  return result;
}

}  // namespace quarvel::catalog
