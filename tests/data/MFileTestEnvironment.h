#pragma once

// The sandbox of the file tests: before the first test, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, TMPDIR,
// VORNHELM_USER_DATA and VORNHELM_SHARED_DATA point into a private temporary tree, which is also the current
// folder, so that nothing the tests do (folders that the system paths create included) lands outside it. The
// tree goes when the program ends. Linking this file into a test program installs the sandbox.
//
// Tree: home/ (HOME, with the desktop "Schreibtisch", documents "Dokumente" and videos "Filme" named in
// config/user-dirs.dirs), downloads/ (an absolute download folder), config/, data/, user/Dravenor (per-user data),
// shared/Dravenor (all-users data), tmp/ (TMPDIR), work/ (free for the tests).

#include "kernel/strings/MString.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MTestTree.h"

#include <string>

namespace MFileTest
{
  /// The sandbox tree.
  MTestTree const& Tree();

  /// A fresh empty folder below work/ for one test, as a path.
  std::string Scratch(std::string const& name);

  inline std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }
  inline MStringT<60> Str(std::string const& s) { return MStringDetail::DecodeUtf8Lenient(s.data(), s.size()); }
} // namespace MFileTest
