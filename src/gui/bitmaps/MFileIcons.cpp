/*
 * Finds the bitmap that stands for a file or folder and keeps it for later calls. FindFileIcon
 * picks a kind: a folder's own icon is loaded from its PNG file and cached by path, and other
 * kinds are looked up in a table of embedded images that are decoded on first request. Both caches
 * own their bitmaps, so callers get a borrowed pointer, or null when there is no usable icon.
 */
#include "data/files/MFile.h"

#include "gui/bitmaps/MBitmap.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace
{
#include "gui/bitmaps/MFileIconImages.inc"

  struct BuiltInIcon
  {
    MFile::IconKind Kind;
    unsigned char const* Data;
    int Size;
  };

  // A row's position is also the index of its decoded bitmap in FileImages.
  constexpr BuiltInIcon BuiltInIcons[] = {
    {MFile::IconKind::Home, MFileIcon_home, sizeof MFileIcon_home},
    {MFile::IconKind::Documents, MFileIcon_documents, sizeof MFileIcon_documents},
    {MFile::IconKind::Downloads, MFileIcon_downloads, sizeof MFileIcon_downloads},
    {MFile::IconKind::Desktop, MFileIcon_desktop, sizeof MFileIcon_desktop},
    {MFile::IconKind::Folder, MFileIcon_folder, sizeof MFileIcon_folder},
    {MFile::IconKind::FileAudio, MFileIcon_fileaudio, sizeof MFileIcon_fileaudio},
    {MFile::IconKind::FileImage, MFileIcon_fileimage, sizeof MFileIcon_fileimage},
    {MFile::IconKind::FileText, MFileIcon_filetext, sizeof MFileIcon_filetext},
    {MFile::IconKind::File, MFileIcon_file, sizeof MFileIcon_file},
  };

  // Keyed by the exact bytes of the icon file's path: file names differ in letter case on this file system.
  std::unordered_map<std::string, std::unique_ptr<MBitmap>>& DirectoryIcons()
  {
    // The map holds pointers, so a bitmap handed out earlier stays at its address when later
    // insertions rehash the table.
    static std::unordered_map<std::string, std::unique_ptr<MBitmap>> icons;
    return icons;
  }

  std::unique_ptr<MBitmap>* FileImages()
  {
    static std::unique_ptr<MBitmap> images[std::size(BuiltInIcons)];
    return images;
  }
} // namespace

MBitmap* MFile::GetFileIcon(MStringT<60> path, MBitmap&)
{
  MStringT<60> directoryIcon;
  IconKind kind = FindFileIcon(path, directoryIcon);
  if (kind == IconKind::DirectoryIcon)
  {
    std::string key = MStringDetail::EncodeUtf8(directoryIcon);
    auto& icons = DirectoryIcons();
    auto found = icons.find(key);
    if (found != icons.end())
      return found->second.get();
    auto bitmap = std::make_unique<MBitmap>();
    try
    {
      bitmap->LoadPNG(directoryIcon);
    }
    catch (MException const&)
    {
      // Failures are not cached, so the next request for this path tries the file again.
      return nullptr;
    }
    // Folder icons are small pictures; anything above 1024 per side is not one (readers allow skin filmstrips).
    constexpr int MaxIconSide = 1024;
    if (bitmap->GetWidth() > MaxIconSide || bitmap->GetHeight() > MaxIconSide)
      return nullptr;
    // A picture wider than 19 pixels counts as double density, while one of 19 or fewer keeps the
    // bitmap's own setting.
    if (bitmap->GetWidth() > 19)
      bitmap->SetPixelDensity(2);
    return icons.emplace(key, std::move(bitmap)).first->second.get();
  }
  for (std::size_t i = 0; i < std::size(BuiltInIcons); ++i)
  {
    if (BuiltInIcons[i].Kind != kind)
      continue;
    // A reference to the slot, so the assignment below fills the cache itself.
    std::unique_ptr<MBitmap>& image = FileImages()[i];
    if (!image)
    {
      auto bitmap = std::make_unique<MBitmap>();
      bitmap->LoadMIMG(BuiltInIcons[i].Data, BuiltInIcons[i].Size);
      bitmap->SetPixelDensity(2); // drawn at 16 units
      // Moved in only after decoding and setup: if LoadMIMG throws, the slot stays empty and a
      // later call starts afresh.
      image = std::move(bitmap);
    }
    return image.get();
  }
  return nullptr;
}
