/*
 * Turns up to four rows of up to four sources each into the modulation of one parameter, as a
 * single value per block or as one value per sample. In both forms the first item of a row gives a
 * scaled base, the later items are blended into it by their operation, and the rows are summed,
 * passed through the output curve and multiplied by the depth. Analog drift is added after that.
 * Curves are guarded by locks which evaluation only tries to take, so a value passes through
 * uncurved while an edit holds the lock. Store saves sources by name, so the manager must know its
 * sources before anything is loaded.
 */
#include "plugin/modulation/MModulationProcessor.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MRandom.h"
#include "kernel/text/MStringFormatter.h"
#include "parameters/MParameterOwner.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "plugin/MPlugin.h"
#include "plugin/modulation/MModulationManager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

// The position in each table is the enum value, while the stored attribute is the text. A renamed
// entry would make settings stored under the old text load as the fallback.
char const* const MModulationProcessorOp::Names[Count] = {"Mul", "Add", "Sub", "Max", "Min"};
char const* const MModulationProcessorDomain::Names[Count] = {"Off", "Linear frequency"};

namespace
{
  char const* const DepthHelp =
      "<name>Depth</name> controls the overall modulation depth. You may think of it as the output volume for the "
      "modulator. It is processing the overall output after all sources and output transformation.";
  char const* const DriftHelp =
      "<name>Analog drift</name> controls the analog drift amount applied to this parameter. This feature randomly "
      "modulates the target parameter, each voice differently, making things unpredictable and moving, the same way "
      "the analog devices work. It's controlled mainly by the global amount available directly from the main "
      "plugin, but each parameter has it's own depth as well. Note that this feature will require additional CPU "
      "power.";

  /// Envelopes of up to this many points rebuild their computers without allocating.
  constexpr int ReservedPoints = 64;

  // Row and item counts pass through this before they index the 4 by 4 items, so a negative or
  // oversized count cannot reach past the arrays.
  int LimitCount(int count) noexcept { return std::clamp(count, 0, 4); }

  /// One step of the voice's generator: u in [0, 1). 4294967295 counts as 0.
  double DrawVoice(MVoiceInfo const& voice) noexcept
  {
    // Advances the generator held by the voice although the voice is passed as const. Each call
    // therefore changes what later draws of the same voice return.
    voice.Random = MRand::Step(voice.Random);
    std::uint32_t w = std::uint32_t(voice.Random >> 16);
    if (w == 4294967295u)
      w = 0;
    return double(w) * 2.3283064370807974e-10;
  }

  /// The index of `text` among `names` ignoring letter case, or `fallback`.
  int IndexOfName(MStringT<60> const& text, char const* const* names, int count, int fallback)
  {
    for (int i = 0; i < count; ++i)
    {
      // CompareStrings looks at only as many characters as the name has, so the lengths are
      // compared too; otherwise "Multiply" would match "Mul". Missing or unknown text ends at the
      // fallback.
      MStringT<60> name(names[i]);
      if (name.GetLength() == text.GetLength() &&
          MStringT<60>::CompareStrings(text, 0, name, 0, name.GetLength()) == 0)
        return i;
    }
    return fallback;
  }

  MStringT<60> Numbered(char const* base, int number)
  {
    MStringT<60> name(base);
    name << MStringT<60>(MStringFormatter("{0}").arg(number).GetString());
    return name;
  }

  void MakeDefaultLine(MEnvelope& envelope)
  {
    // Keeps the envelope's own X range and widens Y to −1..1, since an output can be negative once
    // a row is bipolar or its amount is below zero.
    envelope.SetRange(envelope.MinX, envelope.MaxX, -1.0, 1.0);
    envelope.AddEnvelopePoints(0.0, 1.0);
  }

  /// Scratch of `count` floats per buffer: on the stack up to StackSamples, else one MTemp block (from the pools
  /// ReserveScratch filled). Null when no memory could be had.
  class ScratchFloats
  {
  public:
    // The caller's stack array must hold StackSamples floats for each buffer and outlive this
    // object. Buffers are packed by count rather than by StackSamples: with a count of 64, buffer
    // 1 starts at float 64.
    ScratchFloats(float* stack, int count, int buffers) noexcept
    {
      if (count <= MModulationProcessor::StackSamples)
      {
        m_data = stack;
        return;
      }
      // The constructor is noexcept, so a failed allocation has to end here; Get then returns null
      // and the callers test for that.
      try
      {
        m_temp.emplace(int(sizeof(float)) * count * buffers);
        m_data = m_temp->Take<float>(count * buffers);
      }
      catch (...)
      {
        m_data = nullptr;
      }
    }
    float* Get(int index, int count) const noexcept
    {
      return m_data ? m_data + std::ptrdiff_t(index) * count : nullptr;
    }

  private:
    std::optional<MTemp> m_temp;
    float* m_data = nullptr;
  };
} // namespace

// ---- Depth value -----------------------------------------------------------------------------------------------

MStringT<60> MValueModulationProcessorDepth::GetRatioText(double ratio) const
{
  // Shows the depth and the furthest value the target reaches from its edited position. A ratio of
  // 0.75 is a depth of 0.5, or 50%; with the target at 0.7 the sum is 1.2, which shows as 0.2 when
  // circular and as 1 otherwise.
  double const depth = 2.0 * ratio - 1.0;
  double m = (Target ? Target->GetParameterEdited() : 0.0) + depth;
  if (Processor && Processor->Circular)
    m -= std::floor(m);
  m = std::clamp(m, 0.0, 1.0);
  MStringT<60> target = Target ? Target->GetParameterValueTextFrom01(m) : MStringT<60>();
  return MStringFormatter("{0.2}% , max {1}").arg(depth * 100.0).arg(target).GetString();
}

double MValueModulationProcessorDepth::ParseRatioText(MStringT<60> const& text) const
{
  // The inverse of the percentage in GetRatioText: 50 gives 50 * 0.005 + 0.5 = 0.75, which is a
  // depth of 0.5 again.
  return text.GetDouble() * 0.005 + 0.5;
}

// ---- Items -----------------------------------------------------------------------------------------------------

double MModulationProcessorData::Item::TransformValue(double value) noexcept
{
  // Inversion comes before the curve, so the curve sees 0.8 for an inverted 0.2. Each early return
  // below still hands back the inverted value.
  if (invert)
    value = 1.0 - value;
  if (!TransformationEnabled)
    return value;
  // The editor holds the lock only around an edit; the audio thread never waits for it.
  MTryLocker locker(Lock, 0);
  // The flag is tested again because it may have changed between the first, unlocked test and
  // taking the lock. The two pointers may be used only while the lock is held, as Clear and
  // loading release them under it.
  if (!locker.Held() || !TransformationEnabled || !Transformation || !Computer)
    return value;
  // Rebuilding the computer may allocate for a curve with more than ReservedPoints points. An
  // exception leaving this noexcept function would end the process, so a failure falls back to the
  // uncurved value.
  try
  {
    Computer->Initialize(*Transformation, 0, 0);
    return Computer->Get(value);
  }
  catch (...)
  {
    return value;
  }
}

void MModulationProcessorData::Item::TransformValues(float* dst, float const* src, int count) noexcept
{
  if (count <= 0)
    return;
  // Fills dst before the curve is considered, so that the returns below leave usable values in it.
  // dst may be the same buffer as src.
  if (invert)
    MArray_SubtractFrom_FloatPtr(dst, src, count, 1.0f);
  else if (dst != src)
    MPerformancePrimitives::Copy(src, dst, count);
  if (!TransformationEnabled)
    return;
  MTryLocker locker(Lock, 0);
  if (!locker.Held() || !TransformationEnabled || !Transformation || !Computer)
    return;
  try
  {
    Computer->Initialize(*Transformation, 0, 0);
    Computer->GetByIndices(dst, dst, count);
  }
  catch (...)
  {
  }
}

void MModulationProcessorData::Item::CreateTransformation()
{
  if (Transformation)
    return;
  // StoreRows calls this while it already holds the item's lock, so the lock has to be one that
  // the same thread can take again.
  MLockerT<1> locker(Lock);
  auto envelope = std::make_unique<MEnvelope>();
  envelope->Lock = &Lock;
  MakeDefaultLine(*envelope);
  // The computer comes with the envelope, so evaluation never allocates it.
  auto computer = std::make_unique<MEnvelopeComputer>();
  computer->Reserve(ReservedPoints);
  computer->Initialize(*envelope, 0, 0);
  // Both members are set only after everything that can throw is done, so a failed allocation
  // leaves the item without a curve instead of with half of one.
  Transformation = std::move(envelope);
  Computer = std::move(computer);
}

void MModulationProcessorData::Item::Clear()
{
  src = -1;
  invert = false;
  op = MModulationProcessorOp::Mul;
  double const one = std::clamp(1.0, double(x.Value.GetMinimum()), double(x.Value.GetMaximum()));
  x.SetEditedAndProcessing(one);
  // Taken before the curve is released, so an evaluation that holds the lock finishes with its
  // computer and envelope intact.
  MLockerT<1> locker(Lock);
  TransformationEnabled = false;
  Computer.reset();
  Transformation.reset();
}

MModulationProcessorData::MModulationProcessorData()
    : Depth(std::in_place, MValueModulationProcessorDepth::Storage(0.0), -1.0, 1.0),
      AnalogDrift(std::in_place, MValueScaleSqrT<MValuePercents>::Storage(0.0), 0.0, 1.0)
{
}

// ---- Processor -------------------------------------------------------------------------------------------------

MModulationProcessor::MModulationProcessor(MModulationManager& manager, MParameterWithGUI& parameter, MPlugin* plugin)
    : m_manager(manager), m_parameter(parameter), m_plugin(plugin), m_data(std::make_unique<MModulationProcessorData>())
{
  MParameterOwner* owner = plugin;
  MStringT<60> section = parameter.GetParameterName(0);
  section << " mod  - ";
  MModulationProcessorData& data = *m_data;

  // Taken out of the family's storing before registering, so the owner's check of storage ids never sees them:
  // every processor of a plug-in has a "Depth" and an "Analog".
  data.Depth.SetFlag(MParameter::Storable, false);
  // Depth runs from −1 to 1, so its zero lies in the middle of the ratio range.
  data.Depth.Value.SetOriginRatio(0.5);
  // The depth's value keeps plain pointers to the parameter and to this processor for its text, so
  // neither may move or go away while the depth is in use.
  data.Depth.Value.Target = &parameter;
  data.Depth.Value.Processor = this;
  data.Depth.SetD(owner, "Depth", "Depth", DepthHelp);
  data.Depth.InsertSectionName(section);
  data.Depth.SetFlag(MParameter::Storable, false);
  data.Depth.SetFlag(MParameter::HostAutomatable, false);

  data.AnalogDrift.SetFlag(MParameter::Storable, false);
  data.AnalogDrift.SetD(owner, "Analog drift", "Analog", DriftHelp);
  data.AnalogDrift.InsertSectionName(section);
  data.AnalogDrift.SetFlag(MParameter::Storable, false);
  data.AnalogDrift.SetFlag(MParameter::HostAutomatable, false);

  for (int r = 0; r < MModulationProcessorData::RowCount; ++r)
    for (int c = 0; c < MModulationProcessorData::ItemCount; ++c)
    {
      MModulationAmountParameter& x = data.Rows[r][c].x;
      // The first item's amount scales the row and may turn it upside down, hence −1..1. The
      // amounts of later items say how far their operation is applied, hence 0..1. The origin
      // ratio set below marks the zero of each range: 0.5 and 0.
      x.Value.SetRange(c == 0 ? -1.0 : 0.0, 1.0);
      x.Value.SetDefaultValue(1.0);
      x.Value.SetValue(1.0);
      // Row letter, then column digit: r = 1 and c = 2 give "B3".
      char slot[3] = {char('A' + r), char('1' + c), 0};
      MStringT<60> name = section;
      name << MStringT<60>(slot);
      x.SetD(owner, MStringT<4>(name), "~", "");
      x.SetFlag(MParameter::Stepped, false);
      x.SetFlag(MParameter::HostAutomatable, false);
      x.Value.SetOriginRatio(c == 0 ? 0.5 : 0.0);
      x.Options |= 1;
    }

  OutputTransformation.Lock = &Lock;
  MakeDefaultLine(OutputTransformation);
  // Room is made here so that the first evaluation on the audio thread finds the computer ready.
  m_outputComputer.Reserve(ReservedPoints);
  m_outputComputer.Initialize(OutputTransformation, 0, 0);
}

MModulationProcessor::~MModulationProcessor() = default;

void MModulationProcessor::AddParametersToPlugin(MParameterRegistry& plugin, MStringT<60> const& section)
{
  plugin.AddParameter(m_data->Depth, section);
  plugin.AddParameter(m_data->AnalogDrift, section);
  for (auto& row : m_data->Rows)
    for (auto& item : row)
      plugin.AddParameter(item.x, section);
}

void MModulationProcessor::ReserveScratch(int samples)
{
  // Three buffers can be in use at once: one held by GenerateModulation and, during its call, two
  // more in GenerateModulationValues. Blocks of up to StackSamples use the stack and need no
  // reserve.
  if (samples > StackSamples)
    MTemp::Reserve(int(sizeof(float)) * samples * 3, 1);
}

bool MModulationProcessor::IsAnalogDriftEnabled() const noexcept
{
  // The parameter first: a processor whose drift is 0 never reads the manager.
  return double(m_data->AnalogDrift.GetProcessingValue()) > 1e-8 && m_manager.AnalogDrift &&
         !m_manager.ProcessingContext;
}

bool MModulationProcessor::IsConstantAlways() const noexcept
{
  // Decides without a voice, from the source flags and switches alone. Operations and curves are
  // not examined, because constant inputs give a constant result through them. Running drift or an
  // unset source rules constancy out.
  if (IsAnalogDriftEnabled())
    return false;
  int const rows = LimitCount(SourceCount);
  for (int i = 0; i < rows; ++i)
    for (int k = 0; k < LimitCount(RowItemCounts[i]); ++k)
    {
      int const index = m_data->Rows[i][k].src;
      if (index == -1)
        return false;
      MModulationSource const* source = m_manager.GetSource(index);
      // An index outside the list reads as a switched-off source.
      if (source && !(source->SourceFlags & MModulationSource::Constant) && !source->IsSwitchedOff())
        return false;
    }
  return true;
}

void MModulationProcessor::SetDefaultAnalogDrift(double amount)
{
  MModulationDriftParameter& drift = m_data->AnalogDrift;
  drift.SetEditedAndProcessing(std::clamp(amount, 0.0, 1.0));
  drift.Value.SetDefaultValue(amount);
}

MModulationSource const* MModulationProcessor::ActiveSource(MVoiceInfo const& voice, int index, void*& state) const noexcept
{
  // Cleared first so that a caller that reuses its variable for several items never passes on the
  // state of an earlier source.
  state = nullptr;
  MModulationSource const* source = m_manager.GetSource(index);
  MModulationStream* record = voice.ModulationVoice ? voice.ModulationVoice->GetRecord(index) : nullptr;
  // A source outside the manager's list or the voice's records counts as switched off.
  if (!source || !record || source->IsSwitchedOff())
    return nullptr;
  state = record->State;
  return source;
}

double MModulationProcessor::BlockValue(MModulationProcessorData::Item& item, MModulationSource const& source,
                                        MVoiceInfo const& voice, void* state, int count) const noexcept
{
  return item.TransformValue(source.GetValueForBlock(voice, state, &m_parameter, count, true));
}

double MModulationProcessor::TransformOutput(double value) const noexcept
{
  // Although const, this rebuilds the shared m_outputComputer, so the lock protects the computer
  // as well as the envelope. Initialize runs on each call, before the value is read, so the
  // computer is set up from the envelope as it stands.
  MTryLocker locker(Lock, 0);
  if (!locker.Held())
    return value;
  try
  {
    m_outputComputer.Initialize(const_cast<MEnvelope&>(OutputTransformation), 0, 0);
    return m_outputComputer.Get(value);
  }
  catch (...)
  {
    return value;
  }
}

void MModulationProcessor::TransformOutput(float* values, int count) const noexcept
{
  MTryLocker locker(Lock, 0);
  if (!locker.Held())
    return;
  try
  {
    m_outputComputer.Initialize(const_cast<MEnvelope&>(OutputTransformation), 0, 0);
    m_outputComputer.GetByIndices(values, values, count);
  }
  catch (...)
  {
  }
}

double MModulationProcessor::GetModulationValue(MVoiceInfo const& voice, int count) const noexcept
{
  // A worked row: a source at 0.75 with UpAndDown gives 0.5, and an amount of 1 keeps it. A second
  // item that multiplies by 0.5 at amount 0.5 adds 0.5 * (0.25 − 0.5) = −0.125, leaving 0.375. A
  // depth of 0.5 then makes 0.1875.
  bool const rows = Enabled && SourceCount > 0;
  bool const drift = IsAnalogDriftEnabled();
  if (!rows && !drift)
    return 0.0;
  double sum = 0.0;
  if (rows)
  {
    MModulationProcessorData& data = *m_data;
    for (int i = 0; i < LimitCount(SourceCount); ++i)
    {
      MModulationProcessorData::Item& first = data.Rows[i][0];
      if (first.src == -1)
        return 0.0;
      void* state = nullptr;
      MModulationSource const* source = ActiveSource(voice, first.src, state);
      // A source that is switched off or has no record drops its whole row, later items included.
      // A later item in that condition is merely skipped, and the row keeps what it had.
      if (!source)
        continue;
      double v = BlockValue(first, *source, voice, state, count);
      if (data.UpAndDown[i])
        v = 2.0 * v - 1.0;
      double h = v * double(first.x.GetProcessingValue());
      for (int k = 1; k < LimitCount(RowItemCounts[i]); ++k)
      {
        MModulationProcessorData::Item& item = data.Rows[i][k];
        if (item.src == -1)
          return 0.0;
        MModulationSource const* s = ActiveSource(voice, item.src, state);
        if (!s)
          continue;
        double const w = BlockValue(item, *s, voice, state, count);
        double const a = double(item.x.GetProcessingValue());
        // The amount blends between the untouched row at 0 and the full operation at 1. For Min
        // with h = 0.6, w = 0.2 and a = 0.5 the row moves halfway, to 0.4.
        switch (item.op)
        {
        case MModulationProcessorOp::Mul: h += a * (w * h - h); break;
        case MModulationProcessorOp::Add: h += a * w; break;
        case MModulationProcessorOp::Sub: h -= a * w; break;
        case MModulationProcessorOp::Max: h += a * (std::max(w, h) - h); break;
        case MModulationProcessorOp::Min: h += a * (std::min(w, h) - h); break;
        default: break;
        }
      }
      sum += h;
    }
    if (TransformationEnabled)
      sum = TransformOutput(sum);
    sum *= double(data.Depth.GetProcessingValue());
  }
  if (drift)
  {
    // A single draw spread over −d..d: a drift of 0.2 with a global amount of 0.5 gives d = 0.1,
    // and a draw of 0.75 adds 0.05. The curves used by AddDrift are not touched here.
    double const d = double(m_data->AnalogDrift.GetProcessingValue()) * m_manager.AnalogDriftAmount;
    sum += (DrawVoice(voice) - 0.5) * 2.0 * d;
  }
  return sum;
}

double MModulationProcessor::GetModulationValue(double ratio, MVoiceInfo const& voice, int count) const noexcept
{
  double const m = GetModulationValue(voice, count);
  double const moved = Domain == LinearFrequencyDomain ? AddLinearFrequency(ratio, m) : ratio + m;
  return KeepInRange(moved, Circular);
}

void MModulationProcessor::GenerateRows(MVoiceInfo const& voice, float* out, float* row, float* transformed,
                                        int count) const noexcept
{
  MModulationProcessorData& data = *m_data;
  for (int i = 0; i < LimitCount(SourceCount); ++i)
  {
    // The first row is built directly in out, which saves a buffer and an addition. Later rows are
    // built in row and added at the end of the loop.
    float* d = i == 0 ? out : row;
    MModulationProcessorData::Item& first = data.Rows[i][0];
    // An unset first source clears the sum of the rows before it too, and the output curve and
    // depth are then skipped.
    if (first.src == -1)
    {
      MVectorDSP::Clear(out, count);
      return;
    }
    void* state = nullptr;
    MModulationSource const* source = ActiveSource(voice, first.src, state);
    if (!source)
    {
      // Later rows add to out, so it must hold zeros when the first row is skipped. A later row
      // that is skipped is never added, so its buffer can stay as it is.
      if (i == 0)
        MVectorDSP::Clear(out, count);
      continue;
    }
    double const a0 = double(first.x.GetProcessingValue());
    // A source that is steady over the block needs one evaluation and a fill, and asks for no
    // stream.
    if (source->IsConstantForBlock(voice, state, count))
    {
      double v = BlockValue(first, *source, voice, state, count);
      if (data.UpAndDown[i])
        v = 2.0 * v - 1.0;
      MVectorDSP::Fill(float(v * a0), d, count);
    }
    else
    {
      float const* w = m_manager.GetStream(voice, &m_parameter, first.src, count);
      if (!w)
      {
        MVectorDSP::Clear(d, count);
        w = d;
      }
      else if (first.invert || first.TransformationEnabled)
      {
        first.TransformValues(d, w, count);
        w = d;
      }
      // The scaling reads the stream itself when nothing transformed it: one pass instead of a copy and a pass.
      if (data.UpAndDown[i])
        MArray_MultiplyThenAdd_FloatPtr(d, w, count, float(2.0 * a0), float(-a0));
      else if (std::fabs(a0 - 1.0) >= 1e-10)
        MArray_MultiplyThenAdd_FloatPtr(d, w, count, float(a0), 0.0f);
      else if (w != d)
        MPerformancePrimitives::Copy(w, d, count);
    }
    for (int k = 1; k < LimitCount(RowItemCounts[i]); ++k)
    {
      MModulationProcessorData::Item& item = data.Rows[i][k];
      if (item.src == -1)
        break;
      MModulationSource const* s = ActiveSource(voice, item.src, state);
      if (!s)
        continue;
      float const a = float(item.x.GetProcessingValue());
      if (s->IsConstantForBlock(voice, state, count))
      {
        float const v = float(BlockValue(item, *s, voice, state, count));
        switch (item.op)
        {
        case MModulationProcessorOp::Mul:
          // The same blend as in the block value, folded into one factor: a = 0.5 and v = 0.2 give
          // 1 − 0.5 + 0.1 = 0.6. Later items have amounts of 0..1, so the absolute value changes
          // nothing for them.
          MArray_MultiplyThenAdd_FloatPtr(d, d, count, 1.0f - std::fabs(a) + v * a, 0.0f);
          break;
        case MModulationProcessorOp::Add: MModulationOp_Add_FloatPtr(d, count, v, a); break;
        case MModulationProcessorOp::Sub: MModulationOp_Sub_FloatPtr(d, count, v, a); break;
        case MModulationProcessorOp::Max: MModulationOp_Max_FloatPtr(d, count, v, a); break;
        case MModulationProcessorOp::Min: MModulationOp_Min_FloatPtr(d, count, v, a); break;
        default: break;
        }
        continue;
      }
      float const* w = m_manager.GetStream(voice, &m_parameter, item.src, count);
      if (!w)
        continue;
      if (item.invert || item.TransformationEnabled)
      {
        // Needs a third buffer: d holds the row built so far, and the stream itself must stay
        // unchanged.
        item.TransformValues(transformed, w, count);
        w = transformed;
      }
      switch (item.op)
      {
      case MModulationProcessorOp::Mul: MModulationOp_Var_Mul_FloatPtr(d, w, count, a); break;
      case MModulationProcessorOp::Add: MModulationOp_Var_Add_FloatPtr(d, w, count, a); break;
      case MModulationProcessorOp::Sub: MModulationOp_Var_Sub_FloatPtr(d, w, count, a); break;
      case MModulationProcessorOp::Max: MModulationOp_Var_Max_FloatPtr(d, w, count, a); break;
      case MModulationProcessorOp::Min: MModulationOp_Var_Min_FloatPtr(d, w, count, a); break;
      default: break;
      }
    }
    if (i > 0)
      MArray_AddAndConvertFloat_FloatPtr(out, row, count);
  }
  if (TransformationEnabled)
    TransformOutput(out, count);
  MArray_MultiplyThenAdd_FloatPtr(out, out, count, float(double(data.Depth.GetProcessingValue())), 0.0f);
}

void MModulationProcessor::GenerateModulationValues(MVoiceInfo const& voice, float* values, int count) const noexcept
{
  if (count <= 0)
    return;
  bool const rows = Enabled && SourceCount > 0;
  bool const drift = IsAnalogDriftEnabled();
  if (rows)
  {
    float stack[2 * StackSamples];
    ScratchFloats scratch(stack, count, 2);
    // The caller may pass an uninitialised buffer, so each path here writes all of values before
    // AddDrift adds to it. Without scratch memory the rows count as zero.
    if (float* row = scratch.Get(0, count))
      GenerateRows(voice, values, row, scratch.Get(1, count), count);
    else
      MVectorDSP::Clear(values, count);
  }
  else
    MVectorDSP::Clear(values, count);
  if (drift)
    AddDrift(voice, values, count);
}

void MModulationProcessor::AddDrift(MVoiceInfo const& voice, float* values, int count) const noexcept
{
  MModulationManagerVoice* records = voice.ModulationVoice;
  double const rate = m_manager.SampleRate;
  if (!records || !(rate > 0.0))
    return;
  MAnalogDriftState* state = nullptr;
  try
  {
    // States are matched to processors only by the order of requests within the block. This may
    // allocate, and if that fails the block simply goes without drift.
    state = records->GetNextAnalogDriftState(voice);
  }
  catch (...)
  {
    return;
  }
  double const d = double(m_data->AnalogDrift.GetProcessingValue()) * m_manager.AnalogDriftAmount;
  float const g = float(d) * 2.0f;
  double const speed = std::clamp(m_manager.AnalogDriftSpeed, 0.0, 1.0);
  // This equals 2^(4 * speed) / rate: one new point per second at speed 0, four at 0.5 and sixteen
  // at 1. At any rate above 16 Hz the step stays below 1, so at most one point is due per sample.
  double const step = 2.0 * std::exp2(4.0 * speed - 1.0) / rate;
  double t = std::clamp(state->Phase, 0.0, 1.0);
  float p0 = state->P0, p1 = state->P1, p2 = state->P2, p3 = state->P3;
  for (int j = 0; j < count; ++j)
  {
    // Moving the points along keeps the curve continuous: the value reached at t = 1 is p2, and
    // after the shift that same point is p1, the value at t = 0.
    if (t >= 1.0)
    {
      t -= std::floor(t);
      p0 = p1;
      p1 = p2;
      p2 = p3;
      p3 = float(DrawVoice(voice));
    }
    float const x = float(t);
    float y = p1 + x * (0.5f * (p2 - p0) +
                        x * (p0 + 2.0f * p2 - 0.5f * (p3 + 5.0f * p1) + 0.5f * x * (p3 - p0 + 3.0f * (p1 - p2))));
    // The spline can swing beyond its points. Limiting it to 0..1 keeps the drift within −d..d,
    // since g is 2d and y is centred on 0.5.
    y = std::clamp(y, 0.0f, 1.0f);
    values[j] += g * (y - 0.5f);
    t += step;
  }
  *state = MAnalogDriftState{p0, p1, p2, p3, t};
}

void MModulationProcessor::GenerateModulation(MVoiceInfo const& voice, float* ratios, int count) const noexcept
{
  if (count <= 0)
    return;
  if (!Enabled || (SourceCount <= 0 && !IsAnalogDriftEnabled()))
  {
    // Unmodulated positions stay as they are; only a NaN, which nothing downstream could use, becomes 0.
    for (int k = 0; k < count; ++k)
      if (std::isnan(ratios[k]))
        ratios[k] = 0.0f;
    return;
  }
  float stack[StackSamples];
  ScratchFloats scratch(stack, count, 1);
  float* m = scratch.Get(0, count);
  // Without scratch memory the ratios stay as they came in.
  if (!m)
    return;
  GenerateModulationValues(voice, m, count);
  if (Domain == LinearFrequencyDomain)
    for (int k = 0; k < count; ++k)
      ratios[k] = float(AddLinearFrequency(double(ratios[k]), double(m[k])));
  else
    MArray_AddAndConvertFloat_FloatPtr(ratios, m, count);
  if (Circular)
  {
    // p + 10 − floor(p + 10) in float; what is not finite (an infinity wraps to NaN) becomes 0.
    MArray_MultiplyThenAdd_FloatPtr(ratios, ratios, count, 1.0f, 10.0f);
    MArray_Mod1_FloatPtr(ratios, ratios, count);
  }
  // Comes last because sums that were not wrapped can lie outside 0..1.
  MArray_LimitNaNToZero_FloatPtr(ratios, ratios, count, 0.0f, 1.0f);
}

// ---- Storing ---------------------------------------------------------------------------------------------------

void MModulationProcessor::StoreRows(MXmlStore& store)
{
  // One routine for both directions: each Store call writes when saving and reads when loading, so
  // keys and defaults stay in one place. SourceCount must be final before this runs.
  MXmlItem& item = store.GetItem();
  MModulationProcessorData& data = *m_data;
  bool const saving = store.IsSaving();
  for (int i = 0; i < LimitCount(SourceCount); ++i)
  {
    MXmlItem* rowItem = item.GetSubItem(Numbered("R", i));
    MXmlStore row(store, *rowItem);
    row.Store("Count", RowItemCounts[i], 0);
    // The count is read before the items because the loop below depends on it. A stored 9 becomes
    // 4.
    if (!saving)
      RowItemCounts[i] = LimitCount(RowItemCounts[i]);
    row.Store("UpAndDown", data.UpAndDown[i], false);
    for (int j = 0; j < LimitCount(RowItemCounts[i]); ++j)
    {
      MModulationProcessorData::Item& it = data.Rows[i][j];
      MStringT<60> const srcKey = Numbered("src", j);
      MStringT<60> const transformationKey = Numbered("Transformation", j);
      if (saving)
      {
        // The name is stored rather than the index, so a stored row still finds its source after
        // the order of the list changes.
        MModulationSource const* source = m_manager.GetSource(it.src);
        rowItem->SetAttribute(srcKey, source ? source->Name : MStringT<60>());
        MLockerT<0> locker(it.Lock);
        if (it.Transformation)
        {
          MXmlStore sub(store, *rowItem->GetSubItem(transformationKey));
          sub.Store("Enabled", it.TransformationEnabled, false);
          it.Transformation->Store(sub, 1);
        }
      }
      else
      {
        MStringT<60> name = rowItem->GetAttribute(srcKey, MStringT<60>("Env 1"));
        // Unknown names (and the first source) load as index 0; outside the list it evaluates as switched off.
        it.src = std::max(m_manager.GetSourceByName(name), 0);
        MLockerT<1> locker(it.Lock);
        if (MXmlItem* sub = rowItem->GetExistingSubItem(transformationKey))
        {
          MXmlStore subStore(store, *sub);
          // Read into a local so that the item's flag is set only once the envelope and its
          // computer exist and the points are loaded.
          bool enabled = false;
          subStore.Store("Enabled", enabled, false);
          it.CreateTransformation();
          it.Transformation->Store(subStore, 1);
          it.TransformationEnabled = enabled;
        }
        else
        {
          it.TransformationEnabled = false;
          it.Computer.reset();
          it.Transformation.reset();
        }
      }
      it.x.StoreValue(row, Numbered("x", j), 1.0);
      MStringT<60> const opKey = Numbered("op", j);
      if (saving)
      {
        // Mul is left out when saving, and a missing attribute loads as Mul through the fallback.
        if (it.op != MModulationProcessorOp::Mul)
          rowItem->SetAttribute(opKey, MStringT<60>(it.op >= 0 && it.op < MModulationProcessorOp::Count
                                                        ? MModulationProcessorOp::Names[it.op]
                                                        : ""));
      }
      else
        it.op = IndexOfName(rowItem->GetAttribute(opKey, MStringT<60>()), MModulationProcessorOp::Names,
                            MModulationProcessorOp::Count, MModulationProcessorOp::Mul);
      row.Store(Numbered("invert", j), it.invert, false);
    }
    // Items beyond the loaded count may still hold sources and curves from earlier settings, so
    // they are reset.
    if (!saving)
      for (int j = RowItemCounts[i]; j < MModulationProcessorData::ItemCount; ++j)
        data.Rows[i][j].Clear();
  }
}

void MModulationProcessor::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  bool const saving = store.IsSaving();
  MModulationProcessorData& data = *m_data;
  store.Store("Enabled", Enabled, true);
  store.Store("Circular", Circular, false);
  if (saving)
  {
    // Off is not written, and a missing attribute loads as Off.
    if (Domain != MModulationProcessorDomain::Off)
      item.SetAttribute("Domain", MStringT<60>(Domain > 0 && Domain < MModulationProcessorDomain::Count
                                                   ? MModulationProcessorDomain::Names[Domain]
                                                   : ""));
  }
  else
    Domain = IndexOfName(item.GetAttribute("Domain", MStringT<60>()), MModulationProcessorDomain::Names,
                         MModulationProcessorDomain::Count, MModulationProcessorDomain::Off);
  data.Depth.StoreValue(store);
  data.AnalogDrift.StoreValue(store);
  store.Store("Count", SourceCount, 0);
  // A stored count is limited to the four rows held; saving writes what is held.
  if (!saving)
    SourceCount = LimitCount(SourceCount);
  StoreRows(store);

  store.Store("TransformationEnabled", TransformationEnabled, false);
  if (saving)
  {
    // The output curve is written only while enabled. Loading with it disabled therefore puts back
    // the default line, and the shape of a disabled curve is not kept.
    if (TransformationEnabled)
    {
      MXmlStore sub(store, *item.GetSubItem("Transformation"));
      OutputTransformation.Store(sub, 1);
    }
    return;
  }
  if (TransformationEnabled)
  {
    MXmlStore sub(store, *item.GetSubItem("Transformation"));
    OutputTransformation.Store(sub, 1);
    MLockerT<1> locker(Lock);
    // An envelope that loads without points gets the default line, so an enabled curve has
    // something to evaluate.
    if (OutputTransformation.Points.GetCount() == 0)
      MakeDefaultLine(OutputTransformation);
  }
  else
  {
    MLockerT<1> locker(Lock);
    OutputTransformation.Points.Clear();
    OutputTransformation.Bump();
    MakeDefaultLine(OutputTransformation);
  }
  // StoreRows visited only the rows below SourceCount. With a count of 2, rows 2 and 3 get an item
  // count of 0 here and all their items are cleared, so nothing of the earlier settings remains.
  for (int i = 0; i < MModulationProcessorData::RowCount; ++i)
  {
    if (i >= SourceCount)
      RowItemCounts[i] = 0;
    for (int j = RowItemCounts[i]; j < MModulationProcessorData::ItemCount; ++j)
      data.Rows[i][j].Clear();
  }
}
