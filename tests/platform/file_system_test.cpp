/*
 * Checks the file layer: File opened in each mode for reading, writing, appending, seeking and
 * truncating; fault injection for delete, read, disk-full, open, close, sync and rename failures;
 * writeFileAtomically and AtomicFileWriter, which change the target only on full success; and the
 * whole-file helpers. Each test gets a TempDir and its own FaultyFileSystem, whose faults are
 * armed on the injector and applied through a ScopedFileSystem; clear() resets them between cases.
 */
#include "zpdb/platform/file_system.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "support/temp_dir.hpp"
#include "support/faulty_file_system.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

class FileSeam : public ::testing::Test {
 protected:
  TempDir dir;
  FaultyFileSystem faulty;
};

// Write creates "hello ", and Append ignores the seek and adds "world", for 11 bytes. ReadWrite
// writes "J" plus 19 more bytes from 0, bringing the size to 20; truncate(11) cuts it back, and
// rewriting from offset 1 gives "Jello world".
TEST_F(FileSeam, OpenModesReadWriteAppendAndSeek) {
  const auto path = dir.file("data.rbf");
  {
    File f = File::open(path, OpenMode::Write);
    ASSERT_TRUE(f.isOpen());
    EXPECT_TRUE(f.write("hello "));
    EXPECT_TRUE(f.close());
  }
  {
    File f = File::open(path, OpenMode::Append);
    f.seek(0);  // appends still go to the end
    EXPECT_TRUE(f.write("world"));
  }
  {
    File f = File::open(path, OpenMode::ReadWrite);
    ASSERT_TRUE(f.seek(0));
    EXPECT_TRUE(f.write("J"));
    EXPECT_TRUE(f.write("unk that is cut off"));
    EXPECT_EQ(f.size(), 20);
    EXPECT_TRUE(f.truncate(11));
    EXPECT_EQ(f.size(), 11);
    ASSERT_TRUE(f.seek(1));
    EXPECT_TRUE(f.write("ello world"));
  }
  File f = File::open(path, OpenMode::Read);
  EXPECT_EQ(f.size(), 11);
  char buf[16] = {};
  // readAt from offset 6 with a 16-byte buffer returns only the 5 bytes that remain, and that
  // short count sets no error.
  EXPECT_EQ(f.readAt(6, buf, sizeof buf), 5u);  // short count at the end of the file
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_FALSE(f.error());
  ASSERT_TRUE(f.seek(11));
  // readExact fails when it cannot fill the buffer, here at the end of the file.
  EXPECT_FALSE(f.readExact(buf, 1));  // nothing left at the end
  EXPECT_TRUE(f.readAt(0, buf, 5) == 5 && std::string(buf, 5) == "Jello");
  // A write through a read-only handle fails and leaves an error text.
  EXPECT_FALSE(f.write("x"));  // read-only
  EXPECT_FALSE(f.errorText().empty());

  // A missing file reports no_such_file_or_directory; CreateNew refuses a file that already
  // exists, and a directory cannot be opened.
  File missing = File::open(dir.file("none"), OpenMode::Read);
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(File::open(path, OpenMode::CreateNew).isOpen());
  EXPECT_FALSE(File::open(dir.path(), OpenMode::Read).isOpen());  // a directory is not a file
}

// The faults are armed before the scope installs the injector. The delete fails with a permission
// message and leaves the file in place; reads of a.ptr stop after 30 of its 100 bytes while the
// size still reports 100; and writes fail once 10 bytes have been written.
TEST_F(FileSeam, InjectedFaults) {
  const auto path = dir.file("a.ptr");
  dir.write("a.ptr", std::string(100, 'p'));
  faulty.failDelete(path);
  faulty.truncateReads(path, 30);
  faulty.setDiskFullAfter(10);
  ScopedFileSystem scope(faulty);

  Text reason;
  EXPECT_FALSE(deleteFile(path, &reason));
  EXPECT_NE(reason.find(u"ermission"), Text::npos);
  EXPECT_TRUE(fileExists(path));

  {
    File f = File::open(path, OpenMode::Read);
    EXPECT_EQ(f.size(), 100);
    char buf[64];
    EXPECT_EQ(f.read(buf, sizeof buf), 30u);
    // The injector counts open handles, and the count returns to 0 when the File is destroyed.
    EXPECT_EQ(faulty.openFileCount(), 1);
  }
  EXPECT_EQ(faulty.openFileCount(), 0);
  std::string bytes;
  // A read that returns fewer bytes than the file's size makes readWholeFile fail.
  EXPECT_FALSE(readWholeFile(path, bytes, &reason));  // a truncated read is an error

  File out = File::open(dir.file("b.rbf"), OpenMode::Write);
  EXPECT_TRUE(out.write("0123456789"));
  // The first write uses the whole 10-byte allowance, so the next byte fails with
  // no_space_on_device.
  EXPECT_FALSE(out.write("x"));
  EXPECT_EQ(out.error(), std::errc::no_space_on_device);

  // A failed open creates nothing on disk.
  faulty.failOpen(dir.file("locked"));
  EXPECT_FALSE(File::open(dir.file("locked"), OpenMode::Write).isOpen());
  EXPECT_FALSE(fileExists(dir.file("locked")));
}

TEST_F(FileSeam, AtomicWritePublishesOnlyCompleteFiles) {
  const auto path = dir.file("dict.dic");
  ASSERT_TRUE(writeFileAtomically(path, "old"));
  struct Fault {
    const char* name;
    void (*arm)(FaultyFileSystem&, const std::filesystem::path&);
  };
  const std::vector<Fault> faults = {
      {"disk full", [](FaultyFileSystem& fs, const std::filesystem::path&) { fs.setDiskFullAfter(3); }},
      {"close fails", [](FaultyFileSystem& fs, const std::filesystem::path&) { fs.failCloseAfterWrite(true); }},
      {"sync fails", [](FaultyFileSystem& fs, const std::filesystem::path&) { fs.failSync(true); }},
      {"rename fails", [](FaultyFileSystem& fs, const std::filesystem::path& p) { fs.failRename(p); }},
  };
  // Each fault in turn must make the atomic write fail with a reason, keep the old content, leave
  // no temporary file and close every handle.
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    faulty.clear();
    fault.arm(faulty, path);
    {
      ScopedFileSystem scope(faulty);
      Text reason;
      EXPECT_FALSE(writeFileAtomically(path, "new contents", &reason));
      EXPECT_FALSE(reason.empty());
    }
    EXPECT_EQ(dir.read("dict.dic"), "old");
    EXPECT_EQ(dir.fileCount(), 1);  // no temporary file left behind
    EXPECT_EQ(faulty.openFileCount(), 0);
  }
  {
    // A writer destroyed without commit discards what it wrote; only commit replaces the target,
    // with all the writes joined in order.
    AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.isOpen());
    EXPECT_TRUE(writer.write("half"));
  }  // dropped without commit
  EXPECT_EQ(dir.read("dict.dic"), "old");
  EXPECT_EQ(dir.fileCount(), 1);
  AtomicFileWriter writer(path);
  EXPECT_TRUE(writer.write("new ") && writer.write("file") && writer.commit());
  EXPECT_EQ(dir.read("dict.dic"), "new file");
}

// createEmptyFile gives size 0, readWholeFile overwrites what the buffer held, and a cap of 4
// rejects the 5-byte file. Deleting a file that is already gone fails with a reason, and fileSize
// gives -1 for a missing file.
TEST_F(FileSeam, WholeFileHelpers) {
  const auto path = dir.file("x.txt");
  Text reason;
  EXPECT_TRUE(createEmptyFile(path, &reason));
  EXPECT_EQ(fileSize(path), 0);
  std::string bytes = "stale";
  EXPECT_TRUE(readWholeFile(path, bytes));
  EXPECT_EQ(bytes, "");
  dir.write("x.txt", "12345");
  EXPECT_FALSE(readWholeFile(path, bytes, &reason, 4));  // larger than allowed
  EXPECT_TRUE(renameFile(path, dir.file("y.txt")));
  EXPECT_FALSE(fileExists(path));
  EXPECT_TRUE(directoryExists(dir.path()));
  EXPECT_FALSE(directoryExists(dir.file("y.txt")));
  EXPECT_TRUE(deleteFile(dir.file("y.txt")));
  EXPECT_FALSE(deleteFile(dir.file("y.txt"), &reason));
  EXPECT_EQ(fileSize(dir.file("y.txt")), -1);
}

}  // namespace
