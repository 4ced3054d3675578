// The graph field: layers shown in order and unhooked from either side, events offered from the top layer down
// with editor-relative positions, cursors, zoom notices and the kept cursor text.
#include "gui/editors/MGraphEditor.h"

#include "gui/MDrawer.h"
#include "gui/MSystemEventParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
  // Every callback appends to one shared string, so a single comparison checks which layers were
  // called, in which order and with what data. Log is not owned: the string has to be declared
  // before the probes and outlive them.
  struct Probe : MGraph
  {
    std::string Name;
    std::string* Log;
    bool Handles = false;
    // With -1 the question passes to the layer below: high still has -1 when the first test gets 9
    // from low.
    int Cursor = -1;
    Probe(std::string name, std::string* log) : Name(std::move(name)), Log(log) {}
    void Paint(MGraphEditor&, MDrawer&) override { *Log += "paint " + Name + ";"; }
    // Returning true ends the offer at this layer; returning false lets the next lower layer see
    // the same event.
    bool Event(MGraphEditor&, MSystemEventParams const& e) override
    {
      *Log += "event " + Name + " " + std::to_string(e.Position.x) + "," + std::to_string(e.Position.y) + ";";
      return Handles;
    }
    int GetCursor(MGraphEditor&, MVector2DT<int>) override { return Cursor; }
    void Zoomed(MGraphEditor& editor) override { *Log += "zoomed " + Name + " " + std::to_string(editor.ZoomX1) + ";"; }
  };
}

TEST(MGraphEditor, LayersPaintInOrderTakeEventsFromTheTopAndUnhookEitherWay)
{
  std::string log;
  // Held by pointer so that the test can destroy the editor while its layers are still alive.
  auto editor = std::make_unique<MGraphEditor>();
  Probe low("low", &log), high("high", &log);
  auto temporary = std::make_unique<Probe>("temp", &log);
  editor->AddGraph(low);
  editor->AddGraph(high);
  editor->AddGraph(*temporary);
  editor->AddGraph(high); // already shown: stays where it is
  EXPECT_EQ(editor->GetGraphCount(), 3);
  temporary.reset(); // a destroyed layer leaves the editor
  EXPECT_EQ(editor->GetGraphCount(), 2);

  editor->Origin = MVector2DT<int>(10, 20);
  MSystemEventParams event;
  event.Kind = MSystemEventParams::LeftDown;
  // Less the origin (10, 20), the position (15, 27) reaches the layers as (5, 7).
  event.Position = MVector2DT<int>(15, 27);
  high.Handles = true;
  EXPECT_EQ(editor->Event(event), 1);
  EXPECT_EQ(log, "event high 5,7;");
  log.clear();
  high.Handles = false;
  low.Handles = true;
  EXPECT_EQ(editor->Event(event), 1);
  EXPECT_EQ(log, "event high 5,7;event low 5,7;");

  low.Cursor = 9;
  EXPECT_EQ(editor->GetGraphCursor(MVector2DT<int>(1, 1)), 9);
  high.Cursor = 11;
  EXPECT_EQ(editor->GetGraphCursor(MVector2DT<int>(1, 1)), 11);

  log.clear();
  // The probes log ZoomX1, the second argument, so the new zoom must be stored before the layers
  // are notified. Notices run from the bottom layer up, and std::to_string prints 0.5 with six
  // decimals.
  editor->SetZoom(0.25, 0.5, 0, 1);
  EXPECT_EQ(log, "zoomed low 0.500000;zoomed high 0.500000;");

  // The cursor text is kept until the next paint, which every layer may set anew.
  editor->CursorText = MStringT<60>("old");
  log.clear();
  MDrawer drawer;
  editor->Paint(drawer);
  EXPECT_EQ(log, "paint low;paint high;");
  EXPECT_TRUE(editor->CursorText.IsEmpty());

  // A layer moved to another editor leaves the first; a destroyed editor unhooks its layers.
  MGraphEditor other;
  other.AddGraph(low);
  EXPECT_EQ(editor->GetGraphCount(), 1);
  EXPECT_EQ(low.Editor, &other);
  // The layer high outlives its editor here, so its back pointer must be cleared or it would point
  // to freed memory.
  editor.reset();
  EXPECT_EQ(high.Editor, nullptr);
}

TEST(MGraphEditor, AHiddenLayerIsNeitherPaintedNorOfferedEventsOrTheCursor)
{
  std::string log;
  MGraphEditor editor;
  Probe low("low", &log), high("high", &log);
  editor.AddGraph(low);
  editor.AddGraph(high);
  EXPECT_TRUE(high.IsGraphShown()) << "layers start shown";
  EXPECT_EQ(high.GetGraphFlags(), MGraph::ShownFlag | MGraph::FollowsXZoomFlag | MGraph::FollowsYZoomFlag);
  high.SetGraphShown(false);
  EXPECT_EQ(high.GetGraphFlags(), MGraph::FollowsXZoomFlag | MGraph::FollowsYZoomFlag) << "the other bits stay";
  // The hidden top layer is set up to win both the event and the cursor, so low can only answer if
  // high is skipped.
  high.Handles = true;
  high.Cursor = 11;
  low.Cursor = 9;
  MSystemEventParams event;
  event.Kind = MSystemEventParams::LeftDown;
  editor.Event(event);
  EXPECT_EQ(editor.GetGraphCursor(MVector2DT<int>(1, 1)), 9);
  MDrawer drawer;
  editor.Paint(drawer);
  // The log is not cleared between the event and the paint, so it holds both. Position and origin
  // keep their defaults, hence 0,0.
  EXPECT_EQ(log, "event low 0,0;paint low;");
  // Hiding does not unhook the layer: shown again, it paints in its old place above low.
  high.SetGraphShown(true);
  log.clear();
  editor.Paint(drawer);
  EXPECT_EQ(log, "paint low;paint high;");
}

TEST(MGraphEditor, ALayerTakesTheEditorsZoomOnlyOnTheAxesItFollows)
{
  MGraphEditor editor;
  editor.SetZoom(0.25, 0.5, 0.1, 0.9);
  MGraph layer;
  struct Case
  {
    bool x, y;
    double x0, x1, y0, y1;
  } const cases[] = {{true, true, 0.25, 0.5, 0.1, 0.9},
                     {false, true, 0, 1, 0.1, 0.9},
                     {true, false, 0.25, 0.5, 0, 1},
                     {false, false, 0, 1, 0, 1}};
  for (Case const& c : cases)
  {
    layer.SetFollowsZoom(c.x, c.y);
    EXPECT_EQ(layer.FollowsHorizontalZoom(), c.x);
    EXPECT_EQ(layer.FollowsVerticalZoom(), c.y);
    // Starting from -1, which no case expects, an output that GetZoom leaves unwritten fails the
    // test. An axis that is not followed must yield the whole range, 0 to 1.
    double x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    layer.GetZoom(editor, x0, x1, y0, y1);
    EXPECT_EQ(x0, c.x0);
    EXPECT_EQ(x1, c.x1);
    EXPECT_EQ(y0, c.y0);
    EXPECT_EQ(y1, c.y1);
  }
}
