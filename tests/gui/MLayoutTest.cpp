// The layout base: registration, spacing, the size computers, the chain of layouts, minimal size detection and
// plastic adaptation.

#include "gui/MLayout.h"

#include "gui/MControl.h"
#include "gui/controls/MStyle.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace
{
  /// Takes a strip of `width` from the left for its controls (one after another, spacing between) and needs their
  /// minimal heights.
  class StripLayout final : public MLayout
  {
  public:
    StripLayout(MControl& owner, int width) : MLayout(owner), m_width(width) {}
    static StripLayout& Create(MControl& owner, int width)
    {
      auto* layout = new StripLayout(owner, width);
      owner.GetLayouts().emplace_back(layout);
      return *layout;
    }
    MRectT<int> ExecuteLayout(MControl&, MRectT<int> const& r) override
    {
      int y = r.top;
      for (int i = 0; i < GetCount(); ++i)
      {
        MControl& c = GetControl(i);
        int h = c.GetMinimalSize().y;
        c.LayoutItself(MRectT<int>(r.left, y, r.left + m_width - 1, y + h - 1));
        y += h + GetSpacing();
      }
      return MRectT<int>(r.left + m_width + GetSpacing(), r.top, r.right, r.bottom);
    }
    void GetSizeOrMinSize(MControl&, int& fw, int&, int& cw, int& ch, int& sl, int&, int&, int&,
                          SizeComputer& computer) override
    {
      int h = 0;
      for (int i = 0; i < GetCount(); ++i)
        h += computer.GetH(GetControl(i)) + (i ? GetSpacing() : 0);
      fw += m_width + GetSpacing();
      cw = std::max(0, cw - m_width);
      ch = std::max(ch, h);
      sl = GetSpacing();
    }
    unsigned char DetectResizability() override { return 2; }

  private:
    int m_width;
  };
}

TEST(MLayout, RegistrationBordersAndPerChildSpacing)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  auto* a = new MControl(window, MStringT<60>("A"));
  auto* b = new MControl(window, MStringT<60>("B"));
  a->LayoutBorder = {5, 6};
  b->LayoutBorder = {5, 6};
  StripLayout& first = StripLayout::Create(window, 10);
  first.DefaultLayoutBorderX = 0;
  a->LayoutValue = 9;
  first.Add(*a);
  EXPECT_EQ(a->LayoutBorder, (MVector2DT<int>(0, 6))) << "a default of 0 overwrites, -1 keeps";
  EXPECT_EQ(a->LayoutValue, 0) << "Add resets the per-child spacing";
  EXPECT_EQ(a->GetParentLayout(), &first);
  EXPECT_TRUE(a->GetFlag(17));
  StripLayout& second = StripLayout::Create(window, 10);
  second.Add(*a); // a control is in one layout at a time
  EXPECT_EQ(first.GetCount(), 0);
  EXPECT_EQ(second.GetCount(), 1);
  second.Delete(*b); // not in it: only the flag and link are cleared
  EXPECT_FALSE(b->GetFlag(17));
  EXPECT_EQ(second.GetCount(), 1);
  second.Delete(*a);
  EXPECT_EQ(a->GetParentLayout(), nullptr);
  EXPECT_FALSE(a->GetFlag(17));
  second.Add(*a);
  window.ClearLayouts();
  EXPECT_EQ(a->GetParentLayout(), nullptr) << "a deleted layout lets its controls go";
  EXPECT_FALSE(a->GetFlag(17));
}

TEST(MLayout, SpacingIsTheMetricPlusTheLayoutSpaceNeverNegative)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({100, 100});
  StripLayout& layout = StripLayout::Create(*window, 10);
  EXPECT_EQ(layout.GetSpacing(), 0) << "no controls";
  layout.Add(*new MControl(*window, MStringT<60>("A")));
  struct Case
  {
    int Metric, Space, Expected;
  } cases[] = {{1, 0, 1}, {1, -5, 0}, {1, 3, 4}, {6, -2, 4}, {INT_MAX, INT_MAX, INT_MAX}};
  for (Case const& c : cases)
  {
    bed.Style.SetMetrics(MStyleMetrics::DefLayoutSpace, c.Metric);
    layout.LayoutSpace = c.Space;
    EXPECT_EQ(layout.GetSpacing(), c.Expected) << c.Metric << ' ' << c.Space;
  }
}

TEST(MLayout, SizeComputers)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  auto* c = new MControl(window, MStringT<60>("C"));
  c->LayoutBorder = {2, 3};
  c->InitializeState();
  c->SetMinimalSize({10, 20});
  c->SetSize({30, 5});
  MLayout::CurrentSizeComputer current;
  MLayout::MinimalSizeComputer minimal;
  EXPECT_EQ(current.GetW(*c), 34);
  EXPECT_EQ(current.GetH(*c), 26);
  EXPECT_EQ(minimal.GetW(*c), 14) << "a sharing child gives its minimal width";
  c->LayoutRatio = {0, 0};
  EXPECT_EQ(minimal.GetW(*c), 34) << "a child that does not share keeps its width";
  EXPECT_EQ(minimal.GetH(*c), 26);
  c->SetFlag(36, true); // plastic
  EXPECT_EQ(current.GetW(*c), 14);
  EXPECT_EQ(minimal.GetW(*c), 14);
  c->SetFlag(36, false);
  c->LayoutRatio = {100, 100};
  c->SetCollapsedValue(1); // no style: collapsed size (0, 0)
  EXPECT_EQ(minimal.GetW(*c), 4) << "collapsed: the collapsed size plus borders, whatever the ratio";
  EXPECT_EQ(minimal.GetH(*c), 6);
  EXPECT_EQ(current.GetH(*c), 6) << "collapsed height 0, no minimal height";
  c->SetCollapsedValue(0);
  c->SetMinimalSize({INT_MAX, INT_MAX});
  EXPECT_EQ(current.GetW(*c), INT_MAX) << "saturates";
}

TEST(MLayout, ChainOfLayoutsAndTheClientLayout)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({200, 100});
  StripLayout& left = StripLayout::Create(*window, 30);
  StripLayout& next = StripLayout::Create(*window, 20);
  auto* a = new MControl(*window, MStringT<60>("A"));
  auto* b = new MControl(*window, MStringT<60>("B"));
  auto* client = new MControl(*window, MStringT<60>("Client"));
  a->SetMinimalSize({0, 15});
  b->SetMinimalSize({0, 25});
  left.Add(*a);
  next.Add(*b);
  window->SetClientLayout(client);
  EXPECT_TRUE(client->GetFlag(17));
  window->InitializeAllControls();
  EXPECT_EQ(a->GetRect(), (MRectT<int>(0, 0, 29, 14)));
  EXPECT_EQ(b->GetRect(), (MRectT<int>(31, 0, 50, 24))) << "after the first strip and its spacing of 1";
  EXPECT_EQ(window->GetClientRect(), (MRectT<int>(52, 0, 199, 99)));
  EXPECT_EQ(client->GetRect(), (MRectT<int>(52, 0, 199, 99)));
  EXPECT_EQ(client->GetAbsoluteOrigin(), (MVector2DT<int>(52, 0)));
  EXPECT_EQ(window->DetectResizability(), 2);
  window->SetClientLayout(nullptr);
  EXPECT_FALSE(client->GetFlag(17));
}

TEST(MLayout, DetectMinimalSize)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  window.SetFlag2(13, false); // keep the size's directions as detected
  window.DetectMinimalSize();
  EXPECT_EQ(window.GetMinimalSize(), (MVector2DT<int>(0, 0))) << "no layouts, children or client area";

  StripLayout& strip = StripLayout::Create(window, 30);
  auto* a = new MControl(window, MStringT<60>("A"));
  auto* b = new MControl(window, MStringT<60>("B"));
  a->SetConstantSize({5, 12});
  b->SetConstantSize({5, 7});
  strip.Add(*a);
  strip.Add(*b);
  window.DetectMinimalSize();
  // The strip: 30 wide plus spacing 1 (dropped: nothing fills the rest), 12 + 1 + 7 high.
  EXPECT_EQ(window.GetMinimalSize(), (MVector2DT<int>(30, 20)));
  EXPECT_EQ(window.GetSize(), (MVector2DT<int>(30, 20))) << "the size follows the minimal size";

  window.MinClientSizeX = 50;
  window.DetectMinimalSize();
  // 50 against the strip's 31 with spacing leaves 19 for the rest; the unused spacing is then dropped.
  EXPECT_EQ(window.GetMinimalSize(), (MVector2DT<int>(49, 20)));
  window.MaximalSize = {40, 2147483647};
  window.DetectMinimalSize();
  EXPECT_EQ(window.GetMinimalSize(), (MVector2DT<int>(40, 20))) << "the maximal width caps";
  // A huge minimal client size saturates instead of wrapping.
  window.MaximalSize = {2147483647, 2147483647};
  window.MinClientSizeX = INT_MAX;
  window.MinClientSizeY = INT_MAX;
  window.DetectMinimalSize();
  EXPECT_EQ(window.GetMinimalSize(), (MVector2DT<int>(INT_MAX - 1, INT_MAX)));
}

TEST(MLayout, PlasticAdaptationSurvivesAScreenWithoutHeight)
{
  struct Text : MControl
  {
    using MControl::MControl;
    // A text of 12000 square pixels: its height for a width, its width for a height.
    int GetPlasticClientSize(char direction, int size) override
    {
      return (12000 + std::max(size, 1) - 1) / std::max(size, 1) + (direction ? 0 : 0);
    }
  };
  MGuiTestBed bed;
  Text text(bed.Root(), MStringT<60>("T"));
  int w = 10, h = 10;
  text.PlasticAdaptSize(w, h);
  EXPECT_GT(w, 10);
  EXPECT_GE(w * h, 12000);
  EXPECT_FALSE(text.GetFlag(36)) << "plastic only for the duration";

  bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 99, -1}, 1.0}});
  w = 10, h = 10;
  text.PlasticAdaptSize(w, h); // no division by zero
  EXPECT_GE(w, 10);

  MControl plain(bed.Root(), MStringT<60>("P"));
  EXPECT_THROW(plain.PlasticAdaptSize(w, h), MException);
  EXPECT_FALSE(plain.GetFlag(36));
}

TEST(MLayout, RedetectionAndTheDefaultsOfTheResizeAndDropHooks)
{
  struct Sized : MControl
  {
    using MControl::MControl;
    void GetMinimalClientAreaSize(int& w, int& h) override { w = 40, h = 30; }
    void AfterChangeSize(MVector2DT<int> before, MVector2DT<int> after) override { changes.push_back({before, after}); }
    std::vector<std::pair<MVector2DT<int>, MVector2DT<int>>> changes;
  };
  struct DropTarget : MControl
  {
    using MControl::MControl;
    bool CanDrop(MControl&, MStringT<60> const&, MVector2DT<int> position) override
    {
      asked = position;
      return true;
    }
    MVector2DT<int> asked{-1, -1};
  };
  MControl root;
  DropTarget window(root, MStringT<60>("W"));
  auto* c = new Sized(window, MStringT<60>("C"));
  c->SetPosition({5, 6});
  c->SetSize({100, 10});
  c->RedetectMinimalSizeAndSetSizeToMinimum(0);
  EXPECT_EQ(c->GetMinimalSize(), (MVector2DT<int>(40, 30)));
  EXPECT_EQ(c->GetSize(), (MVector2DT<int>(40, 30))) << "from (0, 0): the minimal size";
  c->SetSize({100, 10});
  c->RedetectMinimalSizeAndSetSizeToMinimum(1);
  EXPECT_EQ(c->GetSize(), (MVector2DT<int>(100, 30))) << "grown: the larger of old and new per direction";
  c->DPIChanged(1.0, 2.0);
  ASSERT_EQ(c->changes.size(), 1u);
  EXPECT_EQ(c->changes[0].second, (MVector2DT<int>(200, 60)));

  EXPECT_EQ(c->GetCurrentResizingBorderSize(), 24);
  EXPECT_EQ(c->ModifyResize({7, 8}), (MVector2DT<int>(7, 8)));
  EXPECT_TRUE(c->CanDrop(*c, MStringT<60>("preset"), {1, 2})) << "the base asks the parent";
  EXPECT_EQ(window.asked, (MVector2DT<int>(1, 2))) << "unchanged: relative to the control that was hit";
  EXPECT_FALSE(window.MControl::ProcessDrop(*c, MStringT<60>("preset"), {0, 0})) << "no parent: false";
}
