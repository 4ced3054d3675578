// The phase offset of a tempo-synchronised cycle: the Phase setting's processing value while the setting exists.

#include "plugin/modulation/MAudioPluginHostSync.h"

#include <gtest/gtest.h>

#include <memory>

TEST(MAudioPluginHostSync, ThePhaseIsTheSettingsProcessingValueWhileItExists)
{
  MAudioPluginHostSync sync;
  EXPECT_EQ(sync.SyncOptions, MAudioPluginHostSync::WithPhase | MAudioPluginHostSync::WithCountLate);
  EXPECT_EQ(sync.GetPhase(), 0.0);
  sync.Phase.Value.SetValue(0.25);
  EXPECT_EQ(sync.GetPhase(), 0.0) << "an edit the processing side has not taken yet";
  sync.Phase.InitializeByEdited();
  EXPECT_EQ(sync.GetPhase(), 0.25);
  sync.SyncOptions = MAudioPluginHostSync::WithCount;
  EXPECT_EQ(sync.GetPhase(), 0.0) << "without the Phase setting the cycle starts at 0";

  // Owners hold it through the base and delete it there.
  std::unique_ptr<MAudioPluginHostSyncBase> owned = std::make_unique<MAudioPluginHostSync>();
  EXPECT_EQ(owned->GetPhase(), 0.0);
}
