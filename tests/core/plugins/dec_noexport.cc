// Test library named like a decoder that exports no getter.
extern "C" __attribute__((visibility("default"))) int OrvantoSomethingElse() { return 1; }
