/*
 * Checks the path helpers, which accept both kinds of slash and return forward slashes only. File
 * pieces are split at the last separator and the last dot. Full paths resolve "." and ".." against
 * a base folder, and relative paths are formed back from those full paths. GenerateNewFileName
 * adds _1, _2 and so on when the plain name is taken, unless its last argument is true.
 */
#include "zpdb/platform/paths.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

TEST(Paths, Pieces) {
  struct Case {
    const char16_t* path;
    const char16_t* dir;
    const char16_t* lastDir;
    const char16_t* name;
    const char16_t* noExt;
    const char16_t* ext;
  };
  // The directory keeps its trailing slash and the extension keeps its dot. A name starting with a
  // dot has no extension, and a path ending in a separator has an empty name. lastDir is empty
  // when the folder is a root such as / or C:/.
  const std::vector<Case> cases = {
      {u"C:\\DB\\Census\\r007.ptr", u"C:/DB/Census/", u"Census", u"r007.ptr", u"r007", u".ptr"},
      {u"/data/db/dict.v2.dic", u"/data/db/", u"db", u"dict.v2.dic", u"dict.v2", u".dic"},
      {u"file", u"", u"", u"file", u"file", u""},
      {u"/top.x", u"/", u"", u"top.x", u"top", u".x"},
      {u"C:\\x.dic", u"C:/", u"", u"x.dic", u"x", u".dic"},
      {u"dir/.hidden", u"dir/", u"dir", u".hidden", u".hidden", u""},
      {u"Mixed/Case\\Dir/", u"Mixed/Case/Dir/", u"Dir", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.path));
    EXPECT_EQ(GetFileDir(c.path), c.dir);
    EXPECT_EQ(GetFileLastDir(c.path), c.lastDir);
    EXPECT_EQ(GetFileName(c.path), c.name);
    EXPECT_EQ(GetFileNameNoExt(c.path), c.noExt);
    EXPECT_EQ(GetFileExt(c.path), c.ext);
  }
  EXPECT_EQ(ChangeFileExt(u"/a/b.dic", u".bak"), u"/a/b.bak");
  EXPECT_EQ(VerificaBarra(u"C:\\DB"), u"C:/DB/");
  EXPECT_EQ(VerificaBarra(u"/db/"), u"/db/");
  EXPECT_EQ(VerificaBarra(u""), u"");  // never turns "no directory" into the root
}

TEST(Paths, FullAndRelative) {
  struct Case {
    const char16_t* file;
    const char16_t* base;
    const char16_t* full;
    const char16_t* relative;
  };
  // A relative file is joined to the base, whose trailing slash is optional. A ".." above the root
  // is dropped, so /../../etc/x resolves to /etc/x. A path on another drive stays absolute both
  // ways.
  const std::vector<Case> cases = {
      {u"data\\h.dat", u"/db", u"/db/data/h.dat", u"data/h.dat"},
      {u"/db/data/h.dat", u"/db/", u"/db/data/h.dat", u"data/h.dat"},
      {u"/other/h.dat", u"/db/sub", u"/other/h.dat", u"../../other/h.dat"},
      {u"../h.dat", u"/db/sub/", u"/db/h.dat", u"../h.dat"},
      {u"./a/../b.dat", u"/db", u"/db/b.dat", u"b.dat"},
      {u"C:\\DB\\x.dat", u"C:\\DB", u"C:/DB/x.dat", u"x.dat"},
      {u"D:\\x.dat", u"C:\\DB", u"D:/x.dat", u"D:/x.dat"},  // another drive stays absolute
      {u"/../../etc/x", u"/db", u"/etc/x", u"../etc/x"},
      {u"", u"/db", u"", u""},
      // No base: chained ".." are kept, and cancel only a name before them.
      {u"../../h.dat", u"", u"../../h.dat", u"../../h.dat"},
      {u"a/../../b", u"", u"../b", u"../b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.file));
    EXPECT_EQ(MakeFullPath(c.file, c.base), c.full);
    // Each full path must turn back into its expected relative form against the same base.
    EXPECT_EQ(MakeRelativePath(c.full, c.base), c.full[0] ? Text(c.relative) : Text());
  }
  // Letter case is never changed.
  EXPECT_EQ(MakeFullPath(u"R007.RBF", u"/Data/DB"), u"/Data/DB/R007.RBF");
}

TEST(Paths, GeneratedNamesAvoidExistingFiles) {
  TempDir dir;
  const Text d = dir.text();
  EXPECT_EQ(GenerateNewFileName(d, u"root", u"", ConstAxExt::PTR, false), d + u"/root.ptr");
  dir.write("root.ptr", "");
  dir.write("root_1.ptr", "");
  EXPECT_EQ(GenerateNewFileName(d, u"root", u"", ConstAxExt::PTR, false), d + u"/root_2.ptr");
  // With true, the plain name is returned even though root.ptr exists, and a trailing slash on the
  // folder is not doubled.
  EXPECT_EQ(GenerateNewFileName(d + u"/", u"root", u"", ConstAxExt::PTR, true), d + u"/root.ptr");
  EXPECT_EQ(toFsPath(u"C:\\a\\b").string(), "C:/a/b");
  // toFsPath turns backslashes into slashes, and the round trip keeps non-ASCII characters.
  EXPECT_EQ(fromFsPath(toFsPath(u"/x/\u00F1.dat")), u"/x/\u00F1.dat");
}

}  // namespace
