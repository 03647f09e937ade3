/*
 * Turns expression values into byte strings whose plain byte order is the value order: text
 * through one process-wide ICU collator for the "es" locale, numbers and dates as big-endian
 * integers, logicals as one byte. The collator is opened on first use; if that fails, text keys
 * are the raw UTF-8 bytes and collationVersion reports "bytes", so an index built under the other
 * rules does not match. Every text key goes through the collator's single reusable UTF-16 buffer.
 */
#include "engine/keys.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstring>
#include <vector>

namespace quarvel::engine {

namespace {

class Collator {
 public:
  Collator() {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open("es", &status);
    if (U_FAILURE(status)) {
      ucol_close(collator_);
      collator_ = nullptr;
    }
  }
  ~Collator() { ucol_close(collator_); }
  Collator(const Collator&) = delete;
  Collator& operator=(const Collator&) = delete;

  // Without collation data, keys fall back to the UTF-8 bytes.
  std::string key(std::string_view utf8) {
    if (!collator_) return std::string(utf8);
    // UTF-8 never yields more UTF-16 units than it has bytes, so this always fits; invalid
    // sequences become U+FFFD.
    wide_.resize(utf8.size() + 1);
    int32_t wideLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide_.data(), static_cast<int32_t>(wide_.size()), &wideLength, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    // A first guess of three bytes per unit plus 16; ucol_getSortKey returns the length it needs
    // when the buffer is short, so a second call with exactly that size finishes the key, and a
    // result of 0 leaves it empty.
    std::string out(static_cast<size_t>(wideLength) * 3 + 16, '\0');
    int32_t n =
        ucol_getSortKey(collator_, wide_.data(), wideLength, reinterpret_cast<uint8_t*>(out.data()),
                        static_cast<int32_t>(out.size()));
    if (n > static_cast<int32_t>(out.size())) {
      out.resize(static_cast<size_t>(n));
      n = ucol_getSortKey(collator_, wide_.data(), wideLength,
                          reinterpret_cast<uint8_t*>(out.data()), n);
    }
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

  std::string version() const {
    if (!collator_) return "bytes";
    UVersionInfo v;
    ucol_getVersion(collator_, v);
    char text[U_MAX_VERSION_STRING_LENGTH] = {};
    u_versionToString(v, text);
    return std::string("icu-es-") + text;
  }

 private:
  UCollator* collator_ = nullptr;
  std::vector<UChar> wide_;
};

Collator& collator() {
  static Collator c;
  return c;
}

void appendBigEndian(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct KeyOf {
  // The empty value gives the empty string, a prefix of every other key, so it sorts first.
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const std::string& s) const {
    // Trailing blanks are dropped so "abc  " and "abc" share a key; a text of blanks only becomes
    // empty text.
    size_t end = s.find_last_not_of(' ');
    return collator().key(std::string_view(s).substr(0, end == std::string::npos ? 0 : end + 1));
  }
  std::string operator()(double d) const {
    if (d == 0) d = 0;  // -0 sorts with 0
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Negative numbers: all bits flipped; positive: the sign bit set.
    bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
    std::string out;
    appendBigEndian(out, bits, 8);
    return out;
  }
  std::string operator()(expr::Date d) const {
    std::string out;
    appendBigEndian(out, static_cast<uint32_t>(d.ymd), 4);
    return out;
  }
  // False sorts before true.
  std::string operator()(bool b) const { return std::string(1, b ? '\1' : '\0'); }
};

}  // namespace

std::string indexKey(const expr::Value& value) {
  return std::visit(KeyOf{}, value);
}

std::string collationVersion() {
  return collator().version();
}

}  // namespace quarvel::engine
