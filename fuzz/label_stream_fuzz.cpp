// Label streams: the bytes as an open file, read as a sequence of integers
// and texts in both forms (the order taken from the first bytes) to the end.
#include "fuzz_support.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/label_stream.hpp"

ZPDB_FUZZ_TARGET(label_stream) {
  using namespace zpdb;
  if (size < 2) return 0;
  fuzz::InputScope scope;
  const std::uint8_t order = data[0];
  File file = File::open(fuzz::writeWorkFile("labels.bin", fuzz::bytes(data + 1, size - 1)), OpenMode::Read);
  ZPDB_FUZZ_CHECK(file.isOpen(), "the work file opens");
  Text text;
  for (int step = 0; step < 4096; ++step) {
    const std::uint64_t before = file.tell();
    switch ((order >> ((step % 4) * 2)) & 3) {
      case 0: (void)ReadShortInteger(file); break;
      case 1: (void)readLabel(file, text); break;
      case 2: (void)readLabelAnsi(file, text); break;
      default: (void)SerializeInLabel(file); break;
    }
    if (file.tell() == before) break;  // the end, or a read that failed in place
  }
  return 0;
}
