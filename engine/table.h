#pragma once
// A table file (".adt": a SQLite database of fixed-width records with field definitions)
// with its compound index file (".adi": tags in order, each with its keys in order).
//
// The records are held in memory column by column (expr::Dataset); the active order and
// filter are kept as the list of visible record numbers plus a record-number-to-position
// map, so key count, key position, skip and go-to-position are O(1). Writes go to the file
// at once (or inside an explicit transaction); an index older than its table is rebuilt.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "expr/dataset.h"
#include "expr/value.h"

namespace quarvel::engine {

struct TagInfo {
  std::string name;
  std::string keyExpression;
};

struct OpenOptions {
  bool exclusive = false;  // otherwise shared
  bool readOnly = false;
  // When given, a file with other fields (names, types, widths, in order) is refused with
  // kWrongFields before its index file is looked at: it is another table under this name.
  const std::vector<expr::FieldInfo>* fields = nullptr;
};

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Creates a new, empty table file with these fields. Fails when the file exists.
  static Error create(const std::string& path, const std::vector<expr::FieldInfo>& fields);
  // Opens a table file; a name without extension gets ".adt". Opens the index file of the
  // same base name (".adi") when it exists, rebuilding it when it is damaged or stale.
  // No order is active; the table stands on its first record in record-number order.
  static std::unique_ptr<Table> open(const std::string& path, const OpenOptions& options,
                                     Error* error);

  const std::string& path() const;       // as opened, with extension
  const std::string& indexPath() const;  // path of the ".adi" file
  std::string alias() const;             // base name of the file
  bool readOnly() const;                 // a write would fail with kWriteNotAllowed
  const std::vector<expr::FieldInfo>& fields() const;
  int fieldIndex(std::string_view name) const;  // 0-based, any letter case; -1 when none
  const expr::Dataset& data() const;
  uint32_t recordCount() const;  // physical records, ignoring order and filter

  // Movement under the active order and filter. Record numbers are 1-based.
  void goTop();
  void goBottom();
  void goTo(uint32_t recno);  // raw, ignores the filter; outside the table gives end-of-table
  void skip(int64_t n = 1);
  bool bof() const;
  bool eof() const;
  uint32_t recno() const;  // recordCount() + 1 at end-of-table

  // Orders: 1-based positions of the tags in the index file.
  std::vector<TagInfo> tags() const;
  // The tag order in force; while a computed order is installed, the tag order it returns to.
  int order() const;  // 0 for none
  // Makes tag n the active order (no tag at n: no order) and drops any computed order; the
  // record does not move.
  void setOrder(int n);
  int tagOrder(std::string_view name) const;  // 0 when there is no such tag
  // Builds a tag over all records into the table's index file (created when absent);
  // it becomes the active order and the table goes to its first record in it.
  Error createTag(std::string_view name, std::string_view keyExpression);
  // While held, tags made by createTag serve the session but the index file is not written;
  // releasing the hold writes it once, with every tag (kIndexWriteFailed when it could not
  // be). So a program ended while building several tags leaves no index with only some.
  Error holdIndexWrites(bool held);

  // A computed order: record numbers ranked outside the engine (by a search), visited in
  // the order given; the filter still applies on top, so the visible records are those of
  // the list that pass it. Numbers outside the table and repeats are dropped; records not
  // in the list are hidden. Key count, key position, skip and go-to-position stay O(1).
  // setOrder drops it; clearComputedOrder returns to the tag order that was active.
  // The record does not move.
  void setComputedOrder(std::vector<uint32_t> recnos);
  void clearComputedOrder();
  bool hasComputedOrder() const;
  // Record numbers of every record in tag n's key order, the filter ignored; empty when
  // there is no tag n.
  std::vector<uint32_t> tagRecords(int n);
  // Goes up with every change of the records in memory (write, append, reload), so that
  // what is built from data() can tell it is out of date.
  uint64_t dataVersion() const;

  // Filters. A text filter must be a valid condition for this table; a predicate filter is
  // called once per record with the table standing on that record.
  bool isValidCondition(std::string_view text) const;
  Error setFilter(std::string_view text);
  void setFilter(std::function<bool()> predicate, std::string text);
  void clearFilter();
  const std::string& filterText() const;  // "" when none

  uint32_t keyCount();               // visible records under order and filter
  uint32_t keyPosition();            // 1-based position of the current record; 0 at end-of-table
  bool goToKeyPosition(uint32_t n);  // go top, then skip n - 1; false at end-of-table

  // Fields of the current record. Reading at end-of-table gives the empty value of the type.
  expr::Value read(int field) const;
  // Text into C/M; number into N; Date into D; bool into L. kDataType otherwise.
  // Character text is cut to the field width (characters, not bytes).
  Error write(int field, const expr::Value& value);
  // Adds a blank record at the end of the table and makes it current.
  Error append();

  // Groups writes and appends into one transaction (one commit, all or nothing).
  Error begin();
  Error commit();
  void rollback();

 private:
  Table();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarvel::engine
