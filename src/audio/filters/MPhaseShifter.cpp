/*
 * Designs two parallel chains of four all-pass sections from a fixed table and runs one input
 * through both. The chains are interleaved in Sections, and State uses the same indices, so each
 * section keeps its own history between blocks. Initialize must come before Process, whose order
 * of calls lets the input share a buffer with u.
 */
#include "audio/filters/MPhaseShifter.h"

#include "audio/kernels/MKernels.h"

double const MPhaseShifter::Designs[4][16] = {
    {11629.519168, 0.089854, 13678.52373, 0.282245, 10391.091572, 0.365443, 72.411621, 0.289566, 14284.124297,
     0.186869, 16529.744963, 0.106929, 15265.468762, 0.432385, 222.787805, 0.342432},
    {3653.41648, 0.581283, 14245.116716, 0.410442, 90.659485, 0.26767, 3269.131597, 0.781633, 5442.672761, 0.558864,
     18588.652068, 0.356319, 313.151032, 0.308785, 3217.662235, 0.936966},
    {3586.494248, 0.576997, 13956.144219, 0.407778, 88.003961, 0.278659, 3450.337761, 0.764502, 5114.922844,
     0.549216, 18717.670741, 0.344937, 296.397423, 0.332946, 3492.548474, 0.966604},
    {3841.563842, 0.573919, 13864.172427, 0.427956, 202.512405, 0.237361, 3045.122682, 0.791918, 4423.872157,
     0.555974, 18558.467804, 0.348683, 592.129864, 0.440726, 3797.800371, 0.986079},
};

void MPhaseShifter::Initialize(MPhaseShifterCharacter::Enum character)
{
  int const c = character >= 0 && character < MPhaseShifterCharacter::Count ? character : 0;
  double const* design = Designs[c];
  for (int i = 0; i < 4; ++i)
  {
    // For i = 1, Sections[2] takes design[2] and design[3], while Sections[3] takes design[10] and
    // design[11].
    Sections[2 * i].Initialize(MFilterType::AllPass, 0.0, design[2 * i], 44100.0, design[2 * i + 1]);
    Sections[2 * i + 1].Initialize(MFilterType::AllPass, 0.0, design[8 + 2 * i], 44100.0, design[8 + 2 * i + 1]);
  }
}

void MPhaseShifter::Process(State& state, float const* in, float* u, float* v, int n) noexcept
{
  if (n <= 0)
    return;
  // V first: `u` may be the input.
  MFilterProcessSamplesFloatPtr(Sections[1], state.Sections[1], in, v, n);
  // The remaining sections work in place on v, leaving the input intact for chain U.
  for (int i = 1; i < 4; ++i)
    MFilterProcessSamplesFloatPtr(Sections[2 * i + 1], state.Sections[2 * i + 1], v, v, n);
  // From here the input may be overwritten, as chain V no longer needs it.
  MFilterProcessSamplesFloatPtr(Sections[0], state.Sections[0], in, u, n);
  for (int i = 1; i < 4; ++i)
    MFilterProcessSamplesFloatPtr(Sections[2 * i], state.Sections[2 * i], u, u, n);
}
