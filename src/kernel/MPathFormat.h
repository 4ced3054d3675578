#pragma once

// Path normalisation and joining, the current folder and the environment. Paths are MStringT<60> texts with '/'
// (or, on input, '\') separators, a leading '~' for the home folder, or relative to the current folder.

#include "kernel/MString.h"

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
};

/// The value of the environment variable name decoded from UTF-8 (bytes of invalid sequences widened one to one),
/// or the empty text when it is not set. [any thread; not synchronised with setenv]
MStringT<60> MGetEnvVariable(MStringT<60> const& name);
