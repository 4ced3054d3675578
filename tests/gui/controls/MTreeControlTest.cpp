// Tree controls: the tree from its definition, the rows, selection and open states, mouse and keys with their
// events, scrolling into view, and the painted rows, lines, crosses and check boxes.

#include "gui/controls/MTreeControl.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MControlXmlLoader.h"
#include "gui/controls/MMenuBar.h"
#include "gui/dialogs/MDirectoryTreeControl.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "runtime/MGlobals.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace
{
  /// The subtree as text: each node's content text, "+" when open, "*" when selected, children in brackets.
  std::string Dump(MTreeControl const& tree, MTreeControlItem const& item)
  {
    std::string text = MStringDetail::EncodeUtf8(item.Content.GetText());
    if (item.IsOpen())
      text += "+";
    if (&item == tree.Selected)
      text += "*";
    if (!item.Children.empty())
    {
      text += "(";
      for (std::size_t i = 0; i < item.Children.size(); ++i)
        text += (i ? "," : "") + Dump(tree, *item.Children[i]);
      text += ")";
    }
    return text;
  }

  std::string Rows(MTreeControl const& tree)
  {
    std::string text;
    for (MTreeControlItem const* row : tree.Rows)
      text += (text.empty() ? "" : " ") + MStringDetail::EncodeUtf8(row->Content.GetText());
    return text;
  }

  struct Counter : MEventTarget
  {
    int Selections = 0, Checks = 0, Opens = 0;
    MTreeControlItem* Last = nullptr;
    void OnSel(MOnNotifyParams&) { ++Selections; }
    void OnCheck(MOnItemParams<MTreeControlItem*>& p) { ++Checks, Last = p.Value; }
    void OnOpen(MOnItemParams<MTreeControlItem*>& p) { ++Opens, Last = p.Value; }
  };

  /// A window 200 × 100 holding a tree from `xml` at 0, 0 over the whole window, rows of 20 pixels.
  struct Scene
  {
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window;
    MTreeControl* Tree = nullptr;
    Counter Events;

    explicit Scene(std::string const& xml, MStyle* style = nullptr)
    {
      MGlobalsInstance.CreateControlXmlLoader();
      Window = Bed.NewWindow({200, 100});
      if (style)
        Window->SetStyle(style);
      Window->LoadDefinition(*MTest::ParseXml("<window>" + xml + "</window>"));
      Tree = dynamic_cast<MTreeControl*>(&Window->GetChild(0));
      Tree->FixedItemHeight = 20;
      Tree->PixelItemHeight = true;
      Tree->SetPosition(MVector2DT<int>(0, 0));
      Tree->SetSize(MVector2DT<int>(200, 100));
      Bed.Open(*Window);
      Tree->OnSelChange.Add(&Events, &Counter::OnSel);
      Tree->OnItemCheck.Add(&Events, &Counter::OnCheck);
      Tree->OnItemOpen.Add(&Events, &Counter::OnOpen);
    }
    MTreeControlItem& Node(std::string const& name)
    {
      for (MTreeControlItem* row : Tree->Rows)
        if (MStringDetail::EncodeUtf8(row->Content.GetText()) == name)
          return *row;
      throw std::runtime_error("no row " + name);
    }
    int Key(int key, int kind = 13)
    {
      MSystemEventParams e;
      e.Kind = kind;
      e.KeyCode = key;
      return Tree->Event(e);
    }
    /// A point in row `row` at `x`.
    MVector2DT<int> At(int row, int x)
    {
      return MVector2DT<int>(x, row * 20 + 10 - Tree->ScrollBar->GetScrollPosition());
    }
  };

  char const* const Sample = "<treecontrol><item text=\"R\"><item text=\"A\"><item text=\"A1\"/><item text=\"A2\"/>"
                             "</item><item text=\"B\"/></item></treecontrol>";
} // namespace

TEST(MTreeControl, TheDefinitionBuildsTheTreeFromTheFirstItemOnly)
{
  struct Case
  {
    char const* Xml;
    char const* Tree;
    char const* Rows;
  };
  Case const cases[] = {
      // A second top-level item is not read.
      {"<treecontrol><item text=\"R\"><item text=\"A\"/></item><item text=\"S\"/></treecontrol>", "R+*(A+)", "R A"},
      // The last item in document order whose "selected" is not 0 wins.
      {"<treecontrol><item text=\"R\" selected=\"1\"><item text=\"A\"><item text=\"G\" selected=\"3\"/></item>"
       "<item text=\"B\"/></item></treecontrol>",
       "R+(A+(G+*),B+)", "R A G B"},
      // "open" false closes the root's children only; a grandchild keeps its flag.
      {"<treecontrol open=\"false\"><item text=\"R\"><item text=\"A\"><item text=\"G\"><item text=\"H\"/></item>"
       "</item></item></treecontrol>",
       "R+*(A(G+(H+)))", "R A"},
      // "open" true opens every node below the root.
      {"<treecontrol open=\"1\"><item text=\"R\"><item text=\"A\" open=\"0\"><item text=\"G\" open=\"0\"/></item>"
       "</item></treecontrol>",
       "R+*(A+(G+))", "R A G"},
      // Nodes' own "open"; a hidden root lists all its children.
      {"<treecontrol showroot=\"0\"><item text=\"R\"><item text=\"A\" open=\"0\"><item text=\"G\"/></item>"
       "<item text=\"B\"/></item></treecontrol>",
       "R+(A*(G+),B+)", "A B"},
      // No item: an empty root.
      {"<treecontrol/>", "+*", ""},
  };
  for (Case const& c : cases)
  {
    Scene s(c.Xml);
    ASSERT_NE(s.Tree->Root, nullptr) << c.Xml;
    EXPECT_EQ(Dump(*s.Tree, *s.Tree->Root), c.Tree) << c.Xml;
    EXPECT_EQ(Rows(*s.Tree), c.Rows) << c.Xml;
  }
}

TEST(MTreeControl, NodeAttributesAndTreeSwitches)
{
  Scene s("<treecontrol checkboxes=\"1\" minvisiblerows=\"4\"><item text=\"R\">"
          "<item text=\"A\" check=\"6\" hascheckbox=\"0\" enabled=\"false\"/><item text=\"B\" icon=\"save\"/>"
          "</item></treecontrol>");
  EXPECT_TRUE(s.Tree->ItemChecks);
  EXPECT_TRUE(s.Tree->GetTreeFlag(MTreeControl::ShowRoot));
  EXPECT_TRUE(s.Tree->GetTreeFlag(MTreeControl::OwnsRoot));
  EXPECT_EQ(s.Tree->MinVisibleRows, 4);
  MTreeControlItem& root = *s.Tree->Root;
  EXPECT_EQ(root.State, 52) << "new nodes are enabled, open and have a check box";
  MTreeControlItem& a = *root.Children[0];
  EXPECT_EQ(a.GetCheck(), 2) << "the two lowest bits of \"check\"";
  EXPECT_FALSE(a.HasCheckBox());
  EXPECT_FALSE(a.IsEnabled());
  EXPECT_EQ(a.Level, 1);
  EXPECT_EQ(a.Parent, &root);
  EXPECT_EQ(a.Next, root.Children[1].get());
  EXPECT_EQ(root.Children[1]->Previous, &a);
  EXPECT_EQ(root.Children[1]->Content.GetImageKind(), MContent::ImageIcon);
  EXPECT_EQ(root.Content.GetAlignment(), 1) << "left, centred";
  int w = -1, h = -1;
  s.Tree->GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 4 * 20);

  MXmlItem help;
  s.Tree->GetHelpInfo(help);
  ASSERT_TRUE(help.HasAttribute("controlname"));
  EXPECT_EQ(help.GetAttribute().GetString(), MStringT<60>("Tree-control"));
  int hints = 0;
  for (MXmlItem* sub = help.GetFirstSubItem(); sub; sub = sub->GetNext())
    hints += sub->GetName().Compare("controlitem") == 0;
  EXPECT_EQ(hints, 5);
}

TEST(MTreeControl, OpeningAndClosingKeepTheSelectionListed)
{
  Scene s(Sample);
  MTreeControl& t = *s.Tree;
  t.SetSelectedItem(&s.Node("A2"), 0);
  // Closing a node above the selection moves the selection to it; OnItemOpen and OnSelChange are queued.
  t.ToggleOpenItem(s.Node("A"));
  s.Bed.Drain();
  EXPECT_EQ(Rows(t), "R A B");
  EXPECT_EQ(MStringDetail::EncodeUtf8(t.Selected->Content.GetText()), "A");
  EXPECT_EQ(s.Events.Opens, 1);
  EXPECT_EQ(s.Events.Selections, 1);
  // A node without children ignores it.
  t.ToggleOpenItem(s.Node("B"));
  s.Bed.Drain();
  EXPECT_EQ(s.Events.Opens, 1);
  // Closing the selected node's branch from outside: the first row becomes the selection silently.
  t.SetSelectedItem(t.Root->Children[0]->Children[0].get(), 0);
  EXPECT_EQ(Rows(t), "R A A1 A2 B") << "EnsureVisible opened the closed branch";
  t.ExpandTree(nullptr, 0, 1);
  EXPECT_EQ(Rows(t), "R A B");
  EXPECT_EQ(t.Selected, t.Root);
  s.Bed.Drain();
  EXPECT_EQ(s.Events.Selections, 1);
  // ExpandTree opens the descendants and the ancestors of a node, but not the node itself.
  MTreeControlItem& a = *t.Root->Children[0];
  a.SetOpen(false);
  a.Children[0]->SetOpen(false);
  t.Root->SetOpen(false);
  t.ExpandTree(&a, 1, 1);
  EXPECT_TRUE(t.Root->IsOpen());
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(a.Children[0]->IsOpen());
  EXPECT_EQ(Rows(t), "R A B");
}

TEST(MTreeControl, ClicksOnCrossesCheckBoxesAndRows)
{
  Scene s("<treecontrol checkboxes=\"1\"><item text=\"R\"><item text=\"A\" open=\"0\"><item text=\"A1\"/></item>"
          "<item text=\"B\" check=\"2\"/><item text=\"C\" enabled=\"0\"/></item></treecontrol>");
  MTreeControl& t = *s.Tree;
  ASSERT_EQ(Rows(t), "R A B C");
  ASSERT_EQ(t.ItemHeight, 20);
  int const check = t.CheckSize;
  // Level 2 (A): the column at 2 + 2 × 14 = 30; its cross spans 16 .. 30, its check box 30 .. 30 + size.
  EXPECT_EQ(t.ItemColumn(s.Node("A")), 30);
  MCursor* cursor = nullptr;
  EXPECT_EQ(t.GetCursor(s.At(1, 20), &cursor), MStdCursor::Link) << "over a cross";
  EXPECT_EQ(t.GetCursor(s.At(1, 32), &cursor), MStdCursor::Link) << "over a check box";
  EXPECT_NE(t.GetCursor(s.At(1, 120), &cursor), MStdCursor::Link);
  s.Bed.Click(*s.Window, s.At(1, 20));
  s.Bed.Drain();
  EXPECT_EQ(Rows(t), "R A A1 B C") << "the cross opens the node";
  EXPECT_EQ(t.Selected, t.Root) << "and leaves the selection";
  EXPECT_EQ(s.Events.Opens, 1);
  // A grayed check becomes off; the parent keeps its check.
  s.Bed.Click(*s.Window, s.At(3, 32));
  s.Bed.Drain();
  EXPECT_EQ(s.Node("B").GetCheck(), 0);
  EXPECT_EQ(t.Root->GetCheck(), 0);
  EXPECT_EQ(s.Events.Checks, 1);
  EXPECT_EQ(s.Events.Last, &s.Node("B"));
  s.Bed.Click(*s.Window, s.At(3, 30 + check));
  s.Bed.Drain();
  EXPECT_EQ(s.Node("B").GetCheck(), 1) << "the check box's right edge counts";
  // A disabled node never toggles its check.
  s.Bed.Click(*s.Window, s.At(4, 32));
  s.Bed.Drain();
  EXPECT_EQ(s.Node("C").GetCheck(), 0);
  EXPECT_EQ(s.Events.Checks, 2);
  // A click on the content selects; a double click selects and toggles.
  s.Bed.Click(*s.Window, s.At(3, 120));
  s.Bed.Drain();
  EXPECT_EQ(t.Selected, &s.Node("B"));
  EXPECT_EQ(s.Events.Selections, 2) << "the open toggle and the click";
  s.Bed.Send(*s.Window, MSystemEventParams::LeftDoubleClick, s.At(1, 120));
  s.Bed.Drain();
  EXPECT_EQ(t.Selected, &s.Node("A"));
  EXPECT_EQ(Rows(t), "R A B C");
  // Below the last row the click is consumed and changes nothing.
  s.Bed.Click(*s.Window, MVector2DT<int>(120, 95));
  EXPECT_EQ(t.Selected, &s.Node("A"));
}

TEST(MTreeControl, KeysMoveTheSelectionAndStopAtTheEnds)
{
  Scene s("<treecontrol checkboxes=\"1\"><item text=\"R\"><item text=\"A\"><item text=\"A1\"/></item>"
          "<item text=\"B\"/><item text=\"C\"/><item text=\"D\"/><item text=\"E\"/><item text=\"F\"/></item>"
          "</treecontrol>");
  MTreeControl& t = *s.Tree;
  ASSERT_EQ(Rows(t), "R A A1 B C D E F");
  auto selected = [&] { return MStringDetail::EncodeUtf8(t.Selected->Content.GetText()); };
  struct Step
  {
    int Key;
    char const* Selected;
  };
  // Pages of 100 / 20 = 5 rows.
  Step const steps[] = {{MSystemEventParams::KeyUp, "R"},       {MSystemEventParams::KeyDown, "A"},
                        {MSystemEventParams::KeyPageDown, "E"}, {MSystemEventParams::KeyPageDown, "F"},
                        {MSystemEventParams::KeyDown, "F"},     {MSystemEventParams::KeyPageUp, "A1"},
                        {MSystemEventParams::KeyPageUp, "R"},   {MSystemEventParams::KeyEnd, "F"},
                        {MSystemEventParams::KeyHome, "R"}};
  for (Step const& step : steps)
  {
    EXPECT_EQ(s.Key(step.Key), 1);
    EXPECT_EQ(s.Key(step.Key, 14), 1);
    EXPECT_EQ(selected(), step.Selected) << step.Key;
  }
  // Enter closes and opens; Space checks a node with a check box.
  s.Key(MSystemEventParams::KeyDown);
  s.Key(MSystemEventParams::KeyReturn);
  EXPECT_EQ(Rows(t), "R A B C D E F");
  s.Key(MSystemEventParams::KeySpace);
  EXPECT_EQ(s.Node("A").GetCheck(), 1);
  s.Node("A").SetHasCheckBox(false);
  s.Key(MSystemEventParams::KeySpace);
  EXPECT_EQ(Rows(t), "R A A1 B C D E F") << "without a check box Space opens";
  s.Bed.Drain();
  EXPECT_EQ(s.Events.Checks, 1);
  EXPECT_EQ(s.Events.Opens, 2);
}

TEST(MTreeControl, EnsureVisibleScrollsOrOpensTheAncestors)
{
  std::string xml = "<treecontrol><item text=\"R\">";
  for (int i = 0; i < 20; ++i)
    xml += "<item text=\"N" + std::to_string(i) + "\"/>";
  xml += "<item text=\"Z\" open=\"0\"><item text=\"Z1\"/></item></item></treecontrol>";
  Scene s(xml);
  MTreeControl& t = *s.Tree;
  ASSERT_EQ(t.GetRowCount(), 22);
  EXPECT_EQ(t.ScrollBar->Maximum, 22 * 20 - 1);
  EXPECT_EQ(t.ScrollBar->PageSize, 100);
  EXPECT_TRUE(t.ScrollBar->IsEnabled());
  // A node in a closed branch: its ancestors open, the rows are rebuilt, no scrolling in that call.
  MTreeControlItem* z1 = t.Root->Children[20]->Children[0].get();
  t.EnsureVisible(z1);
  EXPECT_EQ(t.GetRowCount(), 23);
  EXPECT_EQ(t.ScrollBar->GetScrollPosition(), 0);
  t.EnsureVisible(z1);
  EXPECT_EQ(t.ScrollBar->GetScrollPosition(), 23 * 20 - 100) << "the row ends at the page's end";
  t.EnsureVisible(3);
  EXPECT_EQ(t.ScrollBar->GetScrollPosition(), 60);
  // The row under a click is the scrolled one.
  s.Bed.Click(*s.Window, s.At(4, 120));
  EXPECT_EQ(t.Selected, t.Root->Children[3].get());
  // A new root once the window is initialised: the selection goes and the rows are rebuilt.
  t.SetRoot(new MTreeControlItem());
  EXPECT_EQ(t.GetRowCount(), 1);
  EXPECT_EQ(t.Selected, t.Root);
  EXPECT_FALSE(t.ScrollBar->IsEnabled());
}

TEST(MTreeControl, PaintsRowsLinesCrossesAndChecks)
{
  MColouredTestStyle style;
  // Empty contents: only the tree's own drawing.
  Scene s("<treecontrol checkboxes=\"1\"><item><item open=\"0\" check=\"1\"><item/></item><item hascheckbox=\"0\"/>"
          "</item></treecontrol>",
          &style);
  MTreeControl& t = *s.Tree;
  ASSERT_EQ(t.GetRowCount(), 3);
  t.SetSelectedItem(t.Root->Children[1].get(), 0);
  s.Window->Invalidate();
  s.Bed.Paint(*s.Window);
  std::uint32_t const red = MColor(200, 0, 0).GetWord();
  std::uint32_t const green = MColor(0, 200, 0).GetWord();
  std::uint32_t const blue = MColor(0, 0, 200).GetWord();
  std::uint32_t const window = MTestStyle::ColorOf(MControlType::Window).GetWord();
  std::uint32_t const back = MTestStyle::ColorOf(MControlType::Control).GetWord();
  std::uint32_t const bar = MTestStyle::ColorOf(MControlType::Vscrollbar).GetWord();
  int const c = t.CheckSize;
  // Client 0 .. 182 (a pixel of space, then the bar 184 .. 199); rows painted from x 2 to 180; base column 2.
  std::vector<MGuiTestBed::ColorBlock> scene = {
      {MRectT<int>(0, 0, 199, 99), window}, {MRectT<int>(0, 0, 182, 99), back}, {MRectT<int>(184, 0, 199, 99), bar}};
  auto row = [&](int i, int lvl, bool hasNext, bool cross, bool open, int checked, bool hasCheck)
  {
    int const top = i * 20, mid = top + 9, x0 = 2 + lvl * 14, x = 2 + (lvl - 1) * 14 + 5;
    scene.push_back({MRectT<int>(x, top, x, hasNext ? top + 19 : mid), green});
    scene.push_back({MRectT<int>(x, mid, x0 - 2, mid), green});
    if (cross)
    {
      MRectT<int> const box(x - 4, mid - 4, x + 5, mid + 5);
      // The placeholder frames the box without filling it: the lines show through.
      scene.push_back({MRectT<int>(box.left, box.top, box.right, box.top), red});
      scene.push_back({MRectT<int>(box.left, box.bottom, box.right, box.bottom), red});
      scene.push_back({MRectT<int>(box.left, box.top, box.left, box.bottom), red});
      scene.push_back({MRectT<int>(box.right, box.top, box.right, box.bottom), red});
      scene.push_back({MRectT<int>(box.left + 2, mid, box.right - 2, mid), red});
      if (!open)
        scene.push_back({MRectT<int>(x, box.top + 2, x, box.bottom - 2), red});
    }
    if (hasCheck)
    {
      int const ct = top + 10 - c / 2;
      MRectT<int> const box(x0, ct, x0 + c - 1, ct + c - 1);
      scene.push_back({box, red});
      scene.push_back({MRectT<int>(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1), back});
      if (checked)
        scene.push_back({MRectT<int>(box.left + 2, box.top + 2, box.right - 2, box.bottom - 2), red});
    }
  };
  // The selected row first: its fill lies below the lines.
  scene.push_back({MRectT<int>(2, 40, 180, 59), blue});
  row(0, 1, false, true, true, 0, true);
  row(1, 2, true, true, false, 1, true);
  row(2, 2, false, false, false, 0, false);
  EXPECT_EQ(s.Bed.CountWrongPixels(*s.Window, 200, 100, scene), 0);
  s.Bed.SaveScreenshotIfAsked(*s.Window, "TreeControl");
}

// What the loader's creators of trees, menu bars and directory trees change of a plain control's defaults.
TEST(MTreeControl, TheLoaderMakesTreesMenuBarsAndDirectoryTrees)
{
  MGuiTestBed bed;
  MGlobalsInstance.CreateControlXmlLoader();
  auto window = bed.MakeWindow({200, 100});
  window->LoadDefinition(*MTest::ParseXml("<window><TreeControl/><menubar/><directorytree/></window>"));
  struct Row
  {
    std::type_info const& Made;
    int Type;
    bool TabStop, Hover;
    MVector2DT<int> Ratio;
  };
  Row const rows[] = {
      {typeid(MTreeControl), MControlType::Control, true, false, {100, 100}},
      {typeid(MMenuBar), MControlType::Menubar, true, true, {100, 0}},
      {typeid(MDirectoryTreeControl), MControlType::Control, true, false, {100, 100}},
  };
  ASSERT_EQ(window->GetChildCount(), 3);
  for (int i = 0; i < 3; ++i)
  {
    MControl& c = window->GetChild(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(typeid(c), rows[i].Made);
    EXPECT_EQ(c.ControlType, rows[i].Type);
    EXPECT_EQ(c.GetFlag(MControl::Flag::TabStop), rows[i].TabStop);
    EXPECT_EQ(c.GetFlag(MControl::Flag::HoverLook), rows[i].Hover);
    EXPECT_EQ(c.LayoutRatio, rows[i].Ratio);
  }
  auto& bar = dynamic_cast<MMenuBar&>(window->GetChild(1));
  EXPECT_EQ(bar.Selected, -1);
  EXPECT_EQ(bar.GetCount(), 0);
  EXPECT_EQ(bar.OnMenu.GetHandlerCount(), 0);
  auto& dirs = dynamic_cast<MDirectoryTreeControl&>(window->GetChild(2));
  EXPECT_EQ(dirs.FixedItemHeight, 18) << "details shown";
  EXPECT_EQ(MStringDetail::EncodeUtf8(dirs.GetRootPath()), "/");
}
