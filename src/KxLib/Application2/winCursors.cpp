/*
 * Maps a form's cursor index to a cursor handle through a table of system cursors and program
 * resources, with the arrow as the fallback.
 */
#include "winCursors.h"

namespace {

// A system cursor (IDC_) or, for Own, the program's resource of that id.
struct TCursorEntry {
  LPCWSTR System;
  int32_t Own;
};

// Also serves indexes outside the table, so it stands apart from it.
const TCursorEntry Arrow{IDC_ARROW, 0};

// By -index, from 0 to -23.
const TCursorEntry CursorTable[] = {
    Arrow,                      // 0
    {nullptr, 0},               // -1: none
    Arrow,                      // -2
    {IDC_CROSS, 0},             // -3
    {IDC_IBEAM, 0},             // -4
    {IDC_SIZEALL, 0},           // -5
    {IDC_SIZENESW, 0},          // -6
    {IDC_SIZENS, 0},            // -7
    {IDC_SIZENWSE, 0},          // -8
    {IDC_SIZEWE, 0},            // -9
    {IDC_UPARROW, 0},           // -10
    {IDC_WAIT, 0},              // -11
    Arrow,                      // -12
    Arrow,                      // -13
    {nullptr, HSplitCursorResource},  // -14
    {nullptr, VSplitCursorResource},  // -15
    Arrow,                      // -16
    Arrow,                      // -17
    {IDC_NO, 0},                // -18
    {IDC_APPSTARTING, 0},       // -19
    {IDC_HELP, 0},              // -20
    {IDC_HAND, 0},              // -21
    {IDC_SIZEALL, 0},           // -22
    {nullptr, MoveCursorResource},  // -23
};

}  // namespace

HCURSOR LoadFormCursor(int32_t index) {
  const int32_t count = static_cast<int32_t>(sizeof(CursorTable) / sizeof(CursorTable[0]));
  // With 24 entries, -23 passes (-23 > -24) and reads entry 23, while -24 and 5 both give the
  // arrow. The range test comes before the negation, so no index reads outside the table.
  const TCursorEntry& entry = index <= 0 && index > -count ? CursorTable[-index] : Arrow;
  if (entry.Own) {
    if (HCURSOR own = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(entry.Own))) return own;
    return LoadCursorW(nullptr, IDC_ARROW);
  }
  // The entry for -1 has neither a system cursor nor a resource and gives null.
  return entry.System ? LoadCursorW(nullptr, entry.System) : nullptr;
}
