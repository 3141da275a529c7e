#pragma once
// The frame "DOLM": the MDI window with the program's menu and toolbar, from which every
// procedure is started, each in a context of its own.
//
//   - A menu entry or toolbar button that starts a procedure starts it by name through the
//     procedure registry; a name that is not registered (yet) shows "Procedure not defined".
//   - "Odvage" and button 3014 stay off while any weighing list is open (WeighingLists).
//   - Buttons 3001 to 3013 act on the active child window (ProcedureWindow::toolbarAction).
//   - Shift+Alt+F10 starts BrowseLozinka; Ctrl+O shows "Obrisane odvage" until it is chosen.
//   - start() does the work of opening: settings, the start password, the drying cache, the
//     scale; then the splash. A wrong password closes the frame and the program ends silently.
//   - Closing the frame closes every context's windows as cancelled, without asking, and keeps
//     the frame's position under "Main".

#include <QCoro/QCoroTask>
#include <QMainWindow>
#include <QPointer>
#include <map>

#include "platform/ui/window.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QTabBar;
class QToolBar;

namespace odv::frame {

enum ToolbarButton {
    InsertButton = 3001,
    ChangeButton = 3002,
    DeleteButton = 3003,
    SelectButton = 3004,
    LastPageButton = 3005,
    FirstPageButton = 3006,
    NextPageButton = 3007,
    PriorPageButton = 3008,
    NextRecordButton = 3009,
    PriorRecordButton = 3010,
    LocateButton = 3011,
    PreviousValueButton = 3012,
    HelpButton = 3013,
    OdvageButton = 3014,
    Odvage640Button = 3015,
};

// The printer chosen in "Print Setup" for the whole program.
QPrinter& sharedPrinter();

class Main : public QMainWindow {
    Q_OBJECT
public:
    explicit Main(QWidget* parent = nullptr);
    ~Main() override;

    QMdiArea* mdiArea() const { return m_mdi; }
    QTabBar* windowTabs() const { return m_tabs; }
    QToolBar* toolBar() const { return m_toolbar; }
    ui::Context& context() { return *m_context; }

    // The frame's opening work; false when the program must end (a wrong start password, a table
    // that could not be opened). The frame is shown on the way.
    QCoro::Task<bool> start();

    // Starts a procedure by name in a new context; an unregistered name shows "Procedure not
    // defined". Returns the new context.
    ui::Context* startProcedure(const QString& name);

    // The menu entry or toolbar button that starts `procedure`, or a named platform entry
    // ("FilePrintSetup", "FileExit", "EditCut", "WindowTile", "HelpContents", ...); the toolbar
    // buttons are "button3001" ... "button3015".
    QAction* action(const QString& name) const;
    // The child window the navigation buttons act on.
    ui::ProcedureWindow* activeProcedureWindow() const;
    ui::ProcedureWindow* splash() const { return m_splash; }

signals:
    // The frame has closed: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildMenus();
    void buildToolbar();
    QAction* starts(QMenu* menu, const QString& text, const QString& procedure, const QString& statusTip = QString());
    QAction* platform(QMenu* menu, const QString& text, const QString& name, const QString& statusTip);
    void name(QAction* a, const QString& name);
    void closeSplash();
    void startSplash();
    void weighingListsChanged(int openCount);
    void updateNavigation();
    void navigate(int button);
    void editAction(const char* slot, int standardKey);
    void printSetup();
    void noHelp();
    void arrangeIcons();
    void fillWindowMenu();
    void scheduleTabSync();
    void syncTabs();
    // The frame's title: "DOLM", or "DOLM - [title]" of the maximised child in front.
    QString composedTitle() const;
    void syncTitle();
    void restoreFrameGeometry();
    void saveFrameGeometry();

    ui::Context* m_context = nullptr;
    QMdiArea* m_mdi = nullptr;
    QTabBar* m_tabs = nullptr;
    QToolBar* m_toolbar = nullptr;
    QMenu* m_windowMenu = nullptr;
    QAction* m_windowListStart = nullptr;
    QAction* m_odvageEntry = nullptr;
    QAction* m_odvageButton = nullptr;
    QAction* m_obrisane = nullptr;
    std::map<QString, QAction*> m_actions;
    std::map<int, QAction*> m_navigation;
    std::vector<QPointer<QMdiSubWindow>> m_tabWindows;
    QPointer<ui::ProcedureWindow> m_splash;
    bool m_tabSyncPending = false;
    int m_titleDepth = 0;
    bool m_pushed = false;
    bool m_tablesOpen = false;
    bool m_opened = false;
    bool m_closing = false;
};

} // namespace odv::frame
