#include "platform/report/report.h"

#include <algorithm>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>
#include <QThreadPool>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>

#include "platform/store/store.h"

namespace odv::report {

// ---- Canvas ----------------------------------------------------------------------------------

QRectF Canvas::rect(double x, double y, double w, double h) const
{
    return QRectF(m_origin.x() + x * m_scale, m_origin.y() + y * m_scale, w * m_scale, h * m_scale);
}

void Canvas::text(double x, double y, double w, double h, const QString& s, const Font& f, Qt::Alignment align, QColor color)
{
    Element e;
    e.kind = Element::Kind::Text;
    e.rect = rect(x, y, w, h);
    e.text = s;
    e.font = f;
    e.align = align | Qt::AlignTop;
    e.color = color;
    m_page.elements.push_back(std::move(e));
}

namespace {
QString trimmedRight(QString s)
{
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}
QString trimmedBoth(const QString& s)
{
    return s.trimmed();
}
} // namespace

void Canvas::field(double x, double y, double w, double h, const Picture& p, const Decimal& v, const Font& f, Qt::Alignment align)
{
    // Right-aligned numbers keep their own alignment in the box; the padding of the picture's
    // width is dropped so that proportional digits end at the box's edge.
    text(x, y, w, h, trimmedBoth(p.format(v)), f, align);
}

void Canvas::field(double x, double y, double w, double h, const Picture& p, double v, const Font& f, Qt::Alignment align)
{
    text(x, y, w, h, trimmedBoth(p.format(v)), f, align);
}

void Canvas::field(double x, double y, double w, double h, const Picture& p, const QString& v, const Font& f, Qt::Alignment align)
{
    text(x, y, w, h, trimmedRight(p.formatText(v)), f, align);
}

void Canvas::date(double x, double y, double w, double h, const Picture& p, DayNumber d, const Font& f, Qt::Alignment align)
{
    text(x, y, w, h, trimmedRight(p.formatDate(d)), f, align);
}

void Canvas::time(double x, double y, double w, double h, const Picture& p, TimeOfDay t, const Font& f, Qt::Alignment align)
{
    text(x, y, w, h, trimmedRight(p.formatTime(t)), f, align);
}

void Canvas::figureRow(double y, double h, const std::vector<Figure>& figures, const Font& f, double from, double gap,
                       double unitsPerInch)
{
    // Where each figure may begin at the farthest: after the last figure before it (plus the
    // gap), or where the row begins.
    std::vector<double> free(figures.size()), width(figures.size());
    double next = from;
    double scale = 1;
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figure& g = figures[i];
        free[i] = next;
        if (g.text.isEmpty()) continue;   // an empty box leaves its room to the next figure
        const double room = g.x + g.w - next;
        width[i] = textAdvance(g.text, f, unitsPerInch);
        if (width[i] > room) scale = std::min(scale, room > 0 ? room / width[i] : 0.0);
        next = g.x + g.w + gap;
    }
    Font font = f;
    // A little under the exact ratio, so rounding in the printer's metrics never cuts a digit.
    if (scale < 1) font.points = std::max(f.points * scale * 0.98, 1.0);
    const double shrunk = font.points / f.points;
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figure& g = figures[i];
        if (g.text.isEmpty()) continue;
        const double right = g.x + g.w;
        // The figure's own box, or as much more to its left as the figure needs and may take.
        const double left = std::max(free[i], std::min(g.x, right - width[i] * shrunk));
        text(left, y, right - left, h, g.text, font, Qt::AlignRight);
    }
}

void Canvas::line(double x1, double y1, double x2, double y2, double pen)
{
    Element e;
    e.kind = Element::Kind::Line;
    e.rect = QRectF(QPointF(m_origin.x() + x1 * m_scale, m_origin.y() + y1 * m_scale),
                    QPointF(m_origin.x() + x2 * m_scale, m_origin.y() + y2 * m_scale));
    e.pen = pen * m_scale;
    m_page.elements.push_back(std::move(e));
}

void Canvas::box(double x, double y, double w, double h, double pen)
{
    Element e;
    e.kind = Element::Kind::Box;
    e.rect = rect(x, y, w, h);
    e.pen = pen * m_scale;
    m_page.elements.push_back(std::move(e));
}

void Canvas::image(double x, double y, double w, double h, const QString& file)
{
    Element e;
    e.kind = Element::Kind::Image;
    e.rect = rect(x, y, w, h);
    e.text = file;
    m_page.elements.push_back(std::move(e));
}

// ---- CursorSource ----------------------------------------------------------------------------

CursorSource::CursorSource(store::Table& table, int key, std::function<bool()> accept, std::function<void()> join)
    : m_table(table), m_accept(std::move(accept)), m_join(std::move(join))
{
    m_use = std::make_unique<store::TableUse>(table);
    if (!m_use->ok()) {
        m_error = table.lastError().isEmpty() ? QStringLiteral("%1 se ne može otvoriti.").arg(table.label()) : table.lastError();
        return;
    }
    m_cursor = std::make_unique<store::Cursor>(table, key);
    m_cursor->setStart();
    m_total = table.records();
}

CursorSource::~CursorSource()
{
    letGo();
}

void CursorSource::readTogether(std::vector<store::Table*> joined)
{
    // The table's own rows come a cursor's page to a statement already, and no lock of its file
    // may be held from one page to the next (another program saves between them).
    joined.erase(std::remove(joined.begin(), joined.end(), &m_table), joined.end());
    m_stretches.setFiles(std::move(joined));
}

ReadStretches::~ReadStretches()
{
    letGo();
}

void ReadStretches::setFiles(std::vector<store::Table*> files)
{
    letGo();
    m_files.clear();
    for (store::Table* t : files)
        if (t && std::find(m_files.begin(), m_files.end(), t) == m_files.end()) m_files.push_back(t);
}

void ReadStretches::beforeRow()
{
    // About a cursor's page of rows a stretch, also when the rows read are turned away.
    constexpr int kStretch = 256;
    if (m_files.empty()) return;
    if (m_held.empty() || m_rows >= kStretch) {
        letGo();
        for (store::Table* t : m_files) m_held.push_back(std::make_unique<store::ReadTogether>(*t));
    }
    ++m_rows;
}

void ReadStretches::letGo()
{
    // Last taken, first given back: the messages each held are said in the order raised.
    while (!m_held.empty()) m_held.pop_back();
    m_rows = 0;
}

RecordSource::Read CursorSource::next()
{
    if (!m_cursor) return Read::Error;
    for (;;) {
        m_stretches.beforeRow();
        const store::Status s = m_cursor->next();
        if (s == store::Status::NotFound) {
            letGo();
            return Read::End;
        }
        if (s != store::Status::Ok) {
            letGo();
            m_error = m_table.lastError().isEmpty() ? QString::fromLatin1(store::statusName(s)) : m_table.lastError();
            return Read::Error;
        }
        ++m_read;
        if (m_accept && !m_accept()) continue;
        if (m_join) m_join();
        return Read::Record;
    }
}

double CursorSource::progress() const
{
    if (m_total <= 0) return -1;
    return std::min(1.0, double(m_read) / double(m_total));
}

// ---- PageStore -------------------------------------------------------------------------------

namespace {

constexpr size_t kCachedPages = 8;
// Texts kept by number for the whole store: a list's names, dates and common amounts recur on
// every page. A text is numbered when it is met a second time (a running number or an amount
// met once costs no room in the table), and past this many the rest are written where they
// stand, so the table stays small however long the report.
constexpr size_t kMaxTexts = 1 << 14;
constexpr qsizetype kMaxTextLength = 64;
// Texts met once, which a second meeting numbers; forgotten when this many.
constexpr qsizetype kMaxTextsMetOnce = 1 << 13;
constexpr size_t kMaxFonts = 1024;

bool sameFont(const Font& a, const Font& b)
{
    return a.points == b.points && a.bold == b.bold && a.italic == b.italic && a.family == b.family;
}

// What an element says beside its kind and rectangle; left out, it is as in the element before
// it on the same page (the font, the alignment) or the default (black, a thin rule).
enum : quint8 {
    KindMask = 0x03,
    HasFont = 0x04,
    HasAlign = 0x08,
    HasColor = 0x10,
    HasPen = 0x20,
    HasText = 0x40,
};

void putVarint(std::string& out, quint64 v)
{
    while (v >= 0x80) {
        out.push_back(char(quint8(v) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

quint64 zigzag(qint64 v)
{
    return (quint64(v) << 1) ^ quint64(v >> 63);
}

qint64 unzigzag(quint64 v)
{
    return qint64(v >> 1) ^ -qint64(v & 1);
}

// A position or size: most are whole thousandths of a unit and take a few bytes as such; any
// other value is kept as it is, so a page comes back exactly as it was laid out.
void putNumber(std::string& out, double v)
{
    const double scaled = v * 1000;
    if (std::abs(scaled) < 1e15) {
        const qint64 n = qint64(std::llround(scaled));
        if (double(n) / 1000 == v) {
            putVarint(out, zigzag(n) << 1);
            return;
        }
    }
    putVarint(out, 1);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putBytes(std::string& out, const QByteArray& b)
{
    putVarint(out, quint64(b.size()));
    out.append(b.constData(), size_t(b.size()));
}

// Reads a page's bytes; false at the first thing out of place (a damaged scratch file).
class Reader {
public:
    Reader(const char* p, const char* end) : m_p(p), m_end(end) {}
    bool varint(quint64& v)
    {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_p == m_end) return false;
            const quint8 b = quint8(*m_p++);
            v |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool byte(quint8& b)
    {
        if (m_p == m_end) return false;
        b = quint8(*m_p++);
        return true;
    }
    bool raw(void* to, size_t n)
    {
        if (size_t(m_end - m_p) < n) return false;
        std::memcpy(to, m_p, n);
        m_p += n;
        return true;
    }
    bool number(double& v)
    {
        quint64 tagged = 0;
        if (!varint(tagged)) return false;
        if (tagged & 1) return tagged == 1 && raw(&v, sizeof v);
        v = double(unzigzag(tagged >> 1)) / 1000;
        return true;
    }
    bool utf8(QString& s)
    {
        quint64 n = 0;
        if (!varint(n) || n > quint64(m_end - m_p)) return false;
        s = QString::fromUtf8(m_p, qsizetype(n));
        m_p += n;
        return true;
    }
    bool atEnd() const { return m_p == m_end; }

private:
    const char* m_p;
    const char* m_end;
};

} // namespace

struct PageStore::Impl {
    QTemporaryFile file;
    // A page is put together here and written to the file in one piece: written item by item,
    // the file's own buffering cost more than the rest of the report.
    std::string scratch;
    QByteArray readBack;
    qint64 end = 0;   // where the next page goes
    bool open = false;
    // The texts and fonts numbered so far (each written out once, where it first appears).
    QHash<QString, quint32> textIds;
    std::vector<QString> texts;
    QSet<QString> metOnce;
    std::vector<Font> fonts;
    mutable std::map<int, Page> cache;
    mutable std::deque<int> order;

    void putText(std::string& out, const QString& text)
    {
        // Even: a text numbered before; odd: the text itself (numbered now if there is room).
        if (const auto it = textIds.constFind(text); it != textIds.constEnd()) {
            putVarint(out, quint64(it.value()) << 1);
            return;
        }
        const QByteArray utf8 = text.toUtf8();
        putVarint(out, (quint64(utf8.size()) << 1) | 1);
        out.append(utf8.constData(), size_t(utf8.size()));
        if (texts.size() >= kMaxTexts || text.size() > kMaxTextLength) return;
        if (metOnce.remove(text)) {
            textIds.insert(text, quint32(texts.size()));
            texts.push_back(text);
            return;
        }
        if (metOnce.size() >= kMaxTextsMetOnce) metOnce.clear();
        metOnce.insert(text);
    }
    // A value written by number (even: the table's entry) or in place (odd; `inPlace` reads it,
    // given what the varint holds beside the flag).
    template <class T, class InPlace>
    static bool getNumbered(Reader& in, const std::vector<T>& table, T& out, InPlace inPlace)
    {
        quint64 v = 0;
        if (!in.varint(v)) return false;
        if (v & 1) return inPlace(v >> 1);
        if ((v >> 1) >= table.size()) return false;
        out = table[size_t(v >> 1)];
        return true;
    }
    bool getText(Reader& in, QString& text) const
    {
        return getNumbered(in, texts, text, [&](quint64 length) {
            if (length > quint64(std::numeric_limits<qsizetype>::max())) return false;
            QByteArray bytes(qsizetype(length), Qt::Uninitialized);
            if (!in.raw(bytes.data(), size_t(bytes.size()))) return false;
            text = QString::fromUtf8(bytes);
            return true;
        });
    }
    // The font's number (even), or (odd) the font itself when the table is full.
    void putFont(std::string& out, const Font& f)
    {
        size_t k = 0;
        while (k < fonts.size() && !sameFont(fonts[k], f)) ++k;
        if (k == fonts.size() && fonts.size() < kMaxFonts) fonts.push_back(f);
        if (k < fonts.size()) {
            putVarint(out, quint64(k) << 1);
            return;
        }
        putVarint(out, 1);
        putBytes(out, f.family.toUtf8());
        putNumber(out, f.points);
        out.push_back(char((f.bold ? 1 : 0) | (f.italic ? 2 : 0)));
    }
    bool getFont(Reader& in, Font& f) const
    {
        return getNumbered(in, fonts, f, [&](quint64 extra) {
            quint8 style = 0;
            if (extra != 0 || !in.utf8(f.family) || !in.number(f.points) || !in.byte(style)) return false;
            f.bold = style & 1;
            f.italic = style & 2;
            return true;
        });
    }

    void writePage(std::string& out, const Page& p)
    {
        putVarint(out, zigzag(p.number));
        putVarint(out, p.elements.size());
        const Element plain;
        const Font* font = &plain.font;
        Qt::Alignment align = plain.align;
        for (const Element& e : p.elements) {
            quint8 flags = quint8(e.kind) & KindMask;
            const bool hasText = !e.text.isEmpty();
            const bool newFont = e.kind == Element::Kind::Text && !sameFont(e.font, *font);
            if (hasText) flags |= HasText;
            if (newFont) flags |= HasFont;
            if (e.align != align) flags |= HasAlign;
            if (e.color != plain.color) flags |= HasColor;
            if (e.pen != 0) flags |= HasPen;
            out.push_back(char(flags));
            putNumber(out, e.rect.x());
            putNumber(out, e.rect.y());
            putNumber(out, e.rect.width());
            putNumber(out, e.rect.height());
            if (hasText) putText(out, e.text);
            if (newFont) {
                putFont(out, e.font);
                font = &e.font;
            }
            if (flags & HasAlign) {
                putVarint(out, quint32(e.align.toInt()));
                align = e.align;
            }
            if (flags & HasColor) {
                const quint64 rgba = e.color.rgba64();
                out.append(reinterpret_cast<const char*>(&rgba), sizeof rgba);
            }
            if (flags & HasPen) putNumber(out, e.pen);
        }
    }

    bool readPage(Reader& in, Page& p) const
    {
        quint64 number = 0, n = 0;
        if (!in.varint(number) || !in.varint(n)) return false;
        p.number = int(unzigzag(number));
        p.elements.clear();
        // A damaged count must not reserve gigabytes: the vector grows past this as it reads.
        p.elements.reserve(size_t(std::min<quint64>(n, 4096)));
        Font font;
        Qt::Alignment align = Element().align;
        for (quint64 i = 0; i < n; ++i) {
            Element e;
            quint8 flags = 0;
            double x = 0, y = 0, w = 0, h = 0;
            if (!in.byte(flags) || !in.number(x) || !in.number(y) || !in.number(w) || !in.number(h)) return false;
            e.kind = Element::Kind(flags & KindMask);
            e.rect = QRectF(x, y, w, h);
            if ((flags & HasText) && !getText(in, e.text)) return false;
            if ((flags & HasFont) && !getFont(in, font)) return false;
            if (e.kind == Element::Kind::Text) e.font = font;
            if (flags & HasAlign) {
                quint64 a = 0;
                if (!in.varint(a) || a > 0xFFFFFFFFu) return false;
                align = Qt::Alignment(int(quint32(a)));
            }
            e.align = align;
            if (flags & HasColor) {
                quint64 rgba = 0;
                if (!in.raw(&rgba, sizeof rgba)) return false;
                e.color = QColor::fromRgba64(QRgba64::fromRgba64(rgba));
            }
            if ((flags & HasPen) && !in.number(e.pen)) return false;
            p.elements.push_back(std::move(e));
        }
        return in.atEnd();
    }
};

PageStore::PageStore() : d(std::make_unique<Impl>())
{
    d->open = d->file.open();
    if (!d->open) m_error = QStringLiteral("Privremena datoteka izveštaja se ne može napraviti.");
}

PageStore::~PageStore()
{
    // A long report's scratch file is large, and the file system takes a while to free it: it
    // is removed on a worker, so closing the preview does not hold up the program. The thread
    // pool is waited for when the program ends.
    if (!d->open) return;
    const QString path = d->file.fileName();
    d->file.setAutoRemove(false);
    d->file.close();
    QThreadPool::globalInstance()->start([path] { QFile::remove(path); });
}

QString PageStore::path() const
{
    return d->open ? d->file.fileName() : QString();
}

qint64 PageStore::bytes() const
{
    return d->end;
}

bool PageStore::addPage(Page&& page)
{
    if (!d->open) return false;
    d->scratch.clear();
    d->writePage(d->scratch, page);
    const qint64 size = qint64(d->scratch.size());
    // The page goes into the file at once, so a write that fails (a full disk) fails this page:
    // left in the file's buffer, it would fail later and unseen (a seek clears the file's error),
    // and the preview would show pages that were never kept.
    if ((d->file.pos() != d->end && !d->file.seek(d->end)) || d->file.write(d->scratch.data(), size) != size ||
        !d->file.flush()) {
        m_error = QStringLiteral("Privremena datoteka izveštaja se ne može upisati.");
        return false;
    }
    m_offsets.push_back(d->end);
    d->end += size;
    return true;
}

bool PageStore::finish()
{
    if (!d->open) return false;
    if (!d->file.flush()) {
        m_error = QStringLiteral("Privremena datoteka izveštaja se ne može upisati.");
        return false;
    }
    return true;
}

Page PageStore::page(int i) const
{
    Page p;
    if (!readBack(i, p)) return Page{};
    return p;
}

bool PageStore::readBack(int i, Page& p) const
{
    auto it = d->cache.find(i);
    if (it != d->cache.end()) {
        p = it->second;
        return true;
    }
    p = Page{};
    if (i < 0 || i >= count() || !d->open) return false;
    const qint64 from = m_offsets[size_t(i)];
    const qint64 to = size_t(i) + 1 < m_offsets.size() ? m_offsets[size_t(i) + 1] : d->end;
    d->readBack.resize(to - from);
    if (!d->file.seek(from) || d->file.read(d->readBack.data(), to - from) != to - from) return false;
    Reader in(d->readBack.constData(), d->readBack.constData() + d->readBack.size());
    if (!d->readPage(in, p)) {
        p = Page{};
        return false;
    }
    d->cache[i] = p;
    d->order.push_back(i);
    if (d->order.size() > kCachedPages) {
        d->cache.erase(d->order.front());
        d->order.pop_front();
    }
    return true;
}

// ---- ReportEngine ----------------------------------------------------------------------------

ReportEngine::ReportEngine(const ReportLayout& layout, RecordSource& source, PageSink& sink)
    : m_layout(layout), m_source(source), m_sink(sink)
{
    m_run.m_totals.assign(layout.sums.size(), Decimal());
    m_run.m_groupSums.assign(layout.groups.size(), std::vector<Decimal>(layout.sums.size(), Decimal()));
    m_run.m_keys.assign(layout.groups.size(), QString());
}

bool ReportEngine::fail(const QString& text)
{
    m_state = State::Failed;
    m_error = text;
    m_page.reset();
    return false;
}

void ReportEngine::beginPage()
{
    m_page.emplace();
    // Pages of a report are much alike: room for as many elements as the last one had.
    m_page->elements.reserve(m_lastElements);
    m_page->number = ++m_run.m_page;
    m_y = m_layout.body.top();
    if (m_layout.pageHeader.print) {
        Canvas c(*m_page, m_layout.headerAt, m_layout.drawScale);
        m_layout.pageHeader.print(c, m_run);
    }
}

bool ReportEngine::endPage()
{
    if (!m_page) return true;
    if (m_layout.pageFooter.print) {
        Canvas c(*m_page, m_layout.footerAt, m_layout.drawScale);
        m_layout.pageFooter.print(c, m_run);
    }
    m_lastElements = m_page->elements.size();
    Page done = std::move(*m_page);
    m_page.reset();
    if (!m_sink.addPage(std::move(done))) return fail(m_sink.error());
    ++m_pagesOut;
    return true;
}

bool ReportEngine::place(const Band& band, const std::function<void()>& onPage)
{
    if (!band) {
        if (onPage) onPage();
        return true;
    }
    if (m_breakBeforeNext && m_page) {
        m_breakBeforeNext = false;
        if (!endPage()) return false;
    }
    m_breakBeforeNext = false;
    if (!m_page) beginPage();
    // A band that does not fit goes to the next page, unless the page has no band yet (a band
    // taller than the body prints, cut, rather than making empty pages for ever).
    if (m_y + band.height > m_layout.body.bottom() + 1e-9 && m_y > m_layout.body.top()) {
        if (!endPage()) return false;
        beginPage();
    }
    if (onPage) onPage();
    if (band.print) {
        Canvas c(*m_page, QPointF(m_layout.body.left(), m_y), m_layout.drawScale);
        band.print(c, m_run);
    }
    m_y += band.height;
    return true;
}

bool ReportEngine::printGroupFooters(size_t fromLevel)
{
    for (size_t l = m_layout.groups.size(); l-- > fromLevel;) {
        if (!place(m_layout.groups[l].footer)) return false;
        std::fill(m_run.m_groupSums[l].begin(), m_run.m_groupSums[l].end(), Decimal());
        if (m_layout.groups[l].newPageAfter) m_breakBeforeNext = true;
    }
    return true;
}

bool ReportEngine::printGroupHeaders(size_t fromLevel)
{
    for (size_t l = fromLevel; l < m_layout.groups.size(); ++l)
        if (!place(m_layout.groups[l].header)) return false;
    return true;
}

ReportEngine::State ReportEngine::step(int records)
{
    for (int i = 0; i < records && m_state == State::Running; ++i) {
        const RecordSource::Read r = m_source.next();
        if (r == RecordSource::Read::Error) {
            fail(m_source.error().isEmpty() ? QStringLiteral("Greška pri čitanju podataka.") : m_source.error());
            break;
        }
        if (r == RecordSource::Read::End) {
            if (m_run.m_records > 0) {
                if (!printGroupFooters(0)) break;
                m_breakBeforeNext = false;
                if (!place(m_layout.totals)) break;
                if (!endPage()) break;
            }
            if (!m_sink.finish()) {
                fail(m_sink.error());
                break;
            }
            m_state = State::Done;
            break;
        }
        // A record: group breaks first, then the sums, then the detail. The keys' and the
        // amounts' buffers are the engine's, so a record costs no allocation of its own.
        std::vector<QString>& keys = m_keysRead;
        keys.clear();
        for (const Group& g : m_layout.groups) keys.push_back(g.key ? g.key() : QString());
        const bool first = m_run.m_records == 0;
        ++m_run.m_records;
        size_t changed = m_layout.groups.size();
        if (first) {
            changed = 0;
        } else {
            for (size_t l = 0; l < keys.size(); ++l)
                if (keys[l] != m_run.m_keys[l]) {
                    changed = l;
                    break;
                }
            if (changed < keys.size() && !printGroupFooters(changed)) break;
        }
        for (size_t l = changed; l < keys.size(); ++l) m_run.m_keys[l] = keys[l];
        if (changed < keys.size() && !printGroupHeaders(changed)) break;
        // The record's amounts are read now, while it stands in the buffers, and counted once
        // the detail has its page: a page footer's running sums end with the page's last line.
        std::vector<Decimal>& values = m_valuesRead;
        values.clear();
        for (const auto& sum : m_layout.sums) values.push_back(sum());
        const auto count = [this, &values] {
            for (size_t s = 0; s < values.size(); ++s) {
                m_run.m_totals[s] += values[s];
                for (auto& g : m_run.m_groupSums) g[s] += values[s];
            }
        };
        if (!place(m_layout.detail, count)) break;
    }
    // No read lock waits with the report between its steps (a preview showing its first pages).
    m_source.pause();
    return m_state;
}

ReportEngine::State ReportEngine::runToEnd()
{
    while (step(1000) == State::Running) {
    }
    return m_state;
}

Rendered render(const ReportLayout& layout, RecordSource& source)
{
    PageList list;
    ReportEngine engine(layout, source, list);
    Rendered r;
    r.state = engine.runToEnd();
    r.records = engine.records();
    r.error = engine.error();
    r.pages = std::move(list.pages);
    return r;
}

} // namespace odv::report
