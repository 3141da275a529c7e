#pragma once
// Reports: a streamed record source and a layout of bands make pages.
//
//   ReportLayout layout;                       // paper, areas and bands
//   layout.detail = {8, [&](Canvas& c, const Run&) { c.text(...); }};
//   layout.sums = {[&] { return amount(); }};  // exact sums over the details
//   layout.groups.push_back({[&] { return crop(); }, header, footer});
//   CursorSource rows(table, key);             // reads a page of rows at a time, never the table
//   PdfSink pdf(file, layout.setup, info);     // or PageList, or a printer
//   ReportEngine engine(layout, rows, pdf);
//   while (engine.step(200) == ReportEngine::State::Running) {}
//
// The engine reads one record at a time and prints its bands; a page is handed to the sink as
// soon as it is full, so a report of any length holds one page and one record. The page header
// prints when a page begins (after the record that needs it has been read, so it can show it),
// the page footer when it ends; a group header when a group begins, its footer (with the group's
// sums, which then start again from zero) when it ends; the closing totals after the last record.
// A report without records makes no page at all.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/report/page.h"
#include "platform/types/datetime.h"
#include "platform/types/decimal.h"
#include "platform/types/picture.h"

namespace odv::store {
class Table;
class Cursor;
class TableUse;
class ReadTogether;
}

namespace odv::report {

// Places elements in a band: positions relative to the band's top left corner, in the units of
// the page. `scale` turns the numbers a caller passes into those units (1 when they are the same;
// 1000 / 25.4 for a layout drawn in millimetres that prints on a page measured in mils).
class Canvas {
public:
    Canvas(Page& page, QPointF origin, double scale = 1.0) : m_page(page), m_origin(origin), m_scale(scale) {}

    // A text; with w > 0 aligned and clipped in the box (x, y, w, h); with w == 0 unclipped from x.
    void text(double x, double y, double w, double h, const QString& s, const Font& f,
              Qt::Alignment align = Qt::AlignLeft, QColor color = Qt::black);
    void text(double x, double y, const QString& s, const Font& f) { text(x, y, 0, 0, s, f); }
    // A value through a picture (trailing blanks of the result dropped); numbers are right-aligned
    // in their box unless `align` says otherwise.
    void field(double x, double y, double w, double h, const Picture& p, const Decimal& v, const Font& f,
               Qt::Alignment align = Qt::AlignRight);
    void field(double x, double y, double w, double h, const Picture& p, double v, const Font& f,
               Qt::Alignment align = Qt::AlignRight);
    void field(double x, double y, double w, double h, const Picture& p, const QString& v, const Font& f,
               Qt::Alignment align = Qt::AlignLeft);
    void date(double x, double y, double w, double h, const Picture& p, DayNumber d, const Font& f,
              Qt::Alignment align = Qt::AlignLeft);
    void time(double x, double y, double w, double h, const Picture& p, TimeOfDay t, const Font& f,
              Qt::Alignment align = Qt::AlignLeft);
    // A row of right-aligned figures (sums under their columns), each in its box (x, w), given
    // from left to right. A figure wider than its box grows to the left only as far as the
    // figures before it leave room (`gap` from the nearest one's end, the first from `from`);
    // when one still does not fit, the whole row takes one smaller font, so no two figures ever
    // touch. `unitsPerInch`: the inch in the units the caller draws in (25.4 for millimetres).
    struct Figure {
        double x = 0, w = 0;
        QString text;
    };
    void figureRow(double y, double h, const std::vector<Figure>& figures, const Font& f, double from, double gap,
                   double unitsPerInch);
    void line(double x1, double y1, double x2, double y2, double pen = 0);
    void box(double x, double y, double w, double h, double pen = 0);
    // An image read from `file` when the page is painted (skipped when missing).
    void image(double x, double y, double w, double h, const QString& file);

    Page& page() { return m_page; }

private:
    QRectF rect(double x, double y, double w, double h) const;
    Page& m_page;
    QPointF m_origin;
    double m_scale;
};

class Run;

struct Band {
    double height = 0;                                    // in the page's units
    std::function<void(Canvas&, const Run&)> print;       // none: an empty band of that height
    explicit operator bool() const { return height > 0 || bool(print); }
};

struct Group {
    std::function<QString()> key;    // the group of the record just read
    Band header;
    Band footer;                     // sees the group's sums (Run::groupSum) before they restart
    bool newPageAfter = false;       // each group on pages of its own
};

struct ReportLayout {
    PageSetup setup;
    QPointF headerAt;                // the page header's top left corner (page coordinates)
    QRectF body;                     // where detail, group and total bands go, top to bottom
    QPointF footerAt;                // the page footer's top left corner
    double drawScale = 1.0;          // see Canvas
    Band pageHeader;
    Band pageFooter;                 // sees the page number (Run::page) and the running sums
                                     // (Run::total) through the page's last detail
    Band detail;                     // once per record
    Band totals;                     // after the last record (Run::total)
    std::vector<Group> groups;       // outermost first
    std::vector<std::function<Decimal()>> sums;   // added up exactly over the detail records
};

// What the bands see while they print.
class Run {
public:
    int page() const { return m_page; }
    qint64 records() const { return m_records; }
    // The sum `i` of the group at `level` (0 outermost) so far, and over the whole report.
    Decimal groupSum(int level, int i) const { return m_groupSums.at(size_t(level)).at(size_t(i)); }
    Decimal total(int i) const { return m_totals.at(size_t(i)); }
    QString groupKey(int level) const { return m_keys.at(size_t(level)); }

private:
    friend class ReportEngine;
    int m_page = 0;
    qint64 m_records = 0;
    std::vector<std::vector<Decimal>> m_groupSums;
    std::vector<Decimal> m_totals;
    std::vector<QString> m_keys;
};

// Where finished pages go.
class PageSink {
public:
    virtual ~PageSink() = default;
    // False: the output failed (its text in error()); the report stops.
    virtual bool addPage(Page&& page) = 0;
    virtual bool finish() { return true; }
    virtual QString error() const { return {}; }
};

// Pages kept for an output that goes back and forth over them (the preview, and the printer or
// PDF file chosen from it).
class HeldPages {
public:
    virtual ~HeldPages() = default;
    virtual int count() const = 0;
    // Page `i` (0-based); an empty page when it cannot be read back.
    virtual Page page(int i) const = 0;
    // Page `i` into `out`; false when it cannot be read back, which a printer or a PDF file must
    // not take for an empty page.
    virtual bool readBack(int i, Page& out) const
    {
        out = page(i);
        return true;
    }
};

// Keeps every page in memory (small reports and the tests).
class PageList : public PageSink, public HeldPages {
public:
    bool addPage(Page&& page) override
    {
        pages.push_back(std::move(page));
        return true;
    }
    int count() const override { return int(pages.size()); }
    Page page(int i) const override { return pages.at(size_t(i)); }
    std::vector<Page> pages;
};

// Keeps the pages in a scratch file and a few recent ones in memory, so the preview of a report
// of any length holds about one screen of pages. The file goes with the store. A page is kept
// compact: a text that recurs is written once and then named by its number (up to a limit of
// texts, past which they stand where they are used), so are fonts, and positions in whole
// thousandths of a unit take a few bytes each.
class PageStore : public PageSink, public HeldPages {
public:
    PageStore();
    ~PageStore() override;
    bool addPage(Page&& page) override;
    bool finish() override;
    QString error() const override { return m_error; }
    int count() const override { return int(m_offsets.size()); }
    Page page(int i) const override;
    bool readBack(int i, Page& out) const override;
    // The scratch file; removed (on a worker thread) once the store is gone.
    QString path() const;
    // How much of it the pages take.
    qint64 bytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::vector<qint64> m_offsets;
    QString m_error;
};

// The records of a report, one at a time, read into the buffers the bands print from.
class RecordSource {
public:
    enum class Read { Record, End, Error };
    virtual ~RecordSource() = default;
    virtual Read next() = 0;
    virtual QString error() const { return {}; }
    // How far the reading is, 0 to 1; below 0 when unknown.
    virtual double progress() const { return -1; }
    // The report stops reading for now (between its steps): locks held for reading are given back.
    virtual void pause() {}
};

// Rows of a long pass read under one read lock per file for each stretch of them, the locks
// given back between stretches (and whenever the pass lets go), so no workstation waits on a
// report for long. Alone, every related row's read took its file's lock, looked for a writer's
// journal and gave the lock back, which cost a long list more than its page.
class ReadStretches {
public:
    ReadStretches() = default;
    ~ReadStretches();
    ReadStretches(const ReadStretches&) = delete;
    ReadStretches& operator=(const ReadStretches&) = delete;
    // The files the pass's joins read for every row; never the file its cursor reads, whose
    // lock must not be held from one page of rows to the next.
    void setFiles(std::vector<store::Table*> files);
    // Before each row: a new stretch begins when none is held or the last one is long enough.
    void beforeRow();
    void letGo();

private:
    std::vector<store::Table*> m_files;
    std::vector<std::unique_ptr<store::ReadTogether>> m_held;
    int m_rows = 0;
};

// A table in the order of one key, read through a keyset cursor: only the rows `accept` takes
// (all when empty); `join` reads the related rows of each (outer joins: a missing row leaves its
// buffer blank). A read error ends the report as a failure, never as the end of the data.
class CursorSource : public RecordSource {
public:
    CursorSource(store::Table& table, int key, std::function<bool()> accept = {}, std::function<void()> join = {});
    ~CursorSource() override;
    // The files `join` (or `accept`) reads for every row: they are read in stretches of rows
    // (see ReadStretches).
    void readTogether(std::vector<store::Table*> joined);
    Read next() override;
    QString error() const override { return m_error; }
    double progress() const override;
    void pause() override { letGo(); }

private:
    store::Table& m_table;
    std::unique_ptr<store::TableUse> m_use;
    std::unique_ptr<store::Cursor> m_cursor;
    std::function<bool()> m_accept;
    std::function<void()> m_join;
    QString m_error;
    qint64 m_total = -1;
    qint64 m_read = 0;
    ReadStretches m_stretches;
    void letGo() { m_stretches.letGo(); }
};

class ReportEngine {
public:
    enum class State { Running, Done, Failed };
    ReportEngine(const ReportLayout& layout, RecordSource& source, PageSink& sink);

    // Reads and prints up to `records` records; Done after the last page went to the sink.
    State step(int records = 100);
    State runToEnd();
    State state() const { return m_state; }
    qint64 records() const { return m_run.m_records; }
    int pages() const { return m_pagesOut; }
    double progress() const { return m_source.progress(); }
    QString error() const { return m_error; }

private:
    void beginPage();
    bool endPage();
    // A body band, with a page break when it does not fit; `onPage` runs once the band's page is
    // settled, before the band prints.
    bool place(const Band& band, const std::function<void()>& onPage = {});
    bool fail(const QString& text);
    bool printGroupFooters(size_t fromLevel);
    bool printGroupHeaders(size_t fromLevel);

    const ReportLayout& m_layout;
    RecordSource& m_source;
    PageSink& m_sink;
    State m_state = State::Running;
    QString m_error;
    Run m_run;
    std::optional<Page> m_page;
    double m_y = 0;                   // next free position in the body (page coordinates)
    int m_pagesOut = 0;
    bool m_breakBeforeNext = false;
    size_t m_lastElements = 0;
    std::vector<QString> m_keysRead;     // the group keys of the record just read
    std::vector<Decimal> m_valuesRead;   // its amounts
};

// Runs a layout over a source to the end, keeping the pages (tests, small reports).
struct Rendered {
    ReportEngine::State state = ReportEngine::State::Done;
    qint64 records = 0;
    QString error;
    std::vector<Page> pages;
};
Rendered render(const ReportLayout& layout, RecordSource& source);

} // namespace odv::report
