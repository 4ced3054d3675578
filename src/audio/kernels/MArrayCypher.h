#pragma once

// Fixed constants of the byte scrambler MArray_MCypher (see MArrayCypherStems.h). Every writer and reader of a
// scrambled stored format uses these and nothing else: changing any value makes existing files unreadable.
//
// The scrambler only keeps stored bytes from being read at a glance; it is not a cipher and guards no secret, so
// these are plain constants rather than settings. With an odd addend and an even mask the key update walks all 256
// byte values before it repeats.

/// Added to the running key after every byte (modulo 256), before the mask.
inline constexpr unsigned char MCypherAddend = 0x4D;
/// Exclusive-ored into the running key after the addition.
inline constexpr unsigned char MCypherMask = 0xB6;
/// The key every scrambled stream starts from (the zlib stream puts its scrambler state here at every reset).
inline constexpr unsigned char MCypherStartKey = 0x5A;
