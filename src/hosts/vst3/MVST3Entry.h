#pragma once

// The exported entry functions of the VST3 library (unmangled names; the only symbols the library exports).

#include "platform/vst3/MVst3Objects.h"

#define VH_VST3_EXPORT __attribute__((visibility("default")))

/// The registered creation function: the product under its own name, no module name.
MVst3::FUnknown* MVST3CreateInstance(void* context);

extern "C" {
/// The factory: built on the first call (one reference for the caller); later calls add a reference to it. A
/// factory whose last reference is released is rebuilt by the next call. [any thread]
VH_VST3_EXPORT MVst3::IPluginFactory* GetPluginFactory();
/// Creates one adapter with its plug-in; its IAudioProcessor face with one reference, or null.
VH_VST3_EXPORT MVst3::FUnknown* MVST3DispatchCreateInstance(void* context, char const* pluginName,
                                                            char const* moduleName);
VH_VST3_EXPORT bool bundleEntry();
VH_VST3_EXPORT bool bundleExit();
/// Linux hosts call these right after loading and right before unloading the library.
VH_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
VH_VST3_EXPORT bool ModuleExit();
/// For the audio-thread checks' own test: while `kinds` is not 0, every process call of every instance in the
/// library makes the planted faults (1 an allocation, 2 a blocking lock entry; see MPlantedFault.h). 0 removes them.
VH_VST3_EXPORT void VornhelmPlantAudioThreadFault(int kinds);
}
