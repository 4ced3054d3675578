/*
 * Joins an envelope graph, held as a member, to a graph editor created as a child control. The
 * child must exist before the graph is added, and the destructor detaches the graph while both are
 * still alive.
 */
#include "gui/editors/MEnvelopeEditorControl.h"

#include "gui/editors/MGraphEditor.h"

MEnvelopeEditorControl::MEnvelopeEditorControl(MControl& parent, MStringT<60> const& name,
                                               MStringT<60> const& caption, int size)
    : MControl(parent, name)
{
  if (!caption.IsEmpty())
    SetCaption(caption, MCaptionType::Small);
  Editor = new MGraphEditor(*this, MStringT<60>("EnvelopeEditorGraph"));
  if (size > 0)
  {
    Editor->MinClientSizeX = size;
    Editor->MinClientSizeY = size;
  }
  SetClientLayout(Editor);
  SetEnabled(0);
  Editor->AddGraph(Graph);
}

MEnvelopeEditorControl::~MEnvelopeEditorControl()
{
  if (Graph.Editor)
    Graph.Editor->RemoveGraph(Graph);
}

MEnvelopeEditorControlEnabled::MEnvelopeEditorControlEnabled(MControl& parent, MStringT<60> const& name,
                                                             int captionNumber, int size)
    : MEnvelopeEditorControl(parent, name, MStringT<60>::InitializeInt(captionNumber), size)
{
  // The base constructor has just disabled the control, so this has to come after it.
  SetEnabled(1);
  Graph.Envelope.AddEnvelopePoints(0.0, 1.0);
}
