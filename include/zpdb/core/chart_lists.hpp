#pragma once
// Chart option lists offered to user interfaces, filled from the message
// catalogue by LoadGraphTypeList() and freed by CloseGraphTypeList().

namespace zpdb {

class TStringList;

extern TStringList* _GraphStyleTypeList;
extern TStringList* _GraphPointerTypeList;
extern TStringList* _GraphBarTypeList;
extern TStringList* _GraphMultibarTypeList;
extern TStringList* _GraphTitleAlignList;
extern TStringList* _GraphLegendAlignList;
extern TStringList* _GraphLegendTypeList;
extern TStringList* _GraphLegendStyleList;
extern TStringList* _GraphMarkStyleList;
extern TStringList* _GraphOutputTypeList;

// Builds the ten lists (rebuilding them when they exist).
void LoadGraphTypeList();
// Frees the ten lists and sets each pointer to null.
void CloseGraphTypeList();

}  // namespace zpdb
