#include "converters/Partnerconv/partnerconv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/errors/errors.h"
#include "platform/store/store.h"
#include "platform/types/cp1250.h"

namespace odv::partnerconv {

using store::KeyKind;
using store::Status;
using store::TableBuilder;

namespace {

// Widths of the text fields after LASTUSER, in record order.
constexpr int kWidths[] = {5, 30, 30, 30, 30, 22, 30, 30, 20};

QString* textField(Nazivi& r, int i)
{
    QString* fields[] = {&r.ANALITIKA, &r.NAZIV1, &r.NAZIV2, &r.ADRESA, &r.SEDISTE,
                         &r.ZIRORACUN, &r.KONTAKT, &r.TELEFONI, &r.TEKUCI};
    return fields[i];
}

QString cut(const QString& s, int width)
{
    return cp1250::rtrim(s.left(width));
}

// The legacy fields a partner takes over, with the width it keeps of each (see toPartner()).
struct TakenField {
    int field;   // as textField() numbers them
    const char* name;
    int width;
};
constexpr TakenField kTaken[] = {{0, "ANALITIKA", 5}, {1, "NAZIV1", 25}, {3, "ADRESA", 25},
                                 {4, "SEDISTE", 20}, {5, "ZIRORACUN", 20}, {8, "TEKUCI", 20}};

// A record whose partner the partners table would refuse for a character in what it takes over
// (a control character, or a byte Windows-1250 leaves unassigned, which reads as NUL): the
// message names the legacy file's record, field, place and byte, so that it can be mended there.
// `record` is the record's number in the file, from 1; `raw` its 228 bytes.
QString refusedCharacter(const Nazivi& r, int record, const QByteArray& raw)
{
    for (const TakenField& t : kTaken) {
        Nazivi copy = r;
        const QString text = cut(*textField(copy, t.field), t.width);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            if (u >= 0x20 && u != 0x7F) continue;
            int offset = 1;
            for (int f = 0; f < t.field; ++f) offset += kWidths[f];
            const int byte = uchar(raw.at(offset + int(i)));
            // The account number names the partner, unless the character stands in it.
            const QString account = t.field == 0 ? QString() : QStringLiteral(" (šifra %1)").arg(cp1250::rtrim(r.ANALITIKA).trimmed());
            return QStringLiteral("Zapis %1%2 datoteke NAZIVI.DAT ima u polju %3, na %4. mestu, znak koji tabela "
                                  "partnera ne prima: kontrolni znak, bajt 0x%5. Nijedan partner nije prenet; "
                                  "ispravite taj zapis i pokrenite prenos ponovo.")
                .arg(record)
                .arg(account, QLatin1String(t.name))
                .arg(i + 1)
                .arg(byte, 2, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

} // namespace

store::TableDeclPtr partnersLayout()
{
    static const store::TableDeclPtr d = TableBuilder<Komit>("Komit", "KOM", "KOMIT")
                                             .string("SH_KOM", &Komit::SH_KOM, 5)
                                             .string("NAZIV", &Komit::NAZIV, 25)
                                             .string("ADRESA", &Komit::ADRESA, 25)
                                             .string("MESTO", &Komit::MESTO, 20)
                                             .string("PIB", &Komit::PIB, 20)
                                             .string("BPR", &Komit::BPR, 20)
                                             .string("RACUN", &Komit::RACUN, 20)
                                             .key("BySh_Kom", {"SH_KOM"}, KeyKind::Primary)
                                             .key("ByNaziv", {"NAZIV"}, KeyKind::Duplicates)
                                             .denyWrite()
                                             .build();
    return d;
}

QByteArray encodeLegacy(const Nazivi& r)
{
    QByteArray out;
    out.reserve(kLegacyRecordSize);
    out.append(char(r.LASTUSER));
    Nazivi copy = r;
    for (int i = 0; i < 9; ++i) {
        QByteArray b = cp1250::encode(*textField(copy, i)).left(kWidths[i]);
        b.append(QByteArray(kWidths[i] - b.size(), ' '));
        out.append(b);
    }
    return out;
}

bool decodeLegacy(const QByteArray& bytes, std::vector<Nazivi>* out)
{
    if (bytes.size() % kLegacyRecordSize != 0) return false;
    out->clear();
    out->reserve(size_t(bytes.size() / kLegacyRecordSize));
    for (qsizetype at = 0; at < bytes.size(); at += kLegacyRecordSize) {
        Nazivi r;
        r.LASTUSER = uint8_t(bytes[at]);
        qsizetype pos = at + 1;
        for (int i = 0; i < 9; ++i) {
            *textField(r, i) = cp1250::rtrim(cp1250::decode(bytes.constData() + pos, kWidths[i]));
            pos += kWidths[i];
        }
        out->push_back(std::move(r));
    }
    return true;
}

Komit toPartner(const Nazivi& r)
{
    Komit k;
    k.SH_KOM = cut(r.ANALITIKA, 5);
    k.NAZIV = cut(r.NAZIV1, 25);
    k.ADRESA = cut(r.ADRESA, 25);
    k.MESTO = cut(r.SEDISTE, 20);
    k.PIB = cut(r.ZIRORACUN, 20);
    k.BPR = QString();
    k.RACUN = cut(r.TEKUCI, 20);
    return k;
}

ImportResult importPartners(const QString& folder)
{
    ImportResult result;
    // The table layer's messages (a partner already there, among others) are not the operator's:
    // the import ends with one message of its own.
    ScopedRecorder messages;
    store::Session session(folder);

    const QString legacyPath = session.resolve(QStringLiteral("NAZIVI.DAT"));
    const QString partnersPath = session.resolve(partnersLayout()->fileName);
    // The partners table is the program's: the import adds to it and never makes a new one.
    // A failure adds nothing: the message ends naming the file it is about.
    // (Every return is of `result` itself, which the compiler builds in place.)
    auto fail = [&result](const QString& message, const QString& path) {
        result = ImportResult{};
        result.message = message + QStringLiteral("\nDatoteka: ") + QDir::toNativeSeparators(path);
    };
    if (!QFileInfo(legacyPath).isFile()) {
        fail(QStringLiteral("Error: File Not Found"), legacyPath);
        return result;
    }
    if (!QFileInfo(partnersPath).isFile()) {
        fail(QStringLiteral("Error: File Not Found"), partnersPath);
        return result;
    }
    QFile legacy(legacyPath);
    if (!legacy.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Error: Access Denied"), legacyPath);
        return result;
    }
    const QByteArray bytes = legacy.readAll();
    if (legacy.error() != QFileDevice::NoError) {
        fail(QStringLiteral("Error: ") + legacy.errorString(), legacyPath);
        return result;
    }
    legacy.close();
    // An empty file is no list of partners: nothing to import, and no "Gotovo" for it.
    if (bytes.isEmpty()) {
        fail(QStringLiteral("Datoteka je prazna: nijedan partner nije prenet."), legacyPath);
        return result;
    }
    std::vector<Nazivi> records;
    if (!decodeLegacy(bytes, &records)) {
        fail(QStringLiteral("Error: Invalid Record Declaration"), legacyPath);
        return result;
    }
    // A character the partners table refuses is the legacy file's fault: said of that file's
    // record before anything is written, never as a failed write of the partners table.
    for (size_t i = 0; i < records.size(); ++i) {
        if (cp1250::rtrim(records[i].ANALITIKA).isEmpty()) continue;
        const QString refused = refusedCharacter(records[i], int(i) + 1, bytes.mid(qsizetype(i) * kLegacyRecordSize, kLegacyRecordSize));
        if (!refused.isEmpty()) {
            fail(refused, legacyPath);
            return result;
        }
    }
    // In account-number order, as the legacy key gives them; a record without an account number
    // is not in that key.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const Nazivi& r) { return cp1250::rtrim(r.ANALITIKA).isEmpty(); }),
                  records.end());
    std::stable_sort(records.begin(), records.end(), [](const Nazivi& a, const Nazivi& b) {
        return cp1250::compareNoCase(a.ANALITIKA, b.ANALITIKA) < 0;
    });

    store::Table& komit = session.table(partnersLayout());
    if (!komit.open()) {
        const ShownMessage* m = messages->last();
        fail(m && m->number == 26 ? QStringLiteral("Error: Invalid Record Declaration") : QStringLiteral("Error: Access Denied"),
             partnersPath);
        return result;
    }
    if (komit.readOnly()) {
        // Another program (the main program included) holds the partners for writing.
        fail(QStringLiteral("Error: Access Denied"), partnersPath);
        return result;
    }
    store::Transaction tx(komit, session.options().openWaitMs);
    if (!tx.started()) {
        fail(QStringLiteral("Error: Access Denied"), partnersPath);
        return result;
    }
    for (const Nazivi& r : records) {
        *static_cast<Komit*>(komit.buffer()) = toPartner(r);
        const Status s = komit.add(false);
        if (s == Status::Duplicate) {
            // The partner is already there and stays as it is.
            ++result.skipped;
            continue;
        }
        if (s != Status::Ok) {
            fail(QStringLiteral("Error: ") +
                     (komit.lastError().isEmpty() ? QStringLiteral("the partners could not be written") : komit.lastError()),
                 partnersPath);
            return result;
        }
        ++result.imported;
    }
    if (!tx.commit()) {
        fail(QStringLiteral("Error: the partners could not be written"), partnersPath);
        return result;
    }
    komit.close();
    result.ok = true;
    return result;
}

QCoro::Task<ImportResult> runImport(QString folder)
{
    const ImportResult r = importPartners(folder);
    // A named text, not a temporary inside the co_await: this compiler frees such a temporary
    // twice.
    const QString text = r.ok ? QStringLiteral("Gotovo") : r.message;
    co_await ErrorManager::instance().acknowledge(QString(), text);
    co_return r;
}

} // namespace odv::partnerconv
