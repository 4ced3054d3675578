#include "gui/MFont.h"

#include "gui/MFontProcessor.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <ft2build.h>
#include FT_FREETYPE_H

FT_LibraryRec_* MFont::Library = nullptr;
int MFont::Initialized = 0;
MList<MFontDescriptor> MFont::SystemFonts;
bool MFont::SystemFontsScanned = false;

namespace
{
  [[maybe_unused]] bool const FontStepsHooked = [] {
    MModuleHooks::SetFontSteps(&MFont::Init, &MFont::Close);
    return true;
  }();
}

MFontDescriptor::~MFontDescriptor() = default;

void MFont::Init()
{
  ++Initialized;
  if (Library)
    return;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0)
    throw MException("", "Could not initialize the font engine.", 257);
  Library = library;
}

void MFont::Close()
{
  if (Initialized <= 0)
    return;
  if (--Initialized > 0)
    return;
  SystemFonts.Clear();
  SystemFontsScanned = false;
  // At exit the globals may already be gone.
  if (MGlobals::IsAlive())
    MFontProcessor::DeleteShared();
  if (Library)
  {
    FT_Done_FreeType(Library);
    Library = nullptr;
  }
}
