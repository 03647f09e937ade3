// The filter expression language on arbitrary text: compiling never crashes, whole-table
// evaluation agrees with row-by-row evaluation, and any text survives as a literal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "expr/expr.h"
#include "fuzz_support.h"

namespace {

using namespace quarvel;
using expr::Compiled;
using expr::FieldType;

bool hasType(const expr::Value& v, FieldType t) {
  switch (t) {
    case FieldType::Character:
    case FieldType::Memo:
      return std::holds_alternative<std::string>(v);
    case FieldType::Numeric:
      return std::holds_alternative<double>(v);
    case FieldType::Date:
      return std::holds_alternative<expr::Date>(v);
    case FieldType::Logical:
      return std::holds_alternative<bool>(v);
  }
  return false;
}

void checkExpression(std::string_view text, const std::vector<expr::FieldInfo>& fields) {
  // A fresh dataset per input, so that the column caches are built by this input's path.
  const expr::Dataset data = fuzz::sampleDataset();
  std::string error;
  auto compiled = Compiled::compile(text, fields, &error);
  if (!compiled) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(!expr::isValidCondition(text, fields));
    return;
  }
  FUZZ_CHECK(compiled->text() == text);
  const FieldType type = compiled->resultType();
  const bool condition = type == FieldType::Logical;
  FUZZ_CHECK(expr::isValidCondition(text, fields) == condition);

  std::vector<uint8_t> mask;
  compiled->testAll(data, mask);
  FUZZ_CHECK(mask.size() == data.rows);
  for (size_t row = 0; row < data.rows; ++row) {
    const bool passes = compiled->test(data, row);
    FUZZ_CHECK(mask[row] == (passes ? 1 : 0));
    const expr::Value v = compiled->eval(data, row);
    FUZZ_CHECK(hasType(v, type));
    if (condition) FUZZ_CHECK(std::get<bool>(v) == passes);
    if (!condition) FUZZ_CHECK(!passes);
  }
}

void checkLiteral(std::string_view text, const std::vector<expr::FieldInfo>& fields) {
  const expr::Dataset data = fuzz::sampleDataset();
  const std::string literal = expr::quoteLiteral(text);
  auto compiled = Compiled::compile(literal, fields);
  FUZZ_CHECK(compiled.has_value());
  FUZZ_CHECK(compiled->resultType() == FieldType::Character);
  const expr::Value v = compiled->eval(data, 0);
  FUZZ_CHECK(std::holds_alternative<std::string>(v) && std::get<std::string>(v) == text);
  // The filter bar's way: the literal searched in a field is a valid condition.
  FUZZ_CHECK(expr::isValidCondition(literal + " $ Upper(descrip)", fields));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const std::vector<expr::FieldInfo> fields = fuzz::sampleFields();
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  checkExpression(text, fields);
  checkLiteral(text, fields);
  return 0;
}
