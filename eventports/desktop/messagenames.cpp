/*
 * Keeps a process-wide table that turns window message numbers into short names. Lookups and the
 * count first make sure the known names are loaded, then work on the rows under one mutex; ds_AddQ
 * can add further names at any time without loading the known ones. The rows stay sorted by
 * number, which the binary searches depend on, and among equal numbers the earliest added is the
 * one found. The rows are shared by all threads, while the error state that ds_AddQ and
 * ds_BuildWMQ reset belongs to the calling thread.
 */
#include "eventports/desktop/messagenames.h"

#include "eventports/desktop/lasterror.h"

#include <QList>
#include <algorithm>
#include <mutex>

namespace odv::eventports {

namespace {

// Counts the "QX::" prefix as well, leaving 21 characters for a known name:
// WM_INPUTLANGCHANGEREQUEST is kept as "QX::WM_INPUTLANGCHANGEREQ".
constexpr int kMaxName = 25;

// One name for one number; the same number may occur in several rows.
struct Row {
    qint32 message;
    QString name;
};

struct Table {
    // Recursive because ds_BuildWMQ holds it while calling ds_AddQ, which locks it again; a plain
    // mutex must not be locked twice by one thread.
    std::recursive_mutex mutex;
    // A separate flag, since rows added through ds_AddQ before the first build make a non-empty
    // list no proof that the known names are in.
    bool built = false;
    // Ascending by message; insert only at the place ds_AddQ finds, or the searches miss rows.
    QList<Row> rows;
};

// A function-local static is constructed on the first call, and the language makes that safe when
// several threads arrive together.
Table& table()
{
    static Table t;
    return t;
}

// The window message numbers the traces name, with their SDK names.
struct Known {
    qint32 message;
    const char* name;
};
// Order matters only between entries of the same number: 256 is listed as WM_KEYDOWN before
// WM_KEYFIRST, so a lookup of 256 gives the former. Distinct numbers would be sorted on insertion
// anyway.
constexpr Known kKnown[] = {
    {0, "WM_NULL"},
    {1, "WM_CREATE"},
    {2, "WM_DESTROY"},
    {3, "WM_MOVE"},
    {5, "WM_SIZE"},
    {6, "WM_ACTIVATE"},
    {7, "WM_SETFOCUS"},
    {8, "WM_KILLFOCUS"},
    {10, "WM_ENABLE"},
    {11, "WM_SETREDRAW"},
    {12, "WM_SETTEXT"},
    {13, "WM_GETTEXT"},
    {14, "WM_GETTEXTLENGTH"},
    {15, "WM_PAINT"},
    {16, "WM_CLOSE"},
    {17, "WM_QUERYENDSESSION"},
    {18, "WM_QUIT"},
    {19, "WM_QUERYOPEN"},
    {20, "WM_ERASEBKGND"},
    {21, "WM_SYSCOLORCHANGE"},
    {22, "WM_ENDSESSION"},
    {23, "WM_SYSTEMERROR"},
    {24, "WM_SHOWWINDOW"},
    {25, "WM_CTLCOLOR"},
    {26, "WM_WININICHANGE"},
    {27, "WM_DEVMODECHANGE"},
    {28, "WM_ACTIVATEAPP"},
    {29, "WM_FONTCHANGE"},
    {30, "WM_TIMECHANGE"},
    {31, "WM_CANCELMODE"},
    {32, "WM_SETCURSOR"},
    {33, "WM_MOUSEACTIVATE"},
    {34, "WM_CHILDACTIVATE"},
    {35, "WM_QUEUESYNC"},
    {36, "WM_GETMINMAXINFO"},
    {39, "WM_ICONERASEBKGND"},
    {40, "WM_NEXTDLGCTL"},
    {42, "WM_SPOOLERSTATUS"},
    {43, "WM_DRAWITEM"},
    {44, "WM_MEASUREITEM"},
    {45, "WM_DELETEITEM"},
    {46, "WM_VKEYTOITEM"},
    {47, "WM_CHARTOITEM"},
    {48, "WM_SETFONT"},
    {49, "WM_GETFONT"},
    {55, "WM_QUERYDRAGICON"},
    {57, "WM_COMPAREITEM"},
    {65, "WM_COMPACTING"},
    {68, "WM_COMMNOTIFY"},
    {70, "WM_WINDOWPOSCHANGING"},
    {71, "WM_WINDOWPOSCHANGED"},
    {72, "WM_POWER"},
    {78, "WM_NOTIFY"},
    {80, "WM_INPUTLANGCHANGEREQUEST"},
    {81, "WM_INPUTLANGCHANGE"},
    {82, "WM_TCARD"},
    {83, "WM_HELP"},
    {84, "WM_USERCHANGED"},
    {85, "WM_NOTIFYFORMAT"},
    {123, "WM_CONTEXTMENU"},
    {124, "WM_STYLECHANGING"},
    {125, "WM_STYLECHANGED"},
    {126, "WM_DISPLAYCHANGE"},
    {127, "WM_GETICON"},
    {128, "WM_SETICON"},
    {129, "WM_NCCREATE"},
    {130, "WM_NCDESTROY"},
    {131, "WM_NCCALCSIZE"},
    {132, "WM_NCHITTEST"},
    {133, "WM_NCPAINT"},
    {134, "WM_NCACTIVATE"},
    {135, "WM_GETDLGCODE"},
    {136, "WM_SYNCPAINT"},
    {160, "WM_NCMOUSEMOVE"},
    {161, "WM_NCLBUTTONDOWN"},
    {162, "WM_NCLBUTTONUP"},
    {163, "WM_NCLBUTTONDBLCLK"},
    {164, "WM_NCRBUTTONDOWN"},
    {165, "WM_NCRBUTTONUP"},
    {166, "WM_NCRBUTTONDBLCLK"},
    {167, "WM_NCMBUTTONDOWN"},
    {168, "WM_NCMBUTTONUP"},
    {169, "WM_NCMBUTTONDBLCLK"},
    {256, "WM_KEYDOWN"},
    {256, "WM_KEYFIRST"},
    {257, "WM_KEYUP"},
    {258, "WM_CHAR"},
    {259, "WM_DEADCHAR"},
    {260, "WM_SYSKEYDOWN"},
    {261, "WM_SYSKEYUP"},
    {262, "WM_SYSCHAR"},
    {263, "WM_SYSDEADCHAR"},
    {264, "WM_KEYLAST"},
    {272, "WM_INITDIALOG"},
    {273, "WM_COMMAND"},
    {274, "WM_SYSCOMMAND"},
    {275, "WM_TIMER"},
    {276, "WM_HSCROLL"},
    {277, "WM_VSCROLL"},
    {278, "WM_INITMENU"},
    {279, "WM_INITMENUPOPUP"},
    {287, "WM_MENUSELECT"},
    {288, "WM_MENUCHAR"},
    {289, "WM_ENTERIDLE"},
    {293, "WM_UNINITMENUPOPUP"},
    {306, "WM_CTLCOLORMSGBOX"},
    {307, "WM_CTLCOLOREDIT"},
    {308, "WM_CTLCOLORLISTBOX"},
    {309, "WM_CTLCOLORBTN"},
    {310, "WM_CTLCOLORDLG"},
    {311, "WM_CTLCOLORSCROLLBAR"},
    {312, "WM_CTLCOLORSTATIC"},
    {512, "WM_MOUSEMOVE"},
    {513, "WM_LBUTTONDOWN"},
    {514, "WM_LBUTTONUP"},
    {515, "WM_LBUTTONDBLCLK"},
    {516, "WM_RBUTTONDOWN"},
    {517, "WM_RBUTTONUP"},
    {518, "WM_RBUTTONDBLCLK"},
    {519, "WM_MBUTTONDOWN"},
    {520, "WM_MBUTTONUP"},
    {521, "WM_MBUTTONDBLCLK"},
    {522, "WM_MOUSEWHEEL"},
    {528, "WM_PARENTNOTIFY"},
    {529, "WM_ENTERMENULOOP"},
    {530, "WM_EXITMENULOOP"},
    {531, "WM_NEXTMENU"},
    {532, "WM_SIZING"},
    {533, "WM_CAPTURECHANGED"},
    {534, "WM_MOVING"},
    {536, "WM_POWERBROADCAST"},
    {537, "WM_DEVICECHANGE"},
    {544, "WM_MDICREATE"},
    {545, "WM_MDIDESTROY"},
    {546, "WM_MDIACTIVATE"},
    {547, "WM_MDIRESTORE"},
    {548, "WM_MDINEXT"},
    {549, "WM_MDIMAXIMIZE"},
    {550, "WM_MDITILE"},
    {551, "WM_MDICASCADE"},
    {552, "WM_MDIICONARRANGE"},
    {553, "WM_MDIGETACTIVE"},
    {560, "WM_MDISETMENU"},
    {561, "WM_ENTERSIZEMOVE"},
    {562, "WM_EXITSIZEMOVE"},
    {563, "WM_DROPFILES"},
    {672, "WM_NCMOUSEHOVER"},
    {673, "WM_MOUSEHOVER"},
    {674, "WM_NCMOUSELEAVE"},
    {675, "WM_MOUSELEAVE"},
    {689, "WM_WTSSESSION_CHANGE"},
    {704, "WM_TABLET_FIRST"},
    {735, "WM_TABLET_LAST"},
    {768, "WM_CUT"},
    {769, "WM_COPY"},
    {770, "WM_PASTE"},
    {771, "WM_CLEAR"},
    {772, "WM_UNDO"},
    {773, "WM_RENDERFORMAT"},
    {774, "WM_RENDERALLFORMATS"},
    {775, "WM_DESTROYCLIPBOARD"},
    {776, "WM_DRAWCLIPBOARD"},
    {777, "WM_PAINTCLIPBOARD"},
    {778, "WM_VSCROLLCLIPBOARD"},
    {779, "WM_SIZECLIPBOARD"},
    {780, "WM_ASKCBFORMATNAME"},
    {781, "WM_CHANGECBCHAIN"},
    {782, "WM_HSCROLLCLIPBOARD"},
    {783, "WM_QUERYNEWPALETTE"},
    {784, "WM_PALETTEISCHANGING"},
    {785, "WM_PALETTECHANGED"},
    {786, "WM_HOTKEY"},
    {791, "WM_PRINT"},
    {792, "WM_PRINTCLIENT"},
    {794, "WM_THEMECHANGED"},
    {856, "WM_HANDHELDFIRST"},
    {863, "WM_HANDHELDLAST"},
    {864, "WM_AFXFIRST"},
    {895, "WM_AFXLAST"},
    {896, "WM_PENWINFIRST"},
    {911, "WM_PENWINLAST"},
    {912, "WM_COALESCE_FIRST"},
    {927, "WM_COALESCE_LAST"}
};

} // namespace

// Does not trigger the build, so timing decides who wins a shared number: a name added for 16
// before the first build is found ahead of WM_CLOSE, one added afterwards stays behind it.
void ds_AddQ(const QString& name, qint32 message)
{
    lastError().enterFunction(QStringLiteral("ds_AddQ"));
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // After the rows of the same number already there, so the first added stays first.
    const auto at = std::upper_bound(t.rows.begin(), t.rows.end(), message, [](qint32 m, const Row& r) { return m < r.message; });
    // With rows numbered 1, 5, 5, 7, a new 5 goes in at index 3, just before the 7. A name over
    // the limit is cut without an error.
    t.rows.insert(at, Row{message, name.left(kMaxName)});
}

// Loads the known names once; later calls only reset the thread's error state and return.
void ds_BuildWMQ()
{
    lastError().enterFunction(QStringLiteral("ds_BuildWMQ"));
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Tested under the lock, so a second thread arriving during the build waits and then finds the
    // full table.
    if (t.built) return;
    t.built = true;
    for (const Known& k : kKnown) ds_AddQ(QStringLiteral("QX::") + QLatin1String(k.name), k.message);
}

// Gives an empty string for a number without a row. Since it goes through ds_BuildWMQ, each lookup
// also clears the calling thread's previous error.
QString messageName(qint32 message)
{
    ds_BuildWMQ();
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Finds the first row not below the number, hence the first added among equals. For 4, which
    // is not a known number, it stops at a higher one such as 5, and the equality test below
    // rejects it.
    const auto at = std::lower_bound(t.rows.begin(), t.rows.end(), message, [](const Row& r, qint32 m) { return r.message < m; });
    // The name is returned by value, copied while the lock is still held, so later insertions
    // cannot affect it.
    return at != t.rows.end() && at->message == message ? at->name : QString();
}

// Counts rows, not distinct numbers: the two names of 256 count as two, and rows added through
// ds_AddQ are included.
int messageNameCount()
{
    ds_BuildWMQ();
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return int(t.rows.size());
}

} // namespace odv::eventports
