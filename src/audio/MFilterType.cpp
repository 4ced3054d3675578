/*
 * Holds the static tables of the filter types: their names, the icon storage, and the Q values for
 * building steep filters from second-order sections.
 */
#include "audio/MFilter.h"

#include "gui/MBitmap.h"
#include "values/MKeywordResolver.h"

// The index is the type's value. Both all-pass types share a text, so a name alone cannot tell
// them apart.
char const* const MFilterType::Names[12] = {
    "Peak",    "PeakAnalog", "LowShelf",  "HighShelf", "LowPass", "HighPass",
    "LowPass6", "HighPass6", "BandPass",  "Notch",     "AllPass", "AllPass",
};

MFilterType::Enum MFilterType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MFilterType>(text, Fallback);
}

// Built in this order at load and destroyed in the reverse one, so the state-variable icons go first.
MBitmap MFilterType::Images[12];
MBitmap MFilterSVFType::Images[5];

// Entry i describes a Butterworth filter of i + 1 second-order sections, highest Q first, with
// unused places zero. Each Q is 1 / (2·cos θ): for two sections the angles 67.5° and 22.5° give
// 1.3066 and 0.5412. Count must match the number of non-zero values, as the crossover design reads
// exactly that many.
MHigherOrderFilterDefinition const MHigherOrderFilterDefinitions[10] = {
    {1, {0.7071067812, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {2, {1.3065629649, 0.5411961001, 0, 0, 0, 0, 0, 0, 0, 0}},
    {3, {1.9318516526, 0.7071067812, 0.5176380902, 0, 0, 0, 0, 0, 0, 0}},
    {4, {2.5629154477, 0.8999762231, 0.6013448869, 0.5097955791, 0, 0, 0, 0, 0, 0}},
    {5, {3.1962266107, 1.1013446323, 0.7071067812, 0.5611631188, 0.5062325629, 0, 0, 0, 0, 0}},
    {6, {3.8306487878, 1.3065629649, 0.8213398159, 0.630236207, 0.5411961001, 0.5043144803, 0, 0, 0, 0}},
    {7, {4.4657021352, 1.5138713215, 0.93979296, 0.7071067812, 0.5905110548, 0.5297264863, 0.5031637883, 0, 0, 0}},
    {8, {5.1011486187, 1.7224470982, 1.060677686, 0.7881546235, 0.6468217834, 0.5669440348, 0.5224986149,
         0.5024192862, 0, 0}},
    {9, {5.7368566228, 1.9318516526, 1.1831007916, 0.8717233978, 0.7071067812, 0.6103872944, 0.5516889595,
         0.5176380902, 0.5019099188, 0}},
    {10, {6.3727474216, 2.1418287849, 1.3065629649, 0.9569404277, 0.7698845216, 0.6575434999, 0.5864138483,
          0.5411961001, 0.5142075968, 0.5015460992}},
};
