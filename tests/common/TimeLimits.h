// Wall-clock limits of tests that guard a promise of time ("stops at once", "ends within a
// second"). The fault such a limit catches takes minutes or never ends, so the limit may grow
// where the machine is slow: under AddressSanitizer and UBSan everything runs several times
// slower; on a loaded machine a process gets only its share of the processors, which the test
// measures when it judges (the load of the last minute, or the processes ready to run now where
// more are, over the processors this process may use; at most ten times); and
// KESTRIN_TEST_TIME_SCALE (a whole number, 1 to 100) widens every limit of a run by hand.
// tests/support/program_sandbox.sh has the same rule for the scripts (time_limit).
#pragma once
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRIN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIN_TEST_SANITIZED 1
#endif
#endif

// How many times slower than on an idle machine the test may run now: 1 to 10.
inline double MachineLoadScale()
{
    double load = 0;
    long running = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %*f %*f %ld", &load, &running) != 2)
            load = running = 0;
        std::fclose(f);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    long cpus = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
    cpus = std::max(1L, cpus);
    // The machine's processors are shared by all that is ready to run (the test itself counted).
    const double busy = std::max(load, double(running - 1));
    return std::clamp(busy / double(cpus), 1.0, 10.0);
}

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
    return qint64(std::ceil(double(ms * scale) * MachineLoadScale()));
}
