// The second test codec library: the same tag as wav_a_codec, with negated samples.
#define SAMPLE_SCALE -256
#include "wav_a_codec.cc"
