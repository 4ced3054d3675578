/*
 * Turns the element names of XML GUI definitions into layouts, controls and values by looking each
 * name up in hashed, sorted registries that the constructor fills. CreateChildren walks an
 * element's sub-items and hands each known one to its creator. A layout creator comes back to
 * CreateChildren for its own sub-items, while a control creator builds one control, loads it and
 * may place it in the parent's last layout. Values take a separate path: CreateValue picks the
 * creator from the "type" attribute instead of the element name. Layout creators reach the
 * registry through MGlobalsInstance, so MGlobals::CreateControlXmlLoader has to run before a
 * definition with layouts is loaded.
 */
#include "gui/MControlXmlLoader.h"

#include "runtime/MGlobals.h"
#include "gui/MControl.h"
#include "gui/MControlContainers.h"
#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MCheckBox.h"
#include "gui/controls/MContainer.h"
#include "gui/controls/MComboEdit.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MListControlsXml.h"
#include "gui/controls/MTreeControlsXml.h"
#include "gui/controls/MPanel.h"
#include "gui/controls/MSelector.h"
#include "gui/controls/MStatic.h"
#include "gui/controls/MProgressBar.h"
#include "gui/controls/MSplitter.h"
#include "gui/controls/MTabSet.h"
#include "gui/controls/MZoomer.h"
#include "gui/controls/MValueControls.h"
#include "gui/dialogs/MFileSelector.h"
#include "gui/controls/MRepeaterButton.h"
#include "gui/controls/MSwitcher.h"
#include "audio/generators/MValueSignalGeneratorShape.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringAndHash.h"
#include "kernel/threads/MThread.h"
#include "values/MEnumerations.h"
#include "values/MValueEnum.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

// The value types whose start set-up comes from a constructor with a range: a frequency on a logarithmic knob over
// 20..20000 Hz from the number 0 (value 20 after clamping, default 0), and a pitch over −12..12 semitones.
template<>
struct MControlXmlLoader::ValueStart<MValueScaleLogT<MValueFrequencyLinear>>
{
  // Value<T>::Create calls this before LoadDefinition, so the range is in place when the element's
  // own settings are applied. The specialisation has to stand above the constructor, whose
  // RegisterValue calls instantiate the creator that uses it.
  static std::unique_ptr<MValueScaleLogT<MValueFrequencyLinear>> Make()
  {
    return std::make_unique<MValueScaleLogT<MValueFrequencyLinear>>(MTypeStorage<double, double>(0.0), 20.0, 20000.0);
  }
};

// Without this specialisation a "pitch" element would start from a default-constructed MValuePitch
// instead of one given the range −12 to 12.
template<>
struct MControlXmlLoader::ValueStart<MValuePitch>
{
  static std::unique_ptr<MValuePitch> Make()
  {
    return std::make_unique<MValuePitch>(MTypeStorage<double, double>(0.0), -12.0, 12.0);
  }
};

namespace
{
  // Takes ownership of the creator as soon as it is called. Callers pass a bare pointer straight
  // from new, so if the list throws, nobody else holds the object; it is deleted here and the
  // exception goes on to the caller.
  template<class T>
  void InsertSorted(MList<T>& bucket, T* creator)
  {
    try
    {
      bucket.InsertSorted(creator);
    }
    catch (...)
    {
      delete creator;
      throw;
    }
  }

  // Binary search, which relies on the bucket being in the order of the same Compare that
  // InsertSorted keeps. In a bucket of five names the first probe is index 2; if that name sorts
  // before the wanted one, low becomes 3 and index 3 is probed next. An empty bucket starts with
  // high at −1, so the loop is skipped and the result is null.
  template<class T>
  T* Find(MList<T> const& bucket, MStringT<60> const& name) noexcept
  {
    int low = 0;
    int high = bucket.GetCount() - 1;
    while (low <= high)
    {
      int middle = low + (high - low) / 2;
      int order = bucket[middle]->GetName().Compare(name);
      if (order == 0)
        return bucket[middle];
      if (order < 0)
        low = middle + 1;
      else
        high = middle - 1;
    }
    return nullptr;
  }
}

// The buckets hold creators by base class pointer, so deletion has to go through these virtual
// destructors to reach the derived part.
MControlXmlLoader::Creator::~Creator() = default;
MControlXmlLoader::ValueCreator::~ValueCreator() = default;

namespace
{
  // A start text for the button-like controls, whose constructors take a content argument. The
  // element itself is applied only afterwards, when Control::Create calls LoadDefinition.
  MContent EmptyTextContent() { return MContent(MStringT<60>(), MContent::TextOptions()); }

  // Each maker returns the new layout by reference because Layout::Create goes on to load the
  // element into it. The numbers and switches passed here are start values, set before that load.
  // "vertical" and "horizontal" make the same class and differ only in the last argument.
  void RegisterLayouts(MControlXmlLoader& loader)
  {
    loader.RegisterLayout("grid", [](MControl& p) -> MLayout& { return MLayoutGrid::Create(p, 1); });
    loader.RegisterLayout("top", [](MControl& p) -> MLayout& { return MLayoutSide::Create(p, MSide::Top); });
    loader.RegisterLayout("left", [](MControl& p) -> MLayout& { return MLayoutSide::Create(p, MSide::Left); });
    loader.RegisterLayout("right", [](MControl& p) -> MLayout& { return MLayoutSide::Create(p, MSide::Right); });
    loader.RegisterLayout("bottom", [](MControl& p) -> MLayout& { return MLayoutSide::Create(p, MSide::Bottom); });
    loader.RegisterLayout("corner", [](MControl& p) -> MLayout& { return MLayoutCorner::Create(p); });
    loader.RegisterLayout("vertical", [](MControl& p) -> MLayout& { return MLayoutClient::Create(p, true); });
    loader.RegisterLayout("horizontal", [](MControl& p) -> MLayout& { return MLayoutClient::Create(p, false); });
    loader.RegisterLayout("overlay", [](MControl& p) -> MLayout& { return MLayoutSwitch::Create(p, true); });
    loader.RegisterLayout("occupyborder",
                          [](MControl& p) -> MLayout& { return MLayoutOccupyBorder::Create(p, 0, 0, 0, 0); });
  }

  // The control elements whose classes exist so far, in the table's order.
  void RegisterControls(MControlXmlLoader& loader)
  {
    // The makers pass the parent and neutral start arguments only; they never see the XML element.
    // What the element says is applied by Control::Create after the maker has returned.
    loader.RegisterControl("control", [](MControl& p) -> MControl* { return new MControlContainer(p, {}); });
    loader.RegisterControl("panel", [](MControl& p) -> MControl* { return new MPanel(p, {}); });
    loader.RegisterControl("display", [](MControl& p) -> MControl* { return new MDisplayContainer(p, {}); });
    loader.RegisterControl("editor", [](MControl& p) -> MControl* { return new MEditorContainer(p, {}); });
    loader.RegisterControl("container", [](MControl& p) -> MControl* {
      auto* c = new MContainer(p, {});
      // These settings are made inside the maker, hence before LoadDefinition runs on the control;
      // moving them after the load would let them overwrite what the element has set.
      c->ControlType = MControlType::Empty;
      c->SetFlag(MControl::Flag::TabStop, false);
      c->SetFlag(MControl::Flag::NoOwnLook, true);
      c->SetFlag(52, true); // uses the parent's help
      c->SetFlag(55, true); // help root
      return c;
    });
    loader.RegisterControl("static", [](MControl& p) -> MControl* { return new MStatic(p, {}); });
    loader.RegisterControl("label", [](MControl& p) -> MControl* { return new MLabel(p, {}); });
    loader.RegisterControl("multilinestatic", [](MControl& p) -> MControl* { return new MStaticMultiLine(p, {}); });
    loader.RegisterControl("button", [](MControl& p) -> MControl* { return new MButton(p, {}, EmptyTextContent()); });
    loader.RegisterControl("checkbox", [](MControl& p) -> MControl* {
      return new MCheckBox(p, {}, EmptyTextContent(), MTypeStorage<char, char>(char(0)));
    });
    loader.RegisterControl("edit", [](MControl& p) -> MControl* { return new MEdit(p, {}, MStringT<60>(), 1); });
    loader.RegisterControl("multilineedit", [](MControl& p) -> MControl* {
      return new MEditMultiLine(p, {}, MStringT<60>());
    });
    loader.RegisterControl("comboedit", [](MControl& p) -> MControl* { return new MComboEdit(p, {}, MStringT<60>()); });
    loader.RegisterControl("tracker", [](MControl& p) -> MControl* { return new MTracker(p, {}); });
    loader.RegisterControl("vtracker", [](MControl& p) -> MControl* { return new MVTracker(p, {}); });
    loader.RegisterControl("valuebutton", [](MControl& p) -> MControl* { return new MValueButton(p, {}); });
    // Repeat buttons, knobs, rotators and switchers.
    loader.RegisterControl("repeaterbutton",
                           [](MControl& p) -> MControl* { return new MRepeaterButton(p, {}, EmptyTextContent()); });
    loader.RegisterControl("rotator", [](MControl& p) -> MControl* { return new MRotator(p, {}); });
    loader.RegisterControl("knob", [](MControl& p) -> MControl* { return new MKnob(p, {}); });
    loader.RegisterControl("switcher", [](MControl& p) -> MControl* { return new MSwitcher(p, {}, nullptr, 1); });
    loader.RegisterControl("selector", [](MControl& p) -> MControl* { return new MSelector(p, {}, nullptr); });
    // Options 62: bits 1 to 5.
    loader.RegisterControl("fileselector", [](MControl& p) -> MControl* {
      // As a bit mask the set is 2 + 4 + 8 + 16 + 32 = 62; bit 0 stays clear.
      return new MFileSelector(p, {}, MStringT<60>("/"), nullptr, MSet<short>{1, 2, 3, 4, 5});
    });
  }
}

namespace
{
  // The display controls of definitions beyond the first table's classes.
  void RegisterDisplayControls(MControlXmlLoader& loader)
  {
    loader.RegisterControl("progressbar", [](MControl& p) -> MControl* { return new MProgressBar(p, {}); });
  }

  // Controls that arrange their children or the view of a range: splitters, zoomers and tab sets.
  void RegisterArrangingControls(MControlXmlLoader& loader)
  {
    loader.RegisterControl("splitter", [](MControl& p) -> MControl* { return new MSplitter(p, {}); });
    loader.RegisterControl("zoomer", [](MControl& p) -> MControl* { return new MZoomer(p, {}); });
    loader.RegisterControl("tabset", [](MControl& p) -> MControl* { return new MTabSet(p, {}, 1); });
  }
}

// The layout flag is left unnamed because it only concerns controls. Sub-items are created for the
// same parent, not for the layout object: a "button" inside a "top" element becomes a child of the
// control that owns the "top" layout, and the flag 1 passed on below then asks for it to be added
// to a layout.
void MControlXmlLoader::Layout::Create(MControl& parent, MXmlItem& item, char)
{
  MLayout& layout = m_make(parent);
  // The layout's own settings are loaded before its sub-items are made, so controls join a layout
  // that is already set up.
  layout.LoadDefinition(item);
  // A creator keeps no pointer to its loader, so names of sub-items are resolved by the global
  // one, whichever loader this creator was registered with.
  MGlobalsInstance.ControlXmlLoader.Get()->CreateChildren(parent, item, 1);
}

void MControlXmlLoader::Control::Create(MControl& parent, MXmlItem& item, char layout)
{
  // The parent owns the control from its construction on: a definition that throws leaves it a child.
  MControl* control = m_make(parent);
  // The control reads its element first; the layout step below then works with a control that is
  // already loaded.
  control->LoadDefinition(item);
  // The control stays outside the layouts in three cases: the caller passed 0, the control is
  // already the parent's client layout, or the parent has no layout. The last test also guards the
  // back() call, which is undefined on an empty list.
  if (layout && parent.GetClientLayout() != control && !parent.GetLayouts().empty())
  {
    MLayout& last = *parent.GetLayouts().back();
    last.Add(*control);
    // The same element is read a second time, now by the layout and for this control, after the
    // control has been added to it.
    last.LoadControlDefinition(*control, item);
  }
}

// Sub-items are handled in document order, which matters because a control joins whatever layout
// is last at that moment. An element whose name has no creator is passed over silently, together
// with everything inside it.
void MControlXmlLoader::CreateChildren(MControl& parent, MXmlItem& item, char layout) const
{
  for (MXmlItem* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
    if (Creator* creator = GetCreator(*sub))
      creator->Create(parent, *sub, layout);
}

MControlXmlLoader::Creator* MControlXmlLoader::GetCreator(MXmlItem const& item) const noexcept
{
  return GetCreator(item.GetName());
}

// The creators are only filed here; no layout, control or value is made until a definition asks
// for one.
MControlXmlLoader::MControlXmlLoader()
{
  // A registration that throws leaves the made creators to the members' destructors.
  RegisterLayouts(*this);
  RegisterControls(*this);
  MRegisterListControls(*this);
  MRegisterTreeControls(*this);
  RegisterDisplayControls(*this);
  RegisterArrangingControls(*this);
  RegisterValue<MValueNumber<int, int, 1, 0>>("int");
  // A second name for the class of "int"; each name gets a creator object of its own, so both
  // count in m_valueCreatorCount.
  RegisterValue<MValueNumber<int, int, 1, 0>>("int32");
  RegisterValue<MValueNumber<long long, long long, 1, 0>>("int64");
  RegisterValue<MValueNumber<short, int, 1, 0>>("int16");
  RegisterValue<MValueNumber<float, double, 0, 0>>("float");
  RegisterValue<MValueNumber<double, double, 0, 0>>("double");
  RegisterValue<MValueStepDouble>("stepdouble");
  RegisterValue<MValuePercents>("percents");
  RegisterValue<MValueSignalGeneratorShape>("signalgeneratorshape");
  // This type and "pitch" below start from the ValueStart specialisations at the top; the others
  // use the default constructor.
  RegisterValue<MValueScaleLogT<MValueFrequencyLinear>>("frequency");
  RegisterValue<MValueFrequencyLog>("frequencylog");
  RegisterValue<MValueFrequencyLinear>("frequencylinear");
  RegisterValue<MValueVolume>("volume");
  RegisterValue<MValuePanorama>("panorama");
  RegisterValue<MValuePitch>("pitch");
  RegisterValue<MValueTimeMS>("timems");
  RegisterValue<MValueEnumT<MStdIcon>>("stdicon");
  RegisterValue<MValueEnumT<MStdBitmap>>("stdbitmap");
  RegisterValue<MValueEnumT<MStdCursor>>("stdcursor");
  RegisterValue<MValueEnumT<MStdFont>>("stdfont");
  RegisterValue<MValueEnumT<MStdColor>>("stdcolor");
  RegisterValue<MValueEnumT<MHorizontalObjectLayout>>("horizontalobjectlayout");
  RegisterValue<MValueEnumT<MVerticalObjectLayout>>("verticalobjectlayout");
  RegisterValue<MValueEnumT<MLocale::Language>>("language");
  RegisterValue<MValueEnumT<MLocale::Country>>("country");
  RegisterValue<MValueEnumT<MThread::Priority>>("threadpriority");
  RegisterValue<MValueEnumT<MControlType>>("controltype");
  RegisterValue<MValueEnumT<MCaptionType>>("captiontype");
  RegisterValue<MValueEnumT<MModalValue>>("modalvalue");
  RegisterValue<MValueEnumT<MCheckBoxState>>("checkboxstate");
}

MControlXmlLoader::~MControlXmlLoader()
{
  for (MList<ValueCreator>& bucket : m_valueCreators)
    bucket.Clear();
  m_valueCreatorCount = 0;
  for (MList<Creator>& bucket : m_creators)
    bucket.Clear();
  m_creatorCount = 0;
}

// The mask works only when buckets is a power of two. A hash of 43 gives 43 & 31 = 11 among 32
// buckets and 43 & 7 = 3 among 8. Adding and looking up must both come through here, or a name
// would be searched for in the wrong bucket.
int MControlXmlLoader::GetBucket(MStringT<60> const& name, int buckets) noexcept
{
  return static_cast<int>(MStringAndHashT<24>::ComputeHash(name.GetView()) & static_cast<unsigned>(buckets - 1));
}

void MControlXmlLoader::AddCreator(Creator* creator)
{
  InsertSorted(m_creators[GetBucket(creator->GetName(), CreatorBuckets)], creator);
  // Reached only when the insertion succeeded, so the count does not include a creator that was
  // deleted on failure.
  ++m_creatorCount;
}

void MControlXmlLoader::AddValueCreator(ValueCreator* creator)
{
  InsertSorted(m_valueCreators[GetBucket(creator->GetName(), ValueCreatorBuckets)], creator);
  ++m_valueCreatorCount;
}

// Only one bucket is searched. Spellings that Compare treats as equal must therefore also hash
// alike, otherwise a name that differs in letter case would be missed.
MControlXmlLoader::Creator* MControlXmlLoader::GetCreator(MStringT<60> const& name) const noexcept
{
  return Find(m_creators[GetBucket(name, CreatorBuckets)], name);
}

MControlXmlLoader::ValueCreator* MControlXmlLoader::GetValueCreator(MStringT<60> const& name) const noexcept
{
  return Find(m_valueCreators[GetBucket(name, ValueCreatorBuckets)], name);
}

MValue* MControlXmlLoader::CreateValue(MXmlItem& item) const
{
  // The attribute is mandatory, so a missing one ends in an exception here, whereas an unknown
  // type name leads to the null result below.
  MStringT<60> type = item.GetExistingAttribute("type").GetString();
  ValueCreator* creator = GetValueCreator(type);
  return creator ? creator->Create(item) : nullptr;
}

// Repeated calls keep the existing loader. If the constructor throws, Reset is never reached, the
// pointer stays empty and a later call tries again.
void MGlobals::CreateControlXmlLoader()
{
  if (!ControlXmlLoader)
    ControlXmlLoader.Reset(new MControlXmlLoader, [](MControlXmlLoader* doomed) noexcept { delete doomed; });
}
