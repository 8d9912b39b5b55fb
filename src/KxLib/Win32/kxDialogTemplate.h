// The in-memory dialog template of the library's own dialogs, the styles of
// their controls, the template font size and the placement of a dialog. All of
// it is arithmetic on numbers and bytes: the Windows side (winCustomDialog)
// hands the bytes to the system and moves the windows.
//
// Template layout (little-endian): an 18-byte header (style, extended style,
// item count, left, top, width, height), menu 0, class 0, the caption and a 0
// unit, the font size and face and a 0 unit; then per item, starting on a
// 4-byte boundary: style, extended style, left, top, width, height, control id,
// 0xFFFF and the predefined class atom, the text (when not empty) and a 0 unit,
// and a creation-data size of 0.
#pragma once

#include <cstdint>

#include "qpStreams.h"
#include "qpTypes.h"

// The window and control style bits the templates use (the system's values).
namespace DlgStyle {
constexpr uint32_t Popup = 0x80000000, Child = 0x40000000, Visible = 0x10000000, ClipSiblings = 0x04000000;
constexpr uint32_t Caption = 0x00C00000, Border = 0x00800000, VScroll = 0x00200000, HScroll = 0x00100000;
constexpr uint32_t SysMenu = 0x00080000, TabStop = 0x00010000;
constexpr uint32_t AbsAlign = 0x01, SetFont = 0x40, ModalFrame = 0x80, NoIdleMsg = 0x100, Look3D = 0x4, Center = 0x800;
constexpr uint32_t PushButton = 0x0, DefPushButton = 0x1, AutoCheckBox = 0x3;
constexpr uint32_t EditMultiLine = 0x4, EditPassword = 0x20, EditAutoVScroll = 0x40, EditAutoHScroll = 0x80;
constexpr uint32_t EditReadOnly = 0x800;
constexpr uint32_t ExClientEdge = 0x200;
// The dialog's own style: popup, visible, clipped siblings, caption, system
// menu, absolute alignment, 3-D look, set font, modal frame, no idle message, centred.
constexpr uint32_t Dialog = 0x94C809C5;
}  // namespace DlgStyle

// The predefined class atoms of the controls.
namespace DlgClass {
constexpr uint16_t Button = 0x0080, Edit = 0x0081, Static = 0x0082;
}

// Scroll bars of an edit.
constexpr uint8_t ssNone = 0, ssVertical = 1, ssHorizontal = 2, ssBoth = 3;

// The flags of an edit control, in the order the edit keeps them.
struct TDialogEditFlags {
  bool Password = false;
  bool MultiLine = false;
  bool ReadOnly = false;
  bool ClientEdge = true;
  bool WordWrap = false;
  uint8_t ScrollBars = ssNone;
};

// The styles of each control kind; WS_CHILD and WS_VISIBLE always, WS_TABSTOP with tabStop.
uint32_t DialogItemStyle(uint32_t ownStyle, bool tabStop);
uint32_t DialogButtonStyle(bool isDefault);
uint32_t DialogCheckBoxStyle();
uint32_t DialogEditStyle(const TDialogEditFlags& flags);
uint32_t DialogEditExStyle(const TDialogEditFlags& flags);

// The template's font size: 9 at 120 horizontal pixels per inch, else 8 scaled by
// the vertical pixels per inch / 96 (rounded, halves to even).
uint16_t DialogFontSize(int32_t pixelsPerInchX, int32_t pixelsPerInchY);
// "MS Shell Dlg 2" from Windows 2000 on, else "MS Shell Dlg".
WideString DialogFontFace(bool win2000OrLater);

// The buffer that receives a dialog's template.
class TDialogStream : public TMemoryStream {};

// One entry of the template: a rectangle, the item's id, class atom, text and styles.
struct TDialogTemplateItem {
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint16_t Id = 0;
  uint16_t ClassAtom = 0;
  WideString Text;
};

// The dialog's header: 16-bit fields take the low bits of the rectangle.
void WriteDialogHeader(TStream& stream, uint16_t itemCount, const TRect& bounds, const WideString& caption,
                       uint16_t fontSize, const WideString& fontFace);
// Pads to the next 4-byte boundary of the stream, then writes the item.
void WriteDialogItem(TStream& stream, const TDialogTemplateItem& item);

// Placements of a dialog.
constexpr uint8_t dpWorkArea = 0, dpOwner = 1, dpSystem = 2;

// Where a dialog whose window rectangle is window goes. ownerWindow and
// ownerClient (the client rectangle, from 0) are the owner's, when there is one;
// workArea is the work area of the monitor the dialog belongs to. Placement 1
// centres over the owner's client size (nothing moves without an owner whose
// client area is not empty), 0 centres in the work area, 2 leaves the dialog
// alone. The position is then kept inside the work area: its right and bottom
// edges first, then its left and top ones. False when nothing moves.
bool PlaceDialog(uint8_t placement, const TRect& window, const TRect* ownerWindow, const TRect* ownerClient,
                 const TRect& workArea, TPoint& position);
