#pragma once
// The filter expression language: text and number literals, field names (any letter case),
// $ (exact substring), Upper(), CtoD(), Left(), =, ==, !=, + (text concatenation, number
// addition), .AND. (any letter case) and parentheses. Text literals are delimited by single
// or double quotes; there is no escape inside a literal.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/dataset.h"
#include "expr/value.h"

namespace quarvel::expr {

struct Node;

class Compiled {
 public:
  Compiled(Compiled&&) noexcept;
  Compiled& operator=(Compiled&&) noexcept;
  ~Compiled();

  // Compiles `text` against the fields of a table. Returns nothing when the text is not a
  // valid expression for these fields; `error` then says why.
  static std::optional<Compiled> compile(std::string_view text,
                                         const std::vector<FieldInfo>& fields,
                                         std::string* error = nullptr);

  const std::string& text() const;
  FieldType resultType() const;  // Logical for a condition

  // The value for one row of the dataset.
  Value eval(const Dataset& data, size_t row) const;
  // A condition's truth for one row (false when the result is not logical).
  bool test(const Dataset& data, size_t row) const;
  // Tests every row; mask[row] is 1 when the row passes. Much faster than calling test()
  // row by row: substring tests scan whole columns.
  void testAll(const Dataset& data, std::vector<uint8_t>& mask) const;

 private:
  Compiled();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when `text` compiles to a condition (a logical result) for these fields.
bool isValidCondition(std::string_view text, const std::vector<FieldInfo>& fields);

// A literal expression that evaluates to exactly `text`, whatever quotes it holds
// (quoted with ' or ", or joined with + when it holds both).
std::string quoteLiteral(std::string_view text);

}  // namespace quarvel::expr
