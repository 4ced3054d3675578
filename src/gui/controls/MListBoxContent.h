#pragma once

// MListBoxContent: the list box of the "listbox" definition element, keeping its own rows: content rows
// (MListBoxContentItem: the stored state flags and an MContent), one per "item" sub-element.

#include "gui/controls/MListBoxWithList.h"
#include "values/MContent.h"

class MXmlItem;

class MListBoxContentItem : public MListBoxItemWithFeatures
{
public:
  /// Check off, enabled, not selected, with a check box, an empty content.
  MListBoxContentItem() = default;
  explicit MListBoxContentItem(MContent const& content) : Content(content) {}

  MContent GetContent(MListBox&, MListItemState::Set) override { return Content; }
  /// The identifier for saved states is the content's text.
  bool CanGenerateID() const override { return true; }
  MStringT<60> GetItemID() const override { return Content.GetText(); }
  int Compare(MListBoxItem const& other) const override;
  /// The content's attributes, then "check", "hascheckbox", "enabled", "selected" (absent ones keep the defaults).
  void LoadDefinition(MXmlItem& item);

  MContent Content;
};

class MListBoxContent : public MListBoxWithListT<MListBoxItemProvider_FromList<MList<MListBoxContentItem, 0>>>
{
public:
  using MListBoxWithListT::MListBoxWithListT;
  /// The list-box attributes, then a row per "item" sub-element in document order, "selected" (applied again now
  /// that the rows exist, without event) and "checkboxes" (its lowest bit switches ItemChecks).
  void LoadDefinition(MXmlItem& item) override;
};
