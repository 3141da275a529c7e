/*
 * Builds the program's MDI main window and carries it from opening the tables to saving its
 * geometry. Menu entries, shortcuts and the two weighing buttons go by procedure name through
 * startProcedure(), while the navigation buttons are passed by navigate() to the active child
 * window. In the other direction, events of the children lead to a deferred rebuild of the tab row
 * and the frame's title from the windows as they then stand. start() runs after construction and
 * may be suspended at its questions; it sets m_pushed, m_tablesOpen and m_opened as it advances,
 * and closeEvent() undoes only the stages those flags record.
 */
#include "core/frame/mainframe.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/frame/startupwork.h"
#include "core/housekeeping/housekeeping.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/tables.h"
#include "core/uihelpers/enterkeynavigator.h"
#include "core/uihelpers/standardhelpers.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"

namespace odv::frame {

namespace {

// Serves as the frame's object name, its entry on the procedure stack and its section in the ini
// file, so changing it loses the stored geometry.
const QString kFrameName = QStringLiteral("Main");
const QString kCaption = QStringLiteral("DOLM");

// A window's title as the frame shows it (its own title, its tab, the Window menu): some titles
// are laid out with a blank after them, which in brackets reads as a fault.
QString shownTitle(const QMdiSubWindow& sub)
{
    QString t = sub.windowTitle();
    // Only blanks at the end go: "Odvage " has n = 7 and is cut to 6 characters. A title of blanks
    // alone becomes empty, which composedTitle() treats as no name.
    qsizetype n = t.size();
    while (n > 0 && t[n - 1].isSpace()) --n;
    t.truncate(n);
    return t;
}

// "UNESI LOZINKU": one field of 20 characters and "OK"; closing it any way ends the typing.
class LoginWindow : public QDialog {
public:
    explicit LoginWindow(QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("LoginWindow"));
        setWindowTitle(QStringLiteral("UNESI LOZINKU"));
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("Lozinka"));
        m_field->setMaxLength(20);
        m_field->setEchoMode(QLineEdit::Password);
        auto* prompt = new QLabel(QStringLiteral("LOZINKA"), this);
        prompt->setBuddy(m_field);
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("OK"));
        // As the default button it also answers Enter typed in the field.
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        uihelpers::excludeFromEnterNavigation(ok);
        auto* row = new QHBoxLayout;
        row->addWidget(prompt);
        row->addWidget(m_field);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(row);
        layout->addWidget(ok, 0, Qt::AlignCenter);
        m_field->setFocus();
    }
    // start() reads this after the dialog has finished, whichever way it was ended, so the dialog
    // must still exist then and a half-typed text counts as the answer.
    QString password() const { return m_field->text(); }

private:
    QLineEdit* m_field;
};

} // namespace

// The printer is created on the first call, which must come after the QApplication exists, and
// each later call gets the same object. Settings chosen in printSetup() therefore hold for whoever
// prints through it.
QPrinter& sharedPrinter()
{
    static QPrinter printer;
    return printer;
}

Main::Main(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(kFrameName);
    // This already sends WindowTitleChange, so event() reaches syncTitle() before the MDI area has
    // been created. That is why composedTitle() tests m_mdi before using it.
    setWindowTitle(kCaption);
    m_context = new ui::Context(this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(central);
    m_tabs->setObjectName(QStringLiteral("WindowTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    // Stays hidden until syncTabs() finds a child window to show.
    m_tabs->setVisible(false);
    m_mdi = new QMdiArea(central);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_tabs);
    layout->addWidget(m_mdi, 1);
    setCentralWidget(central);
    // Child windows are children of the area's viewport, not of the area, so their coming and
    // going is seen only there.
    m_mdi->viewport()->installEventFilter(this);
    // Makes the area known to the rest of the program; the destructor takes it back.
    ui::environment().mdiArea = m_mdi;
    // The index is -1 for a click beside the tabs. The window behind a tab may also be gone
    // already while the deferred sync is pending, hence the test of the pointer.
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int i) {
        if (i >= 0 && i < int(m_tabWindows.size()) && m_tabWindows[i]) m_mdi->setActiveSubWindow(m_tabWindows[i]);
    });
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        scheduleTabSync();
        updateNavigation();
    });
    // The active child can stay the same while what it allows changes, so each move of the focus
    // asks it again.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { updateNavigation(); });

    statusBar();
    buildMenus();
    buildToolbar();

    auto* lozinka = new QShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_F10), this);
    connect(lozinka, &QShortcut::activated, this, [this] { startProcedure(QStringLiteral("BrowseLozinka")); });
    auto* obrisane = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    // Only reveals the menu entry; choosing the entry starts the procedure and hides it again.
    connect(obrisane, &QShortcut::activated, this, [this] { m_obrisane->setVisible(true); });

    connect(&WeighingLists::instance(), &WeighingLists::openCountChanged, this, &Main::weighingListsChanged);
    // The signal reports changes only, so the first state is fetched by hand. It needs the menu
    // entry and the toolbar button, so it has to follow buildMenus() and buildToolbar().
    weighingListsChanged(WeighingLists::instance().openCount());
    updateNavigation();
}

Main::~Main()
{
    // The child windows go after this body: they must no longer reach the frame's handlers.
    disconnect(m_mdi, nullptr, this, nullptr);
    disconnect(qApp, nullptr, this, nullptr);
    m_mdi->viewport()->removeEventFilter(this);
    // These filters were installed one by one in eventFilter(); without this, children destroyed
    // later would still send their events to a frame that is half taken down.
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) sub->removeEventFilter(this);
    // Cleared only while it is still this frame's area, so a pointer set by another frame is left
    // alone.
    if (ui::environment().mdiArea == m_mdi) ui::environment().mdiArea = nullptr;
}

// ---- Menu and toolbar ----------------------------------------------------------------------

void Main::name(QAction* a, const QString& n)
{
    a->setObjectName(n);
    // action() looks names up here, so they have to be unique: a second action of the same name
    // would replace the first in the map.
    m_actions[n] = a;
}

// One string is the action's object name, its key for action() and the procedure it starts. The
// action is returned so that the caller can add an icon, a font or a further connection.
QAction* Main::starts(QMenu* menu, const QString& text, const QString& procedure, const QString& statusTip)
{
    QAction* a = menu->addAction(text);
    if (!statusTip.isEmpty()) a->setStatusTip(statusTip);
    name(a, procedure);
    connect(a, &QAction::triggered, this, [this, procedure] { startProcedure(procedure); });
    return a;
}

QAction* Main::platform(QMenu* menu, const QString& text, const QString& n, const QString& statusTip)
{
    QAction* a = menu->addAction(text);
    a->setStatusTip(statusTip);
    name(a, n);
    // Connected before the caller's own slot, and Qt calls slots in the order of connection, so
    // the splash is gone before the entry does its work. Entries made by starts() need no such
    // slot, as startProcedure() closes the splash itself.
    connect(a, &QAction::triggered, this, [this] { closeSplash(); });
    return a;
}

void Main::buildMenus()
{
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    connect(platform(file, QStringLiteral("&Print Setup ..."), QStringLiteral("FilePrintSetup"), QStringLiteral("Setup printer")),
            &QAction::triggered, this, &Main::printSetup);
    starts(file, QStringLiteral("Update (provera poslednje verzije programa)"), QStringLiteral("ProveriVerziju"));
    starts(file, QStringLiteral("Svedi na JUS i broj kopija"), QStringLiteral("PodesiBrojKopija"));
    file->addSeparator();
    starts(file, QStringLiteral("Prebaci na USB"), QStringLiteral("PrenosPodatakaNaUSB"))
        ->setIcon(style()->standardIcon(QStyle::SP_DriveFDIcon));
    connect(platform(file, QStringLiteral("E&xit"), QStringLiteral("FileExit"), QStringLiteral("Exit this application")),
            &QAction::triggered, this, &QWidget::close);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    connect(platform(edit, QStringLiteral("Cu&t"), QStringLiteral("EditCut"), QStringLiteral("Cut Selection To Clipboard")),
            &QAction::triggered, this, [this] { editAction("cut", QKeySequence::Cut); });
    connect(platform(edit, QStringLiteral("&Copy"), QStringLiteral("EditCopy"), QStringLiteral("Copy Selection To Clipboard")),
            &QAction::triggered, this, [this] { editAction("copy", QKeySequence::Copy); });
    connect(platform(edit, QStringLiteral("&Paste"), QStringLiteral("EditPaste"), QStringLiteral("Paste From Clipboard")),
            &QAction::triggered, this, [this] { editAction("paste", QKeySequence::Paste); });

    QMenu* master = bar->addMenu(QStringLiteral("Matični podaci"));
    starts(master, QStringLiteral("Kulture"), QStringLiteral("BrowseKulture"), QStringLiteral("Browse Kulture"));
    starts(master, QStringLiteral("Komitenti"), QStringLiteral("BrowseKomitenti"));
    starts(master, QStringLiteral("Skladišta - lokacije"), QStringLiteral("BrowseLokacije"));
    master->addSeparator();
    starts(master, QStringLiteral("Vrste obracuna"), QStringLiteral("VrsteObracuna"));
    master->addSeparator();
    starts(master, QStringLiteral("Tipovi vaga"), QStringLiteral("TipoviVaga"));

    // Two entries on the menu bar itself.
    m_odvageEntry = bar->addAction(QStringLiteral("Odvage"));
    name(m_odvageEntry, QStringLiteral("BrowseOdvage"));
    connect(m_odvageEntry, &QAction::triggered, this, [this] { startProcedure(QStringLiteral("BrowseOdvage")); });
    QAction* knjizenje = bar->addAction(QStringLiteral("Knjiženje"));
    name(knjizenje, QStringLiteral("NalogKnjizenja"));
    connect(knjizenje, &QAction::triggered, this, [this] { startProcedure(QStringLiteral("NalogKnjizenja")); });

    QMenu* views = bar->addMenu(QStringLiteral("Pregledi"));
    starts(views, QStringLiteral("Stanja"), QStringLiteral("BrowseZStanja"))->setFont(QFont(QStringLiteral("Arial")));
    starts(views, QStringLiteral("Stanja po lokacijama"), QStringLiteral("BrowseZStanjaLok"));
    starts(views, QStringLiteral("KEP obrazac"), QStringLiteral("BrowseKEP"));
    views->addSeparator();
    starts(views, QStringLiteral("Ulaz"), QStringLiteral("IzborUlaz"));
    starts(views, QStringLiteral("Izlaz"), QStringLiteral("IzborIzlaz"));
    views->addSeparator();
    starts(views, QStringLiteral("Kartice po kulturama"), QStringLiteral("IzborKulture"));
    starts(views, QStringLiteral("Kartice po komitentima (vlasnici)"), QStringLiteral("IzborKomitenta"));
    starts(views, QStringLiteral("Kartice po komitentima (robu predao)"), QStringLiteral("IzborPredao"));
    views->addSeparator();
    starts(views, QStringLiteral("Nalozi"), QStringLiteral("IzaberiNalog"));
    views->addSeparator();
    QMenu* recaps = views->addMenu(QStringLiteral("Rekapitulacije"));
    starts(recaps, QStringLiteral("Komitent po kulturama"), QStringLiteral("RIzborKomitent"));
    recaps->addSeparator();
    starts(recaps, QStringLiteral("Kultura po komitentima (vlasnici)"), QStringLiteral("RIzborKulture"));
    starts(recaps, QStringLiteral("Kultura po komitentima (vlasnik-predao)"), QStringLiteral("RIzborKultureVP"));
    starts(recaps, QStringLiteral("Kultura po komitentima (predao)"), QStringLiteral("RIzborKulturePredao"));
    recaps->addSeparator();
    starts(recaps, QStringLiteral("Dnevni promet kulture (vlasnici)"), QStringLiteral("IzborDanKulturaVlasni"));
    recaps->addSeparator();
    QMenu* drying = recaps->addMenu(QStringLiteral("Susenje"));
    starts(drying, QStringLiteral("Dnevni ulaz"), QStringLiteral("IzborKulS"));
    starts(drying, QStringLiteral("Kultura po komitentima"), QStringLiteral("IzborRKulKomSus"));
    starts(drying, QStringLiteral("Kartica susenja"), QStringLiteral("IzborKomitentaSus"));
    starts(views, QStringLiteral("Vlasnicki listovi"), QStringLiteral("VidiListove"));
    starts(views, QStringLiteral("Odbijena roba"), QStringLiteral("BrowseOdbijeno"));

    m_windowMenu = bar->addMenu(QStringLiteral("&Window"));
    connect(platform(m_windowMenu, QStringLiteral("T&ile"), QStringLiteral("WindowTile"), QStringLiteral("Arrange multiple opened windows")),
            &QAction::triggered, m_mdi, &QMdiArea::tileSubWindows);
    connect(platform(m_windowMenu, QStringLiteral("&Cascade"), QStringLiteral("WindowCascade"), QStringLiteral("Arrange multiple opened windows")),
            &QAction::triggered, m_mdi, &QMdiArea::cascadeSubWindows);
    connect(platform(m_windowMenu, QStringLiteral("&Arrange Icons"), QStringLiteral("WindowArrangeIcons"),
                     QStringLiteral("Arrange the icons for minimized windows")),
            &QAction::triggered, this, &Main::arrangeIcons);
    // Marks where the list of open windows begins: fillWindowMenu() deletes whatever follows it,
    // so fixed entries must be added above.
    m_windowListStart = m_windowMenu->addSeparator();
    // The list is built just before the menu opens, so it needs no upkeep while windows come and
    // go.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &Main::fillWindowMenu);

    QMenu* other = bar->addMenu(QStringLiteral("Ostalo"));
    m_obrisane = starts(other, QStringLiteral("Obrisane odvage"), QStringLiteral("ObrisaneOdvage"));
    m_obrisane->setVisible(false);
    // A second slot on the same action, run after the one from starts(): the procedure is started
    // first, then the entry disappears until Ctrl+O shows it again.
    connect(m_obrisane, &QAction::triggered, this, [this] { m_obrisane->setVisible(false); });
    other->addSeparator();
    starts(other, QStringLiteral("Psenica susenje"), QStringLiteral("IzborKomitentaSusenje"));
    QMenu* maize = other->addMenu(QStringLiteral("Otkup sirovog kukuruza"));
    starts(maize, QStringLiteral("Cenovnik kukuruza"), QStringLiteral("CenovnikKukuruza"));
    starts(maize, QStringLiteral("Tablica susenja"), QStringLiteral("BrowseSusenje"));
    starts(maize, QStringLiteral("Usluga susenja"), QStringLiteral("UslugaSusenja"));
    starts(maize, QStringLiteral("Kartice (vlasnik)"), QStringLiteral("IzborKomitentaKuk"));
    other->addSeparator();

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    connect(platform(help, QStringLiteral("&Contents"), QStringLiteral("HelpContents"), QStringLiteral("View the contents of the help file")),
            &QAction::triggered, this, &Main::noHelp);
    connect(platform(help, QStringLiteral("&Search for Help On..."), QStringLiteral("HelpSearch"), QStringLiteral("Search for help on a subject")),
            &QAction::triggered, this, &Main::noHelp);
    connect(platform(help, QStringLiteral("&How to Use Help"), QStringLiteral("HelpOnHelp"),
                     QStringLiteral("Provides general instructions on using help")),
            &QAction::triggered, this, &Main::noHelp);
    help->addSeparator();
    starts(help, QStringLiteral("Snimi komunikaciju"), QStringLiteral("LogCom"));
    starts(help, QStringLiteral("About"), QStringLiteral("Info"));
}

void Main::buildToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    m_toolbar->setMovable(false);
    struct Nav {
        int number;
        QStyle::StandardPixmap icon;
        const char* tip;
    };
    static const Nav nav[] = {
        {FirstPageButton, QStyle::SP_MediaSkipBackward, "Go to the First Page"},
        {PriorPageButton, QStyle::SP_MediaSeekBackward, "Go to the Prior Page"},
        {PriorRecordButton, QStyle::SP_ArrowUp, "Go to the Prior Record"},
        {LocateButton, QStyle::SP_FileDialogContentsView, "Locate record"},
        {NextRecordButton, QStyle::SP_ArrowDown, "Go to the Next Record"},
        {NextPageButton, QStyle::SP_MediaSeekForward, "Go to the Next Page"},
        {LastPageButton, QStyle::SP_MediaSkipForward, "Go to the Last Page"},
        {SelectButton, QStyle::SP_DialogApplyButton, "Select This Record"},
        {InsertButton, QStyle::SP_FileDialogNewFolder, "Insert a New Record"},
        {ChangeButton, QStyle::SP_FileDialogDetailedView, "Edit This Record"},
        {DeleteButton, QStyle::SP_TrashIcon, "Delete This Record"},
        {PreviousValueButton, QStyle::SP_BrowserReload, "Previous value"},
        {HelpButton, QStyle::SP_DialogHelpButton, "Get Help"},
    };
    for (const Nav& n : nav) {
        // The tip is its name as well: the button shows its icon only, and a screen reader says
        // what it does rather than "push button".
        QAction* a = m_toolbar->addAction(style()->standardIcon(n.icon), QString::fromLatin1(n.tip));
        a->setToolTip(QString::fromLatin1(n.tip));
        a->setStatusTip(QString::fromLatin1(n.tip));
        a->setData(n.number);
        // Disabled until updateNavigation() finds an active window that accepts the button.
        a->setEnabled(false);
        name(a, QStringLiteral("button%1").arg(n.number));
        // updateNavigation() goes through this map, so only buttons entered here follow the active
        // window; the two weighing buttons below are left out of it.
        m_navigation[n.number] = a;
        // The number is copied into the lambda, since the loop variable is gone by the time the
        // button is pressed.
        connect(a, &QAction::triggered, this, [this, b = n.number] { navigate(b); });
    }
    m_toolbar->addSeparator();
    m_odvageButton = m_toolbar->addAction(QStringLiteral("ODVAGE"));
    m_odvageButton->setData(int(OdvageButton));
    name(m_odvageButton, QStringLiteral("button%1").arg(int(OdvageButton)));
    connect(m_odvageButton, &QAction::triggered, this, [this] { startProcedure(QStringLiteral("BrowseOdvage")); });
    QAction* compact = m_toolbar->addAction(style()->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("Odvage - sažeti pregled"));
    compact->setToolTip(compact->text());
    compact->setData(int(Odvage640Button));
    name(compact, QStringLiteral("button%1").arg(int(Odvage640Button)));
    connect(compact, &QAction::triggered, this, [this] { startProcedure(QStringLiteral("Odvage640")); });
}

QAction* Main::action(const QString& n) const
{
    // find() rather than operator[], so asking for an unknown name gives nullptr and adds no empty
    // entry.
    auto it = m_actions.find(n);
    return it == m_actions.end() ? nullptr : it->second;
}

// ---- Starting procedures -------------------------------------------------------------------

ui::Context* Main::startProcedure(const QString& procedure)
{
    closeSplash();
    if (ui::ProcedureRegistry::contains(procedure)) return ui::ProcedureRegistry::start(procedure);
    // A name that is not registered is started all the same, with procedureNotDefined() as its
    // body. The lambda keeps its own copy of the name.
    return ui::ProcedureRegistry::start(procedure, [procedure](ui::Context& c) { return housekeeping::procedureNotDefined(c, procedure); });
}

void Main::startSplash()
{
    // Unlike startProcedure(), which has a substitute body for unknown names, a missing splash is
    // simply skipped.
    if (!ui::ProcedureRegistry::contains(QStringLiteral("KavSplash"))) return;
    if (ui::Context* c = ui::ProcedureRegistry::start(QStringLiteral("KavSplash"))) m_splash = c->activeWindow();
}

// Called ahead of commands and again on closing; once the pointer is cleared, further calls do
// nothing.
void Main::closeSplash()
{
    if (m_splash) m_splash->finish(ui::NoResponse);
    m_splash = nullptr;
}

void Main::weighingListsChanged(int openCount)
{
    // One open list is enough to disable both entries; they come back only when the count is 0
    // again.
    const bool on = openCount == 0;
    m_odvageEntry->setEnabled(on);
    m_odvageButton->setEnabled(on);
}

ui::ProcedureWindow* Main::activeProcedureWindow() const
{
    QMdiSubWindow* sub = m_mdi->activeSubWindow();
    // Gives nullptr both when no child is active and when the active one holds some other kind of
    // widget, so callers have one case to test.
    return sub ? qobject_cast<ui::ProcedureWindow*>(sub->widget()) : nullptr;
}

void Main::updateNavigation()
{
    ui::ProcedureWindow* w = activeProcedureWindow();
    // With `false` the window is only asked whether the button applies; navigate() passes `true`
    // to have it carried out. With no active window, or a disabled one, all the navigation buttons
    // go off.
    for (auto& [number, a] : m_navigation) a->setEnabled(w && w->isEnabled() && w->toolbarAction(number, false));
}

void Main::navigate(int button)
{
    closeSplash();
    if (ui::ProcedureWindow* w = activeProcedureWindow()) w->toolbarAction(button, true);
    // The step just taken may change which buttons apply, without any change of focus or of active
    // window to trigger the check.
    updateNavigation();
}

// ---- Platform entries ----------------------------------------------------------------------

void Main::editAction(const char* slot, int standardKey)
{
    QWidget* w = QApplication::focusWidget();
    if (!w) return;
    // "copy" becomes "copy()", the form in which the meta-object lists a method without
    // parameters. Any focused widget with such a method is served, without the frame knowing its
    // class.
    const QByteArray signature = QByteArray(slot) + "()";
    if (w->metaObject()->indexOfMethod(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(w, slot);
        return;
    }
    // Editors without the slot (spin boxes and the like) take the standard key.
    const QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::StandardKey(standardKey));
    if (keys.isEmpty()) return;
    // Only the first key of the first binding is sent, for Copy usually Ctrl+C.
    const QKeyCombination k = keys.first()[0];
    QKeyEvent press(QEvent::KeyPress, k.key(), k.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, k.key(), k.keyboardModifiers());
    // sendEvent() delivers before it returns and takes no ownership, so the events may live on the
    // stack; postEvent() would need them on the heap.
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

void Main::printSetup()
{
    // open() returns at once, so the dialog has to outlive this method; it deletes itself when
    // closed. It works on the shared printer, which keeps what was chosen.
    auto* dlg = new QPrintDialog(&sharedPrinter(), this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->open();
}

void Main::noHelp()
{
    ErrorManager::instance().message(QStringLiteral("Help"), QStringLiteral("No help file is installed with this program."));
}

void Main::arrangeIcons()
{
    // Minimised windows in a row along the bottom of the frame, left to right.
    const QRect area = m_mdi->viewport()->rect();
    int x = 0;
    // QRect::bottom() is the last row inside the area, one less than its edge. With a height of
    // 400 it gives 399, so rowBottom is 400 and a window 30 high is moved to y = 370.
    int rowBottom = area.bottom() + 1;
    for (QMdiSubWindow* sub : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized() || sub->isHidden()) continue;
        const QSize s = sub->size();
        // In an area 500 wide, windows of 160 stand at x = 0, 160 and 320; a fourth would end at
        // 640 and starts a new row above. The test x > 0 keeps a window wider than the area from
        // leaving an empty row behind.
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            rowBottom -= s.height();
        }
        sub->move(x, rowBottom - s.height());
        x += s.width();
    }
}

void Main::fillWindowMenu()
{
    // Everything after the separator is the list of open windows.
    const QList<QAction*> all = m_windowMenu->actions();
    const qsizetype start = all.indexOf(m_windowListStart);
    // `all` is a copy of the menu's list, so removing actions does not disturb the indexes of this
    // loop.
    for (qsizetype i = start + 1; i < all.size(); ++i) {
        m_windowMenu->removeAction(all[i]);
        // Out of the menu at once but deleted only from the event loop, so an action whose signal
        // is still being delivered stays valid.
        all[i]->deleteLater();
    }
    int n = 0;
    for (QMdiSubWindow* sub : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        if (sub->isHidden()) continue;
        ++n;
        const QString title = shownTitle(*sub);
        // Only the first nine get an access key: "&3 Kulture", but "10 Kulture", as an access key
        // is a single character. The title is filled in last, so a "%1" inside it is not taken for
        // a placeholder.
        const QString text = n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(title) : QStringLiteral("%1 %2").arg(n).arg(title);
        QAction* a = m_windowMenu->addAction(text);
        a->setCheckable(true);
        a->setChecked(sub == m_mdi->activeSubWindow());
        // The window may be closed between the filling of the menu and the click; the QPointer is
        // null then and nothing happens.
        connect(a, &QAction::triggered, this, [this, s = QPointer<QMdiSubWindow>(sub)] {
            if (s) m_mdi->setActiveSubWindow(s);
        });
    }
    // Without open windows the separator would stand at the end of the menu with nothing below it.
    m_windowListStart->setVisible(n > 0);
}

// ---- The row of tabs, one per open child window --------------------------------------------

bool Main::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_mdi->viewport()) {
        if (e->type() == QEvent::ChildAdded) {
            // The cast lets only child window frames through. Each gets this filter too, which is
            // what brings its events to the switch below.
            if (auto* sub = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(e)->child())) sub->installEventFilter(this);
            scheduleTabSync();
        } else if (e->type() == QEvent::ChildRemoved) {
            scheduleTabSync();
        }
    } else if (qobject_cast<QMdiSubWindow*>(watched)) {
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowTitleChange:
        case QEvent::WindowStateChange:
        case QEvent::ZOrderChange:
            scheduleTabSync();
            break;
        default:
            break;
        }
    }
    // Events are only watched here; the base class decides about them as if there were no filter.
    return QMainWindow::eventFilter(watched, e);
}

void Main::scheduleTabSync()
{
    // Opening one window can raise several of the watched events; the first sets the timer and the
    // others return here, so the tabs are rebuilt once.
    if (m_tabSyncPending) return;
    m_tabSyncPending = true;
    // Runs after the event at hand has been dealt with, when the area's list of windows is up to
    // date. With `this` as context the call is dropped if the frame is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change raised during the sync can schedule another.
        m_tabSyncPending = false;
        syncTabs();
        syncTitle();
    });
}

QString Main::composedTitle() const
{
    // A maximised child has no title bar of its own: the frame's title names it. Only the one in
    // front does, the one whose buttons the menu bar holds; a framed window over it (a dialog)
    // names itself in its own bar. The area composes the frame's title from whatever title the
    // frame had when a child was maximised, so a name once taken in would stay there for the rest
    // of the session: the frame composes its title itself, from the windows as they are now.
    if (!m_mdi) return kCaption;
    const QList<QMdiSubWindow*> stacking = m_mdi->subWindowList(QMdiArea::StackingOrder);
    // The stacking order has the topmost window last, so it is read from the back and the first
    // maximised window found is the one in front.
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        const QMdiSubWindow* sub = *it;
        if (sub->isHidden() || !sub->isMaximized()) continue;
        const QString title = shownTitle(*sub);
        // "Kulture" gives "DOLM - [Kulture]". Both values go into one arg() call, so a percent
        // sign in the title is not expanded.
        return title.isEmpty() ? kCaption : QStringLiteral("%1 - [%2]").arg(kCaption, title);
    }
    return kCaption;
}

void Main::syncTitle()
{
    // The area's children compose the title again whenever it changes; while the frame sets it
    // here they take the frame's title as given (it already names the child in front), and a
    // composition of theirs that comes in between is set right before this returns.
    for (int tries = 0; tries < 3; ++tries) {
        // Composed anew on each try, since setting the title can make the children change it.
        // Usually the second try finds it equal and returns; the limit of three ends the loop if
        // it never settles.
        const QString title = composedTitle();
        if (windowTitle() == title) return;
        // setWindowTitle() sends WindowTitleChange before it returns, and event() calls back here
        // while the depth is below 2. So at depth 1 a nested call may correct the title once more,
        // and the change it makes at depth 2 is no longer answered, which bounds the recursion.
        ++m_titleDepth;
        setWindowTitle(title);
        --m_titleDepth;
    }
}

void Main::syncTabs()
{
    std::vector<QPointer<QMdiSubWindow>> open;
    for (QMdiSubWindow* sub : m_mdi->subWindowList(QMdiArea::CreationOrder))
        if (!sub->isHidden()) open.emplace_back(sub);
    // Removing and adding tabs changes the current index again and again; the blocker keeps those
    // passing states from reaching anyone connected to the bar.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0) m_tabs->removeTab(m_tabs->count() - 1);
    int current = -1;
    for (size_t i = 0; i < open.size(); ++i) {
        // In order of creation, so a tab keeps its place when another window is activated.
        m_tabs->addTab(shownTitle(*open[i]));
        if (open[i] == m_mdi->activeSubWindow()) current = int(i);
    }
    if (current >= 0) m_tabs->setCurrentIndex(current);
    m_tabs->setVisible(!open.empty());
    // Has the same order as the tabs just added: the click handler uses the tab's index to find
    // the window here, so the two must be replaced together.
    m_tabWindows = std::move(open);
}

// ---- Opening -------------------------------------------------------------------------------

QCoro::Task<bool> Main::start()
{
    // The frame can be destroyed while the coroutine is suspended, so after each co_await this is
    // tested before any member is touched.
    QPointer<Main> self(this);
    Globals& g = globals();
    const ui::Environment& env = ui::environment();
    m_context->procedures().push(kFrameName);
    // Tells closeEvent() that there is an entry to pop.
    m_pushed = true;

    startup::setVersionValues(env.ini, g);
    startup::makeScratchFolder(g.scratchFolder);
    startup::readPrintSettings(env.folder, g);
    m_context->GlobalRequest = ui::NoRequest;
    m_context->GlobalResponse = ui::NoResponse;

    store::Session& session = m_context->session();
    bool opened = false;
    for (;;) {
        // Tells two kinds of failure apart: if the count has risen after the attempt, the error is
        // final and the loop ends; if it has not, the operator is asked whether to try again.
        const int fatals = ErrorManager::instance().fatalCount();
        opened = true;
        // The first table that cannot be opened has said why and ends the program: the others are
        // not tried, so one fatal message stands, not one per table.
        for (const store::TableDeclPtr& decl : {tables().PRO, tables().SUS, tables().TVA})
            opened = opened && (absentForGood(session, decl) || session.table(decl).open());
        if (opened || ErrorManager::instance().fatalCount() != fatals) break;
        // Held by another program (its message said so): the operator may try again.
        const Answer again = co_await ErrorManager::instance().question(QStringLiteral("Datoteka je zauzeta"),
                                                                       QStringLiteral("Pokušati ponovo da se otvore datoteke programa?"));
        if (!self) co_return false;
        if (again != Answer::Yes) {
            // Only asks the event loop to end. The break then leaves `opened` false, so the method
            // returns before the frame is shown.
            QCoreApplication::exit(EXIT_FAILURE);
            break;
        }
    }
    // Set even when opening failed, as the first tables may be open by then; closeEvent() checks
    // each one before closing it.
    m_tablesOpen = true;
    if (!opened) {
        // The table layer has shown its fatal message; its OK ends the program.
        co_return false;
    }

    // Before show(), so the frame appears in its stored place instead of jumping there.
    restoreFrameGeometry();
    show();
    m_opened = true;
    // Posted rather than sent, so event() handles it only once control is back in the event loop.
    // Qt deletes the event after delivery.
    QCoreApplication::postEvent(this, new QEvent(ui::VisibleOnDesktopEvent));

    // Without a stored password no question is asked and loading goes on.
    if (const std::optional<QString> stored = storedPassword(session)) {
        auto* login = new LoginWindow(this);
        uihelpers::attachStandardHelpers(*login, true);
        login->open();
        // finished is emitted for OK, Escape and the close button alike, so the coroutine resumes
        // however the dialog ends.
        co_await qCoro(login, &QDialog::finished);
        // The dialog is a child of the frame and goes with it, so this test must precede any use
        // of `login`.
        if (!self) co_return false;
        const QString typed = login->password();
        login->deleteLater();
        if (!passwordMatches(typed, *stored)) {
            // The frame is already open here, so it goes through closeEvent(), which closes the
            // tables and saves the geometry.
            close();
            co_return false;
        }
    }

    loadDryingCache(session, g);
    // The port is checked only when loadSelectedScale() reports success.
    if (loadSelectedScale(session, g)) checkScalePort(g);

    startSplash();
    co_return true;
}

bool Main::event(QEvent* e)
{
    if (e->type() == QEvent::WindowTitleChange) {
        // The base class handles the change first, then the title is corrected; its answer is
        // kept, as syncTitle() can send further events through here.
        const bool done = QMainWindow::event(e);
        // A child composing the title from a stale one: set right at once, before anyone reads it.
        if (m_titleDepth < 2) syncTitle();
        return done;
    }
    if (e->type() == ui::VisibleOnDesktopEvent) {
        // The hook is optional; without one the frame stays where restoreFrameGeometry() put it.
        if (ui::environment().placeOnDesktop) ui::environment().placeOnDesktop(*this);
        return true;
    }
    return QMainWindow::event(e);
}

// ---- Closing -------------------------------------------------------------------------------

void Main::closeEvent(QCloseEvent* e)
{
    // The work below is done once: a further close, perhaps raised while the children are being
    // closed, is accepted straight away.
    if (m_closing) {
        e->accept();
        return;
    }
    m_closing = true;
    closeSplash();
    // Every procedure's windows close as cancelled, forms without asking.
    for (ui::Context* c : ui::Context::all())
        if (c != m_context) c->closeAllCancelled();
    // After the procedures' windows, which may still be using the tables as they close.
    if (m_tablesOpen) {
        store::Session& session = m_context->session();
        for (const store::TableDeclPtr& decl : {tables().PRO, tables().SUS, tables().TVA}) {
            store::Table& t = session.table(decl);
            // When start() stopped at a table that would not open, those after it were never
            // opened.
            if (t.isOpen()) t.close();
        }
        m_tablesOpen = false;
    }
    // A frame that was never shown has no geometry of the operator's, so the stored values are
    // left alone.
    if (m_opened) saveFrameGeometry();
    // Matches the push in start(); clearing the flag keeps the stack from being popped twice.
    if (m_pushed) m_context->procedures().pop();
    m_pushed = false;
    e->accept();
    // Sent once per frame, since a repeated close returns above, and only after the tables are
    // closed and the geometry is saved.
    emit closed();
}

void Main::restoreFrameGeometry()
{
    IniFile* ini = ui::environment().ini;
    // XPos stands for the whole set: without it the frame gets a default size and its position is
    // left to the window system.
    if (!ini || !ini->contains(kFrameName, QStringLiteral("XPos"))) {
        resize(1024, 720);
        return;
    }
    setGeometry(ini->intValue(kFrameName, QStringLiteral("XPos")), ini->intValue(kFrameName, QStringLiteral("YPos")),
                ini->intValue(kFrameName, QStringLiteral("Width"), 1024), ini->intValue(kFrameName, QStringLiteral("Height"), 720));
    // Comes after setGeometry(), so that the frame has a normal size to return to when it is no
    // longer maximised.
    if (ini->value(kFrameName, QStringLiteral("Maximize")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void Main::saveFrameGeometry()
{
    IniFile* ini = ui::environment().ini;
    if (!ini) return;
    const bool max = isMaximized();
    ini->setValue(kFrameName, QStringLiteral("Maximize"), max ? QStringLiteral("Yes") : QStringLiteral("No"));
    ini->setValue(kFrameName, QStringLiteral("Minimize"), isMinimized() ? QStringLiteral("Yes") : QStringLiteral("No"));
    // The geometry of a maximised or minimised frame is not its normal one, so the values stored
    // earlier stay for the next start.
    if (!max && !isMinimized()) {
        // geometry() leaves out the window's border and title bar, as setGeometry() does, so the
        // frame does not creep from one session to the next.
        const QRect g = geometry();
        ini->setValue(kFrameName, QStringLiteral("XPos"), g.x());
        ini->setValue(kFrameName, QStringLiteral("YPos"), g.y());
        ini->setValue(kFrameName, QStringLiteral("Width"), g.width());
        ini->setValue(kFrameName, QStringLiteral("Height"), g.height());
    }
}

} // namespace odv::frame
