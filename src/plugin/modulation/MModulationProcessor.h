#pragma once

// MModulationProcessor: the modulation of one continuous parameter, owned by it (MParameterDoubleBase::
// EnableModulation). Up to four rows of four items each read a named source of the plug-in's MModulationManager:
// a row's first item maps its source value to 0..a (or −a..a with UpAndDown), the further items fold their values
// in by an operation (multiply, add, subtract, maximum, minimum). The rows are summed, optionally reshaped by the
// output transformation, scaled by Depth; per-voice analog drift is added on top. The result is an offset of the
// parameter's 0..1 knob position, plain or on the 20 Hz .. 20 kHz scale (Domain), then wrapped (Circular) or
// clamped.
//
// Two paths: GetModulationValue gives one value per voice and block (block-constant drift: one draw of the voice's
// generator), GenerateModulationValues one per sample (drift: a Catmull-Rom curve per voice, continuous across
// blocks). The processor owns eighteen parameters: Depth, Analog drift and the sixteen item amounts A1 .. D4, none
// stored by the parameter family nor shown to the host; Store keeps them in the parameter's "MOD" item.
//
// Threads: evaluation runs on the audio thread without allocation (scratch above 1024 samples comes from MTemp,
// reserved with ReserveScratch) and never waits for a lock: the transformation envelopes are guarded by their
// item's lock and the processor lock, which evaluation only tries; while the editor holds one, that block goes
// untransformed. Editing and Store run on the main thread under the plug-in's locks.

#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "kernel/strings/MString.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterModulation.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <memory>

class MModulationManager;
class MModulationProcessor;
class MModulationSource;
class MParameterDoubleBase;
class MParameterWithGUI;
class MPlugin;
class MXmlStore;

/// How a row's further items fold their value v into the row value h (amount a).
struct MModulationProcessorOp
{
  enum Enum : int
  {
    Mul = 0, ///< h + a·(v·h − h)
    Add = 1, ///< h + a·v
    Sub = 2, ///< h − a·v
    Max = 3, ///< h + a·(max(v, h) − h)
    Min = 4  ///< h + a·(min(v, h) − h)
  };
  static constexpr int Count = 5;
  static char const* const Names[Count];
};

/// Where the modulation adds to the knob position.
struct MModulationProcessorDomain
{
  enum Enum : int
  {
    Off = 0,             ///< plain offset of the position
    LinearFrequency = 1, ///< offset in units of 10000 Hz on the 20 Hz .. 20 kHz scale
  };
  static constexpr int Count = 2;
  static char const* const Names[Count];
};

/// The depth's value: −1..1 shown as "{0.2}% , max {1}", the depth in percent and the target's text where the full
/// depth takes its edited position; a typed number p is p percent.
class MValueModulationProcessorDepth : public MValueDouble_TextViaRatio
{
public:
  using MValueDouble_TextViaRatio::MValueDouble_TextViaRatio;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;

  MParameterWithGUI* Target = nullptr;
  MModulationProcessor* Processor = nullptr;
};

using MModulationDepthParameter = MParameterDoubleT<MValueModulationProcessorDepth, double>;
using MModulationDriftParameter = MParameterDoubleT<MValueScaleSqrT<MValuePercents>, double>;
using MModulationAmountParameter = MParameterDoubleT<MValueScalePower11T<MValuePercents, 2>, double>;

/// The rows, items and the two parameters of a processor.
class MModulationProcessorData
{
public:
  static constexpr int RowCount = 4;
  static constexpr int ItemCount = 4;

  /// One modulation item.
  class Item
  {
  public:
    Item() = default;
    Item(Item const&) = delete;
    Item& operator=(Item const&) = delete;

    /// x inverted (1 − x) and through the transformation when it is on. [audio thread; tries the item lock]
    double TransformValue(double x) noexcept;
    /// TransformValue of `count` values from src into dst (may be src). [audio thread; tries the item lock]
    void TransformValues(float* dst, float const* src, int count) noexcept;
    /// Makes the transformation envelope (the default line, range −1..1) and its computer if there is none.
    /// [main thread; allocates; takes the item lock]
    void CreateTransformation();
    /// Back to the initial state: no source, not inverted, "Mul", amount 1, no transformation. [main thread]
    void Clear();

    /// Index of the source in the manager's list; −1 = none.
    int src = -1;
    bool invert = false;
    int op = MModulationProcessorOp::Mul;
    /// The amount a: −1..1 for a row's first item, 0..1 for the others; default 1.
    MModulationAmountParameter x;
    bool TransformationEnabled = false;
    /// Guards the transformation and its computer.
    MLock Lock;
    std::unique_ptr<MEnvelope> Transformation;
    std::unique_ptr<MEnvelopeComputer> Computer;
  };

  explicit MModulationProcessorData();

  Item Rows[RowCount][ItemCount];
  bool UpAndDown[RowCount] = {};
  MModulationDepthParameter Depth;
  MModulationDriftParameter AnalogDrift;
};

class MModulationProcessor : public MParameterModulation
{
public:
  /// Largest block evaluated on stack scratch; longer ones take an MTemp block (ReserveScratch).
  static constexpr int StackSamples = 1024;

  /// The modulation of `parameter` for `plugin` (may be null), reading the sources of `manager`; registers its
  /// eighteen parameters with the plug-in. [main thread; allocates]
  MModulationProcessor(MModulationManager& manager, MParameterWithGUI& parameter, MPlugin* plugin);
  ~MModulationProcessor() override;

  /// Adds Depth, Analog drift and A1 .. D4 to the plug-in's host list under `section`, after the parameter it
  /// modulates. [main thread; allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin, MStringT<60> const& section) override;

  /// Adds the per-sample modulation to `count` positions in place, then wraps (Circular) or clamps them; with
  /// Enabled off, or no rows and no drift, the positions stay (a NaN becomes 0). [audio thread; no allocation]
  void GenerateModulation(MVoiceInfo const& voice, float* ratios, int count) const noexcept override;
  /// Writes `count` per-sample modulation values. [audio thread; no allocation]
  void GenerateModulationValues(MVoiceInfo const& voice, float* values, int count) const noexcept override;

  /// The voice's modulation for a block of `count` samples: 0 without active rows and drift; the drift term alone
  /// with Enabled off. [audio thread; no allocation]
  double GetModulationValue(MVoiceInfo const& voice, int count) const noexcept override;
  /// `ratio` moved by GetModulationValue in the Domain, then wrapped or clamped (a NaN gives 0). [audio thread]
  double GetModulationValue(double ratio, MVoiceInfo const& voice, int count) const noexcept;

  /// The plug-in's analog drift switch is on, its voices are processed under its locks and this parameter's Analog
  /// drift is above 1e-8. [audio thread]
  bool IsAnalogDriftEnabled() const noexcept override;
  /// No drift, and every item in use reads a constant or switched-off source. [audio thread]
  bool IsConstantAlways() const noexcept override;

  /// Analog drift value := `amount` limited to 0..1, default := `amount`. [main thread]
  void SetDefaultAnalogDrift(double amount);

  /// Saves or loads the settings in the store's item (the parameter's "MOD" item): attributes at their defaults
  /// are left out, rows "R0".. with their items, transformations as sub-items. Counts are limited to 0..4 and
  /// unknown names load as defaults. [main thread, under the plug-in's locks; allocates]
  void Store(MXmlStore& store) override;

  /// Makes sure blocks of up to `samples` samples find their scratch in the MTemp pools. [set-up; allocates]
  static void ReserveScratch(int samples);

  /// The manager, the modulated parameter and the plug-in it was made for. [any thread]
  MModulationManager& GetManager() const noexcept { return m_manager; }
  MParameterWithGUI& GetParameter() const noexcept { return m_parameter; }
  MPlugin* GetPlugin() const noexcept { return m_plugin; }
  /// The rows, items, Depth and Analog drift. [any thread]
  MModulationProcessorData& GetData() const noexcept { return *m_data; }
  /// The Depth parameter (−1..1, default 0). [any thread]
  MParameterDoubleBase& GetDepth() const noexcept { return m_data->Depth; }
  /// The Analog drift parameter (0..1, default 0). [any thread]
  MModulationDriftParameter& GetAnalogDrift() const noexcept { return m_data->AnalogDrift; }
  /// The amount of row `row`, item `item` (both 0..3). [any thread]
  MModulationAmountParameter& GetAmount(int row, int item) const noexcept { return m_data->Rows[row][item].x; }

  /// Number of active items of each row (0..4).
  int RowItemCounts[MModulationProcessorData::RowCount] = {};
  /// The output transformation is applied.
  bool TransformationEnabled = false;
  /// Guards the output transformation and its computer.
  mutable MLock Lock;
  /// The output transformation, range −1..1, the default line at first.
  MEnvelope OutputTransformation;

private:
  struct Scratch;
  MModulationSource const* ActiveSource(MVoiceInfo const& voice, int index, void*& state) const noexcept;
  double BlockValue(MModulationProcessorData::Item& item, MModulationSource const& source, MVoiceInfo const& voice,
                    void* state, int count) const noexcept;
  double TransformOutput(double value) const noexcept;
  void TransformOutput(float* values, int count) const noexcept;
  void AddDrift(MVoiceInfo const& voice, float* values, int count) const noexcept;
  void GenerateRows(MVoiceInfo const& voice, float* out, float* row, float* transformed, int count) const noexcept;
  void StoreRows(MXmlStore& store);

  MModulationManager& m_manager;
  MParameterWithGUI& m_parameter;
  MPlugin* m_plugin;
  std::unique_ptr<MModulationProcessorData> m_data;
  mutable MEnvelopeComputer m_outputComputer;
};
