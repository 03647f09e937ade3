// Reading CSV sources from arbitrary bytes: never crashes, always gives valid UTF-8, and
// records written back as CSV read back the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/csv.h"
#include "expr/value.h"
#include "fuzz_support.h"

namespace {

using namespace quarvel;

// Every value quoted, quotes doubled, CR LF after each record.
std::string writeCsv(const std::vector<catalog::CsvRecord>& records) {
  std::string out;
  for (const auto& record : records) {
    for (size_t i = 0; i < record.size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      for (char c : record[i]) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string decoded = catalog::decodeCsvBytes(bytes);
  FUZZ_CHECK(catalog::isValidUtf8(decoded));
  const bool plain =
      catalog::isValidUtf8(bytes) && !bytes.starts_with("\xEF\xBB\xBF") && !bytes.ends_with('\x1A');
  if (plain) FUZZ_CHECK(decoded == bytes);

  const std::string latin = catalog::windows1252ToUtf8(bytes);
  FUZZ_CHECK(catalog::isValidUtf8(latin));
  FUZZ_CHECK(expr::utf8Length(latin) == bytes.size());  // one character per byte

  const std::vector<catalog::CsvRecord> records = catalog::readCsv(bytes);
  FUZZ_CHECK(records == catalog::splitCsv(decoded));
  for (const auto& record : records) {
    FUZZ_CHECK(!record.empty());
    for (const auto& value : record) FUZZ_CHECK(catalog::isValidUtf8(value));
  }
  FUZZ_CHECK(catalog::readCsv(writeCsv(records)) == records);
  return 0;
}
