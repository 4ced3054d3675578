/*
 * Sends synthetic pointer events to an equalizer's band graph and checks the bands, the reported
 * events, the cursors and the painted pixels. The fixture owns a six-band equalizer, the editor
 * set built on it and a graph area of fixed size; Put writes a band directly, At turns a band back
 * into its pixel, and Send and Drag hand events straight to the graph. Reports come back through
 * Target, which appends band indices to vectors that keep growing during a test, so a test clears
 * them before checking a later step alone. The last test follows a drag into the filter and
 * compares the sound with SciPy.
 */
#include "data/xml/MXmlItem.h"
#include "gui/MDrawerUsingStyle.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"
#include "gui/editors/MEqualizerEditors.h"
#include "gui/editors/MGraphEditor.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/system/MException.h"
#include "runtime/MModule.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using Band = MEqualizerBase::BandPoint;
using Graph = MEqualizerEditorSet::BandGraphType;

namespace
{
  constexpr int W = 1000, H = 480; // 3 decades over 1000 px, 48 dB over 480 px: 10 px per dB

  // Six bands on a 1000 × 480 field, every band disabled at first; bands are placed with Put.
  struct BandGraphFixture : ::testing::Test
  {
    // The editor set is built on the equalizer, so it is declared after it and destroyed before
    // it.
    MModule module;
    MEqualizerProcessor eq;
    std::unique_ptr<MEqualizerEditorSet> set;
    MGraphEditor editor;
    std::vector<int> changed, enabled, selected;

    // The bands have to exist before the editor set is built on them, and the rectangles are set
    // before the graph is shown. All three rectangles are equal, so a pixel in the client area is
    // the same pixel in the mapping.
    void SetUp() override
    {
      eq.Create(module, 6, 0);
      eq.Setup(1, 48000);
      set = std::make_unique<MEqualizerEditorSet>(eq);
      editor.MappingRect = editor.GraphArea = editor.ClientArea = MRectT<int>(0, 0, W, H);
      set->ShowIn(editor);
      for (int i = 0; i < eq.GetBandCount(); ++i)
        eq.GetBand(i).Enabled = false;
      Graph& g = set->BandGraph;
      g.OnPointChanged.Add(&target, &Target::Changed);
      g.OnPointEnabled.Add(&target, &Target::Enabled);
      g.OnPointSelected.Add(&target, &Target::Selected);
      target.owner = this;
    }

    // Writes the band's edited values without going through the graph, so no event is reported and
    // the processing copy is not refreshed. X holds the logarithm of the frequency: 1000 Hz is
    // stored as 3.
    Band& Put(int i, double hz, double db, int type = MFilterType::Peak, bool on = true)
    {
      Band& b = eq.GetBand(i);
      b.X = std::log10(hz);
      b.Y = db;
      b.Type = type;
      b.Enabled = on;
      return b;
    }
    // The pixel of a band.
    MVector2DT<int> At(int i)
    {
      // Pixel rows grow downward while gain grows upward: +24 dB is row 0, 0 dB is row 240 and +3
      // dB is row 210. A decade in frequency is a third of the width, about 333 px.
      Band const& b = eq.GetBand(i);
      double const x = (b.X - MEqualizerBase::MINEQFREQUENCYLOG) /
                       (MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG) * W;
      return MVector2DT<int>(int(std::lround(x)), int(std::lround(H - (b.Y + 24) * 10)));
    }
    // Calls the graph's handler directly and returns its answer, which tells whether the graph
    // took the event. The flags carry modifier keys such as Shift.
    bool Send(int kind, MVector2DT<int> p, std::uint8_t flags = 0, int wheel = 0, int contact = 0)
    {
      MSystemEventParams e;
      e.Kind = kind;
      e.Position = p;
      e.Flags = flags;
      e.WheelDelta = wheel;
      e.ContactID = contact;
      return set->BandGraph.Event(editor, e);
    }
    // A press, a single move (kind 9) and a release at the target, all with the same flags.
    void Drag(MVector2DT<int> from, MVector2DT<int> to, std::uint8_t flags = 0)
    {
      Send(MSystemEventParams::LeftDown, from, flags);
      Send(9, to, flags);
      Send(MSystemEventParams::LeftUp, to, flags);
    }

    // Notes which band each event named, in order of arrival, so a test can check both the count
    // and the sequence. `owner` has to be set before the first event arrives.
    struct Target : MEventTarget
    {
      BandGraphFixture* owner = nullptr;
      void Changed(MOnItemParams<int>& p) { owner->changed.push_back(p.Value); }
      void Enabled(MOnItemParams<int>& p) { owner->enabled.push_back(p.Value); }
      void Selected(MOnItemParams<int>& p) { owner->selected.push_back(p.Value); }
    } target;
  };

  // A synchronizer that never lets anyone in.
  class Refusing : public MSynchronizer
  {
  public:
    // Refuses at once, whatever the arguments. As nobody ever gets in, Exit has nothing to undo.
    bool Enter(bool, int, bool) noexcept override { return false; }
    void Exit(int) noexcept override {}
  };
} // namespace

TEST_F(BandGraphFixture, ThePressPicksTheEnabledOfTwoPointsOnOneSpotElseTheLastDisabled)
{
  Put(1, 777, 7, MFilterType::Peak, false);
  Put(2, 777, 7);
  EXPECT_TRUE(Send(MSystemEventParams::LeftDown, At(1)));
  EXPECT_EQ(set->BandGraph.GetPressedPoint(), 2);
  EXPECT_EQ(eq.EditedBand, 2);
  Send(MSystemEventParams::LeftUp, At(1));
  // The edited band is set only while the point is held; -1 means none. With band 2 switched off
  // next, both points on the spot are disabled and the later index is picked.
  EXPECT_EQ(eq.EditedBand, -1);
  eq.GetBand(2).Enabled = false;
  Send(MSystemEventParams::LeftDown, At(1));
  EXPECT_EQ(set->BandGraph.GetPressedPoint(), 2);
}

TEST_F(BandGraphFixture, SelectionByShiftMovesTogetherAndDragsClampButKeepTheAnchor)
{
  Put(1, 100, 0);
  Put(2, 1000, 0);
  // These pixels are taken before any drag; once the bands have moved, At has to be asked again.
  MVector2DT<int> const p1 = At(1), p2 = At(2);
  Send(MSystemEventParams::LeftDown, p1);
  Send(MSystemEventParams::LeftUp, p1);
  EXPECT_EQ(selected, std::vector<int>{1});
  Send(MSystemEventParams::LeftDown, p2, MSystemEventParams::ShiftKey);
  Send(MSystemEventParams::LeftUp, p2);
  EXPECT_TRUE(eq.GetBand(1).Selected && eq.GetBand(2).Selected);
  EXPECT_EQ(selected, std::vector<int>{1}) << "a shift-click selects without the event";
  // A plain press on a selected point keeps the selection: both move 30 px (3 dB) up.
  Drag(p1, MVector2DT<int>(p1.x, p1.y - 30));
  EXPECT_NEAR(eq.GetBand(1).Y, 3, 1e-9);
  EXPECT_NEAR(eq.GetBand(2).Y, 3, 1e-9);
  // Shift-click on a selected point deselects it.
  Send(MSystemEventParams::LeftDown, At(2), MSystemEventParams::ShiftKey);
  Send(MSystemEventParams::LeftUp, At(2));
  EXPECT_FALSE(eq.GetBand(2).Selected);
  // Past the top the point stays at +24 dB; moving back moves it at once.
  MVector2DT<int> const q = At(1);
  Send(MSystemEventParams::LeftDown, q);
  Send(9, MVector2DT<int>(q.x, q.y - 400));
  // The pointer asks for 3 + 40 = 43 dB and the point stops at 24.
  EXPECT_EQ(eq.GetBand(1).Y, 24);
  Send(9, MVector2DT<int>(q.x, q.y - 390));
  // The 10 px back count from the last pointer position, giving 24 - 1 = 23 dB. Counted from the
  // press, the target would be 42 dB and the point would still stick at the top.
  EXPECT_NEAR(eq.GetBand(1).Y, 23, 1e-9);
  Send(MSystemEventParams::LeftUp, q);
}

TEST_F(BandGraphFixture, WidthZonesWheelAndResetsFollowTheirRules)
{
  Band& peak = Put(1, 1000, 0);
  // A known width to start from. 40 px beside the marker lies in the width zone, where 200 px of
  // travel make a full unit: 0.3 + 100/200 = 0.8.
  peak.QRatio = 0.3;
  MVector2DT<int> const p = At(1);
  // 100 px outward on the right side without Ctrl: +0.5.
  Drag(MVector2DT<int>(p.x + 40, p.y), MVector2DT<int>(p.x + 140, p.y));
  EXPECT_NEAR(peak.QRatio, 0.8, 1e-12);
  // One notch over a peak at 100 % size: +1/40; none over a one-pole low-pass.
  EXPECT_TRUE(Send(10, p, 0, 120));
  EXPECT_NEAR(peak.QRatio, 0.825, 1e-12);
  Band& lp = Put(2, 5000, 0, MFilterType::LowPass6);
  double const before = lp.QRatio;
  // False means the wheel event was not taken, and the width has to stay exactly as it was.
  EXPECT_FALSE(Send(10, At(2), 0, 120));
  EXPECT_EQ(lp.QRatio, before);
  // Right press and release on the width zone: the default width.
  EXPECT_TRUE(Send(MSystemEventParams::RightDown, MVector2DT<int>(p.x + 40, p.y)));
  EXPECT_TRUE(Send(MSystemEventParams::RightUp, MVector2DT<int>(p.x + 40, p.y)));
  EXPECT_EQ(peak.QRatio, MPullPointGraphFlags::DefaultWidth);
}

TEST_F(BandGraphFixture, DoubleClicksSwitchPointsAndMakeNewOnesFromTheNearestDisabled)
{
  // Places the bands at 50, 200, 800, 3200, 12800 and 51200 Hz, all enabled, so a double click on
  // an empty spot finds no band to switch on.
  for (int i = 0; i < 6; ++i)
    Put(i, 50.0 * std::pow(2.0, 2 * i), 0);
  MVector2DT<int> const empty(500, 100);
  EXPECT_FALSE(Send(MSystemEventParams::LeftDoubleClick, empty)) << "every band is on";
  eq.GetBand(2).Enabled = false;
  eq.GetBand(4).Enabled = false;
  // Band 4 (12.8 kHz … ) lies nearer in (log Hz, dB) to a click right of the middle.
  MVector2DT<int> const click(900, 100);
  EXPECT_TRUE(Send(MSystemEventParams::LeftDoubleClick, click));
  EXPECT_TRUE(eq.GetBand(4).Enabled);
  EXPECT_FALSE(eq.GetBand(2).Enabled);
  EXPECT_EQ(At(4).x, click.x);
  EXPECT_EQ(At(4).y, click.y);
  // Only band 4 was reported: neither the double click that found no free band nor the direct
  // writes to Enabled raised the event.
  EXPECT_EQ(enabled, std::vector<int>{4});
  // A double click on a point switches it.
  Send(MSystemEventParams::LeftUp, click);
  EXPECT_TRUE(Send(MSystemEventParams::LeftDoubleClick, At(0)));
  EXPECT_FALSE(eq.GetBand(0).Enabled);
}

TEST_F(BandGraphFixture, RubberBandsSelectOnlyEnabledPointsInside)
{
  Put(0, 100, 0);
  Put(1, 200, 0, MFilterType::Peak, false);
  // The rectangle reaches 30 px beyond both points, so band 1 lies inside it and is left out only
  // because it is disabled.
  MVector2DT<int> const a(At(0).x - 30, At(0).y - 30), b(At(1).x + 30, At(1).y + 30);
  // The press on an empty spot is not taken, yet the move after it is, and that move already
  // updates the selection before the release.
  EXPECT_FALSE(Send(MSystemEventParams::LeftDown, MVector2DT<int>(a.x, a.y)));
  EXPECT_TRUE(Send(9, b));
  EXPECT_TRUE(eq.GetBand(0).Selected);
  EXPECT_FALSE(eq.GetBand(1).Selected);
  Send(MSystemEventParams::LeftUp, b);
  // A band around nothing leaves nothing selected.
  Send(MSystemEventParams::LeftDown, MVector2DT<int>(900, 10));
  Send(9, MVector2DT<int>(950, 40));
  EXPECT_FALSE(eq.GetBand(0).Selected);
}

TEST_F(BandGraphFixture, WithoutChangesAtOnceADragReportsAtTheReleaseOncePerPoint)
{
  // With this flag cleared, moves collect their changes until the release.
  set->BandGraph.Flags &= ~MPullPointGraphFlags::ChangedAtOnce;
  Put(1, 1000, 0);
  MVector2DT<int> const p = At(1);
  Send(MSystemEventParams::LeftDown, p);
  EXPECT_EQ(changed, std::vector<int>{1}) << "the press reports the pressed point at once";
  changed.clear();
  for (int k = 1; k <= 5; ++k)
    Send(9, MVector2DT<int>(p.x, p.y - 2 * k));
  EXPECT_TRUE(changed.empty());
  Send(MSystemEventParams::LeftUp, p);
  EXPECT_EQ(changed, std::vector<int>{1});
}

TEST_F(BandGraphFixture, ContactsCursorsHelpAndALockThatRefuses)
{
  Graph& g = set->BandGraph;
  // Pins the complete flag word the graph starts with, since the checks below depend on it.
  EXPECT_EQ(g.Flags, 0x7B7E);
  Band& b = Put(1, 1000, 0);
  MVector2DT<int> const p = At(1);
  // Contacts 0 and 15 are followed; 16 and −1 are not; kind 12 clears them.
  EXPECT_TRUE(Send(MSystemEventParams::LeftDown, p, 0, 0, 15));
  EXPECT_FALSE(Send(MSystemEventParams::LeftDown, p, 0, 0, 16));
  EXPECT_FALSE(Send(MSystemEventParams::LeftDown, p, 0, 0, -1));
  // The contact id is the index into Contacts, so 15 is the last one followed. A Point of -1 marks
  // an entry that holds no point.
  EXPECT_GE(g.Contacts[15].Point, 0);
  Send(12, p);
  EXPECT_EQ(g.Contacts[15].Point, -1);

  EXPECT_EQ(g.GetCursor(editor, p), MStdCursor::Move);
  EXPECT_EQ(g.GetCursor(editor, MVector2DT<int>(p.x + 40, p.y)), MStdCursor::Arrowlr);
  // -1 means no cursor of its own: above the point there is no zone until height handles are
  // switched on and the band is dynamic, as the next lines do.
  EXPECT_EQ(g.GetCursor(editor, MVector2DT<int>(p.x, p.y - 40)), -1);
  g.Flags |= MPullPointGraphFlags::HeightHandles;
  b.DynamicEnabled = true;
  EXPECT_EQ(g.GetCursor(editor, MVector2DT<int>(p.x, p.y - 40)), MStdCursor::Arrowud);
  Send(MSystemEventParams::LeftDown, p);
  // While a point is held the cursor is the same everywhere, even at a pixel far from the point.
  EXPECT_EQ(g.GetCursor(editor, MVector2DT<int>(5, 5)), MStdCursor::Hollow);
  Send(MSystemEventParams::LeftUp, p);

  MXmlItem help;
  g.GetHelpInfo(help);
  std::vector<MStringT<60>> lines;
  for (MXmlItem* i = help.GetFirstSubItem(); i; i = i->GetNext())
  {
    EXPECT_EQ(i->GetName(), MStringT<60>("controlitem"));
    lines.push_back(i->GetValue().GetString());
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], MStringT<60>("<control>Left mouse button double-click</control> enables or disables the point."));
  EXPECT_EQ(lines[4],
            MStringT<60>("<control>Right mouse button</control> can be used to change filter type of a band."));

  Refusing refusing;
  g.EditLock = &refusing;
  double const y = b.Y;
  Send(MSystemEventParams::LeftDown, p);
  // The press still goes through; it is the move that needs the lock. A refused lock raises an
  // exception instead of dropping the edit silently.
  EXPECT_THROW(Send(9, MVector2DT<int>(p.x, p.y - 30)), MException);
  EXPECT_EQ(b.Y, y) << "the edit is not made";
  // The lock is a local object that ends before the fixture does, so the graph must not keep its
  // address.
  g.EditLock = nullptr;
}

TEST_F(BandGraphFixture, PaintingDrawsMarkersAndWidthHandlesInTheBandColour)
{
  Put(1, 1000, 0);
  MBitmap bitmap(MVector2DT<int>(W + 1, H + 1));
  // On a black ground any colour above zero counts as painted, which is what the helper below
  // tests.
  bitmap.Fill(MColor(0, 0, 0, 255));
  MBaseStyle style;
  MDrawerUsingStyle<MDrawerToMBitmap> drawer(bitmap);
  drawer.Style = &style;
  set->BandGraph.Paint(editor, drawer);
  MVector2DT<int> const p = At(1);
  auto painted = [&](int x, int y)
  {
    MColor const c = bitmap.GetPixel(x, y);
    return c.R + c.G + c.B > 0;
  };
  EXPECT_TRUE(painted(p.x, p.y)) << "the marker";
  // The width handles' ticks at r10 + width × (r50 − r10) on both sides (18 + 0.875 × 40 = 53 px).
  int const o = int(std::lround(18 + eq.GetBand(1).QRatio * 40));
  EXPECT_TRUE(painted(p.x + o, p.y + 2));
  EXPECT_TRUE(painted(p.x - o, p.y - 2));
  // Ten pixels past the handle the field is still black. The probes sit 2 px off the point's row
  // because the horizontal axis line runs along that row and would count as painted.
  EXPECT_FALSE(painted(p.x + o + 10, p.y + 2));
  // The horizontal axis line runs across the graph area, the vertical one down it.
  EXPECT_TRUE(painted(3, p.y));
  EXPECT_TRUE(painted(p.x, H - 3));
}

// Through the real path: the band graph drags band 3 up 6 dB; the equalizer then filters noise as scipy's sosfilt
// does with the cookbook peak at the new gain.
TEST_F(BandGraphFixture, DraggingBandThreeUpSixDecibelsFiltersAsTheCookbookPeak)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  Band& b = Put(3, 1000, 0);
  // Put changed only the edited values, so they are copied over by hand before the filter is first
  // initialised.
  b.RefreshProcessingCopy();
  eq.Initialize();
  MVector2DT<int> const p = At(3);
  // Cleared so that a true value afterwards can come only from the drag.
  eq.UpdateNeeded = false;
  Drag(p, MVector2DT<int>(p.x, p.y - 60));
  ASSERT_NEAR(b.Y, 6, 1e-12);
  EXPECT_NEAR(b.ProcessingY, 6, 1e-12) << "the drag reached the processing copy";
  EXPECT_TRUE(eq.UpdateNeeded.load());
  // Initialises the filter again, so that the samples are processed with the new gain.
  eq.Initialize();

  int const n = 4000;
  // The fixed seed gives the same noise on every run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-1, 1);
  std::vector<float> x(n), y(n);
  for (float& v : x)
    v = dist(rng);
  MEqualizerProcessor::State state;
  // The filter starts from rest, as sosfilt does when it is given no initial state; otherwise the
  // first samples would differ.
  eq.ResetState(state);
  eq.ProcessSamples(0, state, x.data(), y.data(), n);

  // Computes the reference in double precision. The coefficients are divided by a[0] because
  // sosfilt expects that term to be 1, and repr prints each value with enough digits to be read
  // back exactly.
  std::string code = "import sys, os, numpy as np, scipy.signal as s\n"
                     "sys.path.insert(0, os.path.join(os.environ['VH_SOURCE_DIR'], 'tests', 'audio'))\n"
                     "import equalizer_oracle as o\n"
                     "q = float(sys.argv[1])\n"
                     "b, a = o.cookbook(0, 6.0, 1000.0, 48000.0, q)\n"
                     "x = np.frombuffer(open(sys.argv[2], 'rb').read(), dtype='<f4').astype(float)\n"
                     "for v in s.sosfilt(np.array([list(b) + list(a)]) / a[0], x): print(repr(float(v)))\n";
  MPythonOracle oracle = MPythonOracle::Inline(code);
  char q[64];
  // 17 significant digits carry a double through text without loss, so both sides use the same Q.
  std::snprintf(q, sizeof q, "%.17g", MEqualizerBase::RatioToQ(b.QRatio));
  oracle.Argument(q).FileArgument(std::string(reinterpret_cast<char const*>(x.data()), x.size() * sizeof(float)));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  double worst = 0;
  for (int i = 0; i < n; ++i)
  {
    double expected = 0;
    // Stops at the first missing number, so a short answer from the script cannot pass as a match.
    ASSERT_TRUE(lines >> expected);
    worst = std::max(worst, std::fabs(expected - double(y[std::size_t(i)])));
  }
  EXPECT_LT(worst, 1e-4);
}
