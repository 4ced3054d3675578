#pragma once

// The shared record of MContent, for the units that measure and paint contents (vh_gui). Copies share it; it is
// changed only while one content holds it.

#include "values/MContent.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct MContent::Data
{
  Data() = default;
  /// A private copy of another record (count 1).
  Data(Data const& other)
    : Text(other.Text), Options(other.Options), DataFlags(other.DataFlags), GreyedState(other.GreyedState),
      STML(other.STML), Kind(other.Kind), TextAlpha(other.TextAlpha), TextColor(other.TextColor),
      ExplicitColor(other.ExplicitColor), Font(other.Font), ImageFlags(other.ImageFlags),
      ImageAlpha(other.ImageAlpha), ImageTint(other.ImageTint), ImageKind(other.ImageKind), Image(other.Image),
      Icon(other.Icon), StdBitmap(other.StdBitmap), TextSide(other.TextSide), Space(other.Space),
      BorderX(other.BorderX), BorderY(other.BorderY), Alignment(other.Alignment)
  {
  }
  Data& operator=(Data const&) = delete;

  std::atomic<int> References{1};
  MStringT<60> Text;
  /// The text's layout flags (centre, right, bottom, vertical centre, one line).
  MSet<char> Options{3};
  unsigned char DataFlags = 0;
  unsigned char GreyedState = 0;
  std::shared_ptr<MSTML const> STML;
  /// MContent::Kind bits.
  unsigned short Kind = 0;
  unsigned char TextAlpha = 255;
  /// MStdColor of the text; -1 the explicit colour.
  int TextColor = 0;
  std::uint32_t ExplicitColor = 0xFFFFFFFFu;
  /// MStdFont; -1 the control's font.
  int Font = -1;
  MSet<unsigned char> ImageFlags;
  unsigned char ImageAlpha = 255;
  /// MStdColor that tints masks and icons; -1 the explicit colour.
  int ImageTint = 1;
  int ImageKind = 0;
  /// The borrowed MBitmap (kind 0) or MAlphaMask (kind 1).
  void* Image = nullptr;
  MStdIcon::Enum Icon = MStdIcon::Left;
  MStdBitmap::Enum StdBitmap = MStdBitmap::Yes;
  /// Side of the text relative to the image: 0 left, 1 right, 2 top, 3 bottom.
  int TextSide = 1;
  int Space = 0;
  short BorderX = 0;
  short BorderY = 0;
  unsigned char Alignment = MContent::AlignLeftTop;
};

/// Reading the record, for vh_gui's measuring and painting.
struct MContentAccess
{
  static MContent::Data const* Of(MContent const& content) noexcept { return content.m_data; }
  static MContent::Data* Private(MContent& content)
  {
    content.MakePrivate();
    return content.m_data;
  }
};
