/*
 * Keeps a tag's order of record numbers in step with the records. sortAll computes a key for every
 * row and sorts 1-based record numbers by key, with ties broken by record number. update repairs
 * only the rows that noteChanged queued. Keys are indexed by 0-based row while order holds row +
 * 1, so every comparison reads k[rec - 1]. forgetKeys and an overflowing change list both set
 * resort, which makes the next update sort everything again.
 */
#include "engine/tag.h"

#include <algorithm>
#include <numeric>

#include "engine/keys.h"

namespace quarvel::engine {

std::optional<Tag> Tag::make(std::string name, std::string expression,
                             const std::vector<expr::FieldInfo>& fields, std::string* why) {
  Tag t;
  t.compiled = expr::Compiled::compile(expression, fields, why);
  if (!t.compiled) return std::nullopt;
  t.name = std::move(name);
  t.expression = std::move(expression);
  return t;
}

void Tag::computeKeys(const expr::Dataset& data) {
  const auto rows = static_cast<uint32_t>(data.rows);
  keys.resize(rows);
  for (uint32_t r = 0; r < rows; ++r) keys[r] = indexKey(compiled->eval(data, r));
  keysReady = true;
}

void Tag::sortAll(const expr::Dataset& data) {
  computeKeys(data);
  order.resize(data.rows);
  std::iota(order.begin(), order.end(), 1u);
  const auto& k = keys;
  std::sort(order.begin(), order.end(), [&k](uint32_t a, uint32_t b) {
    int c = k[a - 1].compare(k[b - 1]);
    return c != 0 ? c < 0 : a < b;
  });
  changed.clear();
  resort = false;
  diskDirty = true;
}

bool Tag::update(const expr::Dataset& data) {
  const auto rows = static_cast<uint32_t>(data.rows);
  // A row count that changed with nothing queued means rows came or went unannounced, so only a
  // full sort is known to be right.
  if (resort || (order.size() != rows && changed.empty())) {
    sortAll(data);
    return true;
  }
  if (changed.empty()) return false;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

  std::vector<uint32_t> moved;
  // With no keys known, every queued row counts as moved, and computeKeys fills the keys of all
  // rows.
  if (!keysReady) {
    computeKeys(data);
    moved = changed;
  } else {
    size_t known = keys.size();
    keys.resize(rows);
    for (uint32_t r : changed) {
      std::string key = indexKey(compiled->eval(data, r));
      // Rows at or past the old key count are new, so they always count as moved.
      if (r < known && key == keys[r]) continue;
      keys[r] = std::move(key);
      moved.push_back(r);
    }
  }
  changed.clear();
  if (moved.empty()) return false;
  diskDirty = true;
  // Example: with 1000 rows, more than 1000 / 16 + 16 = 78 moved rows switches from reinserting
  // each one to one full sort.
  if (moved.size() > rows / 16 + 16) {
    sortAll(data);
    return true;
  }
  // Indexed by record number, hence rows + 1 entries. Moved records are removed first so that the
  // rest stay sorted for the binary search below.
  std::vector<uint8_t> isMoved(rows + 1, 0);
  for (uint32_t r : moved) isMoved[r + 1] = 1;
  std::erase_if(order, [&](uint32_t rec) { return isMoved[rec] != 0; });
  const auto& k = keys;
  auto less = [&k](uint32_t a, uint32_t b) {
    int c = k[a - 1].compare(k[b - 1]);
    return c != 0 ? c < 0 : a < b;
  };
  for (uint32_t r : moved) {
    uint32_t rec = r + 1;
    order.insert(std::upper_bound(order.begin(), order.end(), rec, less), rec);
  }
  return true;
}

void Tag::noteChanged(uint32_t row, size_t limit) {
  if (resort) return;
  // Only an immediate repeat is skipped; update drops the other duplicates after sorting.
  if (!changed.empty() && changed.back() == row) return;
  changed.push_back(row);
  if (changed.size() > limit) {
    changed.clear();
    resort = true;
  }
}

void Tag::forgetKeys() {
  keysReady = false;
  keys.clear();
  changed.clear();
  resort = true;
}

}  // namespace quarvel::engine
