// Wall-clock limits of tests that guard a promise of time ("stops at once", "ends within a
// second"). The fault such a limit catches takes minutes or never ends, so the limit may grow
// where the machine is slow on purpose: under AddressSanitizer and UBSan everything runs several
// times slower, and KESTRIN_TEST_TIME_SCALE (a whole number, 1 to 100) widens every limit of a
// run on a loaded machine.
#pragma once
#include <QtGlobal>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRIN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIN_TEST_SANITIZED 1
#endif
#endif

inline qint64 TestTimeLimit(qint64 ms)
{
#ifdef KESTRIN_TEST_SANITIZED
    qint64 scale = 8;
#else
    qint64 scale = 1;
#endif
    if (const char* v = std::getenv("KESTRIN_TEST_TIME_SCALE")) {
        const long n = std::strtol(v, nullptr, 10);
        if (n >= 1 && n <= 100)
            scale *= n;
    }
    return ms * scale;
}
