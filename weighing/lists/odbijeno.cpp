/*
 * Lists the weighings whose STATUS is 1, in BROJ order, with crop and owner names joined from
 * their own tables. The constructor sets up the tables, the columns and two labels below the list.
 * After that the row methods work on whatever record the ODV buffer holds, so they take no
 * arguments and keep no copy. The labels are filled from that buffer and from the AKO one.
 */
#include "weighing/lists/odbijeno.h"

#include <QHBoxLayout>
#include <QLabel>

#include "core/tables/tables.h"
#include "platform/types/cp1250.h"
#include "weighing/lists/weighingrows.h"

namespace odv::weighing {

using namespace odv::ui;

namespace {

constexpr Qt::Alignment kCentred = Qt::AlignHCenter;

} // namespace

BrowseOdbijeno::BrowseOdbijeno(Context& context) : ListWindow(context, QStringLiteral("BrowseOdbijeno"), tables().ODV)
{
    setWindowTitle(QStringLiteral("ODBIJENA ROBA"));
    addSortOrder(QStringLiteral("&1) Broj"), ODV_ByBroj, Locator::Step);
    useTable(tables().KUL);
    useTable(tables().KOM);
    // No column refers to AKO; it is used for the PREDAO label, which rowChanged fills from this
    // table's buffer.
    useTable(tables().AKO);
    store::Table& kul = context.table(tables().KUL);
    store::Table& kom = context.table(tables().KOM);

    addColumn(QStringLiteral("Broj"), QStringLiteral("BROJ"), QStringLiteral("@n05"), kCentred).withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5"), kCentred).withWidth(dialogUnits(*this, 37));
    // The weighing holds only the code SH_KUL; the name comes from the KUL row found under that
    // code.
    addColumn(QStringLiteral("NAZIV PROIZVODA"), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 97))
        .lookedUpBy(FieldRef(table(), QStringLiteral("SH_KUL")), KUL_BySh_Kul);
    addColumn(QStringLiteral("U/I"), QStringLiteral("DP"), QStringLiteral("@s5"), kCentred).withWidth(dialogUnits(*this, 24));
    addColumn(QStringLiteral("Vlasnik"), FieldRef(kom, QStringLiteral("NAZIV")), QStringLiteral("@s25"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 91))
        .lookedUpBy(FieldRef(table(), QStringLiteral("VLASNIK")), KOM_BySh_Kom);
    addColumn(QStringLiteral("Vozilo"), QStringLiteral("VOZILO"), QStringLiteral("@s20"), Qt::AlignLeft).withWidth(dialogUnits(*this, 65));
    // A load turned away before it was weighed shows no weights rather than zeros.
    addColumn(QStringLiteral("Bruto"), QStringLiteral("BRUTO"), QStringLiteral("@n-12b"), Qt::AlignRight).withWidth(dialogUnits(*this, 47));
    addColumn(QStringLiteral("Tara"), QStringLiteral("TARA"), QStringLiteral("@n-12b"), Qt::AlignRight).withWidth(dialogUnits(*this, 45));
    addColumn(QStringLiteral("Komentar"), QStringLiteral("KOMENTAR"), QStringLiteral("@s30"), Qt::AlignLeft)
        .withWidth(dialogUnits(*this, 120));

    auto* row = new QHBoxLayout;
    auto display = [&](const QString& prompt, const QString& name, int chars) {
        row->addWidget(new QLabel(prompt, this));
        auto* value = new QLabel(this);
        value->setObjectName(name);
        // The minimum width is counted in digit widths, so 26 reserves the room of 26 zeros and
        // the line keeps its place while a label is empty.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
        row->addWidget(value);
        return value;
    };
    m_predao = display(QStringLiteral("ROBU PREDAO:"), QStringLiteral("PREDAO"), 26);
    row->addSpacing(16);
    m_vreme = display(QStringLiteral("VREME:"), QStringLiteral("VREME"), 9);
    row->addStretch(1);
    belowList()->addLayout(row);

    // Close, Help and a View that opens nothing: the list has no form.
    setHelpId(QStringLiteral("BrowseOdvage"));
    setDesignedSize(780, 360);
}

bool BrowseOdbijeno::filterRow()
{
    // Only exactly 1 passes; a weighing with STATUS 0 or any other value stays out of the list.
    return rec<Odvage>(table()).STATUS == 1;
}

void BrowseOdbijeno::prepareRow()
{
    readWeighingNames(context(), rec<Odvage>(table()));
}

RowStyle BrowseOdbijeno::rowStyle()
{
    return weighingRowStyle(rec<Odvage>(table()));
}

void BrowseOdbijeno::rowChanged()
{
    // With no current row, as in an empty list, the buffers say nothing about the list, so both
    // labels are cleared.
    const bool row = model().currentRow() != nullptr;
    store::Table& ako = context().table(tables().AKO);
    static const Picture time(QStringLiteral("@t1"));
    // AKO is not read here: the name is the one its buffer already holds, so that row must have
    // been read for the current weighing beforehand. A table that is not open gives an empty
    // label.
    m_predao->setText(row && ako.isOpen() ? cp1250::rtrim(rec<AKomit>(ako).NAZIV) : QString());
    m_vreme->setText(row ? time.formatTime(rec<Odvage>(table()).VREME).trimmed() : QString());
}

} // namespace odv::weighing
