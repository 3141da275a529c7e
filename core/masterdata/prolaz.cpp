/*
 * Lists and edits the start password in PRO. The row number RBR appears in neither window: the
 * list only sorts by its key, and the form fills it in through primeRecord.
 */
#include "core/masterdata/prolaz.h"

#include <QPushButton>
#include <QTableView>

#include "core/tables/tables.h"

namespace odv {

using namespace odv::ui;

BrowseLozinka::BrowseLozinka(Context& context) : ListWindow(context, QStringLiteral("BrowseLozinka"), tables().PRO)
{
    setWindowTitle(QStringLiteral("LOZINKA"));
    addSortOrder(QStringLiteral("&1) Po_rbr"), PRO_Po_rbr, Locator::Incremental);
    addColumn(QStringLiteral("Lozinka"), QStringLiteral("LOZINKA"), QStringLiteral("@s15"), Qt::AlignLeft);
    view()->setStatusTip(QStringLiteral("Browsing the Prolaz file"));
    setForm<UpdateLozinka>();
    setDesignedSize(300, 240);
}

UpdateLozinka::UpdateLozinka(Context& context)
    : FormWindow(context, QStringLiteral("UpdateLozinka"), tables().PRO, QStringLiteral("Form Prolaz"))
{
    addTab(QStringLiteral("&1) General"));
    addEntry(QStringLiteral("Lozinka"), QStringLiteral("LOZINKA"), QStringLiteral("@s15")).withHistory();
    button(OkButton)->setStatusTip(QStringLiteral("Accept data and close the window"));
    button(CancelButton)->setStatusTip(QStringLiteral("Cancel operation"));
    button(HelpButton)->setStatusTip(QStringLiteral("See Help Window"));
    setDesignedSize(280, 120);
}

void UpdateLozinka::primeRecord()
{
    // The form has no entry for RBR, so a new row gets its number here or not at all. A different
    // number would store a password in a row that the start never asks for.
    rec<Prolaz>(table()).RBR = 1;
}

} // namespace odv
