#pragma once
// What the benchmarks share: the row count a variable may set, and the resident memory.

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace odv::bench {

// The number of rows, from the environment variable `name` when it is set.
inline int64_t rowsFromEnv(const char* name, int64_t fallback)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : v.toLongLong();
}

// Resident memory of this process in kB.
inline long rssKb()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace odv::bench
