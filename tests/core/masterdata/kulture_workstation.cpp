// Another workstation on the same working folder, for the crops tests:
//   change <folder> <code> <field> <text>
//          opens crop <code> for change, types <text> into <field>, leaves it with Tab and
//          presses OK; exit 0 when the crop was saved without a message
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <cstdio>

#include "core/masterdata/kulture.h"
#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/ui/context.h"

using namespace odv;
using namespace odv::ui;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6 || args[1] != QLatin1String("change")) return 2;
    environment().folder = args[2];
    environment().dictionary = &dictionary();
    environment().prepareTables = [](store::Session& s) { PripremiTabele(s); };
    ScopedRecorder msgs;

    Context ctx;
    store::Table& kul = ctx.table(tables().KUL);
    if (!kul.open()) return 3;
    rec<Kulture>(kul).SH_KUL = args[3];
    if (kul.get(KUL_BySh_Kul) != store::Status::Ok) return 4;
    auto* form = new UpdateKulture(ctx);
    auto task = ctx.call(form, ChangeRecord);
    Binding* b = form->bindingOf(FieldRef(kul, args[4]));
    if (!b) return 2;
    auto* entry = qobject_cast<QLineEdit*>(b->widget());
    form->focusBinding(*b);
    entry->selectAll();
    QTest::keyClick(entry, Qt::Key_Backspace);
    QTest::keyClicks(entry, args[5]);
    QTest::keyClick(entry, Qt::Key_Tab);
    QTest::mouseClick(form->button(FormWindow::OkButton), Qt::LeftButton);
    const uint8_t r = QCoro::waitFor(task);
    kul.close();
    for (const ShownMessage& m : msgs->messages()) std::fprintf(stderr, "%s\n", qPrintable(m.text));
    if (r != RequestCompleted) return 5;
    return msgs->messages().empty() ? 0 : 6;
}
