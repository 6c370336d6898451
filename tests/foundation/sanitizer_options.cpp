// Under the address sanitizer an allocation too large to serve aborts the program; the code under test
// must see what it sees in a normal build, a null result. (g++ names the sanitizer by a macro, clang by
// a feature test.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ORVANTO_TEST_ASAN)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
