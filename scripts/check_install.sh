#!/usr/bin/env bash
# Checks an installed zpdb from outside the source tree: a small program is
# built against it once through CMake (find_package + zpdb::zpdb) and once
# through pkg-config, and both builds are run. The program also checks that
# an installed library takes its data from the installed folder (never from
# the build machine's checkout), and the installed command is run once.
#   scripts/check_install.sh PREFIX   (e.g. after `make install PREFIX=/tmp/zpdb-inst`)
set -euo pipefail
prefix=$(cd "${1:?usage: $0 PREFIX}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/app.cpp" <<'CPP'
#include <zpdb/zpdb.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  const std::string expectedData = argc > 1 ? argv[1] : "";
  const std::string data = zpdb::toUtf8(zpdb::DataDirectory());
  if (data != expectedData || !std::filesystem::exists(data + "/messages/es.msg")) {
    std::cout << "zpdb outside use: data folder " << data << ", expected " << expectedData << "\n";
    return 1;
  }
  zpdb::InitSystemCore(u"", false);
  bool ok = false;
  {
    zpdb::TZpWorkspace workspace;
    auto root = workspace.newEntity();
    root->setName(u"PERSON");
    zpdb::TZpEntity* person = workspace.setRootEntity(std::move(root));
    ok = person->getValidVariableName(u"my var") == u"my_var" &&
         zpdb::CheckIdentifierName(u"1a") != u"" && workspace.retrieveEntity(u"person") == person;
  }
  zpdb::CloseSystemCore();
  std::cout << (ok ? "zpdb outside use: ok" : "zpdb outside use: WRONG") << "\n";
  return ok ? 0 : 1;
}
CPP

cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(zpdb_outside LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(zpdb REQUIRED)
add_executable(app app.cpp)
target_link_libraries(app zpdb::zpdb)
CMAKE

cmake -S "$work" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/build" >/dev/null
datadir="$prefix/share/zpdb"
"$work/build/app" "$datadir"

pcdir=$(dirname "$(find "$prefix" -name zpdb.pc -print -quit)")
export PKG_CONFIG_PATH="$pcdir${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
# shellcheck disable=SC2046
g++ -std=c++20 "$work/app.cpp" -o "$work/app_pc" $(pkg-config --cflags --libs zpdb)
"$work/app_pc" "$datadir"
"$prefix/bin/zpdb" --version
