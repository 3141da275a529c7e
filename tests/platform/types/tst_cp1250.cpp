/*
 * Checks the Windows-1250 helpers: which characters have a byte, that bytes and characters map
 * back to each other, and how text is ordered without regard to case. The comparison is run in two
 * forms, on QString and on UTF-8 bytes, and both must give the same order. Rows from the data
 * slots drive the encoding and comparison checks; the remaining slots carry their own values.
 */
#include <QtTest>

#include <algorithm>

#include "platform/types/cp1250.h"

namespace cp = odv::cp1250;

namespace {
// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not its size.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The lengths passed are UTF-8 byte counts, not characters: "č" counts as 2.
int compareUtf8(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return cp::compareNoCaseUtf8(x.constData(), int(x.size()), y.constData(), int(y.size()));
}
} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, so each such pair
// must be renamed together.
class TestCp1250 : public QObject {
    Q_OBJECT
private slots:
    void encodable_data();
    void encodable();
    void everyAssignedByteRoundTrips();
    void compareNoCase_data();
    void compareNoCase();
    void sortsByUpperCasedBytes();
    void sameTextKeepsCase();
};

void TestCp1250::encodable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("firstBad");
    QTest::newRow("Serbian Latin") << QString::fromUtf8("čćšžđ ČĆŠŽĐ") << true << QString();
    QTest::newRow("euro and quotes") << QString::fromUtf8("€ „x“ – ™") << true << QString();
    QTest::newRow("empty") << QString() << true << QString();
    QTest::newRow("Cyrillic") << QString::fromUtf8("Pšenica Жито") << false << QString::fromUtf8("Ж");
    QTest::newRow("CJK") << QString::fromUtf8("ab中") << false << QString::fromUtf8("中");
    QTest::newRow("a C1 control") << QString(QChar(0x81)) << false << QString(QChar(0x81));
}

void TestCp1250::encodable()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, firstBad);
    QCOMPARE(cp::encodable(text), ok);
    const QChar bad = cp::firstUnencodable(text);
    QCOMPARE(bad.isNull() ? QString() : QString(bad), firstBad);
    // This works because no failing row has a question mark of its own; a new one must not either.
    if (!ok) QVERIFY(cp::encode(text).contains('?'));
}

void TestCp1250::everyAssignedByteRoundTrips()
{
    int assigned = 0;
    for (int b = 0; b < 256; ++b) {
        const char16_t u = cp::toUnicode(static_cast<unsigned char>(b));
        // Zero means no character, except for byte 0, which really maps to U+0000 and must be
        // counted.
        if (b && !u) continue;
        ++assigned;
        QCOMPARE(cp::fromUnicode(u), b);
        const QByteArray one(1, static_cast<char>(b));
        QCOMPARE(cp::encode(cp::decode(one)), one);
    }
    QCOMPARE(assigned, 251);
    // Fixed values are needed as well: two swapped table entries would still pass the round trip.
    QCOMPARE(cp::encode(QString::fromUtf8("Šđ€")), QByteArray("\x8A\xF0\x80"));
    QCOMPARE(cp::upper(0x9A), 0x8A); // š Š
    QCOMPARE(cp::upper(0xF0), 0xD0); // đ Đ
    QCOMPARE(cp::upper(0xDF), 0xDF); // ß has no single upper case
}

void TestCp1250::compareNoCase_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("č folds") << QString::fromUtf8("čaj") << QString::fromUtf8("ČAJ") << 0;
    QTest::newRow("đ folds") << QString::fromUtf8("đak") << QString::fromUtf8("Đak") << 0;
    QTest::newRow("trailing blanks") << "abc" << "ABC   " << 0;
    QTest::newRow("blank against empty") << "" << "   " << 0;
    // Only trailing blanks are ignored; here blank (20) is compared with A (41).
    QTest::newRow("leading blank counts") << " a" << "a" << -1;
    QTest::newRow("prefix first") << "ab" << "abc" << -1;
    QTest::newRow("plain order") << "abc" << "abd" << -1;
    QTest::newRow("Z before Č") << "Z" << QString::fromUtf8("č") << -1;
    QTest::newRow("Š (8A) after Z") << QString::fromUtf8("š") << "Z" << 1;
    QTest::newRow("Ć (C6) before Č (C8)") << QString::fromUtf8("ć") << QString::fromUtf8("Č") << -1;
    // Were Ж compared as a question mark (3F), it would come before Ž (8E) and the result would be
    // -1.
    QTest::newRow("unencodable after all") << QString::fromUtf8("aЖ") << QString::fromUtf8("aŽ") << 1;
    QTest::newRow("digits before letters") << "9" << "A" << -1;
}

void TestCp1250::compareNoCase()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(sign(cp::compareNoCase(a, b)), expected);
    // Swapping the arguments must flip the sign, also where one side is padded or unencodable.
    QCOMPARE(sign(cp::compareNoCase(b, a)), -expected);
    // The table files compare the stored UTF-8 the same way.
    QCOMPARE(sign(compareUtf8(a, b)), expected);
    QCOMPARE(sign(compareUtf8(b, a)), -expected);
}

void TestCp1250::sortsByUpperCasedBytes()
{
    // Upper-cased Windows-1250 bytes: Š 8A, Ž 8E, Ć C6, Č C8, Đ D0.
    const QStringList expected = QString::fromUtf8("a|B|c|d|z|Šarac|ŠTAP|žito|Ćup|čaj|ČAJNIK|Đak|ђ").split('|');
    // Each index from 0 to 12 appears once; an entry added to the expected list needs its index
    // here too.
    QStringList shuffled = {expected[10], expected[3], expected[12], expected[7], expected[0], expected[11],
                            expected[5], expected[9], expected[1], expected[6], expected[4], expected[8], expected[2]};
    QStringList byQString = shuffled, byUtf8 = shuffled;
    std::stable_sort(byQString.begin(), byQString.end(),
                     [](const QString& x, const QString& y) { return cp::compareNoCase(x, y) < 0; });
    std::stable_sort(byUtf8.begin(), byUtf8.end(),
                     [](const QString& x, const QString& y) { return compareUtf8(x, y) < 0; });
    QCOMPARE(byQString, expected);
    QCOMPARE(byUtf8, expected);
}

void TestCp1250::sameTextKeepsCase()
{
    QVERIFY(cp::sameText("Ulaz", "Ulaz  "));
    // Unlike compareNoCase, case counts here, while trailing blanks still do not.
    QVERIFY(!cp::sameText("Ulaz", "ulaz"));
    QVERIFY(!cp::sameText(" Ulaz", "Ulaz"));
    QCOMPARE(cp::rtrim(QString::fromUtf8("Žito   ")), QString::fromUtf8("Žito"));
}

QTEST_GUILESS_MAIN(TestCp1250)
#include "tst_cp1250.moc"
