// The zoomer: zooming, scrolling and the scroll bar's units against a Python model (with the extremes of ranges and
// pages), the lock and the buttons, zoom requests, definitions, help and saved state with values that are not
// finite.

#include "gui/controls/MZoomer.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MScrollBar.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  constexpr int AllButtons = MZoomer::ZoomInButton | MZoomer::ZoomOutButton | MZoomer::ZoomDefaultButton |
                             MZoomer::ZoomLockButton;

  /// A horizontal zoomer over 0 .. 1 with every button and a minimal page of 1e-8, as the graph editors make it.
  struct Scene : MEventTarget
  {
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.NewWindow({300, 60});
    MZoomer* Zoomer = nullptr;
    int Changes = 0;

    Scene()
    {
      Zoomer = new MZoomer(*Window, MStringT<60>("ZoomerX"), MOrientation::Horizontal, 0, 1, AllButtons, 1e-8);
      Zoomer->SetPosition(MVector2DT<int>(0, 0));
      Zoomer->SetSize(MVector2DT<int>(300, 20));
      Zoomer->OnChange.Add(this, &Scene::Changed);
      Bed.Open(*Window);
    }
    void Changed(MOnNotifyParams&) { ++Changes; }
  };

  double const Inf = std::numeric_limits<double>::infinity();
}

TEST(MZoomer, ZoomingAndScrollingAgreeWithPython)
{
  double const units = MZoomer::Units;
  struct Case
  {
    double min, max, minPage, pos, page;
    char const* op;
    double arg;
  } const cases[] = {
      {0, 1, 1e-8, 0, 1, "in", 0},      // position 0.1, page 0.8
      {0, 1, 1e-8, 0.1, 0.8, "out", 0}, // back to 0 and 1
      {0, 1, 1e-8, 0, 1, "inat", 0},    // position 0
      {0, 1, 1e-8, 0, 1, "inat", 1},    // position 0.2
      {0, 1, 1e-8, 0.2, 0.8, "outat", 1},
      {0, 1, 1e-8, 0, 1, "none", 0},    // the whole range: a page of 1073741823 units
      {0, 1, 1e-8, 0.5, 1e8 / units, "scroll", 1},   // moves back 6250000 units
      {0, 1, 1e-8, 0.5, 20 / units, "scroll", 1},    // moves back 1 unit
      {0, 1, 1e-8, 0.5, 20 / units, "scroll", -3},
      {0, 1, 1e-8, 0.01, 0.1, "scroll", 5},          // stops at the start
      {0, 1, 0.3, 0, 0.1, "none", 0},   // a page below the minimum is raised to it
      {0, 1, 0.01, 5, 0.5, "none", 0},  // a position beyond is pulled back
      {-3, 7, 1e-8, 2, 20, "none", 0},  // a page above the range is cut to it
      {0, 1, 5, 0, 1, "none", 0},       // the minimal page beyond twice the range: beyond 32 bits of units
      {3, 3, 0.1, 3, 0, "in", 0},       // an empty range
      {-1e308, 1e308, 1, 0, 1e300, "out", 0}, // a range that is not finite as a difference
      {0, 1e-12, 1e-15, 0, 1e-12, "in", 0},
  };
  std::ostringstream requests;
  requests << std::setprecision(17);
  struct Got
  {
    double pos, page;
    int barPage, barPos;
  };
  std::vector<Got> got;
  for (Case const& c : cases)
  {
    Scene s;
    s.Zoomer->MinimalPageSize = c.minPage;
    s.Zoomer->SetAll(c.min, c.max, c.pos, c.page, 0);
    std::string const op = c.op;
    if (op == "in")
      s.Zoomer->ZoomIn(1, 0);
    else if (op == "out")
      s.Zoomer->ZoomOut(1, 0);
    else if (op == "inat")
      s.Zoomer->ZoomInAtPos(c.arg, 1, 0);
    else if (op == "outat")
      s.Zoomer->ZoomOutAtPos(c.arg, 1, 0);
    else if (op == "scroll")
      s.Zoomer->Scroll(int(c.arg), 1);
    MScrollBar& bar = *s.Zoomer->GetScrollBar();
    got.push_back({s.Zoomer->GetPosition(), s.Zoomer->GetPageSize(), bar.PageSize, bar.Position});
    requests << "zoomer " << c.min << " " << c.max << " " << c.minPage << " " << c.pos << " " << c.page << " "
             << c.op << " " << c.arg << "\n";
  }
  // The numbers, independently of the model.
  EXPECT_DOUBLE_EQ(got[0].pos, 0.1);
  EXPECT_DOUBLE_EQ(got[0].page, 0.8);
  EXPECT_NEAR(got[1].pos, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(got[1].page, 1.0);
  EXPECT_EQ(got[2].pos, 0.0);
  EXPECT_DOUBLE_EQ(got[3].pos, 0.2);
  EXPECT_EQ(got[5].barPage, 1073741823);
  EXPECT_EQ(got[5].barPos, 0);
  EXPECT_EQ(got[13].barPage, 1073741824);

  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  MPythonOracle oracle("tests/gui/controls/arranging_oracle.py");
  oracle.Input(requests.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (std::size_t i = 0; i < got.size(); ++i)
  {
    std::string pos, page;
    int barPage = 0, barPos = 0;
    answers >> pos >> page >> barPage >> barPos;
    EXPECT_EQ(got[i].pos, std::stod(pos)) << "case " << i;
    EXPECT_EQ(got[i].page, std::stod(page)) << "case " << i;
    EXPECT_EQ(got[i].barPage, barPage) << "case " << i;
    EXPECT_EQ(got[i].barPos, barPos) << "case " << i;
  }
}

TEST(MZoomer, ScrollMovesBySixteenthsOfThePage)
{
  Scene s;
  double const units = MZoomer::Units;
  s.Zoomer->SetAll(0, 1, 0.5, 1e8 / units, 0);
  MScrollBar& bar = *s.Zoomer->GetScrollBar();
  int const before = bar.Position;
  s.Zoomer->Scroll(1, 1);
  EXPECT_EQ(bar.Position, before - 6250000);
  EXPECT_LT(s.Zoomer->GetPosition(), 0.5);
  // Without notification only the bar moves.
  double const position = s.Zoomer->GetPosition();
  s.Zoomer->Scroll(1, 0);
  EXPECT_EQ(bar.Position, before - 12500000);
  EXPECT_EQ(s.Zoomer->GetPosition(), position);
  s.Zoomer->SetAll(0, 1, 0.5, 20 / units, 0);
  int const small = bar.Position;
  s.Zoomer->Scroll(1, 1);
  EXPECT_EQ(bar.Position, small - 1);
}

TEST(MZoomer, TheButtonsFollowThePageAndTheLock)
{
  Scene s;
  ASSERT_NE(s.Zoomer->GetZoomInButton(), nullptr);
  ASSERT_NE(s.Zoomer->GetZoomLockButton(), nullptr);
  // The whole range: zoom out and default disabled, the bar enabled with one unit of play.
  EXPECT_TRUE(s.Zoomer->GetZoomInButton()->IsEnabled());
  EXPECT_FALSE(s.Zoomer->GetZoomOutButton()->IsEnabled());
  EXPECT_FALSE(s.Zoomer->GetZoomDefaultButton()->IsEnabled());
  EXPECT_TRUE(s.Zoomer->GetScrollBar()->IsEnabled());
  s.Zoomer->GetZoomInButton()->Click();
  EXPECT_DOUBLE_EQ(s.Zoomer->GetPageSize(), 0.8);
  EXPECT_TRUE(s.Zoomer->GetZoomOutButton()->IsEnabled());
  EXPECT_GE(s.Changes, 1);
  // Locked by its button: nothing zooms and the zoom buttons disable.
  s.Zoomer->GetZoomLockButton()->Click();
  EXPECT_TRUE(s.Zoomer->IsLocked());
  EXPECT_FALSE(s.Zoomer->GetZoomInButton()->IsEnabled());
  EXPECT_FALSE(s.Zoomer->GetZoomOutButton()->IsEnabled());
  EXPECT_FALSE(s.Zoomer->GetZoomDefaultButton()->IsEnabled());
  s.Zoomer->ZoomIn(1, 0);
  s.Zoomer->ZoomOutAtPos(0.3, 1, 0);
  MOnClickParams click;
  s.Zoomer->OnZoomDefaultHandler(click);
  EXPECT_DOUBLE_EQ(s.Zoomer->GetPageSize(), 0.8);
  EXPECT_DOUBLE_EQ(s.Zoomer->GetPosition(), 0.1);
  // Even when locked, on request.
  s.Zoomer->ZoomOut(1, 1);
  EXPECT_DOUBLE_EQ(s.Zoomer->GetPageSize(), 1.0);
  // A lock bound elsewhere: the button follows the variable.
  char outside = 0;
  s.Zoomer->SetLocked(MTypeStorage<char, char>::Bind(outside), 0);
  EXPECT_FALSE(s.Zoomer->IsLocked());
  EXPECT_TRUE(s.Zoomer->GetZoomInButton()->IsEnabled());
  s.Zoomer->GetZoomLockButton()->Click();
  EXPECT_EQ(outside, 1);
  EXPECT_FALSE(s.Zoomer->GetZoomInButton()->IsEnabled());
}

TEST(MZoomer, ZoomRequestsLetTheOwnerChooseThePage)
{
  struct Owner : MEventTarget
  {
    MZoomer* Zoomer = nullptr;
    int Ins = 0, Outs = 0;
    void In(MOnNotifyParams&)
    {
      ++Ins;
      Zoomer->SetPageSize(0.5, 0);
    }
    void Out(MOnNotifyParams&) { ++Outs; }
  } owner;
  Scene s;
  owner.Zoomer = s.Zoomer;
  s.Zoomer->ZoomRequests = true;
  s.Zoomer->ZoomInRequest.Add(&owner, &Owner::In);
  s.Zoomer->ZoomOutRequest.Add(&owner, &Owner::Out);
  s.Zoomer->ZoomIn(1, 0);
  EXPECT_EQ(owner.Ins, 1);
  EXPECT_DOUBLE_EQ(s.Zoomer->GetPageSize(), 0.5);
  EXPECT_DOUBLE_EQ(s.Zoomer->GetPosition(), 0.25);
  // At a point only the request fires.
  s.Zoomer->ZoomOutAtPos(0.9, 1, 0);
  EXPECT_EQ(owner.Outs, 1);
  EXPECT_DOUBLE_EQ(s.Zoomer->GetPageSize(), 0.5);
  EXPECT_DOUBLE_EQ(s.Zoomer->GetPosition(), 0.25);
}

TEST(MZoomer, DefinitionsHelpAndSavedStateSkipValuesThatAreNotFinite)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.MakeWindow({300, 200});
  std::unique_ptr<MXmlItem> item = MTest::ParseXml("<window><zoomer id=\"z\" vertical=\"false\" mmin=\"2\" mmax=\"4\" "
                                         "pagesize=\"0.5\" position=\"3\" minpagesize=\"0.25\"/><zoomer/></window>");
  window->LoadDefinition(*item);
  ASSERT_EQ(window->GetChildCount(), 2);
  auto* z = dynamic_cast<MZoomer*>(&window->GetChild(0));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->Minimum, 2.0);
  EXPECT_EQ(z->Maximum, 4.0);
  EXPECT_EQ(z->MinimalPageSize, 0.25);
  EXPECT_EQ(z->GetPageSize(), 0.5);
  EXPECT_EQ(z->GetPosition(), 3.0);
  ASSERT_NE(z->GetScrollBar(), nullptr);
  EXPECT_TRUE(z->GetScrollBar()->IsHorizontal());
  EXPECT_NE(z->GetZoomInButton(), nullptr);
  EXPECT_NE(z->GetZoomOutButton(), nullptr);
  EXPECT_NE(z->GetZoomDefaultButton(), nullptr);
  EXPECT_NE(z->GetZoomLockButton(), nullptr);
  auto* plain = dynamic_cast<MZoomer*>(&window->GetChild(1));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->GetScrollBar()->IsHorizontal());
  EXPECT_EQ(plain->GetPageSize(), 1.0);

  MXmlItem help;
  z->GetHelpInfo(help);
  ASSERT_TRUE(help.HasAttribute("controlname"));
  EXPECT_EQ(MStringDetail::EncodeUtf8(help.GetAttribute().GetString()), "Zoomer");
  ASSERT_TRUE(help.HasAttribute("control"));
  EXPECT_EQ(MStringDetail::EncodeUtf8(help.GetAttribute().GetString()),
            "Zoomer provides a simple way to zoom and move in an enlargeable view. ");
  EXPECT_EQ(help.GetSubItemCount(), 4);

  MXmlItem saved;
  ASSERT_TRUE(z->SaveState(saved));
  ASSERT_TRUE(saved.HasAttribute("pos"));
  EXPECT_EQ(saved.GetAttribute().GetDouble(), 3.0);
  ASSERT_TRUE(saved.HasAttribute("pagesize"));
  EXPECT_EQ(saved.GetAttribute().GetDouble(), 0.5);
  MXmlItem hostile;
  hostile.SetAttribute("mmin", MVariant(std::numeric_limits<double>::quiet_NaN()));
  hostile.SetAttribute("mmax", MVariant(Inf));
  hostile.SetAttribute("pos", MVariant(-Inf));
  hostile.SetAttribute("pagesize", MVariant(0.75));
  z->LoadState(hostile);
  EXPECT_EQ(z->Minimum, 2.0);
  EXPECT_EQ(z->Maximum, 4.0);
  EXPECT_EQ(z->GetPageSize(), 0.75);
  EXPECT_EQ(z->GetPosition(), 3.0);
  z->LoadState(saved);
  EXPECT_EQ(z->GetPageSize(), 0.5);
  // Values from code that are not finite are ignored too.
  z->SetAll(std::numeric_limits<double>::quiet_NaN(), Inf, -Inf, std::numeric_limits<double>::quiet_NaN(), 0);
  EXPECT_EQ(z->Minimum, 2.0);
  EXPECT_EQ(z->GetPosition(), 3.0);
  EXPECT_GE(z->GetScrollBar()->PageSize, 1);
}
