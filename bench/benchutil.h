#pragma once
// What the benchmarks share: the row count a variable may set, and the resident memory.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <utility>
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

// The peak ("VmHWM") and the present ("VmRSS") resident memory of this process, in kB.
inline std::pair<long, long> memoryKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    long peak = 0, resident = 0;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2) continue;
            if (parts[0] == "VmHWM:") peak = parts[1].toLong();
            if (parts[0] == "VmRSS:") resident = parts[1].toLong();
        }
    }
    return {peak, resident};
}

} // namespace odv::bench
