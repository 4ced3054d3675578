#pragma once

// Path normalisation and joining, the current folder and the environment. Paths are MStringT<60> texts with '/'
// (or, on input, '\') separators, a leading '~' for the home folder, or relative to the current folder.

#include "kernel/strings/MString.h"

template<int Kind>
class MPathFormat;

/// The platform's path format.
template<>
class MPathFormat<0>
{
public:
  /// The path as the file system wants it: "" gives "/"; every '\' becomes '/'; one trailing '/' is removed from a
  /// longer path; a leading '~' is replaced by HOME; a relative path gets the current folder and '/' in front.
  /// "." and ".." are not resolved. Never fails. [any thread; reads the current folder for relative paths]
  static MStringT<60> GetCorrectPath(MStringT<60> path);

  /// Joins two path pieces with exactly one '/' and resolves the leading ".." steps of part against base:
  /// ("/a/b", "../c") gives "/a/c", ("../", "../x") gives "../../x". Never fails. [any thread]
  static MStringT<60> AppendPath(MStringT<60> base, MStringT<60> part);

  /// The process's current folder, decoded from UTF-8 and passed through GetCorrectPath; "/" when it cannot be
  /// read. [any thread]
  static MStringT<60> GetCurrentPath();

  // ---- Cutting and joining names (defined in the data library, vh_data) -----------------------------------------
  // Pure text functions: no file-system access, no failure on any input. The separator of a path is its last '\'
  // when it holds one, else its last '/': in 'a\b/c' the backslash wins. [any thread]

  /// The text behind the separator; the whole path without one ('a\b/c' gives 'b/c', '/folder/' gives '').
  static MStringT<60> ExtractFileName(MStringT<60> const& path);

  /// The text before the separator; "/" when there is none or it stands first ('/Users/me/' gives '/Users/me').
  static MStringT<60> ExtractPath(MStringT<60> const& path);

  /// The text behind the file name's last '.', empty without one ('/x.y/file' gives '', '.profile' gives
  /// 'profile').
  static MStringT<60> ExtractExtension(MStringT<60> const& path);

  /// The file name without its last '.' and what follows ('/x/file.tar.gz' gives 'file.tar').
  static MStringT<60> ExtractFileNameNoExt(MStringT<60> const& path);

  /// The whole path without the file name's extension and its dot; unchanged without an extension.
  static MStringT<60> ExtractFilePathNoExt(MStringT<60> const& path);

  /// The path with the file name's extension replaced by extension (given without a dot), or with '.' and
  /// extension appended; a dot in a folder name is not an extension ('/x.y/song', 'png' gives '/x.y/song.png').
  static MStringT<60> ChangeExtension(MStringT<60> path, MStringT<60> const& extension);

  /// path relative to the folder base, pieces compared without regard to ASCII case and diacritics: '' for equal
  /// texts; path itself when base is '' or '/' or the two share no first piece; otherwise one '..' per base piece
  /// behind the shared ones, then path's pieces behind them ('/a/b/c/file' to '/a/b/d' gives '../c/file', '/a' to
  /// '/a/b/c' gives '../..').
  static MStringT<60> GetRelativePath(MStringT<60> const& path, MStringT<60> const& base);
};

/// The value of the environment variable name decoded from UTF-8 (bytes of invalid sequences widened one to one),
/// or the empty text when it is not set. [any thread; not synchronised with setenv]
MStringT<60> MGetEnvVariable(MStringT<60> const& name);
