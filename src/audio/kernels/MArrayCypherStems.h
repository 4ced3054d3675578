// Byte scrambler of stored data (the zlib stream's scramble flag). A light scrambler, not a cryptographic cipher:
// its addend, mask and start key are fixed constants (MArrayCypher.h) because stored files depend on them.
#include "audio/kernels/MArrayCypher.h"

// Scrambles or unscrambles `count` bytes in place: byte ^= k, then k = (k + MCypherAddend) ^ MCypherMask. `key` holds
// the key for the first byte on entry and the key after the last byte on return (unchanged for count <= 0), so a
// stream handled in pieces with the key carried over equals one call, and a second run from the same start key
// restores the bytes. [any thread] One key variable belongs to one thread at a time.
MKERNEL(MArray_MCypher, void, (unsigned char* data, int count, unsigned char& key), (data, count, key))
