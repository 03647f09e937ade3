#include "catalog/xlsdates.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace quarvel::catalog {

namespace fs = std::filesystem;

namespace {

uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(le16(b, at)) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

// The compound file around the workbook stream: where each byte of the stream lies in the
// file.
class Container {
 public:
  explicit Container(const std::string& bytes) : b_(bytes) {}

  // False when the file is not laid out as expected.
  bool locateWorkbook() {
    if (b_.size() < 512 || b_.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
      return false;
    const uint16_t shift = le16(b_, 0x1E);
    if (shift != 9 && shift != 12) return false;
    sector_ = size_t{1} << shift;
    // The sectors of the allocation table: 109 in the header, the rest in a chain.
    std::vector<uint32_t> fatSectors;
    const uint32_t fatCount = le32(b_, 0x2C);
    for (uint32_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(le32(b_, 0x4C + 4 * i));
    uint32_t difat = le32(b_, 0x44);
    for (uint32_t n = 0; fatSectors.size() < fatCount && n < le32(b_, 0x48); ++n) {
      if (!inFile(difat)) return false;
      const size_t base = offset(difat);
      const size_t perSector = sector_ / 4 - 1;
      for (size_t i = 0; i < perSector && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(le32(b_, base + 4 * i));
      difat = le32(b_, base + 4 * perSector);
    }
    if (fatSectors.size() != fatCount) return false;
    for (uint32_t s : fatSectors) {
      if (!inFile(s)) return false;
      for (size_t i = 0; i < sector_ / 4; ++i) fat_.push_back(le32(b_, offset(s) + 4 * i));
    }
    // The directory, for the entry named Workbook.
    std::vector<uint32_t> directory;
    if (!chain(le32(b_, 0x30), directory)) return false;
    for (uint32_t s : directory) {
      for (size_t e = 0; e + 128 <= sector_; e += 128) {
        const size_t entry = offset(s) + e;
        const uint16_t nameBytes = le16(b_, entry + 0x40);
        std::string name;
        for (size_t i = 0; i + 2 < nameBytes && i < 64; i += 2)
          name += le16(b_, entry + i) < 128 ? static_cast<char>(le16(b_, entry + i)) : '?';
        if (b_[entry + 0x42] != 2 || name != "Workbook") continue;
        size_ = le32(b_, entry + 0x78);
        // A small stream lives in the mini stream: not worth the copies.
        if (size_ < le32(b_, 0x38)) return false;
        return chain(le32(b_, entry + 0x74), stream_) && stream_.size() * sector_ >= size_;
      }
    }
    return false;
  }

  size_t size() const { return size_; }
  // Where byte `at` of the workbook stream lies in the file.
  size_t at(size_t at) const { return offset(stream_[at / sector_]) + at % sector_; }
  uint16_t word(size_t at) const {
    return static_cast<uint16_t>(static_cast<unsigned char>(b_[this->at(at)]) |
                                 static_cast<unsigned char>(b_[this->at(at + 1)]) << 8);
  }
  unsigned char byte(size_t at) const { return static_cast<unsigned char>(b_[this->at(at)]); }

 private:
  bool inFile(uint32_t s) const { return (static_cast<size_t>(s) + 2) * sector_ <= b_.size(); }
  size_t offset(uint32_t s) const { return (static_cast<size_t>(s) + 1) * sector_; }
  bool chain(uint32_t s, std::vector<uint32_t>& out) const {
    while (s != kEndOfChain) {
      if (s >= fat_.size() || !inFile(s) || out.size() > fat_.size()) return false;
      out.push_back(s);
      s = fat_[s];
    }
    return true;
  }

  const std::string& b_;
  size_t sector_ = 512;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> stream_;
  size_t size_ = 0;
};

enum class Kind { Number, Date, DateTime, Time };

// FreeXL's reading of a format text: letters for year, month and day make a date, with hours
// a date and time; hours or seconds with minutes a time.
Kind formatKind(const std::string& text) {
  int y = 0, m = 0, d = 0, h = 0, s = 0;
  for (char c : text) {
    switch (c) {
      case 'Y':
      case 'y':
        ++y;
        break;
      case 'M':
      case 'm':
        ++m;
        break;
      case 'D':
      case 'd':
        ++d;
        break;
      case 'H':
      case 'h':
        ++h;
        break;
      case 'S':
      case 's':
        ++s;
        break;
      default:
        break;
    }
  }
  if (y && m && d && h) return Kind::DateTime;
  if ((y && m) || (m && d)) return Kind::Date;
  if ((h && m) || (m && s)) return Kind::Time;
  return Kind::Number;
}

// The built-in formats FreeXL knows, before the workbook's own.
std::optional<Kind> builtInKind(uint16_t format) {
  if (format >= 14 && format <= 17) return Kind::Date;
  if ((format >= 18 && format <= 21) || (format >= 45 && format <= 47)) return Kind::Time;
  if (format == 22) return Kind::DateTime;
  return std::nullopt;
}

constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kFilePass = 0x002F, kDateMode = 0x0022,
                   kFormat = 0x041E, kXf = 0x00E0;
constexpr uint16_t kGeneral = 0, kTimeFormat = 20;  // "h:mm"
// How many cell formats, and date or time formats, FreeXL 1.0 keeps.
constexpr size_t kFreeXlXfs = 8192;
constexpr std::ptrdiff_t kFreeXlFormats = 2048;

bool writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

std::string dayToIso(int day, bool from1904) {
  // FreeXL counts day - 1 days on from its first day, every fourth year a leap year; four
  // such years are always 1461 days.
  int year = from1904 ? 1904 : 1900, month = 1, date = from1904 ? 2 : 1;
  int left = day > 1 ? day - 1 : 0;
  year += 4 * (left / 1461);
  left %= 1461;
  while (left > 0) {
    const int last = month == 2 ? (year % 4 == 0 ? 29 : 28)
                     : (month == 4 || month == 6 || month == 9 || month == 11) ? 30
                                                                               : 31;
    if (left <= last - date) {
      date += left;
      break;
    }
    left -= last - date + 1;
    date = 1;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, date);
  return buffer;
}

std::optional<DateCopies> writeDateCopies(const std::string& path, const std::string& folder) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
  }
  Container file(bytes);
  if (!file.locateWorkbook()) return std::nullopt;

  // The workbook globals, up to their end: the formats, the cell formats (XF) and the date
  // system.
  DateCopies copies;
  std::map<uint16_t, Kind> formats;
  std::vector<std::pair<size_t, uint16_t>> xfs;  // where each XF's format number lies, and it
  size_t at = 0;
  bool first = true;
  for (;;) {
    if (at + 4 > file.size()) return std::nullopt;
    const uint16_t type = file.word(at), length = file.word(at + 2);
    const size_t data = at + 4;
    if (data + length > file.size()) return std::nullopt;
    if (first && type != kBof) return std::nullopt;
    first = false;
    if (type == kEof) break;
    if (type == kFilePass) return std::nullopt;
    if (type == kDateMode && length >= 2) copies.from1904 = file.word(data) != 0;
    if (type == kFormat && length >= 5) {
      const uint16_t number = file.word(data), count = file.word(data + 2);
      const unsigned char flags = file.byte(data + 4);
      const bool wide = flags & 1;
      // Rich text and phonetic runs put their counts before the characters.
      const size_t start = data + 5 + (flags & 8 ? 2 : 0) + (flags & 4 ? 4 : 0);
      std::string text;
      for (size_t i = 0, p = start; i < count && p + (wide ? 1 : 0) < data + length;
           ++i, p += wide ? 2 : 1) {
        const uint16_t c = wide ? file.word(p) : file.byte(p);
        text += c < 128 ? static_cast<char>(c) : '?';
      }
      formats[number] = formatKind(text);
    }
    if (type == kXf && length >= 4) xfs.emplace_back(data + 2, file.word(data + 2));
    at = data + length;
  }

  // Beyond FreeXL's tables the formats are not dates to it: read as it is.
  const auto dateFormats = std::count_if(formats.begin(), formats.end(),
                                         [](const auto& f) { return f.second != Kind::Number; });
  if (xfs.size() > kFreeXlXfs || dateFormats > kFreeXlFormats) return std::nullopt;

  std::string numbers = bytes, marked = bytes;
  bool dates = false;
  for (const auto& [where, format] : xfs) {
    const auto known = formats.find(format);
    const Kind kind =
        builtInKind(format).value_or(known == formats.end() ? Kind::Number : known->second);
    // A time cell would come out as the date cells of the marked copy do.
    if (kind == Kind::Time) return std::nullopt;
    if (kind == Kind::Number) continue;
    // The offset is copied: a lambda may not capture a structured binding in every compiler.
    auto set = [&file, at = where](std::string& copy, uint16_t value) {
      copy[file.at(at)] = static_cast<char>(value & 0xFF);
      copy[file.at(at + 1)] = static_cast<char>(value >> 8);
    };
    set(numbers, kGeneral);
    if (kind == Kind::Date) set(marked, kTimeFormat);
    dates = true;
  }
  if (!dates) return std::nullopt;  // nothing to gain

  const fs::path dir(folder);
  static std::atomic<unsigned> made{0};
  const std::string stem =
      "quarvel-workbook-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
  copies.numbers = (dir / (stem + "-numbers.xls")).string();
  copies.marked = (dir / (stem + "-marked.xls")).string();
  if (!writeFile(copies.numbers, numbers) || !writeFile(copies.marked, marked)) {
    std::error_code ec;
    fs::remove(copies.numbers, ec);
    fs::remove(copies.marked, ec);
    return std::nullopt;
  }
  return copies;
}

}  // namespace quarvel::catalog
