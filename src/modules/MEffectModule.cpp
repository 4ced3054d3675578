/*
 * Turns a module's parameter table into registered parameter objects and copies input buses to
 * output buses. The constructor creates the parameters in table order and the module owns them
 * until it is destroyed; FindModuleParameter searches that same list, while the audio path never
 * touches it.
 */
#include "modules/MEffectModule.h"

#include "values/MValueUnits.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
  using MNumberParameter = MParameterDoubleT<MValueDouble, double>;
}

MEffectModule::MEffectModule(MPluginCreateParams const& params, char const* pluginID, int inputBuses, int outputBuses,
                             std::initializer_list<ParameterSpec> parameters)
    : MAudioPlugin(params)
{
  InitializePluginID(MStringT<60>(pluginID), MStringT<60>());
  InputBuses = CurrentInputBuses = inputBuses;
  OutputBuses = outputBuses;
  m_moduleParameters.reserve(parameters.size());
  for (ParameterSpec const& spec : parameters)
  {
    MStringT<4> id(spec.id);
    switch (spec.kind)
    {
    case ParameterSpec::Number:
    {
      auto p = std::make_unique<MNumberParameter>(std::in_place, MValueDouble::Storage(spec.defaultValue), spec.minimum,
                                                  spec.maximum);
      p->SetD(this, id, id, MStringT<4>());
      // Moving the smart pointer does not move the parameter, so the address registered with the
      // plug-in stays valid.
      m_moduleParameters.push_back(std::move(p));
      break;
    }
    case ParameterSpec::Switch:
    {
      auto p = std::make_unique<MParameterBool>();
      // Any non-zero default means on.
      p->SetB(this, id, id, MStringT<4>(), char(spec.defaultValue != 0.0), MParameterButtonType::Default, 0);
      m_moduleParameters.push_back(std::move(p));
      break;
    }
    case ParameterSpec::List:
    {
      auto p = std::make_unique<MParameterStringList>();
      // The names go in before SetE receives an index into them.
      p->Value.SetNames(spec.names, spec.nameCount);
      p->SetE(this, id, id, MStringT<4>(), int(spec.defaultValue));
      m_moduleParameters.push_back(std::move(p));
      break;
    }
    }
  }
}

MEffectModule::~MEffectModule() = default;

void MEffectModule::ProcessBasicPlugin(float** in, float** out, int samples)
{
  if (!out || samples <= 0)
    return;
  int const stride = std::max(1, int(ChannelsPerBus));
  // Clamping to the stride keeps a bus from running into the next bus's slots.
  int const channels = std::clamp(int(BaseChannelCount), 0, stride);
  for (int bus = 0; bus < OutputBuses; ++bus)
  {
    // With 1 input and 2 outputs, bus 1 reads min(1, 0) = 0, so both outputs carry the same
    // signal. With no inputs this is -1 and the outputs are cleared.
    int const source = std::min(bus, InputBuses - 1);
    for (int c = 0; c < channels; ++c)
    {
      float* o = out[bus * stride + c];
      if (!o)
        continue;
      float const* i = in && source >= 0 ? in[source * stride + c] : nullptr;
      if (!i)
        std::memset(o, 0, sizeof(float) * std::size_t(samples));
      else if (i != o)
        std::memmove(o, i, sizeof(float) * std::size_t(samples));
    }
  }
}

// The module keeps ownership of the returned parameter.
MParameterWithGUI* MEffectModule::FindModuleParameter(MStringT<60> const& id) const
{
  for (auto const& p : m_moduleParameters)
    if (MStringT<60>::CompareStrings(p->ID, 0, id, 0, INT_MAX) == 0)
      return p.get();
  return nullptr;
}
