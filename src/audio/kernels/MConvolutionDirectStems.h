// Direct convolution: the head of an impulse response applied by summation. [any thread, audio thread included]

/// y[t] += Σ h[i]·x[t − i] for 0 <= t < n and 0 <= i < m. x[−1] down to x[−(m − 1)] must be readable (the input's
/// history); y must not overlap x or h. Contract: m a multiple of 16 and at most 256, n at most 128 (checked in
/// debug builds only); other tap counts give the same sums, the leftover taps of a block added one by one after its
/// whole groups. Nothing is written for n <= 0 or m <= 0. Summation order per build: Default groups of four taps over
/// 4-output blocks, y = ((x·h0 + y) + (x·h1 + x·h2)) + x·h3; 8-wide groups of eight over 8-output blocks (then one
/// 4-output block in groups of four) as two fused chains, the even taps from a product and the odd ones from y,
/// joined by y = odd + even; the last n mod 4 outputs tap by tap, y = x·h + y (fused in the 8-wide builds).
MKERNEL(MConvolutionDirect, void, (float const* x, float* y, int n, float const* h, int m), (x, y, n, h, m))
