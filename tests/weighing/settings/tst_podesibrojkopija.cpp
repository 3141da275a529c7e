// The copies-and-switch window over ZERAR.INI: it always starts from the file, OK writes what the
// controls show (0 and an empty switch too) without putting back what another workstation saved
// meanwhile, Cancel leaves file and settings alone, and a file that cannot be written keeps the
// window open with a message.

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "core/startup/globals.h"
#include "core/uihelpers/focushighlighter.h"
#include "core/uihelpers/standardhelpers.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/ui/context.h"
#include "tests/fixtures/buildpath.h"
#include "weighing/settings/podesibrojkopija.h"
#include "weighing/weighing.h"

using namespace odv;
using odv::weighing::PodesiBrojKopija;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A zero-length byte array stands for "no file".
constexpr const char* kNoFile = "";

// The same window saved by another workstation on the folder: a program of its own
// (settings_workstation.cpp); "-" leaves that control as it shows.
void otherWorkstationSaves(const QString& folder, const QString& copies, const QString& reduce)
{
    QProcess other;
    other.start(test::besideTestProgram(SETTINGS_WORKSTATION), {folder, copies, reduce});
    QVERIFY(other.waitForFinished(60000));
    QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0, other.readAllStandardError().constData());
}

} // namespace

class TestPodesiBrojKopija : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString zerar() const { return m_dir.filePath(QStringLiteral("ZERAR.INI")); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        ui::environment() = ui::Environment{};
        ui::environment().folder = m_dir.path();
        globals() = Globals{};
    }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void okWritesWhatTheControlsShow_data()
    {
        QTest::addColumn<QByteArray>("file");        // ZERAR.INI before; empty: none
        QTest::addColumn<int>("copiesBefore");       // BrojKopija in force when the window opens
        QTest::addColumn<QString>("shownCopies");
        QTest::addColumn<QString>("shownSwitch");    // the radio chosen on opening; empty: none
        QTest::addColumn<QString>("typed");          // into "Broj kopija:"; null: left as shown
        QTest::addColumn<QString>("click");          // the radio clicked; empty: none
        QTest::addColumn<int>("copiesAfter");        // written and in force
        QTest::addColumn<QString>("switchAfter");

        QTest::newRow("no file: 3 and no radio; OK writes an empty switch")
            << QByteArray(kNoFile) << 3 << "3" << "" << QString() << "" << 3 << "";
        QTest::newRow("stored 0 shows 3")
            << QByteArray("[BrojKopija]\r\nBrojKopija=0\r\n[svedijus]\r\nsvedijus=Ne\r\n") << 3 << "3" << "Ne" << QString() << ""
            << 3 << "Ne";
        QTest::newRow("0 typed is written as 0")
            << QByteArray("[BrojKopija]\r\nBrojKopija=2\r\n[svedijus]\r\nsvedijus=Da\r\n") << 2 << "2" << "Da" << "0" << "Ne"
            << 0 << "Ne";
        QTest::newRow("an emptied field is 0")
            << QByteArray("[BrojKopija]\r\nBrojKopija=4\r\n") << 4 << "4" << "" << "" << "Da" << 0 << "Da";
        // A count changed in a weighing list is not what the window shows, and OK undoes it.
        QTest::newRow("the file's count, not the one in force")
            << QByteArray("[BrojKopija]\r\nBrojKopija=2\r\n") << 5 << "2" << "" << QString() << "" << 2 << "";
        QTest::newRow("a count that is not a number shows 3")
            << QByteArray("[BrojKopija]\r\nBrojKopija=tri\r\n") << 3 << "3" << "" << "7" << "" << 7 << "";
    }
    void okWritesWhatTheControlsShow()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, copiesBefore);
        QFETCH(QString, shownCopies);
        QFETCH(QString, shownSwitch);
        QFETCH(QString, typed);
        QFETCH(QString, click);
        QFETCH(int, copiesAfter);
        QFETCH(QString, switchAfter);
        if (!file.isEmpty()) writeFile(zerar(), file);
        globals().BrojKopija = int16_t(copiesBefore);
        ScopedRecorder msgs;

        ui::Context ctx;
        auto* w = new PodesiBrojKopija(ctx);
        auto task = ctx.call(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("STANDARD I BROJ KOPIJA"));
        QCOMPARE(w->copiesField()->text(), shownCopies);
        QCOMPARE(w->daRadio()->isChecked(), shownSwitch == QLatin1String("Da"));
        QCOMPARE(w->neRadio()->isChecked(), shownSwitch == QLatin1String("Ne"));
        if (!typed.isNull()) {
            w->copiesField()->setFocus();
            w->copiesField()->selectAll();
            QTest::keyClick(w->copiesField(), Qt::Key_Backspace);
            QTest::keyClicks(w->copiesField(), typed);
        }
        if (click == QLatin1String("Da")) QTest::mouseClick(w->daRadio(), Qt::LeftButton);
        if (click == QLatin1String("Ne")) QTest::mouseClick(w->neRadio(), Qt::LeftButton);
        w->okButton()->click();
        QCOMPARE(int(QCoro::waitFor(task)), int(ui::RequestCompleted));
        QVERIFY(msgs->messages().empty());

        QCOMPARE(int(globals().BrojKopija), copiesAfter);
        QCOMPARE(globals().svedijus, switchAfter);
        const IniFile ini(zerar());
        QCOMPARE(ini.value(QStringLiteral("BrojKopija"), QStringLiteral("BrojKopija")), QString::number(copiesAfter));
        QVERIFY(ini.contains(QStringLiteral("svedijus"), QStringLiteral("svedijus")));
        QCOMPARE(ini.value(QStringLiteral("svedijus"), QStringLiteral("svedijus")), switchAfter);
    }

    // Two workstations with the window open at once, each changing what it changes: the one that
    // saves last writes its own change into the file as the other left it, and has both in force.
    // A setting both changed is the last one's.
    void theOtherWorkstationsChangeStays_data()
    {
        QTest::addColumn<QString>("otherCopies");   // saved by the other workstation first; "-": left
        QTest::addColumn<QString>("otherSwitch");
        QTest::addColumn<QString>("typed");         // then here; null: left as shown
        QTest::addColumn<QString>("click");         // empty: none
        QTest::addColumn<QString>("copiesAfter");   // in the file, and in force here
        QTest::addColumn<QString>("switchAfter");

        QTest::newRow("copies there, switch here") << "5" << "-" << QString() << "Ne" << "5" << "Ne";
        QTest::newRow("switch there, copies here") << "-" << "Ne" << "7" << "" << "7" << "Ne";
        QTest::newRow("copies there, nothing changed here") << "5" << "-" << QString() << "" << "5" << "Da";
        QTest::newRow("copies on both: the last save's") << "5" << "-" << "2" << "" << "2" << "Da";
    }
    void theOtherWorkstationsChangeStays()
    {
        QFETCH(QString, otherCopies);
        QFETCH(QString, otherSwitch);
        QFETCH(QString, typed);
        QFETCH(QString, click);
        QFETCH(QString, copiesAfter);
        QFETCH(QString, switchAfter);
        writeFile(zerar(), "; podesavanja\r\n[BrojKopija]\r\nBrojKopija=3\r\n[svedijus]\r\nsvedijus=Da\r\n");
        ScopedRecorder msgs;
        ui::Context ctx;
        auto* w = new PodesiBrojKopija(ctx);
        auto task = ctx.call(w);
        QCOMPARE(w->copiesField()->text(), QStringLiteral("3"));
        QVERIFY(w->daRadio()->isChecked());

        otherWorkstationSaves(m_dir.path(), otherCopies, otherSwitch);

        if (!typed.isNull()) {
            w->copiesField()->setFocus();
            w->copiesField()->selectAll();
            QTest::keyClick(w->copiesField(), Qt::Key_Backspace);
            QTest::keyClicks(w->copiesField(), typed);
            QTest::keyClick(w->copiesField(), Qt::Key_Tab);
        }
        if (click == QLatin1String("Ne")) QTest::mouseClick(w->neRadio(), Qt::LeftButton);
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
        QCOMPARE(int(QCoro::waitFor(task)), int(ui::RequestCompleted));
        QVERIFY(msgs->messages().empty());

        const IniFile ini(zerar());
        QCOMPARE(ini.value(QStringLiteral("BrojKopija"), QStringLiteral("BrojKopija")), copiesAfter);
        QCOMPARE(ini.value(QStringLiteral("svedijus"), QStringLiteral("svedijus")), switchAfter);
        QCOMPARE(QString::number(globals().BrojKopija), copiesAfter);
        QCOMPARE(globals().svedijus, switchAfter);
        // The file stays one file: its comment kept, each key once.
        QFile f(zerar());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("; podesavanja\r\n"));
        QCOMPARE(text.count("BrojKopija="), 1);
        QCOMPARE(text.count("svedijus="), 1);
    }

    void zeroWrittenShowsThreeOnTheNextOpening()
    {
        writeFile(zerar(), "[Firma]\r\nNAZIVFIRME=Silos\r\n[BrojKopija]\r\nBrojKopija=0\r\n");
        ui::Context ctx;
        auto* w = new PodesiBrojKopija(ctx);
        auto task = ctx.call(w);
        QCOMPARE(w->copiesField()->text(), QStringLiteral("3"));
        // Only one digit goes in.
        w->copiesField()->clear();
        QTest::keyClicks(w->copiesField(), QStringLiteral("x12"));
        QCOMPARE(w->copiesField()->text(), QStringLiteral("1"));
        w->finish(ui::RequestCancelled);
        QCoro::waitFor(task);
        // The company lines beside the settings survive a write.
        auto* again = new PodesiBrojKopija(ctx);
        auto task2 = ctx.call(again);
        again->okButton()->click();
        QCoro::waitFor(task2);
        QCOMPARE(IniFile(zerar()).value(QStringLiteral("Firma"), QStringLiteral("NAZIVFIRME")), QStringLiteral("Silos"));
        QCOMPARE(IniFile(zerar()).value(QStringLiteral("BrojKopija"), QStringLiteral("BrojKopija")), QStringLiteral("3"));
    }

    void cancelLeavesFileAndSettingsAlone()
    {
        const QByteArray before("[BrojKopija]\r\nBrojKopija=2\r\n[svedijus]\r\nsvedijus=Da\r\n");
        writeFile(zerar(), before);
        globals().BrojKopija = 5;
        globals().svedijus = QStringLiteral("Da");
        ui::Context ctx;
        auto* w = new PodesiBrojKopija(ctx);
        auto task = ctx.call(w);
        w->copiesField()->setText(QStringLiteral("7"));
        QTest::mouseClick(w->neRadio(), Qt::LeftButton);
        w->cancelButton()->click();
        QCOMPARE(int(QCoro::waitFor(task)), int(ui::RequestCancelled));
        QCOMPARE(int(globals().BrojKopija), 5);
        QCOMPARE(globals().svedijus, QStringLiteral("Da"));
        QFile f(zerar());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void aFileThatCannotBeWrittenKeepsTheWindowOpen()
    {
        // A folder where the file should be: neither readable as a file nor replaceable.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("ZERAR.INI")));
        ScopedRecorder msgs;
        ui::Context ctx;
        auto* w = new PodesiBrojKopija(ctx);
        auto task = ctx.call(w);
        QCOMPARE(w->copiesField()->text(), QStringLiteral("3"));
        w->copiesField()->setText(QStringLiteral("6"));
        w->okButton()->click();
        QCOMPARE(msgs->messages().size(), size_t(1));
        QVERIFY(msgs->last()->text.contains(QStringLiteral("ZERAR.INI")));
        QVERIFY(!w->isFinished());
        QCOMPARE(int(globals().BrojKopija), 3);
        w->cancelButton()->click();
        QCOMPARE(int(QCoro::waitFor(task)), int(ui::RequestCancelled));
    }


    // In the frame, the whole caption shows beside the title bar's buttons, and the focus marker
    // of the copies field leaves the colon of its prompt in sight.
    void captionAndPromptShowWhole()
    {
        QMdiArea area;
        area.resize(1200, 800);
        area.show();
        ui::environment().mdiArea = &area;
        ui::environment().attachHelpers = [](ui::ProcedureWindow& w) { uihelpers::attachStandardHelpers(w); };
        ui::Context ctx;
        auto* w = new PodesiBrojKopija(ctx);
        auto task = ctx.call(w);
        QCoreApplication::processEvents();
        auto* sub = qobject_cast<QMdiSubWindow*>(w->outerWindow());
        QVERIFY(sub);
        QStyleOptionTitleBar opt;
        opt.initFrom(sub);
        opt.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, sub));
        opt.text = sub->windowTitle();
        opt.titleBarFlags = sub->windowFlags();
        opt.titleBarState = sub->windowState();
        opt.subControls = QStyle::SC_All;
        const QRect label = sub->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, sub);
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        QVERIFY2(label.width() >= QFontMetrics(bold).horizontalAdvance(QStringLiteral("STANDARD I BROJ KOPIJA")),
                 qPrintable(QStringLiteral("%1 px for the caption").arg(label.width())));

        QLineEdit* copies = w->copiesField();
        copies->setFocus();
        QCoreApplication::processEvents();
        QLabel* prompt = nullptr;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->text() == QLatin1String("Broj kopija:")) prompt = l;
        QVERIFY(prompt);
        const uihelpers::HighlightSettings marks = uihelpers::standardHighlightSettings();
        const int marker = copies->geometry().left() - uihelpers::horizontalUnitsToPixels(w, marks.indicatorOffset);
        const int box = copies->geometry().left() - uihelpers::horizontalUnitsToPixels(w, marks.boxSize);
        const int colonEnd = prompt->geometry().left() + prompt->fontMetrics().horizontalAdvance(prompt->text()) + prompt->margin();
        QVERIFY2(colonEnd <= std::min(marker, box), qPrintable(QStringLiteral("%1 %2").arg(colonEnd).arg(marker)));
        w->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
        QCoro::waitFor(task);
        ui::environment().mdiArea = nullptr;
    }

    void theFrameStartsItByItsMenuName()
    {
        weighing::registerWeighingProcedures();
        QVERIFY(ui::ProcedureRegistry::contains(QStringLiteral("PodesiBrojKopija")));
        QVERIFY(ui::ProcedureRegistry::contains(QStringLiteral("BrowseOdbijeno")));
    }
};

QTEST_MAIN(TestPodesiBrojKopija)
#include "tst_podesibrojkopija.moc"
