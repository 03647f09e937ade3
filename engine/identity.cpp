/*
 * Fingerprints a loaded table by feeding its field count, row count, field definitions, record
 * numbers and then each column's values into a 64-bit multiply-and-rotate hasher, printed as 16
 * lowercase hex digits. Kept orders live in one process-wide map keyed by the table file's
 * canonical path, each with the fingerprint of the content it was built for. keepOrders replaces
 * an entry whole, and keptOrders returns it only while the caller's fingerprint still matches.
 */
#include "engine/identity.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

namespace quarvel::engine {

namespace {

// A 64-bit hash of a stream of bytes taken eight at a time (multiply and rotate, with a
// final mix); not for security, only to notice that content changed.
class Hasher {
 public:
  // The length goes in first, so adding "ab" then "c" hashes differently from "a" then "bc". Whole
  // words are read in machine byte order, and the 0 to 7 leftover bytes are zero-padded into a
  // final word that is added even when empty: 11 bytes give the length, one full word and a 3-byte
  // tail.
  void add(std::string_view bytes) {
    addWord(bytes.size());
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      addWord(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    addWord(tail);
  }
  void addWord(uint64_t word) {
    state_ ^= word * 0x9E3779B97F4A7C15ull;
    state_ = ((state_ << 31) | (state_ >> 33)) * 0xC2B2AE3D27D4EB4Full;
  }
  uint64_t value() const {
    uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
  }

 private:
  uint64_t state_ = 0x6A09E667F3BCC908ull;
};

std::map<std::string, std::pair<uint64_t, std::vector<KeptOrder>>>& kept() {
  static std::map<std::string, std::pair<uint64_t, std::vector<KeptOrder>>> orders;
  return orders;
}

std::string keyOf(const std::string& path) {
  std::error_code ec;
  // Resolves the part of the path that exists, so "./t.dbf" and "dir/../t.dbf" share one entry; on
  // an error the path is used as given.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

}  // namespace

uint64_t contentFingerprint(const expr::Dataset& data, const std::vector<int64_t>& recnos) {
  Hasher h;
  h.addWord(data.columns.size());
  h.addWord(data.rows);
  for (const expr::Column& column : data.columns) {
    h.add(column.info.name);
    h.addWord(static_cast<uint64_t>(column.info.type));
    h.addWord(static_cast<uint64_t>(column.info.width));
    h.addWord(static_cast<uint64_t>(column.info.decimals));
  }
  for (int64_t recno : recnos) h.addWord(static_cast<uint64_t>(recno));
  for (const expr::Column& column : data.columns) {
    for (const std::string& text : column.text) h.add(text);
    for (double number : column.number) {
      uint64_t bits;
      // Numbers are hashed by their bit pattern, so 0.0 and -0.0 give different fingerprints.
      std::memcpy(&bits, &number, 8);
      h.addWord(bits);
    }
    for (const expr::Date& date : column.date) h.addWord(static_cast<uint64_t>(date.ymd));
    for (uint8_t logical : column.logical) h.addWord(logical);
  }
  return h.value();
}

std::string fingerprintText(uint64_t fingerprint) {
  static const char* digits = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the last digit, four bits at a time: 255 gives "00000000000000ff".
  for (int i = 15; i >= 0; --i, fingerprint >>= 4) text[i] = digits[fingerprint & 15];
  return text;
}

void keepOrders(const std::string& path, uint64_t fingerprint, std::vector<KeptOrder> orders) {
  kept()[keyOf(path)] = {fingerprint, std::move(orders)};
}

const std::vector<KeptOrder>* keptOrders(const std::string& path, uint64_t fingerprint) {
  auto it = kept().find(keyOf(path));
  // The pointer refers into the map, so a later keepOrders for the same path changes what it
  // points at.
  if (it == kept().end() || it->second.first != fingerprint) return nullptr;
  return &it->second.second;
}

}  // namespace quarvel::engine
