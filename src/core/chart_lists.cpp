// Chart option lists, each entry the catalogue text of its own key.
#include "zpdb/core/chart_lists.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "global_lists.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {

// Each of these ten lists stays null until LoadGraphTypeList fills it, and CloseGraphTypeList
// hands each back to ResetGlobalList with no list.
TStringList* _GraphStyleTypeList = nullptr;
TStringList* _GraphPointerTypeList = nullptr;
TStringList* _GraphBarTypeList = nullptr;
TStringList* _GraphMultibarTypeList = nullptr;
TStringList* _GraphTitleAlignList = nullptr;
TStringList* _GraphLegendAlignList = nullptr;
TStringList* _GraphLegendTypeList = nullptr;
TStringList* _GraphLegendStyleList = nullptr;
TStringList* _GraphMarkStyleList = nullptr;
TStringList* _GraphOutputTypeList = nullptr;

namespace {
// One list: entry i is the message "UtilConstants.<operation>.<prefix><i>".
void loadList(TStringList*& list, std::string_view operation, std::string_view prefix,
              std::initializer_list<std::u16string_view> defaults) {
  // The new list is filled completely before it is passed to ResetGlobalList, so the global
  // pointer only ever changes to a finished list.
  auto entries = std::make_unique<TStringList>();
  int index = 0;
  for (std::u16string_view text : defaults) {
    // The key number is the entry's position in the defaults, counted from 0; with prefix "t", the
    // third default "Center" is looked up as "UtilConstants.LoadGraphTitleAlignList.t2", and its
    // default text goes with the key.
    const std::string key =
        "UtilConstants." + std::string(operation) + "." + std::string(prefix) + std::to_string(index++);
    entries->Add(MLDBGetMessage(key, text));
  }
  ResetGlobalList(list, std::move(entries));
}

// Freeing a list is a reset with nothing in its place.
void freeList(TStringList*& list) { ResetGlobalList(list, nullptr); }
}  // namespace

// Entry order in each list follows the order of its defaults here, so entry i of a list always
// comes from key <prefix><i>; calling this again rebuilds all ten lists.
void LoadGraphTypeList() {
  loadList(_GraphStyleTypeList, "LoadGraphDefaultTypeList", "g",
           {u"Vertical Bar", u"Horizontal Bar", u"Multi Bar", u"Line", u"Area", u"Pie", u"Points", u"Age Pyramid"});
  loadList(_GraphPointerTypeList, "LoadGraphPointerTypeList", "p",
           {u"Automatic", u"Circle", u"Rectangle", u"Triangle", u"Down Triangle", u"Cross", u"Diagonal Cross",
            u"Star"});
  loadList(_GraphBarTypeList, "LoadGraphBarTypeList", "b",
           {u"Rectangle", u"Pyramid", u"Inverted Pyramid", u"Cilinder", u"Ellipse", u"Arrow"});
  loadList(_GraphMultibarTypeList, "LoadGraphMultibarTypeList", "m",
           {u"Behind", u"Side", u"Stacked", u"Stacked 100"});
  loadList(_GraphTitleAlignList, "LoadGraphTitleAlignList", "t", {u"Left", u"Right", u"Center"});
  loadList(_GraphLegendAlignList, "LoadGraphLegendAlignList", "a", {u"Left", u"Right", u"Top", u"Bottom"});
  loadList(_GraphLegendTypeList, "LoadGraphLegendTypeList", "l",
           {u"Automatic", u"Series", u"Values", u"Last values"});
  loadList(_GraphLegendStyleList, "LoadGraphLegendStyleList", "s",
           {u"Plain", u"Left value", u"Right value", u"Left percent", u"Right percent", u"X value"});
  loadList(_GraphMarkStyleList, "LoadGraphMarkStyleList", "k",
           {u"No mark", u"Value", u"Percent", u"Label", u"Label Percent", u"Label Value", u"Legend",
            u"Percent Total", u"Label Percent Total", u"X Value"});
  loadList(_GraphOutputTypeList, "LoadGraphOutputTypeList", "o",
           {u"Default", u"Bitmaps (.bmp)", u"Enhanced metafiles (.emf)", u"Metafiles (.wmf)"});
}

void CloseGraphTypeList() {
  // The addresses of the globals are taken so that freeList can reset each pointer itself.
  for (TStringList** list : {&_GraphStyleTypeList, &_GraphPointerTypeList, &_GraphBarTypeList,
                             &_GraphMultibarTypeList, &_GraphTitleAlignList, &_GraphLegendAlignList,
                             &_GraphLegendTypeList, &_GraphLegendStyleList, &_GraphMarkStyleList,
                             &_GraphOutputTypeList})
    freeList(*list);
}

}  // namespace zpdb
