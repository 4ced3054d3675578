#pragma once

// The built-in resource blob: one resource library compiled into the program, holding the default style "mstyle"
// (a nested library: the style sheet and its images). MGlobals::Initialize loads it in place into the global
// resource library; it is never copied or written.
//
// Both globals are constant-initialised (declared constinit here, so a definition that needed a load-time
// constructor would not compile): they are valid before any load-time constructor of any unit runs. Changing them
// is for tests only (a module without built-in resources), before the globals are initialised.

/// First byte of the blob; null when the program carries none.
extern constinit unsigned char const* MModuleResourceBuffer;
/// Size of the blob in bytes.
extern constinit long long MModuleResourceBufferSize;
