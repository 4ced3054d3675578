#pragma once

// The editor links of parameters, declared here and implemented by the GUI, which observes the parameters as a view
// observes its model: a control that edits a parameter (MControl) and the preset manager a parameter group owns
// (MPresetManager). The parameters never include the GUI.

#include "kernel/containers/MTagSet.h"
#include "kernel/events/MEvent.h"

class MXmlStore;

/// A control bound to a parameter: the parameter hangs itself on the control's tags, listens to its change and
/// touch events and refreshes it through OnPerformActualise.
class MParameterEditor : public MEventTarget
{
public:
  /// Raised when the user changes the control's value; the record's sender is the control. [main thread]
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnChange;
  /// Raised for the pointer gestures on the control (touch begin and end). [main thread]
  MEvent<MOnSystemEventParams, MHandlerNoAdditionals> OnSystemEventNotify;
  /// The control's tag slots: subsystems hang their own objects on a control here (a parameter under "PARA").
  MTagSet<16> Tags;

  /// Refreshes the control from its value; bound to a parameter's deferred edited event. [main thread]
  virtual void OnPerformActualise(MOnNotifyParams& params) = 0;
  /// Enables (non-zero) or disables the control. [main thread]
  virtual void SetEnabled(char enabled) = 0;
  /// Shows (non-zero) or hides the control; returns whether the visibility changed. [main thread]
  virtual bool SetVisible(char visible) = 0;
};

/// The preset manager of a parameter group: the group's random settings and the preset name it shows.
class MParameterPresetLink
{
public:
  virtual ~MParameterPresetLink() = default;
  /// Randomizes the settings of the group the manager serves. [main thread]
  virtual void Randomize() = 0;
  /// Refreshes the preset name shown for the group. [main thread]
  virtual void UpdatePresetName() = 0;
  /// Saves or loads the manager's own state (which preset is current) in the store's current item; a manager with
  /// no state writes nothing. [main thread, under the plug-in's locks]
  virtual void StoreState(MXmlStore&) {}
};
