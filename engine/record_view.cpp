/*
 * Shows a table's records through an optional order of record numbers and an optional filter, and
 * moves a cursor over what remains. visible_ lists the visible record numbers in order and posOf_
 * maps each record number to its place there; ensure rebuilds both only when marked stale, and
 * each movement except goTo calls it first. The filter's per-row mask is recomputed whole when
 * maskStale_ is set, otherwise only for the rows reported through rowChanged. Record numbers run
 * from 1; mask rows from 0; rows()+1 stands for the end.
 */
#include "engine/record_view.h"

#include <algorithm>

namespace quarvel::engine {

void RecordView::setEnd() {
  // posOf_ has rows()+2 entries, so the end position can still be looked up there, as -1.
  cur_ = rows() + 1;
  eof_ = true;
  bof_ = false;
}

void RecordView::stand(uint32_t recno) {
  cur_ = recno;
  eof_ = false;
  bof_ = false;
}

void RecordView::setOrder(std::vector<uint32_t> recnos) {
  order_ = std::move(recnos);
  visibleStale_ = true;
}

void RecordView::clearOrder() {
  order_.reset();
  visibleStale_ = true;
}

void RecordView::setFilter(expr::Compiled condition, std::string text) {
  clearFilter();
  filter_ = std::move(condition);
  filterText_ = std::move(text);
  maskStale_ = true;
}

void RecordView::setFilter(std::function<bool()> predicate, std::string text) {
  clearFilter();
  if (!predicate) return;
  predicate_ = std::move(predicate);
  filterText_ = std::move(text);
  maskStale_ = true;
  applyMask();  // now, while the predicate's own state is what the caller set up
  visibleStale_ = true;
}

void RecordView::clearFilter() {
  filter_.reset();
  predicate_ = nullptr;
  filterText_.clear();
  mask_.clear();
  maskChanged_.clear();
  maskStale_ = false;
  visibleStale_ = true;
}

// Rows are 0-based and a repeat of the last reported row is skipped. Past rows()/8+64 entries the
// whole mask is recomputed instead: with 800 rows, at 165 changes.
void RecordView::rowChanged(uint32_t row) {
  if (!hasFilter() || maskStale_) return;
  if (maskChanged_.empty() || maskChanged_.back() != row) maskChanged_.push_back(row);
  if (maskChanged_.size() > rows() / 8 + 64) maskStale_ = true;
}

void RecordView::rowAdded() {
  visibleStale_ = true;
}

void RecordView::reloaded() {
  if (hasFilter()) maskStale_ = true;
  visibleStale_ = true;
  // The row count may have changed, so the end position moves to the new rows()+1.
  if (atEnd()) setEnd();
}

// The predicate sees the cursor standing on record row+1; the cursor and its bof and eof flags are
// then put back.
bool RecordView::passes(uint32_t row) {
  if (filter_) return filter_->test(data_, row);
  if (!predicate_) return true;
  uint32_t savedCur = cur_;
  bool savedBof = bof_, savedEof = eof_;
  stand(row + 1);
  bool ok = predicate_();
  cur_ = savedCur;
  bof_ = savedBof;
  eof_ = savedEof;
  return ok;
}

// Brings the filter's mask up to date; true when any record changed visibility.
bool RecordView::applyMask() {
  if (!hasFilter()) return false;
  if (maskStale_) {
    if (filter_) {
      filter_->testAll(data_, mask_);
    } else {
      mask_.assign(rows(), 0);
      for (uint32_t r = 0; r < rows(); ++r) mask_[r] = passes(r) ? 1 : 0;
    }
    maskStale_ = false;
    maskChanged_.clear();
    return true;
  }
  if (maskChanged_.empty()) return false;
  // A change in row count counts as a change in visibility even when no tested row changed.
  bool any = mask_.size() != rows();
  mask_.resize(rows(), 0);
  for (uint32_t r : maskChanged_) {
    uint8_t v = passes(r) ? 1 : 0;
    if (v != mask_[r]) any = true;
    mask_[r] = v;
  }
  maskChanged_.clear();
  return any;
}

void RecordView::rebuildVisible() {
  uint32_t n = rows();
  visible_.clear();
  posOf_.assign(static_cast<size_t>(n) + 2, -1);
  bool filtered = hasFilter();
  auto add = [&](uint32_t rec) {
    if (filtered && !mask_[rec - 1]) return;
    posOf_[rec] = static_cast<int32_t>(visible_.size());
    visible_.push_back(rec);
  };
  if (order_) {
    for (uint32_t rec : *order_) {
      // Numbers outside 1..rows() in the order are left out.
      if (rec >= 1 && rec <= n) add(rec);
    }
  } else {
    for (uint32_t rec = 1; rec <= n; ++rec) add(rec);
  }
  visibleStale_ = false;
}

void RecordView::ensure() {
  bool changed = visibleStale_;
  if (applyMask()) changed = true;
  if (changed) rebuildVisible();
}

// Index in visible_ of the first visible record at or after `recno` in the order.
size_t RecordView::rankFrom(uint32_t recno) const {
  // For a hidden record, searches the order from that record onward, or without an order scans the
  // higher record numbers; with order [3,1,2] and record 1 hidden, rankFrom(1) gives record 2's
  // place. visible_.size() means none follows.
  if (posOf_[recno] >= 0) return static_cast<size_t>(posOf_[recno]);
  if (order_) {
    auto it = std::find(order_->begin(), order_->end(), recno);
    for (; it != order_->end(); ++it) {
      if (posOf_[*it] >= 0) return static_cast<size_t>(posOf_[*it]);
    }
  } else {
    for (uint32_t rec = recno + 1; rec <= rows(); ++rec) {
      if (posOf_[rec] >= 0) return static_cast<size_t>(posOf_[rec]);
    }
  }
  return visible_.size();
}

void RecordView::goTop() {
  ensure();
  if (visible_.empty()) {
    setEnd();
  } else {
    stand(visible_.front());
  }
}

void RecordView::goBottom() {
  ensure();
  if (visible_.empty()) {
    setEnd();
  } else {
    stand(visible_.back());
  }
}

// Neither the order nor the filter is consulted, so this may stand on a hidden record.
void RecordView::goTo(uint32_t recno) {
  if (recno >= 1 && recno <= rows()) {
    stand(recno);
  } else {
    setEnd();
  }
}

void RecordView::skip(int64_t n) {
  ensure();
  if (n == 0) return;
  const int64_t count = static_cast<int64_t>(visible_.size());
  if (n > 0) {
    if (atEnd()) {
      setEnd();
      return;
    }
    bool onVisible = posOf_[cur_] >= 0;
    int64_t rank = static_cast<int64_t>(rankFrom(cur_));
    // From a record the filter hides, the next visible record is the first step.
    int64_t target = onVisible ? rank + n : rank + n - 1;
    if (target >= count) {
      setEnd();
    } else {
      stand(visible_[static_cast<size_t>(target)]);
    }
    return;
  }
  // Nothing visible: the cursor goes to the end with both bof and eof set.
  if (count == 0) {
    setEnd();
    bof_ = true;
    return;
  }
  int64_t target;
  if (atEnd()) {
    // skip(-1) from the end gives count-1, the last visible record; skip(-3) gives count-3.
    target = count - 1 + (n + 1);  // the last visible record is the first step
  } else {
    // Step one back from a hidden record lands on the visible record before it.
    target = static_cast<int64_t>(rankFrom(cur_)) + n;
  }
  // Overshooting the start stands on the first visible record and sets bof.
  if (target < 0) {
    stand(visible_.front());
    bof_ = true;
  } else {
    stand(visible_[static_cast<size_t>(target)]);
  }
}

uint32_t RecordView::keyCount() {
  ensure();
  return static_cast<uint32_t>(visible_.size());
}

uint32_t RecordView::keyPosition() {
  ensure();
  if (atEnd()) return 0;
  size_t rank = rankFrom(cur_);
  // 0 at the end or when no visible record comes at or after the cursor.
  return rank < visible_.size() ? static_cast<uint32_t>(rank + 1) : 0;
}

// n=1 stays on the top, n=3 skips two forward, n=0 steps back from the top and sets bof, and n
// past the count ends at eof, which makes the result false.
bool RecordView::goToKeyPosition(uint32_t n) {
  goTop();
  if (n > 1) skip(static_cast<int64_t>(n) - 1);
  if (n == 0) skip(-1);
  return !eof();
}

}  // namespace quarvel::engine
