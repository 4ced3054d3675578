// The GUI's side of the plug-in core's parameter menu and help (MPluginEditorDialogs): a pop-up menu under the
// control and the help text in the information window. Installed at load by MControl's unit, so every program
// that has controls has it.

#include "gui/MControl.h"
#include "gui/MSTML.h"
#include "gui/controls/MMenu.h"
#include "gui/dialogs/MDialogs.h"
#include "plugin/MPluginEditorDialogs.h"
#include "values/MContent.h"

namespace
{
  class GuiEditorDialogs final : public MPluginEditorDialogs
  {
  public:
    constexpr GuiEditorDialogs() noexcept = default;

    int ShowParameterMenu(MControl& owner, MList<MAudioPlugin::MPluginMenuItem, 0> const& items) override
    {
      MMenuT<MList<MMenuItem, 0>> menu(owner, MStringT<60>());
      for (int i = 0; i < items.GetCount(); ++i)
      {
        MAudioPlugin::MPluginMenuItem const& item = *items[i];
        if (item.Id < 0)
          menu.AddSeparator();
        else
          menu.Add(new MMenuItem(item.Name, item.Help, item.Icon, item.Id));
      }
      long long chosen = menu.DoModal();
      return chosen >= 0 && chosen <= 0x7fffffff ? int(chosen) : -1;
    }

    void ShowParameterHelp(MControl* owner, MStringT<60> const& help) override
    {
      MStringT<60> markup(MControl::HelpInfoTemplate);
      markup << help;
      MSTML text;
      text.Load(markup);
      MContent content(text.GetPlainText(), MContent::TextOptions());
      // Without an editor window the dialog has no parent to sit over.
      MControl none;
      MShowInfo(owner ? *owner : none, content, MStringT<60>("Help"));
    }
  };

  constinit GuiEditorDialogs Dialogs;
} // namespace

void MInstallGuiEditorDialogs() noexcept
{
  MPluginEditorDialogs::Install(&Dialogs);
}
