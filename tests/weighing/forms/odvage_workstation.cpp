// Another workstation on the same working folder, for the weighing form's tests:
//   change <folder> <broj> <field> <text>
//                 opens weighing <broj> for change, types <text> into <field>, leaves it with
//                 Tab and presses OK; exit 0 when the weighing was saved without a message
//   delete <folder> <broj>
//                 opens weighing <broj> for delete and presses OK (a refused one closes the form,
//                 says why on its standard error and exits 5); the SQL function
//                 odv_test_pause() that a trigger of the test calls inside the delete says READY
//                 and waits to be killed
//   hold <folder> insert | hold <folder> change <broj>
//                 opens a new weighing, or weighing <broj> for change, says "READY <broj>" and
//                 holds it open until a line or the end of its input; then closes the form as
//                 the program closing down does (a new weighing goes again)
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ui/context.h"
#include "weighing/forms/updateodvage.h"

#include "../scale/scriptedsource.h"

using namespace odv;
using namespace odv::ui;

namespace {

void pauseHere(sqlite3_context* c, int, sqlite3_value**)
{
    std::printf("READY\n");
    std::fflush(stdout);
    for (;;) ::pause();
    sqlite3_result_null(c);
}

int registerPause(sqlite3* db, char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function(db, "odv_test_pause", 0, SQLITE_UTF8, nullptr, pauseHere, nullptr, nullptr);
}

void settle()
{
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

int hold(const QStringList& args)
{
    const bool insert = args[3] == QLatin1String("insert");
    Context ctx;
    store::Table& odv = ctx.table(tables().ODV);
    if (!odv.open()) return 3;
    if (!insert) {
        rec<Odvage>(odv).BROJ = args.value(4).toInt();
        if (odv.get(ODV_ByBroj) != store::Status::Ok) return 4;
    }
    ScriptedSource source;
    auto* form = new weighing::UpdateOdvage(ctx, &source);
    QPointer<weighing::UpdateOdvage> alive(form);
    auto task = ctx.call(form, insert ? InsertRecord : ChangeRecord);
    settle();
    if (!form->isVisible()) return 5;
    std::printf("READY %d\n", rec<Odvage>(odv).BROJ);
    std::fflush(stdout);
    char line[64];
    (void)std::fgets(line, sizeof line, stdin);
    form->closeCancelled();
    QCoro::waitFor(task);
    odv.close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    const QString mode = args[1];
    if (mode == QLatin1String("delete")) sqlite3_auto_extension(reinterpret_cast<void (*)()>(registerPause));
    environment().folder = args[2];
    environment().dictionary = &dictionary();
    environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
    ScopedRecorder msgs;
    if (mode == QLatin1String("hold")) return hold(args);

    Context ctx;
    store::Table& odv = ctx.table(tables().ODV);
    if (!odv.open()) return 3;
    rec<Odvage>(odv).BROJ = args[3].toInt();
    if (odv.get(ODV_ByBroj) != store::Status::Ok) return 4;
    ScriptedSource source;
    auto* form = new weighing::UpdateOdvage(ctx, &source);
    QPointer<weighing::UpdateOdvage> alive(form);
    const uint8_t request = mode == QLatin1String("change") ? ChangeRecord : DeleteRecord;
    auto task = ctx.call(form, request);
    settle();
    if (mode == QLatin1String("change")) {
        if (args.size() < 6) return 2;
        auto* entry = qobject_cast<QLineEdit*>(form->binding(args[4]).widget());
        form->focusBinding(form->binding(args[4]));
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Backspace);
        QTest::keyClicks(entry, args[5]);
        QTest::keyClick(entry, Qt::Key_Tab);
        settle();
    }
    QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
    settle();
    // A refused OK leaves the form open: the operator then closes it.
    // A form that finished is gone by now (deleted on its end).
    if (alive && !alive->isFinished()) alive->closeCancelled();
    const uint8_t r = QCoro::waitFor(task);
    odv.close();
    for (const ShownMessage& m : msgs->messages()) std::fprintf(stderr, "%s\n", qPrintable(m.text));
    if (r != RequestCompleted) return 5;
    return msgs->messages().empty() ? 0 : 6;
}
