#include "stock/cards/turnoverbook.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "core/tables/tables.h"
#include "platform/types/decimal.h"

namespace odv::stock {

using store::Cursor;
using store::Status;
using store::Table;
using store::Transaction;

namespace {

// The longest description the field takes (CSTRING(101)).
constexpr int kOpisLength = 100;
// Places kept of a crop's price (a REAL) when it enters the exact product.
constexpr int kPricePlaces = 6;

// Opens a table for the build and closes it again when the build ends, unless it was open already.
class Use {
public:
    explicit Use(Table& t) : m_table(t) { m_ok = t.open(); }
    ~Use() { if (m_ok) m_table.close(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    bool ok() const { return m_ok; }
private:
    Table& m_table;
    bool m_ok = false;
};

QString weighingNumber(int32_t broj)
{
    // Five digits at least; a longer number is written whole rather than cut.
    return QString::asprintf("%05d", broj);
}

// The crop's name and price, blank and 0 when the code has no row.
void lookUpCrop(Table& kul, const QString& code, QString& name, double& price)
{
    kul.clearBuffer();
    rec<Kulture>(kul).SH_KUL = code;
    if (kul.get(KUL_BySh_Kul) == Status::Ok) {
        name = rec<Kulture>(kul).NAZIV;
        price = rec<Kulture>(kul).CENA;
    } else {
        name.clear();
        price = 0;
    }
}

// The partner's name and place, blank when the code has no row.
void lookUpPartner(Table& kom, const QString& code, QString& name, QString& place)
{
    kom.clearBuffer();
    rec<Komit>(kom).SH_KOM = code;
    if (kom.get(KOM_BySh_Kom) == Status::Ok) {
        name = rec<Komit>(kom).NAZIV;
        place = rec<Komit>(kom).MESTO;
    } else {
        name.clear();
        place.clear();
    }
}

QString trimmedRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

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
    TurnoverBookResult result;
    Table& tkn = session.table(tables().TKN);
    if (bookPath.isEmpty() || (tkn.isOpen() && tkn.fileName() != bookPath)) {
        result.status = Status::Error;
        return result;
    }
    const bool wasOpen = tkn.isOpen();
    if (!wasOpen) {
        // A new book starts from an empty file, whatever a file of that name held.
        tkn.setFileName(bookPath);
        tkn.removeFile();
    }

    Table& odv = session.table(tables().ODV);
    Table& kul = session.table(tables().KUL);
    Table& kom = session.table(tables().KOM);
    Use useBook(tkn);
    Use useWeighings(odv);
    Use useCrops(kul);
    Use usePartners(kom);
    if (!useBook.ok() || !useWeighings.ok() || !useCrops.ok() || !usePartners.ok()) {
        result.status = Status::Error;
        return result;
    }

    // Buffered: every line in one transaction, written out once at the end.
    Transaction tx(tkn, session.options().openWaitMs);
    if (!tx.started()) {
        result.status = Status::Busy;
        return result;
    }
    if (wasOpen) {
        const Status s = emptyBook(tkn);
        if (s != Status::Ok) {
            result.status = s;
            return result;
        }
    }

    if (progress) {
        progress->total = odv.records();
        progress->done = 0;
    }

    Odvage& w = rec<Odvage>(odv);
    TKnjiga& line = rec<TKnjiga>(tkn);
    odv.clearBuffer();
    w.DATUM = from;
    Cursor weighings(odv, ODV_ByDatum);
    weighings.setFrom();

    QString cropName, partnerName, partnerPlace;
    double price = 0;
    int counter = 0;
    for (;;) {
        const Status s = weighings.next();
        if (s != Status::Ok) {
            result.readError = s != Status::NotFound;
            break;
        }
        if (w.DATUM > to) break;
        if (progress) ++progress->done;
        if (w.JUSNETO.isZero()) continue;

        lookUpCrop(kul, w.SH_KUL, cropName, price);
        lookUpPartner(kom, w.DOVEZAO, partnerName, partnerPlace);

        tkn.clearBuffer();
        line.RB = ++counter;
        line.DATUM = w.DATUM;
        line.OPIS = (weighingNumber(w.BROJ) + QLatin1Char('-') + trimmedRight(cropName) + QLatin1Char(',') +
                     trimmedRight(partnerName) + QLatin1Char(',') + trimmedRight(partnerPlace))
                        .left(kOpisLength);

        // Exact product; only the line's amount is converted to the REAL field.
        Decimal value = w.JUSNETO * Decimal::fromDouble(price, kPricePlaces);
        const double amount = value.overflowed() ? w.JUSNETO.toDouble() * price : value.toDouble();
        if (isIntake(w.DP)) {
            line.ZADUZENJE = amount;
            line.RAZDUZENJE = 0;
        } else {
            line.ZADUZENJE = 0;
            line.RAZDUZENJE = amount;
        }
        if (tkn.add(false) != Status::Ok) ++result.lostLines;
    }
    result.lines = counter;

    if (!tx.commit()) {
        result.status = Status::Error;
        result.lostLines = counter;
    }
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
    QFile::remove(p + QStringLiteral("-journal"));
    return !QFile::exists(p) || QFile::remove(p);
}

} // namespace odv::stock
