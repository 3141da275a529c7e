#include "weighing/settings/podesibrojkopija.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/uihelpers/enterkeynavigator.h"
#include "core/uihelpers/focushighlighter.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"

namespace odv::weighing {

namespace {

const QString kCopies = QStringLiteral("BrojKopija");
const QString kSwitch = QStringLiteral("svedijus");

} // namespace

PrintSettingsInForce& PrintSettingsInForce::instance()
{
    static PrintSettingsInForce notice;
    return notice;
}

void PrintSettingsInForce::refresh()
{
    const QString folder = ui::environment().folder;
    watch(startup::zerarIniPath(folder));
    if (startup::refreshPrintSettings(folder, globals())) emit changed();
}

void PrintSettingsInForce::announce()
{
    watch(startup::zerarIniPath(ui::environment().folder));
    emit changed();
}

void PrintSettingsInForce::watch(const QString& path)
{
    if (!m_watcher) {
        // Owned by the application: its notifier must not outlive the event loop's thread data.
        if (!qApp) return;
        m_watcher = new QFileSystemWatcher(qApp);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { refresh(); });
        // Every journal a table's write makes and removes wakes the folder's watch: one look at
        // the file for a burst of them.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (m_folderLookPending) return;
            m_folderLookPending = true;
            QTimer::singleShot(100, this, [this] {
                m_folderLookPending = false;
                refresh();
            });
        });
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (path != m_watched) {
        if (m_watcher->files().contains(m_watched)) m_watcher->removePath(m_watched);
        const QString before = QFileInfo(m_watched).absolutePath();
        if (!m_watched.isEmpty() && before != folder && m_watcher->directories().contains(before)) m_watcher->removePath(before);
        m_watched = path;
    }
    // A save that replaces the file ends the watch on the old one: the new one is watched again.
    // While the file is missing (an editor or a copy removes it before writing it anew, or it
    // was never there) the folder is watched instead, so that the file is seen as it comes back;
    // every table's write wakes that watch, so it goes as soon as the file is there.
    if (QFileInfo::exists(path)) {
        if (!m_watcher->files().contains(path)) m_watcher->addPath(path);
        if (m_watcher->directories().contains(folder)) m_watcher->removePath(folder);
    } else if (!m_watcher->directories().contains(folder) && QFileInfo(folder).isDir()) {
        m_watcher->addPath(folder);
    }
}

PodesiBrojKopija::PodesiBrojKopija(ui::Context& context) : ProcedureWindow(context, QStringLiteral("PodesiBrojKopija"))
{
    setWindowTitle(QStringLiteral("STANDARD I BROJ KOPIJA"));
    setDialog();

    // One digit, 0 to 9: nothing else can be typed, and an empty field means 0.
    m_copies = new QLineEdit(this);
    m_copies->setObjectName(kCopies);
    m_copies->setMaxLength(1);
    m_copies->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]?")), m_copies));
    m_copies->setMaximumWidth(m_copies->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 16);
    auto* copiesPrompt = new QLabel(QStringLiteral("Broj kopija:"), this);
    copiesPrompt->setBuddy(m_copies);

    auto* group = new QGroupBox(QStringLiteral("Svedi na JUS"), this);
    m_da = new QRadioButton(QStringLiteral("Da"), group);
    m_da->setObjectName(QStringLiteral("Da"));
    m_ne = new QRadioButton(QStringLiteral("Ne"), group);
    m_ne->setObjectName(QStringLiteral("Ne"));
    // Exclusive through the group: with neither chosen yet, both can show unchecked.
    auto* radios = new QButtonGroup(group);
    radios->addButton(m_da);
    radios->addButton(m_ne);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(m_da);
    groupLayout->addWidget(m_ne);
    groupLayout->addStretch(1);

    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setToolTip(QStringLiteral("Accept operation"));
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_cancel->setToolTip(QStringLiteral("Cancel Operation"));
    m_ok->setAutoDefault(true);
    m_cancel->setAutoDefault(true);
    uihelpers::excludeFromEnterNavigation(m_ok);
    uihelpers::excludeFromEnterNavigation(m_cancel);

    auto* copiesRow = new QHBoxLayout;
    copiesRow->addWidget(copiesPrompt);
    // Room for the focus marker between the prompt and its field: it must not cover the colon.
    const uihelpers::HighlightSettings marks = uihelpers::standardHighlightSettings();
    copiesRow->addSpacing(uihelpers::horizontalUnitsToPixels(this, marks.indicatorOffset + marks.boxSize) + 2);
    copiesRow->addWidget(m_copies);
    copiesRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(copiesRow);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setTabOrder(m_copies, m_da);
    setTabOrder(m_da, m_ne);
    setTabOrder(m_ne, m_ok);
    setTabOrder(m_ok, m_cancel);

    // Wide enough for the whole caption beside the title bar's buttons.
    QFont title = font();
    title.setBold(true);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    setMinimumWidth(std::max(layout->minimumSize().width(),
                             QFontMetrics(title).horizontalAdvance(windowTitle()) + 4 * titleBar + 24));

    connect(m_ok, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(ui::RequestCancelled); });
    m_copies->setFocus();
}

QCoro::Task<bool> PodesiBrojKopija::init()
{
    if (!co_await ProcedureWindow::init()) co_return false;
    // The file's text first: should another workstation save in between, OK finds the file
    // changed and leaves that setting as the other one saved it.
    const IniFile ini(startup::zerarIniPath(ui::environment().folder));
    m_fileCopies = storedText(ini, kCopies);
    m_fileSwitch = storedText(ini, kSwitch);
    // What the file holds, read as the frame reads it when the program starts.
    Globals stored;
    startup::readPrintSettings(ui::environment().folder, stored);
    m_copies->setText(QString::number(stored.BrojKopija));
    m_da->setChecked(stored.svedijus == QLatin1String("Da"));
    m_ne->setChecked(stored.svedijus == QLatin1String("Ne"));
    m_shownCopies = m_copies->text();
    m_shownSwitch = chosenSwitch();
    co_return true;
}

QString PodesiBrojKopija::chosenSwitch() const
{
    return m_da->isChecked() ? QStringLiteral("Da") : m_ne->isChecked() ? QStringLiteral("Ne") : QString();
}

QString PodesiBrojKopija::storedText(const IniFile& ini, const QString& key)
{
    // A key that is missing differs from one that is there and empty: a line break, which no
    // value read from the file holds, stands for it.
    return ini.contains(key, key) ? ini.value(key, key) : QStringLiteral("\n");
}

void PodesiBrojKopija::ok()
{
    const int16_t copies = int16_t(m_copies->text().toInt());  // empty: 0
    const QString reduce = chosenSwitch();

    IniFile ini;
    const QString path = startup::zerarIniPath(ui::environment().folder);
    bool saved = ini.load(path);
    // Another workstation may have saved one of the two since this window read the file. A value
    // the operator changed here is written; one left as shown is written only while the file
    // still holds what the window read, so the other workstation's setting is never put back.
    const bool writeCopies = m_copies->text() != m_shownCopies || storedText(ini, kCopies) == m_fileCopies;
    const bool writeSwitch = reduce != m_shownSwitch || storedText(ini, kSwitch) == m_fileSwitch;
    if (saved) {
        if (writeCopies) ini.setValue(kCopies, kCopies, int(copies));
        if (writeSwitch) ini.setValue(kSwitch, kSwitch, reduce);
        saved = ini.save(true);
    }
    if (!saved) {
        // Settings that would be lost at the next start are not taken: the operator learns it
        // here and may try again or cancel.
        ErrorManager::instance().message(QStringLiteral("Podešavanja nisu upisana u %1 !").arg(path));
        return;
    }
    // In force from now on: what was written here, and the other setting as the file now holds it.
    Globals now;
    startup::readPrintSettings(ui::environment().folder, now);
    globals().BrojKopija = writeCopies ? copies : now.BrojKopija;
    globals().svedijus = writeSwitch ? reduce : now.svedijus;
    globals().printSettingsStamp = now.printSettingsStamp;
    // The stamp is now the file's own, so nothing that compares stamps would see the change.
    PrintSettingsInForce::instance().announce();
    finish(ui::RequestCompleted);
}

} // namespace odv::weighing
