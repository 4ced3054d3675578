/*
 * Turns parameter text and a channel's random draws into second-order sections, then runs the
 * channel's samples through them. LoadParameters only stores values; Initialize combines them with
 * the settings and grows the per-channel lists, which processing looks up by channel number. A
 * channel therefore has to be initialised first, and until then its input passes through
 * unchanged. The plain filter, shelves and fixed all-pass design their section in Initialize,
 * while the swept all-pass stores a centre and phase step there and designs during processing.
 * Draws come from one shared sequence, so their number and order affect whatever is initialised
 * next.
 */
#include "modules/reverb/MRSFilters.h"

#include "audio/kernels/MKernels.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MRS
{
  namespace
  {
    constexpr double TwoPi = 6.283185307179586;

    // Input and output may overlap. A count below 1 is stopped before the size conversion, where a
    // negative one would become huge.
    void Copy(float const* in, float* out, int count) noexcept
    {
      if (count >= 1 && in != out)
        std::memmove(out, in, sizeof(float) * std::size_t(count));
    }

    /// The text up to its next ";" or its end.
    MStringT<60> Field(MStringT<60> const& text)
    {
      // "Notch;2" gives "Notch"; text starting with ";" gives an empty name.
      int end = 0;
      while (end < text.GetLength() && text[end] != ';')
        ++end;
      return text.GetSubString(0, end);
    }

  } // namespace

  // ---- FilterBase ------------------------------------------------------------------------------------------------

  void FilterBase::Grow(int channel)
  {
    if (channel < 0)
      return;
    std::size_t const n = std::size_t(channel) + 1;
    // The lists never shrink, so initialising a low channel again leaves the sections and states
    // of higher ones in place.
    if (Filters.size() < n)
      Filters.resize(n);
    if (States.size() < n)
      States.resize(n);
  }

  void FilterBase::Reset()
  {
    // Only the values are zeroed; the list keeps its size and the sections stay designed, so
    // processing can go on without another Initialize.
    std::fill(States.begin(), States.end(), MFilterState{});
  }

  void FilterBase::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count < 1)
      return;
    // A disabled filter leaves its state untouched rather than running it on, so after re-enabling
    // it resumes from the old state unless Reset came between.
    if (!Enabled || channel < 0 || std::size_t(channel) >= Filters.size() || std::size_t(channel) >= States.size())
    {
      Copy(in, out, count);
      return;
    }
    MFilterProcessSamplesFloatPtr(Filters[std::size_t(channel)], States[std::size_t(channel)], in, out, count);
  }

  void FilterBase::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }

  // ---- Filter ------------------------------------------------------------------------------------------------------

  void Filter::LoadParameters(MStringT<60> text)
  {
    if (!FieldIsEmpty(text))
      Frequency = std::max(NumberParameter(text), 1.0);
    if (NextParameterPlease(text))
      return;
    // The shared name lookup knows all twelve names; the section types of this processor end at "Notch", and a
    // name beyond it counts as not found, as the equalizer reads it ("fa" is the language's all-pass).
    MStringT<60> const name = Field(text);
    // Unlike the numeric fields, an empty name does not keep the current value: on a new filter
    // "500;;2" gives a peak at 500 Hz with Q 2, whereas "500" alone stays LowPass6.
    int const type = name.IsEmpty() ? 0 : int(MFilterType::ParseString(name));
    Type = type <= 0 || type > MFilterType::Notch ? int(MFilterType::Peak) : type;
    if (NextParameterPlease(text))
      return;
    if (!FieldIsEmpty(text))
      Q = LimitParameter(NumberParameter(text), 0.01, 100.0);
    if (NextParameterPlease(text))
      return;
    if (!FieldIsEmpty(text))
      Gain = LimitParameter(NumberParameter(text), -100.0, 100.0);
  }

  void Filter::Initialize(int channel, Settings& settings)
  {
    if (channel < 0)
      return;
    Grow(channel);
    double const rate = settings.sampleRate;
    // The limit applies to this design only and Frequency keeps its value: 30000 Hz becomes 23952
    // at a rate of 48000 but is used in full at 96000.
    Filters[std::size_t(channel)].Initialize(MFilterType::Enum(Type), Gain, std::min(Frequency, 0.499 * rate), rate,
                                             Q);
  }

  // ---- Shelves -----------------------------------------------------------------------------------------------------

  void FilterL::LoadParameters(MStringT<60> text)
  {
    if (!FieldIsEmpty(text))
      FrequencyValue = std::max(NumberParameter(text), 1.0);
    if (NextParameterPlease(text))
      return;
    if (!FieldIsEmpty(text))
      QValue = LimitParameter(NumberParameter(text), 0.01, 100.0);
  }

  void FilterL::InitializeShelf(int channel, Settings& settings, bool enabled, MFilterType::Enum type,
                                double frequency, double q, double gain)
  {
    Enabled = enabled;
    // Both draws whether or not the shelf is on, so damping on or off leaves the later processors' draws alone.
    double const frequencyFactor =
        std::fabs(FrequencyValue) >= 1e-10 ? std::pow(2.0, FrequencyValue * settings.NextSymmetric()) : 1.0;
    double const qFactor = std::fabs(QValue) >= 1e-10 ? std::pow(2.0, QValue * settings.NextSymmetric()) : 1.0;
    // This return must stay below the draws. The old section is left as it was, since Enabled
    // already bypasses it.
    if (!Enabled || channel < 0)
      return;
    Grow(channel);
    double const rate = settings.sampleRate;
    // With a damping frequency of 20000 Hz, a scatter of 1 octave and a draw of 0.5, the product
    // is 28284 Hz, which a rate of 48000 limits to 23999.52.
    double const f = std::fmax(20.0, std::fmin(0.49999 * rate, frequencyFactor * frequency));
    // A Q of 0 (damping fields never set) would make the section's coefficients NaN for good.
    double const shelfQ = std::fmax(0.01, qFactor * q);
    Filters[std::size_t(channel)].Initialize(type, gain, f, rate, shelfQ);
  }

  void FilterL::Initialize(int channel, Settings& settings)
  {
    InitializeShelf(channel, settings, settings.dampLow != 0, MFilterType::LowShelf, settings.dampLowFrequency,
                    settings.dampLowQ, settings.dampLowGain);
  }

  void FilterH::Initialize(int channel, Settings& settings)
  {
    InitializeShelf(channel, settings, settings.dampHigh != 0, MFilterType::HighShelf, settings.dampHighFrequency,
                    settings.dampHighQ, settings.dampHighGain);
  }

  // ---- All-passes --------------------------------------------------------------------------------------------------

  void FilterA::UpdateRequirements(GeneratorSettings const&, Requirements& requirements)
  {
    // Adds to a count shared by the whole network. Changing it resizes the pool, and in a sorted
    // pool that alters the values other processors receive.
    requirements.coefficientACount += 3;
  }

  void FilterA::DrawCentre(Settings& settings, double& frequency, double& q)
  {
    // A given frequency takes no draw, so giving one shifts all later draws by one. A draw of 0.5
    // lands on about 632 Hz, the geometric middle of 20 to 20000.
    frequency = std::fabs(FrequencyValue) >= 1e-10 ? FrequencyValue
                                                    : 20.0 * std::pow(1000.0, settings.NextUniform());
    double const u = settings.NextUniform();
    // Squaring favours low Q: a draw of 0.5 with QValue 1 gives 0.2875. A QValue below 0.05 turns
    // the range round, running from 0.05 down towards QValue.
    q = u * u * (QValue - 0.05) + 0.05;
  }

  void FilterA::Initialize(int channel, Settings& settings)
  {
    Enabled = true;
    double frequency = 0, q = 0;
    DrawCentre(settings, frequency, q);
    if (channel < 0)
      return;
    Grow(channel);
    double const rate = settings.sampleRate;
    Filters[std::size_t(channel)].Initialize(MFilterType::AllPass, 0.0, std::min(frequency, 0.499 * rate), rate, q);
  }

  void FilterAMod::LoadParameters(MStringT<60> text)
  {
    if (!FieldIsEmpty(text))
      FrequencyDepth = LimitParameter(NumberParameter(text), -10.0, 10.0);
    if (NextParameterPlease(text))
      return;
    if (!FieldIsEmpty(text))
      QDepth = LimitParameter(NumberParameter(text), -10.0, 10.0);
    if (NextParameterPlease(text))
      return;
    if (!FieldIsEmpty(text))
    {
      // Not limited, but a rate that is not finite would make the phase, and so the output, NaN for good.
      double const rate = text.GetDouble();
      if (std::isfinite(rate))
      {
        Rate = rate;
        RateGiven = true;
      }
    }
    if (NextParameterPlease(text))
      return;
    // The two remaining fields are read by the shelf parser, whose values DrawCentre takes as
    // frequency and largest Q.
    FilterL::LoadParameters(text);
  }

  void FilterAMod::Initialize(int channel, Settings& settings)
  {
    Enabled = true;
    SampleRate = settings.sampleRate;
    double frequency = 0, q = 0;
    DrawCentre(settings, frequency, q);
    double rate = Rate;
    if (!RateGiven)
    {
      // Drawn after frequency and Q, and only without a given rate; 0.5 gives 0.35 Hz.
      double const u = settings.NextUniform();
      rate = u * u + 0.1;
    }
    if (channel < 0)
      return;
    std::size_t const n = std::size_t(channel) + 1;
    // New entries start at phase 0, while existing phases are kept so that a parameter change does
    // not restart the sweep.
    for (std::vector<double>* list : {&CentreFrequency, &CentreQ, &Phase, &PhaseStep})
      if (list->size() < n)
        list->resize(n, 0.0);
    CentreFrequency[std::size_t(channel)] = frequency;
    CentreQ[std::size_t(channel)] = q;
    PhaseStep[std::size_t(channel)] = rate * TwoPi / SampleRate;
    // The section is left undesigned here because ProcessChannel designs it before every piece.
    Grow(channel);
  }

  void FilterAMod::Reset()
  {
    FilterBase::Reset();
    std::fill(Phase.begin(), Phase.end(), 0.0);
  }

  void FilterAMod::ProcessChannel(int channel, float* in, float* out, int count)
  {
    std::size_t const c = std::size_t(channel);
    // Phase stands for the centre and step lists too, as Initialize grows all four together.
    if (channel < 0 || c >= Filters.size() || c >= States.size() || c >= Phase.size())
    {
      Copy(in, out, count);
      return;
    }
    MFilter& filter = Filters[c];
    MFilterState& state = States[c];
    double theta = Phase[c];
    double const rate = SampleRate;
    for (int done = 0; done < count;)
    {
      // Pieces are counted from the start of the call: 50 samples run as 32 and 18, each with the
      // sine taken at its first sample.
      int const n = std::min(Piece, count - done);
      double const v = std::sin(theta);
      // A depth of 1 sweeps a 1000 Hz centre between 500 and 2000 Hz. The outer limit matters only
      // at rates near 40 Hz or lower, where the 20 Hz floor would reach half the rate.
      double const f = std::fmin(0.4999999999 * rate,
                                 std::fmax(20.0, std::fmin(0.49999 * rate,
                                                           std::pow(2.0, FrequencyDepth * v) * CentreFrequency[c])));
      double const q = std::fmax(0.01, std::fmin(10.0, std::pow(2.0, QDepth * v) * CentreQ[c]));
      // Only the coefficients are replaced; the state carries over from piece to piece, so the
      // filter's memory is not cut at the joins.
      filter.Initialize(MFilterType::AllPass, 0.0, f, rate, q);
      MFilterProcessSamplesFloatPtr(filter, state, in + done, out + done, n);
      theta += double(n) * PhaseStep[c];
      done += n;
    }
    // Wrapping once per call keeps the phase small, so adding tiny steps does not lose precision
    // over a long run.
    Phase[c] = std::fmod(theta, TwoPi);
  }

  void FilterAMod::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }
} // namespace MRS
