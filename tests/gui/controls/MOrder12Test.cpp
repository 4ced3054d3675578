// The twelve-element order: decoding and encoding its permutation index, moves, counts, the value ratio that holds
// it; the order editor's items, its enable parameters and the multi-parameters it refreshes; the list colours.

#include "gui/controls/MOrder12.h"
#include "gui/controls/MWindows.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MPythonOracle.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace MParameterTesting;

namespace
{
  // Checks that a permutation of up to twelve elements and its single index convert into each
  // other, and that the editor carries this index through a value's ratio. The index is read as
  // mixed-radix digits: modulo the count it picks the first element, and the quotient modulo one
  // less picks the next from those left. After setting the index, UpdateIndices must run to
  // refresh the order, and UpdateOrder does the reverse. The last test compares the list colours
  // with Python's.
  std::vector<int> Order(MOrder12 const& o) { return std::vector<int>(o.order, o.order + o.count); }
}

TEST(MOrder12, IndicesAndOrdersConvertBothWays)
{
  MOrder12 order;
  order.SetCount(3);
  // Index 4 as an example: 4 mod 3 = 1 picks element 1, then the quotient 1 picks the second of
  // {0, 2}, which is 2, and 0 remains.
  std::vector<std::vector<int>> const three = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {0, 2, 1}, {1, 2, 0}, {2, 1, 0}};
  for (int i = 0; i < 6; ++i)
  {
    order.index = i;
    order.UpdateIndices();
    EXPECT_EQ(Order(order), three[std::size_t(i)]) << i;
    // Spoils the index, so the check below passes only if UpdateOrder computes it anew from the
    // order.
    order.index = -1;
    order.UpdateOrder();
    EXPECT_EQ(order.index, i);
  }
  order.SetCount(12);
  order.index = MOrder12::LargestIndex;
  order.UpdateIndices();
  EXPECT_EQ(Order(order), (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  order.UpdateOrder();
  EXPECT_EQ(order.index, MOrder12::LargestIndex);

  order.SetCount(4);
  order.index = 25;
  order.UpdateIndices();
  EXPECT_EQ(Order(order), (std::vector<int>{1, 0, 2, 3})) << "25 decodes like 1";
  // Setting the same count again also resets the order to 0, 1, 2, 3, which the move below starts
  // from.
  order.SetCount(4);
  order.Move(0, 2);
  EXPECT_EQ(Order(order), (std::vector<int>{1, 2, 0, 3}));
  // Element 1 comes first, then 2 as the second of {0, 2, 3}: 1 + 1 × 4 = 5.
  EXPECT_EQ(order.index, 5);
  order.Move(3, 0);
  EXPECT_EQ(Order(order), (std::vector<int>{3, 1, 2, 0}));
  order.Move(0, 9); // outside: nothing
  EXPECT_EQ(Order(order), (std::vector<int>{3, 1, 2, 0}));

  order.SetCount(1);
  EXPECT_EQ(order.index, 0);
  order.SetCount(40);
  EXPECT_EQ(order.count, 12) << "limited";
  MOrder12 empty;
  empty.index = 7;
  empty.UpdateOrder();
  empty.UpdateIndices();
  EXPECT_EQ(empty.index, 7) << "count 0 leaves it";
}

TEST(MOrder12, TheEditorReadsItsValueAndSwitchesItems)
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { InitializePlugin(); }
  } plugin;
  MValuePercents value;
  value.SetRatio(0.5);
  MControl root;
  MOrder12Editor editor(root, MStringT<60>("Order"), &value);
  for (char const* label : {"A", "B", "C", "D", "E"})
    editor.AddItem(MContent(MStringT<60>(label), MContent::TextOptions()), MColor(1, 2, 3, 255));
  editor.GetOrder().SetCount(5);
  editor.GetDataFromValue();
  // Half of LargestIndex, 12! − 1 = 479001599, is 239500799.5, and the editor rounds it to the
  // nearest index.
  EXPECT_EQ(editor.GetOrder().index, 239500800);
  // 239500800 is 120 × 1995840, so all digits for five elements are 0 and the order is the
  // identity.
  EXPECT_EQ(Order(editor.GetOrder()), (std::vector<int>{0, 1, 2, 3, 4})) << "a multiple of 5!";
  editor.GetOrder().Move(0, 4);
  editor.SetDataToValue();
  // The ratio must hold the index far more closely than half a unit, or rounding would read back
  // another permutation.
  EXPECT_NEAR(value.GetRatio() * MOrder12::LargestIndex, editor.GetOrder().index, 1e-3);

  for (int i = 0; i < 20; ++i)
    editor.AddItem(MContent(MStringT<60>("more"), MContent::TextOptions()), MColor(0, 0, 0, 255));
  EXPECT_EQ(editor.GetItemCount(), 12) << "at most twelve items";

  // Enable parameters: the second multi-parameter's value switches item 0; item 1 has none.
  MParameter& link = plugin.MultiParameters.GetItem(1).Value;
  link.SetParameterEdited(1.0);
  // Entries match items by index. A null entry leaves its item enabled for good, and item 2 exists
  // but lies past the end of this list.
  editor.EnableParameters = {&link, nullptr};
  editor.Plugin = &plugin;
  editor.GetOrder().SetCount(5);
  EXPECT_EQ(editor.IsItemEnabled(0), 1);
  EXPECT_EQ(editor.SetItemEnabled(0, 1), 0) << "already on";
  EXPECT_EQ(editor.SetItemEnabled(0, 0), 1);
  EXPECT_EQ(link.GetParameterEdited(), 0.0);
  EXPECT_EQ(editor.IsItemEnabled(0), 0);
  EXPECT_EQ(editor.SetItemEnabled(1, 0), 1) << "no parameter: true without action";
  EXPECT_EQ(editor.IsItemEnabled(1), 1);
  EXPECT_EQ(editor.SetItemEnabled(2, 0), 0) << "beyond the list";
  EXPECT_EQ(editor.SetItemEnabled(-1, 0), 0);
}

// The list colours' hues are (index × 47) XOR 255 in bytes: Python's colorsys gives the same colours within the
// byte conversion's rounding.
TEST(MOrder12, ListColoursAgreeWithColorsys)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The hue wraps to a byte: for i = 6, 282 XOR 255 is 485, and the mask leaves 229.
  MPythonOracle oracle = MPythonOracle::Inline(
      "import colorsys\n"
      "for i in range(24):\n"
      "  h = ((i * 47) ^ 255) & 255\n"
      "  r, g, b = colorsys.hsv_to_rgb(h / 256.0, 128 / 255.0, 128 / 255.0)\n"
      "  print(round(r * 255), round(g * 255), round(b * 255))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (int i = 0; i < 24; ++i)
  {
    int r = -1, g = -1, b = -1;
    lines >> r >> g >> b;
    MColor const c = MWindows::GetColorList(i, 128, 128);
    EXPECT_NEAR(int(c.R), r, 2) << i;
    EXPECT_NEAR(int(c.G), g, 2) << i;
    EXPECT_NEAR(int(c.B), b, 2) << i;
    EXPECT_EQ(c.A, 255);
  }
}
