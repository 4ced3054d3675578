// Multi-parameters: every operation reaches the host with the parameter's index, a parameter without a host answers
// neutrally, and the host's owning list grows, keeps and deletes them.

#include "parameters/MParameterMulti.h"

#include "parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace MParameterTesting;

namespace
{
  // Stands in for a real host by recording what arrives for each index, and puts the index into
  // its type, name, text and parse answers, so a call forwarded with a wrong index gives a wrong
  // result.
  struct Host : MParameterMultiHost
  {
    std::map<int, double> processing, edited;
    int initialized = -1;
    void AddParametersToPlugin(MParameterRegistry&) override {}
    int GetParameterType(int index) const override { return index == 2 ? 2 : 1; }
    void SetParameterProcessing(int index, double ratio) override { processing[index] = ratio; }
    bool SetParameterEdited(int index, double ratio) override
    {
      // operator[] creates a missing entry as 0, so a first write of 0 reports no change.
      bool changed = edited[index] != ratio;
      edited[index] = ratio;
      return changed;
    }
    double GetParameterProcessing(int index) const override
    {
      // An index never written reads 0. count and at are used because operator[] cannot be called
      // in a const method.
      return processing.count(index) ? processing.at(index) : 0;
    }
    double GetParameterEdited(int index) const override { return edited.count(index) ? edited.at(index) : 0; }
    void InitializeByEdited(int index) override { initialized = index; }
    MStringT<60> GetParameterName(int index) const override
    {
      return MStringT<60>(("Point " + std::to_string(index)).c_str());
    }
    MStringT<60> GetParameterValueText(int index) const override
    {
      return MStringT<60>(std::to_string(int(GetParameterEdited(index) * 100)).c_str());
    }
    MStringT<60> GetParameterValueTextFrom01(int index, double ratio) const override
    {
      return MStringT<60>((std::to_string(index) + ":" + std::to_string(int(ratio * 100))).c_str());
    }
    double ParseParameterValueText(int index, MStringT<60> const& text) const override
    {
      // The added index makes it visible in the result: "30" at index 2 gives 0.3 + 2 = 2.3.
      return text.GetDouble() * 0.01 + index;
    }
  };
} // namespace

TEST(MParameterMulti, ForwardsWithItsIndex)
{
  // Empties the global queue of anything earlier tests left behind, so the count below belongs to
  // this test alone.
  DrainGlobal();
  Host host;
  MParameterMulti p;
  p.Host = &host;
  p.Index = 2;
  EXPECT_EQ(p.GetParameterType(), 2);
  p.SetParameterProcessing(0.25);
  EXPECT_EQ(host.processing[2], 0.25);
  EXPECT_EQ(p.GetParameterProcessing(), 0.25);
  Listener deferred;
  // Must be added before the edits, which are what queue its notification.
  p.OnEditedDeferred.Add(&deferred, &Listener::OnNotify);
  EXPECT_TRUE(p.SetParameterEdited(0.5));
  EXPECT_FALSE(p.SetParameterEdited(0.5));
  // Two edits, the second answered with false by the host, leave a single pending notification.
  EXPECT_EQ(DrainGlobal(), 1) << "queued whatever the host answered, once";
  EXPECT_EQ(p.GetParameterEdited(), 0.5);
  p.InitializeByEdited();
  EXPECT_EQ(host.initialized, 2);
  EXPECT_EQ(Text(p.GetParameterName(0)), "Point 2");
  // The argument makes no difference here: the host's name method receives only the index.
  EXPECT_EQ(Text(p.GetParameterName(1)), "Point 2");
  EXPECT_EQ(Text(p.GetParameterValueText()), "50");
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(0.75)), "2:75");
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText("30"), 2.3);
  EXPECT_EQ(p.Flags, MParameter::InitialFlags);
}

TEST(MParameterMulti, WithoutAHostAnswersNeutrally)
{
  DrainGlobal();
  MParameterMulti p;
  // This Host answers 1 or 2, so 0 can only be the answer given without one.
  EXPECT_EQ(p.GetParameterType(), 0);
  p.SetParameterProcessing(0.5);
  EXPECT_FALSE(p.SetParameterEdited(0.5));
  EXPECT_EQ(DrainGlobal(), 0);
  EXPECT_EQ(p.GetParameterProcessing(), 0.0);
  EXPECT_EQ(p.GetParameterEdited(), 0.0);
  // These two calls return nothing to check; the test is that they get by with a null Host.
  p.InitializeByEdited();
  p.CopyValueToPrevious();
  EXPECT_EQ(Text(p.GetParameterName(0)), "");
  EXPECT_EQ(Text(p.GetParameterValueText()), "");
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(0.5)), "");
  EXPECT_EQ(p.ParseParameterValueText("50"), 0.0);
}

TEST(MParameterMulti, HostListGrowsKeepsAndDeletes)
{
  MParameterMultiList list;
  list.SetCount(5, false);
  ASSERT_EQ(list.GetCount(), 5);
  for (int i = 0; i < 5; ++i)
  {
    ASSERT_NE(list[i], nullptr);
    // New entries come without a host, so whoever grows the list has to set Host before the
    // parameters forward anything.
    EXPECT_EQ(list[i]->Host, nullptr);
  }
  list.SetCount(3, false);
  EXPECT_EQ(list.GetCount(), 5) << "kept without deleteSurplus";
  list.SetCount(3, true);
  EXPECT_EQ(list.GetCount(), 3);
  list.DeleteAllFrom(7);
  EXPECT_EQ(list.GetCount(), 3) << "beyond the count: nothing";
  // A negative start counts as 0, so all three remaining parameters go.
  list.DeleteAllFrom(-3);
  EXPECT_EQ(list.GetCount(), 0);
}
