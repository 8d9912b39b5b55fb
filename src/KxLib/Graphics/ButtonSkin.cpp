/*
 * Turns a settings document into one skin record. ReadBtnIniFile looks up a text for each state
 * and part, has ParseBtnIniString split it into a file name and a rectangle, then adds the caption
 * settings. Numbers that do not parse become 0 instead of failing the read, and rectangles are
 * stored unchecked, so the drawing code has to clip them.
 */
#include "ButtonSkin.h"

#include <cmath>
#include <span>

#include "kxIniFile.h"
#include "qpStringUtils.h"

// The position in this list is the value stored in Filtering, so "Default" must stay at index 2 to
// match ButtonFilteringDefault.
const std::array<WideString, 3> ButtonFilteringNames = {u"Nearest", u"Bilinear", u"Default"};

namespace {

const char16_t* const StateSections[ButtonStateCount] = {u"NormalState", u"HoverState", u"ClickState"};
// Kept in TButtonPart order, because one loop index picks both the key and the slot in Parts:
// hover's Right is 1 * 9 + 3 = 12.
const char16_t* const PartKeys[ButtonPartCount] = {u"LeftTop",     u"Top",    u"RightTop", u"Right", u"RightBottom",
                                                   u"Bottom",      u"LeftBottom", u"Left", u"Center"};

// A decimal integer with blanks around it; 0 for anything else.
int32_t DecimalField(std::u16string_view field) {
  int32_t value = 0;
  return TryStrToIntW(TrimW(field), value) == 0 ? value : 0;
}

// A number of the skin that the show model keeps as a single: 0 unless finite
// and within the single's range.
float SingleValue(const TCommonIniSection* section, const WideString& key) {
  const double value = IniReadFloat(section, key, 0);
  return std::isfinite(value) && std::fabs(value) <= 3.0e38 ? static_cast<float>(value) : 0.0f;
}

}  // namespace

TBtnIniString ParseBtnIniString(const WideString& value) {
  TBtnIniString result;
  int32_t* const numbers[4] = {&result.Left, &result.Top, &result.Right, &result.Bottom};
  size_t start = 0;
  // The <= lets an empty last field count: "a.png,5," gives Left 5 and Top 0, then start passes
  // the end and the loop stops.
  for (int32_t field = 0; field < 5 && start <= value.size(); ++field) {
    size_t comma = value.find(u',', start);
    if (comma == WideString::npos) comma = value.size();
    const std::u16string_view text(value.data() + start, comma - start);
    if (field == 0)
      result.FileName.assign(text);
    else
      *numbers[field - 1] = DecimalField(text);
    start = comma + 1;
  }
  return result;
}

TBtnIniFile ReadBtnIniFile(const TIniStorage& ini) {
  TBtnIniFile skin;
  for (int32_t state = 0; state < ButtonStateCount; ++state)
    for (int32_t part = 0; part < ButtonPartCount; ++part)
      skin.Parts[static_cast<size_t>(state * ButtonPartCount + part)] =
          ParseBtnIniString(ini.ReadString(StateSections[state], PartKeys[part], WideString()));
  const TIniSection* text = ini.FindSection(u"TextParams");
  IniReadRGB(text, u"Color", skin.TextColor, 0);
  skin.BtnOffset = SingleValue(text, u"BtnOffset");
  skin.BtnMinWidth = SingleValue(text, u"BtnMinWidth");
  skin.Filtering = static_cast<uint8_t>(IniReadEnumNoCase(text, u"Filtering", ButtonFilteringNames,
                                                          ButtonFilteringDefault));
  // Needs the parts filled in above.
  skin.SkinWidth = skin.Part(0, bpRight).Right;
  skin.SkinHeight = skin.Part(0, bpBottom).Bottom;
  return skin;
}
