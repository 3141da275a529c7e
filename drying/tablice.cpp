/*
 * Four constructors make up two list-and-form pairs: a list window opens on one table in moisture
 * order and names its form class with setForm, and that form opens on the same table. Nothing is
 * computed or checked here; the windows only describe columns, entries and sizes to their
 * ListWindow and FormWindow bases. A column and its entry use the same field name and picture, so
 * a change to one belongs in the other too.
 */
#include "drying/tablice.h"

#include <QPushButton>

#include "core/tables/tables.h"

namespace odv {

using namespace odv::ui;

CenovnikKukuruza::CenovnikKukuruza(Context& context)
    : ListWindow(context, QStringLiteral("CenovnikKukuruza"), tables().KCE)
{
    setWindowTitle(QStringLiteral("CENOVNIK SIROVOG KUKURUZA"));
    addSortOrder(QStringLiteral("&1) Vlaga"), KCE_Po_Vlagi, Locator::Incremental);
    addColumn(QStringLiteral("OD VLAGE"), QStringLiteral("ODVLAGE"), QStringLiteral("@n5.2"));
    addColumn(QStringLiteral("DO VLAGE"), QStringLiteral("DOVLAGE"), QStringLiteral("@n5.2"));
    addColumn(QStringLiteral("CENA"), QStringLiteral("CENA"), QStringLiteral("@n10.2"));
    // Worked with the keys and the pop-up menu only.
    setButtonsShown(false);
    // The form is given by type alone, so UpdateCenov has to stay constructible from just a
    // Context.
    setForm<UpdateCenov>();
    setDesignedSize(340, 300);
}

UpdateCenov::UpdateCenov(Context& context)
    : FormWindow(context, QStringLiteral("UpdateCenov"), tables().KCE, QStringLiteral("Form KCenov"))
{
    addTab(QStringLiteral("&1) General"));
    // Both bounds and the price are ordinary entries; no rule tying the lower bound to the upper
    // one is set in this form.
    addEntry(QStringLiteral("Od Vlage"), QStringLiteral("ODVLAGE"), QStringLiteral("@n5.2")).withHistory();
    addEntry(QStringLiteral("Do Vlage"), QStringLiteral("DOVLAGE"), QStringLiteral("@n5.2")).withHistory();
    addEntry(QStringLiteral("Cena"), QStringLiteral("CENA"), QStringLiteral("@n10.2")).withHistory();
    button(HelpButton)->hide();
    setDesignedSize(260, 170);
}

BrowseSusenje::BrowseSusenje(Context& context)
    : ListWindow(context, QStringLiteral("BrowseSusenje"), tables().SUS)
{
    setWindowTitle(QStringLiteral("TABELA SUSENJA KUKURUZA"));
    addSortOrder(QStringLiteral("&1) Vlaga"), SUS_Po_Vlagi, Locator::Incremental);
    addColumn(QStringLiteral("OD VLAGE"), QStringLiteral("ODVLAGE"), QStringLiteral("@n5.2"));
    addColumn(QStringLiteral("DO VLAGE"), QStringLiteral("DOVLAGE"), QStringLiteral("@n5.2"));
    // KOEF is the one value buildDryingService copies from a band into its rows: 10000 of raw
    // maize at 0.0525 gives a drying amount of 525.
    addColumn(QStringLiteral("KOEFICIJENT"), QStringLiteral("KOEF"), QStringLiteral("@n7.4"));
    addColumn(QStringLiteral("K. VLAGA"), QStringLiteral("KVLAGE"), QStringLiteral("@n10.4"));
    addColumn(QStringLiteral("SUSENJE"), QStringLiteral("KSUSENJA"), QStringLiteral("@n10.2"));
    setSortHeader(true);
    setButtonsShown(false);
    setForm<UpdateSusenje>();
    setDesignedSize(520, 300);
}

UpdateSusenje::UpdateSusenje(Context& context)
    : FormWindow(context, QStringLiteral("UpdateSusenje"), tables().SUS, QStringLiteral("Form SUSENJE"))
{
    addTab(QStringLiteral("&1) General"));
    addEntry(QStringLiteral("Od Vlage"), QStringLiteral("ODVLAGE"), QStringLiteral("@n5.2")).withHistory();
    addEntry(QStringLiteral("Do Vlage"), QStringLiteral("DOVLAGE"), QStringLiteral("@n5.2")).withHistory();
    // Shown with four decimals as in the list, because the coefficient is a multiplier and its
    // last digits count on large quantities.
    addEntry(QStringLiteral("KOEF"), QStringLiteral("KOEF"), QStringLiteral("@n7.4")).withHistory();
    addEntry(QStringLiteral("K. VLAGA"), QStringLiteral("KVLAGE"), QStringLiteral("@n10.4")).withHistory();
    addEntry(QStringLiteral("SUSENJE"), QStringLiteral("KSUSENJA"), QStringLiteral("@n10.2")).withHistory();
    button(HelpButton)->hide();
    setDesignedSize(280, 230);
}

} // namespace odv
