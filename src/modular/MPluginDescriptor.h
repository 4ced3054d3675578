#pragma once

// MPluginDescriptor: one module kind the modular host can place in its grid: its names, its group, the lines it
// reads and writes, whether it takes MIDI, and the creator of its plug-in object. The module registry makes one per
// kind, once per process, and every host lists the same ones; a kind a host adds itself is owned by its list.

#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

#include <memory>
#include <vector>

class MAudioPlugin;
struct MPluginCreateParams;

class MPluginDescriptor
{
public:
  using Creator = MAudioPlugin& (*)(MPluginCreateParams&);

  /// Copies the texts: an empty `id` becomes `name`, then an empty `fullNameBase` becomes `id`.
  /// [main thread; allocates]
  MPluginDescriptor(MStringT<60> const& name, MStringT<60> const& id, MStringT<60> const& fullNameBase,
                    MStringT<60> const& category, Creator factory, int inputCount, int outputCount, char midiInput);

  /// The short name shown to the user; the slot's first name.
  MStringT<60> name;
  /// The kind's identifier, stored with each slot.
  MStringT<60> id;
  /// The text unique full names are built from (the base, a blank and a number).
  MStringT<60> fullNameBase;
  /// The group the kind belongs to.
  MStringT<60> category;
  /// Lines read; negative: a variable number chosen by the slot.
  int inputCount;
  /// Lines written; negative: variable, starting at the absolute value.
  int outputCount;
  /// The starting value of the slot's "EnableMIDIInput".
  char midiInput;
  /// Makes the module's plug-in object; the caller owns it.
  Creator factory;
};

/// A host's module kinds in order: pointers the list either owns (Add, Insert: as an owning list) or only lists
/// (AddShared: a kind that outlives every host, such as the registry's).
class MPluginDescriptorList
{
public:
  MPluginDescriptorList() = default;
  MPluginDescriptorList(MPluginDescriptorList const&) = delete;
  MPluginDescriptorList& operator=(MPluginDescriptorList const&) = delete;

  int GetCount() const noexcept { return m_items.GetCount(); }
  MPluginDescriptor* operator[](int index) const noexcept { return m_items[index]; }
  MPluginDescriptor& GetItem(int index) const noexcept { return *m_items[index]; }
  MPluginDescriptor* const* begin() const noexcept { return m_items.begin(); }
  MPluginDescriptor* const* end() const noexcept { return m_items.end(); }

  /// Appends a kind and takes it over (deleted with the list, also when the append throws). [allocates]
  void Add(MPluginDescriptor* descriptor) { Insert(GetCount(), descriptor); }
  /// Inserts a kind at `index` and takes it over, as Add. [allocates]
  void Insert(int index, MPluginDescriptor* descriptor);
  /// Appends a kind that lives longer than the list; the list never deletes it. [allocates]
  void AddShared(MPluginDescriptor& descriptor) { m_items.Add(&descriptor); }

private:
  MPointerList<MPluginDescriptor, 0> m_items;
  std::vector<std::unique_ptr<MPluginDescriptor>> m_owned;
};
