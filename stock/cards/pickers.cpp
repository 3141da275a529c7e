/*
 * Builds list windows for choosing a crop or a partner, each driven by one row of a constant
 * table, and passes control from one window to the next by procedure name. registerPickers puts a
 * procedure for each row into the registry. Running it goes through runPicker, which may ask for
 * the period first and then opens a Picker. The Picker sets itself up from its row, and its button
 * looks up the row's next procedure and runs it in the same context, which is how a partner picker
 * leads to a crop picker and then to a card.
 */
#include "stock/cards/pickers.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QStatusTipEvent>
#include <QPushButton>
#include <QTableView>

#include "core/frame/unosperioda.h"
#include "core/housekeeping/housekeeping.h"
#include "core/tables/tables.h"

namespace odv::stock {

using namespace odv::ui;

namespace {
constexpr int kSearchTextLimit = 40;
}

// The table is built on the first call and then stays in place. Picker keeps a reference to its
// row and the registered procedures capture theirs, so rows must not be moved or copied into
// shorter-lived storage. Rows that don't ask for the period are those opened by another picker
// that already did: IzborKomitenta asks, opens KojaKultura, which does not ask again and opens
// VidiKarticu.
const std::vector<PickerConfig>& pickerTable()
{
    static const char* const kCrop = "IZABERI KULTURU";
    static const char* const kCrops = "KULTURE";
    static const char* const kPartners = "KOMITENTI";
    static const char* const kCard = "VIDI KARTICU";
    static const char* const kRecap = "VIDI REKAPITULACIJU";
    static const char* const kPartner = "IZABERI KOMITENTA";
    // procedure, variant A, caption, crops, asks period, button, opens, size
    static const std::vector<PickerConfig> table{
        {"IzborUlaz", true, kCrop, true, true, kCard, "VidiUlaz", 214, 276},
        {"IzborIzlaz", true, kCrop, true, true, kCard, "VidiIzlaz", 214, 276},
        {"IzborKulture", false, kCrop, true, true, kCard, "KarticaKulture", 214, 224},
        {"IzborKomitenta", true, kPartners, false, true, kPartner, "KojaKultura", 385, 295},
        {"KojaKultura", true, kCrops, true, false, kCard, "VidiKarticu", 214, 272},
        {"IzborPredao", true, kPartners, false, true, kPartner, "KojaKulturaPredao", 385, 312},
        {"KojaKulturaPredao", true, kCrops, true, false, kCard, "VidiKarticuPredao", 214, 276},
        {"RIzborKomitent", true, kPartners, false, true, kPartner, "RekVlasnikaPoKulturama", 385, 315},
        {"RIzborKulture", true, kCrop, true, true, kRecap, "StanjeKultureVlasnici", 214, 275},
        {"RIzborKultureVP", true, kCrop, true, true, kRecap, "StanjeKultureVP", 214, 276},
        {"RIzborKulturePredao", true, kCrop, true, true, kRecap, "StanjeKulturePredao", 214, 276},
        {"IzborDanKulturaVlasni", true, kCrop, true, true, kRecap, "RekKultureVlasnici", 214, 278},
        {"IzborKulS", true, kCrop, true, true, kRecap, "RekKulSDan", 214, 275},
        {"IzborRKulKomSus", true, kCrop, true, true, kRecap, "RKulKomSus", 214, 275},
        {"IzborKomitentaSus", true, kPartners, false, true, kPartner, "IzborKulturaSus", 385, 322},
        {"IzborKulturaSus", false, kCrops, true, false, kCard, "VidiKarticuSus", 214, 272},
        {"IzborKomitentaSusenje", false, kPartners, false, true, kPartner, "KojaKulturaSusenje", 385, 196},
        {"KojaKulturaSusenje", false, kCrops, true, false, "VIDI OBRACUN", "IspisKarticeSusenja", 214, 224},
        {"IzborKomitentaKuk", true, kPartners, false, true, kPartner, "KojaKulturaKuk", 385, 297},
        {"KojaKulturaKuk", true, kCrops, true, false, kCard, "VidiKarticuKuk", 214, 256},
    };
    return table;
}

// The match is exact, letter case included; an unknown name gives nullptr, which the caller must
// check.
const PickerConfig* pickerConfig(const QString& procedure)
{
    for (const PickerConfig& c : pickerTable())
        if (procedure == QLatin1String(c.procedure)) return &c;
    return nullptr;
}

// Only a reference to the config is stored, so it must outlive the window. The table handed to the
// base and the columns added below both follow config.crops and have to agree.
Picker::Picker(Context& context, const PickerConfig& config)
    : ListWindow(context, QString::fromLatin1(config.procedure), config.crops ? tables().KUL : tables().KOM),
      m_config(config)
{
    setWindowTitle(QString::fromUtf8(config.caption));
    setHelpId(config.crops ? QStringLiteral("BrowseKulture") : QStringLiteral("BrowseKomitenti"));
    // The variant changes the search on the name tab only; the code tab is incremental in both.
    const Locator byName = config.variantA ? Locator::Filter : Locator::Incremental;
    if (config.crops) {
        addSortOrder(QStringLiteral("&1) Sifra"), KUL_BySh_Kul, Locator::Incremental);
        addSortOrder(QStringLiteral("&2) Naziv"), KUL_ByNaziv, byName);
        addColumn(QStringLiteral("Sifra"), QStringLiteral("SH_KUL"), QStringLiteral("@s7"));
        addColumn(QStringLiteral("Naziv kulture"), QStringLiteral("NAZIV"), QStringLiteral("@s25"));
    } else {
        addSortOrder(QStringLiteral("&1) Sifra"), KOM_BySh_Kom, Locator::Incremental);
        addSortOrder(QStringLiteral("&2) Naziv"), KOM_ByNaziv, byName);
        addColumn(QStringLiteral("Sifra"), QStringLiteral("SH_KOM"), QStringLiteral("@S5"));
        addColumn(QStringLiteral("Naziv"), QStringLiteral("NAZIV"), QStringLiteral("@s25"));
        addColumn(QStringLiteral("Adresa"), QStringLiteral("ADRESA"), QStringLiteral("@s25"));
        addColumn(QStringLiteral("Mesto"), QStringLiteral("MESTO"), QStringLiteral("@s20"));
    }
    setSortHeader(config.variantA);
    // showStatusText reads this tip back when the list gains the focus.
    view()->setStatusTip(config.crops ? QStringLiteral("Browsing the Kulture file") : QStringLiteral("Browsing the Komit file"));
    // Nothing is selected, changed or viewed here; the window is closed from its title bar.
    setButtonVisible(SelectButton, false);
    setButtonVisible(ViewButton, false);
    setButtonVisible(CloseButton, false);
    setButtonVisible(HelpButton, false);
    m_next = addButton(QString::fromUtf8(config.button), [this] { return openNext(); }, true);
    m_next->setObjectName(QStringLiteral("BUTTON5"));
    m_next->setFont(QFont(QStringLiteral("Arial"), m_next->font().pointSize()));
    addMenuItem(m_next->text(), m_next);
    // Multiplying before dividing keeps the precision in whole numbers: height 276 with a font 15
    // pixels high gives 4140 / 8 = 517, whereas 15 / 8 taken first would be 1 and give 276.
    setDesignedSize(dialogUnits(*this, config.width), config.height * fontMetrics().height() / 8);
}

void Picker::opened()
{
    ListWindow::opened();
    view()->installEventFilter(this);
    // If the list already had the focus before the filter was installed, its FocusIn went unseen,
    // so the text is shown here.
    if (view()->hasFocus()) showStatusText(true);
}

void Picker::showStatusText(bool shown)
{
    // The list names its file in the status bar while it holds the focus, not only under the mouse.
    QStatusTipEvent tip(shown ? view()->statusTip() : QString());
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack. An
    // empty tip clears the text.
    QCoreApplication::sendEvent(view(), &tip);
}

bool Picker::eventFilter(QObject* watched, QEvent* e)
{
    // Focus changes are only observed; the event still goes on to the base class.
    if (watched == view() && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) showStatusText(e->type() == QEvent::FocusIn);
    if (watched == view() && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Enter on the numeric keypad carries KeypadModifier, which is masked out so that both
        // Enter keys count as plain.
        const bool plain = (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            // The button is the window's default: Enter opens the next window as a click does.
            if (m_next->isEnabled()) m_next->click();
            // Enter is consumed even when the button is off, so the list does not handle it in
            // some other way.
            return true;
        }
        // A search text holds at most 40 characters; what is typed beyond them is dropped.
        const QString typed = k->text();
        if (plain && !typed.isEmpty() && typed.at(0).isPrint() && locatorText().size() >= kSearchTextLimit) return true;
    }
    return ListWindow::eventFilter(watched, e);
}

// The name is looked up at each press, so the order in which procedures are registered does not
// matter.
QCoro::Task<> Picker::openNext()
{
    const QString next = QString::fromLatin1(m_config.opens);
    // The body is kept alive here until it has returned.
    const Procedure body = ProcedureRegistry::find(next);
    if (!body) {
        housekeeping::showProcedureNotDefined(next);
        co_return;
    }
    co_await body(context());
}

// The config is used again after the period dialog has suspended this coroutine, so the caller
// must pass one that lives on, as the table's rows do.
QCoro::Task<> runPicker(Context& context, const PickerConfig& config)
{
    if (config.asksPeriod) {
        // (Not inside a condition with &&: the compiler mishandles a suspension there.)
        const bool confirmed = co_await frame::askPeriodFirst(context);
        if (!confirmed) {
            context.GlobalResponse = RequestCancelled;
            co_return;
        }
    }
    co_await context.call(new Picker(context, config));
}

void registerPickers()
{
    // The loop variable has to be a reference: the lambda outlives the loop, and capturing a
    // per-iteration copy would leave it dangling.
    for (const PickerConfig& c : pickerTable())
        ProcedureRegistry::add(QString::fromLatin1(c.procedure), [&c](Context& ctx) { return runPicker(ctx, c); });
}

} // namespace odv::stock
