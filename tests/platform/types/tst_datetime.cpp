/*
 * Checks the conversions between QDate and day numbers and between QTime and hundredths of a
 * second since midnight, in both directions. Day 0 means no date, while an invalid time gives 0,
 * the same value as midnight.
 */
#include <QtTest>

#include "platform/types/datetime.h"

class TestDateTime : public QObject {
    Q_OBJECT
private slots:
    void dayNumbers_data();
    void dayNumbers();
    void daysRoundTrip();
    void noDate();
    void times();
};

void TestDateTime::dayNumbers_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("day");
    // Day 4 here puts day 1 on 29 December 1800, so 0 stays free for no date.
    QTest::newRow("1 January 1801") << QDate(1801, 1, 1) << 4;
    // Counting 1900 as a leap year would give 36223.
    QTest::newRow("1900 is not a leap year") << QDate(1900, 3, 1) << 36222;
    QTest::newRow("1 January 2000") << QDate(2000, 1, 1) << 72687;
    QTest::newRow("29 February 2000") << QDate(2000, 2, 29) << 72746;
    QTest::newRow("1 January 2024") << QDate(2024, 1, 1) << 81453;
    QTest::newRow("31 December 9999") << QDate(9999, 12, 31) << 2994626;
}

void TestDateTime::dayNumbers()
{
    QFETCH(QDate, date);
    QFETCH(int, day);
    QCOMPARE(odv::dayNumber(date), day);
    QCOMPARE(odv::dayNumber(date.year(), date.month(), date.day()), day);
    QCOMPARE(odv::dateOf(day), date);
}

void TestDateTime::daysRoundTrip()
{
    for (odv::DayNumber n = 1; n < 120000; n += 97) QCOMPARE(odv::dayNumber(odv::dateOf(n)), n);
    QCOMPARE(odv::dateOf(odv::today()), QDate::currentDate());
}

void TestDateTime::noDate()
{
    QVERIFY(!odv::dateOf(0).isValid());
    QVERIFY(!odv::dateOf(-5).isValid());
    QCOMPARE(odv::dayNumber(QDate()), 0);
    // An impossible date gives 0 like an invalid QDate; it is not moved on to 1 March.
    QCOMPARE(odv::dayNumber(2023, 2, 29), 0);
    QCOMPARE(odv::dayNumber(2024, 13, 1), 0);
}

void TestDateTime::times()
{
    QCOMPARE(odv::timeOfDay(QTime(0, 0)), 0);
    // 45296 whole seconds and 78 hundredths make 4529678.
    QCOMPARE(odv::timeOfDay(QTime(12, 34, 56, 780)), 4529678);
    // The last millisecond digit is dropped, as rounding it up would give 8640000, which timeOf
    // refuses.
    QCOMPARE(odv::timeOfDay(QTime(23, 59, 59, 999)), 8639999);
    QCOMPARE(odv::timeOf(4529678), QTime(12, 34, 56, 780));
    QVERIFY(!odv::timeOf(8640000).isValid());
    QVERIFY(!odv::timeOf(-1).isValid());
    QCOMPARE(odv::timeOfDay(QTime()), 0);
    for (odv::TimeOfDay t = 0; t < 8640000; t += 12347) QCOMPARE(odv::timeOfDay(odv::timeOf(t)), t);
}

QTEST_GUILESS_MAIN(TestDateTime)
#include "tst_datetime.moc"
