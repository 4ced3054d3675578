// The GUI's side of the multi-parameters' editor hooks: the installed MMultiParameterEditorHooks (switchers redraw,
// the editor is laid out again, panels go into the text-entry dialog), the switch controls' click handler, and the
// order editor filled from a multi-parameter's Info.

#include "gui/MSTML.h"
#include "gui/controls/MOrder12.h"
#include "gui/controls/MWindows.h"
#include "gui/dialogs/MEditTextDialog.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <memory>

namespace
{
  class GuiMultiParameterHooks final : public MMultiParameterEditorHooks
  {
  public:
    void SwitcherChanged(MMultiParameter& multi, MValue&) override
    {
      // EditorControls holds parameter editors, not controls, so the cast finds those that are
      // also an MControl and the rest are passed over.
      for (MParameterEditor* editor : multi.EditorControls)
        if (auto* control = dynamic_cast<MControl*>(editor))
          control->Invalidate();
    }
    void Relayout(MAudioPlugin& plugin) override { plugin.InitializeEditor(); }
    MContent MakeSTMLContent(MStringT<60> const& markup) override
    {
      auto document = std::make_shared<MSTML>();
      document->Load(markup);
      // The plain text must be taken before the move below, which leaves document empty.
      MContent content(document->GetPlainText(), MContent::TextOptions());
      content.SetSTML(std::move(document));
      return content;
    }
    void AddTextEditorPanel(MEditTextDialog& dialog, MMultiParameterTextEditorPanel const& panel) override
    {
      dialog.AddPanel(panel);
    }
  };

  // Constant initialisation makes the object ready before any dynamic initialiser runs, so its
  // address can be installed at any time.
  constinit GuiMultiParameterHooks Hooks;

  int Find(MStringT<60> const& text, char c, int from = 0) noexcept
  {
    // The cast through unsigned char keeps a negative char from being sign-extended before the
    // comparison. A negative start reads as 0.
    for (int i = std::max(from, 0); i < text.GetLength(); ++i)
      if (text[i].Code == (unsigned short)(unsigned char)(c))
        return i;
    return -1;
  }

  void Trim(MStringT<60>& text)
  {
    using C = MStringT<60>::CutOffClassificators;
    text.CutOffFromBeginningT(C::Whitespace());
    text.CutOffFromEndT(C::Whitespace());
  }

  /// The number after a '*': an optional '-', then decimal digits; 0 when there are none.
  long long LinkNumber(MStringT<60> const& text, int from)
  {
    int i = from;
    bool const negative = i < text.GetLength() && text[i].Code == '-';
    if (negative)
      ++i;
    // The limit on n stops the loop after ten significant digits at the latest, so the result
    // stays below 10^10 and cannot overflow. "12abc" gives 12.
    long long n = 0;
    for (; i < text.GetLength() && text[i].Code >= '0' && text[i].Code <= '9' && n < 1000000000; ++i)
      n = n * 10 + (text[i].Code - '0');
    return negative ? -n : n;
  }
}

void MInstallGuiMultiParameterHooks() noexcept
{
  MMultiParameterEditorHooks::Install(&Hooks);
}

void MMultiParameter::OnMultiParameterSwitch(MOnNotifyParams&)
{
  ProcessSwitchClick();
}

bool MMultiParameter::InitializeOrder(MOrder12Editor& editor)
{
  if (Info.IsEmpty())
    return false;
  // Info holds the items, split by ';', and then the help text, which starts at the first '<' and
  // keeps it. In an item, '#' starts a colour and '*' a link number: "A#X*2" has the name "A", the
  // colour "X" and the link 2.
  int const open = Find(Info, '<');
  MStringT<60> const itemText = open < 0 ? Info : Info.GetSubString(0, open);
  MStringT<60> const help = open < 0 ? MStringT<60>() : Info.GetSubString(open, Info.GetLength() - open);

  std::vector<MStringT<60>> items;
  // At least one item is pushed, even from an empty text, so items.front() below is valid. "A;;B"
  // gives three items, the middle one empty.
  for (int start = 0;;)
  {
    int const semicolon = Find(itemText, ';', start);
    int const end = semicolon < 0 ? itemText.GetLength() : semicolon;
    MStringT<60> item = itemText.GetSubString(start, end - start);
    Trim(item);
    items.push_back(item);
    if (semicolon < 0)
      break;
    start = semicolon + 1;
  }
  // An order holds twelve items: the first twelve are built.
  if (int(items.size()) > MOrder12::MaxCount)
    items.resize(std::size_t(MOrder12::MaxCount));
  editor.GetOrder().SetCount(int(items.size()));

  // The first item alone decides whether the order has links. If it has a '*', EnableParameters
  // gets one entry per item, null where no parameter is found, so its indices match the items;
  // otherwise it stays empty.
  bool const links = Find(items.front(), '*') >= 0;
  editor.EnableParameters.clear();
  editor.Plugin = &GetPlugin();
  // The category table's answer for a name it does not know.
  MColor const unknownCategory(79, 108, 127, 255);
  for (int j = 0; j < int(items.size()); ++j)
  {
    MStringT<60> const& item = items[std::size_t(j)];
    int const hash = Find(item, '#');
    int const star = Find(item, '*');
    MColor color;
    if (hash >= 0)
    {
      // The colour ends at a '*' only when that follows the '#'; in "A*2#X" it runs to the end of
      // the item.
      int const end = star > hash ? star : item.GetLength();
      MStringT<60> const name = item.GetSubString(hash + 1, end - hash - 1);
      color = MColor::GetColorByPluginCategory(name);
      if (color == unknownCategory)
        color.ParseString(name);
    }
    else
      color = MWindows::GetColorList(j, 128, 128);
    if (links)
    {
      MParameter* linked = nullptr;
      if (star >= 0)
      {
        long long const n = LinkNumber(item, star + 1);
        MAudioPlugin& plugin = GetPlugin();
        // Link numbers count from 1 and the list from 0. The range is checked on the long long,
        // before the cast to int could cut it.
        if (n >= 1 && n <= plugin.MultiParameters.GetCount())
        {
          MParameterMultiParameter& value = plugin.MultiParameters.GetItem(int(n - 1)).Value;
          // The order editor is redrawn when the linked value is edited, as that value decides how
          // the item is shown. InitializeOrder can run again for the same editor, hence the call
          // that avoids duplicates.
          value.OnEditedDeferred.AddAvoidDuplicates(&editor, &MControl::OnPerformInvalidate);
          linked = &value;
        }
      }
      editor.EnableParameters.push_back(linked);
    }
    // The name ends at whichever of '#' and '*' comes first, or at the item's end when it has
    // neither.
    int cut = item.GetLength();
    if (hash >= 0)
      cut = std::min(cut, hash);
    if (star >= 0)
      cut = std::min(cut, star);
    editor.AddItem(MContent(item.GetSubString(0, cut), MContent::TextOptions()), color);
  }
  editor.SetHelpMessage(help);
  editor.GetDataFromValue();
  return true;
}
