#include "stock/cards/turnoverbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <iterator>
#include <map>
#include <optional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/types/decimal.h"

namespace odv::stock {

using store::Cursor;
using store::Status;
using store::Table;
using store::TableUse;
using store::Transaction;

namespace {

// The longest description the field takes (CSTRING(101)).
constexpr int kOpisLength = 100;
// Places kept of a crop's price (a REAL) when it enters the exact product.
constexpr int kPricePlaces = 6;
// ODV:STATUS of an order item booked without weighing (its quantity as gross, tare 0).
constexpr uint8_t kOrderItem = 2;

// Appends the number with five digits at least, a minus sign taking one of the five (as "%05d"
// writes it); a longer number is written whole rather than cut.
void appendWeighingNumber(QString& out, int32_t broj)
{
    char16_t text[12];  // filled from the end: sign, padding and up to ten digits
    char16_t* p = std::end(text);
    uint32_t v = broj < 0 ? 0u - static_cast<uint32_t>(broj) : static_cast<uint32_t>(broj);
    do {
        *--p = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (std::end(text) - p < (broj < 0 ? 4 : 5)) *--p = u'0';
    if (broj < 0) *--p = u'-';
    out.append(reinterpret_cast<const QChar*>(p), std::end(text) - p);
}

QString trimmedRight(const QString& s);

// Codes as the keys compare them: letter case and trailing blanks ignored.
QString keyOf(const QString& code)
{
    return trimmedRight(code).toUpper();
}

// What a line takes from the crop's row, made once per crop.
struct Crop {
    QString name;     // trailing blanks dropped
    double price = 0;
    Decimal exactPrice;  // the price as it enters the exact product
};

// What a line takes from the partner's row, made once per partner: ",<name>,<place>", trailing
// blanks dropped from both.
struct Partner {
    QString text;
};

// The rows the build has looked up, kept for the rest of the build: a year's book names a few
// crops and partners thousands of times, and each read of the file costs a lock round. Found by
// the code as spelled first, so a line neither folds nor copies it; spellings that compare equal
// share one entry.
class Lookups {
public:
    Lookups(Table& kul, Table& kom) : m_kul(kul), m_kom(kom) {}

    // The crop's name and price, blank and 0 when the code has no row.
    const Crop& crop(const QString& code)
    {
        if (const Crop* c = m_cropBySpelling.value(code)) return *c;
        const QString key = keyOf(code);
        auto it = m_crops.find(key);
        if (it == m_crops.end()) {
            Crop c;
            m_kul.clearBuffer();
            rec<Kulture>(m_kul).SH_KUL = code;
            if (m_kul.get(KUL_BySh_Kul) == Status::Ok) {
                c.name = trimmedRight(rec<Kulture>(m_kul).NAZIV);
                c.price = rec<Kulture>(m_kul).CENA;
            }
            c.exactPrice = Decimal::fromDouble(c.price, kPricePlaces);
            it = m_crops.emplace(key, std::move(c)).first;
        }
        m_cropBySpelling.insert(code, &it->second);
        return it->second;
    }

    // The partner's name and place, blank when the code has no row.
    const Partner& partner(const QString& code)
    {
        if (const Partner* p = m_partnerBySpelling.value(code)) return *p;
        const QString key = keyOf(code);
        auto it = m_partners.find(key);
        if (it == m_partners.end()) {
            QString name, place;
            m_kom.clearBuffer();
            rec<Komit>(m_kom).SH_KOM = code;
            if (m_kom.get(KOM_BySh_Kom) == Status::Ok) {
                name = rec<Komit>(m_kom).NAZIV;
                place = rec<Komit>(m_kom).MESTO;
            }
            Partner p{QLatin1Char(',') + trimmedRight(name) + QLatin1Char(',') + trimmedRight(place)};
            it = m_partners.emplace(key, std::move(p)).first;
        }
        m_partnerBySpelling.insert(code, &it->second);
        return it->second;
    }

private:
    Table& m_kul;
    Table& m_kom;
    // Entries never move once made (node-based maps), so the spellings point at them.
    std::map<QString, Crop> m_crops;
    std::map<QString, Partner> m_partners;
    QHash<QString, const Crop*> m_cropBySpelling;
    QHash<QString, const Partner*> m_partnerBySpelling;
};

QString trimmedRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

// Gives the memory the build freed back to the system when the build ends. While the book is
// written its file's page cache may grow to 32 MB, and the allocator keeps what is freed for the
// thread that freed it: after a year's book the window (and its print, which holds one page at a
// time) stayed that much larger for as long as it ran, a small book's far less.
struct ReleaseFreedMemory {
    ~ReleaseFreedMemory()
    {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }
};

// Empties a book that is already open (a caller that opened the file before the build).
Status emptyBook(Table& tkn)
{
    Cursor c(tkn, TKN_Po_RB);
    c.setStart();
    Status s;
    while ((s = c.next()) == Status::Ok) {
        const Status e = tkn.erase();
        if (e != Status::Ok) return e;
    }
    return s == Status::NotFound ? Status::Ok : s;
}

} // namespace

QString turnoverBookName(DayNumber day, TimeOfDay time, int random)
{
    const auto digits = [](int64_t v, int width) {
        return QString::number(v).rightJustified(width, QLatin1Char('0'));
    };
    return QStringLiteral("zzz_tmptk_") + digits(day, 5) + digits(time, 7) + digits(random, 3);
}

QString newTurnoverBookName(const QString& scratchFolder)
{
    const QDir dir(scratchFolder);
    const DayNumber day = today();
    const TimeOfDay time = now();
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int random = QRandomGenerator::global()->bounded(1, 1000);
        const QString path = dir.filePath(turnoverBookName(day, time, random));
        if (!QFile::exists(path) && !QFile::exists(path + QStringLiteral(".TPS"))) return path;
    }
    return QString();
}

TurnoverBookResult buildTurnoverBook(store::Session& session, const QString& bookPath, DayNumber from,
                                     DayNumber to, TurnoverBookProgress* progress)
{
    // Declared first, so it runs last: after the book's transaction and the tables the build
    // opened are closed, with their caches.
    const ReleaseFreedMemory release;
    TurnoverBookResult result;
    // The build may run on a worker: what the table layer raises is collected, not shown.
    MessageCapture capture;
    const auto fail = [&](Status status, const QString& file, const QString& driverText, const QString& fallback) {
        result.status = status;
        result.error = failureText(file, capture, driverText, fallback);
        return result;
    };
    Table& tkn = session.table(tables().TKN);
    if (bookPath.isEmpty()) return fail(Status::Error, QString(), QString(), QStringLiteral("nema slobodnog imena za knjigu"));
    if (tkn.isOpen() && tkn.fileName() != bookPath)
        return fail(Status::Error, bookPath, QString(), QStringLiteral("druga knjiga je već otvorena"));
    const bool wasOpen = tkn.isOpen();
    if (!wasOpen) {
        // A book that cannot be made is the window's to report; the table layer would take a
        // failed create for a fatal error and end the program.
        const QString folderPath = QFileInfo(session.resolve(bookPath)).absolutePath();
        const QFileInfo folder(folderPath);
        if (!folder.isDir()) return fail(Status::Error, folderPath, QString(), QStringLiteral("folder ne postoji"));
        if (!folder.isWritable()) return fail(Status::Error, folderPath, QString(), QStringLiteral("u folder ne može da se piše"));
        // What builds killed before their end left behind (never the tables of a live program):
        // the scratch folder's work files, the books' and the stock builds'.
        store::removeAbandonedWorkFiles(folderPath, QStringLiteral("(TMPV[ZVPK]|zzz_tmptk_)\\d{15}\\.TPS"));
        // A new book starts from an empty file, whatever a file of that name held.
        tkn.setFileName(bookPath);
        tkn.removeFile();
    }

    Table& odv = session.table(tables().ODV);
    Table& kul = session.table(tables().KUL);
    Table& kom = session.table(tables().KOM);
    const QString cannotOpen = QStringLiteral("ne može da se otvori");
    TableUse useBook(tkn);
    if (!useBook.ok()) return fail(Status::Error, tkn.path(), tkn.lastError(), cannotOpen);
    TableUse useWeighings(odv);
    if (!useWeighings.ok()) return fail(Status::Error, odv.path(), odv.lastError(), cannotOpen);
    TableUse useCrops(kul);
    if (!useCrops.ok()) return fail(Status::Error, kul.path(), kul.lastError(), cannotOpen);
    TableUse usePartners(kom);
    if (!usePartners.ok()) return fail(Status::Error, kom.path(), kom.lastError(), cannotOpen);

    Odvage& w = rec<Odvage>(odv);
    TKnjiga& line = rec<TKnjiga>(tkn);
    Lookups lookups(kul, kom);
    // Buffered: every line in one transaction, written out once at the end. When another program
    // commits to the weighings while they are read, the lines are dropped and the weighings read
    // again from the start: a weighing moved meanwhile would be booked twice or not at all.
    std::optional<Transaction> tx;
    int counter = 0;
    bool refused = false;   // a line was refused (result.error says which); nothing is kept
    const Status read = store::readOneMoment({&odv}, [&] {
        tx.reset();
        tx.emplace(tkn, session.options().openWaitMs);
        if (!tx->started()) {
            fail(Status::Busy, tkn.path(), tkn.lastError(), QStringLiteral("knjiga je zauzeta"));
            return Status::Busy;
        }
        if (wasOpen) {
            const Status s = emptyBook(tkn);
            if (s != Status::Ok) {
                fail(s, tkn.path(), tkn.lastError(), QStringLiteral("stari redovi ne mogu da se obrišu"));
                return s;
            }
        }
        if (progress) {
            progress->total = odv.records();
            progress->done = 0;
        }
        odv.clearBuffer();
        w.DATUM = from;
        Cursor weighings(odv, ODV_ByDatum);
        weighings.setProjection(store::Projection(
            odv.decl(), {"BROJ", "DATUM", "SH_KUL", "DP", "DOVEZAO", "JUSNETO", "BRUTO", "TARA", "STATUS"}));
        weighings.setFrom();
        counter = 0;
        for (;;) {
            if (progress && progress->cancel) {
                result.cancelled = true;
                return Status::NotFound;
            }
            const Status s = weighings.next();
            if (s != Status::Ok) {
                result.readError = s != Status::NotFound;
                return result.readError ? s : Status::Ok;
            }
            if (w.DATUM > to) return Status::Ok;
            if (progress) ++progress->done;
            if (w.JUSNETO.isZero()) continue;
            // A truck still on the yard (gross or tare not yet taken) has moved no goods: stock
            // counts nothing for it and neither does the book. An order item booked without
            // weighing has no tare by design and is a line.
            if (w.STATUS != kOrderItem && (w.BRUTO.isZero() || w.TARA.isZero())) continue;

            // The partner is the one who delivered or bought the goods, not their owner.
            const Crop& crop = lookups.crop(w.SH_KUL);
            const Partner& partner = lookups.partner(w.DOVEZAO);

            tkn.clearBuffer();
            line.RB = ++counter;
            line.DATUM = w.DATUM;
            QString opis;
            opis.reserve(12 + crop.name.size() + partner.text.size());
            appendWeighingNumber(opis, w.BROJ);
            opis.append(QLatin1Char('-'));
            opis.append(crop.name);
            opis.append(partner.text);
            if (opis.size() > kOpisLength) opis.truncate(kOpisLength);
            line.OPIS = std::move(opis);

            // Exact product; only the line's amount is converted to the REAL field.
            const Decimal value = w.JUSNETO * crop.exactPrice;
            const double amount = value.overflowed() ? w.JUSNETO.toDouble() * crop.price : value.toDouble();
            if (isIntake(w.DP)) {
                line.ZADUZENJE = amount;
                line.RAZDUZENJE = 0;
            } else {
                line.ZADUZENJE = 0;
                line.RAZDUZENJE = amount;
            }
            // A refused line would leave a gap in the numbering of a statutory book: the build
            // stops and nothing of it is written.
            if (tkn.add(false) != Status::Ok) {
                fail(Status::Error, tkn.path(), tkn.lastError(), QStringLiteral("upis odbijen"));
                result.error = QStringLiteral("red %1 (odvaga %2) ne može da se upiše: %3").arg(counter).arg(w.BROJ).arg(result.error);
                refused = true;
                return Status::Error;
            }
        }
    });
    if (read != Status::Ok && read != Status::NotFound) {
        if (tx) tx->rollback();
        // Refused, busy, or the old lines not removed: said in the result already.
        if (refused || result.status != Status::Ok) return result;
        // A weighing that cannot be read is never the end of the period, nor are weighings that
        // changed while the period was read: no book of part of it.
        return fail(Status::Error, odv.path(), odv.lastError(), QStringLiteral("could not be read to its end"));
    }
    result.lines = counter;

    if (!tx->commit()) return fail(Status::Error, tkn.path(), tkn.lastError(), QStringLiteral("redovi ne mogu da se upišu"));
    return result;
}

bool removeTurnoverBook(store::Session& session, const QString& bookPath)
{
    if (bookPath.isEmpty()) return false;
    Table& tkn = session.table(tables().TKN);
    if (tkn.fileName() == bookPath || !tkn.isOpen()) {
        tkn.setFileName(bookPath);
        return tkn.removeFile();
    }
    // The instance holds another book: delete this one's file without touching it.
    const QString p = session.resolve(bookPath);
    return store::removeWorkFile(p);
}

} // namespace odv::stock
