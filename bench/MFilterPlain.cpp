#include "MFilterPlain.h"

namespace MFilterPlain
{
  namespace
  {
    template<typename In, typename Out>
    void Run(Section const& s, History& h, In const* src, Out* dst, int count)
    {
      double x1 = h.x1, x2 = h.x2, y1 = h.y1, y2 = h.y2;
      for (int i = 0; i < count; ++i)
      {
        double const x = src[i];
        double const y = s.b0 * x + s.b1 * x1 + s.b2 * x2 + s.a1 * y1 + s.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        dst[i] = static_cast<Out>(y);
      }
      h = {y1, y2, x1, x2};
    }
  } // namespace

  void Process(Section const& s, History& h, float const* src, float* dst, int count)
  {
    Run(s, h, src, dst, count);
  }

  void ProcessChain(Section const* sections, History* histories, int sectionCount, float const* src, float* dst,
                    double* scratch, int count)
  {
    for (int i = 0; i < count; ++i)
      scratch[i] = src[i];
    for (int k = 0; k < sectionCount; ++k)
      Run(sections[k], histories[k], scratch, scratch, count);
    for (int i = 0; i < count; ++i)
      dst[i] = static_cast<float>(scratch[i]);
  }
} // namespace MFilterPlain
