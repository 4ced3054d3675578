#include "modular/MCustomPlugin.h"

#include "data/MMemoryStream.h"
#include "data/MXmlStore.h"
#include "modular/MProductData.h"
#include "modular/MProductInfo.h"

namespace
{
  void LoadEmbedded(MXmlItem& tree, unsigned char const* bytes, std::size_t size)
  {
    MMemoryStream stream;
    stream.Write(bytes, static_cast<long long>(size));
    stream.Seek(0, MStream::FromStart);
    tree.Load(stream);
  }

  /// Holds off the parameter list's rebuilding while bulk changes run; the outermost scope rebuilds it once, also
  /// when an exception passes.
  class HoldParameters
  {
  public:
    explicit HoldParameters(MAudioPlugin& plugin) : m_plugin(plugin), m_held(plugin.HasBaseFlag(MAudioPluginBase::HoldReinitialisation))
    {
      m_plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, true);
    }
    ~HoldParameters()
    {
      m_plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, m_held);
      if (!m_held)
        m_plugin.InitializeParameters(1);
    }
    HoldParameters(HoldParameters const&) = delete;
    HoldParameters& operator=(HoldParameters const&) = delete;

  private:
    MAudioPlugin& m_plugin;
    bool m_held;
  };
}

MAudioPlugin* MAudioPlugin::CreatePlugin(MPluginCreateParams& params)
{
  try
  {
    return new MCustomPlugin(params);
  }
  catch (MException const& e)
  {
    MStringT<60> text("Could not create plugin ");
    text << params.ModuleID << MStringT<60>(".\n\nError: ") << e.GetMessage();
    MShowFatalError(text);
    throw;
  }
}

MCustomPlugin::MCustomPlugin(MPluginCreateParams& params) : Tessarin1Plugin(params)
{
  InitializePluginID(MStringT<60>(MProductInfo::Name), MStringT<60>());
  m_customData = std::make_unique<MCustomPluginData>();
  CustomData = m_customData.get();
  LoadEmbedded(m_definition, CustomPluginDefinition, CustomPluginDefinitionSize);
  GetOwnRecord().Definition.ModularExMPs = GetDefinitionInt("ModularExMPs", 0);
}

MCustomPlugin::~MCustomPlugin()
{
  CustomData = nullptr;
}

void MCustomPlugin::LoadDefinition(MXmlItem const& definition)
{
  m_definition = definition;
  GetOwnRecord().Definition.ModularExMPs = GetDefinitionInt("ModularExMPs", 0);
}

int MCustomPlugin::GetDefinitionInt(char const* name, int absent) const
{
  MStringT<60> const key(name);
  return m_definition.HasAttribute(key) ? m_definition.GetExistingAttribute(key).GetInt32() : absent;
}

int MCustomPlugin::MaxOversamplingExponent(int m) noexcept
{
  if (m < 2)
    return 0;
  int n = 0;
  for (;;)
  {
    ++n;
    if (m <= 3)
      return n;
    m /= 2;
  }
}

void MCustomPlugin::InitializePluginFeatures()
{
  Tessarin1Plugin::InitializePluginFeatures();
  MinChannels = 1;
  MaxChannels = 2;
  FeatureSwitches |= OnlyMultiParametersVisible;
  MultiParameterCount = GetDefinitionInt("multi", 0);
  MultiParameterCountFull = MultiParameterCount;
  LFOCount = GetDefinitionInt("mod", 0);
  ControllerCount = GetDefinitionInt("midi", 0);
  if (GetDefinitionInt("resetonpreset", 0) != 0)
    FeatureSwitches |= ResetOnPreset;
  else
    FeatureSwitches &= ~ResetOnPreset;
  InputBuses = GetDefinitionInt("sidechain", 0) != 0 ? 2 : 1;
  m_maxOversamplingExponent = MaxOversamplingExponent(GetDefinitionInt("maxoversampling", 8));
}

void MCustomPlugin::FinalizePluginFeatures()
{
  Tessarin1Plugin::FinalizePluginFeatures();
  ApplyIgnoredMultiParameters();
}

void MCustomPlugin::ApplyIgnoredMultiParameters()
{
  MXmlItem const* ignore = m_definition.GetExistingSubItem(MStringT<60>("ignoremultiparameters"));
  if (!ignore)
    return;
  int const count = MultiParameters.GetCount();
  for (int i = 0; i < count; ++i)
    MultiParameters.GetItem(i).Storable = true;
  MStringT<60> const text = ignore->GetValue().GetString();
  int position = 0;
  int const length = text.GetLength();
  while (position <= length)
  {
    // A decimal integer: an optional leading "-", then digits up to the first non-digit; none give 0.
    int sign = 1;
    long long number = 0;
    int i = position;
    if (i < length && text[i] == '-')
    {
      sign = -1;
      ++i;
    }
    while (i < length && text[i] >= '0' && text[i] <= '9' && number <= count)
      number = number * 10 + (text[i++] - '0');
    number *= sign;
    if (number < 1 || number > count)
      throw MException(MStringT<60>(), MStringT<60>("Incorrect ignore multiparameters settings."), 0);
    MultiParameters.GetItem(int(number) - 1).Storable = false;
    MultiParameters.GetItem(int(number) - 1).StorableInPresets = false;
    while (position < length && text[position] != ',')
      ++position;
    ++position;
  }
}

void MCustomPlugin::PostProcessParameters()
{
  Tessarin1Plugin::PostProcessParameters();
  int const publicMulti = GetDefinitionInt("publicmulti", 0);
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    MultiParameters.GetItem(i).Value.SetFlag(MParameter::HostAutomatable, i < publicMulti);
}

void MCustomPlugin::InitializePlugin()
{
  Tessarin1Plugin::InitializePlugin();
  HoldParameters hold(*this);
  MXmlItem settings;
  LoadEmbedded(settings, CustomPluginSettings, CustomPluginSettingsSize);
  MXmlStore store(0, settings);
  MAudioPluginModular::Store(store);
  // The loaded multi-parameters carry their own storage flags: the definition's list holds over them.
  ApplyIgnoredMultiParameters();
  SetBypass(0);
}
