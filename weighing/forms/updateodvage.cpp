#include "weighing/forms/updateodvage.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/frame/startupwork.h"
#include "core/masterdata/komit.h"
#include "core/masterdata/kulture.h"
#include "core/masterdata/lokacija.h"
#include "core/masterdata/nalozi.h"
#include "core/masterdata/vrste.h"
#include "core/startup/globals.h"
#include "core/startup/startup.h"
#include "core/tables/numbering.h"
#include "core/tables/tables.h"
#include "eventports/serialport.h"
#include "platform/errors/errors.h"
#include "platform/types/cp1250.h"
#include "platform/types/datetime.h"
#include "platform/ui/lookup.h"
#include "weighing/jusneto.h"
#include "weighing/scale/portbytesource.h"
#include "weighing/scale/scalereader.h"
#include "weighing/scale/scalesettings.h"

namespace odv::weighing {

using namespace odv::ui;
using store::rec;

namespace {

// The heaviest reading a take accepts: the range of the weighbridges the program serves. Above it
// the indicator shows overload or noise, never a truck's weight.
const quint32 kMaxTakenWeight = 99000;

enum LookupNumber { OrderLookup = 1, CropLookup, LocationLookup, OwnerLookup, PartnerLookup, KindLookup };

// The six quality measures: the weighing's field, the crop's base value and the kind's switch.
struct Measure {
    const char* prompt;
    const char* field;
    const char* sw;
};
const Measure kMeasures[6] = {
    {"Vlaga", "VLAGA", "OBR_VLAGE"}, {"Primese", "PRIMESE", "OBR_PRIMESE"}, {"Lom", "LOM", "OBR_LOM"},
    {"Defekt", "DEFEKT", "OBR_DEFEKT"}, {"GSM", "GSM", "OBR_GSM"},          {"Hektolitar", "HEKTOLITAR", "OBR_HEKTO"},
};
const QualityField kQuality[6] = {QualityField::Vlaga, QualityField::Primese, QualityField::Lom,
                                  QualityField::Defekt, QualityField::Gsm, QualityField::Hektolitar};

bool isSet(const QString& code, bool placeholderAllowed)
{
    const QString c = cp1250::rtrim(code).trimmed();
    if (c.isEmpty()) return false;
    return placeholderAllowed || c != QLatin1String("-");
}

bool standardQualityOff()
{
    return globals().svedijus == QLatin1String("Ne");
}

std::function<QDateTime()>& clockOverride()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

void setWeighingClock(std::function<QDateTime()> clock)
{
    clockOverride() = std::move(clock);
}

QDateTime weighingNow()
{
    return clockOverride() ? clockOverride()() : QDateTime::currentDateTime();
}

// The live reading with its timer and, for the scale port, the port and its owner. The port's
// reading is one for the process, held by every open weighing form (LiveScale::shared); a test's
// byte source gets one of its own.
class LiveScale {
public:
    explicit LiveScale(ByteSource* source)
    {
        if (!source) {
            m_port = std::make_unique<PortByteSource>(m_owner, globals());
            source = m_port.get();
        }
        m_reader = std::make_unique<ScaleReader>(globals(), *source);
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_reader->tick(); });
    }
    ~LiveScale()
    {
        m_timer.stop();
        m_port.reset();
        ports::KillAllPorts(m_owner);
    }
    LiveScale(const LiveScale&) = delete;
    LiveScale& operator=(const LiveScale&) = delete;

    static std::shared_ptr<LiveScale> shared()
    {
        static std::weak_ptr<LiveScale> current;
        if (std::shared_ptr<LiveScale> s = current.lock()) return s;
        auto s = std::make_shared<LiveScale>(nullptr);
        current = s;
        return s;
    }

    // The port opened unless it is open already (another form holds it); false when it failed.
    bool open()
    {
        if (!m_port || m_port->isOpen()) return true;
        return m_port->open();
    }
    void start()
    {
        if (!m_timer.isActive()) m_timer.start();
    }
    ScaleReader& reader() { return *m_reader; }
    QTimer& timer() { return m_timer; }

private:
    ports::PortOwner m_owner;
    std::unique_ptr<PortByteSource> m_port;
    std::unique_ptr<ScaleReader> m_reader;
    QTimer m_timer;
};

// ---------------------------------------------------------------------------------------------

QString ArhivirajObrisanu(store::Session& session, const Odvage& weighing, const QDateTime& at)
{
    store::Table& t = session.table(tables().OBRO);
    if (!t.open()) return QString();
    QString stamp;
    // One copy per deletion: a stamp already taken in this second gets the next sequence.
    for (int sequence = 1; sequence < 10000 && stamp.isEmpty(); ++sequence) {
        const QString candidate = deletionStamp(at, sequence);
        t.clearBuffer();
        rec<OBRISANI>(t).RECID = candidate;
        if (t.get(OBRO_ByRECID) == store::Status::Ok) continue;
        OBRISANI& o = rec<OBRISANI>(t);
        static_cast<Odvage&>(o) = weighing;
        o.RECID = candidate;
        const store::Status s = t.add(false);
        if (s == store::Status::Ok) stamp = candidate;
        else if (s != store::Status::Duplicate) break;
    }
    t.close();
    return stamp;
}

// ---------------------------------------------------------------------------------------------

UpdateOdvage::UpdateOdvage(Context& context, ByteSource* source)
    : FormWindow(context, QStringLiteral("UpdateOdvage"), tables().ODV, QStringLiteral("Form Odvage")),
      m_scale(source ? std::make_shared<LiveScale>(source) : LiveScale::shared())
{
    store::Table& odv = table();
    store::Table& nal = context.table(tables().NAL);
    store::Table& kul = context.table(tables().KUL);
    store::Table& lok = context.table(tables().LOK);
    store::Table& kom = context.table(tables().KOM);
    store::Table& ako = context.table(tables().AKO);
    store::Table& vrs = context.table(tables().VRS);
    useTable(tables().OBRO);

    m_vidistr = new QLabel(this);
    m_vidistr->setObjectName(QStringLiteral("VIDISTR"));
    m_vidistr->hide();
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_vidistr);

    // Except in view mode, a delete shows the weighing and OK deletes it (after its archive copy).
    setDeleteInForm(true);
    // A weighing being entered or changed is not deleted from under the operator, here or on
    // another workstation.
    setOpenClaim({[this] { return QString::number(record().BROJ); },
                  QStringLiteral("Merenje %1 je otvoreno na drugoj radnoj stanici. Može se obrisati kada se tamo zatvori."),
                  QStringLiteral("Merenje %1 je otvoreno u drugom prozoru. Može se obrisati kada se tamo zatvori.")});
    // A new weighing takes its number and is added at once, so no other workstation takes it.
    setNumbering([](store::Table& t) { return numberNewRecord(t); });
    auto lookupAt = [this](int n, Binding&, Lookup* l, std::function<void(bool)> afterChoice) {
        m_lookups[n - 1] = l;
        m_lookupButtons[n - 1] = l->addButton();
        l->chosen = std::move(afterChoice);
    };

    // ---- Tab 1 --------------------------------------------------------------------------------
    addTab(QStringLiteral("&1) General"));
    Binding& broj = addEntry(QStringLiteral("Broj"), QStringLiteral("BROJ"), QStringLiteral("@n05"));
    // The number is the weighing's key, given by the numbering: never typed.
    broj.setReadOnly(true);

    Binding& nalog = addEntry(QStringLiteral("Nalog"), QStringLiteral("NALOG"), QStringLiteral("@s5")).withHistory();
    lookupAt(OrderLookup, nalog,
             new Lookup(*this, nalog, tables().NAL, NAL_ByNalog, {QStringLiteral("NALOG")},
                        [](Context& c) -> ProcedureWindow* { return new BrowseNalozi(c); }),
             [this](bool) { focusBinding(binding(QStringLiteral("OPIS"))); });
    nalog.onAccept([this] { return checkOrder(); });
    placeBeside(nalog, addDisplay(QString(), FieldRef(nal, QStringLiteral("OPIS")), QStringLiteral("@s20")));

    Binding& opis = addEntry(QStringLiteral("Dokument"), QStringLiteral("OPIS"), QStringLiteral("@s20")).withHistory();
    opis.onAccept([this]() -> QCoro::Task<bool> {
        showRawFrame();
        co_return true;
    });
    addEntry(QStringLiteral("Datum"), QStringLiteral("DATUM"), QStringLiteral("@d5")).withHistory();
    addCheck(QStringLiteral("OBELEŽEN"), QStringLiteral("PLACENO"), QStringLiteral("1"), QStringLiteral("0"));

    Binding& crop = addEntry(QStringLiteral("Kultura"), QStringLiteral("SH_KUL"), QStringLiteral("@s7")).withHistory();
    lookupAt(CropLookup, crop,
             new Lookup(*this, crop, tables().KUL, KUL_BySh_Kul, {QStringLiteral("SH_KUL")},
                        [](Context& c) -> ProcedureWindow* { return new BrowseKulture(c); }),
             [this](bool) { focusBinding(binding(QStringLiteral("DP"))); });
    crop.onAccept([this] { return checkCode(CropLookup, QStringLiteral("SH_KUL")); });
    placeBeside(crop, addDisplay(QString(), FieldRef(kul, QStringLiteral("NAZIV")), QStringLiteral("@s25")));

    Binding& dp = addRadios(QStringLiteral("Ulaz-Izlaz"), QStringLiteral("DP"),
                            {{QStringLiteral("Ulaz"), QStringLiteral("Ulaz")}, {QStringLiteral("Izlaz"), QStringLiteral("Izlaz")}})
                      .withHistory();
    dp.onAccept([this]() -> QCoro::Task<bool> {
        showPartnerPrompt();
        co_return true;
    });

    Binding& lokacija = addEntry(QStringLiteral("Skladiste"), QStringLiteral("SH_LOK"), QStringLiteral("@s5")).withHistory();
    lookupAt(LocationLookup, lokacija,
             new Lookup(*this, lokacija, tables().LOK, LOK_Po_Sh_Lok, {QStringLiteral("SH_LOK")},
                        [](Context& c) -> ProcedureWindow* { return new BrowseLokacije(c); }),
             [](bool) {});
    lokacija.onAccept([this] { return checkCode(LocationLookup, QStringLiteral("SH_LOK")); });
    placeBeside(lokacija, addDisplay(QString(), FieldRef(lok, QStringLiteral("NAZIVLOK")), QStringLiteral("@s25")));

    Binding& owner = addEntry(QStringLiteral("Vlasnik"), QStringLiteral("VLASNIK"), QStringLiteral("@s5")).withHistory();
    lookupAt(OwnerLookup, owner,
             new Lookup(*this, owner, tables().KOM, KOM_BySh_Kom, {QStringLiteral("SH_KOM")},
                        [](Context& c) -> ProcedureWindow* { return new BrowseKomitenti(c); }),
             [this](bool) { focusBinding(binding(QStringLiteral("DOVEZAO"))); });
    owner.onAccept([this] { return checkCode(OwnerLookup, QStringLiteral("VLASNIK")); });
    placeBeside(owner, addDisplay(QString(), FieldRef(kom, QStringLiteral("NAZIV")), QStringLiteral("@s25")));

    Binding& partner = addEntry(QStringLiteral("Predao"), QStringLiteral("DOVEZAO"), QStringLiteral("@s5")).withHistory();
    lookupAt(PartnerLookup, partner,
             new Lookup(*this, partner, tables().AKO, AKO_BySh_Kom, {QStringLiteral("SH_KOM")},
                        [](Context& c) -> ProcedureWindow* { return new BrowseAKomit(c); }),
             [this](bool) { focusBinding(binding(QStringLiteral("VOZILO"))); });
    partner.onAccept([this] { return checkCode(PartnerLookup, QStringLiteral("DOVEZAO")); });
    placeBeside(partner, addDisplay(QString(), FieldRef(ako, QStringLiteral("NAZIV")), QStringLiteral("@s25")));

    addEntry(QStringLiteral("Vozilo"), QStringLiteral("VOZILO"), QStringLiteral("@s20")).withHistory();
    addEntry(QStringLiteral("Vozac:"), QStringLiteral("VOZAC"), QStringLiteral("@s20")).withHistory().widget()->setToolTip(
        QStringLiteral("Preyime i ime voyaca"));
    addEntry(QStringLiteral("LK:"), QStringLiteral("LK"), QStringLiteral("@s15")).withHistory();

    Binding& kind = addEntry(QStringLiteral("Vrsta obracuna:"), QStringLiteral("BROJ_OBR"), QStringLiteral("@n03")).withHistory();
    lookupAt(KindLookup, kind,
             new Lookup(*this, kind, tables().VRS, VRS_Po_kulturi,
                        std::vector<Lookup::Link>{{FieldRef(odv, QStringLiteral("SH_KUL")), FieldRef(vrs, QStringLiteral("SH_KUL"))},
                                                  {FieldRef(odv, QStringLiteral("BROJ_OBR")), FieldRef(vrs, QStringLiteral("BROJ_OBR"))}},
                        [](Context& c) -> ProcedureWindow* { return new SelectVrste(c); }),
             [this](bool) {
                 showBaseValues();
                 focusBinding(binding(QStringLiteral("BRUTO")));
             });
    kind.onAccept([this] { return checkKind(); });
    m_kindName = &addDisplay(QString(), FieldRef(vrs, QStringLiteral("NAZIV")), QStringLiteral("@s50"));
    placeBeside(kind, *m_kindName);

    // A weight is never below zero, whatever the picture lets be typed.
    Binding& gross = addEntry(QStringLiteral("Bruto"), QStringLiteral("BRUTO"), QStringLiteral("@n-12.")).withHistory().withMinimum(Decimal());
    m_iznos = new QLabel(this);
    m_iznos->setObjectName(QStringLiteral("IZNOS"));
    m_iznos->setMinimumWidth(m_iznos->fontMetrics().horizontalAdvance(QStringLiteral("000.000")) + 12);
    m_iznos->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A click on the weight itself takes it, as the quick take does.
    m_iznos->setCursor(Qt::PointingHandCursor);
    m_iznos->installEventFilter(this);
    gross.row()->insertWidget(1, m_iznos);
    // The quick take sits over the reading: a click on the weight (or F5) takes it.
    m_quick = new QPushButton(this);
    m_quick->setObjectName(QStringLiteral("BUTTON9"));
    m_quick->setFlat(true);
    m_quick->setAutoDefault(false);
    m_quick->setFocusPolicy(Qt::NoFocus);
    m_quick->setFixedWidth(24);
    gross.row()->insertWidget(2, m_quick);
    connect(m_quick, &QPushButton::clicked, this, [this] { quickTake(); });
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] {
        if (m_quick->isEnabled() && !isBusy()) quickTake();
    });
    gross.onAccept([this]() -> QCoro::Task<bool> {
        computeNet();
        if (!inAcceptAll() && (request() == InsertRecord || request() == ChangeRecord) && m_quality)
            QTimer::singleShot(0, this, [this] { toQualityTab(); });
        co_return true;
    });

    Binding& tare = addEntry(QStringLiteral("Tara"), QStringLiteral("TARA"), QStringLiteral("@n-12.")).withHistory().withMinimum(Decimal());
    tare.onAccept([this]() -> QCoro::Task<bool> {
        computeNet();
        if (!inAcceptAll() && (request() == InsertRecord || request() == ChangeRecord))
            QTimer::singleShot(0, this, [this] { button(OkButton)->setFocus(); });
        co_return true;
    });

    m_take = new QPushButton(QStringLiteral("PREUZMI ODVAGU"), this);
    m_take->setAutoDefault(false);
    connect(m_take, &QPushButton::clicked, this, [this] { takeWeight(); });
    tabLayout()->addRow(QString(), m_take);

    // Ctrl+O lets weights be typed although a scale is active.
    auto* ctrlO = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    ctrlO->setContext(Qt::WidgetWithChildrenShortcut);
    connect(ctrlO, &QShortcut::activated, this, [this] {
        if (!isViewMode()) setWeightsEnabled(true, true);
    });

    // ---- Tab 2 --------------------------------------------------------------------------------
    m_quality = addTab(QStringLiteral("&2) Kvalitet"));
    Binding& gross2 = addEntry(QStringLiteral("Bruto:"), QStringLiteral("BRUTO"), QStringLiteral("@n-14.")).withMinimum(Decimal());
    gross2.onAccept([this]() -> QCoro::Task<bool> {
        computeNet();
        co_return true;
    });
    Binding& tare2 = addEntry(QStringLiteral("Tara:"), QStringLiteral("TARA"), QStringLiteral("@n-14.")).withMinimum(Decimal());
    tare2.onAccept([this]() -> QCoro::Task<bool> {
        computeNet();
        co_return true;
    });
    addEntry(QStringLiteral("Neto"), QStringLiteral("NETO"), QStringLiteral("@n-12.")).onAccept([this]() -> QCoro::Task<bool> {
        computeNet();
        co_return true;
    });
    for (int i = 0; i < 6; ++i) {
        Binding& m = addEntry(QString::fromLatin1(kMeasures[i].prompt), QString::fromLatin1(kMeasures[i].field),
                              QStringLiteral("@n6.2"))
                         .withHistory();
        // Every measure but the hectolitre mass is a percentage.
        if (kQuality[i] != QualityField::Hektolitar) m.withMaximum(Decimal::fromInt(100));
        m_base[i] = new QLabel(this);
        m_base[i]->setObjectName(QStringLiteral("base") + QString::fromLatin1(kMeasures[i].field));
        m.row()->insertWidget(1, m_base[i]);
        const QualityField which = kQuality[i];
        m.onAccept([this, which]() -> QCoro::Task<bool> {
            // While the operator types the measures the JUS net follows, however the field is left
            // (Enter, Tab, a click); OK computes it in full.
            if (!inAcceptAll()) {
                m_lastQuality = which;
                showLiveJusNet();
            }
            co_return true;
        });
    }
    addEntry(QStringLiteral("Jus Neto"), QStringLiteral("JUSNETO"), QStringLiteral("@n-14.")).setReadOnly(true);
    addCheck(QStringLiteral("Roba odbijena"), QStringLiteral("STATUS"), QStringLiteral("1"), QStringLiteral("0"));
    Binding& komentar = addEntry(QStringLiteral("Komentar"), QStringLiteral("KOMENTAR"), QStringLiteral("@s30")).withHistory();
    komentar.widget()->setToolTip(QStringLiteral("SK - Sa obracunom troskova susenja\nBP - Bez PDVa\nSP - Sa PDVom"));
    komentar.onAccept([this]() -> QCoro::Task<bool> {
        // A rejected load carries its reason in the document.
        Odvage& o = record();
        if (o.STATUS == 1) o.OPIS = cp1250::rtrim(o.KOMENTAR).left(20);
        co_return true;
    });

    // Passing these fields checks them even when nothing was typed: the placeholders of a new
    // weighing, and a net that must follow the weights.
    for (const char* f : {"SH_KUL", "VLASNIK", "DOVEZAO", "BROJ_OBR", "SH_LOK", "BRUTO", "TARA", "VLAGA", "PRIMESE", "LOM",
                          "DEFEKT", "GSM", "HEKTOLITAR"})
        binding(QString::fromLatin1(f)).withAcceptOnLeave();

    connect(&m_scale->timer(), &QTimer::timeout, this, [this] { showReading(); });
    setDesignedSize(640, 560);
}

UpdateOdvage::~UpdateOdvage() = default;

Odvage& UpdateOdvage::record()
{
    return rec<Odvage>(table());
}

bool UpdateOdvage::intake()
{
    return isIntake(record().DP);
}

Binding& UpdateOdvage::binding(const QString& field) const
{
    Binding* b = bindingOf(FieldRef(const_cast<UpdateOdvage*>(this)->table(), field));
    Q_ASSERT(b);
    return *b;
}

QLabel* UpdateOdvage::partnerPrompt() const
{
    return binding(QStringLiteral("DOVEZAO")).prompt();
}

// ---------------------------------------------------------------------------------------------
// Opening

void UpdateOdvage::primeRecord()
{
    Odvage& o = record();
    const QDateTime now = weighingNow();
    o.DATUM = dayNumber(now.date());
    o.VREME = timeOfDay(now.time());
    o.DP = QStringLiteral("Ulaz");
    o.NALOG = QStringLiteral("1");
    o.SH_KUL = o.VLASNIK = o.DOVEZAO = o.SH_LOK = QStringLiteral("-");
}

void UpdateOdvage::opened()
{
    m_opening = request();
    m_openedDate = record().DATUM;
    FormWindow::opened();
    ScaleSettings& scale = globals();

    if (scale.KantarAktivan == 1) {
        setWeightsEnabled(false, false);
        showRawFrame();
        if (!m_scale->open()) {
            // Met in the middle of a shift (a cable pulled, an indicator switched off): which port
            // and device, and how the scale comes back, since it stays off for every window.
            ErrorManager::instance().message(
                QStringLiteral("Greška u komunikaciji sa vagom !\n") + frame::scalePortFault(scale.KantarComPort)
                + QStringLiteral("\nVaga je isključena za sve prozore. Kada veza ponovo bude ispravna, potvrdite "
                                 "izabrani tip vage u Matični podaci > Tipovi vaga (Change, OK)."));
            scale.KantarAktivan = 0;
        }
    }
    // The switch as ZERAR.INI holds it now: another workstation may have saved it.
    startup::refreshPrintSettings(environment().folder, globals());
    if (standardQualityOff()) {
        tabs()->setTabVisible(tabs()->indexOf(m_quality), false);
        Binding& kind = binding(QStringLiteral("BROJ_OBR"));
        kind.prompt()->hide();
        kind.widget()->hide();
        kind.widget()->setEnabled(false);
        m_lookupButtons[KindLookup - 1]->hide();
        m_kindName->widget()->hide();
    }
    if (scale.KantarHash == 1 && request() == InsertRecord) m_iznos->hide();
    if (isViewMode()) {
        m_take->setEnabled(false);
        m_quick->setEnabled(false);
    }
    if (request() == DeleteRecord) {
        // The take stays offered (and finds no rule for a delete).
        m_take->setEnabled(true);
        m_quick->setEnabled(true);
    }
    showPartnerPrompt();
    if (request() == ChangeRecord) {
        binding(QStringLiteral("DP")).widget()->setEnabled(false);
        showBaseValues();
        const Odvage& o = record();
        if (!o.BRUTO.isZero() && !o.TARA.isZero()) hideTakeButtons();
        // The first weight stays as it was taken.
        const bool in = intake();
        if (in) setWeightsEnabled(false, binding(QStringLiteral("TARA")).widget()->isEnabled());
        else setWeightsEnabled(binding(QStringLiteral("BRUTO")).widget()->isEnabled(), false);
    }
    if (scale.KantarAktivan != 1) {
        hideTakeButtons();
        m_iznos->hide();
    }
    m_scale->start();
}

void UpdateOdvage::kill()
{
    // The port closes with the last form that holds it.
    disconnect(&m_scale->timer(), nullptr, this, nullptr);
    m_scale.reset();
    FormWindow::kill();
}

ScaleReader& UpdateOdvage::reader()
{
    return m_scale->reader();
}

bool UpdateOdvage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_iznos && e->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (m_quick->isEnabled() && !m_quick->isHidden() && !isBusy()) quickTake();
        return true;
    }
    // On a second weighing the number leads straight to where the clerk works next.
    // (Unless the clerk has gone elsewhere meanwhile.)
    if (e->type() == QEvent::FocusIn && request() == ChangeRecord && watched == binding(QStringLiteral("BROJ")).widget())
        QTimer::singleShot(0, this, [self = QPointer<UpdateOdvage>(this), number = QPointer<QObject>(watched)] {
            if (self && !self->isFinished() && number && self->focusWidget() == number) self->toSecondWeighing();
        });
    return FormWindow::eventFilter(watched, e);
}

void UpdateOdvage::toSecondWeighing()
{
    // The weight still to be taken, when it can be typed (no scale, or Ctrl+O).
    Binding& second = binding(intake() ? QStringLiteral("TARA") : QStringLiteral("BRUTO"));
    if (second.widget()->isEnabled()) {
        focusBinding(second);
        return;
    }
    // The scale gives it: the take, once the codes it refuses without are there; else the first
    // of those codes. With both weights in there is nothing to take: only a missing code leads on.
    if (Binding* missing = missingCode(false)) {
        focusBinding(*missing);
        return;
    }
    if (m_take->isEnabled() && !m_take->isHidden()) {
        for (int i = 0; i < tabs()->count(); ++i)
            if (tabs()->widget(i)->isAncestorOf(m_take)) tabs()->setCurrentIndex(i);
        m_take->setFocus(Qt::TabFocusReason);
    }
}

// ---------------------------------------------------------------------------------------------
// What the form shows

void UpdateOdvage::readRelatedRows()
{
    Context& ctx = context();
    const Odvage& o = record();
    readRelated(ctx, tables().LOK, LOK_Po_Sh_Lok, QStringLiteral("SH_LOK"), o.SH_LOK);
    readRelated(ctx, tables().VRS, VRS_Po_kulturi, [&](store::Table& t) {
        rec<Vrste>(t).SH_KUL = o.SH_KUL;
        rec<Vrste>(t).BROJ_OBR = o.BROJ_OBR;
    });
    readRelated(ctx, tables().NAL, NAL_ByNalog, QStringLiteral("NALOG"), o.NALOG);
    readRelated(ctx, tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), o.SH_KUL);
    readRelated(ctx, tables().AKO, AKO_BySh_Kom, QStringLiteral("SH_KOM"), o.DOVEZAO);
    readRelated(ctx, tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), o.VLASNIK);
}

void UpdateOdvage::beforeDisplay()
{
    readRelatedRows();
    showBaseValues();
    showPartnerPrompt();
}

void UpdateOdvage::showBaseValues()
{
    // The crop's base value beside each measure that the weighing's kind applies.
    store::Table& kul = context().table(tables().KUL);
    store::Table& vrs = context().table(tables().VRS);
    static const Picture picture(QStringLiteral("@n6.2b"));
    for (int i = 0; i < 6; ++i) {
        const bool applies = FieldRef(vrs, QString::fromLatin1(kMeasures[i].sw)).text().trimmed() == QLatin1String("Da");
        const Decimal base = applies ? FieldRef(kul, QString::fromLatin1(kMeasures[i].field)).number() : Decimal();
        m_base[i]->setText(picture.format(base).trimmed());
    }
}

void UpdateOdvage::showPartnerPrompt()
{
    if (QLabel* kp = partnerPrompt()) {
        const QString dp = cp1250::rtrim(record().DP);
        if (dp == QLatin1String("Ulaz")) kp->setText(QStringLiteral("Predao"));
        else if (dp == QLatin1String("Izlaz")) kp->setText(QStringLiteral("Kupac"));
    }
}

void UpdateOdvage::showRawFrame()
{
    const bool show = globals().KantarAktivan == 1 && cp1250::rtrim(record().OPIS) == QLatin1String("X");
    m_vidistr->setVisible(show);
}

void UpdateOdvage::setWeightsEnabled(bool gross, bool tare)
{
    for (const auto& b : bindings()) {
        const QString label = b->field().label();
        if (b->field().table != &table()) continue;
        if (label.endsWith(QLatin1String(":BRUTO"))) b->widget()->setEnabled(gross);
        if (label.endsWith(QLatin1String(":TARA"))) b->widget()->setEnabled(tare);
    }
}

void UpdateOdvage::hideTakeButtons()
{
    m_take->setEnabled(false);
    m_take->hide();
    m_quick->setEnabled(false);
    m_quick->hide();
}

void UpdateOdvage::readScale()
{
    m_scale->reader().tick();
    showReading();
}

void UpdateOdvage::showReading()
{
    static const Picture picture(QStringLiteral("@n6."));
    // No reading (none yet, or the line fell silent): no weight is shown.
    const ScaleReader& r = m_scale->reader();
    m_iznos->setText(r.hasReading() ? picture.format(int64_t(r.weight())).trimmed() : QString());
    m_vidistr->setText(m_scale->reader().rawText());
}

void UpdateOdvage::toQualityTab(bool firstMeasure)
{
    // With the standard-quality reduction off there is no quality tab: OK is next.
    const int quality = tabs()->indexOf(m_quality);
    if (!tabs()->isTabVisible(quality)) {
        button(OkButton)->setFocus();
        return;
    }
    tabs()->setCurrentIndex(quality);
    // After a take the focus stood on the take button, which has gone: the tab alone would leave
    // it on the tab's header, where a moisture typed at once is lost.
    if (firstMeasure) focusBinding(binding(QString::fromLatin1(kMeasures[0].field)));
}

// ---------------------------------------------------------------------------------------------
// Fields

void UpdateOdvage::computeNet()
{
    Odvage& o = record();
    o.NETO = o.BRUTO - o.TARA;
    // The JUS net shown follows the weights as it follows the measures.
    if (!inAcceptAll()) showLiveJusNet();
}

void UpdateOdvage::showLiveJusNet()
{
    if (request() != InsertRecord && request() != ChangeRecord) return;
    readRelatedRows();
    ObracunJusNetoUnos(record(), rec<Kulture>(context().table(tables().KUL)), rec<Vrste>(context().table(tables().VRS)),
                       m_lastQuality);
}

QCoro::Task<bool> UpdateOdvage::checkCode(int lookupNumber, QString field)
{
    QPointer<UpdateOdvage> self(this);
    const bool found = co_await m_lookups[lookupNumber - 1]->accept();
    if (!self || isFinished() || !found) co_return false;
    const int fieldNo = table().decl().fieldIndex(field) + 1;
    co_return table().checkField(fieldNo, true) == store::Status::Ok;
}

QCoro::Task<bool> UpdateOdvage::checkOrder()
{
    if (cp1250::rtrim(record().NALOG).trimmed().isEmpty()) {
        QApplication::beep();
        co_return false;
    }
    co_return co_await checkCode(OrderLookup, QStringLiteral("NALOG"));
}

QCoro::Task<bool> UpdateOdvage::checkKind()
{
    // The kind is one of the crop's: the crops buffer names the crop whose kinds the picker offers.
    QPointer<UpdateOdvage> self(this);
    readRelated(context(), tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), record().SH_KUL);
    const bool ok = co_await checkCode(KindLookup, QStringLiteral("BROJ_OBR"));
    if (!self || isFinished() || !ok) co_return false;
    if (!inAcceptAll()) {
        showBaseValues();
        if (m_opening == InsertRecord)
            focusBinding(binding(intake() ? QStringLiteral("BRUTO") : QStringLiteral("TARA")));
    }
    co_return true;
}

// ---------------------------------------------------------------------------------------------
// Taking the weight

Binding* UpdateOdvage::missingCode(bool placeholderAllowed)
{
    const Odvage& o = record();
    // The quick take serves a weighing still primed (kind 0 included); the full take wants a kind
    // unless the standard-quality reduction is off.
    const bool kindMissing = !placeholderAllowed && o.BROJ_OBR == 0 && !standardQualityOff();
    const QList<QPair<QString, bool>> required = {
        {QStringLiteral("NALOG"), !isSet(o.NALOG, placeholderAllowed)},
        {QStringLiteral("VLASNIK"), !isSet(o.VLASNIK, placeholderAllowed)},
        {QStringLiteral("DOVEZAO"), !isSet(o.DOVEZAO, placeholderAllowed)},
        {QStringLiteral("SH_KUL"), !isSet(o.SH_KUL, placeholderAllowed)},
        {QStringLiteral("SH_LOK"), !isSet(o.SH_LOK, placeholderAllowed)},
        {QStringLiteral("BROJ_OBR"), kindMissing},
    };
    // The first missing one in the order the operator fills the form in.
    for (const auto& b : bindings()) {
        if (b->field().table != &table()) continue;
        const QString label = b->field().label().section(QLatin1Char(':'), -1);
        for (const auto& [field, missing] : required)
            if (missing && label == field) return b.get();
    }
    return nullptr;
}

bool UpdateOdvage::refuseMissingCodes(bool placeholderAllowed)
{
    Binding* missing = missingCode(placeholderAllowed);
    if (!missing) return false;
    QApplication::beep();
    ErrorManager::instance().message(QStringLiteral("Nisu uneti svi potrebni podaci !"));
    pointAt(*missing);
    return true;
}

UpdateOdvage::Take UpdateOdvage::takeReading()
{
    Odvage& o = record();
    const ScaleSettings& scale = globals();
    const bool active = scale.KantarAktivan == 1;
    const QString dp = cp1250::rtrim(o.DP);
    Decimal* into = nullptr;
    if (active && dp == QLatin1String("Ulaz") && o.TARA.isZero() && m_opening == InsertRecord) into = &o.BRUTO;
    else if (active && dp == QLatin1String("Ulaz") && !o.BRUTO.isZero() && m_opening == ChangeRecord) into = &o.TARA;
    else if (active && dp == QLatin1String("Izlaz") && o.BRUTO.isZero() && m_opening == InsertRecord) into = &o.TARA;
    else if (active && dp == QLatin1String("Izlaz") && !o.TARA.isZero() && m_opening == ChangeRecord) into = &o.BRUTO;
    if (!into) {
        ErrorManager::instance().message(QStringLiteral("Merenje nije preuzeto!"));
        return Take::NoRule;
    }
    // No frame since the form opened, or the line fell silent: the indicator has sent no weight
    // for this truck, and none is taken.
    const ScaleReader& reader = m_scale->reader();
    if (!reader.hasReading()) return Take::NoReading;
    // An empty scale, one below zero or one past its range shows no truck: taking it would store
    // a tare of 0 (a net equal to the gross) or a gross of nothing. Nothing is taken, and the
    // take stays offered for when the truck stands on the scale.
    QString refusal;
    if (reader.weight() > kMaxTakenWeight) {
        static const Picture picture(QStringLiteral("@n13."));
        refusal = QStringLiteral("Težina je van opsega vage: vaga pokazuje %1 kg, a prima najviše %2 kg.")
                      .arg(picture.format(int64_t(reader.weight())).trimmed(),
                           picture.format(int64_t(kMaxTakenWeight)).trimmed());
    } else if (reader.weight() == 0) {
        refusal = reader.negative() ? QStringLiteral("Vaga pokazuje negativnu težinu.") : QStringLiteral("Vaga pokazuje 0 kg.");
    }
    if (!refusal.isEmpty()) {
        QApplication::beep();
        ErrorManager::instance().message(refusal + QStringLiteral("\nTežina nije preuzeta."));
        return Take::Refused;
    }
    *into = Decimal::fromInt(reader.weight());
    return Take::Taken;
}

void UpdateOdvage::refuseAbsentReading()
{
    QApplication::beep();
    ErrorManager::instance().message(QStringLiteral("Nije izvrseno merenje!"));
}

void UpdateOdvage::takeWeight()
{
    if (isBusy() || isFinished() || !m_take->isEnabled()) return;
    if (request() != DeleteRecord && !storeControls()) return;
    if (refuseMissingCodes(false)) return;
    const Take take = takeReading();
    if (take == Take::NoReading) {
        refuseAbsentReading();
        return;
    }
    if (take == Take::Refused) return;
    Odvage& o = record();
    if (!o.BRUTO.isZero() || !o.TARA.isZero()) {
        QApplication::beep();
        hideTakeButtons();
    } else {
        QApplication::beep();
        ErrorManager::instance().message(QStringLiteral("Nije izvrseno merenje!"));
    }
    computeNet();
    refreshControls();
    if (m_opening == InsertRecord && !intake()) button(OkButton)->setFocus();
    else toQualityTab(true);
}

void UpdateOdvage::quickTake()
{
    if (isBusy() || isFinished() || !m_quick->isEnabled()) return;
    if (request() != DeleteRecord && !storeControls()) return;
    if (refuseMissingCodes(true)) return;
    const QString type = cp1250::rtrim(globals().KantarTip);
    if (type == QLatin1String("BM100") || type == QLatin1String("MX100")) {
        const Take take = takeReading();
        if (take == Take::NoReading) {
            refuseAbsentReading();
            return;
        }
        if (take == Take::Refused) return;
    }
    computeNet();
    refreshControls();
    toQualityTab(true);
}

// ---------------------------------------------------------------------------------------------
// OK

QCoro::Task<bool> UpdateOdvage::okAllowed()
{
    // A weight that is not a weight is refused as such, not taken for a missing one.
    if ((request() == InsertRecord || request() == ChangeRecord) && !storeControls()) co_return false;
    const Odvage& o = record();
    // A weighing without weights (one left behind by a program that ended while it was new) can
    // still be deleted.
    if (request() != DeleteRecord && o.BRUTO.isZero() && o.TARA.isZero()) {
        ErrorManager::instance().message(QStringLiteral("VREDNOST MERENJA NIJE UNETA!"));
        focusBinding(binding(QStringLiteral("BRUTO")));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> UpdateOdvage::confirmDateOutsideYear()
{
    // The working folder holds one year's books: a weighing dated in another year is missing from
    // every book and report of this folder and is in no other folder either. A second weighing
    // keeps its first weighing's date, already confirmed (or in the year) when it was taken.
    const int year = globals().RadnaGodina;
    const Odvage& o = record();
    if (year <= 0 || o.DATUM <= 0) co_return true;
    if (m_opening == ChangeRecord && o.DATUM == m_openedDate) co_return true;
    const QDate date = dateOf(o.DATUM);
    if (!date.isValid() || date.year() == year) co_return true;
    QPointer<UpdateOdvage> self(this);
    static const Picture picture(QStringLiteral("@d5"));
    const Answer a = co_await ErrorManager::instance().question(
        QStringLiteral("Datum van radne godine"),
        QStringLiteral("Datum merenja %1 (godina %2) je van radne godine %3.\n"
                       "Knjige i izveštaji %3. godine neće obuhvatiti ovo merenje.\n"
                       "Da li da ga ipak upišem?")
            .arg(picture.formatDate(o.DATUM).trimmed())
            .arg(date.year())
            .arg(year),
        true);
    if (!self || isFinished()) co_return false;
    if (a == Answer::Yes) co_return true;
    focusBinding(binding(QStringLiteral("DATUM")));
    co_return false;
}

bool UpdateOdvage::refuseMoistureOutsideDryingTable()
{
    // A first weighing books nothing yet: its moisture may still be corrected at the second.
    const Odvage& o = record();
    const std::vector<SUV>& bands = globals().SuvQueue;
    if (!outsideDryingTable(o, rec<Vrste>(context().table(tables().VRS)), bands)) return false;

    static const Picture percent(QStringLiteral("@n6`2"));
    const auto shown = [](double v) { return percent.format(Decimal::fromDouble(v, 2)).trimmed(); };
    QString text = QStringLiteral("Vlaga %1 % nije u tablici sušenja").arg(percent.format(o.VLAGA).trimmed());
    if (bands.empty()) {
        text += QStringLiteral(": tablica sušenja je prazna.");
    } else {
        double low = bands.front().ODVLAGE, high = bands.front().DOVLAGE;
        for (const SUV& b : bands) {
            low = std::min(low, b.ODVLAGE);
            high = std::max(high, b.DOVLAGE);
        }
        text += QStringLiteral(" (%1 – %2 %)").arg(shown(low), shown(high));
        // Inside the table's range: a gap between two bands, named by the bands around it.
        const double v = o.VLAGA.toDouble();
        if (low <= v && v <= high) {
            double below = low, above = high;
            for (const SUV& b : bands) {
                if (b.DOVLAGE < v) below = std::max(below, b.DOVLAGE);
                if (b.ODVLAGE > v) above = std::min(above, b.ODVLAGE);
            }
            text += QStringLiteral(": nijedan red tablice ne obuhvata vlagu između %1 i %2 %.").arg(shown(below), shown(above));
        } else {
            text += QLatin1Char('.');
        }
    }
    // What the certificate would say without a band: the drying service leaves the owner nothing.
    text += QStringLiteral("\nObračunska količina bi bila 0 kg.");
    text += QStringLiteral("\nDopunite tablicu sušenja (Ostalo > Otkup sirovog kukuruza > Tablica susenja; izmena važi "
                           "od sledećeg pokretanja programa) ili izaberite drugu vrstu obračuna.");
    QApplication::beep();
    ErrorManager::instance().message(text);
    focusBinding(binding(QStringLiteral("VLAGA")));
    return true;
}

QCoro::Task<bool> UpdateOdvage::completeRecord()
{
    if (request() == InsertRecord || request() == ChangeRecord) {
        // The computation works on the crop and kind the weighing names now.
        readRelatedRows();
        if (refuseMoistureOutsideDryingTable()) co_return false;
        QPointer<UpdateOdvage> self(this);
        const bool confirmed = co_await confirmDateOutsideYear();
        if (!self || isFinished() || !confirmed) co_return false;
    }
    readRelatedRows();
    ObracunJusNeto(record(), rec<Kulture>(context().table(tables().KUL)), rec<Vrste>(context().table(tables().VRS)),
                   globals().SuvQueue);
    co_return true;
}

store::Status UpdateOdvage::eraseRecord()
{
    // The archive copy and the delete are one transaction over both files: a weighing is never
    // deleted without its copy, and never left both live and archived.
    m_eraseError.clear();
    if (table().readOnly()) {
        m_eraseError = QStringLiteral("the file is open read-only");
        return store::Status::ReadOnly;
    }
    store::Table& obro = context().table(tables().OBRO);
    const QDateTime at = QDateTime::currentDateTime();
    int sequence = 1;
    obro.clearBuffer();
    OBRISANI& copy = rec<OBRISANI>(obro);
    static_cast<Odvage&>(copy) = record();
    copy.RECID = deletionStamp(at, sequence);
    // One copy per deletion: a stamp already taken in this second gets the next sequence. The
    // copy is the weighing as the file holds it when it goes, with what another workstation
    // saved since this form read it, and its net computed as OK computes it.
    const store::Status s = table().eraseArchived(
        obro,
        [&] {
            if (++sequence >= 10000) return false;
            copy.RECID = deletionStamp(at, sequence);
            return true;
        },
        [&](const void* stored) {
            Odvage& o = copy;
            o = *static_cast<const Odvage*>(stored);
            Context& ctx = context();
            readRelated(ctx, tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), o.SH_KUL);
            readRelated(ctx, tables().VRS, VRS_Po_kulturi, [&](store::Table& t) {
                rec<Vrste>(t).SH_KUL = o.SH_KUL;
                rec<Vrste>(t).BROJ_OBR = o.BROJ_OBR;
            });
            ObracunJusNeto(o, rec<Kulture>(ctx.table(tables().KUL)), rec<Vrste>(ctx.table(tables().VRS)), globals().SuvQueue);
        });
    m_eraseError = table().lastError();
    return s;
}

} // namespace odv::weighing
