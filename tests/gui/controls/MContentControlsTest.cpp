// Content controls and the passive display controls (static, label, colour box, panel, progress bar): measuring
// with a real font, vertical texts, the inverted background, painting on the headless window system's software
// drawer and through the recording drawer, definitions, and their colour and alpha rules against Python.

#include "gui/support/MGuiTestBed.h"
#include "gui/support/MRecordingDrawer.h"

#include "data/xml/MXmlItem.h"
#include "gui/MControlXmlLoader.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/controls/MControlContent.h"
#include "gui/controls/MPanel.h"
#include "gui/controls/MProgressBar.h"
#include "gui/controls/MStatic.h"
#include "kernel/strings/MStringUtf8.h"
#include "runtime/MGlobals.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  // FontStyle loads its font from this fixed path, so the tests that compare sizes with
  // GetTextSize depend on the font file being installed there.
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  // Narrows the code of a character to one char, so the result is faithful for ASCII texts such as
  // the ones compared here. A code above 127 would not come out as UTF-8.
  std::string Text(MStringT<60> const& s)
  {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i)
      out += static_cast<char>(s[i].Code);
    return out;
  }

  /// The test bed's style with a real font and a settable shape colour.
  class FontStyle : public MTestStyle
  {
  public:
    // MFont::Init comes before Load, and the destructor undoes the two in reverse order.
    // Constructing the style therefore sets up font support for as long as it lives.
    FontStyle()
    {
      MFont::Init();
      MFontDescriptor d;
      d.SetPath(MString(DejaVu));
      d.SetFaceName(MString("DejaVu Sans Book"));
      font.Load(d, -14, 0);
    }
    // The font is cleared by hand because the member's own destructor runs after this body, which
    // would be after MFont::Close.
    ~FontStyle() override
    {
      font.Clear();
      MFont::Close();
    }
    // Answers with one font whatever standard font, control or state is asked for, so a test can
    // predict a control's measurement by calling GetTextSize on the same object.
    MFont& GetFont(MStdFont::Enum, MControl*, MControlState::Set) override { return font; }
    // Shape is the one colour a test can change through this style; a request for another standard
    // colour gets opaque black.
    MColor GetColor(MStdColor::Enum color, MControl*, int) override
    {
      return color == MStdColor::Shape ? Shape : MColor(0, 0, 0, 255);
    }
    MFont font;
    MColor Shape{0, 0, 0, 255};
  };

  // Joins the test bed, the style and a window of 200 by 120. The members are destroyed in reverse
  // order, so the window goes first, while the style it was given a pointer to still exists. Keep
  // the window declared last.
  struct Bed
  {
    Bed()
    {
      window = bed.NewWindow({200, 120});
      window->SetStyle(&style);
    }
    // Places a control by a rectangle whose right and bottom edges belong to it, hence the + 1:
    // (20, 10, 79, 49) becomes position (20, 10) and size 60 by 40.
    template<class T>
    T& Place(T* control, MRectT<int> r)
    {
      control->SetPosition({r.left, r.top});
      control->SetSize({r.right - r.left + 1, r.bottom - r.top + 1});
      return *control;
    }
    MGuiTestBed bed;
    FontStyle style;
    std::unique_ptr<MControl> window;
  };

  // Builds a text content that stays on one line unless the caller passes other flags, as the
  // wrapping test does.
  MContent Plain(char const* text, MSet<char> flags = MStatic::SingleLine())
  {
    return MContent(MStringT<60>(text), flags);
  }

  /// A recording drawer that answers every metric with M.
  struct MetricDrawer : MRecordingDrawer
  {
    // With 255 here and an opaque shape colour, the progress bar's text alpha is ((255 + 1) × 255)
    // >> 8 = 255, so by default the text is drawn at full strength.
    int M = 255;
    // Ignores which metric is asked for, so a test can feed a value into a paint without knowing
    // the metric's name. A paint that reads several metrics gets M for each of them.
    int GetMetrics(MStyleMetrics::Enum) override { return M; }
  };

  /// Runs the oracle over `input` and returns its lines.
  std::vector<std::string> Oracle(std::string const& input)
  {
    MPythonOracle oracle("tests/gui/controls/content_controls_oracle.py");
    oracle.Input(input);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. After a failed run the function carries on, and the caller's
    // check of the line count stops the test.
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<std::string> lines;
    // The answers are split by line and keep the order of the requests. Callers match them by
    // position, so a request has to produce exactly one line.
    std::istringstream in(oracle.Output());
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
}

// ---- Content control --------------------------------------------------------------------------------------------

TEST(MControlContent, APlasticControlMeasuresItsSmallestWrapWidth)
{
  Bed b;
  auto& c = *new MControlContent(*b.window, MStringT<60>("C"), Plain("alpha beta gamma", MSet<char>{3}));
  int w = -1, h = -1;
  c.GetMinimalClientAreaSize(w, h);
  // The width before the Plastic flag is set serves as the baseline: the text on one line,
  // compared below with the wrapped width.
  int const natural = w;
  EXPECT_EQ(natural, b.style.font.GetTextSize(MStringT<60>("alpha beta gamma")).x);
  c.SetFlag(MControl::Flag::Plastic, true);
  int pw = -1, ph = -1;
  c.GetMinimalClientAreaSize(pw, ph);
  // A line that holds "gamma" unbroken cannot be narrower than the word itself, so this is a lower
  // bound. The check is therefore "at least" and not "equal".
  int const widest = b.style.font.GetTextSize(MStringT<60>("gamma")).x;
  EXPECT_LT(pw, natural) << "the smallest wrap width, not the natural width";
  EXPECT_GE(pw, widest);
  EXPECT_GT(ph, h) << "wrapped onto more lines";
  // Ties the two measuring methods together: asking for the height at width pw has to give the
  // height that the minimal measurement reported along with pw.
  EXPECT_EQ(c.GetPlasticClientSize(0, pw), ph) << "the height at the smallest width";
}

TEST(MControlContent, AVerticalTextReplacesTheContentAtTheNextMeasurementButNotAPlasticQuery)
{
  Bed b;
  auto& c = *new MControlContent(*b.window, MStringT<60>("C"), Plain("X"));
  c.SetVerticalText(MStringT<60>("Hello"), 1);
  (void)c.GetPlasticClientSize(0, 100);
  // SetVerticalText on its own leaves the content alone, and so does the plastic query above. The
  // replacement waits for GetMinimalClientAreaSize below.
  EXPECT_EQ(Text(c.GetContent().GetText()), "X") << "a plastic query renders nothing";
  EXPECT_EQ(c.GetContent().GetKind() & MContent::HasImage, 0);

  int w = 0, h = 0;
  // This call does the rendering as well as the measuring: afterwards the content holds an image
  // mask of the text, tinted with the shape colour.
  c.GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(c.GetContent().GetImageKind(), MContent::ImageMask) << "the content shows the turned text";
  EXPECT_EQ(c.GetContent().GetImageTint(), MStdColor::Shape);
  MVector2DT<int> const flat = b.style.font.GetTextSize(MStringT<60>("Hello"));
  // Width and height change places. A text that lies flat at 36 by 17 would measure 17 by 36 here.
  EXPECT_EQ(w, flat.y) << "turned a quarter";
  EXPECT_EQ(h, flat.x);

  // A style change renders it again; an empty text leaves the emptied mask.
  c.DeInitializeStyle();
  // Measuring after DeInitializeStyle has to work without setting the text again, so the control
  // must still know the text after its content became an image.
  c.GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(h, flat.x);
  // Clearing the vertical text does not bring the earlier "X" back. The content stays an image
  // mask, now 0 by 0, and the control measures nothing.
  c.SetVerticalText(MStringT<60>(), 1);
  c.GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(c.GetContent().GetImageKind(), MContent::ImageMask);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(MControlContent, AnInvertedBackgroundIsTheContrastOfTheShapeColour)
{
  // Three outcomes of the contrast rule. Black gives white. The dark (100, 50, 0) keeps its
  // proportions and is raised until its largest channel is 255: 50 × 255 / 100 = 127.5, cut to
  // 127. The bright (200, 10, 10) gives black.
  struct Case
  {
    MColor Shape, Fill;
  } const cases[] = {
      {MColor(0, 0, 0, 255), MColor(255, 255, 255, 255)},
      {MColor(100, 50, 0, 255), MColor(255, 127, 0, 255)},
      {MColor(200, 10, 10, 255), MColor(0, 0, 0, 255)},
  };
  for (Case const& k : cases)
  {
    MRecordingDrawer d;
    d.Colors[MStdColor::Shape] = k.Shape;
    MControl root;
    MControlContent c(root, MStringT<60>("C"), Plain("x"));
    // With this type the control has no background of its own, so the fill recorded later can come
    // from the inverted flag alone.
    c.ControlType = MControlType::Nobackground;
    c.SetSize({8, 6});
    EXPECT_TRUE(c.PaintBackground(d));
    EXPECT_TRUE(d.Calls.empty()) << "no background without the inverted flag";
    c.SetFlag(MControlContent::InvertedFlag, true);
    c.PaintBackground(d);
    // An ASSERT, because the lines below index the first fill and must not run on an empty list.
    ASSERT_EQ(d.Of("fill").size(), 1u);
    EXPECT_EQ(d.Of("fill")[0].Color, k.Fill);
    // Right and bottom are inclusive, so a size of 8 by 6 fills 0 to 7 and 0 to 5.
    EXPECT_EQ(d.Of("fill")[0].Rect, (MRectT<int>(0, 0, 7, 5)));
    EXPECT_EQ(d.Of("fill")[0].Op, MColorOp::AlphaBlend);
  }
}

TEST(MControlContent, ContrastColoursAndScaledAlphasAgreeWithPython)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  // The grid has 6 × 6 × 4 = 144 colours, with channel values on both sides of 127 and 128. The
  // alpha 77 is not sent to the oracle; it is there to show that ContrastColor passes it through.
  std::vector<MColor> colors;
  for (int r : {0, 1, 50, 127, 128, 255})
    for (int g : {0, 1, 99, 127, 128, 254})
      for (int bl : {0, 3, 127, 200})
        colors.push_back(MColor(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                static_cast<unsigned char>(bl), 77));
  std::ostringstream in;
  for (MColor c : colors)
    in << "contrast " << int(c.R) << ' ' << int(c.G) << ' ' << int(c.B) << '\n';
  // These eight levels are used for both factors, giving 64 pairs. They cover the ends of the
  // range and the steps around the middle, where a shift by 8 and a true division could differ.
  std::vector<int> const alphas = {0, 1, 2, 127, 128, 129, 254, 255};
  for (int a : alphas)
    for (int m : alphas)
      in << "scale " << a << ' ' << m << '\n';
  // A transparent Color (alpha 0) takes the shape colour, whose alpha then counts twice.
  for (int a : alphas)
    for (int m : alphas)
      for (int s : {0, 1, 128, 255})
        in << "colorbox " << (a == 0 ? s : a) << ' ' << m << ' ' << s << '\n';
  std::vector<std::string> const out = Oracle(in.str());
  // One index runs through the three blocks below, so their loops must nest in the same order as
  // the loops that wrote the requests: contrast, scale, colour box.
  std::size_t line = 0;
  // 144 contrast lines, then 64 scale lines and 64 × 4 colour box lines, which together are 64 × 5
  // = 320. That makes 464 in all.
  ASSERT_EQ(out.size(), colors.size() + alphas.size() * alphas.size() * 5);
  for (MColor c : colors)
  {
    MColor const k = MControlContent::ContrastColor(c);
    std::ostringstream ours;
    ours << int(k.R) << ' ' << int(k.G) << ' ' << int(k.B);
    EXPECT_EQ(ours.str(), out[line++]) << int(c.R) << ' ' << int(c.G) << ' ' << int(c.B);
    EXPECT_EQ(k.A, 77) << "the alpha is kept";
  }
  // ((a + 1) × m) >> 8: the progress bar's text alpha.
  for (int a : alphas)
    for (int m : alphas)
    {
      MControl root;
      MProgressBar bar(root);
      MetricDrawer md;
      md.Colors[MStdColor::Shape] = MColor(1, 2, 3, static_cast<unsigned char>(a));
      md.M = m;
      bar.Paint(md);
      // A paint that records no text counts as alpha 0. For a = 1 and m = 127 the formula gives (2
      // × 127) >> 8 = 0, while a = 127 and m = 2 gives 256 >> 8 = 1.
      int const ours = md.Of("text").empty() ? 0 : md.Of("text")[0].Color.A;
      EXPECT_EQ(std::to_string(ours), out[line++]) << a << ' ' << m;
    }
  // The colour box's two steps.
  for (int a : alphas)
    for (int m : alphas)
      for (int s : {0, 1, 128, 255})
      {
        MRecordingDrawer d;
        d.Colors[MStdColor::Shape] = MColor(9, 9, 9, static_cast<unsigned char>(s));
        MControl root;
        MColorBox box(root, MStringT<60>("B"));
        // The box gets alpha a unchanged, even 0, so it has to switch to the shape colour itself.
        // The request sent to the oracle already had that choice made: a = 0 with s = 128 was sent
        // as 128.
        box.Color = MColor(10, 20, 30, static_cast<unsigned char>(a));
        box.Alpha = static_cast<unsigned char>(m);
        EXPECT_EQ(std::to_string(box.GetSwatchColor(d).A), out[line++]) << a << ' ' << m << ' ' << s;
      }
}

TEST(MControlContent, APaintWhoseClipMissesTheClientRectangleTakesNoLock)
{
  MControl root;
  MControlContent c(root, MStringT<60>("C"), Plain("x"));
  c.SetSize({10, 10});
  c.ExecuteLayout();
  std::atomic<bool> held{false}, release{false};
  // The lock is held on a second thread, so a paint that asked for it would have to wait. The two
  // atomic flags tell when it is held and when to let go.
  std::thread holder([&] {
    MLockerT<1> lock(c.GetContentLock());
    held = true;
    while (!release)
      std::this_thread::yield();
  });
  // The paint may start only once the lock is really held; otherwise it could slip through before
  // the holder and prove nothing.
  while (!held)
    std::this_thread::yield();
  MRecordingDrawer d;
  // The control covers 0 to 9 on both axes, so this clip from 20 to 30 does not touch it.
  d.Clip = MRectT<int>(20, 20, 30, 30);
  // The paint runs on its own thread so that this one can give up waiting after five seconds
  // instead of hanging.
  auto painted = std::async(std::launch::async, [&] { c.Paint(d); });
  bool const done = painted.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Letting go of the lock first allows a blocked paint to finish. Both threads have ended before
  // the checks, so reading the drawer's calls is no data race and a failure leaves nothing
  // running.
  release = true;
  holder.join();
  painted.wait();
  EXPECT_TRUE(done) << "the paint waited for the content lock";
  EXPECT_TRUE(d.Calls.empty());
}

TEST(MControlContent, SetContentUnsafeSharesTheContentTellsTheControlAndLeavesTheRepaintToTheCaller)
{
  // Records the text of the content passed to InitContent. A call made inside the base constructor
  // would not reach this override, since virtual calls there stop at the base class, so the list
  // covers what happens after construction.
  struct Told : MControlContent
  {
    using MControlContent::MControlContent;
    void InitContent(MContent& content) override { seen.push_back(MStringDetail::EncodeUtf8(content.GetText())); }
    std::vector<std::string> seen;
  };
  MControl root;
  Told c(root, MStringT<60>("C"), Plain("old"));
  // Copying a content shares its record and raises the count: one reference for the control and
  // one for this copy. Holding it also lets the test watch the control drop its share later.
  MContent old = c.GetContent();
  EXPECT_EQ(old.GetReferenceCount(), 2);
  MContent next = Plain("new");
  // The count is compared before and after, since construction may already have requested
  // repaints.
  int const repaints = c.GetInvalidateCount();
  c.SetContentUnsafe(next);
  EXPECT_EQ(c.seen, std::vector<std::string>{"new"});
  EXPECT_EQ(next.GetReferenceCount(), 2) << "shared, not copied";
  EXPECT_EQ(old.GetReferenceCount(), 1) << "the control let go of the old record";
  EXPECT_EQ(c.GetInvalidateCount(), repaints);
  c.SetContent(Plain("shown"));
  EXPECT_GT(c.GetInvalidateCount(), repaints) << "SetContent repaints";
}

TEST(MControlContent, ContentAttributesFallBackToIconZeroNormalAndCentred)
{
  MControl root;
  MControlContent c(root, MStringT<60>("C"), Plain(""));
  MXmlItem item(MString("static"));
  item.SetAttribute(MStringAndHashT<24>("icon"), MVariant(MString("no such icon")));
  item.SetAttribute(MStringAndHashT<24>("font"), MVariant(MString("")));
  item.SetAttribute(MStringAndHashT<24>("alignment"), MVariant(MString("upside down")));
  // Font and alignment are first set to something else, so the checks below show that loading
  // wrote the fallback values and did not merely leave the initial ones.
  c.GetContentRef().SetFont(MStdFont::Bold);
  c.GetContentRef().SetAlignment(5);
  c.LoadDefinition(item);
  // A name that matches no icon still gives an image of the icon kind; the attribute is not
  // skipped.
  EXPECT_EQ(c.GetContent().GetImageKind(), MContent::ImageIcon);
  EXPECT_EQ(c.GetContent().GetKind() & MContent::HasImage, MContent::HasImage);
  EXPECT_EQ(c.GetContent().GetFont(), MStdFont::Normal);
  EXPECT_EQ(c.GetContent().GetAlignment(), 0);
}

// ---- Static, label, colour box, panel, progress bar -----------------------------------------------------------------

TEST(MDisplayControls, StaticsAndLabelsTakeTheirLayoutRatiosPlacementsAndFlags)
{
  MControl root;
  MStatic fixed(root, MStringT<60>("S"), Plain("s"), 0);
  MStatic stretching(root, MStringT<60>("T"), Plain("t"), 1);
  // The last argument differs between the classes: for MStatic, 1 makes the horizontal layout
  // ratio 100, while for MLabel it ends up in Placement and the ratio stays (0, 0).
  MLabel label(root, MStringT<60>("L"), Plain("l"), 1);
  EXPECT_EQ(fixed.LayoutRatio, (MVector2DT<int>(0, 100)));
  EXPECT_EQ(stretching.LayoutRatio, (MVector2DT<int>(100, 100)));
  EXPECT_EQ(label.LayoutRatio, (MVector2DT<int>(0, 0)));
  EXPECT_EQ(label.Placement, 1) << "left,center";
  // The cast gives both list entries the type MStatic*; without it the loop could not deduce one
  // element type.
  for (MStatic* s : {&fixed, static_cast<MStatic*>(&label)})
  {
    EXPECT_EQ(s->ControlType, MControlType::Static);
    EXPECT_EQ(s->ContentAlpha, 180);
    EXPECT_FALSE(s->GetFlag(MControl::Flag::TabStop));
    EXPECT_TRUE(s->GetFlag(MControl::Flag::NoOwnLook)) << "passive";
    EXPECT_FALSE(s->GetFlag(MControlContent::CapitalsFlag));
  }
}

TEST(MDisplayControls, ALabelIsLabelSpaceWiderThanItsContent)
{
  Bed b;
  // Setting the metric here makes the expected difference exactly 9 instead of whatever the test
  // style answers by default.
  b.style.SetMetrics(MStyleMetrics::LabelSpace, 9);
  auto& s = *new MStatic(*b.window, MStringT<60>("S"), Plain("Cutoff"), 0);
  auto& l = *new MLabel(*b.window, MStringT<60>("L"), Plain("Cutoff"), 0);
  int sw = 0, sh = 0, lw = 0, lh = 0;
  s.GetMinimalClientAreaSize(sw, sh);
  l.GetMinimalClientAreaSize(lw, lh);
  EXPECT_GT(sw, 0);
  EXPECT_EQ(lw, sw + 9);
  EXPECT_EQ(lh, sh);
}

TEST(MDisplayControls, AColourBoxPaintsItsSwatchInsideItsInsetAndMeasuresOneByOneWhenEmpty)
{
  Bed b;
  auto& box = b.Place(new MColorBox(*b.window, MStringT<60>("Box")), MRectT<int>(20, 10, 79, 49));
  box.Inset = 5;
  box.CornerRadius = 6;
  box.Color = MColor(200, 100, 50, 255);
  int w = 0, h = 0;
  // The size is 1 by 1 although an inset of 5 and a corner radius of 6 are set, so neither is
  // added to the measurement.
  box.GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  b.bed.Open(*b.window);
  b.bed.Paint(*b.window);
  MColor const background = MTestStyle::ColorOf(MControlType::Window);
  // The inset ring is untouched; the interior away from the corners is the colour exactly.
  for (int x = 20; x <= 79; ++x)
    for (int y = 10; y <= 49; ++y)
    {
      // The box covers 20 to 79 by 10 to 49. An inset of 5 leaves the swatch 25 to 74 by 15 to 44,
      // and what lies outside that is ring.
      bool const ring = x < 25 || x > 74 || y < 15 || y > 44;
      bool const interior = x >= 25 + 6 && x <= 74 - 6 && y >= 15 + 6 && y <= 44 - 6;
      // Two bands form a cross that leaves out a square of 6 by 6 pixels at each corner, for
      // example 25 to 30 by 15 to 20. Those squares hold the rounding and are not compared in this
      // loop; one outermost pixel is checked after it.
      bool const middleBand = (x >= 25 && x <= 74 && y >= 15 + 6 && y <= 44 - 6) ||
                              (y >= 15 && y <= 44 && x >= 25 + 6 && x <= 74 - 6);
      MColor const p = b.bed.Pixel(*b.window, x, y);
      if (ring)
      {
        EXPECT_EQ(p, background) << x << ' ' << y;
      }
      else if (interior || middleBand)
      {
        EXPECT_EQ(p, MColor(200, 100, 50, 255)) << x << ' ' << y;
      }
    }
  EXPECT_EQ(b.bed.Pixel(*b.window, 25, 15), background) << "the corner is rounded off";

  // A transparent Color takes the standard colour; a text makes it measure its content.
  MRecordingDrawer d;
  d.Colors[MStdColor::Shape] = MColor(1, 2, 3, 255);
  // Red and Shape are given different colours, so the result shows which of them the box asked the
  // drawer for.
  d.Colors[MStdColor::Red] = MColor(250, 0, 0, 255);
  MControl root;
  MColorBox plain(root, MStringT<60>("P"));
  plain.StdColor = MStdColor::Red;
  EXPECT_EQ(plain.GetSwatchColor(d), MColor(250, 0, 0, 255));
  EXPECT_FALSE(plain.ContentShowsSomething());
  plain.SetContent(Plain("x"));
  EXPECT_TRUE(plain.ContentShowsSomething());
  box.SetContent(Plain("Swatch"));
  box.GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, b.style.font.GetTextSize(MStringT<60>("Swatch")).x);
  EXPECT_NE(plain.GetCursor({0, 0}, nullptr), MStdCursor::Link);
  plain.Clickable = true;
  EXPECT_EQ(plain.GetCursor({0, 0}, nullptr), MStdCursor::Link);
}

TEST(MDisplayControls, PanelsWithAndWithoutBackgroundAndTheirCollapseEvent)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({100, 100});
  auto& panel = *new MPanel(*window, MStringT<60>("P"));
  // The 0 turns the background off, which changes more than the look: the type becomes Empty and
  // both help flags are set.
  auto& plain = *new MPanel(*window, MStringT<60>("Q"), 0);
  EXPECT_EQ(panel.ControlType, MControlType::Panel);
  EXPECT_EQ(plain.ControlType, MControlType::Empty);
  EXPECT_FALSE(panel.GetFlag(MPanel::UseParentHelpFlag));
  EXPECT_TRUE(plain.GetFlag(MPanel::UseParentHelpFlag));
  EXPECT_TRUE(plain.GetFlag(MPanel::HelpThroughFlag));
  for (MPanel* p : {&panel, &plain})
  {
    EXPECT_FALSE(p->GetFlag(MControl::Flag::TabStop));
    EXPECT_TRUE(p->GetFlag(MControl::Flag::NoOwnLook));
  }
  struct Counter : MEventTarget
  {
    void On(MOnNotifyParams&) { ++changes; }
    int changes = 0;
  } counter;
  panel.OnChange.Add(&counter, &Counter::On);
  // The change event goes into a queue, so a handler has not run when this call returns. Drain
  // delivers it, here exactly once.
  panel.OnCollapsedChanged();
  EXPECT_EQ(counter.changes, 0) << "queued, not run at once";
  bed.Drain();
  EXPECT_EQ(counter.changes, 1);
}

TEST(MDisplayControls, AProgressBarShowsItsRoundedPercentageAndAnswersItsRatio)
{
  MControl root;
  MProgressBar bar(root);
  EXPECT_EQ(bar.ControlType, MControlType::Progressbar);
  EXPECT_EQ(bar.LayoutRatio.y, 0);
  EXPECT_EQ(bar.DetectResizability(), 3);
  double const inf = std::numeric_limits<double>::infinity();
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // The extreme rows in numbers: 1e12 in a range of 0 to 1 is 1e14 percent, far past a 32-bit
  // integer, so the text is clamped while the ratio is not. 1e300 / 1e-9 would be 1e309, past the
  // largest double of about 1.8e308, so both text and ratio become 0.
  struct Case
  {
    double Min, Max, Value;
    char const* Text;
    double Ratio;
  } const cases[] = {
      {0, 100, 42.5, "42%", 0.425},   // ties to even
      {0, 100, 43.5, "44%", 0.435},
      {5, 5, 1, "100%", 1},           // an empty range is full
      {0, 100, 150, "150%", 1.5},     // nothing clamps
      {0, 100, -20, "-20%", -0.2},
      {0, 100, nan, "0%", 0},         // not finite: 0
      {0, 100, inf, "0%", 0},
      {0, 1, 1e12, "2147483647%", 1e12}, // beyond the 32-bit range: clamped
      {0, 1, -1e12, "-2147483648%", -1e12},
      {0, 1e-9, 1e300, "0%", 0},         // the percentage and the ratio overflow to infinity
  };
  for (Case const& k : cases)
  {
    bar.Min = k.Min;
    bar.Max = k.Max;
    bar.Value = k.Value;
    MetricDrawer d;
    d.Colors[MStdColor::Shape] = MColor(10, 20, 30, 255);
    bar.SetSize({60, 20});
    // The layout runs after the size is set and before the paint, as the text rectangle is
    // compared with the client rectangle.
    bar.ExecuteLayout();
    bar.Paint(d);
    ASSERT_EQ(d.Of("text").size(), 1u) << k.Text;
    EXPECT_EQ(d.Of("text")[0].Text, k.Text);
    EXPECT_EQ(d.Of("text")[0].Alignment, 25) << "centred both ways, one line";
    EXPECT_EQ(d.Of("text")[0].Rect, bar.GetClientRect());
    // A ratio of 0 is compared exactly, because there it is a fixed answer for input that is not
    // finite. The others come from a division and get the few units of rounding that
    // EXPECT_DOUBLE_EQ allows.
    if (k.Ratio != 0)
    {
      EXPECT_DOUBLE_EQ(bar.GetRatio(k.Value), k.Ratio) << k.Text;
    }
    else
    {
      EXPECT_EQ(bar.GetRatio(k.Value), 0) << k.Text;
    }
  }
  bar.Min = bar.Max = 3;
  EXPECT_EQ(bar.GetRatio(-1e9), 1) << "any value of an empty range";

  MXmlItem help(MString("help"));
  bar.GetHelpInfo(help);
  // GetAttribute takes no name and answers for the attribute that HasAttribute has just found, so
  // each pair of calls has to stay together and in this order.
  ASSERT_TRUE(help.HasAttribute(MStringAndHashT<24>("controlname")));
  EXPECT_EQ(Text(help.GetAttribute().GetString()), "Progress-bar");
  ASSERT_TRUE(help.HasAttribute(MStringAndHashT<24>("control")));
  EXPECT_EQ(Text(help.GetAttribute().GetString()),
            "Progress bar shows the state during a time-consuming operation. The operation is finished when the "
            "progress percentage reaches 100%.");
  EXPECT_TRUE(bar.HasHelpInfo());
}

TEST(MDisplayControls, AProgressBarMeasuresOneHundredPercentInItsFont)
{
  Bed b;
  auto& bar = *new MProgressBar(*b.window);
  int w = 0, h = 0;
  bar.GetMinimalClientAreaSize(w, h);
  EXPECT_EQ((MVector2DT<int>(w, h)), b.style.font.GetTextSize(MStringT<60>("100%")));
}

TEST(MDisplayControls, DefinitionsMakeProgressBarsWithTheirRange)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  MXmlItem root(MString("window"));
  MXmlItem& bar = *root.AddSubItem(MString("progressbar"));
  bar.SetAttribute(MStringAndHashT<24>("min"), MVariant(10.0));
  // The maximum is given as text and the other two as numbers; loading has to turn both forms into
  // the same kind of value.
  bar.SetAttribute(MStringAndHashT<24>("max"), MVariant(MString("30")));
  bar.SetAttribute(MStringAndHashT<24>("value"), MVariant(25.0));
  MXmlItem& stat = *root.AddSubItem(MString("static"));
  stat.SetAttribute(MStringAndHashT<24>("text"), MVariant(MString("Hello")));
  window->LoadDefinition(root);
  // Checked with ASSERT before the children are fetched by index. They stand in the order of the
  // definition, the progress bar first.
  ASSERT_EQ(window->GetChildCount(), 2);
  auto* made = dynamic_cast<MProgressBar*>(&window->GetChild(0));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Min, 10);
  EXPECT_EQ(made->Max, 30);
  EXPECT_EQ(made->Value, 25);
  // (25 − 10) / (30 − 10) = 0.75, so the percentage counts from Min and not from zero.
  EXPECT_EQ(made->GetPercent(), 75);
  auto* s = dynamic_cast<MStatic*>(&window->GetChild(1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(s->GetContent().GetText()), "Hello");
  EXPECT_EQ(s->LayoutRatio.x, 0);
}
