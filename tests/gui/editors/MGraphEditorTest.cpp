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
  struct Probe : MGraph
  {
    std::string Name;
    std::string* Log;
    bool Handles = false;
    int Cursor = -1;
    Probe(std::string name, std::string* log) : Name(std::move(name)), Log(log) {}
    void Paint(MGraphEditor&, MDrawer&) override { *Log += "paint " + Name + ";"; }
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
  editor.reset();
  EXPECT_EQ(high.Editor, nullptr);
}
