#pragma once
// A working folder with the program's dictionary for the master-data windows, seeded directly
// through the table layer: partners, locations, orders, one crop with its default kind, and
// weighings that name them. Windows are opened as the frame or a calling form would open them,
// and driven through their buttons and keys.

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/store.h"
#include "platform/ui/context.h"
#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/pagemodel.h"
#include "tests/fixtures/readrows.h"

namespace mdtest {

using namespace odv;
using namespace odv::ui;

struct WeighedFolder {
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
    store::Session session;

    WeighedFolder() : session(dir.path(), &dictionary())
    {
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("Odvage.INI")));
        environment() = Environment{};
        environment().folder = dir.path();
        environment().dictionary = &dictionary();
        environment().ini = ini.get();
        environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
        PripremiTabele(session);
        store::Table& kul = open(tables().KUL);
        kul.clearBuffer();
        rec<Kulture>(kul).SH_KUL = QStringLiteral("PSE");
        rec<Kulture>(kul).NAZIV = QStringLiteral("Pšenica");
        kul.add();
        store::Table& vrs = open(tables().VRS);
        vrs.clearBuffer();
        rec<Vrste>(vrs).SH_KUL = QStringLiteral("PSE");
        vrs.add();
    }
    ~WeighedFolder()
    {
        session.closeAll();
        environment() = Environment{};
    }

    store::Table& open(const store::TableDeclPtr& d)
    {
        store::Table& t = session.table(d);
        if (!t.isOpen()) t.open();
        return t;
    }

    void partner(const QString& code, const QString& name, const QString& bpr = QString(), const QString& racun = QString())
    {
        store::Table& t = open(tables().KOM);
        t.clearBuffer();
        Komit& k = rec<Komit>(t);
        k.SH_KOM = code;
        k.NAZIV = name;
        k.BPR = bpr;
        k.RACUN = racun;
        QCOMPARE(t.add(), store::Status::Ok);
    }
    void location(const QString& code, const QString& name = QString())
    {
        store::Table& t = open(tables().LOK);
        t.clearBuffer();
        rec<Lokacija>(t).SH_LOK = code;
        rec<Lokacija>(t).NAZIVLOK = name.isEmpty() ? code : name;
        QCOMPARE(t.add(), store::Status::Ok);
    }
    void order(const QString& code, const QDate& date = QDate(2025, 3, 1), const QString& opis = QString())
    {
        store::Table& t = open(tables().NAL);
        t.clearBuffer();
        rec<Nalozi>(t).NALOG = code;
        rec<Nalozi>(t).DATUM = dayNumber(date);
        rec<Nalozi>(t).OPIS = opis;
        QCOMPARE(t.add(), store::Status::Ok);
    }
    // A weighing (status 0) or an order item (status 2); the codes it names must exist.
    int weighing(const QString& owner, const QString& deliverer, const QString& loc, const QString& ord, int status = 0)
    {
        store::Table& t = open(tables().ODV);
        t.clearBuffer();
        Odvage& o = rec<Odvage>(t);
        o.DATUM = dayNumber(QDate(2025, 3, 10));
        o.SH_KUL = QStringLiteral("PSE");
        o.NALOG = ord;
        o.OPIS = QStringLiteral("utovar");
        o.DP = QStringLiteral("Ulaz");
        o.VLASNIK = owner;
        o.DOVEZAO = deliverer;
        o.SH_LOK = loc;
        o.STATUS = uint8_t(status);
        o.BRUTO = Decimal::fromInt(31000);
        if (t.addNumbered() != store::Status::Ok) qFatal("weighing refused: %s", qPrintable(t.lastError()));
        return rec<Odvage>(t).BROJ;
    }
    // Every weighing of the folder in number order, read afresh.
    std::vector<Odvage> weighings() { return test::readRows<Odvage>(dir.path(), tables().ODV, ODV_ByBroj); }
    // Whether a row with this code is in the file (read afresh, not through any window's buffer).
    template <class R>
    bool has(const store::TableDeclPtr& d, int key, QString R::*field, const QString& code)
    {
        store::Session s(dir.path(), &dictionary());
        store::Table& t = s.table(d);
        t.open();
        rec<R>(t).*field = code;
        return t.get(key) == store::Status::Ok;
    }
};

// A window procedure started in a context of its own, as the frame or a caller starts it.
template <class W>
struct Started {
    Context ctx;
    W* window = nullptr;
    QCoro::Task<uint8_t> task;

    explicit Started(uint8_t request = NoRequest, std::function<void(Context&)> before = {})
        : task(start(request, std::move(before)))
    {
    }
    QCoro::Task<uint8_t> start(uint8_t request, std::function<void(Context&)> before)
    {
        if (before) before(ctx);
        window = new W(ctx);
        return ctx.call(window, request);
    }
    uint8_t close()
    {
        if (!window->isFinished()) window->closePressed();
        return QCoro::waitFor(task);
    }
    uint8_t result() { return QCoro::waitFor(task); }
};

// A window that ends resumes its caller from the event loop: let that happen.
inline void settle()
{
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The first column of every row the list lets through, page by page; the list is left at its start.
inline QStringList codes(ListWindow* list)
{
    QStringList out;
    list->model().loadFirst();
    for (;;) {
        for (const auto& r : list->model().rows())
            if (!out.contains(r.texts.value(0))) out << r.texts.value(0);
        if (list->model().scroll(list->model().pageSize()) == 0) break;
    }
    list->model().loadFirst();
    return out;
}

inline QString highlighted(ListWindow* list)
{
    const PageRow* r = list->model().currentRow();
    return r ? r->texts.value(0) : QString();
}

// Types text as a keyboard does, one key per character (also letters beyond Latin-1: č, š, Đ).
inline void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

// Types into the list as the operator does while it has the focus.
inline void typeInto(ListWindow* list, const QString& text)
{
    typeText(list->view(), text);
}

// Moves the highlight to the row whose first column is `code` (through the code locator when the
// tab has one, else row by row).
inline bool highlight(ListWindow* list, const QString& code)
{
    list->model().loadFirst();
    for (int i = 0; i < 200; ++i) {
        if (highlighted(list) == code) return true;
        QTest::keyClick(list->view(), Qt::Key_Down);
    }
    return false;
}

inline void press(QPushButton* b)
{
    QVERIFY(b && b->isVisible() && b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
}

// The form a list has just called (the context's window opened last). A window deletes itself
// once it has ended: hold it in a QPointer and ask ended().
inline bool ended(const QPointer<FormWindow>& form)
{
    return !form || form->isFinished();
}

// The form a list has just called (the context's window opened last).
inline FormWindow* calledForm(Context& ctx)
{
    return qobject_cast<FormWindow*>(ctx.activeWindow());
}

inline QLineEdit* entry(FormWindow* form, int index)
{
    return qobject_cast<QLineEdit*>(form->bindings()[size_t(index)]->widget());
}

inline void typeEntry(FormWindow* form, int index, const QString& text)
{
    QLineEdit* e = entry(form, index);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    typeText(e, text);
}

inline void pressOk(FormWindow* form)
{
    QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
    settle();
}

} // namespace mdtest
