/*
 * Paints the logo, builds the splash and the About box from plain labels, and reports a menu entry
 * that has no procedure behind it. A registered name leads to a coroutine, which for the two
 * windows creates the window and awaits ctx.call on it. The splash ends on whichever comes first
 * of its timer, a click or a loss of focus, each through finish(ui::NoResponse). The registration
 * at the end also takes in procedures from the neighbouring sources, so it has to run before any
 * of them is started by name.
 */
#include "core/housekeeping/housekeeping.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "core/housekeeping/obrisane.h"
#include "core/housekeeping/usbcopy.h"
#include "core/housekeeping/verzija.h"
#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"

namespace odv::housekeeping {

namespace {

QLabel* centred(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    // Set outright because QLabel otherwise guesses the format and would render text that looks
    // like markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* logoLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("LogoKav"));
    l->setPixmap(logoKav());
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

QPixmap logoKav()
{
    // A road scale seen from the side: the platform, a grain truck on it and the indicator post.
    QPixmap pm(160, 96);
    // A new QPixmap holds undefined pixels, so it is filled before anything is painted on it.
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x2e, 0x6b, 0x30), gold(0xd9, 0xa4, 0x1a), grey(0x55, 0x55, 0x55);
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawRect(8, 78, 144, 8);                  // the platform
    p.setBrush(green);
    p.drawRoundedRect(18, 40, 74, 30, 4, 4);    // the box of the truck
    p.drawRoundedRect(94, 48, 30, 22, 4, 4);    // the cab
    p.setBrush(gold);
    QPainterPath grain;
    grain.moveTo(20, 40);
    // The curve rises halfway to its control point: its top is at y = (40 + 18) / 2 = 29, so the
    // load stands 11 pixels above the box.
    grain.quadTo(55, 18, 90, 40);
    grain.closeSubpath();
    p.drawPath(grain);                          // the load
    p.setBrush(Qt::black);
    // Centred at y = 73 with radius 6, the wheels reach down to 79, just into the platform that
    // starts at 78.
    for (int x : {34, 74, 112}) p.drawEllipse(QPoint(x, 73), 6, 6);
    p.setBrush(grey);
    p.drawRect(136, 30, 4, 48);                 // the indicator's post
    p.setBrush(green);
    p.drawRoundedRect(128, 16, 22, 16, 3, 3);   // the indicator
    return pm;
}

// ---- KavSplash -----------------------------------------------------------------------------

KavSplash::KavSplash(ui::Context& c) : ProcedureWindow(c, QStringLiteral("KavSplash"))
{
    setWindowTitle(QStringLiteral("Kavorin"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    QLabel* title = centred(QStringLiteral("DOLM"), this);
    title->setObjectName(QStringLiteral("SplashTitle"));
    QFont f(QStringLiteral("Arial"), 36);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    layout->addWidget(logoLabel(this));
    layout->addWidget(centred(QString::fromLatin1(kMakerWebAddress), this));

    // Only prepared here; opened() starts it, so the lifetime counts from the opening and not from
    // the construction.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kLifetimeMs);
    connect(m_timer, &QTimer::timeout, this, [this] { finish(ui::NoResponse); });
}

void KavSplash::opened()
{
    m_timer->start();
    QWidget* w = outerWindow();
    if (QMdiArea* area = ui::environment().mdiArea) {
        // First time: in the middle of the frame.
        const ui::Environment& env = ui::environment();
        // A stored XPos means the window has a remembered place, which is left alone; having no
        // ini file counts as a first time.
        if (!env.ini || !env.ini->contains(procedureName(), QStringLiteral("XPos"))) {
            const QRect r = area->viewport()->rect();
            // An 800 by 600 viewport and a 400 by 300 window give (200, 150). A window larger than
            // the viewport would give a negative offset, and the limit of 0 keeps its top left
            // corner in view.
            w->move(std::max(0, (r.width() - w->width()) / 2), std::max(0, (r.height() - w->height()) / 2));
        }
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            area->setActiveSubWindow(sub);
            // Another child window activated: the splash has lost the focus.
            connect(area, &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow* now) {
                // Qt passes null when no child window is active any more; that alone does not end
                // the splash here.
                if (now && now != sub) finish(ui::NoResponse);
            });
        }
    }
}

void KavSplash::mousePressEvent(QMouseEvent* e)
{
    // Clicks on the labels arrive here too, because a QLabel with plain text or a pixmap ignores
    // mouse events and Qt hands them to the parent.
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        finish(ui::NoResponse);
        return;
    }
    ProcedureWindow::mousePressEvent(e);
}

void KavSplash::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        finish(ui::NoResponse);
        return;
    }
    ProcedureWindow::mouseDoubleClickEvent(e);
}

bool KavSplash::event(QEvent* e)
{
    // The window lost the focus (another application or top-level window became active).
    if (e->type() == QEvent::WindowDeactivate && isOpen()) finish(ui::NoResponse);
    // The base class gets the event in every case, also after finish() was called for it.
    return ProcedureWindow::event(e);
}

// ---- Info ----------------------------------------------------------------------------------

Info::Info(ui::Context& c) : ProcedureWindow(c, QStringLiteral("Info"))
{
    setWindowTitle(QStringLiteral("About"));
    setDialog();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(logoLabel(this));
    layout->addWidget(centred(QString::fromLatin1(kMakerWebAddress), this));
    layout->addWidget(centred(QStringLiteral("Kontakt: Marko Marković, programer"), this));
    layout->addWidget(centred(QStringLiteral("Telefon: +381 21 000 0000"), this));
    layout->addWidget(centred(QStringLiteral("E-mail: podrska@kavorin.example"), this));
}

// ---- The stub ------------------------------------------------------------------------------

void showProcedureNotDefined(const QString& procedureName)
{
    MessageParams p;
    p.message = procedureName;
    ErrorManager::instance().message(QStringLiteral("Procedure not defined"),
                                     ErrorManager::expand(QStringLiteral("The Procedure %Message has not been defined."), p));
}

// The name is taken by value so that the coroutine owns its copy; a reference could outlive the
// caller's temporary string. The context is a reference and must stay alive until the task ends.
QCoro::Task<> procedureNotDefined(ui::Context& ctx, QString name)
{
    showProcedureNotDefined(name);
    ctx.GlobalResponse = ui::RequestCancelled;
    co_return;
}

QCoro::Task<> runKavSplash(ui::Context& ctx)
{
    co_await ctx.call(new KavSplash(ctx));
}

QCoro::Task<> runInfo(ui::Context& ctx)
{
    co_await ctx.call(new Info(ctx));
}

QCoro::Task<> VidiListove(ui::Context& ctx)
{
    co_await procedureNotDefined(ctx, QStringLiteral("VidiListove"));
}

void registerHousekeepingProcedures()
{
    ui::ProcedureRegistry::add(QStringLiteral("KavSplash"), runKavSplash);
    ui::ProcedureRegistry::add(QStringLiteral("Info"), runInfo);
    ui::ProcedureRegistry::add(QStringLiteral("VidiListove"), VidiListove);
    // A list window is registered by its type, without a coroutine of its own; the other entries
    // pass a function.
    ui::ProcedureRegistry::addWindow<ObrisaneOdvage>(QStringLiteral("ObrisaneOdvage"));
    ui::ProcedureRegistry::add(QStringLiteral("PrenosPodatakaNaUSB"), PrenosPodatakaNaUSB);
    ui::ProcedureRegistry::add(QStringLiteral("ProveriVerziju"), ProveriVerziju);
}

} // namespace odv::housekeeping
