// The sanitizer options of the test programs and of Kestrin itself in a sanitizer build
// (KESTRIN_SANITIZE), in force whoever starts them (ctest, its test discovery at build time, a
// test that starts the program under a display, a person): leaks are reported but for Qt's own
// start-up (tests/sanitize/lsan-qt.supp), undefined behaviour stops the program with its stack,
// and freed memory is held back only briefly. Options in the environment still win. The runtime looks for these functions in the
// program itself, so each program links this file.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIN_SANITIZED 1
#endif
#endif

#ifdef KESTRIN_SANITIZED
// Freed memory waits in a quarantine of 8 MB instead of 256 (a use after free is still found
// within that much): the tests that hold a program's peak memory to a bound then measure the
// program, not the quarantine.
extern "C" const char* __asan_default_options()
{
#ifdef KESTRIN_WHOLE_MALLOC_STACKS
    // Whole stacks of every allocation, unwound without frame pointers (slower): a leak that only
    // looks like one, inside an outside library built without them, is then matched by the
    // library's own function in lsan-qt.supp.
    return "quarantine_size_mb=8:fast_unwind_on_malloc=0";
#else
    return "quarantine_size_mb=8";
#endif
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" KESTRIN_SOURCE_DIR "/tests/sanitize/lsan-qt.supp";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}
#endif
