// MControl::LoadDefinition: the attributes every control element of a GUI definition may carry, then the control's
// layouts and children from the element's sub-items through the global definition loader.
#include "gui/MControl.h"

#include "gui/MControlXmlLoader.h"
#include "gui/MLayout.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringAndHash.h"
#include "runtime/MGlobals.h"
#include "values/MKeywordResolver.h"

#include <algorithm>

namespace
{
  /// The names of the layout placement by index; the index is the placement's bits (0 left, 1 right, 2 top,
  /// 3 bottom). Indexes 3 and 7 combine nothing meaningful and carry placeholders.
  struct MAlignmentNames
  {
    static constexpr int Count = 11;
    static char const* const Names[11];
  };
  char const* const MAlignmentNames::Names[11] = {"center,center", "left,center", "right,center", "yyy",
                                                  "center,top",    "left,top",    "right,top",    "xxx",
                                                  "center,bottom", "left,bottom", "right,bottom"};

  bool Has(MXmlItem& item, MStringAndHashT<24> const& name) { return item.HasAttribute(name); }

  /// A switch: the lowest bit of the 8-bit number ("true" reads as 0).
  bool Switch(MXmlItem& item) { return (item.GetAttribute().GetInt8() & 1) != 0; }

  /// A keyword: the index of the name, or `fallback` for an empty or unknown name.
  template<class E>
  int Keyword(MXmlItem& item, int fallback)
  {
    int const index = MKeywordIndexOf<E>(item.GetAttribute().GetString());
    return index >= 0 ? index : fallback;
  }

  void ReadFlag(MControl& control, MXmlItem& item, MStringAndHashT<24> const& name, int bit)
  {
    if (Has(item, name))
      control.SetFlag(bit, Switch(item));
  }

  void ReadFlag2(MControl& control, MXmlItem& item, MStringAndHashT<24> const& name, int bit)
  {
    if (Has(item, name))
      control.SetFlag2(bit, Switch(item));
  }

  /// Definitions are outside input: a coordinate or extent beyond 2^24 px (far beyond any screen) is cut to it, so the
  /// layout's sums and differences of a few of them stay within int.
  constexpr int DefinitionExtentLimit = 1 << 24;

  void ReadInt(MXmlItem& item, MStringAndHashT<24> const& name, int& field)
  {
    if (Has(item, name))
      field = std::clamp(item.GetAttribute().GetInt32(), -DefinitionExtentLimit, DefinitionExtentLimit);
  }

  constexpr int UseParentHelpBit = 52;
  constexpr int LayoutSaveRatioXBit = 18;
  constexpr int LayoutSaveRatioYBit = 19;
  constexpr int HelpButtonBit = 3;
}

void MControl::LoadDefinition(MXmlItem& item)
{
  if (Has(item, "id"))
    SetID(item.GetAttribute().GetString());
  if (Has(item, "visible"))
    SetVisible(Switch(item) ? 1 : 0);
  if (Has(item, "controltype"))
    ControlType = Keyword<MControlType>(item, MControlType::Window);
  if (Has(item, "enabled"))
    SetEnabled(Switch(item) ? 1 : 0);
  ReadFlag(*this, item, "tabstop", Flag::TabStop);
  if (Has(item, "font"))
    Font = static_cast<MStdFont::Enum>(Keyword<MStdFont>(item, MStdFont::Normal));
  if (Has(item, "colorize"))
    ColorizeColor.ParseString(item.GetAttribute().GetString());
  MVector2DT<int> position = GetPosition();
  ReadInt(item, "posx", position.x);
  ReadInt(item, "posy", position.y);
  SetPosition(position);
  if (Has(item, "sizex") || Has(item, "sizey"))
  {
    MVector2DT<int> size = GetSize();
    ReadInt(item, "sizex", size.x);
    ReadInt(item, "sizey", size.y);
    StoreSize(size);
  }
  ReadInt(item, "minclientsizex", MinClientSizeX);
  ReadInt(item, "minclientsizey", MinClientSizeY);
  if (Has(item, "autodetectminimalsize"))
  {
    bool const on = Switch(item);
    SetFlag(Flag::DetectMinimalWidth, on);
    SetFlag(Flag::DetectMinimalHeight, on);
  }
  ReadFlag(*this, item, "overlaycontrol", Flag::OverlayControl);
  ReadFlag(*this, item, "plastic", Flag::Plastic);
  ReadFlag(*this, item, "plasticadaptsize", Flag::PlasticAdaptSize);
  ReadFlag(*this, item, "collapsable", Flag::Collapsable);
  if (Has(item, "collapsed"))
    SetCollapsedValue(Switch(item) ? 1 : 0);
  ReadInt(item, "layoutratiox", LayoutRatio.x);
  ReadInt(item, "layoutratioy", LayoutRatio.y);
  ReadInt(item, "layoutborderx", LayoutBorder.x);
  ReadInt(item, "layoutbordery", LayoutBorder.y);
  if (Has(item, "clientlayout") && item.GetAttribute().GetInt32() != 0 && GetParent() &&
      GetParent()->GetClientLayout() != this)
    GetParent()->SetClientLayout(this);
  if (Has(item, "layoutplacement"))
    Placement = Keyword<MAlignmentNames>(item, 0);
  ReadFlag(*this, item, "layoutsaveratiox", LayoutSaveRatioXBit);
  ReadFlag(*this, item, "layoutsaveratioy", LayoutSaveRatioYBit);
  if (Has(item, "caption"))
    SetCaption(item.GetAttribute().GetString(), MCaptionType::Normal);
  if (Has(item, "captiontype"))
    SetCaptionType(static_cast<MCaptionType::Enum>(Keyword<MCaptionType>(item, MCaptionType::None)));
  // "showhelp" is 1 when absent, and 0 changes nothing: construction already shows the Help button.
  if (!Has(item, "showhelp") || item.GetAttribute().GetInt32() != 0)
    CaptionButtonsShown = static_cast<unsigned char>(CaptionButtonsShown | (1u << HelpButtonBit));
  if (Has(item, "help"))
    SetHelpMessage(item.GetAttribute().GetString());
  ReadFlag(*this, item, "useparenthelp", UseParentHelpBit);
  ReadFlag(*this, item, "closeonescape", Flag::CloseOnEscape);
  ReadFlag2(*this, item, "movetoscreencenter", Flag2::MoveToScreenCenter);
  ReadFlag2(*this, item, "autosavestate", Flag2::AutoSaveState);
  ReadFlag2(*this, item, "savewindowpos", 24);
  ReadFlag2(*this, item, "savewindowsize", 25);
  ReadFlag2(*this, item, "enablesavestate", 26);
  ReadFlag2(*this, item, "savesubcontrolstate", 27);

  MGlobalsInstance.CreateControlXmlLoader();
  MGlobalsInstance.ControlXmlLoader.Get()->CreateChildren(*this, item, 0);
}
