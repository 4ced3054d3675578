/*
 * Supplies oscillators with preset managers through a factory installed during static
 * initialisation, and passes the adapter's preset calls on to its MOscillator.
 */
#include "gui/editors/MOscillatorPresetManager.h"

#include "audio/generators/MOscillator.h"

namespace
{
  MOscillatorPresetLink* MakePresetManager(MEventTarget& owner, char const* presetType)
  {
    // Handed out as a raw pointer; nothing here keeps or deletes the object.
    return new MOscillatorPresetManager(owner, presetType);
  }

  // The initialiser runs for its side effect, the call to Install; the bool only gives it a place
  // to run.
  [[maybe_unused]] bool const PresetFactoryHooked = [] {
    MOscillatorPresetManager::Install();
    return true;
  }();
}

MOscillatorPresetManager::MOscillatorPresetManager(MEventTarget& owner, char const* presetType)
  : Owner(owner), PresetType(presetType)
{
}

MOscillatorPresetManager::~MOscillatorPresetManager() = default;

void MOscillatorPresetManager::Randomize()
{
  MOnNotifyParams params;
  // Handlers see the owner as the sender, not this manager.
  params.Sender = &Owner;
  OnRandomize.ExecuteImmediately(params);
}

void MOscillatorPresetManager::Install() noexcept
{
  MOscillatorHooks::SetPresetLinkFactory(&MakePresetManager);
}

bool MOscillatorPresetAdapter::SavePreset(MXmlItem& item, int index, MControl& control, char flag,
                                          MStringT<60> const& name)
{
  if (!MPresetBase::SavePreset(item, index, control, flag, name))
    return false;
  return Oscillator.SavePreset(item);
}

bool MOscillatorPresetAdapter::LoadPreset(MXmlItem& item, MControl*)
{
  return Oscillator.LoadPreset(item);
}

void MOscillatorPresetAdapter::RandomizeUsingPresets()
{
  Oscillator.RandomizeUsingPresets();
}
