/*
 * Neutral defaults for a processor that overrides nothing: children refused, no draws taken, unit
 * level and no latency.
 */
#include "modules/reverb/MRSProcessor.h"

namespace MRS
{
  Processor::~Processor() = default;

  bool Processor::Add(Processor&)
  {
    return false;
  }

  void Processor::LoadParameters(MStringT<60>) {}

  void Processor::UpdateRequirements(GeneratorSettings const&, Requirements&) {}

  void Processor::Reset() {}

  double Processor::GetLevelSqr() const
  {
    return 1.0;
  }

  int Processor::GetDelay(int) const
  {
    return 0;
  }

  void Processor::Initialize(int, Settings&) {}

  std::size_t Processor::EstimateBytes(GeneratorSettings const&, int) const
  {
    return 4096;
  }

  // Pairs with the header's extern template declaration, which suppresses implicit instantiation
  // elsewhere; removing it breaks linking.
  template class MultiProcessor<Processor>;
} // namespace MRS
