#pragma once
// Path pieces. Readers accept "/" and "\" as separators (files made on
// Windows name "C:\DB\r007.rbf"); results use "/". Letter case is never
// changed here: a caller lower-cases only the file-name part it generates.
#include <filesystem>
#include <string_view>

#include "zpdb/platform/text.hpp"

namespace zpdb {

namespace ConstAxExt {
// Extension of a variable's data file.
inline constexpr std::u16string_view RBF = u".rbf";
// Extension of an entity's pointer file.
inline constexpr std::u16string_view PTR = u".ptr";
}  // namespace ConstAxExt

bool IsPathSeparator(char16_t c);
// "\" replaced by "/".
Text NormalizeSeparators(TextView path);
// True for "/x", "\x", "C:\x", "C:/x".
bool IsAbsolutePath(TextView path);

// Directory part with its trailing separator ("C:\DB\a.dic" -> "C:/DB/"); empty
// when the path has no directory.
Text GetFileDir(TextView path);
// Name of the directory that holds the file ("/a/b/c.x" -> "b"); empty when none.
Text GetFileLastDir(TextView path);
// File-name part with / without its extension ("/db/r007.ptr" -> "r007.ptr" / "r007").
Text GetFileName(TextView path);
Text GetFileNameNoExt(TextView path);
// Extension with its point (".ptr"); empty when none.
Text GetFileExt(TextView path);
// The path with its extension replaced (`extension` with its point).
Text ChangeFileExt(TextView path, TextView extension);

// The directory with a trailing separator ensured; an empty text stays empty.
Text VerificaBarra(TextView directory);
// `fileName` when absolute, else made absolute against `baseDir`; "." and ".."
// parts are resolved lexically. Empty `fileName` gives empty text.
Text MakeFullPath(TextView fileName, TextView baseDir);
// `fileName` relative to `baseDir` when both are absolute and share the root
// (with "../" steps as needed); otherwise `fileName` unchanged (separators normalised).
Text MakeRelativePath(TextView fileName, TextView baseDir);
// directory + baseName + suffix + extension. When `reuseExisting` is false
// and that file exists, "_1", "_2", ... is added after the suffix until the
// name is free (at most kMaxGeneratedNameTries; then the last try is returned).
Text GenerateNewFileName(TextView directory, TextView baseName, TextView suffix,
                         TextView extension, bool reuseExisting);
inline constexpr int kMaxGeneratedNameTries = 100000;

// The path for file access ("\" read as "/", UTF-8 on this system).
std::filesystem::path toFsPath(TextView path);
Text fromFsPath(const std::filesystem::path& path);

}  // namespace zpdb
