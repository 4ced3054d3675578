/*
 * Builds the plug-in's description top down: the collection supplies an effect descriptor, a query
 * of the plug-in supplies its bus and channel limits, and these decide which components the effect
 * gets. A failed query ends the work before any component is made. The base descriptor classes own
 * what they create, and the raw pointers in Effect and Components refer to that storage, so they
 * are valid only while its owner lives.
 */
#include "hosts/aax/MAAXDescription.h"

#include "data/files/MCompany.h"
#include "hosts/aax/MAAXEntry.h"
#include "modular/MProductInfo.h"

#include <algorithm>

namespace MAAX
{
  // The low 16 bits of a format hold its channel count, as in 0x00130010 for 16 channels, and the
  // high bits tell layouts of equal size apart: four channels give 0x00040004 normally and
  // 0x000E0004 as ambisonic.
  std::uint32_t StemFormat(int channels, bool ambisonic) noexcept
  {
    if (ambisonic)
    {
      switch (channels)
      {
      case 4:
        return 0x000E0004u;
      case 9:
        return 0x00120009u;
      case 16:
        return 0x00130010u;
      default:
        return EmptyStemFormat;
      }
    }
    switch (channels)
    {
    case 1:
      return 0x00000001u;
    case 2:
      return StereoStemFormat;
    case 3:
      return 0x00020003u;
    case 4:
      return 0x00040004u;
    case 5:
      return 0x00050005u;
    case 6:
      return 0x00060006u;
    case 7:
      return 0x000B0007u;
    case 8:
      return 0x000C0008u;
    default:
      return EmptyStemFormat;
    }
  }
} // namespace MAAX

bool MAAXComponentDescriptor::Declares(int field) const
{
  // Auxiliary stems carry Field 0, the same number as AudioInField, so they must be left out, or
  // an extra output would pass for a declared audio input.
  return std::any_of(Fields.begin(), Fields.end(),
                     [&](MAAXFieldDeclaration const& d)
                     { return d.Field == field && d.What != MAAXFieldDeclaration::AuxOutputStem; });
}

std::uint32_t MAAXComponentDescriptor::PropertyValue(int property, std::uint32_t fallback) const
{
  // The first match wins when a property is listed twice. With the default fallback, an unset
  // property looks the same as one set to 0.
  for (auto const& p : Properties)
    if (p.first == property)
      return p.second;
  return fallback;
}

MAAXComponentDescriptor* MAAXEffectDescriptor::NewComponentDescriptor()
{
  // Each component is allocated separately, so pointers handed out earlier stay valid when the
  // vector grows. The component is not part of the effect until AddComponent lists it.
  m_made.push_back(std::make_unique<MAAXComponentDescriptor>());
  return m_made.back().get();
}

MAAXEffectDescriptor* MAAXCollection::NewDescriptor()
{
  // Another call destroys the previous descriptor, so pointers to it must not be used afterwards.
  m_made = std::make_unique<MAAXEffectDescriptor>();
  return m_made.get();
}

namespace
{
  void* CreateInstanceProc()
  {
    return MAAXCreateInstance();
  }

  void* CreateGUIProc()
  {
    return MAAXCreateGUI();
  }
} // namespace

std::int32_t MAAXGetEffectDescriptions(MAAXCollection& collection)
{
  MAAXEffectDescriptor* effect = collection.NewDescriptor();
  if (!effect)
    return MAAX::Failure;
  // The collection's own fields are written only after this succeeds, so a failure leaves Effect
  // and the names as they were.
  std::int32_t const result = MAAXGetPlugInDescription(*effect);
  if (result != MAAX::Success)
    return result;
  collection.EffectName = MProductInfo::Name;
  collection.Effect = effect;
  collection.ManufacturerName = MCompany;
  collection.PackageNames.push_back(MProductInfo::Name);
  collection.PackageVersion = MProductInfo::VersionNumber;
  return MAAX::Success;
}

std::int32_t MAAXGetPlugInDescription(MAAXEffectDescriptor& effect)
{
  MAAXPluginInformation info;
  // The query runs before the effect is touched, so a failure adds no names, procedures or
  // components.
  std::int32_t const result = MAAXDispatchGetPluginInformationImplementation(MProductInfo::Name, "", info);
  if (result != MAAX::Success)
    return result;
  MAAXDescribeEffect(effect, info);
  return MAAX::Success;
}

void MAAXDescribeEffect(MAAXEffectDescriptor& effect, MAAXPluginInformation const& info)
{
  effect.Names.push_back(MProductInfo::Name);
  effect.ProcPtrs.emplace_back(&CreateInstanceProc, 0);
  effect.ProcPtrs.emplace_back(&CreateGUIProc, 1);
  struct Row
  {
    int in, out, offset;
  };
  // The identifier offset of a normal component is out × (out − 1) / 2 + in − 1.
  static constexpr Row normal[] = {{1, 1, 0},  {1, 2, 1},  {2, 2, 2},  {3, 3, 5}, {4, 4, 9},
                                   {5, 5, 14}, {6, 6, 20}, {7, 7, 27}, {8, 8, 35}};
  // The limits are clipped to the table's 1 to 8 channels. A range of 1 to 2 gives offsets 0, 1
  // and 2; a range of 2 to 2 leaves out only the mono component with offset 0.
  int const lowest = std::max(info.MinChannels, 1);
  int const highest = std::min(info.MaxChannels, 8);
  for (Row const& row : normal)
  {
    int const channels = row.out; // the 1-in, 2-out component belongs to stereo
    // Stopping here is right only while the rows are sorted by output count.
    if (channels > info.MaxChannels)
      break;
    if (channels >= lowest && channels <= highest)
      MAAXDescribeAlgorithmComponent(effect, info, row.in, row.out, row.offset, false);
  }
  // The three ambisonic components share one offset, so their identifiers coincide.
  if (info.MaxChannels > 8)
    for (int channels : {4, 9, 16})
      MAAXDescribeAlgorithmComponent(effect, info, channels, channels, 36, true);
}

void MAAXDescribeAlgorithmComponent(MAAXEffectDescriptor& effect, MAAXPluginInformation const& info, int inputChannels,
                                    int outputChannels, int identifierOffset, bool ambisonic)
{
  MAAXComponentDescriptor* component = effect.NewComponentDescriptor();
  if (!component)
    return;
  using D = MAAXFieldDeclaration;
  // The declarations are appended in call order, which readers of the records see, so moving a
  // push changes the description.
  auto& fields = component->Fields;
  fields.push_back(D{D::AudioIn, MAAX::AudioInField, 0, 0, {}});
  if (info.InputBuses >= 2)
    fields.push_back(D{D::SideChainIn, MAAX::SideChainField, 0, 0, {}});
  fields.push_back(D{D::AudioOut, MAAX::AudioOutField, 0, 0, {}});
  // Bus 1 is the main output above, so the names start at 2: three output buses add "Output 2" and
  // "Output 3". These stems are stereo whatever the component's own width.
  for (int bus = 2; bus <= info.OutputBuses; ++bus)
    fields.push_back(D{D::AuxOutputStem, 0, MAAX::StereoStemFormat, 0, "Output " + std::to_string(bus)});
  fields.push_back(D{D::AudioBufferLength, MAAX::BufferLengthField, 0, 0, {}});
  fields.push_back(D{D::DataInPort, MAAX::MasterBypassField, 4, 1, {}});
  // The 8 bytes hold the adapter pointer that MAAXProcessCallback copies out, so this size must
  // cover a pointer.
  fields.push_back(D{D::PrivateData, MAAX::PrivateDataField, 8, 0, {}});
  if (info.MIDIInput)
    fields.push_back(D{D::MIDINode, MAAX::MIDIInField, 0xFFFF, 0, MProductInfo::Name});
  if (info.MIDIOutput)
    fields.push_back(D{D::MIDINode, MAAX::MIDIOutField, 0xFFFF, 1, std::string(MProductInfo::Name) + " Out"});
  std::uint32_t const manufacturer = MProductInfo::FourCC(MProductInfo::ManufacturerCode);
  // One offset is added to both the native and the AudioSuite identifier, so components differ in
  // these only if their offsets differ.
  std::uint32_t const offset = std::uint32_t(identifierOffset);
  component->Properties = {
      {MAAX::ManufacturerIDProperty, manufacturer},
      {MAAX::ProductIDProperty, MProductInfo::FourCC(MProductInfo::ProductCode)},
      {60, 1},
      {MAAX::InputStemFormatProperty, MAAX::StemFormat(inputChannels, ambisonic)},
      {MAAX::OutputStemFormatProperty, MAAX::StemFormat(outputChannels, ambisonic)},
      {MAAX::NativeIDProperty, manufacturer + offset},
      {MAAX::AudioSuiteIDProperty, MAAX::AudioSuiteBase + offset},
      {304, 1},
      {308, 1},
  };
  // The component is listed last, when its fields, properties and procedure are complete.
  component->ProcessProc = &MAAXProcessCallback;
  effect.AddComponent(component);
}
