#pragma once
// The storage engine: table slots, aliases, the current table, aliased calls. Every
// failure becomes an error record for the program-wide handler (catalog/error.h); the
// answer decides whether the operation is retried, ends with its default result, or the
// program ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/error.h"
#include "catalog/search.h"
#include "engine/table.h"
#include "expr/value.h"

namespace quarvel::catalog {

struct SlotDetails {
  int slot = 0;  // 1-based
  std::string alias;
  uint32_t recno = 0;
  std::string filter;
  int order = 0;
};

class Storage {
 public:
  // The program-wide storage engine.
  static Storage& instance();

  // Engine configuration made once at start-up.
  void configure(std::string_view driver = "ADS", int serverType = 1, int fileType = 3);
  const std::string& driver() const { return driver_; }
  int serverType() const { return serverType_; }
  int fileType() const { return fileType_; }

  // Folder the table files are looked up in; "" is the working directory.
  void setDirectory(std::string dir) { directory_ = std::move(dir); }
  std::string resolve(std::string_view fileName) const;

  // Opens a table in the first free slot, which becomes current (alias: the file's base
  // name). Failures raise code 21 with retry and default; a sharing conflict raises it with
  // operating-system code 32. Returns false when the open ended with its default result.
  // `fields`: the structure the table must have (a catalog's), else the open fails.
  bool open(std::string_view name, bool shared = true, bool readOnly = false,
            const std::vector<expr::FieldInfo>* fields = nullptr, CallSite at = {});
  void close();     // the current table
  void closeAll();  // every open table
  bool fileExists(std::string_view fileName) const;

  // Tag creation: the scope applies to the next createTag only (and changes nothing here).
  bool setTagScope(uint32_t startRecord = 0);
  // Tags created while held go to the index file in one write when released.
  void holdIndexWrites(bool held, CallSite at = {});
  void createTag(std::string_view indexFile, std::string_view tagName, std::string_view keyExpr,
                 CallSite at = {});

  // The operations that can raise take the CallSite of their call (catalog/error.h).

  // Movement and positions of the current table.
  // Returns the previous order. During a search the matches stay, in this order.
  int setOrder(int n, CallSite at = {});
  // The tag order in force; during a ranked search, the one clearing the search returns to.
  int order();
  // Installs a filter. The text goes to the table engine when it is a valid condition;
  // otherwise `compiled` is evaluated here for every record.
  void setFilter(std::string_view text, std::function<bool()> compiled = {}, CallSite at = {});
  void clearFilter();
  std::string filterText();
  // Search (catalog/search.h) in the current table's search fields (catalog/catalogs.h):
  // the records matching every word of `text`, best first, become the table's computed
  // order, and the filter still applies on top. Text without words ends the search and
  // returns to the order in force before it. An order picked with setOrder during a search
  // keeps the matches in that order, also as the text changes. The record does not move.
  // The matches are those of the records when the text was set: records written or appended
  // afterwards are searched again by the next setSearch.
  void setSearch(std::string_view text, CallSite at = {});
  std::string searchText();  // "" when no search is on
  bool searchRanked();       // a search is on and its matches are in relevance order
  // Builds the current table's search index now, so that the first search answers at once.
  void prepareSearch(CallSite at = {});
  bool searchPrepared();  // the current table's search index is built and current
  void goTop(CallSite at = {});
  void goBottom(CallSite at = {});
  void goTo(uint32_t recno, CallSite at = {});
  void skip(int64_t n = 1, CallSite at = {});
  int64_t skipCount(int64_t n = 1, CallSite at = {});
  bool bof();
  bool eof();
  uint32_t recno();
  uint32_t keyCount();
  uint32_t keyPosition();
  bool goToKeyPosition(uint32_t n, CallSite at = {});
  std::vector<expr::FieldInfo> structure();
  int fieldPos(std::string_view name);  // 1-based, 0 when there is none
  expr::Value read(std::string_view field);
  expr::Value read(int fieldNumber);             // 1-based; 0 or beyond the last reads nothing
  std::string readText(std::string_view field);  // character fields padded, others as text
  std::optional<expr::Value> write(std::string_view field, const expr::Value& value,
                                   CallSite at = {});
  std::optional<expr::Value> write(int fieldNumber, const expr::Value& value, CallSite at = {});
  void append(CallSite at = {});
  void begin(CallSite at = {});  // groups writes into one transaction
  void commit(CallSite at = {});

  // Current table and aliases.
  bool used() const;  // a table is open in the current slot
  int currentSlot() const { return current_; }
  std::string alias() const;  // of the current slot
  void select(std::string_view alias, CallSite at = {});
  int slotOf(std::string_view alias) const;  // 0 when not open
  std::vector<SlotDetails> openSlots() const;
  engine::Table* table();  // of the current slot; nullptr when none

  // Runs `f` with `alias` as the current table, then makes the previous slot current again.
  template <class F>
  auto aliased(std::string_view alias, F&& f, CallSite at = {}) {
    reached(at);
    int previous = current_;
    selectForCall(alias);
    struct Restore {
      Storage* s;
      int slot;
      ~Restore() { s->current_ = slot; }
    } restore{this, previous};
    return f();
  }

  // For tests: closes everything and forgets all state.
  void reset();

 private:
  struct Slot {
    std::unique_ptr<engine::Table> table;
    std::unique_ptr<SearchIndex> search;  // built from the data of dataVersion searchVersion
    uint64_t searchVersion = 0;
    std::string searchText;
    std::vector<uint32_t> searchMatches;  // best first
    bool searchRanked = false;
  };
  SearchIndex& searchIndex(Slot& slot);
  void installSearch(Slot& slot);
  void selectForCall(std::string_view alias);
  Slot* cur();
  engine::Table* need(const char* operation);  // raises "Workarea not in use" when empty
  void engineFailure(int genCode, const engine::Error& e, const char* operation, bool canRetry,
                     bool canDefault);

  std::vector<Slot> slots_;
  int current_ = 1;
  std::string driver_;
  int serverType_ = 0;
  int fileType_ = 0;
  std::string directory_;
};

// The program-wide storage engine.
inline Storage& db() {
  return Storage::instance();
}

}  // namespace quarvel::catalog
