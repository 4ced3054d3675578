// Controls from GUI definitions written as XML text: the child walk of layout and control elements, the common
// attributes of a control element, and what each registered element makes.
#include "gui/MControlXmlLoader.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MControlContainers.h"
#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MCheckBox.h"
#include "gui/controls/MComboEdit.h"
#include "gui/controls/MContainer.h"
#include "gui/controls/MControlValue.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MListBoxContent.h"
#include "gui/controls/MPanel.h"
#include "gui/controls/MProgressBar.h"
#include "gui/controls/MRepeaterButton.h"
#include "gui/controls/MScrollBar.h"
#include "gui/controls/MSelector.h"
#include "gui/controls/MStatic.h"
#include "gui/controls/MSwitcher.h"
#include "gui/controls/MValueControls.h"
#include "gui/dialogs/MFileSelector.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "support/MAllocationCounter.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace
{
  // Builds windows from XML text and checks the controls, layouts and attributes that come out.
  // Most tests construct a Loaded, whose constructor parses the text and loads it into a fresh 300
  // by 200 window, then reach the results by index through Child and Layout. Child indexes follow
  // the order of the elements in the XML, so the expected values depend on that order. The test of
  // a failing definition builds the same parts by hand, because it has to look at the window after
  // the load throws. The last test asks a loader for creators directly and makes no window.
  struct Loaded
  {
    // Declaration order matters here: Window is made by Bed, so Bed must come first. Members are
    // destroyed in reverse, so the window goes before the bed that made it.
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.MakeWindow(MVector2DT<int>(300, 200));
    std::unique_ptr<MXmlItem> Item;

    // The default initialisers of Bed and Window run before Item is parsed, whatever the
    // initialiser list shows, so the body finds a finished window. A throw from LoadDefinition
    // leaves no Loaded object behind to inspect.
    explicit Loaded(std::string const& xml) : Item(MTest::ParseXml(xml)) { Window->LoadDefinition(*Item); }
    MControl& Child(int i) { return Window->GetChild(i); }
    MLayout& Layout(int i) { return *Window->GetLayouts().at(std::size_t(i)); }
  };

  // Membership is decided by address, so two controls with equal ids or settings are still told
  // apart. An empty layout gives false.
  bool InLayout(MLayout& layout, MControl& control)
  {
    for (int i = 0; i < layout.GetCount(); ++i)
      if (&layout.GetControl(i) == &control)
        return true;
    return false;
  }

  // Converts to a UTF-8 std::string, so texts can be compared with plain literals and a failed
  // check prints readably.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }
}

TEST(MControlXmlLoader, ElementNamesInAnyCaseMakeTheirClass)
{
  // The unknown element stands last and holds a button of its own. If the walk went into unknown
  // elements, that button would be an eleventh child.
  Loaded w("<window><button/><BUTTON/><Button/><control/><display/><editor/><container/><checkbox/><edit/>"
           "<selector/><nosuchcontrol><button/></nosuchcontrol></window>");
  ASSERT_EQ(w.Window->GetChildCount(), 10) << "an unknown element and its sub-items make nothing";
  // typeid on a reference to a polymorphic object gives its exact dynamic class, so a class
  // derived from MButton would fail here, where a dynamic_cast would accept it.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(typeid(w.Child(i)), typeid(MButton)) << i;
  // The "control" element makes an MControlContainer, not a bare MControl.
  EXPECT_EQ(typeid(w.Child(3)), typeid(MControlContainer));
  EXPECT_EQ(typeid(w.Child(4)), typeid(MDisplayContainer));
  EXPECT_EQ(typeid(w.Child(5)), typeid(MEditorContainer));
  EXPECT_EQ(typeid(w.Child(6)), typeid(MContainer));
  EXPECT_EQ(typeid(w.Child(7)), typeid(MCheckBox));
  EXPECT_EQ(typeid(w.Child(8)), typeid(MEdit));
  EXPECT_EQ(typeid(w.Child(9)), typeid(MSelector));
  // No element above has an "id" attribute, so the id must stay empty rather than take, say, the
  // element's name.
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(w.Child(i).GetID().IsEmpty()) << i;
}

// What each creator changes of a new control's defaults (one row per element, in the loader's table order); the
// rest stays as a plain control's constructor made it.
TEST(MControlXmlLoader, EachElementsChangedDefaults)
{
  // The elements stand in the same order as the rows below, since child i is checked against row
  // i. A new element needs its row at the same position, and the fixed indexes after the loop (5,
  // 7, 17, 20, 21) must still point at the same elements.
  Loaded w("<window><control/><panel/><display/><editor/><container/><static/><label/><multilinestatic/><button/>"
           "<checkbox/><edit/><tracker/><vtracker/><valuebutton/><selector/><fileselector/><progressbar/>"
           "<multilineedit/><comboedit/><repeaterbutton/><rotator/><knob/><switcher/><scrollbar/><listbox/></window>");
  // Made with the window as its parent after the load, so it comes after the loaded children and
  // doesn't shift their indexes. It shows the defaults that the rows are measured against.
  MControl plain(*w.Window, MStringT<60>("plain"));
  struct Row
  {
    // The element name serves only as a label in failure messages; the pairing with a child goes
    // by position.
    char const* element;
    // A reference, because std::type_info can't be copied. It refers to an object that lives as
    // long as the program.
    std::type_info const& made;
    int type;
    bool tabStop, noOwnLook, parentHelp, helpRoot, hover;
    MVector2DT<int> ratio;
    int placement, minClientY;
  };
  MVector2DT<int> const full(100, 100);
  Row const rows[] = {
      {"control", typeid(MControlContainer), MControlType::Control, true, false, false, false, false, full, 1, 0},
      {"panel", typeid(MPanel), MControlType::Panel, false, true, false, false, false, full, 1, 0},
      {"display", typeid(MDisplayContainer), MControlType::Display, true, false, false, false, false, full, 1, 0},
      {"editor", typeid(MEditorContainer), MControlType::Editor, true, false, false, false, false, full, 1, 0},
      {"container", typeid(MContainer), MControlType::Empty, false, true, true, true, false, full, 1, 0},
      {"static", typeid(MStatic), MControlType::Static, false, true, false, false, false, {0, 100}, 1, 0},
      {"label", typeid(MLabel), MControlType::Static, false, true, false, false, false, {0, 0}, 1, 0},
      {"multilinestatic", typeid(MStaticMultiLine), MControlType::Static, false, true, false, false, false, full, 1,
       0},
      {"button", typeid(MButton), MControlType::Button, true, false, false, false, true, full, 1, 0},
      {"checkbox", typeid(MCheckBox), MControlType::Checkbox, true, false, false, false, true, {100, 0}, 1, 0},
      {"edit", typeid(MEdit), MControlType::Edit, true, false, false, false, false, {100, 0}, 1, 0},
      {"tracker", typeid(MTracker), MControlType::Tracker, true, false, false, false, true, {100, 0}, 1, 0},
      {"vtracker", typeid(MVTracker), MControlType::Vtracker, true, false, false, false, true, {0, 100}, 1, 80},
      {"valuebutton", typeid(MValueButton), MControlType::Value, true, false, false, false, true, {100, 0}, 1, 0},
      {"selector", typeid(MSelector), MControlType::Control, true, false, false, false, false, full, 1, 0},
      {"fileselector", typeid(MFileSelector), MControlType::Control, true, false, false, false, false, full, 1, 0},
      {"progressbar", typeid(MProgressBar), MControlType::Progressbar, false, true, false, false, false, {100, 0}, 1,
       0},
      {"multilineedit", typeid(MEditMultiLine), MControlType::Edit, true, false, false, false, false, full, 1, 0},
      {"comboedit", typeid(MComboEdit), MControlType::Edit, true, false, false, false, false, {100, 0}, 1, 0},
      {"repeaterbutton", typeid(MRepeaterButton), MControlType::Button, true, false, false, false, true, full, 1, 0},
      {"rotator", typeid(MRotator), MControlType::Rotator, true, false, false, false, true, {100, 0}, 1, 0},
      {"knob", typeid(MKnob), MControlType::Knob, true, false, false, false, true, {100, 0}, 1, 0},
      {"switcher", typeid(MSwitcher), MControlType::Switcher, true, false, false, false, false, {100, 0}, 1, 0},
      {"scrollbar", typeid(MScrollBar), MControlType::Vscrollbar, false, false, true, false, false, {0, 100}, 0, 0},
      {"listbox", typeid(MListBoxContent), MControlType::Control, true, false, false, false, false, full, 1, 0},
  };
  // The extra one is the plain control: 25 rows and 26 children. The check stops the test on a
  // mismatch, before the loop would index children that don't exist.
  ASSERT_EQ(w.Window->GetChildCount(), int(std::size(rows)) + 1);
  EXPECT_EQ(plain.ControlType, MControlType::Control);
  EXPECT_TRUE(plain.GetFlag(MControl::Flag::TabStop));
  EXPECT_EQ(plain.LayoutRatio, full);
  EXPECT_EQ(plain.Placement, 1);
  for (int i = 0; i < int(std::size(rows)); ++i)
  {
    Row const& row = rows[i];
    // Adds the element's name to a failure in this pass of the loop; without it, a failed check
    // would not tell which row was wrong.
    SCOPED_TRACE(row.element);
    MControl& c = w.Child(i);
    EXPECT_EQ(typeid(c), row.made);
    EXPECT_EQ(c.ControlType, row.type);
    EXPECT_EQ(c.GetFlag(MControl::Flag::TabStop), row.tabStop);
    EXPECT_EQ(c.GetFlag(MControl::Flag::NoOwnLook), row.noOwnLook);
    EXPECT_EQ(c.GetFlag(52), row.parentHelp);
    EXPECT_EQ(c.GetFlag(55), row.helpRoot);
    EXPECT_EQ(c.GetFlag(MControl::Flag::HoverLook), row.hover);
    EXPECT_EQ(c.LayoutRatio, row.ratio);
    EXPECT_EQ(c.Placement, row.placement);
    EXPECT_EQ(c.MinClientSizeY, row.minClientY);
  }
  // The casts are to references, so a child of the wrong class throws std::bad_cast instead of
  // giving null. The flags are compared as whole numbers: 24 is 8 + 16, so "static" has the bit of
  // "multilinestatic" plus one more.
  EXPECT_EQ(dynamic_cast<MStatic&>(w.Child(5)).GetContent().GetTextFlagsBits(), 24);
  EXPECT_EQ(dynamic_cast<MStatic&>(w.Child(7)).GetContent().GetTextFlagsBits(), 8);
  EXPECT_TRUE(dynamic_cast<MEdit&>(w.Child(17)).IsMultiLine());
  // The rows for rotator and knob differ just in class and control type; the font is a further
  // difference that the table has no column for.
  EXPECT_EQ(w.Child(20).Font, MStdFont::Large1) << "rotator";
  EXPECT_EQ(w.Child(21).Font, MStdFont::Normal) << "knob";
}

// A value control made from its element takes its value from the "value" item, which the child walk passes over.
TEST(MControlXmlLoader, AValueItemInsideATrackerIsItsValue)
{
  // The value is given as 4 within 0 to 9, away from both ends, so the text "4" below can't come
  // from a fallback to either limit. The type is in capitals and still has to be recognised.
  Loaded w("<window><vertical><tracker id=\"t\" space=\"3\"><value type=\"INT\" min=\"0\" max=\"9\" value=\"4\"/>"
           "</tracker></vertical></window>");
  ASSERT_EQ(w.Window->GetChildCount(), 1);
  auto& tracker = dynamic_cast<MTracker&>(w.Child(0));
  // The "value" item must not turn up as a child control, although it is a sub-item like others.
  EXPECT_EQ(tracker.GetChildCount(), 0);
  ASSERT_NE(tracker.GetValue(), nullptr);
  EXPECT_EQ(Text(tracker.GetText()), "4");
  EXPECT_TRUE(InLayout(w.Layout(0), tracker));
  // The "space" attribute of a control inside a layout ends up in LayoutValue, also when the
  // control has a value item.
  EXPECT_EQ(tracker.LayoutValue, 3);
}

TEST(MControlXmlLoader, LayoutElementsPlaceTheControlsOfTheirSubItems)
{
  {
    // A control inside "vertical" is the outer control's child, joins the layout and has its per-child
    // attributes read; a "value" item creates nothing.
    Loaded w("<window><vertical><control id=\"a\" space=\"7\"><value type=\"int\"/></control></vertical></window>");
    // The counts are asserted first because the following lines index children and layouts.
    ASSERT_EQ(w.Window->GetChildCount(), 1);
    ASSERT_EQ(w.Window->GetLayouts().size(), 1u);
    EXPECT_NE(dynamic_cast<MLayoutClient*>(&w.Layout(0)), nullptr);
    EXPECT_TRUE(InLayout(w.Layout(0), w.Child(0)));
    EXPECT_EQ(w.Child(0).LayoutValue, 7);
    EXPECT_EQ(w.Child(0).GetChildCount(), 0);
  }
  {
    // The second control joins the top layout, the parent's last layout when it is made.
    Loaded w("<window><grid columns=\"2\"><control id=\"a\"/><top/><control id=\"b\"/></grid></window>");
    // Layout 0 is the grid and layout 1 the top layout. Both belong to the window, although "top"
    // is written inside "grid", and both controls are the window's own children.
    ASSERT_EQ(w.Window->GetLayouts().size(), 2u);
    ASSERT_EQ(w.Window->GetChildCount(), 2);
    EXPECT_TRUE(InLayout(w.Layout(0), w.Child(0)));
    // Control "b" must have left the grid entirely; being in both layouts would be wrong.
    EXPECT_FALSE(InLayout(w.Layout(0), w.Child(1)));
    EXPECT_TRUE(InLayout(w.Layout(1), w.Child(1)));
  }
  {
    // "clientlayout" keeps a control out of the layout; a control nested in a control joins none.
    Loaded w("<window><left><control id=\"c\" clientlayout=\"1\"/><control id=\"d\"><control id=\"e\"/></control>"
             "</left></window>");
    // Two, not three: "e" is a child of "d", not of the window.
    ASSERT_EQ(w.Window->GetChildCount(), 2);
    EXPECT_EQ(w.Window->GetClientLayout(), &w.Child(0));
    EXPECT_FALSE(InLayout(w.Layout(0), w.Child(0)));
    EXPECT_TRUE(InLayout(w.Layout(0), w.Child(1)));
    ASSERT_EQ(w.Child(1).GetChildCount(), 1);
    // The "left" layout belongs to the window, so it takes "d" but not the control inside "d",
    // which has no layout around it in its own parent.
    EXPECT_EQ(w.Child(1).GetChild(0).GetParentLayout(), nullptr);
  }
}

TEST(MControlXmlLoader, AFailingDefinitionLeavesItsControlAChildInNoLayout)
{
  // Built step by step instead of with Loaded: an exception out of that constructor would destroy
  // the window before its children could be checked.
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.MakeWindow(MVector2DT<int>(300, 200));
  // The global loader has to exist before the reference to it is taken on the next line.
  MGlobalsInstance.CreateControlXmlLoader();
  MControlXmlLoader& loader = *MGlobalsInstance.ControlXmlLoader.Get();
  // The loader is global and can outlive this test, so a repeated run in one process may find the
  // name already registered. The check keeps it from being registered twice.
  if (!loader.GetCreator(MStringT<60>("testvalue")))
    loader.RegisterControl("testvalue", [](MControl& p) -> MControl* { return new MControlValue(p, {}); });
  // The "value" has a "min" but no "type", which makes the load throw. The control after it must
  // then never be made.
  std::unique_ptr<MXmlItem> item =
      MTest::ParseXml("<window><vertical><testvalue id=\"v\"><value min=\"1\"/></testvalue><control/></vertical></window>");
  try
  {
    window->LoadDefinition(*item);
    // Reached only if nothing was thrown; without it the test would pass over a missing exception
    // in silence.
    ADD_FAILURE() << "a value without a type";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "Could not find required attribute (type).");
  }
  // The control was attached to its parent before its value was read, so it stays after the
  // exception.
  ASSERT_EQ(window->GetChildCount(), 1) << "the walk stops at the failure";
  // The id is already set, so "id" is read before the value item.
  EXPECT_EQ(Text(window->GetChild(0).GetID()), "v");
  // Joining the layout comes after the control's own definition has been read, so the exception
  // skipped that step.
  EXPECT_EQ(window->GetChild(0).GetParentLayout(), nullptr);

  // An unknown type gives no value and no message.
  std::unique_ptr<MXmlItem> unknown = MTest::ParseXml("<window><testvalue><value type=\"knobvalue\"/></testvalue></window>");
  // Loads into the same window and adds to it: the child left by the failed load keeps index 0 and
  // the new one gets index 1.
  window->LoadDefinition(*unknown);
  ASSERT_EQ(window->GetChildCount(), 2);
  EXPECT_EQ(dynamic_cast<MControlValue&>(window->GetChild(1)).GetValue(), nullptr);
}

TEST(MControlXmlLoader, CommonAttributesAndTheirEdgeCases)
{
  // The numbers beside the elements are the child indexes used below; inserting an element in the
  // middle shifts those after it.
  Loaded w("<window>"
           "<control controltype=\"display\"/>"                                  // 0
           "<control controltype=\"slider\" layoutplacement=\"middle\"/>"       // 1
           "<control tabstop=\"2\"/><control tabstop=\"true\"/>"                // 2, 3
           "<control showhelp=\"0\"/>"                                          // 4
           "<control help=\"Some help\" useparenthelp=\"1\"/>"                  // 5
           "<control caption=\"Title\"/>"                                       // 6
           "<control captiontype=\"none\" caption=\"Title\"/>"                  // 7
           "<control autodetectminimalsize=\"0\"/>"                             // 8
           "<control id=\"x\" posx=\"3\" posy=\"4\" sizex=\"50\" sizey=\"20\" layoutratiox=\"0\" layoutratioy=\"7\""
           " layoutborderx=\"2\" layoutbordery=\"3\" layoutplacement=\"RIGHT,BOTTOM\" font=\"large1\""
           " enabled=\"0\" plastic=\"1\" minclientsizex=\"9\" minclientsizey=\"8\"/>" // 9
           "<control help=\"Mine\"/>"                                           // 10
           "</window>");
  EXPECT_EQ(w.Child(0).ControlType, MControlType::Display);
  EXPECT_EQ(w.Child(1).ControlType, MControlType::Window) << "an unknown type";
  EXPECT_EQ(w.Child(1).Placement, 0) << "an unknown placement is center,center";
  // 2 is binary 10, so its lowest bit is 0 and the flag is off, although the number isn't zero.
  EXPECT_FALSE(w.Child(2).GetFlag(MControl::Flag::TabStop)) << "only the lowest bit counts";
  EXPECT_FALSE(w.Child(3).GetFlag(MControl::Flag::TabStop)) << "a word reads as 0";
  MControl plain(*w.Window, MStringT<60>("plain"));
  // Compared with a plain control rather than a fixed number, so the check holds whatever the
  // default buttons are.
  EXPECT_EQ(w.Child(4).CaptionButtonsShown, plain.CaptionButtonsShown) << "0 changes nothing";
  EXPECT_TRUE(w.Child(2).CaptionButtonsShown & 8) << "absent reads as 1: Help shown";
  EXPECT_EQ(Text(w.Child(5).GetHelpMessage()), "Some help");
  EXPECT_TRUE(w.Child(5).GetFlag(52)) << "useparenthelp is read after help";
  // The counterpart of child 5: help text without "useparenthelp" leaves flag 52 off.
  EXPECT_FALSE(w.Child(10).GetFlag(52));
  EXPECT_TRUE(w.Child(10).CaptionButtonsShown & 8);
  EXPECT_EQ(Text(w.Child(6).GetCaption()), "Title");
  EXPECT_EQ(w.Child(6).CaptionType, MCaptionType::Normal);
  // "captiontype" is written first in the XML, yet the caption is kept and the type is None. The
  // loader's reading order decides, not the order of the attributes.
  EXPECT_EQ(Text(w.Child(7).GetCaption()), "Title");
  EXPECT_EQ(w.Child(7).CaptionType, MCaptionType::None) << "captiontype is read after caption";
  // One attribute switches off both the width and the height flag. Child 2, which lacks it, shows
  // that the width flag is otherwise on.
  EXPECT_FALSE(w.Child(8).GetFlag(MControl::Flag::DetectMinimalWidth));
  EXPECT_FALSE(w.Child(8).GetFlag(MControl::Flag::DetectMinimalHeight));
  EXPECT_TRUE(w.Child(2).GetFlag(MControl::Flag::DetectMinimalWidth));
  MControl& x = w.Child(9);
  EXPECT_EQ(Text(x.GetID()), "x");
  EXPECT_EQ(x.GetPosition(), MVector2DT<int>(3, 4));
  EXPECT_EQ(x.GetSize(), MVector2DT<int>(50, 20));
  EXPECT_EQ(x.LayoutRatio, MVector2DT<int>(0, 7));
  EXPECT_EQ(x.LayoutBorder, MVector2DT<int>(2, 3));
  // The placement is given in capitals and must still be recognised; an unknown word would give 0,
  // as for child 1.
  EXPECT_EQ(x.Placement, 10);
  EXPECT_EQ(x.Font, MStdFont::Large1);
  EXPECT_FALSE(x.GetFlag(MControl::Flag::Enabled));
  EXPECT_TRUE(x.GetFlag(MControl::Flag::Plastic));
  EXPECT_EQ(x.MinClientSizeX, 9);
  EXPECT_EQ(x.MinClientSizeY, 8);
}

// Lookups hash and binary-search names in place: finding an element's creator allocates nothing.
TEST(MControlXmlLoader, LookingUpCreatorsAllocatesNothing)
{
  // A loader of its own, not the global one, so names registered by other tests can't affect the
  // result.
  MControlXmlLoader loader;
  std::unique_ptr<MXmlItem> item = MTest::ParseXml("<window><Button/><vertical/><nosuchthing/><VALUEBUTTON/></window>");
  MStringT<60> const name("fileselector");
  int found = 0;
  long long allocations = 0;
  {
    // The loader, the parsed items and the name are made before the counter, so their allocations
    // aren't counted. The count is read inside the block, before the checks below run.
    MAllocationCounter counter;
    for (MXmlItem* sub = item->GetFirstSubItem(); sub; sub = sub->GetNext())
      found += loader.GetCreator(*sub) != nullptr;
    found += loader.GetCreator(name) != nullptr;
    allocations = counter.GetCount();
  }
  // Five lookups, four hits: Button, vertical, VALUEBUTTON and fileselector. Layout elements have
  // creators too, so "nosuchthing" is the one miss, and a miss must not allocate either.
  EXPECT_EQ(found, 4);
  EXPECT_EQ(allocations, 0);
}
