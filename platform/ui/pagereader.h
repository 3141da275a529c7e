#pragma once
// The page's reading, for the list's page model: the first and the last page, a located row, a
// reload, a scroll and the jump by the scroll bar, each reading through the list's keyset cursor
// only the rows its page needs. What it promises:
// - after each request the model's page, highlighted row and ends are set anew (and the model
//   says currentChanged), and the table's buffer holds the highlighted row again, or what it
//   held before when the page is empty;
// - a read that the view's filter holds up past its time shows the rows found so far and goes on
//   between turns of the event loop, never while the model is held, and is ended by any other
//   read through the list's cursor, order or sort;
// - in a sort by values the same requests page by position instead (valuesort.cpp).
// It holds only what the reading needs: the read going on, the cursor's screenful and the key's
// span for the scroll bar. The page itself is the model's.

#include <QElapsedTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/store/store.h"
#include "platform/ui/pagemodel.h"

namespace odv::ui {

class PageReader {
public:
    explicit PageReader(PageModel& model) : m_model(model) {}
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // The requests of PageModel's public API of the same names.
    void loadFirst();
    void loadLast();
    void locate(const std::shared_ptr<void>& anchor, int64_t position, int preferredIndex);
    void reload();
    bool trimToPage();
    int scroll(int rows);
    void jumpTo(double fraction);
    double fraction();

    // Whether a read is still looking for the page's rows (its rows are added as they are found).
    bool goingOn() const { return m_going.read != 0 && m_going.read == m_reads; }
    // Ends a read going on (another order or sort has the page now).
    void stop() { m_going.read = 0; }
    // The model was let go: a read going on takes its next slice on a later turn of the event loop.
    void resume();
    // The key's span is read again when next needed.
    void forgetSpan() { m_span = Span{}; }

    // The next row the view lets through. With `slice`, Busy when the slice's time ran out
    // while rows were turned away: the next call goes on from there.
    store::Status step(store::Cursor& c, int dir, const QElapsedTimer* slice = nullptr,
                       int budgetMs = PageModel::sliceMs());
    void toStart(store::Cursor& c);
    void toEnd(store::Cursor& c);
    // Adds rows read in `dir` (in the order read) to the page on that side; `endKnown`: the
    // list ends after them that way.
    int place(int dir, std::vector<PageRow> found, bool endKnown, bool fresh, bool highlight);

private:
    struct Span {
        bool known = false;
        bool valid = false;
        double first = 0;
        double last = 0;
    };
    // Before a page is read through the list's cursor: it fetches a screenful at a time.
    void screenful();
    bool sameKey(const void* a, const void* b) const;
    double keyValue(const void* record) const;
    void measureSpan();
    void putRange(void* record) const;
    // Reads rows in `dir` from where the list's cursor stands and adds them to the page on that
    // side: `wanted` rows (0: as many as the page has room for), the page keeping its size by
    // dropping rows on the other side; `fresh`: they make a new page, whose end on the other side
    // is reached. When rows are turned away for longer than `budgetMs`, the rows found so far show
    // and the read goes on between turns of the event loop (goOn); a scroll's rows found then are
    // highlighted (`highlight`). The caller kept the buffer. Returns the rows added.
    int gather(int dir, size_t wanted, int budgetMs, bool fresh, bool highlight);
    // The next slice of a read going on (gather).
    void goOn();
    void goOnLater(int dir, size_t wanted, bool placed, bool highlight);

    PageModel& m_model;
    Span m_span;
    int m_screenfulRows = -1;   // rows read through the list's cursor since screenful(); -1: full pages
    uint64_t m_reads = 0;       // reads through the list's cursor begun (screenful); a read going on is the last one's
    // A read that found too few rows in its time and goes on between turns of the event loop: the
    // read it is (m_reads; 0: none), its direction, the rows a scroll still wants (0: the page
    // fills), whether the cursor stands where it left off (else it starts again at the page's
    // edge), whether the rows it finds are highlighted, and whether its next slice is due.
    struct GoingOn {
        uint64_t read = 0;
        int dir = 0;
        size_t wanted = 0;
        bool placed = true;
        bool highlight = false;
        bool due = false;
    };
    GoingOn m_going;
};

} // namespace odv::ui
