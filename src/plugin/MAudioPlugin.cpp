#include "plugin/MAudioPlugin.h"

constinit MAudioPluginHostInfo const MAudioPlugin::HostInfoEmpty{};
constinit MInstrumentSettings const MAudioPlugin::DefaultInstrumentSettings = MInstrumentSettingsDetail::MakeDefault();

MAudioPlugin::MAudioPlugin(MPluginCreateParams const& params)
    : MAudioPluginBase(params), InstrumentSettings(&DefaultInstrumentSettings)
{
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
