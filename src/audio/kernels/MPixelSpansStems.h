// Pixel runs of the software drawer's colour operations. A pixel is four bytes with its alpha in byte 3 (the other
// three are the colour channels, in any order: every rule here treats them alike). All three builds give the bits
// of the scalar rule; they differ in speed only. [any thread, audio thread included] No allocation.

/// AlphaBlend's source form: for i < count, w = ((s[i].A + 1) × alpha) >> 8, then each colour channel of d[i] becomes
/// d (w = 0), s (w = 255), else (d × (255 − w) + s × w) >> 8; d[i]'s alpha stays. `d` and `s` hold count pixels
/// and do not share memory. A count of 0 or less touches nothing.
MKERNEL(MPixel_AlphaBlendSource, void, (unsigned char* d, unsigned char const* s, int count, unsigned alpha),
        (d, s, count, alpha))
/// Add's source form: w as above, each colour channel of d[i] plus ((s + 1) × w) >> 8, saturated at 255; d[i]'s
/// alpha stays. `d` and `s` do not share memory.
MKERNEL(MPixel_AddSource, void, (unsigned char* d, unsigned char const* s, int count, unsigned alpha),
        (d, s, count, alpha))
