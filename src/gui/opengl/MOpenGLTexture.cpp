/*
 * Turns bitmaps and alpha masks into GL textures, cached in their source and uploaded again only
 * after the source changes. The Get overloads ask CreateDescriptor whether the cached texture
 * still holds, then Create uploads the pixels, padded where needed, and CreateFinish checks for an
 * error and sets filter and wrap. Parts of a bitmap that need a texture of their own hang as
 * children on the bitmap's cached texture. Live textures and the names awaiting deletion sit in
 * two global lists under TextureLock. Destruction only queues a name; DeleteQueuedNames hands the
 * queue to GL and needs the context current.
 */
#include "gui/opengl/MOpenGLTexture.h"

#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"
#include "platform/opengl/MGlApi.h"
#include "platform/opengl/MGlContext.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <cstring>

namespace Gl = MPlatform::Gl;

namespace
{
  /// The side rounded up to a power of two; sides of 1 and 2 kept.
  int PowerOfTwo(int side) noexcept
  {
    int p = 1;
    // Doubles until the side fits: 100 gives 128, 64 stays 64. The bound at 2^30 keeps the shift
    // from overflowing an int.
    while (p < side && p < (1 << 30))
      p <<= 1;
    return p;
  }

  // Lexicographic order by left, top, right, bottom. Two rectangles tie only when all four sides
  // are equal, which the binary search among a texture's children relies on.
  bool Less(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    if (a.left != b.left)
      return a.left < b.left;
    if (a.top != b.top)
      return a.top < b.top;
    if (a.right != b.right)
      return a.right < b.right;
    return a.bottom < b.bottom;
  }
} // namespace

MOpenGLTexture::MOpenGLTexture(MDrawerOpenGL& drawer)
{
  // Whoever releases the process-wide context (an X11 back end closing its display too), the textures go first.
  static bool const listening = [] {
    MPlatform::GlContext::SetReleaseListener(&MDrawerOpenGL::ReleaseContextObjects);
    return true;
  }();
  (void)listening;
  // Only a name is reserved here; the image arrives with Create. GL needs its context current for
  // this call.
  drawer.GetGl().GenTextures(1, &Name);
  MLockerT<1> lock(MGlobalsInstance.TextureLock);
  MGlobalsInstance.LiveTextures.Add(this);
}

MOpenGLTexture::~MOpenGLTexture()
{
  {
    MLockerT<1> lock(MGlobalsInstance.TextureLock);
    auto& live = MGlobalsInstance.LiveTextures;
    for (int i = live.GetCount() - 1; i >= 0; --i)
      if (live[i] == this)
      {
        live.Delete(i);
        break;
      }
    // No GL call is made here, so a texture may be destroyed while no context is current.
    MGlobalsInstance.TexturesToDelete.Add(Name);
  }
  // Runs after the lock's scope has closed; each child's destructor takes TextureLock for itself.
  Children.clear();
}

namespace
{
  bool HasData(MBitmap const& bitmap) noexcept { return bitmap.GetPixels() != nullptr; }
  bool HasData(MAlphaMask const& mask) noexcept { return mask.GetBytes() != nullptr; }
} // namespace

// True means the caller has to fill the texture. False means either that the cached one is still
// valid or, with the pointer left as the caller set it, that the source is empty or an exception
// was reported. Callers therefore start from a null pointer.
template<class Source>
bool MOpenGLTexture::CreateDescriptor(Source& source, MDrawerOpenGL& drawer, MOpenGLTexture** texture)
{
  try
  {
    if (source.GetWidth() <= 0 || source.GetHeight() <= 0 || !HasData(source))
      return false;
    auto* cached = static_cast<MOpenGLTexture*>(source.GetCachedTexture());
    if (cached && !source.IsChanged())
    {
      *texture = cached;
      return false;
    }
    // Cleared before the upload, so a failed upload is not tried again on this flag's account; the
    // next change of the source sets things going again.
    source.SetChanged(false);
    // A changed source keeps its texture object and GL name; the next upload redefines the image
    // under that name.
    if (!cached)
    {
      cached = new MOpenGLTexture(drawer);
      source.SetCachedTexture(cached);
    }
    *texture = cached;
    cached->SourceRect = MRectT<int>(0, 0, source.GetWidth() - 1, source.GetHeight() - 1);
    cached->Flags &= static_cast<unsigned char>(~Created);
    // Children hold copies of the old pixels, so they go with them and are cut out afresh on
    // request.
    cached->Children.clear();
    return true;
  }
  catch (...)
  {
    MReportSystemException("MOpenGLTexture::CreateDescriptor");
    return false;
  }
}

MOpenGLTexture* MOpenGLTexture::Get(MBitmap& bitmap, MDrawerOpenGL& drawer, char repeat)
{
  MOpenGLTexture* texture = nullptr;
  bool const reset = CreateDescriptor(bitmap, drawer, &texture);
  // An unchanged bitmap can still lack an image: the rectangle overload creates the parent without
  // uploading it. The Created flag tells that case apart.
  if (!texture || (!reset && (texture->Flags & Created)))
    return texture;
  try
  {
    texture->OwnerBitmap = &bitmap;
    texture->Create(bitmap, drawer, repeat);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MOpenGLTexture::Get (create texture)");
  }
  return texture;
}

MOpenGLTexture* MOpenGLTexture::Get(MBitmap& bitmap, MRectT<int>& sourceRect, MDrawerOpenGL& drawer, char repeat)
{
  int const width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (sourceRect == MRectT<int>(0, 0, width - 1, height - 1))
    return Get(bitmap, drawer, repeat);
  // A bitmap within the size limit is uploaded whole and sourceRect stays in bitmap coordinates.
  // Repeating needs a separate texture, because GL wraps at the texture's edge and not at a
  // rectangle inside it.
  if (!repeat && width <= MDrawerOpenGL::MaxTextureSize && height <= MDrawerOpenGL::MaxTextureSize)
    return Get(bitmap, drawer, repeat);
  try
  {
    MOpenGLTexture* parent = nullptr;
    // The result is not needed: a changed bitmap has just lost its children, so the search below
    // finds only current ones. The parent's own image is not uploaded here.
    CreateDescriptor(bitmap, drawer, &parent);
    if (!parent)
      return nullptr;
    parent->OwnerBitmap = &bitmap;
    auto& children = parent->Children;
    // Children stay sorted by SourceRect, so this position serves both for the exact match and for
    // the insertion.
    auto place = std::lower_bound(children.begin(), children.end(), sourceRect,
                                  [](std::unique_ptr<MOpenGLTexture> const& child, MRectT<int> const& r) {
                                    return Less(child->SourceRect, r);
                                  });
    MOpenGLTexture* child = nullptr;
    if (place != children.end() && (*place)->SourceRect == sourceRect)
      child = place->get();
    else
    {
      int const w = sourceRect.right - sourceRect.left + 1, h = sourceRect.bottom - sourceRect.top + 1;
      if (w <= 0 || h <= 0)
        return nullptr;
      auto made = std::make_unique<MOpenGLTexture>(drawer);
      child = made.get();
      child->OwnerBitmap = &bitmap;
      child->SourceRect = sourceRect;
      children.insert(place, std::move(made));
      // Reads clamped to the bitmap: a rectangle reaching outside repeats the edge pixels.
      MBitmap part(MVector2DT<int>(w, h));
      MColor const* from = bitmap.GetPixels();
      MColor* to = part.GetPixels();
      for (int y = 0; y < h; ++y)
      {
        int const sy = std::clamp(sourceRect.top + y, 0, height - 1);
        // With left = -2, the first three columns all read column 0 and the fourth reads column 1.
        for (int x = 0; x < w; ++x)
          to[y * w + x] = from[sy * width + std::clamp(sourceRect.left + x, 0, width - 1)];
      }
      part.SetSharp(bitmap.IsSharp());
      child->Create(part, drawer, repeat);
    }
    // The caller's rectangle is moved into the child's coordinates: (100, 50, 163, 81) becomes (0,
    // 0, 63, 31). A repeating caller keeps its rectangle unchanged.
    if (!repeat)
      sourceRect = MRectT<int>(0, 0, child->Size.x - 1, child->Size.y - 1);
    return child;
  }
  catch (MException const&)
  {
    return nullptr;
  }
  catch (...)
  {
    MReportSystemException("MOpenGLTexture::Get");
    return nullptr;
  }
}

void MOpenGLTexture::Create(MBitmap const& bitmap, MDrawerOpenGL& drawer, char repeat)
{
  MPlatform::GlApi& gl = drawer.GetGl();
  int const width = bitmap.GetWidth(), height = bitmap.GetHeight();
  // Created is set before the upload, so after a failure Get returns this texture without a new
  // attempt until the bitmap changes.
  Flags = static_cast<unsigned char>(Created | (bitmap.IsSharp() ? Sharp : 0));
  gl.BindTexture(Gl::Texture2D, Name);
  Size = AllocatedSize = MVector2DT<int>(width, height);
  UsedFraction = MVector2DT<double>(1.0, 1.0);
  // An error left by an earlier call would read as this upload's.
  for (int i = 0; i < 64 && gl.GetError() != Gl::NoError; ++i)
  {
  }
  if (MDrawerOpenGL::NPOTTexturesSupported)
  {
    gl.TexImage2D(Gl::Texture2D, 0, int(Gl::Rgba), width, height, 0, Gl::Rgba, Gl::UnsignedByte, bitmap.GetPixels());
    if (gl.GetError() == Gl::NoError)
    {
      CreateFinish(drawer, repeat);
      return;
    }
  }
  // Reached with the flag already 0 or after a refused upload. The flag is shared by all drawers,
  // so while it stays 0 later bitmaps skip the unpadded attempt.
  MDrawerOpenGL::NPOTTexturesSupported = 0;
  AllocatedSize = MVector2DT<int>(PowerOfTwo(width), PowerOfTwo(height));
  // UsedFraction stays 1 on this path, since the picture is resized to fill the allocation;
  // padding would show up inside each repeated tile.
  if (repeat)
  {
    // The whole padded texture is one period of the tile.
    MBitmap sized;
    sized.CreateSized(bitmap, AllocatedSize, 1);
    gl.TexImage2D(Gl::Texture2D, 0, int(Gl::Rgba), AllocatedSize.x, AllocatedSize.y, 0, Gl::Rgba, Gl::UnsignedByte,
                  sized.GetPixels());
    CreateFinish(drawer, repeat);
    return;
  }
  // The last column and row repeated: linear filtering pulls in no foreign pixels.
  std::vector<MColor> padded(std::size_t(AllocatedSize.x) * std::size_t(AllocatedSize.y));
  MColor const* pixels = bitmap.GetPixels();
  for (int y = 0; y < AllocatedSize.y; ++y)
  {
    MColor const* row = pixels + std::size_t(std::min(y, height - 1)) * std::size_t(width);
    MColor* out = padded.data() + std::size_t(y) * std::size_t(AllocatedSize.x);
    std::copy(row, row + width, out);
    std::fill(out + width, out + AllocatedSize.x, row[width - 1]);
  }
  gl.TexImage2D(Gl::Texture2D, 0, int(Gl::Rgba), AllocatedSize.x, AllocatedSize.y, 0, Gl::Rgba, Gl::UnsignedByte,
                padded.data());
  // A 100 × 30 bitmap in a 128 × 32 texture uses 0.78125 of its width and 0.9375 of its height.
  UsedFraction = MVector2DT<double>(double(width) / AllocatedSize.x, double(height) / AllocatedSize.y);
  CreateFinish(drawer, 0);
}

MOpenGLTexture* MOpenGLTexture::Get(MAlphaMask& mask, MDrawerOpenGL& drawer)
{
  MOpenGLTexture* texture = nullptr;
  // Unlike for bitmaps, Created needs no check: a mask's texture is always passed to Create right
  // after it is first made.
  if (!CreateDescriptor(mask, drawer, &texture))
    return texture;
  try
  {
    texture->OwnerMask = &mask;
    texture->Create(mask, drawer);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MOpenGLTexture::Get (create texture alphamask)");
  }
  return texture;
}

void MOpenGLTexture::Create(MAlphaMask const& mask, MDrawerOpenGL& drawer)
{
  MPlatform::GlApi& gl = drawer.GetGl();
  int const width = mask.GetWidth(), height = mask.GetHeight();
  Flags = static_cast<unsigned char>(Created | (mask.IsSharp() ? Sharp : 0));
  gl.BindTexture(Gl::Texture2D, Name);
  Size = MVector2DT<int>(width, height);
  // Always padded, at least 4 a side, whatever the non-power-of-two support says.
  AllocatedSize = MVector2DT<int>(std::max(4, PowerOfTwo(width)), std::max(4, PowerOfTwo(height)));
  UsedFraction = MVector2DT<double>(double(width) / AllocatedSize.x, double(height) / AllocatedSize.y);
  std::vector<unsigned char> padded(std::size_t(AllocatedSize.x) * std::size_t(AllocatedSize.y));
  unsigned char const* bytes = mask.GetBytes();
  for (int y = 0; y < AllocatedSize.y; ++y)
  {
    unsigned char const* row = bytes + std::size_t(std::min(y, height - 1)) * std::size_t(width);
    unsigned char* out = padded.data() + std::size_t(y) * std::size_t(AllocatedSize.x);
    std::copy(row, row + width, out);
    std::fill(out + width, out + AllocatedSize.x, row[width - 1]);
  }
  for (int i = 0; i < 64 && gl.GetError() != Gl::NoError; ++i)
  {
  }
  // The rows are packed bytes without gaps. Under an alignment of 8, GL would step 8 bytes for
  // each 4-byte row.
  gl.PixelStorei(Gl::UnpackAlignment, 1);
  gl.TexImage2D(Gl::Texture2D, 0, int(Gl::Alpha), AllocatedSize.x, AllocatedSize.y, 0, Gl::Alpha, Gl::UnsignedByte,
                padded.data());
  CreateFinish(drawer, 0);
}

// Expects the texture still bound and its upload to be the last GL work, because the error read
// here is taken as that upload's. It leaves no texture bound, so drawing has to bind again.
void MOpenGLTexture::CreateFinish(MDrawerOpenGL& drawer, char repeat)
{
  MPlatform::GlApi& gl = drawer.GetGl();
  unsigned const error = gl.GetError();
  if (error != Gl::NoError)
  {
    gl.BindTexture(Gl::Texture2D, 0);
    MStringT<60> message("Error loading OpenGL texture: ");
    char const* text = gl.ErrorString(error);
    message.AppendString(text, static_cast<int>(std::strlen(text)));
    throw MException("", message, 0);
  }
  gl.TexParameteri(Gl::Texture2D, Gl::TextureMagFilter, int(Gl::Linear));
  // GL's default minifying filter wants mipmaps; with only level 0 uploaded the texture would be
  // incomplete without this line.
  gl.TexParameteri(Gl::Texture2D, Gl::TextureMinFilter, int(Gl::Linear));
  int const wrap = int(repeat ? Gl::Repeat : Gl::ClampToEdge);
  gl.TexParameteri(Gl::Texture2D, Gl::TextureWrapS, wrap);
  gl.TexParameteri(Gl::Texture2D, Gl::TextureWrapT, wrap);
  gl.BindTexture(Gl::Texture2D, 0);
}

void MOpenGLTexture::DeleteQueuedNames(MPlatform::GlApi& gl)
{
  // Held until the queue is cleared, so a name queued by another thread cannot be wiped without
  // having been deleted.
  MLockerT<1> lock(MGlobalsInstance.TextureLock);
  auto& queue = MGlobalsInstance.TexturesToDelete;
  if (queue.GetCount() == 0)
    return;
  std::vector<unsigned> names(std::size_t(queue.GetCount()));
  for (int i = 0; i < queue.GetCount(); ++i)
    names[std::size_t(i)] = queue[i];
  gl.DeleteTextures(queue.GetCount(), names.data());
  queue.Clear();
}

void MOpenGLTexture::ReleaseAll() noexcept
{
  // The destructors run below take TextureLock again on this thread, so the lock must be
  // re-entrant.
  MLockerT<1> lock(MGlobalsInstance.TextureLock);
  auto& live = MGlobalsInstance.LiveTextures;
  // One step can remove several entries, a parent with its children, so the count is read anew
  // each time. Entries leave the list only through the destructor.
  while (live.GetCount() > 0)
  {
    MOpenGLTexture* texture = live[live.GetCount() - 1];
    // A child's owner holds its parent, which takes the child with it.
    if (texture->OwnerBitmap && texture->OwnerBitmap->GetCachedTexture())
      texture->OwnerBitmap->SetCachedTexture(nullptr);
    else if (texture->OwnerMask && texture->OwnerMask->GetCachedTexture())
      texture->OwnerMask->SetCachedTexture(nullptr);
    else
      delete texture;
  }
}
