// The codes the builds group on: which spellings are one code, the spelling a code keeps, the
// keys' order, and names read once per code.

#include <QtTest>

#include "stock/codes.h"

using namespace odv::stock;

class TestCodes : public QObject {
    Q_OBJECT

private slots:
    // Each case: spellings met in this order, and for each the code it must get (as the index of
    // the first spelling of that code). Met as bytes, spellings of up to fifteen take the packed
    // lookup, longer ones the text lookup; both must fold as the keys do.
    void sameCode_data()
    {
        QTest::addColumn<QStringList>("spellings");
        QTest::addColumn<QList<int>>("codes");
        QTest::newRow("letter case") << QStringList{"pse", "PSE", "Pse", "PS"} << QList<int>{0, 0, 0, 3};
        QTest::newRow("letters of the set") << QStringList{"čaj", "ČAJ", "caj", "Čaj "} << QList<int>{0, 0, 2, 0};
        QTest::newRow("trailing blanks") << QStringList{"K1", "K1  ", "k1 ", " K1"} << QList<int>{0, 0, 0, 3};
        QTest::newRow("blank codes") << QStringList{"", "   ", "A", " "} << QList<int>{0, 0, 2, 0};
        QTest::newRow("seven and eight characters")
            << QStringList{"ABCDEFG", "abcdefg", "ABCDEFGH", "abcdefgh ", "ABCDEFG "} << QList<int>{0, 0, 2, 2, 0};
        QTest::newRow("long codes") << QStringList{"Žitopromet", "ŽITOPROMET  ", "Žitopromet2"} << QList<int>{0, 0, 2};
        // Fifteen bytes and more of UTF-8: the byte lookup hands over to the text lookup.
        QTest::newRow("fifteen and sixteen bytes")
            << QStringList{"ŽŽŽŽŽŽŽA", "žžžžžžžA", "ŽŽŽŽŽŽŽŽ", "žžžžžžžž", "ŽŽŽŽŽŽŽA "} << QList<int>{0, 0, 2, 2, 0};
    }
    void sameCode()
    {
        QFETCH(QStringList, spellings);
        QFETCH(QList<int>, codes);
        // A raw read gives a code as its UTF-8 bytes: the same numbers as its text, whichever of the
        // two meets it first.
        auto byBytes = [](CodeTable& t, const QString& s) {
            const QByteArray utf8 = s.toUtf8();
            return t.id(std::string_view(utf8.constData(), size_t(utf8.size())));
        };
        CodeTable t, bytesFirst;
        QList<uint32_t> got, spelled;
        for (int round = 0; round < 3; ++round) {   // met again, a spelling keeps its numbers
            for (int i = 0; i < spellings.size(); ++i) {
                const CodeTable::Id id = round == 1 ? byBytes(t, spellings[i]) : t.id(spellings[i]);
                const CodeTable::Id other = round == 0 ? byBytes(bytesFirst, spellings[i]) : bytesFirst.id(spellings[i]);
                QCOMPARE(other.code, id.code);
                QCOMPARE(other.spelling, id.spelling);
                if (round == 0) got << id.code, spelled << id.spelling;
                QCOMPARE(id.code, got[i]);
                QCOMPARE(id.spelling, spelled[i]);
                QCOMPARE(t.spelling(id.spelling), spellings[i]);
            }
        }
        for (int i = 0; i < spellings.size(); ++i) {
            QCOMPARE(got[i], got[codes[i]]);
            QCOMPARE(t.first(got[i]), spellings[codes[i]]);
            if (codes[i] != i) continue;
            for (int j = 0; j < i; ++j) QVERIFY2(got[j] != got[i], qPrintable(spellings[i]));
        }
    }

    // Codes in the keys' order: by upper-cased Windows-1250 bytes, where Č comes after every plain
    // letter (and Ž, 0x8E, before Č, 0xC8), and a shorter code before the longer one it begins.
    void keysOrder()
    {
        CodeTable t;
        const QStringList met{"čaj", "pse", "Caj", "K10", "k1", "ŽITO", "Zito"};
        for (const QString& s : met) t.id(s);
        const std::vector<uint32_t> rank = t.ranks();
        QStringList ordered(met.size());
        for (uint32_t c = 0; c < t.size(); ++c) ordered[int(rank[c])] = t.first(c);
        QCOMPARE(ordered, (QStringList{"Caj", "k1", "K10", "pse", "Zito", "ŽITO", "čaj"}));
    }

    // A name is asked for once per code, with the spelling the code was first met in; names read
    // later are only of codes met since.
    void namesReadOnce()
    {
        CodeTable t;
        QStringList asked;
        auto lookup = [&asked](const QString& code) {
            asked << code;
            return code.startsWith(QLatin1Char('k'), Qt::CaseInsensitive) ? QStringLiteral("Name of ") + code.toUpper() : QString();
        };
        const uint32_t k1 = t.id(QStringLiteral("k1")).code;
        t.id(QStringLiteral("K1 "));
        const uint32_t x = t.id(QStringLiteral("X")).code;
        t.readNames(lookup);
        const uint32_t k2 = t.id(QStringLiteral("K2")).code;
        t.id(QStringLiteral("k1"));
        t.readNames(lookup);
        QCOMPARE(asked, (QStringList{"k1", "X", "K2"}));
        QCOMPARE(t.name(k1), QStringLiteral("Name of K1"));
        QCOMPARE(t.name(x), QString());
        QCOMPARE(t.name(k2), QStringLiteral("Name of K2"));
    }
};

QTEST_APPLESS_MAIN(TestCodes)
#include "tst_codes.moc"
