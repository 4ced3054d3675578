#include "plugin/MAudioPlugin.h"

constinit MAudioPluginHostInfo const MAudioPlugin::HostInfoEmpty{};
constinit MInstrumentSettings const MAudioPlugin::DefaultInstrumentSettings = MInstrumentSettingsDetail::MakeDefault();

MAudioPlugin::MAudioPlugin(MPluginCreateParams const& params)
    : MAudioPluginBase(params), InstrumentSettings(&DefaultInstrumentSettings)
{
  // The bypass switch is the plug-in's own, unregistered and stored by key, so it reaches no parameter list here.
  Bypass.SetB(nullptr, "Bypass", "~", "", 0, MParameterButtonType::Default, 0);
  // A new plug-in sleeps until its first sound: outputs stay cleared from the first silent block.
  Sleeping = 1;
}

void MAudioPlugin::Store(MXmlStore& store)
{
  // The parameters come first, so the marker decides how everything after it is read.
  MPlugin::Store(store);
}

MContent MAudioPlugin::GetContent(MListBox&, MListItemState::Set)
{
  return MContent(GetPluginNameVisual(), MContent::TextOptions());
}
