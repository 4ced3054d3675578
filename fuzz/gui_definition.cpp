// Fuzz target: GUI definitions as XML text. The bytes load as an item tree; a control under a headless test-bed
// window loads it (attributes, layouts and child controls through the global definition loader) and is laid out; a
// value control reads its "value" and "maxvalue" elements, every element with a
// "type" attribute is made into a value of that type, and elements named after a layout kind build that layout on a
// holder control, with one child per sub-element whose per-child attributes the layout reads; the window is then
// laid out. Every step either works or throws MException; values read back finite ratios in 0..1, layouts place
// children without overflow, and nothing leaks or crashes.
#include "MFuzzSupport.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MControl.h"
#include "gui/MControlXmlLoader.h"
#include "gui/MLayout.h"
#include "gui/controls/MControlValue.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringAndHash.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "values/MValue.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace
{
  using MFuzzSupport::Attempt;
  using MFuzzSupport::Check;

  /// Most elements visited and children made per input, so that a large tree stays a quick run.
  constexpr int Budget = 400;

  void CheckRatio(MValue const& value)
  {
    double const ratio = value.GetRatio();
    Check(std::isfinite(ratio));
    Check(ratio >= -1e-9 && ratio <= 1 + 1e-9);
  }

  /// A made value is displayed, set through its ratio ends and middle, and given its own text back.
  void Exercise(MValue& value)
  {
    Attempt([&] { (void)value.GetText(); });
    CheckRatio(value);
    for (double ratio : {0.0, 1.0, 0.5})
    {
      Attempt([&] { value.SetRatio(ratio); });
      CheckRatio(value);
      Attempt([&] { (void)value.GetRatioText(ratio); });
    }
    Attempt([&] {
      MStringT<60> const text = value.GetText();
      value.SetText_(text);
    });
    CheckRatio(value);
    int const count = value.GetAvailableValueCount();
    Check(count >= 0);
    if (count > 0)
      Attempt([&] { (void)value.GetAvailableValueContent(count - 1); });
  }

  bool Is(MXmlItem const& item, char const* name)
  {
    return item.GetName() == MStringAndHashT<24>(MStringT<60>(name));
  }

  /// The layout an element names, made on `holder`; null for other names.
  MLayout* MakeLayout(MControl& holder, MXmlItem const& item)
  {
    if (Is(item, "grid"))
      return &MLayoutGrid::Create(holder, 1);
    if (Is(item, "top"))
      return &MLayoutSide::Create(holder, MSide::Top);
    if (Is(item, "left"))
      return &MLayoutSide::Create(holder, MSide::Left);
    if (Is(item, "right"))
      return &MLayoutSide::Create(holder, MSide::Right);
    if (Is(item, "bottom"))
      return &MLayoutSide::Create(holder, MSide::Bottom);
    if (Is(item, "corner"))
      return &MLayoutCorner::Create(holder);
    if (Is(item, "vertical"))
      return &MLayoutClient::Create(holder, true);
    if (Is(item, "horizontal"))
      return &MLayoutClient::Create(holder, false);
    if (Is(item, "overlay"))
      return &MLayoutSwitch::Create(holder, true);
    if (Is(item, "occupyborder"))
      return &MLayoutOccupyBorder::Create(holder, 0, 0, 0, 0);
    return nullptr;
  }

  struct Walk
  {
    MControl& Holder;
    std::vector<std::unique_ptr<MControl>>& Children;
    MControlXmlLoader const& Loader;
    int Left = Budget;

    void Visit(MXmlItem& item)
    {
      if (--Left < 0)
        return;
      if (item.HasAttribute(MStringAndHashT<24>("type")))
      {
        std::unique_ptr<MValue> value;
        Attempt([&] { value.reset(Loader.CreateValue(item)); });
        if (value)
          Exercise(*value);
      }
      if (MLayout* layout = MakeLayout(Holder, item))
      {
        Attempt([&] { layout->LoadDefinition(item); });
        for (MXmlItem* sub = item.GetFirstSubItem(); sub && Left > 0; sub = sub->GetNext())
        {
          --Left;
          Children.push_back(std::make_unique<MControl>(Holder, MStringT<60>()));
          MControl& child = *Children.back();
          Attempt([&] {
            layout->Add(child);
            layout->LoadControlDefinition(child, *sub);
          });
        }
      }
      for (MXmlItem* sub = item.GetFirstSubItem(); sub && Left > 0; sub = sub->GetNext())
        Visit(*sub);
    }
  };
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  MFuzzSupport::SilenceAlerts();
  static MGuiTestBed* const bed = new MGuiTestBed;
  static std::unique_ptr<MControl> const window = bed->MakeWindow(MVector2DT<int>(320, 240), "Definition");

  std::vector<unsigned char> block(data, data + size);
  MXmlItem item;
  bool const loaded = Attempt([&] {
    MMemoryStream stream;
    stream.Attach(block.data(), static_cast<long long>(block.size()));
    item.LoadXML(stream);
  });
  if (!loaded)
    return 0;

  MGlobalsInstance.CreateControlXmlLoader();
  MControlXmlLoader const& loader = *MGlobalsInstance.ControlXmlLoader.Get();
  {
    MControlValue control(*window, MStringT<60>("Value"));
    Attempt([&] { control.LoadDefinition(item); });
    Check(control.GetValue() || control.GetText().IsEmpty());
    if (control.GetValue())
    {
      CheckRatio(*control.GetValue());
      Attempt([&] { control.CycleValue(1); });
      Attempt([&] { control.CycleValue(-7); });
      CheckRatio(*control.GetValue());
    }
    if (control.GetMaximumValue())
      CheckRatio(*control.GetMaximumValue());
    // A second load frees what the first made.
    Attempt([&] { control.LoadDefinition(item); });
  }
  {
    // The loader's own walk: layouts and controls of the sub-items, built under a control of the window.
    auto built = std::make_unique<MControl>(*window, MStringT<60>("Built"));
    Attempt([&] { built->LoadDefinition(item); });
    Check(built->GetSubControlTotalCount() >= 0);
    Attempt([&] {
      built->LayoutItself(MRectT<int>(0, 0, 319, 239));
      built->ExecuteLayout();
    });
  }
  {
    // Children die before the holder, which owns the layouts they are registered in.
    auto holder = std::make_unique<MControl>(*window, MStringT<60>("Holder"));
    std::vector<std::unique_ptr<MControl>> children;
    Walk walk{*holder, children, loader};
    walk.Visit(item);
    Attempt([&] {
      holder->LayoutItself(MRectT<int>(0, 0, 319, 239));
      holder->ExecuteLayout();
    });
    children.clear();
  }
  return 0;
}
