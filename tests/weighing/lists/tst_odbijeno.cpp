// The rejected loads list: only weighings with status 1, joined to their crop and owner, blank
// weights for a load turned away before weighing, outbound rows red, and no form behind it.

#include <QLabel>

#include "tests/core/masterdata/weighedfolder.h"
#include "weighing/lists/odbijeno.h"

using namespace mdtest;
using odv::weighing::BrowseOdbijeno;

namespace {

// One weighing as a test states it; the defaults are a rejected intake, owned by K1, with no
// weights. The tests fill it by position, so {1, "Ulaz", 0, 0, "NS-101", "vlaga 25%", QTime(9,
// 30)} leaves only the owner at its default. A new field belongs at the end, or those initialisers
// shift.
struct Load {
    int status = 1;
    const char* dp = "Ulaz";
    int bruto = 0;
    int tara = 0;
    const char* vozilo = "";
    const char* komentar = "";
    QTime vreme;
    const char* vlasnik = "K1";
};

// The partners, location and order the loads name.
void seed(WeighedFolder& f)
{
    f.partner(QStringLiteral("K1"), QStringLiteral("Ratar Đorđe"));
    f.partner(QStringLiteral("K2"), QStringLiteral("Prevoz Šid"));
    f.location(QStringLiteral("L1"));
    f.order(QStringLiteral("N1"));
}

int add(WeighedFolder& f, const Load& l)
{
    store::Table& t = f.open(tables().ODV);
    // Fields not set below must not carry over from the record handled before.
    t.clearBuffer();
    Odvage& o = rec<Odvage>(t);
    o.DATUM = dayNumber(QDate(2025, 3, 10));
    o.SH_KUL = QStringLiteral("PSE");
    o.DP = QString::fromUtf8(l.dp);
    o.VLASNIK = QString::fromUtf8(l.vlasnik);
    o.SH_LOK = QStringLiteral("L1");
    o.NALOG = QStringLiteral("N1");
    o.DOVEZAO = QStringLiteral("K2");
    o.VOZILO = QString::fromUtf8(l.vozilo);
    o.KOMENTAR = QString::fromUtf8(l.komentar);
    o.BRUTO = Decimal::fromInt(l.bruto);
    o.TARA = Decimal::fromInt(l.tara);
    // The net exists only with both weights: 31000 and 11000 give 20000, outbound 14250 and 28900
    // give -14650, and 12000 with no tare gives 0, not 12000.
    o.NETO = Decimal::fromInt(l.bruto && l.tara ? l.bruto - l.tara : 0);
    o.VREME = timeOfDay(l.vreme);
    o.STATUS = uint8_t(l.status);
    // QCOMPARE cannot be used in a function that returns a value, so a refused record ends the
    // whole run here. The number is read from the buffer only after the add has succeeded.
    if (t.addNumbered() != store::Status::Ok) qFatal("weighing refused: %s", qPrintable(t.lastError()));
    return o.BROJ;
}

// In the order of the headers the first test checks; the values index PageRow::texts directly.
enum Col { Broj, Datum, Naziv, UI, Vlasnik, Vozilo, Bruto, Tara, Komentar };

// Collects the list page by page through its model, since rows() holds only the page loaded at the
// moment. A scroll that returns 0 ends the walk.
std::vector<PageRow> allRows(ListWindow* list)
{
    std::vector<PageRow> out;
    list->model().loadFirst();
    for (;;) {
        for (const auto& r : list->model().rows()) out.push_back(r);
        if (list->model().scroll(list->model().pageSize()) == 0) break;
    }
    // Back to the first page: the checks that follow read model row 1 and the displays of the
    // first load.
    list->model().loadFirst();
    return out;
}

QStringList column(const std::vector<PageRow>& rows, int c)
{
    QStringList out;
    for (const auto& r : rows) out << r.texts.value(c);
    return out;
}

} // namespace

class TestOdbijeno : public QObject {
    Q_OBJECT
private slots:
    // Windows released with deleteLater go now, before the next test builds its own folder and
    // list.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void onlyRejectedLoadsWithTheirNamesAndComments()
    {
        // Declared before the list, so it is destroyed after it.
        WeighedFolder f;
        seed(f);
        // Statuses 0 and 2 stand between the rejected loads, so a missing filter shows up as extra
        // rows.
        add(f, {0, "Ulaz", 31000, 11000, "NS-100", "", {}});
        const int turnedAway = add(f, {1, "Ulaz", 0, 0, "NS-101", "vlaga 25%", QTime(9, 30)});
        add(f, {2, "Ulaz", 0, 0, "NS-102", "", {}});
        const int outbound = add(f, {1, "Izlaz  ", 14250, 28900, "SU-7", "oštećena cerada", QTime(14, 5)});
        add(f, {0, "Izlaz", 14000, 29000, "SU-8", "", {}});
        // An owner the partner file does not hold (written past the checks): blank, never the
        // name of the row before.
        const int stranger = add(f, {1, "Ulaz", 12000, 0, "BG-1", "", {}, "K9"});

        ScopedRecorder msgs;
        Started<BrowseOdbijeno> s;
        QCOMPARE(s.window->windowTitle(), QStringLiteral("ODBIJENA ROBA"));
        QStringList headers;
        for (int c = 0; c < s.window->model().columnCount(); ++c)
            headers << s.window->model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headers, (QStringList{"Broj", "Datum", "NAZIV PROIZVODA", "U/I", "Vlasnik", "Vozilo", "Bruto", "Tara",
                                       "Komentar"}));

        std::vector<PageRow> rows = allRows(s.window);
        // Numbers are padded with zeros to five digits, 2 as 00002, and come in the order the
        // loads were added.
        QCOMPARE(column(rows, Broj), (QStringList{QStringLiteral("%1").arg(turnedAway, 5, 10, QLatin1Char('0')),
                                                  QStringLiteral("%1").arg(outbound, 5, 10, QLatin1Char('0')),
                                                  QStringLiteral("%1").arg(stranger, 5, 10, QLatin1Char('0'))}));
        QCOMPARE(column(rows, Naziv), (QStringList{"Pšenica", "Pšenica", "Pšenica"}));
        QCOMPARE(column(rows, Vlasnik), (QStringList{"Ratar Đorđe", "Ratar Đorđe", ""}));
        QCOMPARE(column(rows, Komentar), (QStringList{"vlaga 25%", "oštećena cerada", ""}));
        // Turned away before weighing: no weights shown, not zeros.
        QCOMPARE(rows[0].texts.value(Bruto), QString());
        QCOMPARE(rows[0].texts.value(Tara), QString());
        QCOMPARE(rows[1].texts.value(Bruto), QStringLiteral("14,250"));
        QCOMPARE(rows[1].texts.value(Tara), QStringLiteral("28,900"));

        // Outbound (trailing blanks ignored) is red, its highlight a red bar with the list's own text.
        QVERIFY(!rows[0].style.text.isValid());
        // An invalid colour means the row sets none of its own.
        QVERIFY(!rows[0].style.selectedBackground.isValid());
        QCOMPARE(rows[1].style.text, QColor(255, 0, 0));
        QCOMPARE(rows[1].style.selectedBackground, QColor(255, 0, 0));
        QVERIFY(!rows[1].style.selectedText.isValid());
        // Asked through the model's role, as the view asks, and in the last column, so the red is
        // not limited to the first cells.
        const QModelIndex redCell = s.window->model().index(1, Komentar);
        QCOMPARE(s.window->model().data(redCell, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));

        // Under the list: who delivered the highlighted load and when.
        QCOMPARE(s.window->delivererDisplay()->text(), QStringLiteral("Prevoz Šid"));
        QCOMPARE(s.window->timeDisplay()->text(), QStringLiteral("09:30"));
        // Moving the highlight alone must update the displays; no refresh is called.
        QTest::keyClick(s.window->view(), Qt::Key_Down);
        QCOMPARE(s.window->timeDisplay()->text(), QStringLiteral("14:05"));

        // No form: only View, which answers cancelled at once; nothing else reaches a form.
        for (auto b : {ListWindow::InsertButton, ListWindow::ChangeButton, ListWindow::DeleteButton})
            QVERIFY(!s.window->button(b)->isVisible());
        QVERIFY(s.window->button(ListWindow::ViewButton)->isVisible());
        // waitFor runs the event loop until the call ends, so a form opened here would keep the
        // test waiting.
        QCOMPARE(QCoro::waitFor(s.window->callForm(ViewRecord)), uint8_t(RequestCancelled));
        QCOMPARE(s.ctx.windows().size(), size_t(1));
        QCOMPARE(s.close(), uint8_t(RequestCompleted));
        // Checked after closing, so messages from opening, use and closing all count.
        QVERIFY(msgs->messages().empty());
    }

    void aLoadMarkedRejectedAppearsOnTheNextRefresh()
    {
        WeighedFolder f;
        seed(f);
        const int broj = add(f, {0, "Ulaz", 30000, 0, "NS-1", "", {}});
        ScopedRecorder msgs;
        Started<BrowseOdbijeno> s;
        QVERIFY(s.window->isEmpty());
        QCOMPARE(s.window->delivererDisplay()->text(), QString());

        // Marked "Roba odbijena" elsewhere, through buffers other than the list's.
        store::Table& t = f.open(tables().ODV);
        // The key goes in before the get, which fills the buffer with the stored record. The
        // changes come after it, or the get would overwrite them; the put then keeps every other
        // field as stored.
        rec<Odvage>(t).BROJ = broj;
        QCOMPARE(t.get(ODV_ByBroj), store::Status::Ok);
        rec<Odvage>(t).STATUS = 1;
        rec<Odvage>(t).KOMENTAR = QStringLiteral("korov");
        QVERIFY2(t.put() == store::Status::Ok, qPrintable(t.lastError()));
        // allRows below ends on the first page, so the deliverer shown is that of the newly listed
        // load.
        s.window->refresh();
        QCOMPARE(column(allRows(s.window), Komentar), QStringList{"korov"});
        QCOMPARE(s.window->delivererDisplay()->text(), QStringLiteral("Prevoz Šid"));
        QCOMPARE(s.close(), uint8_t(RequestCompleted));
        QVERIFY(msgs->messages().empty());
    }
};

QTEST_MAIN(TestOdbijeno)
#include "tst_odbijeno.moc"
