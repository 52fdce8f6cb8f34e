// Delimited text read record by record.
#include "csv_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "zpdb/platform/line_ends.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

bool CsvReader::open(const std::filesystem::path& path) {
  // Lines count from 1; recordLine_ stays 0 until a record is read.
  line_ = 1;
  recordLine_ = 0;
  // The window is sized so that a record up to kMaxRecordBytes plus one block can be held at once.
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
  // Each candidate read as the delimiter: its count outside quoted cells.
  for (std::size_t k = 0; k < kCandidates.size(); ++k) {
    // Each candidate is run through the same state machine as next. Every return to CellStart
    // counts one delimiter outside quotes, and the scan stops at the first line break outside
    // quotes. For example, "a;b;c" counts 2 semicolons and 0 commas and tabs.
    CsvState state = CsvState::CellStart;
    for (char c : head) {
      if ((c == '\n' || c == '\r') && state != CsvState::Quoted) break;
      state = csvNext(state, c, kCandidates[k]);
      if (state == CsvState::CellStart) ++counts[k];
    }
  }
  const auto best = std::max_element(counts.begin(), counts.end());
  // max_element keeps the first maximum, so a tie goes to comma, then semicolon, then tab.
  return *best == 0 ? ',' : kCandidates[static_cast<std::size_t>(best - counts.begin())];
}

bool CsvReader::next(std::vector<std::string_view>& cells) {
  cells.clear();
  // Once failed, the reader keeps returning false.
  if (!blocks_.isOpen() || failed()) return false;
  for (;;) {
    // Find the end of the record: the first line break outside quotes.
    CsvState state = CsvState::CellStart;
    bool afterCr = false;
    // This counts line breaks inside quoted cells, with CR LF counted once, so that line_ stays
    // correct.
    long long breaks = 0;
    std::size_t i = blocks_.begin();
    std::size_t stop = std::string::npos;
    for (;;) {
      const char* data = blocks_.data();
      const std::size_t end = blocks_.end();
      for (; i < end; ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\r') {
          if (state != CsvState::Quoted) {
            stop = i;
            break;
          }
          if (c == '\r' || !afterCr) ++breaks;
          afterCr = c == '\r';
          continue;
        }
        afterCr = false;
        state = csvNext(state, c, delimiter_);
      }
      // A break that lineBreakUndecided says more bytes must settle is rescanned after the next
      // fill.
      if (stop != std::string::npos && !lineBreakUndecided(data, stop, end)) break;
      if (end - blocks_.begin() >= kMaxRecordBytes)
        return blocks_.fail(u"line " + ToString(line_) + u": record longer than 16 MB (an unclosed quote?)");
      // The position is kept as an offset from begin, because fill may move the data. The scan
      // resumes there with its state intact.
      const std::size_t scanned = (stop != std::string::npos ? stop : i) - blocks_.begin();
      if (!blocks_.fill()) {
        if (failed() || blocks_.begin() == blocks_.end()) return false;
        if (state == CsvState::Quoted)
          return blocks_.fail(u"line " + ToString(line_) + u": quote not closed before the end of the file");
        // At the end of the file, the record ends where the scan stopped: at a held-back CR or at
        // the last byte.
        stop = blocks_.begin() + scanned;  // a CR kept back, or the end of the file
        break;
      }
      i = blocks_.begin() + scanned;
      stop = std::string::npos;
    }
    const std::size_t from = blocks_.begin();
    const std::size_t to = std::min(stop, blocks_.end());
    // The record and its line break are consumed; at the end of the file there is no break to
    // skip.
    blocks_.consumeTo(to < blocks_.end() ? to + lineBreakBytes(blocks_.data(), to, blocks_.end()) : to);
    recordLine_ = line_;
    line_ += breaks + 1;
    // An empty line yields no record, so the loop reads the next one.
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
    // Only a quote at a cell's first byte starts a quoted cell; elsewhere a quote is plain text.
    if (r < to && data[r] == '"') {
      // Quoted: unescape in place (the text only shrinks), by the scan's rule.
      CsvState state = CsvState::CellStart;
      for (; r < to; ++r) {
        const char c = data[r];
        const CsvState before = state;
        state = csvNext(state, c, delimiter_);
        if (state == CsvState::CellStart) break;  // the delimiter
        // The opening quote, a closing quote and the first quote of a pair are dropped. For
        // example, the cell "a""b" becomes a"b, and bytes after the closing quote are kept.
        const bool quoteMark = c == '"' && (before == CsvState::CellStart || before == CsvState::Quoted);
        // The write index w never passes r, so writing in place never overwrites unread bytes.
        if (!quoteMark) data[w++] = c;
      }
    } else {
      const void* hit = std::memchr(data + r, delimiter_, to - r);
      r = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : to;
      w = r;
    }
    cells.emplace_back(data + cellStart, w - cellStart);
    // After a trailing delimiter, one more pass yields an empty cell: "a," gives the cells "a" and
    // "".
    if (r >= to) break;
    ++r;  // the delimiter
  }
}

}  // namespace zpdb
