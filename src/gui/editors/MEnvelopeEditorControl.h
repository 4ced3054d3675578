#pragma once

// MEnvelopeEditorControl: an embeddable control that shows an envelope graph in a child graph editor
// ("EnvelopeEditorGraph", its client). Built without an outside envelope it is disabled and edits the graph's own
// envelope. MEnvelopeEditorControlEnabled is the form GUI definitions make ("grapheditor"): enabled, its own
// envelope a straight rising line from (MinX, 0) to (MaxX, 1).

#include "gui/MControl.h"
#include "gui/editors/MGraph.h"

class MGraphEditor;

class MEnvelopeEditorControl : public MControl
{
public:
  /// A disabled control over the graph's own envelope; a non-empty `caption` is shown with the caption type
  /// "small"; with `size` > 0 the graph editor's minimal client size is `size` × `size`. [main thread]
  MEnvelopeEditorControl(MControl& parent, MStringT<60> const& name, MStringT<60> const& caption, int size);
  /// Takes the graph out of the editor before the graph goes (the editor, a child, outlives the members).
  ~MEnvelopeEditorControl() override;

  MEnvelopeGraph Graph;
  /// The child graph editor, owned by the control tree.
  MGraphEditor* Editor = nullptr;
};

class MEnvelopeEditorControlEnabled : public MEnvelopeEditorControl
{
public:
  /// The caption is the decimal text of `captionNumber`. [main thread]
  MEnvelopeEditorControlEnabled(MControl& parent, MStringT<60> const& name, int captionNumber, int size);
};
