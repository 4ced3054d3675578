#pragma once

// Memoryless waveshaper: seven saturation curves (four soft, three clipping), an optional linear region below a
// threshold, a folding form of two curves, optional first-order antiderivative anti-aliasing, output normalisation
// and a wet/dry rule with an even-order (asymmetric) term.
//
// `MSaturation::Initialize` chooses, once per change of settings, the per-sample and per-block operations for the
// combination; processing then calls them through the slots without branching on the mode. Audio goes through
// `ProcessSamplesFn`, a vectorised kernel; the scalar operations here define the curves the kernels compute.

#include "audio/kernels/MSaturationKernelTypes.h"

#include <atomic>
#include <cstdint>

/// Per-channel running state of the anti-aliased forms; the other forms ignore it. The owner keeps one per channel,
/// zero-filled when channels are (re)allocated. One state must not be used by two calls at once.
struct MSaturationState
{
  double PrevInput = 0;    ///< scaled input u of the previous sample
  double PrevIntegral = 0; ///< antiderivative at PrevInput
  double PrevOutput = 0;   ///< mean curve value (quotient) of the previous sample
};

/// Saturation settings and curve operations. Kernels read the fields below by value; only `Initialize` (and the
/// owner, for `Mix` and `Asymmetry`) writes them. Field order is part of the kernels' contract.
class MSaturationBase
{
public:
  /// Per-sample operation: (state, x) → y. The state is touched by the anti-aliased forms only.
  using SampleFunction = float (MSaturationBase::*)(MSaturationState& state, float x) const;
  /// Per-block scalar operation: (state, input, output, count); output may equal input.
  using BlockFunction = void (MSaturationBase::*)(MSaturationState& state, float const* input, float* output,
                                                  int count) const;

  float Mix = 1.0f;         ///< wet amount of the mixing rule; set by the owner
  float Threshold = 0.0f;   ///< input level below which the curve is linear
  float Asymmetry = 0.0f;   ///< weight of the even-order term of the mixing rule; set by the owner
  std::int32_t Type = -1;   ///< type of the last `Initialize`; -1 forces the first one to run
  char AntiAliasActive = 1; ///< the anti-aliased forms were selected
  char Normalize = 1;       ///< the normalise argument of the last `Initialize`
  float CurveTop = 0.0f;    ///< the curve's own value at input magnitude 1 (before `OutputScale`)
  float OutputScale = 0.0f; ///< factor on every curve value
  float ClipValue = 0.0f;   ///< output magnitude for inputs of magnitude 1 or more (limiting forms)
  float InScale = 0.0f;     ///< input scale of the curve formula
  float OutScale = 0.0f;    ///< output scale of the curve formula
  float FoldScale = 0.0f;   ///< 1 / (1 - threshold), at most 100000; used by the folding forms with a threshold

  /// @name Curves
  /// Each curve in three forms: `_NoState` is the bare curve of one argument (no sign handling, no `OutputScale`,
  /// no threshold offset); the plain form gives the same value and ignores the state; the `AA` form is one
  /// anti-aliasing step (double precision, updates the state) and returns the mean curve value between the
  /// previous and the current input, in the curve's natural units (without `OutScale`).
  /// [any thread] No allocation; the plain forms are pure. Single precision except the `AA` forms.
  ///@{
  float ProcessSoft1_NoState(float x) const;
  float ProcessSoft2_NoState(float x) const;
  float ProcessSoft3_NoState(float x) const;
  float ProcessSoft4_NoState(float x) const;
  float ProcessClip1_NoState(float x) const;
  float ProcessClip2_NoState(float x) const;
  float ProcessClip3_NoState(float x) const;

  float ProcessSoft1(MSaturationState& state, float x) const;
  float ProcessSoft2(MSaturationState& state, float x) const;
  float ProcessSoft3(MSaturationState& state, float x) const;
  float ProcessSoft4(MSaturationState& state, float x) const;
  float ProcessClip1(MSaturationState& state, float x) const;
  float ProcessClip2(MSaturationState& state, float x) const;
  float ProcessClip3(MSaturationState& state, float x) const;

  float ProcessSoft1AA(MSaturationState& state, float x) const;
  float ProcessSoft2AA(MSaturationState& state, float x) const;
  float ProcessSoft3AA(MSaturationState& state, float x) const;
  float ProcessSoft4AA(MSaturationState& state, float x) const;
  float ProcessClip1AA(MSaturationState& state, float x) const;
  float ProcessClip2AA(MSaturationState& state, float x) const;
  float ProcessClip3AA(MSaturationState& state, float x) const;
  ///@}

  /// Per-sample rule around a curve: linear region, clip value or fold, sign, then the mixing rule
  /// y = x + Mix·((s - x) + Asymmetry·min(|s - x|, |s|)²). With `antiAlias` the curve is an `AA` step and the
  /// threshold flag has no effect. Instances are taken by `MSaturation::Initialize`. [audio thread]
  template<bool antiAlias, bool withThreshold, bool withFold, SampleFunction curve>
  float ProcessSampleT(MSaturationState& state, float x) const;

  /// The per-sample rule over a block (output may equal input). The anti-aliased instances evaluate the plain
  /// curve on the signed input, without clip value or sign handling. [audio thread]
  template<bool antiAlias, bool withThreshold, bool withFold, SampleFunction curve>
  void ProcessSamplesDirectT(MSaturationState& state, float const* input, float* output, int count) const;

  /// Returns x: the per-sample operation of a disabled saturation.
  float ProcessSampleDisabled(MSaturationState& state, float x) const;
  /// Copies input to output when they differ and count > 0: the block operation of a disabled saturation.
  void ProcessSamplesDisabled(MSaturationState& state, float const* input, float* output, int count) const;
};

/// Block function of a disabled saturation: copies input to output unless they are the same array or count ≤ 0.
void MSaturationProcessSamplesDisabled(MSaturation const& saturation, MSaturationState& state, float const* input,
                                       float* output, int count);

/// A saturation with its selected operations. Construct, set `Mix` and `Asymmetry` as needed, call `Initialize`
/// (owners call `Initialize(0, 0, 1, 0)` at once), then process with `ProcessSamplesFn`.
///
/// Until the first `Initialize` that selects a curve, every slot holds the disabled (pass-through) operation, so
/// no slot is ever null.
///
/// Threads: `Initialize` rewrites the slots and settings, so the owner calls it on the processing thread or under
/// its processing lock, never while a block runs on the same saturation. Several channels may process with one
/// saturation at once, each with its own `MSaturationState`.
class MSaturation : public MSaturationBase
{
public:
  SampleFunction ProcessSampleFn = &MSaturationBase::ProcessSampleDisabled;                ///< per-sample rule
  SampleFunction CurveFn = &MSaturationBase::ProcessSampleDisabled;                        ///< the bare or `AA` curve
  BlockFunction ProcessSamplesDirectFn = &MSaturationBase::ProcessSamplesDisabled;         ///< scalar block rule
  MSaturationProcessSamplesFunction ProcessSamplesFn = &MSaturationProcessSamplesDisabled; ///< vectorised block

  /// Selects curve, scales and operations.
  /// - `type`: 0 Soft1, 1 Soft2, 2 Soft3, 3 Soft4, 4 Clip1, 5 Clip2, 6 Clip3, 7 Soft2 folding, 8 Clip3 folding;
  ///   any other value disables the saturation (pass-through).
  /// - `amount`: threshold of the linear region; counts only above 1e-8.
  /// - `normalize`: non-zero scales the curve to reach 1 at input magnitude 1.
  /// - `antiAlias`: asks for the anti-aliased forms; granted only without threshold, for types below 7 and while
  ///   `MSaturation::AntialiasingAllowed` is on.
  /// Returns at once, changing nothing, when type, granted anti-aliasing and `normalize` are unchanged and the
  /// threshold moved by less than 1e-10, so owners may call it once per block.
  /// [processing thread] No allocation, no locks; reads the kernel selection once per change.
  void Initialize(int type, double amount, char normalize, char antiAlias);

  /// The library-wide switch: saturations may use their anti-aliased forms (1, the value at load) or never do (0).
  /// The GUI's drawing settings save and set it (MWindows::SaturationAntialiasing names the same byte); a change
  /// reaches each saturation at its next reconfiguration. Relaxed atomic byte: one independent value. [any thread]
  static std::atomic<char> AntialiasingAllowed;
  static_assert(std::atomic<char>::is_always_lock_free);
};
