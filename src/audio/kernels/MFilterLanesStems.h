// Biquads across four lines: one or two sections (audio/filters/MFilter.h) run in series over four rows of samples
// that share the sections' coefficients but each keep their own states, one row per lane, sample by sample.
//
// For row r (at `rows + r · rowStride`), sample n: the first section's output is limited as the filter kernels limit
// (±100000, a NaN gives 0), rounded to float and fed to the second section, whose output, limited and rounded, is
// written over the input. A section given as null passes its input on unchanged and its states are not touched;
// `firstStates` and `secondStates` hold four states each, row r's at index r. Within a step y = A1·y[n−1] +
// (A2·y[n−2] + ((B2·x[n−2] + B1·x[n−1]) + B0·x[n])): the recursion's latency is one multiply-add a sample, and the
// result does not depend on how a row is split into calls. The wide builds fuse the two multiply-adds of the
// outputs, so they differ from the Default build in the last bits.
//
// [any thread, audio thread included] No allocation. A count of 0 or less changes nothing.
MKERNEL(MFilterLanes4ProcessSamples, void,
        (MFilter const* first, MFilterState* firstStates, MFilter const* second, MFilterState* secondStates,
         float* rows, int rowStride, int count),
        (first, firstStates, second, secondStates, rows, rowStride, count))

// Two rows through two sections in one register: lanes 0 and 1 run the first section on rows 0 and 1, lanes 2 and 3
// the second section on the first's rounded outputs sixteen samples behind, so each sample takes one step of four lanes
// instead of two steps with two lanes idle. Both sections and their two states each are required. Row r's input is
// `inputs[r]`, read once per sample before the row's sample is written, so it may be the row itself but must not
// otherwise overlap rows 0 and 1; a null `inputs` filters the rows in place (no copy of the inputs is needed). The
// rows hold the same bits as MFilterLanes4ProcessSamples gives rows holding the inputs (rows 2 and 3 aside), the
// inputs are not written, and nothing beyond row 1 is touched.
// [any thread, audio thread included] No allocation. A count of 0 or less changes nothing.
MKERNEL(MFilterLanes2x2ProcessSamples, void,
        (MFilter const* first, MFilterState* firstStates, MFilter const* second, MFilterState* secondStates,
         float const* const* inputs, float* rows, int rowStride, int count),
        (first, firstStates, second, secondStates, inputs, rows, rowStride, count))
