/*
 * Turns the parameter fields into ratios for one shifter per channel and runs the audio through
 * them. LoadParameters only stores values; Initialize creates the shifter that ProcessChannel
 * indexes without a check, so it must run first for that channel. It must also run again after
 * Reset, which leaves the voices empty.
 */
#include "modules/reverb/MRSPitch.h"

#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSParameters.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>

namespace MRS
{
  namespace
  {
    constexpr double Ln2 = 0.6931471805599453;
    constexpr int Piece = 1024;
  } // namespace

  void Pitch::LoadParameters(MStringT<60> text)
  {
    FFTSize = FFTSizeParameter(text);
    if (NextParameterPlease(text))
      return;
    // Only a leading "c" leaves the transposition to the record; a field without a number counts
    // as given and reads as 0.
    if (text[0] != 'c')
    {
      PitchValue = LimitParameter(text.GetDouble(), -24, 24);
      PitchGiven = true;
    }
    if (NextParameterPlease(text))
      return;
    Formant = LimitParameter(text.GetDouble(), -24, 24);
    FormantGiven = true;
    if (NextParameterPlease(text))
      return;
    EnvelopeAmount = LimitParameter(text.GetDouble(), 0, 1);
  }

  void Pitch::Reset()
  {
    for (auto& shifter : Shifters)
    {
      shifter->Reset();
      shifter->ShifterVoice.Clear(0);
    }
  }

  void Pitch::Initialize(int channel, Settings& settings)
  {
    double const rate = settings.sampleRate;
    int const size = FFTSizeAtRate(FFTSize, rate);
    while (int(Shifters.size()) < channel + 1)
      Shifters.push_back(std::make_unique<MPitchShifter>());
    MPitchShifter& shifter = *Shifters[std::size_t(channel)];
    if (shifter.Size != size || std::fabs(shifter.Transformer.SampleRate - rate) >= 1e-10 ||
        shifter.Transformer.FFTSize != size)
    {
      shifter.Size = size;
      shifter.Actualise(rate);
    }
    // Reset leaves size and rate unchanged, so the test above does not notice the emptied voice;
    // this one does.
    if (shifter.ShifterVoice.Phases.GetCount() != size / 2)
      shifter.ShifterVoice.Clear(size);

    double const semitones = PitchGiven ? PitchValue : settings.spareValue;
    double octaves = 0;
    if (FormantGiven)
      octaves = Formant / 12;
    else
    {
      // The fourth power favours small shifts: a draw of 0.5 gives 0.0625 octaves, -0.5 gives
      // -0.0625. The draw is taken only without a formant field.
      double const v = settings.NextSymmetric();
      double const v4 = v * v * v * v;
      octaves = v > 0 ? v4 : -v4;
    }
    shifter.PitchRatio = std::exp(semitones * Ln2 / 12);
    // The sign is inverted: a formant of +12 semitones is one octave and gives 0.5, whereas +12
    // semitones of pitch give a ratio of 2.
    shifter.FormantShift = std::exp(-octaves * Ln2);
    shifter.KeepFormants = EnvelopeAmount;
  }

  void Pitch::ProcessChannel(int channel, float* in, float* out, int count)
  {
    MPitchShifter& shifter = *Shifters[std::size_t(channel)];
    if (in != out)
    {
      shifter.ProcessSamples(in, out, count);
      return;
    }
    // The frame processing reads its input and writes its output in the same pass: in place needs a copy.
    float copy[Piece];
    for (int done = 0; done < count; done += Piece)
    {
      int const n = std::min(Piece, count - done);
      MPerformancePrimitives::Copy(in + done, copy, n);
      shifter.ProcessSamples(copy, out + done, n);
    }
  }

  void Pitch::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }
} // namespace MRS
