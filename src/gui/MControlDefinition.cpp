// MControl::LoadDefinition: the attributes every control element of a GUI definition may carry, then the control's
// layouts and children from the element's sub-items through the global definition loader.
#include "gui/MControl.h"

#include "gui/MControlXmlLoader.h"
#include "gui/MDefinitionAttributes.h"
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
    // The index is a sum of bit values: 1 left, 2 right, 4 top, 8 bottom. "right,bottom" is 8 + 2
    // = 10, the last entry, hence eleven names.
    static constexpr int Count = 11;
    static char const* const Names[11];
  };
  // The index found here is stored as the control's Placement, so reordering the names would
  // change the layout of existing definitions.
  char const* const MAlignmentNames::Names[11] = {"center,center", "left,center", "right,center", "yyy",
                                                  "center,top",    "left,top",    "right,top",    "xxx",
                                                  "center,bottom", "left,bottom", "right,bottom"};

  using Attributes = MDefinitionAttributes;

  // A successful test also selects the attribute that the next GetAttribute reads, as that call
  // takes no name. Each read must therefore follow its own test, with no other lookup between
  // them.
  bool Has(Attributes const& item, MStringAndHashT<24> const& name) { return item.Has(name); }

  /// A switch: the lowest bit of the 8-bit number ("true" reads as 0).
  bool Switch(Attributes const& item) { return (item.GetAttribute().GetInt8() & 1) != 0; }

  /// A keyword: the index of the name, or `fallback` for an empty or unknown name.
  template<class E>
  int Keyword(Attributes const& item, int fallback)
  {
    int const index = MKeywordIndexOf<E>(item.GetAttribute().GetString());
    return index >= 0 ? index : fallback;
  }

  // An absent attribute leaves the flag as construction or an earlier step set it. Absence does
  // not mean off.
  void ReadFlag(MControl& control, Attributes const& item, MStringAndHashT<24> const& name, int bit)
  {
    if (Has(item, name))
      control.SetFlag(bit, Switch(item));
  }

  void ReadFlag2(MControl& control, Attributes const& item, MStringAndHashT<24> const& name, int bit)
  {
    if (Has(item, name))
      control.SetFlag2(bit, Switch(item));
  }

  /// Definitions are outside input: a coordinate or extent beyond 2^24 px (far beyond any screen) is cut to it, so the
  /// layout's sums and differences of a few of them stay within int.
  constexpr int DefinitionExtentLimit = 1 << 24;

  // The field is both default and result: an absent attribute keeps it. A value of 20000000 is
  // stored as 16777216, and the same limit holds on the negative side.
  void ReadInt(Attributes const& item, MStringAndHashT<24> const& name, int& field)
  {
    if (Has(item, name))
      field = std::clamp(item.GetAttribute().GetInt32(), -DefinitionExtentLimit, DefinitionExtentLimit);
  }

  constexpr int UseParentHelpBit = 52;
  constexpr int LayoutSaveRatioXBit = 18;
  constexpr int LayoutSaveRatioYBit = 19;
  // Counts within CaptionButtonsShown, not within the control's flags as the three bits above do:
  // 1 << 3 gives the mask 8.
  constexpr int HelpButtonBit = 3;
}

namespace
{
  // The attribute names with their hashes, made once: every control element looks up all of them.
  struct DefinitionKeys
  {
    MStringAndHashT<24> const id{"id"};
    MStringAndHashT<24> const visible{"visible"};
    MStringAndHashT<24> const controltype{"controltype"};
    MStringAndHashT<24> const enabled{"enabled"};
    MStringAndHashT<24> const tabstop{"tabstop"};
    MStringAndHashT<24> const font{"font"};
    MStringAndHashT<24> const colorize{"colorize"};
    MStringAndHashT<24> const posx{"posx"};
    MStringAndHashT<24> const posy{"posy"};
    MStringAndHashT<24> const sizex{"sizex"};
    MStringAndHashT<24> const sizey{"sizey"};
    MStringAndHashT<24> const minclientsizex{"minclientsizex"};
    MStringAndHashT<24> const minclientsizey{"minclientsizey"};
    MStringAndHashT<24> const autodetectminimalsize{"autodetectminimalsize"};
    MStringAndHashT<24> const overlaycontrol{"overlaycontrol"};
    MStringAndHashT<24> const plastic{"plastic"};
    MStringAndHashT<24> const plasticadaptsize{"plasticadaptsize"};
    MStringAndHashT<24> const collapsable{"collapsable"};
    MStringAndHashT<24> const collapsed{"collapsed"};
    MStringAndHashT<24> const layoutratiox{"layoutratiox"};
    MStringAndHashT<24> const layoutratioy{"layoutratioy"};
    MStringAndHashT<24> const layoutborderx{"layoutborderx"};
    MStringAndHashT<24> const layoutbordery{"layoutbordery"};
    MStringAndHashT<24> const clientlayout{"clientlayout"};
    MStringAndHashT<24> const layoutplacement{"layoutplacement"};
    MStringAndHashT<24> const layoutsaveratiox{"layoutsaveratiox"};
    MStringAndHashT<24> const layoutsaveratioy{"layoutsaveratioy"};
    MStringAndHashT<24> const caption{"caption"};
    MStringAndHashT<24> const captiontype{"captiontype"};
    MStringAndHashT<24> const showhelp{"showhelp"};
    MStringAndHashT<24> const help{"help"};
    MStringAndHashT<24> const useparenthelp{"useparenthelp"};
    MStringAndHashT<24> const closeonescape{"closeonescape"};
    MStringAndHashT<24> const movetoscreencenter{"movetoscreencenter"};
    MStringAndHashT<24> const autosavestate{"autosavestate"};
    MStringAndHashT<24> const savewindowpos{"savewindowpos"};
    MStringAndHashT<24> const savewindowsize{"savewindowsize"};
    MStringAndHashT<24> const enablesavestate{"enablesavestate"};
    MStringAndHashT<24> const savesubcontrolstate{"savesubcontrolstate"};
  };

  DefinitionKeys const& Keys()
  {
    // Built on the first call and not at program start, so it does not depend on the order in
    // which globals are constructed. The language makes this first construction thread-safe.
    static DefinitionKeys const keys;
    return keys;
  }
}

// Applies the element on top of the constructed control: apart from "showhelp", an absent
// attribute keeps the present value. The control's own attributes come first and its children
// last, so children are made under a parent whose attributes are already in place.
void MControl::LoadDefinition(MXmlItem& element)
{
  DefinitionKeys const& k = Keys();
  Attributes const item(element);
  if (Has(item, k.id))
    SetID(item.GetAttribute().GetString());
  // As a switch, only the lowest bit counts: "1" and "3" show the control, "0" and "2" hide it.
  if (Has(item, k.visible))
    SetVisible(Switch(item) ? 1 : 0);
  // A misspelled type name falls back to Window and raises no error. The other keywords below have
  // fallbacks of their own.
  if (Has(item, k.controltype))
    ControlType = Keyword<MControlType>(item, MControlType::Window);
  if (Has(item, k.enabled))
    SetEnabled(Switch(item) ? 1 : 0);
  ReadFlag(*this, item, k.tabstop, Flag::TabStop);
  if (Has(item, k.font))
    Font = static_cast<MStdFont::Enum>(Keyword<MStdFont>(item, MStdFont::Normal));
  if (Has(item, k.colorize))
    ColorizeColor.ParseString(item.GetAttribute().GetString());
  // Starting from the current position lets a definition give one axis and keep the other.
  // SetPosition runs even when neither is given.
  MVector2DT<int> position = GetPosition();
  ReadInt(item, k.posx, position.x);
  ReadInt(item, k.posy, position.y);
  SetPosition(position);
  // Unlike the position, the size is stored only when at least one axis is given. The axis left
  // out keeps its current extent.
  if (Has(item, k.sizex) || Has(item, k.sizey))
  {
    MVector2DT<int> size = GetSize();
    ReadInt(item, k.sizex, size.x);
    ReadInt(item, k.sizey, size.y);
    StoreSize(size);
  }
  ReadInt(item, k.minclientsizex, MinClientSizeX);
  ReadInt(item, k.minclientsizey, MinClientSizeY);
  // One attribute drives two flags, so a definition cannot switch width and height detection
  // separately.
  if (Has(item, k.autodetectminimalsize))
  {
    bool const on = Switch(item);
    SetFlag(Flag::DetectMinimalWidth, on);
    SetFlag(Flag::DetectMinimalHeight, on);
  }
  ReadFlag(*this, item, k.overlaycontrol, Flag::OverlayControl);
  ReadFlag(*this, item, k.plastic, Flag::Plastic);
  ReadFlag(*this, item, k.plasticadaptsize, Flag::PlasticAdaptSize);
  ReadFlag(*this, item, k.collapsable, Flag::Collapsable);
  if (Has(item, k.collapsed))
    SetCollapsedValue(Switch(item) ? 1 : 0);
  ReadInt(item, k.layoutratiox, LayoutRatio.x);
  ReadInt(item, k.layoutratioy, LayoutRatio.y);
  ReadInt(item, k.layoutborderx, LayoutBorder.x);
  ReadInt(item, k.layoutbordery, LayoutBorder.y);
  // This is a number test, not a switch: "2" counts as yes here, while Switch would read it as
  // off. A control without a parent skips it, and a control that already is the parent's client
  // layout is not set again.
  if (Has(item, k.clientlayout) && item.GetAttribute().GetInt32() != 0 && GetParent() &&
      GetParent()->GetClientLayout() != this)
    GetParent()->SetClientLayout(this);
  // An empty or unknown name gives index 0, which is "center,center".
  if (Has(item, k.layoutplacement))
    Placement = Keyword<MAlignmentNames>(item, 0);
  ReadFlag(*this, item, k.layoutsaveratiox, LayoutSaveRatioXBit);
  ReadFlag(*this, item, k.layoutsaveratioy, LayoutSaveRatioYBit);
  // Must precede "captiontype": setting the text passes the type Normal, and the explicit type
  // then replaces it. In the other order the text would undo the chosen type.
  if (Has(item, k.caption))
    SetCaption(item.GetAttribute().GetString(), MCaptionType::Normal);
  if (Has(item, k.captiontype))
    SetCaptionType(static_cast<MCaptionType::Enum>(Keyword<MCaptionType>(item, MCaptionType::None)));
  // "showhelp" is 1 when absent, and 0 changes nothing: construction already shows the Help button.
  if (!Has(item, k.showhelp) || item.GetAttribute().GetInt32() != 0)
    CaptionButtonsShown = static_cast<unsigned char>(CaptionButtonsShown | (1u << HelpButtonBit));
  if (Has(item, k.help))
    SetHelpMessage(item.GetAttribute().GetString());
  ReadFlag(*this, item, k.useparenthelp, UseParentHelpBit);
  ReadFlag(*this, item, k.closeonescape, Flag::CloseOnEscape);
  ReadFlag2(*this, item, k.movetoscreencenter, Flag2::MoveToScreenCenter);
  ReadFlag2(*this, item, k.autosavestate, Flag2::AutoSaveState);
  // Bit numbers in the second flag set, the one SetFlag2 writes. The same numbers given to
  // ReadFlag would hit unrelated flags.
  ReadFlag2(*this, item, k.savewindowpos, 24);
  ReadFlag2(*this, item, k.savewindowsize, 25);
  ReadFlag2(*this, item, k.enablesavestate, 26);
  ReadFlag2(*this, item, k.savesubcontrolstate, 27);

  // The global loader has to exist before Get() is used on the next line, so the creation call
  // comes first on every load.
  MGlobalsInstance.CreateControlXmlLoader();
  MGlobalsInstance.ControlXmlLoader.Get()->CreateChildren(*this, element, 0);
}
