// The partner windows in both roles: a partner kept through one pair is the same partner in the
// other, a partner that a weighing names in either role stays (delete and recode are refused from
// both lists), the name tab's filter, the code tab's locator, and the displays under the list.

#include "core/masterdata/komit.h"
#include "weighedfolder.h"

using namespace mdtest;

namespace {

constexpr int kCode = 0, kName = 1, kBpr = 5, kRacun = 6;

// One of the two partner lists, started as the frame or a lookup starts it.
struct AnyList {
    std::unique_ptr<Started<BrowseKomitenti>> owner;
    std::unique_ptr<Started<BrowseAKomit>> deliverer;
    PartnerList* list = nullptr;
    explicit AnyList(bool asOwner)
    {
        if (asOwner) {
            owner = std::make_unique<Started<BrowseKomitenti>>();
            list = owner->window;
        } else {
            deliverer = std::make_unique<Started<BrowseAKomit>>();
            list = deliverer->window;
        }
    }
    Context& ctx() { return owner ? owner->ctx : deliverer->ctx; }
    uint8_t close() { return owner ? owner->close() : deliverer->close(); }
};

} // namespace

class TestKomit : public QObject {
    Q_OBJECT
private slots:
    void aPartnerKeptInOneRoleIsThereInTheOther_data()
    {
        QTest::addColumn<bool>("addAsOwner");
        QTest::newRow("added as owner, found as deliverer") << true;
        QTest::newRow("added as deliverer, found as owner") << false;
    }
    void aPartnerKeptInOneRoleIsThereInTheOther()
    {
        QFETCH(bool, addAsOwner);
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Petrović Živko PG"));
        ScopedRecorder msgs;
        {
            AnyList a(addAsOwner);
            press(a.list->button(ListWindow::InsertButton));
            QPointer<FormWindow> form = calledForm(a.ctx());
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
            QCOMPARE(form->bindings()[0]->prompt()->text(), addAsOwner ? QStringLiteral("Sifra") : QStringLiteral("Sifra:"));
            typeEntry(form, kCode, QStringLiteral("K7"));
            typeEntry(form, kName, QStringLiteral("Žitopromet d.o.o."));
            typeEntry(form, kBpr, QStringLiteral("R-112/2019"));
            typeEntry(form, kRacun, QStringLiteral("160-0000123-45"));
            pressOk(form);
            QVERIFY(ended(form));
            // The list shows the new partner highlighted, with its decision and account below.
            QCOMPARE(highlighted(a.list), QStringLiteral("K7"));
            QCOMPARE(a.list->taxDecision()->text(), QStringLiteral("R-112/2019"));
            QCOMPARE(a.list->account()->text(), QStringLiteral("160-0000123-45"));
            QTest::keyClick(a.list->view(), Qt::Key_Up);
            QCOMPARE(highlighted(a.list), QStringLiteral("K1"));
            QCOMPARE(a.list->taxDecision()->text(), QString());
            QCOMPARE(a.close(), uint8_t(RequestCompleted));
        }
        // The other role's list has it, and its form shows every field.
        AnyList b(!addAsOwner);
        QCOMPARE(codes(b.list), (QStringList{QStringLiteral("K1"), QStringLiteral("K7")}));
        QVERIFY(highlight(b.list, QStringLiteral("K7")));
        press(b.list->button(ListWindow::ViewButton));
        QPointer<FormWindow> view = calledForm(b.ctx());
        QVERIFY(view);
        QCOMPARE(entry(view, kName)->text(), QStringLiteral("Žitopromet d.o.o."));
        QCOMPARE(entry(view, kRacun)->text(), QStringLiteral("160-0000123-45"));
        pressOk(view);
        b.close();
        QVERIFY(msgs->messages().empty());
    }

    // A partner that a weighing names, in either role, can be neither deleted nor recoded through
    // either list: the weighings would otherwise lose the partner they name.
    void aPartnerOnAWeighingStaysInBothRoles_data()
    {
        QTest::addColumn<bool>("ownerList");
        QTest::addColumn<QString>("code");
        QTest::newRow("owner list, partner is owner") << true << "K1";
        QTest::newRow("owner list, partner delivered") << true << "K2";
        QTest::newRow("deliverer list, partner is owner") << false << "K1";
        QTest::newRow("deliverer list, partner delivered") << false << "K2";
    }
    void aPartnerOnAWeighingStaysInBothRoles()
    {
        QFETCH(bool, ownerList);
        QFETCH(QString, code);
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Vlasnik"));
        f.partner(QStringLiteral("K2"), QStringLiteral("Prevoznik"));
        f.partner(QStringLiteral("K3"), QStringLiteral("Bez odvaga"));
        f.location(QStringLiteral("S1"));
        f.order(QStringLiteral("N1"));
        f.weighing(QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("S1"), QStringLiteral("N1"));
        ScopedRecorder msgs;
        AnyList a(ownerList);
        a.list->selectTab(1);
        QVERIFY(highlight(a.list, code));

        // Delete: the question, then the refusal; the partner stays.
        msgs->queueAnswer(Answer::Yes);
        press(a.list->button(ListWindow::DeleteButton));
        settle();
        QCOMPARE(msgs->numbers(), (std::vector<int>{11, 36}));
        QCOMPARE(msgs->last()->text, QStringLiteral("This record is referenced from the file Odvage. This record cannot be "
                                                   "deleted while these references exist."));
        QVERIFY(f.has(tables().KOM, KOM_BySh_Kom, &Komit::SH_KOM, code));
        QCOMPARE(highlighted(a.list), code);

        // A new code: refused, the form stays open and shows the stored code again.
        msgs->clear();
        press(a.list->button(ListWindow::ChangeButton));
        QPointer<FormWindow> form = calledForm(a.ctx());
        QVERIFY(form);
        typeEntry(form, kCode, QStringLiteral("K9"));
        typeEntry(form, kName, QStringLiteral("Novo ime"));
        pressOk(form);
        QCOMPARE(msgs->numbers(), std::vector<int>{37});
        QCOMPARE(msgs->last()->title, QStringLiteral("Referential Integrity Update Error"));
        QVERIFY(!ended(form));
        QCOMPARE(entry(form, kCode)->text(), code);
        QCOMPARE(entry(form, kName)->text(), QStringLiteral("Novo ime"));
        // With the code left as it is, the rest of the change goes through.
        pressOk(form);
        QVERIFY(ended(form));
        QVERIFY(!f.has(tables().KOM, KOM_BySh_Kom, &Komit::SH_KOM, QStringLiteral("K9")));
        const Odvage w = f.weighings().at(0);
        QCOMPARE(w.VLASNIK, QStringLiteral("K1"));
        QCOMPARE(w.DOVEZAO, QStringLiteral("K2"));

        // A partner no weighing names goes, from either list.
        msgs->clear();
        QVERIFY(highlight(a.list, QStringLiteral("K3")));
        msgs->queueAnswer(Answer::Yes);
        press(a.list->button(ListWindow::DeleteButton));
        settle();
        QCOMPARE(msgs->numbers(), std::vector<int>{11});
        QVERIFY(!f.has(tables().KOM, KOM_BySh_Kom, &Komit::SH_KOM, QStringLiteral("K3")));
        QCOMPARE(codes(a.list), (QStringList{QStringLiteral("K1"), QStringLiteral("K2")}));
        a.close();
    }

    void aNewPartnerWithAnExistingCodeIsRefused_data()
    {
        QTest::addColumn<bool>("ownerList");
        QTest::addColumn<QString>("key");
        QTest::newRow("owner") << true << "KOM:BySh_Kom";
        QTest::newRow("deliverer") << false << "AKO:BySh_Kom";
    }
    void aNewPartnerWithAnExistingCodeIsRefused()
    {
        QFETCH(bool, ownerList);
        QFETCH(QString, key);
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Prvi"));
        ScopedRecorder msgs;
        AnyList a(ownerList);
        press(a.list->button(ListWindow::InsertButton));
        QPointer<FormWindow> form = calledForm(a.ctx());
        // Codes compare without letter case and trailing blanks.
        typeEntry(form, kCode, QStringLiteral("k1"));
        typeEntry(form, kName, QStringLiteral("Drugi"));
        pressOk(form);
        QCOMPARE(msgs->numbers(), std::vector<int>{15});
        QCOMPARE(msgs->last()->text, QStringLiteral("Adding this record creates a duplicate entry for the key: ") + key);
        QVERIFY(!ended(form));
        QCOMPARE(entry(form, kName)->text(), QStringLiteral("Drugi"));
        form->closeCancelled();
        settle();
        QCOMPARE(codes(a.list), QStringList{QStringLiteral("K1")});
        a.close();
    }

    void theNameTabFiltersOnAnyPartOfTheName()
    {
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Jovanović Dragan"));
        f.partner(QStringLiteral("K2"), QStringLiteral("Mlin Bačka"));
        f.partner(QStringLiteral("K3"), QStringLiteral("ZZ Novi Kovačevac"));
        f.partner(QStringLiteral("K4"), QStringLiteral("Kovač Mirko"));
        f.partner(QStringLiteral("K5"), QStringLiteral("Kovač Mirko"));
        f.partner(QStringLiteral("K6"), QStringLiteral("Šarac Nenad"));
        ScopedRecorder msgs;
        Started<BrowseKomitenti> s;
        BrowseKomitenti* list = s.window;
        QCOMPARE(list->currentTab(), 0);
        // By name; two partners of one name are both there, told apart by code.
        // Š sorts after Z: the keys order by the upper-cased Windows-1250 bytes.
        QCOMPARE(codes(list), (QStringList{"K1", "K4", "K5", "K2", "K3", "K6"}));
        auto* nameEntry = list->findChild<QLineEdit*>(QStringLiteral("locator1"));
        QVERIFY(nameEntry);

        struct Case {
            QString typed;
            QStringList rows;
        };
        const Case cases[] = {
            {QStringLiteral("ova"), {"K1", "K4", "K5", "K3"}},   // begins, middle, any case
            {QStringLiteral("OVAČ"), {"K4", "K5", "K3"}},        // č folds like Č
            {QStringLiteral("š"), {"K6"}},
            {QStringLiteral("xyz"), {}},
        };
        for (const Case& c : cases) {
            typeInto(list, c.typed);
            QCOMPARE(nameEntry->text(), c.typed);
            QCOMPARE(codes(list), c.rows);
            for (int i = 0; i < c.typed.size(); ++i) QTest::keyClick(list->view(), Qt::Key_Backspace);
            QCOMPARE(codes(list).size(), 6);
        }
        // Typing into the entry itself filters too; clearing it shows every partner again.
        typeText(nameEntry, QStringLiteral("mlin"));
        QCOMPARE(codes(list), QStringList{"K2"});
        QCOMPARE(highlighted(list), QStringLiteral("K2"));
        nameEntry->selectAll();
        QTest::keyClick(nameEntry, Qt::Key_Backspace);
        QCOMPARE(codes(list).size(), 6);

        // The code tab: an incremental locator whose text shows on its own entry.
        list->selectTab(1);
        QCOMPARE(codes(list), (QStringList{"K1", "K2", "K3", "K4", "K5", "K6"}));
        typeInto(list, QStringLiteral("k4"));
        QCOMPARE(highlighted(list), QStringLiteral("K4"));
        QCOMPARE(list->findChild<QLineEdit*>(QStringLiteral("locator2"))->text(), QStringLiteral("k4"));
        s.close();
        QVERIFY(msgs->messages().empty());
    }

    // As the owner or deliverer lookup: opened in the name order at the buffer's partner's place,
    // "&Select" leaves the chosen partner in the view's buffer, "&Close" puts the buffer back.
    void theListAsALookup()
    {
        WeighedFolder f;
        f.partner(QStringLiteral("K1"), QStringLiteral("Ana"));
        f.partner(QStringLiteral("K2"), QStringLiteral("Bora"));
        ScopedRecorder msgs;
        auto prime = [](Context& c) {
            store::Table& t = c.table(tables().AKO);
            t.clearBuffer();
            rec<AKomit>(t).SH_KOM = QStringLiteral("K9");
            rec<AKomit>(t).NAZIV = QStringLiteral("B");
        };
        {
            Started<BrowseAKomit> s(SelectRecord, prime);
            QCOMPARE(s.window->currentTab(), 0);
            QVERIFY(s.window->button(ListWindow::SelectButton)->isVisible());
            QCOMPARE(highlighted(s.window), QStringLiteral("K2"));
            press(s.window->button(ListWindow::SelectButton));
            QCOMPARE(s.result(), uint8_t(RequestCompleted));
            QCOMPARE(rec<AKomit>(s.ctx.table(tables().AKO)).SH_KOM, QStringLiteral("K2"));
            // The owner view's buffer is another buffer.
            QCOMPARE(rec<Komit>(s.ctx.table(tables().KOM)).SH_KOM, QString());
        }
        Started<BrowseAKomit> s(SelectRecord, prime);
        QTest::keyClick(s.window->view(), Qt::Key_Up);
        QCOMPARE(s.close(), uint8_t(RequestCancelled));
        QCOMPARE(rec<AKomit>(s.ctx.table(tables().AKO)).SH_KOM, QStringLiteral("K9"));
        QVERIFY(msgs->messages().empty());
    }
};

QTEST_MAIN(TestKomit)
#include "tst_komit.moc"
