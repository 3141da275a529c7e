#pragma once
// What the build benchmarks share to set a build beside the limits it is measured against:
// a reporter that keeps every benchmark's time, the ratios printed one a line, ratios of pairs
// timed in alternation, and a plain read-only SQLite connection to a table file.

#include <benchmark/benchmark.h>
#include <algorithm>
#include <QString>
#include <cstdio>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "platform/store/store.h"

namespace odv::bench {

// The console report, with the real time per iteration of every benchmark kept by name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of the benchmark whose name starts with `name` (its arguments follow), 0 if none ran.
    double time(const char* name) const
    {
        for (const auto& [n, t] : m_times)
            if (n == name || n.rfind(std::string(name) + '/', 0) == 0) return t;
        return 0;
    }

    // "<work> / <limit>: <ratio>" on a line of its own; nothing when either was not run.
    void printRatio(const char* work, const char* workBench, const char* limit, const char* limitBench) const
    {
        const double x = time(workBench), y = time(limitBench);
        if (x > 0 && y > 0) std::printf("%s / %s: %.2f\n", work, limit, x / y);
    }

private:
    std::map<std::string, double> m_times;
};

// A work and its limit timed in alternation, one pair after another in the same run: a burst of
// load on a shared machine then falls on both sides of a pair, not on one benchmark's iterations.
// The ratio printed is the median of the pairs' ratios.
class PairedRatio {
public:
    void add(double workMs, double limitMs)
    {
        if (workMs > 0 && limitMs > 0) m_ratios.push_back(workMs / limitMs);
    }
    // The median ratio, 0 when no pair was timed.
    double median() const
    {
        if (m_ratios.empty()) return 0;
        std::vector<double> r = m_ratios;
        std::sort(r.begin(), r.end());
        const size_t n = r.size();
        return n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    }
    size_t pairs() const { return m_ratios.size(); }
    // "<work> / <limit>: <median> (median of <n> pairs timed in alternation; <min> to <max>)".
    void print(const char* work, const char* limit, const char* target = "") const
    {
        if (m_ratios.empty()) return;
        const auto [lo, hi] = std::minmax_element(m_ratios.begin(), m_ratios.end());
        std::printf("%s / %s: %.2f (median of %zu pairs timed in alternation, %.2f to %.2f)%s\n", work, limit, median(),
                    m_ratios.size(), *lo, *hi, target);
    }

private:
    std::vector<double> m_ratios;
};

// A plain connection to a table file, read-only: nothing of the program is needed to read one (text
// keys are the stored fold_<field> columns); null when the file cannot be opened.
inline sqlite3* openPlain(const QString& path, bool readOnly = true)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Runs statements that return no rows; false (and the message printed) on the first failure.
inline bool execPlain(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "%s\n  in: %s\n", message ? message : "?", sql);
    sqlite3_free(message);
    return false;
}

} // namespace odv::bench
