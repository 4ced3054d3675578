#pragma once

// MClipboard: typed data and text on the system clipboard. Static operations over one board: by default an
// in-process board that holds one item (a list of typed byte strings), which headless programs and tests use;
// a window-system back end installs its own board (SetBoard). Text travels as UTF-16 code units in the machine's
// byte order followed by one zero unit, under "public.utf16-plain-text".

#include "data/buffers/MBuffer.h"
#include "kernel/strings/MString.h"

class MXmlItem;

#include <string>
#include <vector>

class MClipboard
{
public:
  /// The data type of plain text.
  static constexpr char const* TextType = "public.utf16-plain-text";

  /// What a clipboard must offer; every operation throws MException with the clipboard's messages on failure.
  class Board
  {
  public:
    virtual ~Board() = default;
    /// Clears the board and puts one item holding `data` under `type`. [main thread]
    virtual void Put(std::string const& type, std::string const& data) = 0;
    /// The number of items on the board (0 or 1 for the in-process board). [main thread]
    virtual int GetItemCount() = 0;
    /// The data of the first item's first flavour whose type conforms to `type` (ConformsTo); false when there is
    /// none. [main thread]
    virtual bool Take(std::string const& type, std::string& data) = 0;
  };

  /// The board in use: the in-process one unless a back end installed another. [main thread]
  static Board& GetBoard();
  /// Installs `board` (not owned; it outlives its use), or the in-process board again for null; returns the
  /// previous one. [main thread]
  static Board* SetBoard(Board* board) noexcept;
  /// Empties the in-process board (tests). [main thread]
  static void ClearInProcessBoard() noexcept;

  /// Replaces the clipboard's contents by one item holding `data` under `type`. Throws "Error accessing system
  /// clipboard.", "Error opening system clipboard." or "Error copying data to system clipboard.". [main thread]
  static void Set(MStringT<60> const& type, MBuffer const& data);
  /// The data of the first item's flavour of `type`. Throws "System clipboard is empty." without an item and
  /// "Clipboard is empty." when the item holds no such data or it is empty. [main thread; allocates]
  static void Get(MStringT<60> const& type, MBuffer& data);
  /// Puts a text (its UTF-16 units and a zero unit). [main thread; allocates]
  static void Set(MStringT<60> const& text);
  /// The text on the clipboard, up to its first zero unit; throws as Get(type, data). [main thread; allocates]
  static MStringT<60> Get();
  /// Whether the clipboard holds a non-empty text; false instead of the empty-board errors, other errors pass
  /// on. [main thread]
  static bool HasText();

  /// Puts an item tree as text: the "$" Base64 form of its compressed binary form when `base64` is non-zero,
  /// else its text XML (UTF-8, decoded to the text's characters, so trees beyond ASCII survive). [main thread;
  /// allocates]
  static void Set(MXmlItem& item, char base64);
  /// Replaces the tree by the one read from the clipboard's text in any form the item loader accepts (binary,
  /// compressed or plain text XML, "$" with Base64); an empty text clears it. The clipboard's errors and the
  /// loader's pass on. [main thread; allocates]
  static void Get(MXmlItem& item);
  /// Whether data of `type` serves a request for `wanted`: equal types, or `wanted` among the built-in parents
  /// of `type` ("public.utf16-plain-text" and "public.utf8-plain-text" → "public.plain-text" → "public.text" →
  /// "public.data"; "public.png" → "public.image" → "public.data"). [any thread]
  static bool ConformsTo(std::string const& type, std::string const& wanted) noexcept;
};
