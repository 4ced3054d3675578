#pragma once

// MDynamicsProcessor: the gain computer of the dynamics family. It follows the level of a detection signal with the
// level follower it derives from, maps the level through a transfer curve (an MEnvelope saying which output level
// each input level should have) and turns output over input level into a gain per sample, which it multiplies into
// the caller's channels or hands out. Optional reports keep each block's level and gain for meters.
//
// CreateShape builds the transfer curve from threshold, ratio, knee and range items and an optional gate; RebuildShape
// builds the same curve over an envelope's existing points, for owners that rebuild on the audio thread.
//
// Threads: no locks. Initialize, InitializeState, Reserve and CreateShape run on the owner's set-up path under its
// processing lock (RebuildShape and Initialize of a reused Settings also on the audio thread, allocation-free once
// reserved); ProcessChannels, ProcessSamples and GenerateNullReports on the audio thread. One processor's
// states are processed one after another on one thread.

#include "audio/dynamics/MDynamicsProcessorFollower.h"
#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"

/// A float array that only grows: exactly n entries of storage below 3, else the power of two not below n.
class MDynamicsReportArray
{
public:
  MDynamicsReportArray() noexcept = default;
  ~MDynamicsReportArray() { Release(); }
  MDynamicsReportArray(MDynamicsReportArray const&) = delete;
  MDynamicsReportArray& operator=(MDynamicsReportArray const&) = delete;

  /// Length n (at least 0); allocates only when the storage is smaller. Throws std::bad_alloc when the system has no
  /// memory (the array is then as before). [audio thread once Reserve covered n]
  void SetLength(int n);
  /// Grows the storage for n entries without changing the length. [set-up]
  void Reserve(int n);
  /// Frees the storage; length and capacity 0.
  void Release() noexcept;

  float* GetData() noexcept { return m_data; }
  float const* GetData() const noexcept { return m_data; }
  int GetLength() const noexcept { return m_length; }
  int GetCapacity() const noexcept { return m_capacity; }
  float operator[](int index) const noexcept { return m_data[index]; }

private:
  float* m_data = nullptr;
  int m_capacity = 0;
  int m_length = 0;
};

class MDynamicsProcessor : public MDynamicsProcessorFollower
{
public:
  /// Where the transfer curve is evaluated: on the level, on its square root (the result squared), or on its
  /// natural logarithm (the result exponentiated).
  struct ShapeMode
  {
    enum Enum : int
    {
      Linear = 0, Squared = 1, Logarithmic = 2
    };
  };

  /// The gain computer's plain values (a base of Settings, so that reuse can reset them in one assignment).
  struct GainSettings
  {
    double Amount = 1.0;     ///< 1: the computed gain, 0: no processing
    double InputGain = 1.0;  ///< on the detection signal, and into the output gain
    double OutputGain = 1.0;
    double GainFactor = 1.0;
    double AutoMakeup = 0.0; ///< share 0..1 of automatic make-up; off at or below 1e-8
    bool Invert = false;
    int ShapeMode = 1;       ///< MDynamicsProcessor::ShapeMode, Squared by default
    bool UseDisplayShape = false;
  };

  /// The follower's settings and the gain computer's. Not stored: owners fill them from their parameters.
  struct Settings : MDynamicsProcessorFollower::Settings, GainSettings
  {
    MEnvelope Shape;         ///< x input level, y output level, both linear
    MEnvelope DisplayShape;  ///< when empty, Initialize copies Shape into it

    Settings() { MDynamicsProcessorFollower::Settings::InitDefaults(); }

    /// Every value back to a new Settings' and both shapes' rectangles to a new envelope's, keeping the shapes'
    /// points (and their storage) for RebuildShape: an owner reuses one Settings for each Initialize. The display
    /// shape's points stay as they are. No allocation.
    void ResetForReuse() noexcept;
  };

  /// One per channel, owned by the caller: the follower's running values and the last block's reports.
  struct State : MDynamicsProcessorFollower::State
  {
    MDynamicsReportArray levelBuffer; ///< the detected level (levelReport)
    MDynamicsReportArray gainBuffer;  ///< the gain before output gain and inversion (gainReport)

    /// Running values to 0 (lowestEnvelope −1), the window and report storage released. Owners' lists run it
    /// before freeing a state.
    void Clear() noexcept;
  };

  /// One dynamics item of the transfer curve.
  struct ItemSettings
  {
    double threshold = 1.0; ///< linear level, above 1e-7 (−140 dB)
    double ratio = 1.0;     ///< 20 means infinite
    double smoothing = 0.0; ///< the knee: the smoothing widths of the points made for the item
    double range = 96.0;    ///< in dB; 96: no range
    bool above = true;      ///< compression above the threshold (true) or expansion below it
  };

  /// A gate at the bottom of the transfer curve.
  struct GateSettings
  {
    double threshold = 0.0;   ///< linear level at which the gate is fully open
    double smoothing = 0.0;
    double width = 0.0;       ///< dB below threshold at which it is fully closed
    double closedLevel = 0.0; ///< linear output level when closed; below 1e-40 counts as 1e-40
  };

  /// A corner of the curve in dB.
  struct ShapePoint
  {
    double x;
    double belowRatio; ///< expansion ratio below x, −1 for none
    double aboveRatio; ///< the segment from x rises 1/aboveRatio dB per dB
    double smoothing;
    double range;
    double y;
  };

  /// The single-value gain functions on the two evaluators.
  struct MShapeProcessor
  {
    struct Params
    {
      MEnvelopeComputer processing; ///< from Shape
      MEnvelopeComputer display;    ///< from DisplayShape
    };
    using Function = double (*)(Params& params, double level);

    /// E(x)/x, E(√x)²/x and exp(E(ln x))/x on the processing curve (the last is 1 at or below 1e-10); the Show
    /// forms on the display curve. They move the evaluator's cursor. [one thread at a time] No allocation.
    static double Linear(Params& params, double x) noexcept;
    static double Squared(Params& params, double x) noexcept;
    static double Logarithmic(Params& params, double x) noexcept;
    static double LinearShow(Params& params, double x) noexcept;
    static double SquaredShow(Params& params, double x) noexcept;
    static double LogarithmicShow(Params& params, double x) noexcept;
  };

  MDynamicsProcessor() = default;

  /// Derives every member from `settings`. In Squared and Logarithmic mode it converts the settings' Shape (and
  /// DisplayShape, when used) in place, so pass a fresh Settings each time, or one reset by ResetForReuse with its
  /// shape rebuilt. States need InitializeState (and Reserve) afterwards. [set-up] Allocates only for AutoMakeup (a
  /// temporary evaluator), a display shape copied from Shape, or an evaluator that must grow (its Reserve).
  void Initialize(Settings& settings);
  /// Sizes what a block of up to maxBlock samples touches: the state's report arrays and the MTemp scratch of
  /// blocks above 1024 samples, so processing allocates nothing. Call beside InitializeState. [set-up] Allocates.
  void Reserve(State& state, int maxBlock);

  /// x holds one channel's detection signal (power values with the follower, levels without); on return the n
  /// gains to apply. The logarithmic curve without a level report reads the follower's log envelope
  /// (ProcessFollowerLogs). [audio thread] No allocation once Reserve covered n.
  void ProcessSamples(State& state, float* x, int n);
  /// The gains of `channels` channels from their detection signals, linked by `link` (0 independent, 1 one common
  /// gain, then only states[0] is used), multiplied into out[c] or, with gainOnly, written there. Channel counts
  /// below 1 do nothing. [audio thread] No allocation once Reserve covered n.
  void ProcessChannels(float** detection, float** out, int n, int channels, State** states, double link,
                       bool gainOnly);
  /// Reports of a block in which nothing was processed: levels 0, gains 1, reportChannels 1. [audio thread]
  void GenerateNullReports(State& state, int n);

  /// Appends the transfer curve of `count` items and an optional gate (may be null) to `shape`, which the caller
  /// passes empty. `topLevel` is the input level in dB of the last corner; `extend` adds a point at +64 dB. Returns
  /// the smallest item threshold, 1.7e308 without items. [set-up] Allocates.
  static double CreateShape(ItemSettings const* items, int count, GateSettings const* gate, MEnvelope& shape,
                            double topLevel, bool extend);
  /// The curve CreateShape gives on an empty envelope, written over `shape`'s points in place: surplus point objects
  /// move to `spare`, missing ones come from it and only beyond it from the heap. Curves of up to 8 points build
  /// without allocating once ReserveShape covered them. [audio thread after ReserveShape]
  static double RebuildShape(ItemSettings const* items, int count, GateSettings const* gate, MEnvelope& shape,
                             MList<MEnvelopeItem, 8>& spare, double topLevel, bool extend);
  /// Point objects and list storage for RebuildShape curves of up to `points` points. [set-up] Allocates.
  static void ReserveShape(MEnvelope& shape, MList<MEnvelopeItem, 8>& spare, int points);

  double amount = 1.0;
  double dryGain = 0.0;
  double inputGain = 1.0;
  double outputGain = 1.0;
  double wetGain = 1.0;
  double inverseGain = 1.0;
  bool levelReport = false; ///< set by the owner
  bool gainReport = false;  ///< set by the owner
  int reportChannels = 1;
  int shapeMode = ShapeMode::Squared;
  MShapeProcessor::Params shapeParams;
  MShapeProcessor::Function shapeFunction = &MShapeProcessor::Linear;
  MShapeProcessor::Function displayFunction = &MShapeProcessor::LinearShow;
  /// False: the detection signal already is the level.
  bool useFollower = true;

private:
  void ProcessScratch(State& state, float* d, float** out, int c, int n, bool gainOnly);
  /// The gains x (before amount and output gain) reported when asked, then scaled by the amount and output gain.
  void ApplyAmount(State& state, float* x, int n);
};
