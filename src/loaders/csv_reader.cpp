// Delimited text read record by record.
#include "csv_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

bool CsvReader::open(const std::filesystem::path& path) {
  line_ = 1;
  recordLine_ = 0;
  return blocks_.open(path, FileBlocks::kBlockBytes + kMaxRecordBytes);
}

bool CsvReader::rewind() {
  line_ = 1;
  recordLine_ = 0;
  return blocks_.rewind();
}

char CsvReader::detectDelimiter(std::string_view head) {
  constexpr std::array<char, 3> kCandidates{',', ';', '\t'};
  std::array<long long, 3> counts{};
  bool quoted = false;
  for (char c : head) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    for (std::size_t i = 0; i < kCandidates.size(); ++i)
      if (c == kCandidates[i]) ++counts[i];
  }
  const auto best = std::max_element(counts.begin(), counts.end());
  return *best == 0 ? ',' : kCandidates[static_cast<std::size_t>(best - counts.begin())];
}

bool CsvReader::next(std::vector<std::string_view>& cells) {
  cells.clear();
  if (!blocks_.isOpen() || failed()) return false;
  for (;;) {
    // Find the end of the record: the first LF outside quotes.
    bool quoted = false;
    long long breaks = 0;
    std::size_t i = blocks_.begin();
    std::size_t stop = std::string::npos;
    for (;;) {
      const char* data = blocks_.data();
      const std::size_t end = blocks_.end();
      for (; i < end; ++i) {
        const char c = data[i];
        if (c == '"') {
          quoted = !quoted;
        } else if (c == '\n') {
          if (!quoted) {
            stop = i;
            break;
          }
          ++breaks;
        }
      }
      if (stop != std::string::npos) break;
      if (end - blocks_.begin() >= kMaxRecordBytes)
        return blocks_.fail(u"line " + ToString(line_) + u": record longer than 16 MB (an unclosed quote?)");
      const std::size_t scanned = i - blocks_.begin();
      if (!blocks_.fill()) {
        if (failed() || blocks_.begin() == blocks_.end()) return false;
        if (quoted) return blocks_.fail(u"line " + ToString(line_) + u": quote not closed before the end of the file");
        stop = blocks_.end();
        break;
      }
      i = blocks_.begin() + scanned;
    }
    const std::size_t from = blocks_.begin();
    std::size_t to = stop;
    if (to > from && blocks_.data()[to - 1] == '\r') --to;
    blocks_.consumeTo(std::min(stop + 1, blocks_.end()));
    recordLine_ = line_;
    line_ += breaks + 1;
    if (to == from) continue;  // an empty line is no record
    split(from, to, cells);
    if (cells.size() > kMaxCells)
      return blocks_.fail(u"line " + ToString(recordLine_) + u": more than " +
                          ToString(static_cast<long long>(kMaxCells)) + u" cells");
    return true;
  }
}

void CsvReader::split(std::size_t from, std::size_t to, std::vector<std::string_view>& cells) {
  char* data = blocks_.data();
  std::size_t r = from;
  for (;;) {
    const std::size_t cellStart = r;
    std::size_t w = r;
    if (r < to && data[r] == '"') {
      // Quoted: unescape in place (the text only shrinks).
      ++r;
      bool inQuotes = true;
      while (r < to) {
        const char c = data[r];
        if (inQuotes && c == '"') {
          if (r + 1 < to && data[r + 1] == '"') {
            data[w++] = '"';
            r += 2;
            continue;
          }
          inQuotes = false;
          ++r;
          continue;
        }
        if (!inQuotes && c == delimiter_) break;
        data[w++] = c;
        ++r;
      }
    } else {
      const void* hit = std::memchr(data + r, delimiter_, to - r);
      r = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : to;
      w = r;
    }
    cells.emplace_back(data + cellStart, w - cellStart);
    if (r >= to) break;
    ++r;  // the delimiter
  }
}

}  // namespace zpdb
