#pragma once
// The small windows the frame starts: the splash, the About box, and the stub of a menu entry
// whose procedure is not there.

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include "platform/ui/window.h"

class QMdiSubWindow;
class QTimer;

namespace odv::housekeeping {

// Registers "KavSplash", "Info", "VidiListove", "ObrisaneOdvage", "PrenosPodatakaNaUSB" and
// "ProveriVerziju" with the procedure registry.
void registerHousekeepingProcedures();

// The maker's logo ("LogoKav"), drawn once.
QPixmap logoKav();

// Texts of the splash and the About box.
inline const char* const kMakerWebAddress = "www.kavorin.example";

// The splash shown when the frame opens: it closes after two seconds, on a click, when another
// window is activated, or when the frame closes it.
class KavSplash : public ui::ProcedureWindow {
    Q_OBJECT
public:
    static constexpr int kLifetimeMs = 2000;
    explicit KavSplash(ui::Context& c);
    QTimer* timer() const { return m_timer; }

protected:
    void opened() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    QTimer* m_timer = nullptr;
};

// The About box: the logo and four lines; no buttons, the close box ends it.
class Info : public ui::ProcedureWindow {
    Q_OBJECT
public:
    explicit Info(ui::Context& c);
};

// The message of a procedure that is not defined: "Procedure not defined",
// "The Procedure <name> has not been defined."
void showProcedureNotDefined(const QString& procedureName);

// A procedure body that only reports itself as not defined and ends cancelled.
QCoro::Task<> procedureNotDefined(ui::Context& ctx, QString name);

// The procedures themselves.
QCoro::Task<> runKavSplash(ui::Context& ctx);
QCoro::Task<> runInfo(ui::Context& ctx);
QCoro::Task<> VidiListove(ui::Context& ctx);

} // namespace odv::housekeeping
