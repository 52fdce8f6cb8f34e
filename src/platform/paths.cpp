/*
 * Handles file paths as text. Both '/' and '\\' count as separators, and prefixes like "C:" count
 * as drive roots. Only GenerateNewFileName looks at the file system. Several functions first turn
 * separators into '/'. splitPath breaks a path into a root and its parts, lexicallyNormal resolves
 * "." and ".." on those parts, and MakeFullPath and MakeRelativePath build on both. toFsPath and
 * fromFsPath convert to and from std::filesystem::path through UTF-8.
 */
#include "zpdb/platform/paths.hpp"

#include <vector>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {
namespace {

// Scans from the end and returns npos when the path has no separator.
std::size_t lastSeparator(TextView path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return i - 1;
  return TextView::npos;
}

bool hasDrive(TextView path) {
  return path.size() >= 2 && path[1] == u':' &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

// Splits a normalised path into its root ("/", "C:/", "C:" or empty) and parts.
void splitPath(TextView path, Text& root, std::vector<Text>& parts) {
  root.clear();
  parts.clear();
  std::size_t i = 0;
  if (hasDrive(path)) {
    root.assign(path.substr(0, 2));
    i = 2;
  }
  // Root and parts: "C:/a//b" gives root "C:/" and parts "a" and "b", since empty parts from
  // doubled slashes are dropped.
  if (i < path.size() && path[i] == u'/') {
    root.push_back(u'/');
    ++i;
  }
  for (Text& part : SplitText(path.substr(i), u'/'))
    if (!part.empty()) parts.push_back(std::move(part));
}

// Resolves "." and ".." lexically; ".." above the root of an absolute path is dropped.
Text lexicallyNormal(TextView path) {
  Text root;
  std::vector<Text> parts;
  splitPath(NormalizeSeparators(path), root, parts);
  std::vector<Text> kept;
  for (Text& part : parts) {
    if (part == u".") continue;
    if (part == u"..") {
      // ".." removes the part before it: "a/b/../c" becomes "a/c".
      if (!kept.empty() && kept.back() != u"..") {
        kept.pop_back();
        continue;
      }
      // On a rooted path a leading ".." is dropped ("/../a" becomes "/a"); on a relative path it
      // is kept ("../a" stays "../a").
      if (!root.empty() && root.back() == u'/') continue;
    }
    kept.push_back(std::move(part));
  }
  Text out = root;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out.push_back(u'/');
    out += kept[k];
  }
  return out;
}

}  // namespace

bool IsPathSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

Text NormalizeSeparators(TextView path) {
  Text out(path);
  for (char16_t& c : out)
    if (c == u'\\') c = u'/';
  return out;
}

bool IsAbsolutePath(TextView path) {
  if (!path.empty() && IsPathSeparator(path[0])) return true;
  // "C:/x" is absolute, but "C:x" has a drive and no separator and is not.
  return hasDrive(path) && path.size() >= 3 && IsPathSeparator(path[2]);
}

Text GetFileDir(TextView path) {
  const std::size_t sep = lastSeparator(path);
  // The trailing separator is kept: "a\\b\\c.txt" gives "a/b/".
  return sep == TextView::npos ? Text() : NormalizeSeparators(path.substr(0, sep + 1));
}

Text GetFileLastDir(TextView path) {
  Text dir = GetFileDir(path);
  while (!dir.empty() && dir.back() == u'/') dir.pop_back();
  // With trailing slashes removed, "a/b/c.txt" yields the last directory "b".
  const std::size_t sep = lastSeparator(dir);
  Text last = sep == TextView::npos ? dir : dir.substr(sep + 1);
  // For "C:/file" the directory reduces to "C:", which gives an empty result.
  if (!last.empty() && last.back() == u':') return {};  // a drive, not a directory
  return last;
}

Text GetFileName(TextView path) {
  const std::size_t sep = lastSeparator(path);
  return Text(sep == TextView::npos ? path : path.substr(sep + 1));
}

Text GetFileExt(TextView path) {
  const Text name = GetFileName(path);
  const std::size_t dot = name.rfind(u'.');
  // A name whose only dot comes first has no extension: ".profile" has none, and "a.tar.gz" gives
  // ".gz".
  return dot == Text::npos || dot == 0 ? Text() : name.substr(dot);
}

Text GetFileNameNoExt(TextView path) {
  const Text name = GetFileName(path);
  const std::size_t dot = name.rfind(u'.');
  return dot == Text::npos || dot == 0 ? name : name.substr(0, dot);
}

Text ChangeFileExt(TextView path, TextView extension) {
  const Text ext = GetFileExt(path);
  // extension is appended as given, so it must include its dot: "a/b.txt" with ".csv" gives
  // "a/b.csv".
  return Text(path.substr(0, path.size() - ext.size())) + Text(extension);
}

Text VerificaBarra(TextView directory) {
  // An empty directory stays empty, so joining it to a name gives just the name.
  if (directory.empty()) return {};
  Text out = NormalizeSeparators(directory);
  if (out.back() != u'/') out.push_back(u'/');
  return out;
}

Text MakeFullPath(TextView fileName, TextView baseDir) {
  if (fileName.empty()) return {};
  // With no base directory the name is only normalised, so a relative name stays relative.
  if (IsAbsolutePath(fileName) || baseDir.empty()) return lexicallyNormal(fileName);
  return lexicallyNormal(VerificaBarra(baseDir) + NormalizeSeparators(fileName));
}

Text MakeRelativePath(TextView fileName, TextView baseDir) {
  if (!IsAbsolutePath(fileName) || !IsAbsolutePath(baseDir)) return NormalizeSeparators(fileName);
  Text fileRoot, baseRoot;
  std::vector<Text> fileParts, baseParts;
  splitPath(lexicallyNormal(fileName), fileRoot, fileParts);
  splitPath(lexicallyNormal(baseDir), baseRoot, baseParts);
  // Paths with different roots, such as different drives, cannot be made relative; the path comes
  // back unchanged apart from its separators.
  if (!SameText(fileRoot, baseRoot) || fileParts.empty()) return NormalizeSeparators(fileName);
  std::size_t common = 0;
  // common + 1 < fileParts.size() keeps the file name out of the shared prefix. Example: file
  // "/a/b/c.txt" with base "/a/d" gives common 1 and "../b/c.txt".
  while (common < baseParts.size() && common + 1 < fileParts.size() &&
         fileParts[common] == baseParts[common])
    ++common;
  Text out;
  for (std::size_t k = common; k < baseParts.size(); ++k) out += u"../";
  for (std::size_t k = common; k < fileParts.size(); ++k) {
    if (k > common) out.push_back(u'/');
    out += fileParts[k];
  }
  return out;
}

Text GenerateNewFileName(TextView directory, TextView baseName, TextView suffix,
                         TextView extension, bool reuseExisting) {
  const Text stem = VerificaBarra(directory) + Text(baseName) + Text(suffix);
  Text candidate = stem + Text(extension);
  // With reuseExisting the plain name is returned even when the file already exists.
  if (reuseExisting || !fileExists(toFsPath(candidate))) return candidate;
  // Tries "stem_1" and so on: when "out.csv" exists, "out_1.csv" is tried next. If every try
  // exists, the last name tried is returned.
  for (int k = 1; k <= kMaxGeneratedNameTries; ++k) {
    candidate = stem + u"_" + fromUtf8(std::to_string(k)) + Text(extension);
    if (!fileExists(toFsPath(candidate))) break;
  }
  return candidate;
}

std::filesystem::path toFsPath(TextView path) {
  // Separators become '/', and the text is passed as UTF-8 bytes.
  return std::filesystem::path(toUtf8(NormalizeSeparators(path)));
}

Text fromFsPath(const std::filesystem::path& path) { return fromUtf8(path.string()); }

}  // namespace zpdb
