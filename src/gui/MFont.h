#pragma once

// MFont: the GUI's fonts over FreeType. So far the font engine's counted start and stop and the list of system
// fonts; resolving, sizing and measuring fonts come with the rest of the font system.
//
// Start and stop: every module construction calls Init and every module destruction Close (through the module
// hooks of runtime/MModule.h, which this unit sets when the library is loaded), so the FreeType library is started
// once however many modules exist, and ended with the last. Both run under the module lock; the font system is
// otherwise used from the GUI thread only and takes no lock of its own.

#include "kernel/containers/MList.h"

struct FT_LibraryRec_;

/// A font file and face found on the system. Its fields come with the font system.
class MFontDescriptor
{
public:
  MFontDescriptor() = default;
  virtual ~MFontDescriptor();
};

class MFont
{
public:
  /// The FreeType library; null while the font engine is stopped (or could not start).
  static FT_LibraryRec_* Library;
  /// Starts minus stops. [under the module lock]
  static int Initialized;
  /// The scanned system fonts, owned; empty at load and after the last Close.
  static MList<MFontDescriptor> SystemFonts;
  /// Whether SystemFonts has been scanned since the engine started.
  static bool SystemFontsScanned;

  /// Counted start: counts, and starts FreeType when it is not running. When FreeType refuses, throws MException
  /// "Could not initialize the font engine." (257) after counting, so the matching Close stays balanced and the
  /// next Init tries again. [under the module lock]
  static void Init();

  /// Counted stop: the call that brings the count to 0 deletes the system fonts, clears the scanned flag, deletes
  /// every shared font processor (under the font processor lock) and ends FreeType. A Close without an Init does
  /// nothing. [under the module lock]
  static void Close();
};
