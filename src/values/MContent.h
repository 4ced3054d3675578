#pragma once

// MContent: what a control or a menu entry shows, a text with a set of content options. Copies share one
// reference-counted record, so handing a content around (a value's text into a menu entry) copies no text.
//
// Threads: a content object is used by one thread at a time; copies on different threads may share the record,
// whose count is atomic and which is never changed after it is made.

#include "kernel/containers/MSet.h"
#include "kernel/strings/MString.h"

#include <memory>

class MSTML;

class MContent
{
public:
  /// The option set with which plain texts become contents throughout the GUI: members 3 and 4 (bits 24).
  static constexpr MSet<char> TextOptions() noexcept { return MSet<char>{3, 4}; }

  /// An empty content: no text, no options. Allocates nothing.
  MContent() noexcept = default;
  /// A content showing `text` with the given options. Allocates the shared record. [any thread]
  MContent(MStringT<60> const& text, MSet<char> options);
  MContent(MContent const& other) noexcept;
  MContent(MContent&& other) noexcept;
  MContent& operator=(MContent const& other) noexcept;
  MContent& operator=(MContent&& other) noexcept;
  ~MContent();

  /// The text shown (empty for an empty content).
  MStringT<60> GetText() const;
  /// The content options (empty for an empty content).
  MSet<char> GetOptions() const noexcept;
  /// True when the content has no record (made by the default constructor).
  bool IsEmpty() const noexcept { return m_data == nullptr; }
  /// Number of contents sharing the record (0 for an empty content); for tests.
  int GetReferenceCount() const noexcept;

  /// The record's own flags and its greyed state (2: drawn greyed, as a bypassed plug-in's list entry); 0 for an
  /// empty content.
  unsigned char GetDataFlags() const noexcept;
  unsigned char GetGreyedState() const noexcept;
  /// Change this content only: a record shared with other contents is copied first. Nothing for an empty content.
  /// [allocates when shared]
  void SetDataFlags(unsigned char flags);
  void SetGreyedState(unsigned char state);
  /// Makes the content show a styled-text document (the GUI's mark-up; the pointer carries its deleter, so this
  /// layer never names the type). Copies share the document, which is not changed after it is set. Nothing for an
  /// empty content. [allocates when shared]
  void SetSTML(std::shared_ptr<MSTML const> document);
  /// The styled-text document, or null for a plain content.
  MSTML const* GetSTML() const noexcept;

private:
  struct Data;
  void Release() noexcept;
  /// Makes the record this content's alone.
  void MakeUnique();

  Data* m_data = nullptr;
};
