// A library in the codec folder without the codec export: skipped.
extern "C" __attribute__((visibility("default"))) int NotACodec() { return 0; }
