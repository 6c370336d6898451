/* A tiny shared object for the module loader's tests. */
int orvanto_test_answer(void) { return 42; }
int orvanto_test_value = 7;
