// Fuzz target: a settings tree read from arbitrary bytes (any binary XML form) and loaded by a store pass over an
// object with every kind of setting, list and array. Loading either succeeds or throws MException; it never crashes,
// reads out of bounds or leaks, and a successful load saves and loads again to the same values, every stored field compared.
#include "MFuzzTree.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/containers/MArray.h"
#include "kernel/containers/MList.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MThread.h"
#include "values/MKeywordResolver.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using MFuzzSupport::Check;

namespace
{

  struct Point
  {
    int Gain = 0;
    double Position = 0.5;
    bool Defined = true;
    void Store(MXmlStore& store)
    {
      store.Store("Gain", Gain, 0);
      store.Store("Position", Position, 0.5);
    }
    bool IsDefined() const { return Defined; }
    void SetUndefined() { Defined = false; }
  };

  struct Object
  {
    char Flag = 1;
    int Count = 7;
    double Gain = 0.5;
    MStringT<60> Name = "Default";
    MThread::Priority::Enum Level = MThread::Priority::Normal;
    Point Main;
    MList<Point> Points;
    MStaticListC<Point, 0> Fixed;
    MArray<char, 16, 0> Mute{};
    MArray<double, 4, 0> Levels{};
    MArray<float, 8, 0> Curve{};
    MArray<int, 32, 0> Steps{};
    bool NewIDs = false;

    Object()
    {
      for (int i = 0; i < 4; ++i)
        Fixed.Add(Point());
    }

    void Store(MXmlStore& store)
    {
      store.StoreNewParameterIDs();
      NewIDs = store.UsesNewParameterIDs();
      store.Store("Flag", Flag, char(1));
      store.Store("Count", Count, 7);
      store.Store("Gain", Gain, 0.5);
      store.Store("Name", Name, MStringT<60>("Default"));
      store.StoreEnum<MThread::Priority>("Level", Level, MThread::Priority::Normal);
      store.StoreObject("Main", Main);
      store.StoreList(Points, "Point", 1);
      store.StoreArrayIfDefined(Fixed, "Fixed", 0);
      store.StoreArrayOfTypes(Mute, "Mute", 0, char(0));
      store.StoreArrayOfTypes(Levels, "Level", 0, 1.0);
      store.StoreArrayOfTypes(Curve, "Curve", 0);
      store.StoreArrayOfTypesWithCount(Steps, 5, "Step", 0, 0);
    }
  };

  bool Same(double a, double b)
  {
    return a == b || (a != a && b != b);
  }

  /// A setting saved and loaded again: a NaN never counts as different from its default, so it is not written and
  /// loads as the default; array elements within `near` of their default are not written either.
  bool Reloaded(double loaded, double saved, double byDefault, double near = 0.0)
  {
    if (saved != saved || (near > 0.0 && std::fabs(saved - byDefault) < near))
      return loaded == byDefault;
    return Same(loaded, saved);
  }

  bool SamePoint(Point const& loaded, Point const& saved)
  {
    return loaded.Gain == saved.Gain && Reloaded(loaded.Position, saved.Position, 0.5);
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  MXmlItem tree;
  if (!MFuzzSupport::LoadTree(data, size, tree))
    return 0;
  Object object;
  try
  {
    MXmlStore store(0, tree);
    object.Store(store);
  }
  catch (MException const&)
  {
    return 0;
  }
  MXmlItem saved("settings");
  MXmlStore saving(MXmlStore::Saving, saved);
  object.Store(saving);
  Object again;
  MXmlStore loading(0, saved);
  again.Store(loading);
  // Every stored field.
  Check(again.Flag == object.Flag && again.Count == object.Count && Reloaded(again.Gain, object.Gain, 0.5));
  Check(MXmlStore::EqualExactly(again.Name, object.Name) && again.Level == object.Level);
  Check(again.NewIDs);
  Check(SamePoint(again.Main, object.Main));
  Check(again.Points.GetCount() == object.Points.GetCount());
  for (int i = 0; i < object.Points.GetCount(); ++i)
    Check(SamePoint(again.Points.GetItem(i), object.Points.GetItem(i)));
  for (int i = 0; i < 4; ++i)
  {
    Point const& a = again.Fixed.GetItem(i);
    Point const& b = object.Fixed.GetItem(i);
    Check(a.Defined == b.Defined && (!b.Defined || SamePoint(a, b)));
  }
  for (int i = 0; i < 16; ++i)
    Check((again.Mute[i] != 0) == (object.Mute[i] != 0));
  for (int i = 0; i < 4; ++i)
    Check(Reloaded(again.Levels[i], object.Levels[i], 1.0, 1e-10));
  for (int i = 0; i < 8; ++i)
    Check(std::memcmp(&again.Curve[i], &object.Curve[i], sizeof(float)) == 0);
  for (int i = 0; i < 32; ++i)
    Check(again.Steps[i] == object.Steps[i]);
  return 0;
}
