// The hold-off scope of the parameter list: nested scopes rebuild the list once, at the outermost end, also when an
// exception passes, and a scope opened while the list is already held leaves it held.
#include "plugin/MAudioPluginAvoidInitializeParameters.h"

#include "kernel/system/MException.h"

#include <gtest/gtest.h>

namespace
{
  struct Counting : MAudioPlugin
  {
    int builds = 0;
    Counting() : MAudioPlugin(MPluginCreateParams("Hold", ""))
    {
      SetBaseFlag(RegistrationEnabled, true);
    }
    void AddParameters() override
    {
      ++builds;
      MAudioPlugin::AddParameters();
    }
  };
} // namespace

TEST(MAudioPluginAvoidInitializeParameters, NestedScopesBuildOnceAtTheOutermostEnd)
{
  Counting plugin;
  {
    MAudioPluginAvoidInitializeParameters outer(plugin);
    {
      MAudioPluginAvoidInitializeParameters inner(plugin);
    }
    EXPECT_EQ(plugin.builds, 0);
    EXPECT_TRUE(plugin.HasBaseFlag(MAudioPluginBase::HoldReinitialisation));
  }
  EXPECT_EQ(plugin.builds, 1);
  EXPECT_FALSE(plugin.HasBaseFlag(MAudioPluginBase::HoldReinitialisation));

  plugin.ClearParameters();
  try
  {
    MAudioPluginAvoidInitializeParameters outer(plugin);
    MAudioPluginAvoidInitializeParameters inner(plugin);
    throw MException(MStringT<60>(), MStringT<60>("Bulk change failed."), 0);
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MStringT<60>("Bulk change failed."));
  }
  EXPECT_EQ(plugin.builds, 2);
  EXPECT_FALSE(plugin.HasBaseFlag(MAudioPluginBase::HoldReinitialisation));

  // Held from outside (a load in progress): the scope leaves the rebuild to whoever holds it.
  plugin.ClearParameters();
  plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, true);
  {
    MAudioPluginAvoidInitializeParameters scope(plugin);
  }
  EXPECT_EQ(plugin.builds, 2);
  EXPECT_TRUE(plugin.HasBaseFlag(MAudioPluginBase::HoldReinitialisation));
  plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, false);
}
