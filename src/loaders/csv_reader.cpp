// Delimited text read record by record.
#include "csv_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
}

bool CsvReader::fail(Text reason) {
  error_ = std::move(reason);
  return false;
}

bool CsvReader::open(const std::filesystem::path& path) {
  close();
  error_.clear();
  file_ = File::open(path, OpenMode::Read);
  if (!file_) return fail(fromFsPath(path) + u": " + file_.errorText());
  fileSize_ = file_.size();
  if (fileSize_ < 0) return fail(fromFsPath(path) + u": " + file_.errorText());
  // Grown on demand up to kBlockBytes + kMaxRecordBytes for long records.
  buffer_.resize(2 * kBlockBytes);
  return rewind();
}

bool CsvReader::rewind() {
  if (!file_) return false;
  if (!file_.seek(0)) return fail(fromFsPath(file_.path()) + u": " + file_.errorText());
  begin_ = end_ = 0;
  eof_ = false;
  line_ = 1;
  recordLine_ = 0;
  consumed_ = 0;
  error_.clear();
  if (!fill() && failed()) return false;
  if (std::string_view(buffer_.data(), end_).substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    begin_ = kUtf8Bom.size();
    consumed_ = static_cast<std::int64_t>(begin_);
  }
  return true;
}

bool CsvReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < kBlockBytes && buffer_.size() < kBlockBytes + kMaxRecordBytes)
    buffer_.resize(std::min(kBlockBytes + kMaxRecordBytes, buffer_.size() * 2));
  const std::size_t room = std::min(kBlockBytes, buffer_.size() - end_);
  const std::size_t got = file_.read(buffer_.data() + end_, room);
  if (got < room) {
    if (file_.error()) return fail(fromFsPath(file_.path()) + u": " + file_.errorText());
    eof_ = true;
  }
  end_ += got;
  return got > 0;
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
  if (!file_ || failed()) return false;
  for (;;) {
    // Find the end of the record: the first LF outside quotes.
    bool quoted = false;
    long long breaks = 0;
    std::size_t i = begin_;
    std::size_t stop = std::string::npos;
    for (;;) {
      const char* data = buffer_.data();
      for (; i < end_; ++i) {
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
      if (end_ - begin_ >= kMaxRecordBytes)
        return fail(fromFsPath(file_.path()) + u": line " + ToString(line_) +
                    u": record longer than 16 MB (an unclosed quote?)");
      const std::size_t scanned = i - begin_;
      if (!fill()) {
        if (failed()) return false;
        if (begin_ == end_) return false;
        if (quoted)
          return fail(fromFsPath(file_.path()) + u": line " + ToString(line_) + u": quote not closed before the end of the file");
        stop = end_;
        break;
      }
      i = begin_ + scanned;
    }
    const std::size_t from = begin_;
    std::size_t to = stop;
    if (to > from && buffer_[to - 1] == '\r') --to;
    consumed_ += static_cast<std::int64_t>(std::min(stop + 1, end_) - begin_);
    begin_ = std::min(stop + 1, end_);
    recordLine_ = line_;
    line_ += breaks + 1;
    if (to == from) continue;  // an empty line is no record
    split(from, to, cells);
    if (cells.size() > kMaxCells)
      return fail(fromFsPath(file_.path()) + u": line " + ToString(recordLine_) + u": more than " +
                  ToString(static_cast<long long>(kMaxCells)) + u" cells");
    return true;
  }
}

void CsvReader::split(std::size_t from, std::size_t to, std::vector<std::string_view>& cells) {
  char* data = buffer_.data();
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
