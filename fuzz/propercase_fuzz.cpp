// Name normalisation on arbitrary text: never crashes, keeps UTF-8 valid, trims as promised
// and does not depend on the letter case it was given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/csv.h"
#include "catalog/import.h"
#include "expr/value.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarvel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = catalog::PROPERCASE(text);

  if (catalog::isValidUtf8(text)) FUZZ_CHECK(catalog::isValidUtf8(out));
  if (!out.empty()) {
    FUZZ_CHECK(std::string_view(" \t\r\n").find(out.front()) == std::string_view::npos);
    FUZZ_CHECK(out.back() != ' ');
  }
  const std::string lowered = expr::lower(text);
  const bool blank = lowered.find_first_not_of(" \t\r\n") == std::string::npos;
  FUZZ_CHECK(out.empty() == blank);
  // Case mapping may change a character's length by a byte or two; the replacements add
  // at most two bytes per blank.
  FUZZ_CHECK(out.size() <= 3 * size + 8);
  FUZZ_CHECK(catalog::PROPERCASE(lowered) == out);
  return 0;
}
