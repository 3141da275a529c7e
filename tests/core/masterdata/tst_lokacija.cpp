// The storage-location windows: a new code is carried into the weighings without a question, a
// location that a weighing names cannot go, and codes stay unique whatever their letter case.

#include "core/masterdata/lokacija.h"
#include "weighedfolder.h"

using namespace mdtest;

// Each private slot is a test of its own: it builds a WeighedFolder with the records it needs,
// opens the list on it through Started and drives the list and its form by button presses. No test
// relies on records left by another.
class TestLokacija : public QObject {
    Q_OBJECT
private slots:
    void aNewCodeIsCarriedIntoTheWeighings()
    {
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Vlasnik"));
        f.order(QStringLiteral("N1"));
        f.location(QStringLiteral("A"), QStringLiteral("Silos ćelija 1"));
        f.location(QStringLiteral("C"), QStringLiteral("Podno skladište"));
        f.weighing(QStringLiteral("K1"), QStringLiteral("K1"), QStringLiteral("A"), QStringLiteral("N1"));
        f.weighing(QStringLiteral("K1"), QStringLiteral("K1"), QStringLiteral("C"), QStringLiteral("N1"));
        // Two weighings name A, with one for C between them, so a rename that stopped at the first
        // match or touched other locations would show up below.
        f.weighing(QStringLiteral("K1"), QStringLiteral("K1"), QStringLiteral("A"), QStringLiteral("N1"), 2);
        ScopedRecorder msgs;
        Started<BrowseLokacije> s;
        QCOMPARE(s.window->windowTitle(), QStringLiteral("SKLADISTA"));
        QCOMPARE(codes(s.window), (QStringList{"A", "C"}));
        QVERIFY(highlight(s.window, QStringLiteral("A")));
        press(s.window->button(ListWindow::ChangeButton));
        // QPointer turns null when the form is destroyed, so the variable can still be examined
        // after OK has ended the form.
        QPointer<FormWindow> form = calledForm(s.ctx);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Changed"));
        // Entry 0 is the code and entry 1 the description; finding A's description here shows that
        // the form loaded the highlighted record.
        QCOMPARE(entry(form, 1)->text(), QStringLiteral("Silos ćelija 1"));
        typeEntry(form, 0, QStringLiteral("B"));
        pressOk(form);
        QVERIFY(ended(form));
        QVERIFY(msgs->messages().empty());
        QCOMPARE(highlighted(s.window), QStringLiteral("B"));
        QCOMPARE(codes(s.window), (QStringList{"B", "C"}));
        QStringList named;
        for (const Odvage& w : f.weighings()) named << w.SH_LOK;
        // The comparison depends on order: A, C, A must become B, C, B, with the weighing for C
        // left alone.
        QCOMPARE(named, (QStringList{"B", "C", "B"}));
        QCOMPARE(s.close(), uint8_t(RequestCompleted));
    }

    void onlyALocationNoWeighingNamesCanGo_data()
    {
        QTest::addColumn<int>("weighings");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<std::vector<int>>("messages");
        QTest::addColumn<bool>("kept");
        QTest::newRow("unused") << 0 << true << std::vector<int>{11} << false;
        QTest::newRow("unused, question answered No") << 0 << false << std::vector<int>{11} << true;
        // With one weighing a Yes is not enough: question 11 is followed by refusal 36 and the
        // location stays.
        QTest::newRow("one weighing") << 1 << true << std::vector<int>{11, 36} << true;
    }
    // QFETCH looks columns up by name and type, so these variables must match the addColumn calls
    // exactly.
    void onlyALocationNoWeighingNamesCanGo()
    {
        QFETCH(int, weighings);
        QFETCH(bool, answerYes);
        QFETCH(std::vector<int>, messages);
        QFETCH(bool, kept);
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Vlasnik"));
        f.order(QStringLiteral("N1"));
        f.location(QStringLiteral("S1"));
        f.location(QStringLiteral("S2"));
        // With a count of 0 the loop adds nothing, so S2 exists but no weighing names it.
        for (int i = 0; i < weighings; ++i)
            f.weighing(QStringLiteral("K1"), QStringLiteral("K1"), QStringLiteral("S2"), QStringLiteral("N1"));
        ScopedRecorder msgs;
        Started<BrowseLokacije> s;
        QVERIFY(highlight(s.window, QStringLiteral("S2")));
        // The answer has to be queued before the press, because the question comes up while the
        // deletion is being handled.
        msgs->queueAnswer(answerYes ? Answer::Yes : Answer::No);
        press(s.window->button(ListWindow::DeleteButton));
        settle();
        // The form never shows: only the question, and the refusal when a weighing names it.
        QCOMPARE(s.ctx.windows().size(), size_t(1));
        QCOMPARE(msgs->numbers(), messages);
        if (messages.size() > 1)
            QCOMPARE(msgs->last()->text, QStringLiteral("This record is referenced from the file Odvage. This record "
                                                        "cannot be deleted while these references exist."));
        // The file and the list are checked separately, so a row that vanishes from only one of
        // them fails the test.
        QCOMPARE(f.has(tables().LOK, LOK_Po_Sh_Lok, &Lokacija::SH_LOK, QStringLiteral("S2")), kept);
        QCOMPARE(codes(s.window), (kept ? QStringList{"S1", "S2"} : QStringList{"S1"}));
        s.close();
    }

    void aCodeIsUniqueWhateverItsCase()
    {
        WeighedFolder f;
        f.location(QStringLiteral("S1"), QStringLiteral("Silos"));
        ScopedRecorder msgs;
        Started<BrowseLokacije> s;
        press(s.window->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(s.ctx);
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
        QCOMPARE(entry(form, 0)->text(), QString());
        // This differs from the stored S1 only in letter case, so a case-sensitive key would
        // accept it.
        typeEntry(form, 0, QStringLiteral("s1"));
        typeEntry(form, 1, QStringLiteral("Sušara"));
        pressOk(form);
        QCOMPARE(msgs->numbers(), std::vector<int>{15});
        QCOMPARE(msgs->last()->text, QStringLiteral("Adding this record creates a duplicate entry for the key: LOK:Po_Sh_Lok"));
        // The refused save must leave the form open, since the next steps correct the code in that
        // same form.
        QVERIFY(!ended(form));
        // Another code saves what the form still holds.
        typeEntry(form, 0, QStringLiteral("SUS"));
        pressOk(form);
        QVERIFY(ended(form));
        QCOMPARE(highlighted(s.window), QStringLiteral("SUS"));
        // Exactly two rows also proves that the refused attempt left no s1 behind.
        QCOMPARE(codes(s.window), (QStringList{"S1", "SUS"}));
        s.close();
    }
};

QTEST_MAIN(TestLokacija)
#include "tst_lokacija.moc"
