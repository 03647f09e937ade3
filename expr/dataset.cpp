/*
 * Stores column rows in the one vector that matches each column's field type. Every row write is
 * routed through withRows to that vector and then drops the derived caches. The upper-case and
 * packed copies of text are built lazily on read and rebuilt when their size no longer matches the
 * rows. Dataset::read returns values as a reader sees them, padding character fields and returning
 * an empty Value for a column or row out of range.
 */
#include "expr/dataset.h"

#include <type_traits>

#include "expr/utf8.h"

namespace quarvel::expr {

namespace {

// Example: the texts "ab" and "" pack to the bytes a, b, NUL, NUL with start {0, 3, 4}, so row 1
// spans bytes[3, 3), which is empty.
PackedText pack(const std::vector<std::string>& texts) {
  PackedText p;
  size_t total = 0;
  for (const auto& t : texts) total += t.size() + 1;
  p.bytes.reserve(total);
  p.start.reserve(texts.size() + 1);
  for (const auto& t : texts) {
    p.start.push_back(p.bytes.size());
    p.bytes += t;
    p.bytes.push_back('\0');
  }
  p.start.push_back(p.bytes.size());
  return p;
}

// Calls `f` with the one vector of `c` that holds its rows.
template <class C, class F>
decltype(auto) withRows(C& c, F&& f) {
  // Character and Memo both leave the switch and use the text vector below.
  switch (c.info.type) {
    case FieldType::Numeric:
      return f(c.number);
    case FieldType::Date:
      return f(c.date);
    case FieldType::Logical:
      return f(c.logical);
    case FieldType::Character:
    case FieldType::Memo:
      break;
  }
  return f(c.text);
}

// A value as the vector `Rows` holds it.
template <class Rows>
typename Rows::value_type asElement(Value&& v) {
  using T = typename Rows::value_type;
  // Logical rows are stored as bytes, so the bool alternative becomes 1 or 0; every other type
  // takes the alternative of the element type directly.
  if constexpr (std::is_same_v<T, uint8_t>) {
    return std::get<bool>(v) ? 1 : 0;
  } else {
    return std::get<T>(std::move(v));
  }
}

}  // namespace

void Column::reserve(size_t rows) {
  withRows(*this, [&](auto& v) { v.reserve(rows); });
}

void Column::append(Value value) {
  withRows(*this,
           [&](auto& v) { v.push_back(asElement<std::decay_t<decltype(v)>>(std::move(value))); });
  invalidate();
}

void Column::appendBlank() {
  withRows(*this, [](auto& v) { v.emplace_back(); });
  invalidate();
}

void Column::set(size_t row, Value value) {
  withRows(*this,
           [&](auto& v) { v[row] = asElement<std::decay_t<decltype(v)>>(std::move(value)); });
  invalidate();
}

void Column::popBack() {
  withRows(*this, [](auto& v) { v.pop_back(); });
  invalidate();
}

// All four vectors are cleared, not only the one matching the type.
void Column::clear() {
  text.clear();
  number.clear();
  date.clear();
  logical.clear();
  invalidate();
}

const std::vector<std::string>& Column::upperText() const {
  // The size check also catches rows appended without invalidate().
  if (!upperCache_ || upperCache_->size() != text.size()) {
    auto cache = std::make_shared<std::vector<std::string>>();
    cache->reserve(text.size());
    for (const auto& t : text) cache->push_back(upper(t));
    upperCache_ = std::move(cache);
  }
  return *upperCache_;
}

const PackedText& Column::packedText(bool upperCase) const {
  auto& cache = upperCase ? packedUpperCache_ : packedCache_;
  // start holds rows + 1 entries, so a mismatch against text.size() + 1 means rows were added or
  // removed since the cache was built.
  if (!cache || cache->start.size() != text.size() + 1) {
    cache = std::make_shared<PackedText>(pack(upperCase ? upperText() : text));
  }
  return *cache;
}

int Dataset::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (equalsNoCase(columns[i].info.name, name)) return static_cast<int>(i);
  }
  return -1;
}

Value Dataset::read(size_t row, size_t column) const {
  if (column >= columns.size()) return {};
  const Column& c = columns[column];
  switch (c.info.type) {
    case FieldType::Character: {
      if (row >= c.text.size()) return {};
      std::string s = c.text[row];
      // A width of zero or less gives no padding; padCount supplies the blanks needed to reach the
      // width.
      const size_t width = c.info.width > 0 ? static_cast<size_t>(c.info.width) : 0;
      s.append(detail::padCount(s, width), ' ');
      return s;
    }
    case FieldType::Memo:
      if (row >= c.text.size()) return {};
      return c.text[row];
    case FieldType::Numeric:
      if (row >= c.number.size()) return {};
      return c.number[row];
    case FieldType::Date:
      if (row >= c.date.size()) return {};
      return c.date[row];
    case FieldType::Logical:
      if (row >= c.logical.size()) return {};
      // The stored byte is turned back into a bool.
      return c.logical[row] != 0;
  }
  return {};
}

}  // namespace quarvel::expr
