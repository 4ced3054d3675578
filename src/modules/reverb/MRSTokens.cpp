/*
 * Maps names in the structure language to freshly built processors. Every row pairs its names with
 * a factory function, and creation scans the rows from the top until a name matches. The table is
 * constant and built into the program, so lookups share no changing state and need no setup call.
 */
#include "modules/reverb/MRSTokens.h"

#include "modules/reverb/MRSAllPass.h"
#include "modules/reverb/MRSChannelUtilities.h"
#include "modules/reverb/MRSCircularComb.h"
#include "modules/reverb/MRSCombs.h"
#include "modules/reverb/MRSCombsNested.h"
#include "modules/reverb/MRSConvolutionNoise.h"
#include "modules/reverb/MRSCrossover.h"
#include "modules/reverb/MRSDelay.h"
#include "modules/reverb/MRSFDN4.h"
#include "modules/reverb/MRSFDNRandom.h"
#include "modules/reverb/MRSFDNSparse.h"
#include "modules/reverb/MRSFilters.h"
#include "modules/reverb/MRSGroups.h"
#include "modules/reverb/MRSModulation.h"
#include "modules/reverb/MRSPitch.h"
#include "modules/reverb/MRSSaturation.h"
#include "modules/reverb/MRSSpectral.h"
#include "modules/reverb/MRSVibrato.h"

#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"

namespace MRS
{
  namespace
  {
    // Each instantiation is an ordinary function of the type Token::Create points to, so one table
    // can hold builders for unrelated classes. T needs a default constructor and must derive from
    // Processor, to which the returned pointer converts.
    template<class T>
    std::unique_ptr<Processor> Make()
    {
      return std::make_unique<T>();
    }

    // The first matching row wins, so a new row must not reuse a form found above it, in either
    // column; a name differing only in letter case counts as reuse, and "XB" would never get past
    // "xb". Variants of one template are told apart by their arguments alone, as with "fdn4" and
    // "xfdn4", so check these when copying a row.
    constexpr Token Tokens[] = {
        {"s", "serial", &Make<Serial>},
        {"d", "delay", &Make<Delay>},
        // Parallel, serial-tap and bypass groups.
        {"p", "parallel", &Make<Parallel>},
        {"pw", "parallelw", &Make<ParallelWeighted>},
        {"b", "bypass", &Make<Bypass>},
        {"st", "serialtap", &Make<SerialTap>},
        {"stw", "serialtapw", &Make<SerialTapWeighted>},
        {"stfb", "serialtapfb", &Make<SerialTapFB>},
        // Combs.
        {"c", "comb", &Make<Comb>},
        {"cb", "combb", &Make<CombB>},
        {"x", "xcomba", &Make<XComb>},
        {"xb", "xcombb", &Make<XCombB>},
        // Nested combs.
        {"cn", "combn", &Make<CombNestedT<0, 0>>},
        {"cnb", "combnb", &Make<CombNestedT<1, 0>>},
        {"xn", "xcombn", &Make<CombNestedT<0, 1>>},
        {"xnb", "xcombnb", &Make<CombNestedT<1, 1>>},
        {"cni", "combni", &Make<CombNestedIT<0>>},
        {"xni", "xcombni", &Make<CombNestedIT<1>>},
        // All-pass diffusers.
        {"a", "allpass", &Make<AllPass>},
        {"an", "allpassn", &Make<AllPassNested>},
        {"fdn4", nullptr, &Make<FDN4T<0>>},
        {"fdn4d", nullptr, &Make<FDN4DenseT<0>>},
        {"xfdn4", nullptr, &Make<FDN4T<1>>},
        {"xfdn4d", nullptr, &Make<FDN4DenseT<1>>},
        {"r", "reverb", &Make<Reverb>},
        {"rd", "reverbd", &Make<ReverbDense>},
        {"rp", "reverbp", &Make<ReverbWithProcessors>},
        {"rpd", "reverbpd", &Make<ReverbDenseWithProcessors>},
        // Filters.
        {"f", "filter", &Make<Filter>},
        {"fl", "filterl", &Make<FilterL>},
        {"fh", "filterh", &Make<FilterH>},
        {"fa", "filtera", &Make<FilterA>},
        {"fam", "filteramod", &Make<FilterAMod>},
        // Band crossovers.
        {"cross", "crossover", &Make<CrossoverT<0>>},
        {"crosslp", "crossoverlp", &Make<CrossoverT<1>>},
        // Levels and channel utilities.
        {"l", "level", &Make<Level>},
        {"lc", "levelc", &Make<LevelC>},
        {"swap", nullptr, &Make<Swap>},
        {"mono", nullptr, &Make<Mono>},
        {"widening", nullptr, &Make<Widening>},
        {"lrtoms", nullptr, &Make<LRtoMS>},
        {"mstolr", nullptr, &Make<MStoLR>},
        {"mul", nullptr, &Make<Mul>},
        {"fdn", nullptr, &Make<FDNT<0>>},
        {"xfdn", nullptr, &Make<FDNT<1>>},
        {"cc", "circularcomb", &Make<CircularCombT<0, 0>>},
        {"xc", "xcircularcomb", &Make<CircularCombT<1, 0>>},
        {"ca", "circularallpass", &Make<CircularCombT<0, 1>>},
        {"v", "vibrato", &Make<Vibrato>},
        // Modulation, pitch, colour, noise and envelope processors.
        {"tremolo", nullptr, &Make<Tremolo>},
        {"autopan", nullptr, &Make<Autopan>},
        {"freqshift", nullptr, &Make<FreqShift>},
        {"sat", "saturation", &Make<Saturation>},
        {"noise", nullptr, &Make<Noise>},
        {"convonoise", nullptr, &Make<ConvolutionNoise>},
        {"pitch", nullptr, &Make<Pitch>},
        {"spectral", nullptr, &Make<Spectral>},
        {"transient", nullptr, &Make<Transient>},
    };
  } // namespace

  // The span views the static table without copying it and stays valid for the life of the
  // program.
  std::span<Token const> GetTokens() noexcept
  {
    return Tokens;
  }

  std::unique_ptr<Processor> CreateProcessor(MStringT<60> const& name)
  {
    // Handled before the scan because no row has an empty form; without this an anonymous group
    // would end in the exception below.
    if (name.IsEmpty())
      return std::make_unique<Serial>();
    // Whole names are compared, not prefixes: "xcomba" fails on the earlier rows and matches the
    // long form of "x", giving an XComb, while "comb2" matches nothing. The null test on LongForm
    // keeps single-form rows from being compared with a null pointer.
    for (Token const& token : Tokens)
      if (name == token.ShortForm || (token.LongForm && name == token.LongForm))
        return token.Create();
    // Reached only after every row has failed, so an unknown name never yields a null processor
    // and callers need no null check.
    throw MException(MStringT<60>(), MStringFormatter("Unknown processor '{0}'.").arg(name), 0);
  }
} // namespace MRS
