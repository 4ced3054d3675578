#pragma once

// The data of a custom plug-in (the product): its loaded definition, which is this item itself (root "plugin"), and
// the run-time state its definition configures: the A/B compare of the public multi-parameters, the oversampling
// exponent, the preset IDs with their folders and names, the modules whose settings travel in the state, and the
// analyzer and tuner slots the editor feeds.
//
// Threads: everything but the slots belongs to the main thread (and to state calls under the plug-in's locks). The
// slots are written by the editor under Lock, which the audio thread only tries.

#include "data/xml/MXmlItem.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MStringList.h"
#include "kernel/threads/MLock.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueNumber.h"
#include "values/MValueUnits.h"

#include <cstddef>
#include <cstdint>
#include <new>

/// One module whose own settings are stored with the plug-in's state (and, unless InPresets is 0, with presets).
struct MAudioPlugin::MModuleToStore
{
  /// The module's full name in the grid.
  MStringT<60> ID;
  /// Not owned.
  MAudioPlugin* Plugin = nullptr;
  std::int32_t InPresets = 1;
};

struct MAudioPlugin::MCustomPluginData : public MXmlItem
{
  static constexpr int SlotCount = 16;

  /// Root "plugin"; the main preset ID (the empty one) with its folder and name in both slots. [allocates]
  MCustomPluginData();
  ~MCustomPluginData();
  MCustomPluginData(MCustomPluginData const&) = delete;
  MCustomPluginData& operator=(MCustomPluginData const&) = delete;
  /// From the general heap: the item pool's blocks hold plain items only.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* object) noexcept { ::operator delete(object); }

  /// Appends a preset ID, and for both sides the empty folder and the name "INIT". [allocates]
  void AddPresetID(MStringT<60> const& id);
  /// "publicmulti", 0 when absent.
  int GetPublicMulti() const;
  /// "presetfolders", 1 when absent.
  int IsEnablePresetFolders() const;
  /// "presetfoldersshow", 0 when absent.
  int IsShowPresetFolders() const;
  /// The index of a preset ID (case and diacritics ignored); MException "Unknown preset ID." when absent.
  int GetPresetIDIndex(MStringT<60> const& id) const;
  /// A definition attribute as an integer, `absent` when missing.
  int GetInt(char const* name, int absent) const;

  /// The selected A/B side: 0 A, 1 B.
  signed char ABIndex = 0;
  /// Set once both sides hold values.
  char ABBothSet = 0;
  /// The values of the public multi-parameters, side A then side B.
  MStaticList<double, 0> ABValues[2];
  /// 1 exactly when side A (B) is selected; the editor's A and B buttons show them.
  MValueNumber<char, char, 1, 0> AValue;
  MValueNumber<char, char, 1, 0> BValue;
  /// The oversampling exponent (factor 2 to its power), 0 to the definition's highest.
  MValueIntPow2 OversamplingValue;
  /// The "storemodule" items' modules.
  MList<MModuleToStore, 0> ModulesToStore;
  /// Index 0 the main preset (the empty ID), then one per "presetid" item.
  MStringList PresetIDs;
  /// Per preset ID from index 1: its 0-based multi-parameter indexes and its modules.
  MList<MStaticList<int, 0>, 0> PresetIDMultis;
  MList<MList<MModuleToStore, 0>, 0> PresetIDModules;
  /// Per side, one folder and one name per preset ID.
  MStringList PresetFolders[2];
  MStringList PresetNames[2];
  /// Guards the slots; the audio thread only tries it.
  MLock Lock;
  /// The editor's tuner views and analyzers; not owned here (the editor makes and frees them under Lock).
  MPolyTunerViewWithProcessors* Tuners[SlotCount] = {};
  MSpectralAnalyzerSlot* Analyzers[SlotCount] = {};

  /// Whether any slot holds an analyzer or a tuner view; read under Lock.
  bool HasAnalyzers() const noexcept;
};
