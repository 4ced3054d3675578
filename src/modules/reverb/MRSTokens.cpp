#include "modules/reverb/MRSTokens.h"

#include "modules/reverb/MRSConvolutionNoise.h"
#include "modules/reverb/MRSDelay.h"
#include "modules/reverb/MRSFDN4.h"
#include "modules/reverb/MRSFDNSparse.h"
#include "modules/reverb/MRSModulation.h"
#include "modules/reverb/MRSPitch.h"
#include "modules/reverb/MRSSaturation.h"
#include "modules/reverb/MRSSpectral.h"

#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"

namespace MRS
{
  namespace
  {
    template<class T>
    std::unique_ptr<Processor> Make()
    {
      return std::make_unique<T>();
    }

    constexpr Token Tokens[] = {
        {"s", "serial", &Make<Serial>},
        {"d", "delay", &Make<Delay>},
        {"fdn4", nullptr, &Make<FDN4T<0>>},
        {"fdn4d", nullptr, &Make<FDN4DenseT<0>>},
        {"xfdn4", nullptr, &Make<FDN4T<1>>},
        {"xfdn4d", nullptr, &Make<FDN4DenseT<1>>},
        {"r", "reverb", &Make<Reverb>},
        {"rd", "reverbd", &Make<ReverbDense>},
        {"rp", "reverbp", &Make<ReverbWithProcessors>},
        {"rpd", "reverbpd", &Make<ReverbDenseWithProcessors>},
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

  std::span<Token const> GetTokens() noexcept
  {
    return Tokens;
  }

  std::unique_ptr<Processor> CreateProcessor(MStringT<60> const& name)
  {
    if (name.IsEmpty())
      return std::make_unique<Serial>();
    for (Token const& token : Tokens)
      if (name == token.ShortForm || (token.LongForm && name == token.LongForm))
        return token.Create();
    throw MException(MStringT<60>(), MStringFormatter("Unknown processor '{0}'.").arg(name), 0);
  }
} // namespace MRS
