// Reserved words, narrow text and the compiler's start-up record.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "zpdb/platform/compiler_init.hpp"
#include "zpdb/platform/narrow_text.hpp"
#include "zpdb/platform/reserved_words.hpp"

using namespace zpdb;

namespace {

// Every entry must be non-empty, made only of the letters A to Z, and listed once. The common
// keywords checked after the loop must be present.
TEST(ReservedWords, UpperCaseUniqueIdentifiers) {
  ASSERT_FALSE(_resWordList.empty());
  std::set<std::string_view> seen;
  for (const std::string_view word : _resWordList) {
    EXPECT_TRUE(seen.insert(word).second) << word;
    EXPECT_TRUE(!word.empty() && std::all_of(word.begin(), word.end(),
                                             [](char c) { return c >= 'A' && c <= 'Z'; }))
        << word;
  }
  // count is exactly 1, since the set holds each word once.
  for (const std::string_view word : {"IF", "AND", "WHILE", "TRUE"}) EXPECT_EQ(seen.count(word), 1u);
}

// QorString converts to the 8-bit code page, giving the same bytes that toAnsi gives in the Text
// tests, while QorUniToStd converts to UTF-8.
TEST(NarrowText, ConversionsAndLoss) {
  EXPECT_EQ(QorString(u"caf\u00E9 \u20AC"), "caf\xE9 \x80");
  EXPECT_EQ(QorUniToStd(u"caf\u00E9"), "caf\xC3\xA9");
  std::string out;
  EXPECT_TRUE(QorUniToString(u"why? \u00F1", out));
  EXPECT_EQ(out, "why? \xF1");
  // A character the 8-bit code page cannot hold makes the call return false and writes "?" in its
  // place.
  EXPECT_FALSE(QorUniToString(u"\u4E2D", out));
  EXPECT_EQ(out, "?");
}

TEST(CompilerRecord, FieldOrderIsFixed) {
  // The first five fields come in this order; other libraries read them by position.
  EXPECT_EQ(offsetof(TInitCompiler, defaultStringSize), 0u);
  EXPECT_LT(offsetof(TInitCompiler, defaultStringSize), offsetof(TInitCompiler, autoWeight));
  EXPECT_LT(offsetof(TInitCompiler, autoWeight), offsetof(TInitCompiler, safety));
  EXPECT_LT(offsetof(TInitCompiler, safety), offsetof(TInitCompiler, warning));
  EXPECT_LT(offsetof(TInitCompiler, warning), offsetof(TInitCompiler, percentIndic));
  // The sizes are fixed as well as the order: warning takes 4 bytes and autoWeight 1 byte.
  EXPECT_EQ(sizeof(_initCompiler.warning), 4u);
  EXPECT_EQ(sizeof(_initCompiler.autoWeight), 1u);
}

}  // namespace
