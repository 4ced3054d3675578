#pragma once

// One filter section (a biquad or a first-order section), its per-channel running state, and the fourth-order
// section that two biquads of a chain fuse into.
//
// `MFilter` only designs: it holds the design parameters and the normalised coefficients, plus the derived data the
// filter kernels (audio/kernels/MKernels.h) precompute from them. Samples are processed by those kernels, through
// their pointers; one section's running state lives apart from it, in an `MFilterState` per channel, so one design
// serves several channels. Field order is part of the kernels' contract.
//
// Threads: design (`Initialize`, `InitializeWithMultiplier`, `MFilterPrepareOrder4Chain`) happens on the thread
// that processes the section or under the owner's processing lock. The kernels write the derived data and the
// states, so calls on one section, or one chain, are serialised by the owner.

#include "kernel/strings/MString.h"
#include "platform/threads/MPlatformThreads.h"

#include <cstdint>

class MBitmap;

/// The filter types. Types 12 to 15 are internal first-order types without a name; 10 and 11 share "AllPass", so a
/// stored "AllPass" reads back as 10.
struct MFilterType
{
  enum Enum : std::int32_t
  {
    Peak = 0,               ///< peaking equalizer
    PeakAnalog = 1,         ///< peaking equalizer whose gain at the Nyquist frequency follows the analog prototype
    LowShelf = 2,           ///< low shelf
    HighShelf = 3,          ///< high shelf
    LowPass = 4,            ///< low-pass, 12 dB per octave
    HighPass = 5,           ///< high-pass, 12 dB per octave
    LowPass6 = 6,           ///< one-pole low-pass (impulse-invariant pole)
    HighPass6 = 7,          ///< one-pole high-pass
    BandPass = 8,           ///< band-pass with 0 dB peak
    Notch = 9,              ///< notch
    AllPass = 10,           ///< second-order all-pass
    AllPass1 = 11,          ///< first-order all-pass (shares the name "AllPass")
    LowPassFixedZero = 12,  ///< one-pole low-pass with a fixed zero, unity gain at DC
    HighPassFixedZero = 13, ///< 1 minus type 12
    LowPassBilinear = 14,   ///< first-order low-pass by the bilinear transform
    HighPassBilinear = 15,  ///< 1 minus type 14
  };
  static constexpr int Count = 16;
  /// Values 12 to 15 have no name; the lookup covers the first 12 entries only.
  static constexpr int NamedCount = 12;
  /// What ParseString gives for an empty or unknown text.
  static constexpr Enum Fallback = Peak;
  static char const* const Names[12];
  /// The value named by `text` (whole text, letters A to Z in any case), else Fallback. [any thread]
  static Enum ParseString(MStringT<60> const& text);

  /// True for the types that use the gain argument (0 to 3); false for every other value.
  static constexpr bool HasGain(int type) noexcept { return type >= 0 && type <= 3; }
  /// Whether Q is given in percent: no type is.
  static constexpr bool IsQPercentual(int) noexcept { return false; }

  /// The editors' icons of the twelve named types: empty bitmaps made at load, freed at exit. Defined by the GUI
  /// (gui/bitmaps/MFilterTypeImages.cpp), which draws them; nothing below the GUI reads them.
  static MBitmap Images[12];
};

/// The filter types of the state-variable filter. Only its editors' icons live here so far: five empty bitmaps made
/// at load, after `MFilterType::Images`, and destroyed before them at exit (defined by the GUI, as those are).
struct MFilterSVFType
{
  static MBitmap Images[5];
};

/// One Butterworth cascade: `Count` second-order sections and their Q values, descending; unused slots are 0.
struct MHigherOrderFilterDefinition
{
  std::int32_t Count;
  double Q[10];
};

/// Entry k (0 to 9): the low- or high-pass of order 2(k + 1) as k + 1 sections of type "LowPass" or "HighPass" at
/// one frequency, Q_i = 1 / (2·cos((2i − 1)·π / (4n))) for i = n down to 1, rounded to 10 decimal places.
extern MHigherOrderFilterDefinition const MHigherOrderFilterDefinitions[10];

/// Running state of one section on one channel: y[n−1], x[n−1], y[n−2], x[n−2], in the order of the coefficients
/// `A1`, `B1`, `A2`, `B2` that weigh them. Zero is silence; the owner zero-fills it to reset the section.
///
/// In a chain processed in pairs, the two states of a pair hold the fourth-order section's history instead:
/// first.X1, first.X2, second.X1, second.X2 = x[n−1] … x[n−4] and first.Y1, first.Y2, second.Y1, second.Y2 =
/// y[n−1] … y[n−4].
struct MFilterState
{
  double Y1 = 0; ///< y[n−1]
  double X1 = 0; ///< x[n−1]
  double Y2 = 0; ///< y[n−2]
  double X2 = 0; ///< x[n−2]
};

/// History of a fourth-order section: x[n−1] … x[n−4], then y[n−1] … y[n−4].
struct MFilterOrder4State
{
  double X1 = 0, X2 = 0, X3 = 0, X4 = 0;
  double Y1 = 0, Y2 = 0, Y3 = 0, Y4 = 0;
};

/// The product of two biquads of a chain: y[n] = B0·x[n] + … + B4·x[n−4] + A1·y[n−1] + … + A4·y[n−4] (the `A`
/// are the negated normalised denominator coefficients, so they are added). Owned by the first filter of its pair
/// (`MFilter::Order4`); the kernels fill it and read it.
struct MFilterOrder4
{
  double B0 = 0, B1 = 0, B2 = 0, B3 = 0, B4 = 0;
  double A1 = 0, A2 = 0, A3 = 0, A4 = 0;
  bool Changed = false;              ///< coefficients recomputed since the block vectors were last filled
  double ArrayStorage[52] = {};      ///< room for the 48 block coefficients at a 32-byte boundary
  double* Arrays = nullptr;          ///< the first 32-byte boundary inside `ArrayStorage` once filled
  MPlatform::SpinWord ArraysLock{0}; ///< held by the wide block kernels around the test and refresh of `Arrays`

  MFilterOrder4() = default;
  MFilterOrder4(MFilterOrder4 const&) = delete;
  MFilterOrder4& operator=(MFilterOrder4 const&) = delete;
};
static_assert(sizeof(MFilterOrder4) == 512);

/// One filter section: y[n] = B0·x[n] + B1·x[n−1] + B2·x[n−2] + A1·y[n−1] + A2·y[n−2], in double precision.
/// A new section is all zeros (type 0, no coefficients, no derived data) and becomes usable after `Initialize`.
class MFilter
{
public:
  double Gain = 0;              ///< gain in dB; stored by the second-order designs only
  double Frequency = 0;         ///< corner or centre frequency, Hz
  double SampleRate = 0;        ///< sample rate the coefficients are designed for, Hz
  double Q = 0;                 ///< quality factor; ignored by the first-order types
  double B0 = 0;                ///< b0 / a0, weight of x[n]
  double A1 = 0;                ///< −a1 / a0, weight of y[n−1]
  double B1 = 0;                ///< b1 / a0, weight of x[n−1]
  double A2 = 0;                ///< −a2 / a0, weight of y[n−2]; 0 for first-order types
  double B2 = 0;                ///< b2 / a0, weight of x[n−2]; 0 for first-order types
  bool Changed = false;         ///< set by every coefficient computation; cleared when the kernels refresh `Arrays`
  bool AllowOrder4 = false;     ///< on the first section of a chain: the chain kernels may fuse pairs (owner's choice)
  std::int32_t Type = 0;        ///< the `MFilterType::Enum` value
  double CosOmega = 0;          ///< cos ω of the last second-order design
  double Alpha = 0;             ///< sin ω / (2·Q) of the last second-order design
  double Omega = 0;             ///< 2π·`Frequency` / `SampleRate`, radians per sample
  double ArrayStorage[28] = {}; ///< room for the kernels' 24 precomputed doubles at a 32-byte boundary
  double* Arrays = nullptr;     ///< the first 32-byte boundary inside `ArrayStorage` once filled, else stale
  MFilterOrder4* Order4 = nullptr; ///< owned fourth-order section of this filter and the next one of its chain

  MFilter() = default;

  /// Copies the settings and coefficients (`AllowOrder4` included). The copy owns no fourth-order section and has
  /// no derived data yet (`Changed` is set): sharing either with the source would free the section twice or read
  /// the source's storage. [owner's thread] Never allocates.
  MFilter(MFilter const& other) noexcept;
  /// As the copy constructor; frees this filter's own fourth-order section first, so a chain copied into may need
  /// MFilterPrepareOrder4Chain again. [set-up / main thread]
  MFilter& operator=(MFilter const& other) noexcept;
  /// Frees the fourth-order section. [set-up / main thread]
  ~MFilter();

  /// The bytes may move: `Order4` moves with its owner, and the kernels treat an `Arrays` that does not point into
  /// the filter's own storage as stale and refill it.
  static constexpr bool Relocatable = true;

  /// Designs the section: stores `type`, `frequency`, `sampleRate`, `q` and ω = `frequency`·2π / `sampleRate`,
  /// then computes the coefficients of the type and sets `Changed`. First-order types (6, 7, 11 to 15) ignore
  /// `gain` and `q` and leave `Gain`, `CosOmega` and `Alpha` as they were; every other value stores `CosOmega`,
  /// `Alpha` and `Gain` and continues with `InitializeWithMultiplier(10^(gain/40))`.
  /// Throws MException "Invalid filter type." (code 2) for a type outside 0 to 15, after storing the design fields
  /// and setting `Changed`; the coefficients keep their previous values. [thread that processes the section]
  /// No allocation (except for the exception).
  void Initialize(MFilterType::Enum type, double gain, double frequency, double sampleRate, double q);

  /// Recomputes the coefficients of a second-order type from the stored `CosOmega`, `Alpha`, `Q` and `Omega` with
  /// a new amplitude multiplier (10^(gain/40) for the gain types), and sets `Changed`. Throws MException "Invalid
  /// filter type." (code 2), after setting `Changed`, for a type outside 0 to 10 or a type 6 or 7.
  /// [thread that processes the section]
  void InitializeWithMultiplier(double multiplier);

  /// Makes the fourth-order section of this filter and `second` (the next one of its chain) current and returns it:
  /// nothing to do when neither filter changed and the section exists; otherwise the section is created when
  /// missing (zero-filled, and then both states, where given, are zero-filled too, because their meaning changes),
  /// each changed or stale filter's arrays are refilled (which clears its `Changed`), and the section is recomputed.
  /// [set-up / main thread] Allocates the section the first time.
  MFilterOrder4* InitializeFilterOrder4Optimization(MFilter& second, MFilterState* firstState,
                                                    MFilterState* secondState);
};

/// Prepares a chain for processing in pairs: when the first filter has `AllowOrder4` set, creates or recomputes the
/// fourth-order section of every pair (0, 1), (2, 3), … (`InitializeFilterOrder4Optimization`; a new section
/// zero-fills both states of its pair). Owners call it after setting `AllowOrder4` and after building or
/// rebuilding a chain, so that the kernels never allocate: a pair the kernels find without a section runs as two
/// biquads. `states` may be null (no state is touched then). [set-up / main thread] Allocates.
void MFilterPrepareOrder4Chain(MFilter* filters, MFilterState* states, int filterCount);
/// As above, for chains held as arrays of pointers (`states` null, or an array of `filterCount` pointers).
void MFilterPrepareOrder4Chain(MFilter* const* filters, MFilterState* const* states, int filterCount);
