#pragma once
// Reading a built database back in tests: a file's bytes, and the values of
// one variable through the database's export dictionary.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/text.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::testing {

// A workspace whose variables are plain variables (no host behind them).
class PlainWorkspace : public TZpWorkspace {
 public:
  std::unique_ptr<TZpVariable> newVariable(TZpEntity* entity) override { return std::make_unique<TZpVariable>(entity); }
};

inline std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename Value>
struct BuiltColumn {
  std::vector<Value> values;
  std::vector<ValueState> states;
};
using Column = BuiltColumn<double>;
using TextColumn = BuiltColumn<Text>;

namespace detail {

// The first `count` values of ENTITY.VARIABLE of the database in `db`.
template <typename Value>
BuiltColumn<Value> readBuilt(const std::filesystem::path& db, const char16_t* entity, const char16_t* variable,
                             std::size_t count) {
  PlainWorkspace ws;
  BuiltColumn<Value> column{std::vector<Value>(count), std::vector<ValueState>(count)};
  EXPECT_TRUE(readDictionaryFile(fromUtf8((db / "database.zpx").string()), ws).opened);
  TZpEntity* e = ws.getRootEntity()->retrieveEntity(entity);
  TZpVariable* v = e != nullptr ? e->retrieveVariable(variable) : nullptr;
  if (v == nullptr) {
    ADD_FAILURE() << toUtf8(variable) << " is not in the export dictionary";
    return column;
  }
  EXPECT_TRUE(v->openQorVar()) << toUtf8(v->getLastError());
  ColumnReader reader(*v);
  bool read = false;
  if constexpr (std::is_same_v<Value, Text>)
    read = reader.readText(1, count, column.values.data(), column.states.data());
  else
    read = reader.read(1, count, column.values.data(), column.states.data());
  EXPECT_TRUE(read) << toUtf8(reader.lastError());
  v->closeVarFile();
  return column;
}

}  // namespace detail

// The values of a numeric variable of a built database.
inline Column readColumn(const std::filesystem::path& db, const char16_t* entity, const char16_t* variable,
                         std::size_t count) {
  return detail::readBuilt<double>(db, entity, variable, count);
}

// The values of a text variable, trimmed (stored blank-padded to the width).
inline TextColumn readTextColumn(const std::filesystem::path& db, const char16_t* entity, const char16_t* variable,
                                 std::size_t count) {
  TextColumn column = detail::readBuilt<Text>(db, entity, variable, count);
  for (Text& value : column.values) value = Trim(value);
  return column;
}

}  // namespace zpdb::testing
