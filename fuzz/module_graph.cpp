// Fuzz target: a stored module graph (any stored form: MBX, compressed, text XML) loaded into a modular host, with
// module kinds of fixed and variable bus counts and a kind that is itself a modular host, so graphs nest. The load
// never raises and never crashes; every placed slot sits in exactly one cell inside the grid and in the host's
// list; the stored counts, channel and note range are in the ranges the routing relies on; and saving what loaded,
// loading that and saving again gives the same tree.
#include "MFuzzSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "modular/MAudioPluginModular.h"
#include "plugin/MAudioPlugin.h"

#include <cstdint>

namespace
{
  using MFuzzSupport::Attempt;
  using MFuzzSupport::Check;

  struct Module : MAudioPlugin
  {
    explicit Module(MPluginCreateParams const& params) : MAudioPlugin(params) { StructureFlags |= Basic; }
  };

  MAudioPlugin& ModuleCreator(MPluginCreateParams& params)
  {
    return *new Module(params);
  }

  MAudioPlugin& GridCreator(MPluginCreateParams& params);

  struct Grid : MAudioPluginModular
  {
    explicit Grid(bool initialize) : MAudioPluginModular(MPluginCreateParams("FuzzGrid", ""))
    {
      Add("One", 1, 1);
      Add("Two", 2, 1);
      Add("Many", -1, 1);
      Add("Cross", 1, -2);
      descriptors.Add(new MPluginDescriptor(MStringT<60>("Nest"), MStringT<60>("Nest"), MStringT<60>("Nest"),
                                            MStringT<60>("Fuzz"), GridCreator, 1, 1, 0));
      graphAliases.Add(MStringT<60>("Limiter"), MStringT<60>("Two"));
      if (initialize)
        InitializePlugin();
    }
    ~Grid() override { DestroyPlugin(); }
    void Add(char const* name, int inputs, int outputs)
    {
      descriptors.Add(new MPluginDescriptor(MStringT<60>(name), MStringT<60>(name), MStringT<60>(name),
                                            MStringT<60>("Fuzz"), ModuleCreator, inputs, outputs, 0));
    }
  };

  MAudioPlugin& GridCreator(MPluginCreateParams&)
  {
    return *new Grid(false);
  }

  void CheckGrid(MAudioPluginModular& grid, int level)
  {
    int placed = 0;
    int const lines = grid.GetGridLineCount();
    for (int line = 0; line < lines; ++line)
      for (int slot = 0; slot < MAudioPluginModular::SlotsPerLine; ++slot)
        if (auto* cell = grid.GetCell(line, slot))
        {
          ++placed;
          int found = 0;
          for (auto* holder : grid.subPlugins)
            found += holder == cell;
          Check(found == 1);
          Check(cell->InputCount >= 0 && cell->InputCount <= lines);
          Check(cell->OutputCount >= 0 && cell->OutputCount <= lines);
          Check(cell->MIDIChannel >= 0 && cell->MIDIChannel <= 16);
          Check(cell->NoteMin >= 0 && cell->NoteMin <= 127 && cell->NoteMax >= 0 && cell->NoteMax <= 127);
          Check(cell->BankCount >= 1 && cell->BankCount <= 64);
          // A slot that read no settings (an imported module) keeps its starting banks until their first update.
          Check(cell->banks.GetCount() == 0 ||
                (cell->banks.GetCount() == cell->BankCount && cell->CurrentBank >= 0 &&
                 cell->CurrentBank < cell->BankCount));
          if (auto* nested = dynamic_cast<MAudioPluginModular*>(cell->plugin))
            CheckGrid(*nested, level + 1);
        }
    Check(placed == grid.subPlugins.GetCount());
    // A host nested deeper than the limit loads empty.
    Check(level <= MAudioPluginModular::MaxNestedHosts || placed == 0);
  }

  void Save(MAudioPluginModular& grid, MXmlItem& root)
  {
    MXmlStore store(1, root);
    grid.Store(store);
  }

  void Load(MAudioPluginModular& grid, MXmlItem& root)
  {
    MXmlStore store(0, root);
    grid.Store(store);
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  MFuzzSupport::SilenceAlerts();
  if (size > 1 << 16)
    return 0;

  MBuffer buffer;
  buffer.Attach(const_cast<std::uint8_t*>(data), static_cast<long long>(size));
  MXmlItem tree;
  if (!Attempt(
          [&]
          {
            MMemoryStream stream;
            stream.Attach(buffer);
            tree.Load(stream);
          }))
    return 0;

  Grid grid(true);
  Load(grid, tree);
  CheckGrid(grid, 1);

  MXmlItem saved(MStringT<60>("settings"));
  Save(grid, saved);
  Grid copy(true);
  Load(copy, saved);
  CheckGrid(copy, 1);
  MXmlItem again(MStringT<60>("settings"));
  Save(copy, again);
  Check(saved.CompareTheEntireXML(again) == 0);
  return 0;
}
