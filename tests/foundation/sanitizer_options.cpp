// Under the address sanitizer an allocation too large to serve aborts the program; the code under test
// must see what it sees in a normal build, a null result.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
