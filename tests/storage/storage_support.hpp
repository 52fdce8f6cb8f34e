#pragma once
// Shared pieces of the storage tests: a scratch directory per test, a small
// workspace whose entities own the variables under test, and byte helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::initializer_list<int> list) {
  Bytes out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Gives the variable a range from its text ("1 TO 9") and sets the range flag.
inline void setRange(TZpVariable& v, const Text& range) {
  auto r = std::make_unique<TRange>();
  ASSERT_TRUE(r->UnPack(range));
  v.setRange(std::move(r));
  v.setCheckRange(true);
}

// One element: a number for numeric variables, a text for text variables.
struct Input {
  double number = 0;
  Text text;
  Input(double n) : number(n) {}           // NOLINT(google-explicit-constructor)
  Input(int n) : number(n) {}              // NOLINT(google-explicit-constructor)
  Input(const char16_t* t) : text(t) {}    // NOLINT(google-explicit-constructor)
  Input(Text t) : text(std::move(t)) {}    // NOLINT(google-explicit-constructor)
};

// Stores one input with the store operation of the variable's type and writes
// it with the writer its storage format and type call for.
inline bool storeAndWrite(TZpVariable& v, const Input& in) {
  switch (v.getVarTypeIndex()) {
    case vtInteger: v.storeInteger(in.number); break;
    case vtReal: v.storeReal(in.number); break;
    case vtBool: v.storeBool(in.number); break;
    default:
      if (v.getTextKind() == tkUtf16)
        v.storeStringUnicode(in.text);
      else
        v.storeStringChar(v.getTextKind() == tkUtf8 ? toUtf8(in.text) : toAnsi(in.text));
  }
  switch (v.getStorageFormat()) {
    case dsBin:
    case dsPck: return v.getVarTypeIndex() == vtReal ? v.saveFileWriteDecBin() : v.saveFileWriteBinBin();
    case dsChr:
    case dsUtf8: return v.getVarTypeIndex() == vtString ? v.saveFileWriteChrChr() : v.saveFileWriteDecChr();
    case dsUni: return v.saveFileWriteUniChr();
    case dsLng: return v.writeZPLNG();
    case dsSng: return v.writeZPSNG();
    case dsInt: return v.writeZPINT();
    case dsDbl: return v.writeZPDBL();
    default: return false;
  }
}

// The buffer geometry and window bytes a variable keeps to itself.
struct VariableInternals {
  static int writeBufferSize(const TZpVariable& v) { return v.getWriteBufferSize(); }
  static int valuesPerBuffer(const TZpVariable& v) { return v.getValuesPerBuffer(); }
  static const unsigned char* readBuffer(const TZpVariable& v) { return v.getReadBuffer(); }
  static long long readOffset(const TZpVariable& v) { return v.getReadOffset(); }
  static long long fileOffset(const TZpVariable& v) { return v.getFileOffset(); }
};

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto root = ws_.newEntity();
    root->setName(u"ROOT");
    root_ = ws_.setRootEntity(std::move(root));
  }
  Text path(const std::string& name) const { return fromUtf8((dir_ / name).string()); }

  // A variable of `entity` (the root when null) with type, storage format and width.
  TZpVariable* makeVariable(const Text& type, const Text& format, int width, const std::string& file = "v.dat",
                            TZpEntity* entity = nullptr) {
    TZpEntity* owner = entity != nullptr ? entity : root_;
    auto v = std::make_unique<TZpVariable>(owner);
    v->setName(u"V" + fromUtf8(std::to_string(owner->getVariables().Count())));
    v->setVarType(type);
    v->setDataSetType(format);
    v->setStorageWidth(width);
    v->setExternSize(width);
    v->setDataFileName(path(file));
    return owner->addVariable(std::move(v));
  }

  Bytes fileBytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void writeFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A pointer file of little-endian 32-bit entries.
  Text writePointers(const std::string& name, const std::vector<int>& entries) const {
    Bytes bytes;
    for (int e : entries)
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(e) >> (8 * b)));
    writeFile(name, bytes);
    return path(name);
  }
  // An entity under `parent` (the root when null) with a pointer file.
  TZpEntity* addEntity(const Text& name, TZpEntity* parent, const std::string& pointerFile,
                       const std::vector<int>& entries) {
    auto e = ws_.newEntity();
    e->setName(name);
    TZpEntity* added = (parent != nullptr ? parent : root_)->addChild(std::move(e));
    added->setPointerFileName(writePointers(pointerFile, entries));
    return added;
  }
  // A written, closed text variable of `entity` holding `values`.
  TZpVariable* textVariable(TZpEntity* entity, const std::string& file, int width, const std::vector<Text>& values) {
    TZpVariable* v = makeVariable(u"STRING", u"CHR", width, file, entity);
    EXPECT_TRUE(v->saveFileInit());
    for (const Text& value : values) EXPECT_TRUE(storeAndWrite(*v, Input(value)));
    EXPECT_TRUE(v->saveFileCommit());
    v->closeVarFile();
    return v;
  }
  std::uintmax_t fileSizeOf(const std::string& name) const { return std::filesystem::file_size(dir_ / name); }

  TZpWorkspace ws_;
  TZpEntity* root_ = nullptr;
  TempDir temp_{"zpdb-storage"};
  std::filesystem::path dir_ = temp_.path();
};

}  // namespace zpdb::testing
