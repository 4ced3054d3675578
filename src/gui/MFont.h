#pragma once

// MFont: the GUI's fonts over FreeType. A font resolves a wanted face (MFontStyle) by name against the scanned
// system fonts, holds one reference to the shared glyph processor of that face, style and size, and measures text.
//
// Start and stop: every module construction calls Init and every module destruction Close (through the module
// hooks of runtime/MModule.h, which this unit sets when the library is loaded), so the FreeType library is started
// once however many modules exist, and ended with the last. Both run under the module lock; the font system is
// otherwise used from the GUI thread only and takes no lock of its own.

#include "gui/MVector2D.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
class MFontProcessor;
class MAlphaMask;
class MStream;
class MXmlStore;

/// A font file and face: the path, the face name (family, and the style name unless it is "regular", "italic" or
/// "bold") and the style flags.
class MFontDescriptor
{
public:
  MFontDescriptor() = default;
  MFontDescriptor(MFontDescriptor const&) = default;
  MFontDescriptor& operator=(MFontDescriptor const&) = default;
  virtual ~MFontDescriptor();

  /// Takes the face name and the style flags (bit 0 italic, bit 1 bold) from an open face; a face without a family
  /// name throws "Invalid font family name." (0). The path is the caller's.
  void SetFace(FT_FaceRec_* face);
  void SetPath(MStringT<60> const& path) { m_path = path; }
  /// Saves or loads "Path", "Face", "I" and "B" (the flags written only when set).
  void Store(MXmlStore& store);
  void SetFaceName(MStringT<60> const& name) { m_face = name; }
  void SetStyles(bool italic, bool bold) noexcept
  {
    m_italic = italic;
    m_bold = bold;
  }

  /// The order of font lists: by face name (ASCII case and diacritics ignored), then non-italic first, then
  /// non-bold first; negative when a goes first, 0 for a tie.
  static int CompareForList(MFontDescriptor const& a, MFontDescriptor const& b) noexcept;

  MStringT<60> const& GetPath() const noexcept { return m_path; }
  MStringT<60> const& GetFaceName() const noexcept { return m_face; }
  bool IsItalic() const noexcept { return m_italic; }
  bool IsBold() const noexcept { return m_bold; }

private:
  MStringT<60> m_path;
  MStringT<60> m_face;
  bool m_italic = false;
  bool m_bold = false;
};

/// A wanted font: family name, styles, whether another style of the family will do, and the sizes (see
/// MFontProcessor::SetSize).
struct MFontStyle
{
  MStringT<60> Name;
  bool Bold = false;
  bool Italic = false;
  bool SubstituteStyle = true;
  double VerticalSize = 12;
  double HorizontalSize = 0;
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

  /// Scans once per start of the font engine (sets SystemFontsScanned first). [GUI thread; I/O]
  static void ScanSystemFonts();
  /// Adds to SystemFonts the ".ttf" and ".otf" files of the module's all-users "Fonts" folder, or, only when it has
  /// none, of "/usr/share/fonts", "/usr/local/share/fonts" and "$XDG_DATA_HOME/fonts" (~/.local/share/fonts).
  /// Files listed in the cache file are taken from it; new files are opened with FreeType, and when any was added
  /// the cache is rewritten (dropping entries of vanished files). A damaged cache is rebuilt; no error stops the
  /// scan. Sorted stably by MFontDescriptor::CompareForList. [GUI thread; I/O]
  static void ReScanSystemFonts();
  /// The cache file "SystemFonts11all.cache" at the root of the user's data folder.
  static MStringT<60> GetCachePath();

  /// Fills `descriptor` with the system font of the name (ignoring ASCII case and diacritics) whose bold and italic
  /// flags are the wanted ones, or with substitution the first face of the family. Throws "Font {0} was not found
  /// in the system." or "Font {0} was not found in the system with correct styles." (0). [GUI thread]
  static void GetSystemFontDescriptor(MStringT<60> const& name, char bold, char italic, char substitute,
                                      MFontDescriptor& descriptor);

  MFont() = default;
  /// Copies share the processor (one more reference).
  MFont(MFont const& other);
  MFont& operator=(MFont const& other);
  ~MFont();

  /// Resolves the style's face and takes the shared processor of it at the style's sizes; nothing when the same
  /// style is already loaded. A name that does not resolve leaves the previous processor; a face that cannot be
  /// opened or sized leaves the font without one. [GUI thread; allocates, I/O]
  void Load(MFontStyle const& style);
  /// Loads a face described directly (path, face name, wanted styles), without the system list. [GUI thread]
  void Load(MFontDescriptor const& descriptor, double verticalSize, double horizontalSize);
  /// Replaces the processor by a private one (outside the shared list) loaded from the stream's remaining bytes,
  /// with the styles the face lacks synthesised (non-zero bold or italic requests them; see
  /// MFontProcessor::SynthesizeStyles) and the size set (MFontProcessor::SetSize; width 0 takes the height). The
  /// new processor is the font's from the start: when loading fails the font keeps it without a face (it draws and
  /// measures nothing) and the exception passes on; a refused size passes on too, the font keeping the loaded face.
  /// For fonts embedded in a style's resources. [GUI thread; allocates, I/O]
  void LoadFile(MStream& stream, char bold, char italic, double height, double width);
  /// Takes a processor the caller made (one reference handed over), releasing the one held. For processors made
  /// outside the shared list (tests, fonts from a stream).
  void SetProcessor(MFontProcessor* processor) noexcept;
  /// Releases the processor; exceptions are swallowed (a non-MException reported to MFATALEXCEPTION).
  void Clear() noexcept;

  MFontProcessor* GetProcessor() const noexcept { return m_processor; }
  MFontStyle const& GetStyle() const noexcept { return m_style; }

  /// Added to every glyph advance, in 1/64 pixel.
  int LetterSpacing = 0;
  /// Raises every glyph above the line's baseline, in pixels.
  int VerticalOffset = 0;
  /// Added to the processor's line height as the distance to the next line, in pixels.
  int ExtraLineSpacing = 0;
  /// Measures and draws a to z as A to Z.
  bool Capitals = false;

  /// The whole-pixel advance of one character: (glyph advance + letter spacing) / 64, truncated; 0 without a
  /// processor. [takes the processor's lock]
  int GetCharacterAdvance(MChar c) const;
  /// The sum of the advances of all characters, control characters included.
  int GetTextWidth(MStringT<60> const& text) const;
  /// The widest line and the total height of the text laid out with breaks at newlines only.
  MVector2DT<int> GetTextSize(MStringT<60> const& text);
  /// Whole words that fit into `width`: the count of characters (a newline and the blank at a break counted) and
  /// the used width through `usedWidth` (the blank at a break not counted).
  int GetTextLengthToFit(MStringT<60> const& text, int width, int* usedWidth) const;
  /// Characters that fit into `width` without word alignment; a newline stops the walk uncounted.
  int GetTextLengthToFitNWA(MStringT<60> const& text, int width, int* usedWidth) const;
  /// A one-line text rendered into `mask` turned for vertical labels: counter-clockwise when `counterClockwise`
  /// is non-zero, else clockwise. An empty text gives an empty mask. [allocates]
  void GetVerticalTextAlphaMask(MStringT<60> const& text, MAlphaMask& mask, char counterClockwise);

private:
  MFontProcessor* m_processor = nullptr;
  MFontStyle m_style;
  /// The processor came from LoadFile: no style is "already loaded".
  bool m_fromFile = false;
};
