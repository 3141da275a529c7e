// Another workstation on the same working folder, for the tests of the copies and switch settings:
//   <folder> <copies> <switch>
//                 opens "Svedi na JUS i broj kopija", types <copies> into "Broj kopija:" unless it
//                 is "-", clicks the radio <switch> ("Da" or "Ne") unless it is "-", and presses
//                 OK; exit 0 when the window ended saved without a message
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <cstdio>

#include "core/startup/globals.h"
#include "platform/errors/errors.h"
#include "platform/ui/context.h"
#include "weighing/settings/podesibrojkopija.h"

using namespace odv;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    ui::environment().folder = args[1];
    ScopedRecorder msgs;

    ui::Context ctx;
    auto* w = new weighing::PodesiBrojKopija(ctx);
    auto task = ctx.call(w);
    if (args[2] != QLatin1String("-")) {
        w->copiesField()->setFocus();
        w->copiesField()->selectAll();
        QTest::keyClick(w->copiesField(), Qt::Key_Backspace);
        QTest::keyClicks(w->copiesField(), args[2]);
    }
    if (args[3] == QLatin1String("Da")) QTest::mouseClick(w->daRadio(), Qt::LeftButton);
    if (args[3] == QLatin1String("Ne")) QTest::mouseClick(w->neRadio(), Qt::LeftButton);
    QTest::mouseClick(w->okButton(), Qt::LeftButton);
    const uint8_t r = QCoro::waitFor(task);
    for (const ShownMessage& m : msgs->messages()) std::fprintf(stderr, "%s\n", qPrintable(m.text));
    if (r != ui::RequestCompleted) return 5;
    return msgs->messages().empty() ? 0 : 6;
}
