// The deleted weighings list: read-only, the copies in the order of their stamps or numbers, a
// number deleted twice shown twice, and the stamp locator on the first tab.

#include <QHeaderView>

#include "core/housekeeping/obrisane.h"
#include "tests/core/masterdata/weighedfolder.h"

using namespace mdtest;
using odv::housekeeping::ObrisaneOdvage;

namespace {

void archive(WeighedFolder& f, int broj, const QDateTime& at, const QString& vozilo)
{
    store::Table& t = f.open(tables().OBRO);
    t.clearBuffer();
    OBRISANI& o = rec<OBRISANI>(t);
    o.BROJ = broj;
    o.DATUM = dayNumber(at.date());
    o.SH_KUL = QStringLiteral("PSE");
    o.DP = QStringLiteral("Ulaz");
    o.VLASNIK = QStringLiteral("K1");
    o.DOVEZAO = QStringLiteral("K2");
    o.VOZILO = vozilo;
    o.BRUTO = Decimal::fromInt(31000);
    o.TARA = Decimal::fromInt(11000);
    o.NETO = Decimal::fromInt(20000);
    o.RECID = deletionStamp(at);
    QCOMPARE(t.add(), store::Status::Ok);
}

// The vehicle column of every row, in list order.
QStringList vehicles(ListWindow* list)
{
    QStringList out;
    list->model().loadFirst();
    for (;;) {
        for (const auto& r : list->model().rows()) out << r.texts.value(7).trimmed();
        if (list->model().scroll(list->model().pageSize()) == 0) break;
    }
    list->model().loadFirst();
    return out;
}

} // namespace

class TestObrisane : public QObject {
    Q_OBJECT
private slots:
    void anEmptyListOpensAndClosesWithOnlyCloseAndHelp()
    {
        WeighedFolder f;
        ScopedRecorder msgs;
        Started<ObrisaneOdvage> s;
        QCOMPARE(s.window->windowTitle(), QStringLiteral("Obrisane odvage"));
        QVERIFY(s.window->isEmpty());
        QStringList headers;
        for (int c = 0; c < s.window->model().columnCount(); ++c)
            headers << s.window->model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headers, (QStringList{"RECID", "Broj", "Datum", "Kultura", "Ulaz/Izlaz", "Vlasnik", "Dovezao", "Vozilo",
                                       "Bruto", "Tara", "Neto"}));
        for (auto b : {ListWindow::SelectButton, ListWindow::ViewButton, ListWindow::InsertButton,
                       ListWindow::ChangeButton, ListWindow::DeleteButton})
            QVERIFY(!s.window->button(b)->isVisible());
        QVERIFY(s.window->button(ListWindow::CloseButton)->isVisible());
        QVERIFY(s.window->button(ListWindow::HelpButton)->isVisible());
        // Nothing reaches a form: Enter on a row and the frame's insert do nothing.
        QVERIFY(!s.window->toolbarAction(3001, false));
        QCOMPARE(s.close(), uint8_t(RequestCompleted));
        QVERIFY(msgs->messages().empty());
    }

    void theCopiesInStampAndNumberOrder()
    {
        WeighedFolder f;
        // Weighing 7 deleted, its number given again to the next weighing, and that deleted too.
        archive(f, 7, QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), QStringLiteral("NS-001"));
        archive(f, 3, QDateTime(QDate(2024, 1, 20), QTime(9, 0, 0)), QStringLiteral("NS-002"));
        archive(f, 7, QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)), QStringLiteral("NS-003"));
        archive(f, 5, QDateTime(QDate(2024, 4, 2), QTime(10, 0, 0)), QStringLiteral("NS-004"));
        ScopedRecorder msgs;
        Started<ObrisaneOdvage> s;
        // Oldest first; " 9" sorts before "14" within a day.
        QCOMPARE(vehicles(s.window), (QStringList{"NS-002", "NS-003", "NS-001", "NS-004"}));
        QCOMPARE(highlighted(s.window).trimmed(), QStringLiteral("2024.01.20- 9:00:00"));
        QCOMPARE(s.window->model().currentRow()->texts.value(1).trimmed(), QStringLiteral("00003"));

        // Year, point and month: the first deletion of that month or later.
        typeInto(s.window, QStringLiteral("2024.03"));
        QCOMPARE(highlighted(s.window).trimmed(), QStringLiteral("2024.03.07- 9:05:03"));
        s.window->setLocatorText(QString());
        typeInto(s.window, QStringLiteral("2024.02"));
        QCOMPARE(highlighted(s.window).trimmed(), QStringLiteral("2024.03.07- 9:05:03"));

        // By number: the two copies of 7 next to each other.
        s.window->selectTab(1);
        QStringList numbers;
        for (const auto& r : s.window->model().rows()) numbers << r.texts.value(1).trimmed();
        QCOMPARE(numbers, (QStringList{"00003", "00005", "00007", "00007"}));
        QCOMPARE(s.close(), uint8_t(RequestCompleted));
        QVERIFY(msgs->messages().empty());
        // Nothing was changed in the archive.
        QCOMPARE(f.open(tables().OBRO).records(), int64_t(4));
    }
};

QTEST_MAIN(TestObrisane)
#include "tst_obrisane.moc"
