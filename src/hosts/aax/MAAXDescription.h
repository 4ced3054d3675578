#pragma once

// The AAX description of the library as plain records of ours: one effect, one algorithm component per supported
// channel configuration with its context fields, stem formats, MIDI nodes and identifiers, and the plug-in
// information that decides them. No host can load AAX on Linux, so nothing here meets an SDK: the records hold what
// a describe entry would hand over, in the order it would hand it, for the tests to read.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct MAAXContext;

namespace MAAX
{
  /// Result codes.
  constexpr std::int32_t Success = 0;
  constexpr std::int32_t Failure = -20004;
  constexpr std::int32_t InvalidChunkData = -20008;
  /// A chunk index or identifier the adapter does not know.
  constexpr std::int32_t InvalidChunkIndex = -20010;

  /// Context field indexes (each field one pointer wide).
  enum Field : int
  {
    AudioInField = 0,
    SideChainField = 1,
    AudioOutField = 2,
    BufferLengthField = 3,
    MasterBypassField = 4,
    MIDIInField = 5,
    MIDIOutField = 6,
    PrivateDataField = 7,
    FieldCount = 8,
  };

  /// Component properties, in the order they are set.
  enum Property : int
  {
    ManufacturerIDProperty = 11,
    ProductIDProperty = 12,
    NativeIDProperty = 13,
    AudioSuiteIDProperty = 14,
    InputStemFormatProperty = 51,
    OutputStemFormatProperty = 52,
  };

  constexpr std::uint32_t EmptyStemFormat = 0xFF9C0000u;
  constexpr std::uint32_t StereoStemFormat = 0x00010002u;
  /// Added to a component's offset for its AudioSuite identifier.
  constexpr std::uint32_t AudioSuiteBase = 842350379u;
  /// Ticks per quarter note of the host transport.
  constexpr double TicksPerQuarter = 960000.0;

  constexpr std::uint32_t FourCC(char const (&code)[5])
  {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
  }

  /// The stem format of `channels` channels for a normal or an ambisonic component; EmptyStemFormat when there is
  /// none.
  std::uint32_t StemFormat(int channels, bool ambisonic) noexcept;
} // namespace MAAX

/// What the description needs of the plug-in.
struct MAAXPluginInformation
{
  std::int32_t InputBuses = 1;
  std::int32_t OutputBuses = 1;
  std::int32_t MinChannels = 1;
  std::int32_t MaxChannels = 2;
  bool MIDIInput = false;
  bool MIDIOutput = false;
};

/// The native process procedure of a component.
using MAAXProcessProc = void (*)(MAAXContext* const* first, MAAXContext* const* last);

/// One declaration of a component, in call order.
struct MAAXFieldDeclaration
{
  enum Kind
  {
    AudioIn,
    SideChainIn,
    AudioOut,
    AuxOutputStem,
    AudioBufferLength,
    DataInPort,
    PrivateData,
    MIDINode,
  };
  Kind What = AudioIn;
  int Field = 0;
  /// Data port and private data: byte size; aux stem: stem format; MIDI node: channel mask.
  std::uint32_t Size = 0;
  /// Data port: packet type; private data: options; MIDI node: 0 input, 1 output.
  int Type = 0;
  std::string Name;
};

struct MAAXComponentDescriptor
{
  std::vector<MAAXFieldDeclaration> Fields;
  std::vector<std::pair<int, std::uint32_t>> Properties;
  MAAXProcessProc ProcessProc = nullptr;

  /// True when a declaration names the field.
  bool Declares(int field) const;
  /// A property's value; `fallback` when it is not set.
  std::uint32_t PropertyValue(int property, std::uint32_t fallback = 0) const;
};

/// The effect being described. NewComponentDescriptor may answer null (no descriptor): that component is left out.
class MAAXEffectDescriptor
{
public:
  virtual ~MAAXEffectDescriptor() = default;
  virtual MAAXComponentDescriptor* NewComponentDescriptor();
  void AddComponent(MAAXComponentDescriptor* component) { Components.push_back(component); }

  std::vector<std::string> Names;
  /// The creation procedures: 0 the effect parameters, 1 the editor.
  std::vector<std::pair<void* (*)(), int>> ProcPtrs;
  std::vector<MAAXComponentDescriptor*> Components;

private:
  std::vector<std::unique_ptr<MAAXComponentDescriptor>> m_made;
};

/// The collection a describe call fills. NewDescriptor may answer null.
class MAAXCollection
{
public:
  virtual ~MAAXCollection() = default;
  virtual MAAXEffectDescriptor* NewDescriptor();

  std::string EffectName;
  MAAXEffectDescriptor* Effect = nullptr;
  std::string ManufacturerName;
  std::vector<std::string> PackageNames;
  std::uint32_t PackageVersion = 0;

private:
  std::unique_ptr<MAAXEffectDescriptor> m_made;
};

/// Describes the library: the product's information, its effect and components. Failure when there is no effect
/// descriptor or the information query fails. [main thread]
std::int32_t MAAXGetEffectDescriptions(MAAXCollection& collection);
/// Fills one effect descriptor from the plug-in's information; Failure when the query fails.
std::int32_t MAAXGetPlugInDescription(MAAXEffectDescriptor& effect);
/// Names, creation procedures and the components `info` supports.
void MAAXDescribeEffect(MAAXEffectDescriptor& effect, MAAXPluginInformation const& info);
/// Adds one component; nothing when the descriptor gives none.
void MAAXDescribeAlgorithmComponent(MAAXEffectDescriptor& effect, MAAXPluginInformation const& info, int inputChannels,
                                    int outputChannels, int identifierOffset, bool ambisonic);
