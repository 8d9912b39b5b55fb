/*
 * Builds the bytes of a dialog template and works out where a dialog goes, without calling the
 * system. The style functions combine bits for an item's Style and ExStyle. A template goes into
 * one stream: WriteDialogHeader first, then WriteDialogItem once for each item the header counted,
 * because the count is not corrected afterwards. Nothing is kept between calls but the stream's
 * position, which decides the padding, so the template has to start at a multiple of 4.
 */
#include "kxDialogTemplate.h"

#include <algorithm>

#include "kxScreenMetrics.h"

uint32_t DialogItemStyle(uint32_t ownStyle, bool tabStop) {
  return DlgStyle::Child | DlgStyle::Visible | (tabStop ? DlgStyle::TabStop : 0) | ownStyle;
}

uint32_t DialogButtonStyle(bool isDefault) { return isDefault ? DlgStyle::DefPushButton : DlgStyle::PushButton; }

// The button kinds are numbers, not bits to combine: AutoCheckBox is 3, which already contains
// DefPushButton, 1.
uint32_t DialogCheckBoxStyle() { return DlgStyle::AutoCheckBox; }

uint32_t DialogEditStyle(const TDialogEditFlags& flags) {
  uint32_t style = DlgStyle::ClipSiblings | DlgStyle::Border | DlgStyle::EditAutoVScroll;
  if (flags.Password) style |= DlgStyle::EditPassword;
  if (flags.MultiLine) style |= DlgStyle::EditMultiLine;
  if (flags.ReadOnly) style |= DlgStyle::EditReadOnly;
  if (!flags.WordWrap) style |= DlgStyle::EditAutoHScroll;
  if (flags.ScrollBars & ssVertical) style |= DlgStyle::VScroll;
  if (flags.ScrollBars & ssHorizontal) style |= DlgStyle::HScroll;
  return style;
}

uint32_t DialogEditExStyle(const TDialogEditFlags& flags) { return flags.ClientEdge ? DlgStyle::ExClientEdge : 0; }

uint16_t DialogFontSize(int32_t pixelsPerInchX, int32_t pixelsPerInchY) {
  // This case comes first because scaling would give 10 at 120, not 9. Elsewhere 96 gives 8 and
  // 144 gives 12.
  if (pixelsPerInchX == 120) return 9;
  return static_cast<uint16_t>(std::clamp(ScaleByPixelsPerInch(8, pixelsPerInchY), 0, 0xFFFF));
}

WideString DialogFontFace(bool win2000OrLater) { return win2000OrLater ? u"MS Shell Dlg 2" : u"MS Shell Dlg"; }

namespace {

void WriteText(TStream& stream, const WideString& text) {
  stream.WriteWideString(text);
  stream.WriteWord(0);
}

// The template's 16-bit coordinates keep the low bits, as the system reads them.
void WriteRect16(TStream& stream, int32_t left, int32_t top, int32_t width, int32_t height) {
  stream.WriteWord(static_cast<uint16_t>(left));
  stream.WriteWord(static_cast<uint16_t>(top));
  stream.WriteWord(static_cast<uint16_t>(width));
  stream.WriteWord(static_cast<uint16_t>(height));
}

}  // namespace

void WriteDialogHeader(TStream& stream, uint16_t itemCount, const TRect& bounds, const WideString& caption,
                       uint16_t fontSize, const WideString& fontFace) {
  // Dialog contains the SetFont bit, which tells the system that a font size and face follow the
  // caption.
  stream.WriteInteger(static_cast<int32_t>(DlgStyle::Dialog));
  stream.WriteInteger(static_cast<int32_t>(0));
  stream.WriteWord(itemCount);
  WriteRect16(stream, bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
  stream.WriteWord(0);  // no menu
  stream.WriteWord(0);  // the system's dialog class
  WriteText(stream, caption);
  stream.WriteWord(fontSize);
  WriteText(stream, fontFace);
}

void WriteDialogItem(TStream& stream, const TDialogTemplateItem& item) {
  while (stream.GetPosition() % 4 != 0) stream.WriteByte(0);
  stream.WriteInteger(static_cast<int32_t>(item.Style));
  stream.WriteInteger(static_cast<int32_t>(item.ExStyle));
  WriteRect16(stream, item.Left, item.Top, item.Width, item.Height);
  stream.WriteWord(item.Id);
  // 0xFFFF announces that the class is given as an atom and not as a name.
  stream.WriteWord(0xFFFF);
  stream.WriteWord(item.ClassAtom);
  WriteText(stream, item.Text);
  stream.WriteWord(0);  // no creation data
}

bool PlaceDialog(uint8_t placement, const TRect& window, const TRect* ownerWindow, const TRect* ownerClient,
                 const TRect& workArea, TPoint& position) {
  const int32_t w = window.Right - window.Left;
  const int32_t h = window.Bottom - window.Top;
  if (placement == dpOwner) {
    if (!ownerWindow || !ownerClient) return false;
    const int32_t cw = ownerClient->Right - ownerClient->Left;
    const int32_t ch = ownerClient->Bottom - ownerClient->Top;
    if (cw <= 0 || ch <= 0) return false;
    // The corner comes from the window rectangle, as the client one starts at 0. With the owner's
    // left at 100, a client width of 800 and a dialog 300 wide, the left edge is 100 + 250 = 350.
    position = {ownerWindow->Left + (cw - w) / 2, ownerWindow->Top + (ch - h) / 2};
  } else if (placement == dpWorkArea) {
    position = {workArea.Left + (workArea.Right - workArea.Left - w) / 2,
                workArea.Top + (workArea.Bottom - workArea.Top - h) / 2};
  } else {
    return false;
  }
  // Inside the work area of the dialog's monitor, wherever that lies on the desktop;
  // a dialog larger than it keeps its top-left corner in it.
  position.X = std::max(workArea.Left, std::min(position.X, workArea.Right - w));
  // The top limit is applied last so that it wins: with a work area from 0 to 1000 and a dialog
  // 1200 high, min gives -200 and max brings it back to 0.
  position.Y = std::max(workArea.Top, std::min(position.Y, workArea.Bottom - h));
  return true;
}
