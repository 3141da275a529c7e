#pragma once
// The limits the stock build and the stock window are held to: the floor (plain SQLite reading the
// columns the build needs once), and one-pass SQL over a weighings file.
// One aggregate statement sums the period per crop, owner and partner in SQLite (grouped on the
// stored fold_ key columns), the coarser groups are summed from its rows, and the sums of the four
// tables are written into a plain file in one transaction (no names and no means: less than the
// build does).

#include <QFile>
#include <QString>
#include <array>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "platform/types/cp1250.h"
#include "platform/types/datetime.h"

namespace odv::bench {

// The floor: plain SQLite reading the columns the stock build needs, once, in date order, with
// no work done on them.
class FloorRead {
public:
    explicit FloorRead(const QString& odvPath)
    {
        m_db = openPlain(odvPath);
        const std::string sql = std::string("SELECT ") + kColumns + " FROM data WHERE DATUM BETWEEN ?1 AND ?2 ORDER BY DATUM, BROJ";
        if (m_db && sqlite3_prepare_v2(m_db, sql.c_str(), -1, &m_st, nullptr) != SQLITE_OK) m_st = nullptr;
    }
    ~FloorRead()
    {
        sqlite3_finalize(m_st);
        sqlite3_close(m_db);
    }
    FloorRead(const FloorRead&) = delete;
    FloorRead& operator=(const FloorRead&) = delete;
    bool ready() const { return m_st != nullptr; }

    // The rows of the period read, each of their values touched.
    int64_t run(DayNumber from, DayNumber to)
    {
        sqlite3_bind_int(m_st, 1, from);
        sqlite3_bind_int(m_st, 2, to);
        int64_t n = 0;
        int64_t sum = 0;
        while (sqlite3_step(m_st) == SQLITE_ROW) {
            ++n;
            for (int c : kNumberColumns) sum += sqlite3_column_int64(m_st, c);
            for (int c : kTextColumns) sum += sqlite3_column_bytes(m_st, c) + *sqlite3_column_text(m_st, c);
        }
        sqlite3_reset(m_st);
        benchmark::DoNotOptimize(sum);
        return n;
    }

private:
    static constexpr const char* kColumns =
        "DATUM, SH_KUL, VLASNIK, DOVEZAO, DP, NALOG, STATUS, BRUTO, TARA, NETO, VLAGA, PRIMESE, LOM, DEFEKT, HEKTOLITAR, "
        "DUGUJE, POTRAZUJE, SH_LOK";
    static constexpr int kNumberColumns[] = {0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static constexpr int kTextColumns[] = {1, 2, 3, 4, 5, 17};
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_st = nullptr;
};

// The sums of one group, in the order of the aggregate's columns after the three codes: per
// direction (in, then out) the count, the net, the standard net, and for each of the five measures
// the net times the measure and the net where the measure is not 0.
constexpr int kSums = 26;
using Sums = std::array<int64_t, kSums>;

inline std::string aggregateSql()
{
    std::string cols;
    const char* measures[] = {"VLAGA", "PRIMESE", "LOM", "DEFEKT", "HEKTOLITAR"};
    for (const char* side : {"", "NOT "}) {
        const std::string in = std::string(side) + "(DP = 'Ulaz' COLLATE BINARY)";
        cols += ", SUM(" + in + "), SUM(CASE WHEN " + in + " THEN NETO END), SUM(CASE WHEN " + in + " THEN " +
                (*side ? "POTRAZUJE" : "DUGUJE") + " END)";
        for (const char* m : measures) {
            cols += std::string(", SUM(CASE WHEN ") + in + " AND " + m + " <> 0 THEN NETO * " + m + " END)";
            cols += std::string(", SUM(CASE WHEN ") + in + " AND " + m + " <> 0 THEN NETO END)";
        }
    }
    return "SELECT SH_KUL, VLASNIK, DOVEZAO" + cols +
           " FROM data WHERE DATUM BETWEEN ?1 AND ?2 AND STATUS <> 1"
           " AND NOT ((BRUTO = 0 OR TARA = 0) AND NALOG COLLATE BINARY IN ('1', '2'))"
           " GROUP BY fold_SH_KUL, fold_VLASNIK, fold_DOVEZAO";
}

// Codes compared as the keys compare them.
struct CodesLess {
    bool operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const
    {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const int c = cp1250::compareNoCaseUtf8(a[i].data(), int(a[i].size()), b[i].data(), int(b[i].size()));
            if (c != 0) return c < 0;
        }
        return a.size() < b.size();
    }
};
using SumsByCodes = std::map<std::vector<std::string>, Sums, CodesLess>;

inline bool writePlain(sqlite3* db, const char* table, const SumsByCodes& groups)
{
    const size_t keys = groups.empty() ? 0 : groups.begin()->first.size();
    std::string sql = std::string("INSERT INTO ") + table + " VALUES(";
    for (size_t i = 0; i < keys + kSums; ++i) sql += i ? ", ?" : "?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    if (groups.empty()) return true;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    for (const auto& [codes, sums] : groups) {
        for (size_t i = 0; i < keys; ++i) sqlite3_bind_text(st, int(i + 1), codes[i].data(), int(codes[i].size()), SQLITE_STATIC);
        for (int i = 0; i < kSums; ++i) sqlite3_bind_int64(st, int(keys) + i + 1, sums[size_t(i)]);
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok;
}

class OnePassSql {
public:
    // Reads `odvPath`; writes (and removes again) `out`.
    OnePassSql(const QString& odvPath, const QString& out) : m_out(out)
    {
        m_db = openPlain(odvPath);
        if (m_db && sqlite3_prepare_v2(m_db, aggregateSql().c_str(), -1, &m_st, nullptr) != SQLITE_OK) m_st = nullptr;
    }
    ~OnePassSql()
    {
        QFile::remove(m_out);
        sqlite3_finalize(m_st);
        sqlite3_close(m_db);
    }
    bool ready() const { return m_st != nullptr; }

    // One run over od..doDatuma; `groups` is the number of crop, owner and partner groups.
    bool run(DayNumber od, DayNumber doDatuma, size_t& groups)
    {
        std::string sumsSql;
        for (int i = 0; i < kSums; ++i) sumsSql += ", s" + std::to_string(i) + " INTEGER";
        const std::string schema = "CREATE TABLE vz(SH_KUL TEXT PRIMARY KEY" + sumsSql +
                                   "); CREATE TABLE vv(SH_KUL TEXT, VLASNIK TEXT" + sumsSql +
                                   ", PRIMARY KEY(SH_KUL, VLASNIK)); CREATE TABLE vk(SH_KUL TEXT, DOVEZAO TEXT" + sumsSql +
                                   ", PRIMARY KEY(SH_KUL, DOVEZAO)); CREATE TABLE vp(SH_KUL TEXT, VLASNIK TEXT, "
                                   "DOVEZAO TEXT" +
                                   sumsSql + ", PRIMARY KEY(SH_KUL, VLASNIK, DOVEZAO));";
        SumsByCodes byCrop, byOwner, byPartner, byBoth;
        sqlite3_bind_int(m_st, 1, od);
        sqlite3_bind_int(m_st, 2, doDatuma);
        while (sqlite3_step(m_st) == SQLITE_ROW) {
            auto text = [&](int c) {
                return std::string(reinterpret_cast<const char*>(sqlite3_column_text(m_st, c)), size_t(sqlite3_column_bytes(m_st, c)));
            };
            const std::string kul = text(0), vl = text(1), dov = text(2);
            Sums sums;
            for (int i = 0; i < kSums; ++i) sums[size_t(i)] = sqlite3_column_int64(m_st, 3 + i);
            auto add = [&](SumsByCodes& m, std::vector<std::string> key) {
                Sums& into = m[std::move(key)];
                for (int i = 0; i < kSums; ++i) into[size_t(i)] += sums[size_t(i)];
            };
            add(byCrop, {kul});
            add(byOwner, {kul, vl});
            add(byPartner, {kul, dov});
            byBoth.emplace(std::vector<std::string>{kul, vl, dov}, sums);
        }
        sqlite3_reset(m_st);
        QFile::remove(m_out);
        sqlite3* file = openPlain(m_out, false);
        const bool ok = file && execPlain(file, schema.c_str()) && execPlain(file, "BEGIN") && writePlain(file, "vz", byCrop) &&
                        writePlain(file, "vv", byOwner) && writePlain(file, "vk", byPartner) && writePlain(file, "vp", byBoth) &&
                        execPlain(file, "COMMIT");
        sqlite3_close(file);
        groups = byBoth.size();
        return ok;
    }

private:
    QString m_out;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_st = nullptr;
};

} // namespace odv::bench
