#pragma once
// Writes small (or, for benchmarks, large) SPSS and Stata files with
// ReadStat's writer, for what the corpus does not show: strL values, an old
// Stata format with 8-bit text, files far larger than memory should hold.
#include <readstat.h>

#include <fstream>
#include <string>

namespace zpdb::testing {

class StatFileWriter {
 public:
  explicit StatFileWriter(const std::string& path) : out_(path, std::ios::binary), writer_(readstat_writer_init()) {
    readstat_set_data_writer(writer_, &StatFileWriter::write);
  }
  ~StatFileWriter() { readstat_writer_free(writer_); }
  StatFileWriter(const StatFileWriter&) = delete;
  StatFileWriter& operator=(const StatFileWriter&) = delete;

  readstat_writer_t* get() const { return writer_; }
  // Begins a Stata file of `version` or an SPSS file (version 0), with `rows` rows.
  bool beginStata(int version, long rows) {
    readstat_writer_set_file_format_version(writer_, static_cast<std::uint8_t>(version));
    return readstat_begin_writing_dta(writer_, this, rows) == READSTAT_OK;
  }
  bool beginSpss(long rows, bool compressed) {
    readstat_writer_set_compression(writer_, compressed ? READSTAT_COMPRESS_ROWS : READSTAT_COMPRESS_NONE);
    return readstat_begin_writing_sav(writer_, this, rows) == READSTAT_OK;
  }
  bool end() {
    const bool ok = readstat_end_writing(writer_) == READSTAT_OK;
    out_.close();
    return ok && !out_.fail();
  }

 private:
  static ssize_t write(const void* data, size_t length, void* context) {
    auto& self = *static_cast<StatFileWriter*>(context);
    self.out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    return self.out_ ? static_cast<ssize_t>(length) : -1;
  }

  std::ofstream out_;
  readstat_writer_t* writer_;
};

}  // namespace zpdb::testing
