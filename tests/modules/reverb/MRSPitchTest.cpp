// The FFT pitch shifter: sizes per text and rate, where the transposition and formant come from, the plain path,
// the octave against numpy, in-place processing and allocation-free blocks.
#include "RSProcessorTestSupport.h"

#include "modules/reverb/MRSPitch.h"

#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using RSLeaf::Build;
using RSLeaf::Record;

TEST(MRSPitch, FFTSizesFollowTheTextAndTheSampleRate)
{
  struct Case
  {
    char const* text;
    double rate;
    int size;
  };
  for (Case c : {Case{"pitch(1000)", 48000, 1024}, Case{"pitch(10)", 48000, 64}, Case{"pitch(100000)", 48000, 16384},
                 Case{"pitch(1024)", 96000, 2048}, Case{"pitch(1024)", 44100, 1024}, Case{"pitch(1024)", 88200, 2048},
                 Case{"pitch(99999999999999)", 48000, 16384}, Case{"pitch(-5)", 48000, 64},
                 Case{"pitch(x)", 48000, 64}, Case{"pitch", 48000, 1024}})
  {
    auto p = Build<MRS::Pitch>(c.text);
    MRS::Settings s = Record(c.rate);
    p->Initialize(0, s);
    EXPECT_EQ(p->Shifters[0]->Size, c.size) << c.text << " at " << c.rate;
    EXPECT_EQ(p->Shifters[0]->ShifterVoice.Phases.GetCount(), c.size / 2) << c.text;
    EXPECT_EQ(p->GetDelay(0), 0);
  }
}

TEST(MRSPitch, TranspositionFromTheRecordAndANeutralFormantTakeThePlainPath)
{
  auto p = Build<MRS::Pitch>("pitch(1024;c;0;0)");
  EXPECT_FALSE(p->PitchGiven);
  MRS::Settings s = Record();
  s.spareValue = 0; // what the reverb module writes
  std::uint64_t const before = s.GetRandomState();
  p->Initialize(0, s);
  EXPECT_EQ(s.GetRandomState(), before) << "a formant field draws nothing";
  MPitchShifter const& shifter = *p->Shifters[0];
  EXPECT_EQ(shifter.PitchRatio, 1.0);
  EXPECT_EQ(shifter.FormantShift, 1.0);
  EXPECT_EQ(shifter.KeepFormants, 0.0);

  // The record's transposition (12 semitones unless the module sets it) applies when the text says "c".
  auto q = Build<MRS::Pitch>("pitch(1024;c)");
  MRS::Settings t = Record();
  MRS::Settings copy = t;
  q->Initialize(0, t);
  EXPECT_DOUBLE_EQ(q->Shifters[0]->PitchRatio, 2.0);
  double const v = copy.NextSymmetric();
  EXPECT_NEAR(q->Shifters[0]->FormantShift, std::exp2(-(v > 0 ? 1 : -1) * v * v * v * v), 1e-12);
  EXPECT_EQ(q->Shifters[0]->KeepFormants, 1.0);
}

TEST(MRSPitch, AnOctaveUpDoublesThePeakAgainstNumpyAndInPlaceEqualsSeparateBuffers)
{
  for (char const* text : {"pitch(1024;12;0;0)", "pitch(2048;12;0;0)", "pitch(1024;-12;0;0)"})
  {
    auto inPlace = Build<MRS::Pitch>(text);
    auto separate = Build<MRS::Pitch>(text);
    MRS::Settings a = Record(), b = Record();
    inPlace->Initialize(0, a);
    separate->Initialize(0, b);
    // A pure sine has no envelope of its own to keep: the formant-neutral path moves it as a whole.
    std::vector<float> const x = RSLeaf::Sine(700, 48000, 48000);
    std::vector<float> const y = RSLeaf::Run(*inPlace, 0, x, 3000);
    std::vector<float> z(x.size());
    for (std::size_t done = 0; done < x.size(); done += 3000)
      separate->ProcessChannel(0, const_cast<float*>(x.data()) + done, z.data() + done, 3000);
    EXPECT_EQ(y, z) << text;
    std::vector<float> const tail(y.begin() + 8192, y.end());
    std::vector<double> const answer = RSLeaf::Peak(tail, 48000, {700});
    double const expected = text[11] == '-' ? 350 : 1400;
    EXPECT_NEAR(answer[0], expected, 5) << text;
    EXPECT_LT(answer[1], -30) << text;
  }
}

TEST(MRSPitch, ParameterTextsAreLimitedAndTheEnvelopeAmountIsPassedOn)
{
  auto p = Build<MRS::Pitch>("pitch(512;30;-40;0,5)");
  EXPECT_EQ(p->FFTSize, 512);
  EXPECT_EQ(p->PitchValue, 24);
  EXPECT_EQ(p->Formant, -24);
  EXPECT_EQ(p->EnvelopeAmount, 0.5);
  MRS::Settings s = Record();
  p->Initialize(0, s);
  EXPECT_DOUBLE_EQ(p->Shifters[0]->PitchRatio, 4.0);
  EXPECT_DOUBLE_EQ(p->Shifters[0]->FormantShift, 4.0);
  EXPECT_EQ(p->Shifters[0]->KeepFormants, 0.5);
}

TEST(MRSPitch, BlocksAndRepeatedInitialisationAllocateNothingAndResetReleasesTheVoice)
{
  auto p = Build<MRS::Pitch>("pitch(4096;7)");
  std::vector<MRS::Settings> records{Record(), Record()};
  RSLeaf::InitializeAll(*p, records);
  std::vector<float> x = RSLeaf::Sine(300, 48000, 4096);
  {
    MAllocationCounter counter;
    for (int i = 0; i < 4; ++i)
    {
      p->ProcessChannel(0, x.data(), x.data(), 4096);
      p->ProcessChannel(1, x.data(), x.data(), 4096);
    }
    p->Initialize(0, records[0]);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  p->Reset();
  EXPECT_EQ(p->Shifters[0]->ShifterVoice.Phases.GetCount(), 0);
  p->Initialize(0, records[0]);
  EXPECT_EQ(p->Shifters[0]->ShifterVoice.Phases.GetCount(), 2048);
}
