/*
 * Builds the partner list and the partner form once, as base classes, and leaves four thin
 * subclasses to supply the procedure name, the table view and the captions. Each list names the
 * form bound to its own view, so a record opened from a list is edited through the view it was
 * read from. The constructors do the layout; afterwards only rowChanged has work here, filling the
 * two labels under the list from the list's table as the highlight moves.
 */
#include "core/masterdata/komit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/tables/tables.h"
#include "platform/types/cp1250.h"

namespace odv {

using namespace odv::ui;

// Both views declare their keys in the same order, so one set of key numbers serves either.
static_assert(KOM_BySh_Kom == AKO_BySh_Kom && KOM_ByNaziv == AKO_ByNaziv);

// The column names below are looked up in whichever view is passed in, so SH_KOM, NAZIV, ADRESA,
// MESTO, PIB, BPR and RACUN must exist under these names in both KOM and AKO. Renaming a field in
// one declaration alone breaks the other list.
PartnerList::PartnerList(Context& context, const QString& procedureName, const store::TableDeclPtr& view)
    : ListWindow(context, procedureName, view)
{
    setWindowTitle(QStringLiteral("KOMITENTI"));
    // The name order comes first: a lookup opens there, and typing narrows the list to the
    // partners whose name holds the text anywhere.
    addSortOrder(QStringLiteral("&1) Naziv"), KOM_ByNaziv, Locator::Filter).withLocatorEntry();
    addSortOrder(QStringLiteral("&2) Šifra"), KOM_BySh_Kom, Locator::Incremental).withLocatorEntry();
    addColumn(QStringLiteral("Sifra"), QStringLiteral("SH_KOM"), QStringLiteral("@s5"), Qt::AlignLeft);
    addColumn(QStringLiteral("Naziv"), QStringLiteral("NAZIV"), QStringLiteral("@s25"), Qt::AlignLeft);
    addColumn(QStringLiteral("Adresa"), QStringLiteral("ADRESA"), QStringLiteral("@s25"), Qt::AlignLeft);
    addColumn(QStringLiteral("Mesto"), QStringLiteral("MESTO"), QStringLiteral("@s20"), Qt::AlignLeft);
    addColumn(QStringLiteral("PIB/BPG"), QStringLiteral("PIB"), QStringLiteral("@s20"), Qt::AlignLeft);
    setSortHeader(true);

    auto* row = new QHBoxLayout;
    // Appends a prompt and an empty value label to the row and returns the value label, which the
    // caller keeps for rowChanged. The object name is the field name, so the label can be found by
    // it.
    auto addDisplay = [&](const QString& prompt, const QString& name) {
        row->addWidget(new QLabel(prompt, this));
        auto* value = new QLabel(this);
        value->setObjectName(name);
        // Room for 21 digits in the label's font, one more than the 20 characters of the form's
        // @s20 entries; an empty value thus keeps its place and the second pair does not slide
        // left.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 21);
        row->addWidget(value);
        return value;
    };
    m_bpr = addDisplay(QStringLiteral("PORESKO RESENJE:"), QStringLiteral("BPR"));
    row->addSpacing(16);
    m_racun = addDisplay(QStringLiteral("NAMENSKI RACUN:"), QStringLiteral("RACUN"));
    row->addStretch(1);
    belowList()->addLayout(row);
    setDesignedSize(790, 400);
}

void PartnerList::rowChanged()
{
    // Without a current row, as in an empty list, both texts are cleared; otherwise the values of
    // the last highlighted partner would stay under a list that no longer shows it.
    const bool row = model().currentRow() != nullptr;
    m_bpr->setText(row ? cp1250::rtrim(FieldRef(table(), QStringLiteral("BPR")).text()) : QString());
    m_racun->setText(row ? cp1250::rtrim(FieldRef(table(), QStringLiteral("RACUN")).text()) : QString());
}

PartnerForm::PartnerForm(Context& context, const QString& procedureName, const store::TableDeclPtr& view,
                         const QString& caption, const QString& codePrompt)
    : FormWindow(context, procedureName, view, caption)
{
    addTab(QStringLiteral("&1) General"));
    addEntry(codePrompt, QStringLiteral("SH_KOM"), QStringLiteral("@s5")).withHistory();
    addEntry(QStringLiteral("Naziv:"), QStringLiteral("NAZIV"), QStringLiteral("@s25")).withHistory();
    addEntry(QStringLiteral("Adresa"), QStringLiteral("ADRESA"), QStringLiteral("@s25")).withHistory();
    addEntry(QStringLiteral("Mesto"), QStringLiteral("MESTO"), QStringLiteral("@s20")).withHistory();
    addEntry(QStringLiteral("PIB/BPG:"), QStringLiteral("PIB"), QStringLiteral("@s20")).withHistory();
    addEntry(QStringLiteral("BPR:"), QStringLiteral("BPR"), QStringLiteral("@s20")).withHistory();
    addEntry(QStringLiteral("RACUN:"), QStringLiteral("RACUN"), QStringLiteral("@s20")).withHistory();
    setDesignedSize(360, 300);
}

BrowseKomitenti::BrowseKomitenti(Context& context) : PartnerList(context, QStringLiteral("BrowseKomitenti"), tables().KOM)
{
    setForm<UpdateKomit>();
}

BrowseAKomit::BrowseAKomit(Context& context) : PartnerList(context, QStringLiteral("BrowseAKomit"), tables().AKO)
{
    setForm<UpdateAkomit>();
}

UpdateKomit::UpdateKomit(Context& context)
    : PartnerForm(context, QStringLiteral("UpdateKomit"), tables().KOM, QStringLiteral("Form Komit"), QStringLiteral("Sifra"))
{
}

UpdateAkomit::UpdateAkomit(Context& context)
    : PartnerForm(context, QStringLiteral("UpdateAkomit"), tables().AKO, QStringLiteral("Form AKomit"),
                  QStringLiteral("Sifra:"))
{
}

} // namespace odv
