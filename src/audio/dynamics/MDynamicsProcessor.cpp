/*
 * Turns detection signals into gains and multiplies them into the channels. Initialize folds the
 * settings into a few factors and moves the curve's points into the coordinates of the chosen
 * mode; the block path and the single-value functions both rely on that match. ProcessChannels
 * mixes the detection signals by link into one scratch array, ProcessSamples replaces that array
 * with gains in place, and ApplyAmount stores the gain report and blends in the dry share. Factors
 * and curve cursors are shared by the channels, while running levels and reports live in the
 * caller's states.
 */
#include "audio/dynamics/MDynamicsProcessor.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MScratchArray.h"
#include "audio/scratch/MTemp.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- Report arrays -----------------------------------------------------------------------------------------------

void MDynamicsReportArray::Reserve(int n)
{
  if (n <= m_capacity)
    return;
  int const wanted = n < 3 ? n : int(std::bit_ceil(unsigned(n)));
  // A failed realloc leaves the old block valid, so both members are assigned only after the
  // check. On success the old entries are kept, but the block may move: pointers taken from
  // GetData earlier must be fetched again.
  void* block = std::realloc(m_data, sizeof(float) * std::size_t(wanted));
  if (!block)
    throw std::bad_alloc();
  m_data = static_cast<float*>(block);
  m_capacity = wanted;
}

void MDynamicsReportArray::SetLength(int n)
{
  n = std::max(n, 0);
  Reserve(n);
  // Set last, so a throwing Reserve leaves the old length. Entries beyond the old length are not
  // initialized; the caller has to fill them.
  m_length = n;
}

void MDynamicsReportArray::Release() noexcept
{
  // free accepts null, so releasing twice, or before the first SetLength, is harmless.
  std::free(m_data);
  m_data = nullptr;
  m_capacity = m_length = 0;
}

void MDynamicsProcessor::State::Clear() noexcept
{
  detector = envelope = blockPeak = attackCoefficient = releaseCoefficient = releaseTime = 0.0;
  updateCounter = 0;
  lowestEnvelope = -1.0;
  rms.Clear();
  hold.SetWindowSize(1, true);
  levelBuffer.Release();
  gainBuffer.Release();
}

void MDynamicsProcessor::Settings::ResetForReuse() noexcept
{
  // Assigning through a base reference replaces only that base's values. Assigning a whole new
  // Settings would also replace the two envelopes and lose their point storage.
  static_cast<MDynamicsProcessorFollower::Settings&>(*this) = MDynamicsProcessorFollower::Settings{};
  MDynamicsProcessorFollower::Settings::InitDefaults();
  static_cast<GainSettings&>(*this) = GainSettings{};
  // Initialize's logarithmic form widens the rectangle; the next curve starts from a new envelope's (0 … 1).
  for (MEnvelope* shape : {&Shape, &DisplayShape})
  {
    shape->SetRange(0.0, 1.0, 0.0, 1.0);
  }
}

// ---- Single-value gains ------------------------------------------------------------------------------------------

namespace
{
  double LinearGain(MEnvelopeComputer& curve, double x) noexcept
  {
    return curve.GetTwoWay(x) / x;
  }

  // Here x is the linear level, while the curve's points already hold square roots. A point (0.25,
  // 0.16) is stored as (0.5, 0.4): x = 0.25 looks up 0.5, gets 0.4, squares it to 0.16 and returns
  // the gain 0.64.
  double SquaredGain(MEnvelopeComputer& curve, double x) noexcept
  {
    double const y = curve.GetTwoWay(std::sqrt(x));
    return y * y / x;
  }

  double LogarithmicGain(MEnvelopeComputer& curve, double x) noexcept
  {
    // Near silence the logarithm and the quotient lose meaning, or are undefined at 0, so the gain
    // is 1.
    if (x <= 1e-10)
      return 1.0;
    return std::exp(curve.GetTwoWay(std::log(x))) / x;
  }
}

double MDynamicsProcessor::MShapeProcessor::Linear(Params& params, double x) noexcept
{
  return LinearGain(params.processing, x);
}

double MDynamicsProcessor::MShapeProcessor::Squared(Params& params, double x) noexcept
{
  return SquaredGain(params.processing, x);
}

double MDynamicsProcessor::MShapeProcessor::Logarithmic(Params& params, double x) noexcept
{
  return LogarithmicGain(params.processing, x);
}

double MDynamicsProcessor::MShapeProcessor::LinearShow(Params& params, double x) noexcept
{
  return LinearGain(params.display, x);
}

double MDynamicsProcessor::MShapeProcessor::SquaredShow(Params& params, double x) noexcept
{
  return SquaredGain(params.display, x);
}

double MDynamicsProcessor::MShapeProcessor::LogarithmicShow(Params& params, double x) noexcept
{
  return LogarithmicGain(params.display, x);
}

// ---- Set-up ------------------------------------------------------------------------------------------------------

namespace
{
  void ToLogarithms(MEnvelope& shape)
  {
    for (int i = 0; i < shape.GetCount(); ++i)
    {
      MEnvelopeItem& p = shape.GetPoint(i);
      // The floor gives a zero level a finite coordinate, ln(1e-30) ≈ −69.1, well inside the ±690
      // rectangle set below.
      p.x = std::log(std::max(p.x, 1e-30));
      p.y = std::log(std::max(p.y, 1e-30));
    }
    shape.SetRange(-690.0, 690.0, -690.0, 690.0);
    shape.Repair();
  }

  void ToSquareRoots(MEnvelope& shape)
  {
    for (int i = 0; i < shape.GetCount(); ++i)
    {
      MEnvelopeItem& p = shape.GetPoint(i);
      p.x = std::sqrt(p.x);
      p.y = std::sqrt(p.y);
    }
  }
}

void MDynamicsProcessor::Initialize(Settings& settings)
{
  MDynamicsProcessorFollower::Initialize(settings);
  amount = settings.Amount;
  dryGain = 1.0 - settings.Amount;
  inputGain = settings.InputGain;
  outputGain = settings.OutputGain;
  if (settings.AutoMakeup > 1e-8 && settings.Shape.GetCount() > 0)
  {
    // Has to be read before the switch below converts the points, while the curve is still linear.
    // It is the output level for an input of 1.
    double const s = settings.Shape.Get(1.0);
    // Blends between no make-up and the full 1/s. With s = 0.5, a share of 1 gives a factor of 2
    // and a share of 0.5 gives 0.5/0.5 + 1 − 0.5 = 1.5. The floor under s bounds the factor when
    // the curve is almost silent at the top.
    outputGain *= settings.AutoMakeup / std::max(s, 1e-5) + 1.0 - settings.AutoMakeup;
  }
  double const g = settings.InputGain * settings.GainFactor * outputGain;
  // The factor applied to a channel becomes wetGain · gain + dryGain. With Amount 0.5, g = 2 and a
  // computed gain of 0.25 that is 0.25 + 0.5 = 0.75. The gains in g and the inversion touch only
  // the wet share.
  wetGain = settings.Invert ? -(settings.Amount * g) : settings.Amount * g;
  inverseGain = 1.0 / g;

  // The mode, the two function pointers and the coordinates of the points must change together:
  // ProcessSamples branches on shapeMode, single-value callers go through the pointers, and both
  // read the same converted curve.
  shapeMode = settings.ShapeMode;
  switch (settings.ShapeMode)
  {
  case ShapeMode::Logarithmic:
    shapeFunction = &MShapeProcessor::Logarithmic;
    displayFunction = &MShapeProcessor::LogarithmicShow;
    ToLogarithms(settings.Shape);
    if (settings.UseDisplayShape)
      ToLogarithms(settings.DisplayShape);
    break;
  case ShapeMode::Squared:
    shapeFunction = &MShapeProcessor::Squared;
    displayFunction = &MShapeProcessor::SquaredShow;
    ToSquareRoots(settings.Shape);
    if (settings.UseDisplayShape)
      ToSquareRoots(settings.DisplayShape);
    break;
  default:
    shapeFunction = &MShapeProcessor::Linear;
    displayFunction = &MShapeProcessor::LinearShow;
    break;
  }
  shapeParams.processing.Initialize(settings.Shape, 0, 1);
  if (settings.UseDisplayShape)
  {
    // An empty display shape had no points to convert above and now receives the already converted
    // Shape, so its points are not converted twice.
    if (settings.DisplayShape.GetCount() == 0)
      settings.DisplayShape = settings.Shape;
    shapeParams.display.Initialize(settings.DisplayShape, 0, 0);
  }
}

void MDynamicsProcessor::Reserve(State& state, int maxBlock)
{
  if (maxBlock <= 0)
    return;
  state.levelBuffer.Reserve(maxBlock);
  state.gainBuffer.Reserve(maxBlock);
  // Scratch held at once above the stack's 1024 samples: the channel mix, and the follower's logarithms or the
  // curve values (one after the other).
  MReserveScratchRange(int(sizeof(float)) * 1025, int(sizeof(float)) * maxBlock, 2);
}

// ---- Processing --------------------------------------------------------------------------------------------------

void MDynamicsProcessor::ProcessSamples(State& state, float* x, int n)
{
  if (n <= 0)
    return;
  MScratchArrayT<float> scratch(n);
  float* p = scratch.Get();
  MEnvelopeComputer& curve = shapeParams.processing;
  // A level report rules this path out, because x then holds logarithms and never the level that
  // the report stores.
  if (useFollower && shapeMode == ShapeMode::Logarithmic && !levelReport)
  {
    // The follower's log envelope L = ln(level + 1e-15) straight into the curve, the gain e^(curve(L) − L): no
    // exponential of the envelope, logarithm of its float or divide (within a few units in the last place of
    // e^curve(L) / level).
    ProcessFollowerLogs(state, x, n);
    curve.GetByIndices(p, x, n);
    for (int i = 0; i < n; ++i)
      p[i] -= x[i];
    MFollower_Exp_FloatPtr(p, x, n);
    ApplyAmount(state, x, n);
    return;
  }
  if (useFollower)
    ProcessFollower(state, x, n);
  else
  {
    for (int i = 0; i < n; ++i)
      x[i] = x[i] < 1e-15f ? 1e-15f : x[i];
    // Stands in for the follower's running level, so code that reads the envelope, such as a tail
    // test, also works without the follower.
    state.envelope = x[n - 1];
  }
  if (levelReport)
  {
    // Copied now because x is offset and then overwritten with gains below.
    state.levelBuffer.SetLength(n);
    std::memcpy(state.levelBuffer.GetData(), x, sizeof(float) * std::size_t(n));
  }

  // Keeps the divisor above 0 in silence, where 0/0 would give NaN. From here x stays untouched as
  // the divisor while p carries the curve's output.
  for (int i = 0; i < n; ++i)
    x[i] += 1e-15f;
  switch (shapeMode)
  {
  case ShapeMode::Squared:
    MVectorDSP::SquareRoot(x, p, n);
    curve.GetByIndices(p, p, n);
    MVectorDSP::Square(p, p, n);
    break;
  case ShapeMode::Logarithmic:
    MFollower_OffsetLog_FloatPtr(x, p, n, 0.0f);
    curve.GetByIndices(p, p, n);
    MFollower_Exp_FloatPtr(p, p, n);
    break;
  default:
    curve.GetByIndices(p, x, n);
    break;
  }
  MVectorDSP::Divide(p, x, x, n);
  ApplyAmount(state, x, n);
}

void MDynamicsProcessor::ApplyAmount(State& state, float* x, int n)
{
  // Must precede the scaling in place below. With amount 0.5 and a computed gain of 0.25 the
  // report holds 0.125 + 0.5 = 0.625, whatever the output gain.
  if (gainReport)
  {
    state.gainBuffer.SetLength(n);
    MArray_MultiplyThenAdd_FloatPtr(state.gainBuffer.GetData(), x, n, float(amount), float(dryGain));
  }
  MArray_MultiplyThenAdd_FloatPtr(x, x, n, float(wetGain), float(dryGain));
}

void MDynamicsProcessor::ProcessScratch(State& state, float* d, float** out, int c, int n, bool gainOnly)
{
  // Turns d from detection signal into gains. Without gainOnly, out[c] must already hold the
  // signal they multiply.
  ProcessSamples(state, d, n);
  if (gainOnly)
    std::memcpy(out[c], d, sizeof(float) * std::size_t(n));
  else
    MArray_MultiplyArraysMul_FloatPtr(out[c], out[c], d, n, 1.0f);
}

void MDynamicsProcessor::ProcessChannels(float** detection, float** out, int n, int channels, State** states,
                                         double link, bool gainOnly)
{
  if (n <= 0 || channels < 1)
    return;
  MScratchArrayT<float> scratch(n);
  float* d = scratch.Get();
  double const k = inputGain;

  if (std::fabs(link - 1.0) < 1e-10)
  {
    // With the follower the channels' powers are averaged, without it their levels. For 0.6 and
    // 0.8 at k = 1 that is (0.36 + 0.64)/2 = 0.5 in power, or 0.7 in level.
    if (useFollower)
      MArray_SumSquaresAndMultiply_FloatPtr(d, detection, channels, n, float(k * k / channels));
    else
    {
      std::memcpy(d, detection[0], sizeof(float) * std::size_t(n));
      for (int c = 1; c < channels; ++c)
        MArray_MultiplyAdd_FloatPtr(d, detection[c], n, 1.0f);
      MVectorDSP::ScalarMultiply(d, float(k / channels), d, n);
    }
    ProcessSamples(*states[0], d, n);
    // Only states[0] was run, so only its report arrays belong to this block.
    reportChannels = 1;
    for (int c = 0; c < channels; ++c)
      if (gainOnly)
        std::memcpy(out[c], d, sizeof(float) * std::size_t(n));
      else
        MArray_MultiplyArraysMul_FloatPtr(out[c], out[c], d, n, 1.0f);
    return;
  }

  reportChannels = channels;
  // A single channel needs no mixing at any link, as its own weight would be 1 − link + link = 1.
  if (channels == 1 || std::fabs(link) < 1e-10)
  {
    for (int c = 0; c < channels; ++c)
    {
      if (useFollower)
        MArray_MultiplyArraysMul_FloatPtr(d, detection[c], detection[c], n, float(k * k));
      else
        MVectorDSP::ScalarMultiply(detection[c], float(k), d, n);
      ProcessScratch(*states[c], d, out, c, n, gainOnly);
    }
    return;
  }

  // Partly linked: each channel hears itself at 1 − link + link/channels and every other at link/channels.
  double const own = 1.0 - link + link / channels;
  // The weights add up to 1, so identical channels get the same level at any link. Two channels at
  // link 0.5 hear themselves at 0.75 and each other at 0.25.
  double const other = link / channels;
  for (int c = 0; c < channels; ++c)
  {
    if (useFollower)
    {
      // This call overwrites d, still holding the previous channel's gains, and the calls in the
      // loop add to it, so it has to come first.
      MArray_MultiplyArraysMul_FloatPtr(d, detection[c], detection[c], n, float(k * k * own));
      for (int j = 0; j < channels; ++j)
        if (j != c)
          MArray_MultiplyArraysMulAdd_FloatPtr(d, detection[j], detection[j], n, float(k * k * other));
    }
    else
    {
      MVectorDSP::ScalarMultiply(detection[c], float(k * own), d, n);
      for (int j = 0; j < channels; ++j)
        if (j != c)
          MArray_MultiplyAdd_FloatPtr(d, detection[j], n, float(k * other));
    }
    ProcessScratch(*states[c], d, out, c, n, gainOnly);
  }
}

void MDynamicsProcessor::GenerateNullReports(State& state, int n)
{
  // Replaces the last processed block's reports, which meters would otherwise go on showing.
  reportChannels = 1;
  if (levelReport)
  {
    state.levelBuffer.SetLength(n);
    MVectorDSP::Clear(state.levelBuffer.GetData(), n);
  }
  if (gainReport)
  {
    state.gainBuffer.SetLength(n);
    MVectorDSP::Fill(1.0f, state.gainBuffer.GetData(), n);
  }
}
