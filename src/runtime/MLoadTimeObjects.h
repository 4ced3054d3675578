#pragma once

// The runtime unit: the library-wide objects that exist from load to exit (MGlobalsInstance, ModuleInstances,
// MEventProcessor::Global and the predefined file filters) are all defined in one translation unit,
// MLoadTimeObjects.cpp, in that order. C++ fixes the order of construction only within one unit; so they are built
// in the listed order and destroyed in the reverse one, whatever order the linker puts the units in. Each holds
// only empty objects or constants until the first module is created.
//
// The record below lets tests see both orders; it costs a few words of constant-initialised memory.

namespace MLoadTimeObjects
{
  /// How many of the unit's objects have been built so far (all of them once the load has finished). [any thread]
  int GetBuiltCount() noexcept;
  /// The name of the object built in position `index` ("MGlobalsInstance", ...); null outside 0..count-1.
  char const* GetBuiltName(int index) noexcept;

  /// Test hook: called with an object's name just before that object is destroyed at exit (null: nothing). Returns
  /// the previous hook. [any thread]
  using DestroyHook = void (*)(char const* name);
  DestroyHook SetDestroyHook(DestroyHook hook) noexcept;
} // namespace MLoadTimeObjects
