// The whole-state store of the plug-in class: the "#" marker and the stored parameters come first, and the same call
// loads them back.

#include "data/MXmlItem.h"
#include "data/MXmlStore.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

namespace
{
  struct Plugin
  {
    MAudioPlugin Instance;
    MParameterDoubleT<MValuePercents> Mix;
    MParameterDoubleT<MValuePercents> Drive;

    Plugin()
    {
      Mix.Value.SetDefaultValue(0.5);
      Mix.Value.SetValue(0.5);
      Mix.SetD(&Instance, "Mix", "Mix", "");
      Drive.Value.SetDefaultValue(0.0);
      Drive.Value.SetValue(0.0);
      Drive.SetD(&Instance, "Drive", "Drive", "");
    }
  };
}

TEST(MAudioPlugin, StoreWritesTheMarkerAndChangedParametersAndLoadsThemBack)
{
  Plugin source;
  source.Mix.SetParameterEdited(0.25);
  MXmlItem chunk("state");
  {
    MXmlStore store(MXmlStore::Saving, chunk);
    source.Instance.Store(store);
  }
  ASSERT_TRUE(chunk.HasAttribute("#"));
  EXPECT_EQ(chunk.GetAttribute().GetInt32(), 1);
  ASSERT_TRUE(chunk.HasAttribute("#Mix"));
  EXPECT_EQ(chunk.GetAttribute().GetDouble(), 0.25);
  EXPECT_FALSE(chunk.HasAttribute("#Drive")) << "a parameter at its default stores nothing";

  Plugin target;
  target.Drive.SetParameterEdited(0.75);
  MXmlStore store(0, chunk);
  target.Instance.Store(store);
  EXPECT_EQ(target.Mix.GetEditedValue(), 0.25);
  EXPECT_EQ(target.Drive.GetEditedValue(), 0.0) << "a missing attribute loads the default";
}
