/*
 * Builds the list of scale types and the form that edits one of them, both over the same table.
 * The list hands editing to the form through setForm, and the form writes its fields by column
 * name. Once a row is stored, recordSaved passes it on to the process-wide settings, which is the
 * only step here that reaches beyond the table.
 */
#include "weighing/scale/tvage.h"

#include <QApplication>
#include <QStyle>

#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/types/cp1250.h"

namespace odv::weighing {

using namespace odv::ui;

QIcon selectedScaleIcon()
{
    // Built on the first call rather than at program start, because the application object must
    // exist before its style can supply an icon. Later calls return the same icon, also after a
    // change of style.
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton);
    return icon;
}

QIcon unselectedScaleIcon()
{
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DialogCancelButton);
    return icon;
}

TipoviVaga::TipoviVaga(Context& context) : ListWindow(context, QStringLiteral("TipoviVaga"), tables().TVA)
{
    setWindowTitle(QStringLiteral("TIPOVI VAGA"));
    addSortOrder(QStringLiteral("&1) Naziv"), TVA_PO_TIPU, Locator::Step);
    addColumn(QStringLiteral("NAZIV"), QStringLiteral("TIPVAGE"), QStringLiteral("@s19"), Qt::AlignLeft);
    addColumn(QStringLiteral("COM PORT"), QStringLiteral("COMPORT"), QStringLiteral("@s5"), Qt::AlignLeft);
    // Six digits and their grouping sign: every rate the serial layer sets, 921,600 included, fits.
    addColumn(QStringLiteral("BAUDRATE"), QStringLiteral("BAUDRATE"), QStringLiteral("@n7"), Qt::AlignRight);
    addColumn(QStringLiteral("START SIMBOL"), QStringLiteral("STARTSIMBOL"), QStringLiteral("@s1"), Qt::AlignHCenter);
    addColumn(QStringLiteral("DUZINA SEKVENCE"), QStringLiteral("DUZINASEKVENCE"), QStringLiteral("@n3"), Qt::AlignRight);
    addColumn(QStringLiteral("OD"), QStringLiteral("ODPOZICIJE"), QStringLiteral("@n-7"), Qt::AlignRight);
    addColumn(QStringLiteral("DO"), QStringLiteral("DOPOZICIJE"), QStringLiteral("@n-7"), Qt::AlignRight);
    // The text is empty on purpose, as the icon alone carries the state. It is chosen from the
    // table's current record, so any nonzero SELEKTOVANA gives the mark and 0 gives the cross.
    addColumn(QStringLiteral("S"), [] { return QString(); }, Qt::AlignHCenter).withIcon([this] {
        return rec<TVAGE>(table()).SELEKTOVANA != 0 ? selectedScaleIcon() : unselectedScaleIcon();
    });
    setForm<UpdateTVAGE>();
    setDesignedSize(640, 300);
}

namespace {
// The status-bar text of a control and its tooltip (the same text when only one is given).
void hint(Binding& b, const QString& status, const QString& tip = QString())
{
    b.widget()->setStatusTip(status);
    b.widget()->setToolTip(tip.isEmpty() ? status : tip);
}
} // namespace

UpdateTVAGE::UpdateTVAGE(Context& context)
    : FormWindow(context, QStringLiteral("UpdateTVAGE"), tables().TVA, QStringLiteral("Form TVAGE"))
{
    addTab(QStringLiteral("&1) General"));
    addEntry(QStringLiteral("naziv:"), QStringLiteral("TIPVAGE"), QStringLiteral("@s19")).withHistory();
    // The entry is created first because hint works on the widget of the binding that withHistory
    // returns.
    hint(addEntry(QStringLiteral("comport:"), QStringLiteral("COMPORT"), QStringLiteral("@s5")).withHistory(),
         QStringLiteral("Unesite port u formatu COMX"), QStringLiteral("Na primer COM1 ili COM3"));
    addEntry(QStringLiteral("baudrate:"), QStringLiteral("BAUDRATE"), QStringLiteral("@n7")).withHistory();
    hint(addEntry(QStringLiteral("startsimbol:"), QStringLiteral("STARTSIMBOL"), QStringLiteral("@s1")).withHistory(),
         QStringLiteral("Unesite startni karakter. (Mozete ga proveriti u Help meniju Log)"));
    addEntry(QStringLiteral("duzinasekvence:"), QStringLiteral("DUZINASEKVENCE"), QStringLiteral("@n3")).withHistory();
    addEntry(QStringLiteral("od pozicije:"), QStringLiteral("ODPOZICIJE"), QStringLiteral("@n-7")).withHistory();
    addEntry(QStringLiteral("do pozicije:"), QStringLiteral("DOPOZICIJE"), QStringLiteral("@n-7")).withHistory();
    // The values 1 and 0 match the nonzero test behind the list's S column.
    addCheck(QStringLiteral("selektovana"), QStringLiteral("SELEKTOVANA"), QStringLiteral("1"), QStringLiteral("0")).withHistory();
    setDesignedSize(300, 300);
}

void UpdateTVAGE::recordSaved()
{
    // Reads the table's record rather than the form's controls, so the active scale follows what
    // was saved.
    applyScaleType(globals(), rec<TVAGE>(table()));
}

} // namespace odv::weighing
