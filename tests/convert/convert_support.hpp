#pragma once
// Helpers shared by the conversion tests: a scratch directory and file I/O.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"
#include "zpdb/platform/text.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::test {

// A fresh directory, removed with its content at the end of the test.
using ScratchDir = testing::TempDir;

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lines of a text file written by the library (byte-order mark dropped).
inline std::vector<Text> readLines(const std::filesystem::path& path) {
  return SplitLines(decodeTextFile(readBytes(path)));
}

// Joins UTF-8 lines with LF.
inline std::string joinLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace zpdb::test
