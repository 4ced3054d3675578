// The system font list: font files of the module's "Fonts" folder (or, only without any there, of the system's
// font folders), known files taken from the cache file, new ones opened once with FreeType and added to it.
#include "gui/MFont.h"

#include "data/files/MFile.h"
#include "data/files/MFileFilter.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "runtime/MModule.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string>

namespace
{
  char const* const CacheFile = "SystemFonts11all.cache";
  char const* const CacheRoot = "MSystemFontCacheAll";

  void ListFonts(MStringT<60> const& folder, MStringList& files)
  {
    MFileFilter const filter(MString("ttf;otf"));
    MFile::GetFileList(0, 1, MString(), folder, 1, files, &filter);
  }

  /// The user's font folder: $XDG_DATA_HOME/fonts, by default ~/.local/share/fonts.
  MStringT<60> UserFontFolder()
  {
    // An unset and an empty variable both lead to the default folder.
    char const* data = std::getenv("XDG_DATA_HOME");
    if (data && *data)
      return MPathFormat<0>::AppendPath(MStringDetail::DecodeUtf8Lenient(data, std::char_traits<char>::length(data)),
                                        MString("fonts"));
    return MPathFormat<0>::AppendPath(MFile::SystemPath::Get(MFile::SystemPath::Home), MString(".local/share/fonts"));
  }
}

// One routine serves both directions, the store's mode deciding which, so the names written and
// read cannot drift apart.
void MFontDescriptor::Store(MXmlStore& store)
{
  store.Store(MStringAndHashT<24>("Path"), m_path, MString());
  store.Store(MStringAndHashT<24>("Face"), m_face, MString());
  store.Store(MStringAndHashT<24>("I"), m_italic, false);
  store.Store(MStringAndHashT<24>("B"), m_bold, false);
}

MStringT<60> MFont::GetCachePath()
{
  return MModule::GetDataPath_File_User_RootLevel(MString(CacheFile), 0);
}

void MFont::ScanSystemFonts()
{
  if (SystemFontsScanned)
    return;
  // Set before scanning, so a scan that fails counts as done and is not repeated on each call.
  SystemFontsScanned = true;
  ReScanSystemFonts();
}

void MFont::ReScanSystemFonts()
{
  // Fonts added before an exception stay in the list.
  try
  {
    MStringList files;
    ListFonts(MModule::GetDataPath_Global(MString("Fonts")), files);
    if (files.GetCount() == 0)
    {
      ListFonts(MFile::SystemPath::Get(MFile::SystemPath::Fonts), files);
      ListFonts(MString("/usr/local/share/fonts"), files);
      ListFonts(UserFontFolder(), files);
    }

    MStringT<60> const cachePath = GetCachePath();
    MXmlItem tree{MString(CacheRoot)};
    try
    {
      if (MFile::IsFile(cachePath))
      {
        tree.Load(cachePath);
        // A readable file with another root name is treated like a damaged one: its entries go and
        // the tree starts empty under the expected name.
        if (!(tree.GetName() == CacheRoot))
        {
          tree.DeleteAllSubItems();
          tree.SetName(MString(CacheRoot));
        }
      }
    }
    catch (MException const&)
    {
      tree.DeleteAllSubItems(); // a damaged cache is rebuilt
      tree.SetName(MString(CacheRoot));
    }
    catch (...)
    {
      MReportSystemException("Load font cache");
      tree.DeleteAllSubItems();
      tree.SetName(MString(CacheRoot));
    }

    // Known files from the cache; entries of vanished files are dropped from the tree.
    for (MXmlItem* child = tree.GetFirstSubItem(); child;)
    {
      // Fetched first, because the child may be deleted below.
      MXmlItem* next = child->GetNext();
      int found = -1;
      if (child->GetName() == "Font")
      {
        MStringT<60> const path = child->GetAttribute(MStringAndHashT<24>("Path"), MString());
        for (int i = 0; i < files.GetCount() && found < 0; ++i)
          if (files[i] == path)
            found = i;
      }
      if (found >= 0)
      {
        auto* descriptor = new MFontDescriptor;
        // Added before it is filled, so the list already owns the descriptor if reading the entry
        // throws.
        SystemFonts.Add(descriptor);
        MXmlStore store(0, *child);
        descriptor->Store(store);
        // Whatever remains in files after this loop is new. With files a, b, c and cache entries
        // a, d, entry a is used, d is dropped, and b and c remain to be opened. A second entry for
        // a would find no match and be dropped too.
        files.Delete(found);
      }
      else
      {
        tree.UnlinkSubItem(child);
        delete child;
      }
      child = next;
    }

    // New files: opened once (the path as its UTF-8 bytes); files FreeType cannot open are left out.
    int added = 0;
    for (int i = 0; i < files.GetCount(); ++i)
    {
      std::string const path = MStringDetail::EncodeUtf8(files[i]);
      FT_Face face = nullptr;
      // Without a running library no new file is opened, and only cached fonts are listed. A file
      // that fails here gets no cache entry, so the next scan tries it again.
      if (!Library || FT_New_Face(Library, path.c_str(), 0, &face) != 0)
        continue;
      auto* descriptor = new MFontDescriptor;
      try
      {
        descriptor->SetPath(files[i]);
        descriptor->SetFace(face);
      }
      catch (MException const&)
      {
        // Not yet in SystemFonts, so the descriptor has to be deleted here, and the face closed,
        // before moving on.
        delete descriptor;
        FT_Done_Face(face);
        continue;
      }
      FT_Done_Face(face);
      SystemFonts.Add(descriptor);
      // Mode 1 writes the descriptor into a new entry of the tree, where mode 0 above reads one.
      MXmlStore store(1, *tree.AddSubItem(MString("Font")));
      descriptor->Store(store);
      ++added;
    }
    // Dropped entries alone do not cause a rewrite; they stay in the file and are dropped again at
    // each scan until a new font is added.
    if (added > 0)
    {
      try
      {
        tree.SaveMBX(cachePath, 0);
      }
      catch (MException const&)
      {
      }
      catch (...)
      {
        MReportSystemException("Save font cache");
      }
    }
    // The order matters beyond display: style substitution takes the first face of a family, and
    // sorting puts the upright, non-bold face ahead of others with the same name.
    SystemFonts.MergeSort(&MFontDescriptor::CompareForList);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MFont::ReScanSystemFonts");
  }
}
