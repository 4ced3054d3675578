#pragma once

// MMultiParameter (MAudioPlugin::MMultiParameter): one macro control of a plug-in. Its value parameter ("Param "
// and its number) is what hosts and editors move; the multi-parameter maps that value onto its targets. It keeps
// its own texts, mode, value mode, timing parameters, editor look and banks, and stores them under its
// "MultiParameter" + index item in the exact keys every stored settings tree uses.
//
// The multi-parameter is its own target set: the targets are MPluginMultiParameterItem entries ("Parameter" items),
// each with one value per bank for the Banks and Meter modes.
//
// Threads: settings change on the main thread under the plug-in's locks. Process runs on the thread that changed
// the value's processing side (host automation on the audio thread, the editor on the main thread); a busy flag
// keeps one run at a time, and the dependents list has its own spin lock.

#include "audio/expressions/MExpression.h"
#include "audio/types/MColor.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringList.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterInt.h"
#include "platform/threads/MPlatformThreads.h"
#include "plugin/control/MMultiParameterEditorHooks.h"
#include "plugin/control/MParameterAccessSet.h"
#include "values/MValueContentList.h"
#include "values/MValueNumber.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class MAudioPlugin;
class MOrder12Editor;
class MParameterEditor;
class MXmlItem;
class MXmlStore;

struct MMultiParameterMode
{
  enum Enum : int
  {
    Normal = 0,
    Switch = 1,
    Trigger = 2,
    Banks = 3,
    Meter = 4,
  };
  static constexpr char const* Names[5] = {"Normal", "Switch", "Trigger", "Banks", "Meter"};
};

struct MMultiParameterValueMode
{
  enum Enum : int
  {
    Percents = 0,
    PercentsPlusMinus = 1,
    ByFirstParameter = 2,
    ByBankName = 3,
    ByBankNamesWithPercents = 4,
    ByBankNameInterpolated = 5,
    ByBankNameInterpolatedLog = 6,
    ByBankNumber = 7,
    ByBankNumberAndName = 8,
    Expression = 9,
  };
  static constexpr char const* Names[10] = {"Percents",
                                            "Percents (-100% to 100%)",
                                            "By first parameter",
                                            "By bank name",
                                            "By bank names with percents",
                                            "By bank name interpolated",
                                            "By bank name interpolated log",
                                            "By bank number",
                                            "By bank number and name",
                                            "Expression"};
};

struct MMultiParameterPanelType
{
  enum Enum : int
  {
    Panel1 = 0,
  };
  static constexpr char const* Names[19] = {"Panel 1",   "Panel 2",   "Panel 3",         "Panel no title",
                                            "Control 1", "Control 2", "Control 3",       "Control no title",
                                            "Display 1", "Display 2", "Display 3",       "Display no title",
                                            "Edit 1",    "Edit 2",    "Edit 3",          "Edit no title",
                                            "Color",     "Rectangle", "None"};
};

struct MMultiParameterEditorMode
{
  enum Enum : int
  {
    Normal = 0,
    Big = 1,
    CheckBoxes = 9,
    Selector = 15,
    XYPad1 = 18,
    XYPad3 = 20,
    Spacer = 22,
  };
  static constexpr char const* Names[33] = {"Normal",
                                            "Big",
                                            "Button",
                                            "Button (label next to it)",
                                            "Button (label aligned)",
                                            "Slider",
                                            "Slider (label next to it)",
                                            "Slider (label aligned)",
                                            "Check-box",
                                            "Check-boxes",
                                            "Check-boxes horiz",
                                            "Check-boxes horiz below",
                                            "Switcher",
                                            "Switcher (no arrows)",
                                            "Selector",
                                            "Selector (big)",
                                            "Title button",
                                            "Title enable button",
                                            "XY-pad 1",
                                            "XY-pad 2",
                                            "XY-pad 3",
                                            "XY-pad 4",
                                            "Spacer",
                                            "Delimiter",
                                            "Meter up horizontal",
                                            "Meter down horizontal",
                                            "Meter up",
                                            "Meter down",
                                            "Bars start",
                                            "Bars start horizontal",
                                            "Bars end",
                                            "Order",
                                            "Order big"};
};

/// A multi-parameter's target: a parameter access with one value per bank (all 0.5 when new) and whether the Banks
/// mode blends neighbouring banks.
class MPluginMultiParameterItem : public MPluginParameterAccess
{
public:
  /// One more than the largest bank count, so the blend's upper neighbour of the last bank always exists.
  static constexpr int BankSlots = 129;

  explicit MPluginMultiParameterItem(MAudioPlugin* plugin);
  ~MPluginMultiParameterItem() override;
  /// The access's keys; in Banks and Meter modes of the owning multi-parameter (`context`, the target set) also
  /// "Interpolate", "ExtRes" and the owner's BankCount bank values as the item's value buffer (doubles, or the
  /// older 32-bit floats without "ExtRes"), loaded limited to 0..1; an item without a value loads them from its
  /// text attribute "VALUE" ("$" + Base64 of the same bytes). Other modes store no bank data and reset it.
  /// [main thread; allocates]
  void Store(MXmlStore& store, void* context);
  /// All bank values 0.5, Interpolate on.
  void ResetBanks() noexcept;

  /// The BankSlots bank values: a table shared by every target until its own is made, which holds 0.5 throughout
  /// (only a target of the Banks or Meter modes loads other values). [any thread; lock-free]
  double const* GetBankValues() const noexcept
  {
    double const* own = m_bankValues.load(std::memory_order_acquire);
    return own ? own : DefaultBankValues.data();
  }
  /// The target's own table, made from the values it has on first use and kept until the target goes.
  /// [main thread; allocates the first time]
  double* EditBankValues();
  /// Whether the target has its own table. [any thread]
  bool HasOwnBankValues() const noexcept { return m_bankValues.load(std::memory_order_acquire) != nullptr; }

  bool Interpolate = true;

private:
  static std::array<double, BankSlots> const DefaultBankValues;
  // Published whole (release), so the audio thread's acquire load sees the shared table or a complete own one.
  std::atomic<double*> m_bankValues{nullptr};
};

/// The names of a multi-parameter's banks: as many as its bank count, each empty until a load or an edit names one.
/// A multi-parameter that names none (nearly all of a product's) holds only the count; the first edit or non-empty
/// load makes its own list, published whole (release) and kept until the multi-parameter goes, so a reader on
/// another thread sees either none (every name empty) or the complete list.
class MMultiParameterBankNames
{
public:
  MMultiParameterBankNames() = default;
  ~MMultiParameterBankNames();
  MMultiParameterBankNames(MMultiParameterBankNames const&) = delete;
  MMultiParameterBankNames& operator=(MMultiParameterBankNames const&) = delete;

  int GetCount() const noexcept
  {
    MStringList const* own = m_own.load(std::memory_order_acquire);
    return own ? own->GetCount() : m_count;
  }
  /// Name `index` (0 ≤ index < GetCount()) for reading. [any thread]
  MStringT<60> const& Get(int index) const noexcept
  {
    MStringList const* own = m_own.load(std::memory_order_acquire);
    return own ? own->GetItem(index) : Empty;
  }
  MStringT<60> const& GetItem(int index) const noexcept { return Get(index); }
  /// Name `index` for writing: makes the own list first. [main thread; allocates the first time]
  MStringT<60>& GetItem(int index) { return Own().GetItem(index); }
  /// Writes name `index`; an empty name where there is no own list changes nothing and makes none. [main thread]
  void Set(int index, MStringT<60> const& name);
  /// Exactly `count` names: names beyond it are dropped, new ones are empty. [main thread]
  void Resize(int count);
  /// No names. [main thread]
  void Clear() noexcept;
  /// Whether the own list was made. [any thread]
  bool HasOwnList() const noexcept { return m_own.load(std::memory_order_acquire) != nullptr; }

private:
  static MStringT<60> const Empty;
  MStringList& Own();

  std::atomic<MStringList*> m_own{nullptr};
  int m_count = 0;
};

class MMultiParameter : public MPluginParameterAccessSetT<MPluginMultiParameterItem>
{
public:
  /// The value of the value parameter: a ratio 0..1 whose texts are the multi-parameter's value mode
  /// (GetRatioText, ParseRatioText), whose origin is Origin and whose list of values is the value parameter's
  /// value count.
  class MValueMultiParameter : public MValueDouble
  {
  public:
    explicit MValueMultiParameter(MMultiParameter* owner) noexcept
        : MValueDouble(MValueDouble::Storage(0.5), 0.0, 1.0), m_owner(owner)
    {
    }
    MMultiParameter* GetMultiParameter() const noexcept { return m_owner; }
    MStringT<60> GetText_() const override;
    /// The ratio the text stands for (ParseRatioText), clamped; false, changing nothing, for a text that reads as
    /// no finite ratio or as a value within 1e-10 of the current one.
    bool SetText_(MStringT<60> const& text) override;
    MStringT<60> GetRatioText(double ratio) const override;
    double ParseRatioText(MStringT<60> const& text) const override;
    double GetOrigin() const override;
    int GetAvailableValueCount() const override;
    /// The multi-parameter's panels (a tempo panel for milliseconds, a piano for frequencies). [main thread]
    void CustomizeTextEditor(MEditTextDialog& dialog) override;

  private:
    MMultiParameter* m_owner;
  };

  /// A value-mode expression: a display template of text with placeholders "{formula}", "{formula;decimals}" or
  /// "{formula;converter}" over the variables x (the ratio) and SR (the sample rate), and a formula back from a
  /// typed number to the ratio. Built again whenever the source texts change; display and parsing keep their own
  /// variables, so a host thread showing a text and another parsing one never share a slot. Each side is used by
  /// one caller at a time (the multi-parameter's text and parse guards). Allocates.
  class MValueModeExpression
  {
  public:
    /// How a placeholder's result becomes text.
    struct MTextConvertor
    {
      enum Enum : int
      {
        Number = 0,
        Percents,
        Volume,
        Panorama,
        Time,
        Phase,
        Frequency,
        Note,
        Cents,
        NoteAndCents,
      };
      static constexpr char const* Names[10] = {"",      "percents",  "volume", "panorama", "time",
                                                "phase", "frequency", "note",   "cents",    "noteandcents"};
    };

    /// One placeholder: its compiled formula, where its text goes in the template, its decimals (0..10) and
    /// converter.
    struct MItem
    {
      std::unique_ptr<MExpression::Item> Formula;
      int Position = 0;
      int Decimals = 2;
      MTextConvertor::Enum Convertor = MTextConvertor::Number;
    };

    MValueModeExpression();
    /// The display text of ratio x from `source` (VMExpression): the template with each placeholder's text, or the
    /// error of a template that does not build ("Missing '}'", the parser's message).
    MStringT<60> GetString(MStringT<60> const& source, double x, double sampleRate);
    /// The ratio for a typed text through `source` (VMExpressionToValue), limited to 0..1; without a formula that
    /// builds, the text's number itself. A result that is not finite gives 0.
    double ParseString(MStringT<60> const& source, MStringT<60> const& text, double sampleRate);
    /// The template text after the last build (placeholders removed, or the error message).
    MStringT<60> const& GetTemplate() const noexcept { return m_template; }
    int GetPlaceholderCount() const noexcept { return int(m_items.size()); }
    MItem const& GetPlaceholder(int index) const noexcept { return m_items[std::size_t(index)]; }

  private:
    void Build(MStringT<60> const& source);

    bool m_displayBuilt = false;
    MStringT<60> m_displaySource;
    MExpression::Parameters m_displayVariables;
    MStringT<60> m_template;
    /// In descending order of position, so inserting one leaves the places of the next ones.
    std::vector<MItem> m_items;

    bool m_inverseBuilt = false;
    MStringT<60> m_inverseSource;
    MExpression::Parameters m_inverseVariables;
    std::unique_ptr<MExpression::Item> m_inverse;
  };

  /// The value parameter: 0..1, named and identified "Param " + number; hosts may see the multi-parameter's own
  /// name instead.
  class MParameterMultiParameter : public MParameterDoubleT<MValueMultiParameter, double>
  {
  public:
    explicit MParameterMultiParameter(MMultiParameter& owner) noexcept
        : MParameterDoubleT(std::in_place, &owner), m_owner(&owner)
    {
    }
    MMultiParameter* GetMultiParameter() const override { return m_owner; }
    /// Within 1e-8 of the edited value: false and no event. Otherwise the switch position follows at once when
    /// there is no switch time, then the usual edit.
    bool SetParameterEdited(double ratio) override;
    /// The edited ratio, on the grid of n − 1 steps when the value count n is 3 or more.
    double GetParameterEdited() const override;
    /// 2 in Switch and Trigger modes; the banks (plus one when cyclic) in a banks selector; else the step count
    /// when 3 or more, else 0 (continuous).
    int GetParameterValueCount() const override;
    bool HasParameterIDForHost() const override;
    /// The multi-parameter's help text (GetHelpMessage).
    MStringT<60> GetHelpMessage() const override;
    /// With the group: Group + " -> " + Name (Name without a group); without: Name + " (" + Group + ")", empty
    /// for a name starting with '*'.
    MStringT<60> GetParameterIDForHost(char withGroup) const override;
    /// Queues the edited-value event, so an editor redraws. [any thread]
    void PostEditedDeferred() { QueueEditedDeferred(); }

  private:
    MMultiParameter* m_owner;
  };

  explicit MMultiParameter(MAudioPlugin& plugin);
  ~MMultiParameter() override;
  MMultiParameter(MMultiParameter const&) = delete;
  MMultiParameter& operator=(MMultiParameter const&) = delete;

  /// 0-based position in the plug-in's list; the number users see is Index + 1.
  int Index = 0;

  // ---- Model ---------------------------------------------------------------------------------------------------
  /// Back to the undefined state: no targets, the value named after the number at 0.5, Normal mode, four empty
  /// banks, every setting at its default. [main thread, under the plug-in's locks]
  void SetUndefined() override;
  /// Whether there is anything to store: a spacer, Meter mode, a name, dependents or an enabled target.
  virtual bool IsDefined() const;
  /// The set's proxies; newly made ones re-process the multi-parameter when a host moves a target's range.
  bool UpdateParameterSet() override;
  /// The set's preparation, then the value's flags 0x01 and 0x02 from the enabled, resolved targets' (a
  /// randomizing trigger is stepped, 0x02 only). [main thread]
  void PrepareParameters() override;
  /// Both bank-name lists emptied, BankCount 4, the lists sized to it, CyclicMode off.
  void SetUndefinedBanks();
  /// Sizes both bank-name lists to BankCount (limited to 1..MaxBanks).
  void UpdateBankNames();
  /// The value parameter's name and identifier: "Param " + (Index + 1).
  void SetValueParameterName();
  /// The group without its tab part (everything up to and including the first '#').
  MStringT<60> GetGroupWithoutTabs() const;

  /// Registers the value parameter (versions −2/−1 for the leading ones) and the further parameters under
  /// "MultiParameters - Param n". [main thread; allocates]
  void AddAutomation();

  // ---- Value texts ---------------------------------------------------------------------------------------------
  /// The text of a ratio by ValueMode: "Off" by MinIsOff, MaxIsOff and OriginIsOff first; then stepped by a
  /// StepCount of 2 or more; percents, signed percents, the first target's own text, bank names, numbers and
  /// interpolated names (Banks mode only) or the value-mode expression. A nested call (a first target showing this
  /// multi-parameter's text) and a concurrent one get plain percents. [any thread; allocates]
  MStringT<60> GetRatioText(double ratio);
  /// The ratio a typed text stands for, by ValueMode; the bank modes read bank names, numbers counting from 1 and
  /// the interpolated names' numbers, the others percents or the first target's text. Never NaN or infinite: a
  /// text that reads as none gives 0, as do a nested and a concurrent call. Ratios of the generic forms are not
  /// limited (the parameter limits them). [any thread; allocates]
  double ParseRatioText(MStringT<60> const& text);
  /// The value-mode expression of this multi-parameter, made on first use: only the Expression value mode reads
  /// it, and a product holds well over a hundred multi-parameters. A second maker on another thread keeps the
  /// first one's object. [any thread but the audio thread; allocates the first time]
  MValueModeExpression& GetValueModeExpression();
  /// Whether the value-mode expression was made. [any thread]
  bool HasValueModeExpression() const noexcept { return m_valueModeExpression.load(std::memory_order_acquire); }

  // ---- Editor hooks (main thread) ------------------------------------------------------------------------------
  /// The switcher's entries and the list value a switcher control edits over them.
  using SwitcherEntries = std::vector<MContent>;
  using SwitcherValue = MValueContentListT<SwitcherEntries const*, int>;

  /// The help text: Info (in the order editor modes without the item list before its first '<'), a '#' page name
  /// replaced by that page's documentation, mark-up returned as it is, line feeds otherwise as "<p>".
  MStringT<60> GetHelpMessage() const;
  /// The panel the value's text-entry dialog gets, from the unit of the current value text: a tempo panel for
  /// "ms", a piano (20 Hz to 20 kHz) for "kHz" and for "Hz" from 20 Hz; none for a text without a blank.
  MMultiParameterTextEditorPanel GetTextEditorPanel() const;
  /// Adds GetTextEditorPanel's panel through the installed editor hooks.
  void CustomizeTextEditor(MEditTextDialog& dialog);
  /// Fills `entries` (when empty; several controls share one list and one value) with one entry per bank (Banks
  /// mode: the bank numbers in "By bank number", else BankNameCheck or BankName) or per step (GetRatioText of each
  /// step), and makes the switcher value over them, at the current index, stored in `value` and returned. The
  /// caller's control owns the value; the multi-parameter keeps a pointer until DestroyActiveControls.
  SwitcherValue* InitializeSwitcherList(SwitcherEntries& entries, SwitcherValue*& value);
  /// The switcher's index for the current value: the nearest bank (wrapping when cyclic) in Banks mode, else the
  /// nearest of `entries` steps.
  int GetSwitcherIndex(int entries) const;
  /// Enables, shows or hides the editor's controls by GUIEnabled, GUIVisible, GUIAdvanced, the title enable link
  /// and the bypass, brings the switcher to the value, and has the editor laid out again when a control's
  /// visibility changed.
  void UpdateGUI(char);
  /// A click on a switch control: toggles the value (a trigger goes to 1), fires a randomizing trigger at once
  /// (one undo snapshot, under the busy and processing locks) or starts the switch travelling, then brings every
  /// multi-parameter's controls up to date.
  void ProcessSwitchClick();
  /// The switcher's choice becomes the value: entry k of a Banks switcher is bank k (the range maximum when one
  /// bank leaves no divisor), of a step switcher step k.
  void OnMultiParameterBankSwitcherChanged(MOnNotifyParams&);
  /// Forgets the editor's controls, the switcher value (not deleted: its control owns it), the title enable link
  /// and the switcher entries. Harmless when repeated.
  void DestroyActiveControls();
  void DestroyActiveControlsCustom() { DestroyActiveControls(); }
  /// Fills an order editor from Info ("Low#Filter*2;High#ff0000<help>"): at most 12 items split at ';', each with a
  /// category or hex colour after '#' (else the list colour of its place) and, when the first item has one, a link
  /// after '*' to the value of multi-parameter n (from 1); the text from the first '<' on is the help. False for an
  /// empty Info. (Defined with the GUI's editors.)
  bool InitializeOrder(MOrder12Editor& editor);
  /// The click handler of a switch or button control bound to the multi-parameter: ProcessSwitchClick. (Defined
  /// with the GUI's editors.)
  void OnMultiParameterSwitch(MOnNotifyParams&);

  /// The controls that show this multi-parameter (not owned), filled by the editor while it builds.
  std::vector<MParameterEditor*> EditorControls;
  SwitcherEntries SwitcherList;
  SwitcherValue* Switcher = nullptr;
  /// The "Title enable button" multi-parameter whose group this one belongs to, or null.
  MMultiParameter* TitleEnableLink = nullptr;
  /// The controls are hidden while the plug-in is bypassed.
  bool HideOnBypass = false;

  // ---- Processing ----------------------------------------------------------------------------------------------
  /// Current value := processing value, the switch at rest on its side, the value steps recomputed. [set-up]
  void Initialize();
  void UpdateAfterLoading() { Initialize(); }
  /// Computes the control value (glided, switched, stepped), writes it to the targets and processes the
  /// dependents; an XY pad's Y axis hands over to its X axis. False when busy, in Meter mode or disabled. A
  /// real-time caller that finds the processing or the set's lock held leaves the targets for the holder's own
  /// processing. [thread of the value change; no allocation]
  bool Process(bool notify, bool force);
  void OnPerformProcess(MOnNotifyParams&) { Process(false, false); }
  /// A multi-parameter switched on (by the host or another multi-parameter's target) applies its value at once, so
  /// its targets do not keep what another controller left them until the value next moves.
  void OnEnabledProcessing(MOnNotifyParams&)
  {
    if (GUIEnabled.GetState())
      Process(false, false);
  }
  /// Per-block advance: the switch position travels by the switch time (a trigger releases itself at the top),
  /// the current value glides by Speed (a full 0..1 change in Speed seconds); then Process. [audio thread]
  void ProcessBeforeAudioProcessing(int samples);
  /// Meter mode: the value follows the first enabled target, read back through its expression and the inverse
  /// of range mode 4 over its Value and MaxValue. [audio thread; no allocation]
  void ProcessMetersBeforeAudioProcessing(int samples);
  /// Meter mode: marks every enabled target as followed (MParameter::MarkFollowed), which the block does too; a
  /// grid's compile calls it so that the meters it follows are fed from the first block. [any thread]
  void MarkFollowedTargets();
  /// One target's value at a bank position: neighbouring banks blended (with Interpolate, unless only steps are
  /// allowed) or the nearest one, wrapping when cyclic; then BankValuePower and the target's shape. [any thread]
  double GetValueInBanksMode(MPluginMultiParameterItem& item, int index, double fraction, int nearest);
  /// The same for a 0..1 value of the multi-parameter.
  double GetValueInBanksMode(MPluginMultiParameterItem& item, double ratio);
  /// What the first target would receive for the value `ratio`, without its expression and the value steps (the
  /// ratio itself in Banks mode, and without targets). [main thread]
  double GetValueAt(double ratio);
  /// Whether the multi-parameter must be advanced within the coming block; a switch or trigger whose value
  /// crossed 0.5 starts travelling here. [audio thread]
  bool RequiresInterpolatedProcessing();
  /// Whether per-block processing is wanted (a target, and a glide, a switch time, Trigger or Meter mode).
  bool NeedsBlockProcessing() const;

  // ---- Values outside the settings (custom presets, A/B) --------------------------------------------------------
  /// With Storable (or StorableInPresets for a preset): the attribute named Index + 1 holds the value's ratio with
  /// ten decimals, on the step grid when the value count is 3 or more. [main thread; allocates]
  void SaveValue(MXmlItem& item, bool inPreset);
  /// Unless held or not storable: the attribute's ratio limited to 0..1 (or DefaultValue) becomes the value, a
  /// stored text that is no number changes nothing; `list`, when given and long enough, receives the ratio at
  /// Index; then a forced Process (not for a randomizing trigger).
  /// [main thread]
  void LoadValue(MXmlItem& item, MStaticList<double, 0>* list, bool inPreset);
  /// With GUIRandomizable: a random value, within 0.1 of the current one when `nearby`; processed and notified.
  /// [main thread]
  void Randomize(bool nearby);
  /// Set by an editor lock: while the flag it points to is set, LoadValue leaves the value alone.
  bool const* HoldFlag = nullptr;
  bool LockState = false;

  // ---- Dependents ----------------------------------------------------------------------------------------------
  /// Appends a multi-parameter index unless listed; false when it was. [any thread]
  bool AddDependent(int index) { return m_dependents.Add(index); }
  void ClearDependents() { m_dependents.Clear(); }
  int GetDependentCount() const { return m_dependents.GetCount(); }
  MDependentList& GetDependents() noexcept { return m_dependents; }

  // ---- Storage -------------------------------------------------------------------------------------------------
  /// Every setting, in both directions, on the store's item. [main thread, under the plug-in's locks]
  void StoreSettings(MXmlStore& store);
  /// The target list; after a load the value state is re-derived. [main thread, under the plug-in's locks]
  void StoreParameters(MXmlStore& store);
  /// The value step sizes and value count from the range, GUIFineControl and the step count.
  void UpdateValueSteps();

  // ---- Parameters ----------------------------------------------------------------------------------------------
  MParameterBool GUIEnabled;
  MParameterBool GUIVisible;
  MParameterMultiParameter Value{*this};
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 2>, double> Speed;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 2>, double> SwitchTime;
  MParameterIntT<MValueMinOffT<MValueNumber<int, int, 1, 0>>> StepCount;

  // ---- Settings ------------------------------------------------------------------------------------------------
  static constexpr int MaxBanks = MPluginMultiParameterItem::BankSlots - 1;
  MStringT<60> Name;
  MStringT<60> Group;
  MStringT<60> Info;
  MMultiParameterMode::Enum Mode = MMultiParameterMode::Normal;
  bool Randomizer = false;
  bool ActLikeRandomizer = false;
  bool XYPad4Banks = false;
  /// The XY pad's corner-weight power; written by the editor and loads, read by the audio thread (relaxed).
  double XYRatioPower = 3.0;
  double BankValuePower = 1.0;
  MMultiParameterValueMode::Enum ValueMode = MMultiParameterValueMode::Percents;
  bool MinIsOff = false;
  bool MaxIsOff = false;
  bool OriginIsOff = false;
  MStringT<60> VMExpression;
  MStringT<60> VMExpressionToValue;
  double DefaultValue = 0.5;
  double Origin = 0.0;
  MMultiParameterEditorMode::Enum GUIEditorMode2 = MMultiParameterEditorMode::Normal;
  bool GUISameRow = false;
  bool GUISeparateCollapse = false;
  bool GUICollapsed = false;
  bool GUIResizable = true;
  bool GUIResizableY = false;
  bool GUIShowName = true;
  bool GUIAllowSteppedContinous = false;
  bool GUIFineControl = false;
  bool GUIAdvanced = false;
  bool GUIRandomizable = true;
  bool GUIFuncDisabled = false;
  bool MachineLearningEnable = true;
  bool Storable = true;
  bool StorableInPresets = true;
  bool ControlsMPs = false;
  bool GenerateDoc = true;
  /// Grey with alpha 0: no colour chosen.
  static constexpr MColor NoColor = MColor(128, 128, 128, 0);
  MColor GUIColor = NoColor;
  MColor GUIGroupColor = NoColor;
  int GUISelectedTab = 0;
  MMultiParameterPanelType::Enum GUIPanelType = MMultiParameterPanelType::Panel1;
  int BankCount = 4;
  bool CyclicMode = false;
  MMultiParameterBankNames BankName;
  MMultiParameterBankNames BankNameCheck;

  // ---- Run-time state ------------------------------------------------------------------------------------------
  double CurrentValue = 0.5;
  /// The value the targets receive, after gliding, switching and stepping (last Process).
  double ControlValue = 0.5;
  bool SwitchMoving = false;
  double SwitchPosition = 0.0;
  double SwitchVelocity = 0.0;
  double LastTriggerInput = 0.0;


private:
  /// Edited and processing value := `value` clamped to the value range (changed flags set).
  void SetValueNow(double value);
  void StoreEditorMode(MXmlStore& store);
  bool IsEnabledForProcessing() const;
  /// Writes the control value `x` to the enabled targets by the mode, under the processing and the set's locks.
  void ApplyToTargets(double x);
  /// ApplyToTargets once the processing lock and the set's lock are held: the writes.
  void ApplyToTargetsLocked(double x);
  /// Whether this is the X axis of an XY pad over its banks (Banks, XYPad4Banks, 3 banks or more, a next
  /// multi-parameter for Y).
  bool IsXYPad() const noexcept;
  /// The XY pad's blend: each enabled target receives its bank values weighed by the corners for (X, 1 − Y), raised
  /// to BankValuePower and shaped. [under the locks; no allocation]
  void ApplyXYPad(int count);

  /// The bank count as the divisor of a ratio's bank position (BankCount − 1, or BankCount when cyclic), and the
  /// count limited to 1..MaxBanks.
  int BankDivisor() const noexcept;
  int LimitedBankCount() const noexcept;
  MStringT<60> BankNameAt(int index) const;
  MStringT<60> RatioText(double ratio);
  double ParseText(MStringT<60> const& text);
  double ParseByFirstParameter(MStringT<60> const& text, bool& done);
  /// The processing value as a ratio of the value range (0 for an empty range), on the value count's grid.
  double ProcessingGridRatio() const;

  MAudioPlugin* m_plugin;
  std::atomic<int> m_busy{0};
  std::atomic<int> m_textGuard{0};
  std::atomic<int> m_parseGuard{0};
  // Published whole (release) and kept until destruction.
  std::atomic<MValueModeExpression*> m_valueModeExpression{nullptr};
  MDependentList m_dependents;
};
