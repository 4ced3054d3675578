// The preset manager's saved state: the current preset's identifier and name, written only when set.

#include "plugin/presets/MPresetManagerState.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

TEST(MPresetManagerState, SavesOnlyWhatIsSetAndLoadsBack)
{
  // A state with nothing set must leave no trace in the item, not even attributes with default
  // values.
  MPresetManagerState none;
  MXmlItem empty;
  MXmlStore saveEmpty(MXmlStore::Saving, empty);
  none.Store(saveEmpty);
  EXPECT_EQ(empty.GetAttributes().GetCount(), 0);

  MPresetManagerState state;
  state.CurrentPresetID = 12;
  state.CurrentPresetName = "Warm Hall";
  MXmlItem item;
  MXmlStore save(MXmlStore::Saving, item);
  state.Store(save);
  EXPECT_EQ(item.GetExistingAttribute(MStringT<60>("CurrentPresetID")).GetInt32(), 12);
  EXPECT_EQ(MStringDetail::EncodeUtf8(item.GetExistingAttribute(MStringT<60>("CurrentPresetName")).GetString()),
            "Warm Hall");

  MPresetManagerState loaded;
  // A value other than the saved one, so the check for 12 passes only if loading really overwrites
  // the field.
  loaded.CurrentPresetID = 3;
  MXmlStore load(0, item);
  loaded.Store(load);
  EXPECT_EQ(loaded.CurrentPresetID, 12);
  EXPECT_EQ(MStringDetail::EncodeUtf8(loaded.CurrentPresetName), "Warm Hall");
  // Absent attributes load as none.
  MXmlStore loadEmpty(0, empty);
  // The same object still holds 12 and "Warm Hall" here, which shows that an absent attribute
  // resets its field to none (-1 or the empty name) instead of leaving the old value.
  loaded.Store(loadEmpty);
  EXPECT_EQ(loaded.CurrentPresetID, -1);
  EXPECT_TRUE(loaded.CurrentPresetName.IsEmpty());
}
