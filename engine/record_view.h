#pragma once
// The records as one moves through them: an order, a filter and the current record, over
// an in-memory data set. The order is an explicit list of record numbers (a tag's keys, or
// any ranking the caller installs) or, without one, record-number order. The visible
// records are kept as a list plus a record-number-to-position map, so key count, key
// position, skip and go-to-position are O(1). Record numbers are 1-based, rows 0-based.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "expr/dataset.h"
#include "expr/expr.h"

namespace quarvel::engine {

class RecordView {
 public:
  // `data` must outlive the view; the view is told of every change made to it.
  explicit RecordView(const expr::Dataset& data) : data_(data) {}

  // Installs an order: record numbers, each at most once; records not in it are hidden
  // (a ranked search lists only its matches). Numbers beyond the data set, as after a
  // reload that lost records, are passed over. The record does not move.
  void setOrder(std::vector<uint32_t> recnos);
  void clearOrder();  // back to record-number order
  bool ordered() const { return order_.has_value(); }

  void setFilter(expr::Compiled condition, std::string text);
  // Called once per record with the view standing on that record; the first pass runs now.
  void setFilter(std::function<bool()> predicate, std::string text);
  void clearFilter();
  const std::string& filterText() const { return filterText_; }

  // Changes of the data set.
  void rowChanged(uint32_t row);  // values of a row changed
  void rowAdded();                // a row was appended
  void reloaded();                // every row may have changed

  void goTop();
  void goBottom();
  void goTo(uint32_t recno);  // ignores the filter; outside the data set gives end-of-table
  void skip(int64_t n = 1);
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool atEnd() const { return cur_ < 1 || cur_ > rows(); }
  uint32_t recno() const { return atEnd() ? rows() + 1 : cur_; }

  uint32_t keyCount();
  uint32_t keyPosition();            // 0 at end-of-table
  bool goToKeyPosition(uint32_t n);  // go top, then skip n - 1; false at end-of-table

 private:
  uint32_t rows() const { return static_cast<uint32_t>(data_.rows); }
  bool hasFilter() const { return filter_.has_value() || predicate_ != nullptr; }
  bool passes(uint32_t row);
  bool applyMask();
  void rebuildVisible();
  void ensure();
  size_t rankFrom(uint32_t recno) const;
  void setEnd();
  void stand(uint32_t recno);

  const expr::Dataset& data_;
  std::optional<std::vector<uint32_t>> order_;

  std::string filterText_;
  std::optional<expr::Compiled> filter_;
  std::function<bool()> predicate_;
  std::vector<uint8_t> mask_;
  std::vector<uint32_t> maskChanged_;
  bool maskStale_ = false;

  std::vector<uint32_t> visible_;  // record numbers in order, passing the filter
  std::vector<int32_t> posOf_;     // record number -> index in visible_, -1 when not visible
  bool visibleStale_ = true;

  uint32_t cur_ = 1;
  bool bof_ = false;
  bool eof_ = false;
};

}  // namespace quarvel::engine
