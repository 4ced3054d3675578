#pragma once

// MOscillator: the signal generator, one period of 8192 samples read at any phase. This unit starts with what every
// generator shares: the process-wide tables it morphs between (16 essential shapes and 37 step-sequencer step
// shapes, with their names), the named shape positions, the one 8192-point FFT, and the display text of a shape
// position. The generator's own settings and rendering build on these.
//
// Threads: InitializeEssentialShapes builds the tables once (std::call_once) and publishes PrecomputationDone last,
// so any thread that sees the flag set reads complete tables; after that everything here is read-only. GetText
// allocates only for a long text (never here: the texts are short).

#include "audio/MFFT.h"
#include "kernel/MString.h"

#include <atomic>

/// The generator's two ways of building its period.
struct MOscillatorMode
{
  enum Enum : int
  {
    Normal = 0,   ///< a morph of shapes, layers and a chain of operations
    Harmonics = 1 ///< up to 256 harmonic magnitudes and phases
  };
  static constexpr int Count = 2;
  static constexpr Enum Fallback = Normal;
  static char const* const Names[2];
  /// The value named by `text` (letters in any case), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

class MOscillator
{
public:
  /// How a loaded sample's harmonics are found.
  struct MHarmonicDetectionMode
  {
    enum Enum : int
    {
      Quick = 0,
      AccurateByDetection = 1,
      AccurateByPitch = 2
    };
    static constexpr int Count = 3;
    static constexpr Enum Fallback = AccurateByPitch;
    static char const* const Names[3];
    /// The value named by `text` (letters in any case), else Fallback.
    static Enum ParseString(MStringT<60> const& text);
  };

  /// Samples of one period.
  static constexpr int PeriodSize = 8192;
  static constexpr int EssentialCount = 16;
  static constexpr int StepShapeCount = 37;
  /// Samples of one step shape.
  static constexpr int StepShapeSize = 1024;

  /// The essential shapes, one period each, in the order of TypeNames.
  static float Essentials[EssentialCount][PeriodSize];
  /// A square without edge ramps: +1 for samples 0 … 4095, −1 after.
  static float EssentialsRectangleHFO[PeriodSize];
  static char const* const TypeNames[EssentialCount];
  /// The contour of one sequencer step, per step type.
  static float StepSequencerShapes[StepShapeCount][StepShapeSize];
  static char const* const StepSequencerTypeNames[StepShapeCount];
  /// Non-zero once every table is complete (set last, with release ordering).
  static std::atomic<int> PrecomputationDone;

  /// Named shape positions.
  static constexpr double Triangle = 1.0;
  static constexpr double Sine = 5.0;
  static constexpr double Default = 5.0;
  static constexpr double Rectangle = 11.0;
  static constexpr double Saw = 13.0;

  /// The one FFT of 8192 points every generator shares (inverse scaled by 1/8192); planned with the tables, so
  /// renders on any thread run it through the forms that take the caller's work area.
  static MFFT<float> FFT;

  /// Fills the tables and plans FFT, once per process; returns at once after that. [any thread; the first call
  /// allocates]
  static void InitializeEssentialShapes();

  /// The display text of a shape position: the shape's name on a whole position (or when the rounded share is 0
  /// or 100 %), else "{0}% {1}, {2}% {3}" with the two neighbours. Positions below 0 count as 0; 15 and above (and
  /// NaN) name the last shape.
  static MStringT<60> GetText(double value);
};
