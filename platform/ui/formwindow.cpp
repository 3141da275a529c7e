#include "platform/ui/progress.h"
#include "platform/ui/formwindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

#include "platform/errors/errors.h"
#include "platform/store/recordclaim.h"
#include "platform/types/cp1250.h"
#include "platform/types/datetime.h"

namespace odv::ui {

namespace {

// The value of largest size of one sign that a number picture shows and a field holds: nines to
// the picture's places, as many as fit both; an integer field ends at its own limit.
std::optional<Decimal> extremeNumber(const Picture& p, const FieldRef& f, bool negative)
{
    auto shows = [&p](const Decimal& v) { return !p.format(v).contains(QLatin1Char('#')); };
    std::optional<Decimal> extreme;
    const QString fraction = p.places() > 0 ? QLatin1Char('.') + QString(p.places(), QLatin1Char('9')) : QString();
    for (int digits = 1; digits <= 18; ++digits) {
        std::optional<Decimal> v = Decimal::parse(QString(digits, QLatin1Char('9')) + fraction);
        if (!v) break;
        if (negative) v = -*v;
        if (!shows(*v)) break;
        if (!f.fits(*v)) {
            // An integer field's own limit lies between two runs of nines (255, 32767 ...).
            for (const int64_t limit : {int64_t(128), int64_t(255), int64_t(32767), int64_t(32768), int64_t(2147483647),
                                        int64_t(2147483648), int64_t(4294967295)}) {
                const Decimal l = Decimal::fromInt(negative ? -limit : limit);
                const Decimal beyond = l + Decimal::fromInt(negative ? -1 : 1);
                if (f.fits(l) && !f.fits(beyond) && shows(l)) extreme = l;
            }
            break;
        }
        extreme = v;
    }
    return extreme;
}

QString numberAccepts(const Picture& p, const FieldRef& f, const std::optional<Decimal>& minimum,
                      const std::optional<Decimal>& maximum)
{
    std::optional<Decimal> high = extremeNumber(p, f, false);
    if (!high) return QString();
    if (maximum && *maximum < *high) high = maximum;
    Decimal low = Decimal::fromUnits(0, p.places());
    if (minimum) low = *minimum;
    else if (p.allowsMinus())
        if (const std::optional<Decimal> l = extremeNumber(p, f, true)) low = *l;
    auto show = [&p](const Decimal& v) {
        // Bounds as the field shows them, also where the picture leaves zero blank.
        // (A zero-filled picture's leading zeros say nothing about the range: plain digits then.)
        const QString t = p.format(v).trimmed();
        const bool zeroFilled = t.size() > 1 && t[0] == QLatin1Char('0') && t[1].isDigit();
        return t.isEmpty() || zeroFilled ? v.rounded(p.places()).toString() : t;
    };
    const QString what = p.places() > 0 ? QStringLiteral("broj sa najviše %1 decimale").arg(p.places()) : QStringLiteral("ceo broj");
    return QStringLiteral("%1 od %2 do %3").arg(what, show(low), show(*high));
}

// Typing stops at the entry's length counted in characters as the field holds them: composed,
// and a character beyond 16 bits (an emoji) counted once, never cut into a half that nobody typed.
// What is pasted beyond it is cut at the limit, whole characters only.
class CharacterLimit : public QValidator {
public:
    CharacterLimit(int chars, QObject* parent) : QValidator(parent), m_chars(chars) {}
    State validate(QString& input, int& pos) const override
    {
        while (characterCount(cp1250::rtrim(composedText(input))) > m_chars) {
            qsizetype cut = input.size() - 1;
            if (cut > 0 && input[cut].isLowSurrogate() && input[cut - 1].isHighSurrogate()) --cut;
            input.truncate(cut);
        }
        pos = std::min(pos, int(input.size()));
        return Acceptable;
    }

private:
    int m_chars;
};

// A number field's value whole where `shown`, its text through the picture, is the picture's '#'
// (the value is wider than the picture); empty otherwise.
QString wholeNumber(const FieldRef& f, const Picture& p, const QString& shown)
{
    if (p.kind() != Picture::Kind::Number || f.isText() || f.decl().type == store::FieldType::Real) return QString();
    if (shown != p.overflowText()) return QString();
    return p.formatWhole(f.number()).trimmed();
}

class EntryBinding : public Binding {
public:
    EntryBinding(FieldRef f, const QString& picture, QWidget* parent) : Binding(Kind::Entry, f), m_picture(picture)
    {
        m_edit = new QLineEdit(parent);
        setWidget(m_edit);
        const int width = m_picture.isValid() && m_picture.width() > 0 ? m_picture.width()
                                                                        : (f.isText() ? f.decl().maxChars() : 12);
        int chars = width;
        if (f.isText()) chars = std::min(width, f.decl().maxChars());
        m_chars = std::max(chars, 1);
        if (takesText()) m_edit->setValidator(new CharacterLimit(m_chars, m_edit));
        else m_edit->setMaxLength(m_chars);
        const int cw = m_edit->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        m_minWidth = std::min(cw * (std::max(width, 4) + 1) + 12, cw * 60);
        m_maxWidth = std::max(cw * (width + 1) + 12, 48);
        m_edit->setMinimumWidth(m_minWidth);
        m_edit->setMaximumWidth(m_maxWidth);
        if (m_picture.alignsRight() && !f.isText()) m_edit->setAlignment(Qt::AlignRight);
    }
    void load() override
    {
        const FieldRef& f = field();
        if (f.isText() && m_picture.kind() == Picture::Kind::String) {
            m_edit->setText(cp1250::rtrim(f.text()));
            return;
        }
        QString t = f.format(m_picture).trimmed();
        // A stored number wider than its picture (a weighing numbered past 99999 under "@n05") is
        // shown whole, never as '#', and the entry grows to show it; the next record that fits
        // gets the picture's own size back.
        int chars = m_chars, minWidth = m_minWidth, maxWidth = m_maxWidth;
        if (const QString whole = wholeNumber(f, m_picture, t); !whole.isEmpty()) {
            t = whole;
            const int need = m_edit->fontMetrics().horizontalAdvance(t + QLatin1Char('0')) + 12;
            chars = std::max(chars, int(t.size()));
            minWidth = std::max(minWidth, need);
            maxWidth = std::max(maxWidth, need);
        }
        if (!takesText()) m_edit->setMaxLength(chars);
        m_edit->setMinimumWidth(minWidth);
        m_edit->setMaximumWidth(maxWidth);
        m_edit->setText(t);
        m_wider = chars > m_chars ? t : QString();
    }
    bool store() override
    {
        m_refusal.clear();
        // A number shown wider than its picture and left as shown keeps its stored value (the
        // picture could not read it back).
        if (!m_wider.isEmpty() && m_edit->text() == m_wider) return true;
        if (takesText()) {
            const QString text = composedText(m_edit->text());
            if (const std::optional<char32_t> bad = field().unstorableChar(text)) {
                m_refusal = QStringLiteral("Polje %1 sadrži %2 koji se ne može upisati.").arg(name(), describeChar(*bad));
                return false;
            }
            if (characterCount(cp1250::rtrim(text)) > m_chars) return false;
        }
        if ((minimum() || maximum()) && !field().isText() && m_picture.kind() == Picture::Kind::Number) {
            const std::optional<Decimal> v = m_picture.parseNumber(m_edit->text());
            if (v && minimum() && *v < *minimum()) return false;
            if (v && maximum() && *v > *maximum()) return false;
        }
        return field().parse(m_picture, m_edit->text());
    }
    void applyReadOnly(bool on) override { m_edit->setReadOnly(on); }
    QString shown() const override { return m_edit->text(); }
    QString accepts() const override
    {
        const FieldRef& f = field();
        switch (m_picture.kind()) {
        case Picture::Kind::Number:
            if (!f.isText()) return numberAccepts(m_picture, f, minimum(), maximum());
            break;
        case Picture::Kind::Date: return dateAccepts(m_picture);
        case Picture::Kind::Time:
            return QStringLiteral("vreme, na primer %1").arg(m_picture.formatTime(timeOfDay(QTime(14, 5))).trimmed());
        case Picture::Kind::Pattern: return QStringLiteral("broj u obliku %1").arg(m_picture.text());
        default: break;
        }
        if (f.isText()) return QStringLiteral("tekst od najviše %1 znakova").arg(std::min(m_chars, f.decl().maxChars()));
        return QStringLiteral("broj");
    }
    QString refusal() const override { return m_refusal; }

private:
    // A text field typed as text (not through a number or date picture).
    bool takesText() const
    {
        return field().isText() && (m_picture.kind() == Picture::Kind::String || m_picture.kind() == Picture::Kind::Invalid);
    }

    Picture m_picture;
    QLineEdit* m_edit;
    int m_chars = 1;
    int m_minWidth = 0, m_maxWidth = 0;
    QString m_wider;  // the text load() showed wider than the picture, if it did
    QString m_refusal;
};

class CheckBinding : public Binding {
public:
    CheckBinding(FieldRef f, const QString& text, QString on, QString off, QWidget* parent)
        : Binding(Kind::Check, f), m_on(std::move(on)), m_off(std::move(off))
    {
        m_box = new QCheckBox(text, parent);
        setWidget(m_box);
    }
    void load() override
    {
        const FieldRef& f = field();
        m_box->setChecked(f.isText() ? cp1250::sameText(f.text(), m_on) : f.number() == Decimal::parse(m_on).value_or(Decimal()));
    }
    bool store() override
    {
        field().setText(m_box->isChecked() ? m_on : m_off);
        return true;
    }
    QString shown() const override { return m_box->isChecked() ? m_on : m_off; }
    QCheckBox* box() const { return m_box; }

private:
    QString m_on, m_off;
    QCheckBox* m_box;
};

class RadioBinding : public Binding {
public:
    RadioBinding(FieldRef f, const QList<QPair<QString, QString>>& choices, QWidget* parent) : Binding(Kind::Radio, f)
    {
        auto* w = new QWidget(parent);
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        m_group = new QButtonGroup(w);
        for (const auto& [text, value] : choices) {
            auto* r = new QRadioButton(text, w);
            l->addWidget(r);
            m_group->addButton(r);
            m_radios.push_back({r, value});
        }
        l->addStretch(1);
        setWidget(w);
    }
    void load() override
    {
        const QString v = field().text();
        m_group->setExclusive(false);
        for (auto& [r, value] : m_radios) r->setChecked(cp1250::sameText(v, value));
        m_group->setExclusive(true);
    }
    bool store() override
    {
        for (auto& [r, value] : m_radios)
            if (r->isChecked()) field().setText(value);
        return true;
    }
    QString shown() const override
    {
        for (auto& [r, value] : m_radios)
            if (r->isChecked()) return value;
        return QString();
    }
    QList<QWidget*> inputs() const override
    {
        QList<QWidget*> out;
        for (auto& [r, value] : m_radios) out << r;
        return out;
    }
    QButtonGroup* group() const { return m_group; }

private:
    QButtonGroup* m_group;
    std::vector<std::pair<QRadioButton*, QString>> m_radios;
};

class DisplayBinding : public Binding {
public:
    DisplayBinding(FieldRef f, const QString& picture, QWidget* parent) : Binding(Kind::Display, f), m_picture(picture)
    {
        m_label = new QLabel(parent);
        m_label->setTextInteractionFlags(Qt::NoTextInteraction);
        setWidget(m_label);
    }
    void load() override
    {
        // A number wider than its picture is shown whole, as the entries show it.
        const QString t = field().format(m_picture).trimmed();
        const QString whole = wholeNumber(field(), m_picture, t);
        m_label->setText(whole.isEmpty() ? t : whole);
    }
    bool store() override { return true; }
    QString shown() const override { return m_label->text(); }

private:
    Picture m_picture;
    QLabel* m_label;
};

} // namespace

QString Binding::name() const
{
    if (m_prompt) {
        QString t = m_prompt->text();
        t.remove(QLatin1Char('&'));
        t = t.trimmed();
        while (t.endsWith(QLatin1Char(':'))) t.chop(1);
        if (!t.trimmed().isEmpty()) return t.trimmed();
    }
    const QString label = m_field.label();
    return label.mid(label.indexOf(QLatin1Char(':')) + 1);
}

FormWindow::FormWindow(Context& context, const QString& procedureName, const store::TableDeclPtr& table,
                       const QString& caption)
    : ProcedureWindow(context, procedureName), m_table(context.table(table)), m_caption(caption), m_helpId(procedureName)
{
    setWindowTitle(caption);
    auto* main = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    main->addWidget(m_tabs, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_help = new QPushButton(QStringLiteral("&Help"), this);
    for (QPushButton* p : {m_ok, m_cancel, m_help}) {
        p->setAutoDefault(false);
        buttons->addWidget(p);
    }
    main->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { okPressed(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelPressed(); });
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (environment().showHelp) environment().showHelp(m_helpId);
    });
}

FormWindow::~FormWindow() = default;

QWidget* FormWindow::addTab(const QString& title)
{
    auto* page = new QWidget(m_tabs);
    m_layout = new QFormLayout(page);
    m_layout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_tabs->addTab(page, title);
    return page;
}

void FormWindow::ensureTab()
{
    if (!m_layout) addTab(QString());
}

Binding& FormWindow::add(std::unique_ptr<Binding> b, const QString& prompt, bool promptBeside)
{
    ensureTab();
    auto* rowWidget = new QWidget(m_layout->parentWidget());
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    b->widget()->setParent(rowWidget);
    row->addWidget(b->widget());
    row->addStretch(1);
    b->m_row = row;
    if (promptBeside && !prompt.isNull()) {
        b->m_prompt = new QLabel(prompt, m_layout->parentWidget());
        b->m_prompt->setBuddy(b->widget());
        m_layout->addRow(b->m_prompt, rowWidget);
    } else {
        m_layout->addRow(rowWidget);
    }
    Binding* raw = b.get();
    for (QWidget* w : raw->inputs()) w->installEventFilter(this);
    switch (raw->kind()) {
    case Binding::Kind::Entry:
        connect(static_cast<QLineEdit*>(raw->widget()), &QLineEdit::editingFinished, this, [this, raw] {
            // Not while the form waits for a window it called (a lookup button's list): the entry
            // lost the focus because the form was disabled, not because the operator left it.
            if (m_busy || isViewMode() || !isEnabled()) return;
            // The leaving that has just refused the entry, or the focus gone to another window (a
            // message box that opened over the form): no leaving to accept (again).
            if (raw == m_justRefused || focusGoesToOwnButton()) return;
            if (QWidget* to = QApplication::focusWidget(); to && to->window() != window()) return;
            if (raw->shown() != raw->m_accepted) acceptBinding(*raw);
        });
        break;
    case Binding::Kind::Check:
        connect(static_cast<QCheckBox*>(raw->widget()), &QCheckBox::clicked, this, [this, raw] {
            if (raw->isReadOnly() || m_busy) raw->load();
            else acceptBinding(*raw);
        });
        break;
    case Binding::Kind::Radio:
        connect(static_cast<RadioBinding*>(raw)->group(), &QButtonGroup::buttonClicked, this, [this, raw] {
            if (raw->isReadOnly() || m_busy) raw->load();
            else acceptBinding(*raw);
        });
        break;
    case Binding::Kind::Display: break;
    }
    m_bindings.push_back(std::move(b));
    return *raw;
}

Binding& FormWindow::addEntry(const QString& prompt, const QString& field, const QString& picture)
{
    return addEntry(prompt, FieldRef(m_table, field), picture);
}

Binding& FormWindow::addEntry(const QString& prompt, const FieldRef& field, const QString& picture)
{
    ensureTab();
    return add(std::make_unique<EntryBinding>(field, picture, this), prompt);
}

Binding& FormWindow::addCheck(const QString& text, const QString& field, const QString& on, const QString& off)
{
    return addCheck(text, FieldRef(m_table, field), on, off);
}

Binding& FormWindow::addCheck(const QString& text, const FieldRef& field, const QString& on, const QString& off)
{
    ensureTab();
    return add(std::make_unique<CheckBinding>(field, text, on, off, this), QString(), false);
}

Binding& FormWindow::addRadios(const QString& prompt, const QString& field, const QList<QPair<QString, QString>>& choices)
{
    return addRadios(prompt, FieldRef(m_table, field), choices);
}

Binding& FormWindow::addRadios(const QString& prompt, const FieldRef& field, const QList<QPair<QString, QString>>& choices)
{
    ensureTab();
    return add(std::make_unique<RadioBinding>(field, choices, this), prompt);
}

Binding& FormWindow::addDisplay(const QString& prompt, const FieldRef& field, const QString& picture)
{
    ensureTab();
    return add(std::make_unique<DisplayBinding>(field, picture, this), prompt);
}

QString Binding::promptName() const
{
    QString name = m_prompt ? m_prompt->text() : QString();
    name.remove(QLatin1Char('&'));
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
    return name.trimmed();
}

void FormWindow::placeBeside(Binding& anchor, Binding& b)
{
    if (&anchor == &b || !anchor.m_row || !b.m_row || anchor.m_row == b.m_row) return;
    // A control without a prompt of its own belongs to the row's: a screen reader names it so.
    if (!b.m_prompt && b.widget()->accessibleName().isEmpty()) b.widget()->setAccessibleName(anchor.promptName());
    QWidget* ownRow = b.widget()->parentWidget();
    // Before the stretch that ends the anchor's row.
    const int at = std::max(anchor.m_row->count() - 1, 0);
    if (b.m_prompt) anchor.m_row->insertWidget(at, b.m_prompt);
    anchor.m_row->insertWidget(at + (b.m_prompt ? 1 : 0), b.widget());
    b.m_row = anchor.m_row;
    // The emptied row leaves its form layout (the prompt and control live on in the anchor's row).
    if (auto* form = ownRow && ownRow->parentWidget() ? qobject_cast<QFormLayout*>(ownRow->parentWidget()->layout()) : nullptr)
        form->removeRow(ownRow);
    else
        delete ownRow;
}

void FormWindow::useTable(const store::TableDeclPtr& decl)
{
    for (const auto& d : m_used)
        if (d.get() == decl.get()) return;
    m_used.push_back(decl);
}

void FormWindow::setDesignedSize(int width, int height)
{
    setMinimumSize(width, height);
    resize(width, height);
}

QPushButton* FormWindow::button(Button b) const
{
    switch (b) {
    case OkButton: return m_ok;
    case CancelButton: return m_cancel;
    case HelpButton: return m_help;
    }
    return nullptr;
}

Binding* FormWindow::bindingOf(const FieldRef& f) const
{
    for (const auto& b : m_bindings)
        if (b->field().table == f.table && b->field().field == f.field) return b.get();
    return nullptr;
}

std::shared_ptr<void> FormWindow::historyRecord()
{
    std::shared_ptr<void>& h = context().history(procedureName());
    if (!h) {
        // The first run of the procedure in this context: a cleared record.
        store::TableDeclPtr d = m_table.declPtr();
        h = std::shared_ptr<void>(d->create(), [d](void* p) { d->destroy(p); });
    }
    return h;
}

uint8_t FormWindow::saveAction() const
{
    // A record added at the opening is already in the file: OK writes it back.
    return request() == InsertRecord && !m_addedAtOpening ? InsertRecord : ChangeRecord;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void FormWindow::buttonsAfterTheFields()
{
    // The buttons are made before the fields, so the tab order (which Enter-key navigation
    // follows) would wrap from the last field to the tab headers, where Enter does nothing. OK,
    // Cancel and Help come after the last control of the tabs instead: the last field of any tab
    // leads to OK (the fields of tabs not shown are passed over).
    QWidget* last = nullptr;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (w != m_tabs->tabBar() && m_tabs->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) last = w;
    if (!last) return;
    setTabOrder(last, m_ok);
    setTabOrder(m_ok, m_cancel);
    setTabOrder(m_cancel, m_help);
}

QCoro::Task<bool> FormWindow::init()
{
    QPointer<FormWindow> self(this);
    ensureTab();
    buttonsAfterTheFields();
    {
        // A large file that needs checking or its keys made again is done on a worker first.
        std::vector<store::Table*> tables{&m_table};
        for (const auto& d : m_used) tables.push_back(&context().table(d));
        const bool prepared = co_await prepareTables(context(), std::move(tables));
        if (!self || !prepared) co_return false;
    }
    // Keys that the open's own check finds wrong are made on a worker too.
    if (!co_await openForWindow(context(), m_table, QPointer<QObject>(this))) co_return false;
    m_opened.push_back(&m_table);
    for (const auto& d : m_used) {
        store::Table& t = context().table(d);
        const bool opened = co_await openForWindow(context(), t, QPointer<QObject>(this));
        if (!self) co_return false;
        if (opened) m_opened.push_back(&t);
    }
    m_position = m_table.position();
    historyRecord();

    switch (request()) {
    case ViewRecord: setWindowTitle(QStringLiteral("View Record")); break;
    case InsertRecord: setWindowTitle(QStringLiteral("Record Will Be Added")); break;
    case ChangeRecord: setWindowTitle(QStringLiteral("Record Will Be Changed")); break;
    case DeleteRecord: setWindowTitle(QStringLiteral("Record Will Be Deleted")); break;
    default: setWindowTitle(m_caption); break;
    }

    if (request() == DeleteRecord && !m_deleteInForm) {
        // The window never appears: the question, then the delete through the table's rules.
        const Answer a = co_await ErrorManager::instance().ask(11, {}, &context().procedures());
        if (!self) co_return false;
        if (a == Answer::Yes) {
            const bool deleted = co_await eraseWithRetry();
            if (!self) co_return false;
            setResponse(deleted ? RequestCompleted : RequestCancelled);
        } else {
            setResponse(RequestCancelled);
        }
        co_return false;
    }
    if (request() == InsertRecord) {
        primeRecord();
        const bool prepared = co_await prepareNewRecord();
        if (!self) co_return false;
        if (!prepared) co_return false;
        const bool held = co_await holdRecordOpen();
        if (!self) co_return false;
        if (!held) {
            setResponse(RequestCancelled);
            co_return false;
        }
    } else {
        // Claimed before it is read: a delete that was under way has ended, and what is read is
        // what stays in the file while the form is open.
        if (request() == ChangeRecord) {
            (void)co_await holdRecordOpen();
            if (!self) co_return false;
            if (m_viewOnly) setWindowTitle(QStringLiteral("View Record"));
        }
        if (m_position != 0 && m_table.decl().driver == store::Driver::Native && !readStoredRecord()) co_return false;
    }
    // The record as the form got it: Cancel puts it back, and a change is written only while the
    // file still holds it.
    m_compare = m_table.saveBuffer();
    refreshControls();
    if (isViewMode() || request() == DeleteRecord) {
        // Entries show the record read-only; in view mode check boxes and radios may move, nothing
        // is saved; a record to delete goes as it is stored, so nothing of it moves.
        for (auto& b : m_bindings)
            if (b->kind() == Binding::Kind::Entry || request() == DeleteRecord) b->setReadOnly(true);
        // Buttons on the tabs (lookups) change nothing in view mode.
        for (QPushButton* p : m_tabs->findChildren<QPushButton*>()) p->setEnabled(false);
    }
    co_return true;
}

void FormWindow::opened()
{
    for (auto& b : m_bindings) {
        if (b->isEditor() && b->widget()->isEnabled()) {
            focusBinding(*b);
            return;
        }
    }
}

QCoro::Task<bool> FormWindow::prepareNewRecord()
{
    if (!m_numbering) co_return true;
    QPointer<FormWindow> self(this);
    const store::Status numbered = co_await m_numbering(m_table);
    if (!self || numbered != store::Status::Ok) co_return false;
    newRecordAdded();
    co_return true;
}

void FormWindow::newRecordAdded()
{
    m_addedAtOpening = true;
    m_position = m_table.position();
}

void FormWindow::kill()
{
    if (m_addedAtOpening && response() != RequestCompleted && m_position != 0) {
        // The record added at the opening goes again (an insert's number is given back): the form
        // ended without saving it.
        const auto keep = m_table.saveBuffer();
        m_table.setPosition(m_position);
        if (m_table.fetch(m_position) == store::Status::Ok) m_table.erase();
        m_table.restoreBuffer(keep);
        m_table.setPosition(0);
        m_addedAtOpening = false;
    }
    m_claim.reset();
    for (auto it = m_opened.rbegin(); it != m_opened.rend(); ++it) (*it)->close();
    m_opened.clear();
}

// ---------------------------------------------------------------------------------------------
// Controls

void FormWindow::refreshControls()
{
    if (!m_acceptAll) beforeDisplay();
    for (auto& b : m_bindings) {
        b->load();
        b->m_accepted = b->shown();
    }
}

bool FormWindow::storeControls()
{
    // Two controls may show one field (a weight on two tabs): the controls changed since they last
    // showed the record are stored last, so what the operator typed wins over the other copy.
    for (const bool changedPass : {false, true}) {
        for (auto& b : m_bindings) {
            if (!b->isEditor() || (b->shown() != b->m_accepted) != changedPass) continue;
            if (!b->store()) {
                refuseInput(*b);
                return false;
            }
        }
    }
    return true;
}

bool FormWindow::focusGoesToOwnButton() const
{
    // OK takes every control as it stands (and refuses what it cannot take), Cancel asks before
    // anything typed is lost: leaving a changed field for them is left to them.
    const QWidget* to = QApplication::focusWidget();
    return to && (to == m_ok || to == m_cancel || to == m_help);
}

void nameFieldByLabel(const QLabel* label)
{
    static const char* const byLabel = "odvNamedByLabel";
    QWidget* field = label ? label->buddy() : nullptr;
    if (!field) return;
    if (!field->accessibleName().isEmpty() && !field->property(byLabel).toBool()) return;
    QString name;
    const QString text = label->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;   // "&&" is one "&"
        name += text[i];
    }
    name = name.simplified();
    while (name.endsWith(QLatin1Char(':'))) name = name.chopped(1).trimmed();
    field->setAccessibleName(name);
    field->setProperty(byLabel, true);
}

namespace {
// Names the fields of every window as their labels show: labels are bound to their fields in
// many windows and layers, and each of them gets it without a call of its own.
class LabelNamer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show && watched->isWidgetType())
            if (auto* label = qobject_cast<QLabel*>(watched)) nameFieldByLabel(label);
        return false;
    }
};

void installLabelNamer()
{
    // A program without widgets (a converter, the demo's data) has no labels to watch.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->installEventFilter(new LabelNamer(app));
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(installLabelNamer)

void refuseTyped(const QString& controlName, const QString& typed, const QString& accepts)
{
    QApplication::beep();
    const QString shown = typed.trimmed();
    QString text = QStringLiteral("Neispravna vrednost u polju \"%1\"").arg(controlName);
    text += shown.isEmpty() ? QStringLiteral(".") : QStringLiteral(": \"%1\".").arg(shown);
    if (!accepts.isEmpty()) text += QStringLiteral("\nPolje prima %1.").arg(accepts);
    ErrorManager::instance().message(QStringLiteral("Neispravan unos"), text);
}

QString dateAccepts(const Picture& picture)
{
    return QStringLiteral("datum, na primer %1").arg(picture.formatDate(dayNumber(QDate::currentDate())).trimmed());
}

void FormWindow::refuseInput(Binding& b)
{
    m_justRefused = &b;
    QTimer::singleShot(0, this, [this] { m_justRefused = nullptr; });
    if (const QString why = b.refusal(); !why.isEmpty()) {
        QApplication::beep();
        ErrorManager::instance().message(QStringLiteral("Neispravan unos"), why);
    } else {
        refuseTyped(b.name(), b.shown(), b.accepts());
    }
    focusBinding(b);
}

void FormWindow::focusBinding(const Binding& b)
{
    QWidget* w = b.inputs().value(0, b.widget());
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->widget(i)->isAncestorOf(w)) {
            m_tabs->setCurrentIndex(i);
            break;
        }
    }
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

void FormWindow::pointAt(Binding& b)
{
    focusBinding(b);
    b.m_entered = false;
}

void FormWindow::restoreFromHistory(Binding& b)
{
    if (!b.hasHistory() || b.field().table != &m_table || isViewMode()) return;
    b.field().copy(m_table.buffer(), historyRecord().get());
    b.load();
}

bool FormWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        for (auto& b : m_bindings) {
            if (b->kind() != Binding::Kind::Entry || b->widget() != watched) continue;
            // Text typed and not yet accepted (or refused: the entry emits no second editingFinished
            // for the same text) is accepted on every leaving.
            const bool pending = b->shown() != b->m_accepted && !b->isReadOnly();
            if (e->type() == QEvent::FocusIn) {
                if (b->acceptsOnLeave()) b->m_entered = !m_busy && !isViewMode() && !b->isReadOnly();
                break;
            }
            // A click on OK or Cancel leaves a changed field to them; Tab or Enter from the last
            // field onto OK is a leaving like any other, and what it cannot take is said at once.
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            const bool navigated = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            if ((b->m_entered || pending) && !(pending && focusGoesToOwnButton() && !navigated) && !m_busy
                && !isViewMode() && !isFinished()) {
                // Leaving for another control of this form runs the accept now, for a field that
                // accepts on leaving whether or not the text changed (the entry's editingFinished
                // that follows then finds it accepted). The form losing the focus as a whole
                // (another window activated, the form disabled while it waits for a window it
                // called) is no leaving.
                if (isEnabled() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    acceptBinding(*b);
            }
            break;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_H && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            for (auto& b : m_bindings) {
                if (b->inputs().contains(static_cast<QWidget*>(watched))) {
                    restoreFromHistory(*b);
                    return true;
                }
            }
        }
    }
    return ProcedureWindow::eventFilter(watched, e);
}

void FormWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        cancelPressed();
        return;
    }
    ProcedureWindow::keyPressEvent(e);
}

bool FormWindow::toolbarAction(int button, bool perform)
{
    if (isFinished()) return false;
    if (button == 3013) {
        if (perform) m_help->click();
        return true;
    }
    if (button >= 3005 && button <= 3010) {
        if (!m_listNavigation || m_busy || (request() != ChangeRecord && request() != ViewRecord)) return false;
        if (perform) navigateList(button);
        return true;
    }
    if (button != 3012 || m_busy || isViewMode()) return false;
    QWidget* focused = QApplication::focusWidget();
    for (auto& b : m_bindings) {
        if (!b->hasHistory() || b->field().table != &m_table || !b->inputs().contains(focused)) continue;
        if (perform) restoreFromHistory(*b);
        return true;
    }
    return false;
}

QCoro::Task<> FormWindow::navigateList(int button)
{
    QPointer<FormWindow> self(this);
    context().navigationRequest = button;
    // A change is saved first (a refused save keeps the form, and the list stays where it is).
    const bool ended = co_await okPressed();
    if (self && !ended) context().navigationRequest = 0;
}

// ---------------------------------------------------------------------------------------------
// Accepting

QCoro::Task<bool> FormWindow::acceptBinding(Binding& b)
{
    if (m_busy || isFinished()) co_return false;
    QPointer<FormWindow> self(this);
    if (!b.store()) {
        refuseInput(b);
        co_return false;
    }
    b.m_accepted = b.shown();
    b.m_entered = false;
    if (!b.acceptHook()) {
        b.load();
        b.m_accepted = b.shown();
        co_return true;
    }
    m_busy = true;
    const bool ok = co_await b.acceptHook()();
    if (!self || isFinished()) co_return false;
    m_busy = false;
    if (!ok) {
        focusBinding(b);
        co_return false;
    }
    refreshControls();
    co_return true;
}

void FormWindow::reportRefusedChecks()
{
    // The store refuses a failed field check silently: name the first failing field here.
    for (auto& b : m_bindings) {
        if (!b->isEditor() || b->field().table != &m_table) continue;
        if (m_table.checkField(b->field().field + 1, true) == store::Status::CheckFailed) {
            focusBinding(*b);
            return;
        }
    }
    // A field without a control of its own (one the list primed) failed: still say which.
    const int fields = int(m_table.decl().fields.size());
    for (int i = 0; i < fields; ++i) {
        const Binding* b = bindingOf(FieldRef(m_table, i));
        if (b && b->isEditor()) continue;
        if (m_table.checkField(i + 1, true) == store::Status::CheckFailed) return;
    }
}

QCoro::Task<bool> FormWindow::okPressed()
{
    if (m_busy || isFinished()) co_return false;
    QPointer<FormWindow> self(this);
    m_busy = true;
    const bool allowed = co_await okAllowed();
    if (!self || isFinished()) co_return false;
    m_busy = false;
    if (!allowed) co_return false;
    if (isViewMode()) {
        finish(RequestCancelled);
        co_return true;
    }
    m_busy = true;
    if (request() == DeleteRecord) {
        // A delete in the form: the record goes as it was given (its entries are read-only), after
        // the form's own completion, through the form's own delete.
        const bool complete = co_await completeRecord();
        if (!self || isFinished()) co_return false;
        m_busy = false;
        if (!complete) co_return false;
        m_busy = true;
        const bool deleted = co_await eraseWithRetry();
        if (!self || isFinished()) co_return false;
        m_busy = false;
        if (deleted) {
            finish(RequestCompleted);
            co_return true;
        }
        refreshControls();
        co_return false;
    }
    if (!storeControls()) {
        m_busy = false;
        co_return false;
    }
    for (auto& b : m_bindings) b->m_accepted = b->shown();

    // Every control accepted again, in order: its checks and lookups run once more.
    m_acceptAll = true;
    for (auto& b : m_bindings) {
        if (!b->isEditor() || !b->acceptHook() || !b->widget()->isEnabled()) continue;
        const bool ok = co_await b->acceptHook()();
        if (!self || isFinished()) co_return false;
        if (!ok) {
            m_acceptAll = false;
            m_busy = false;
            focusBinding(*b);
            co_return false;
        }
    }
    m_acceptAll = false;
    refreshControls();

    const bool complete = co_await completeRecord();
    if (!self || isFinished()) co_return false;
    if (!complete) {
        m_busy = false;
        co_return false;
    }

    // The history takes the record as it is saved.
    m_table.decl().copy(historyRecord().get(), m_table.buffer());

    store::Status s;
    std::shared_ptr<void> stored;
    if (saveAction() == InsertRecord) {
        s = m_table.add();
    } else {
        m_table.setPosition(m_position);
        stored = m_table.saveBuffer();
        s = m_table.putIfUnchanged(m_compare.get(), stored.get());
        // Deleted by another workstation while it was open here (its claim could not be had, and
        // the clerk went on): what was typed is not lost, the clerk may store the record again.
        if (s == store::Status::NotFound) {
            m_table.restoreBuffer(stored);
            QString key;
            if (m_openClaim.key) key = m_openClaim.key();
            const QString text = QStringLiteral("Zapis %1 datoteke %2 je u međuvremenu obrisan na drugoj radnoj stanici.\n\n"
                                                "Da li želite da se ponovo sačuva, onako kako je ovde unet? "
                                                "(Ne: ostaje otvoren ovde, nesačuvan.)")
                                     .arg(key, m_table.label());
            const Answer again = co_await ErrorManager::instance().question(QStringLiteral("Zapis je obrisan"), text, true);
            if (!self || isFinished()) co_return false;
            if (again == Answer::Yes) s = m_table.add();
        }
    }
    if (s == store::Status::Changed) {
        takeOtherChanges(stored);
        m_busy = false;
        co_return false;
    }
    if (s == store::Status::Ok) {
        m_position = m_table.position();
        recordSaved();
        m_busy = false;
        finish(RequestCompleted);
        co_return true;
    }
    // Refused: the store has said why (a relation rule also reset the linking fields).
    if (s == store::Status::CheckFailed) reportRefusedChecks();
    refreshControls();
    m_busy = false;
    co_return false;
}

bool FormWindow::readStoredRecord()
{
    // The list's copy of the row may be old (a list left open while another workstation saved
    // the record) or partial: the form shows the record as the file holds it now.
    const auto listCopy = m_table.saveBuffer();
    const store::Status s = m_table.fetch(m_position);
    if (s == store::Status::Ok) return true;
    m_table.restoreBuffer(listCopy);
    m_table.setPosition(m_position);
    MessageParams p;
    p.file = m_table.label();
    p.errorText = s == store::Status::NotFound ? QStringLiteral("the record was deleted by another user")
                                               : m_table.lastError();
    if (p.errorText.isEmpty()) p.errorText = QString::fromLatin1(store::statusName(s));
    ErrorManager::instance().notify(1, p, &context().procedures());
    return false;
}

void FormWindow::takeOtherChanges(const std::shared_ptr<void>& stored)
{
    // The fields another workstation changed take its stored values; every other field keeps
    // what the operator made of it. The stored record is what the next save must find.
    // Fields the operator does not type (sums and the like the form computes) are named as such,
    // never by their internal names; the focus goes to the first changed field the operator sees.
    QStringList names;
    bool calculated = false;
    const Binding* first = nullptr;
    for (const int i : m_table.differingFields(stored.get(), m_compare.get())) {
        const FieldRef f(m_table, i);
        f.copy(m_table.buffer(), stored.get());
        const Binding* b = bindingOf(f);
        if (!b || !b->isEditor()) {
            calculated = true;
            continue;
        }
        if (!first) first = b;
        if (!names.contains(b->name())) names << b->name();
    }
    if (calculated) names << QStringLiteral("izračunata polja");
    m_compare = stored;
    refreshControls();
    if (first) {
        // Again once the events of the click on OK have run: leaving a field for OK may have
        // queued a move of the focus of its own.
        focusBinding(*first);
        QTimer::singleShot(0, this, [this, first] {
            if (!isFinished() && !m_busy) focusBinding(*first);
        });
    }
    ErrorManager::instance().message(
        QStringLiteral("Zapis je promenjen"),
        QStringLiteral("Druga radna stanica je u međuvremenu promenila ovaj zapis, pa ništa nije upisano.\n"
                       "Promenjena polja: %1.\n"
                       "Forma sada prikazuje te vrednosti onako kako su upisane; vaše izmene ostalih polja su zadržane. "
                       "Proverite podatke i ponovo pritisnite OK.")
            .arg(names.join(QStringLiteral(", "))));
}

QCoro::Task<bool> FormWindow::eraseWithRetry()
{
    QPointer<FormWindow> self(this);
    for (;;) {
        m_table.setPosition(m_position);
        store::Status s;
        {
            // Held through the delete only: a form that opens the record meanwhile waits for it.
            store::RecordClaim deleting;
            if (!claimForDelete(deleting)) co_return false;
            s = m_deleteInForm ? eraseRecord() : m_table.erase();
        }
        if (s == store::Status::Ok) co_return true;
        // Refused by a relation rule, a file known damaged, or no transaction: the table has said
        // so, and trying again at once would only say it again.
        if (s == store::Status::Restricted || s == store::Status::Busy || s == store::Status::Damaged) co_return false;
        QString why = m_deleteInForm ? eraseErrorText() : m_table.lastError();
        if (why.isEmpty()) why = QString::fromLatin1(store::statusName(s));
        co_await ErrorManager::instance().acknowledge(
            QStringLiteral("Record Delete Error"),
            QStringLiteral("Error: (%1) deleting a record of the %2 file.").arg(why, m_table.label()));
        // A file open read-only refuses every try: nothing to ask.
        if (!self || s == store::Status::ReadOnly) co_return false;
        const Answer again = co_await ErrorManager::instance().ask(39, {}, &context().procedures());
        if (!self || again != Answer::Yes) co_return false;
    }
}

QCoro::Task<bool> FormWindow::holdRecordOpen()
{
    if (!m_openClaim.key || m_table.path().isEmpty()) co_return true;
    // A file open read-only saves nothing: there is nothing typed to keep, and a workstation that
    // may only read makes no lock files (they would be its own, and in the way of the writers).
    if (m_table.readOnly()) co_return true;
    QPointer<FormWindow> self(this);
    const QString key = m_openClaim.key();
    m_claim = std::make_unique<store::RecordClaim>();
    // Taken: a delete under way did not end in time; the save then meets the checks it always meets.
    if (m_claim->holdOpen(m_table.path(), key) != store::RecordClaim::Result::Unavailable) co_return true;
    const bool insert = request() == InsertRecord;
    const Answer a = co_await ErrorManager::instance().question(
        QStringLiteral("Zapis nije zaključan"),
        QStringLiteral("Zapis %1 datoteke %2 ne može da se zaključa: %3.\n"
                       "Druge radne stanice zato ne vide da je ovde otvoren i mogu ga obrisati dok ga unosite.\n\n"
                       "Da li ipak želite da %4? (Ne: %5.)")
            .arg(key, m_table.label(), m_claim->error(),
                 insert ? QStringLiteral("ga unosite") : QStringLiteral("ga menjate"),
                 insert ? QStringLiteral("unos se odustaje") : QStringLiteral("zapis se samo prikazuje, bez izmena")),
        true);
    if (!self) co_return false;
    if (a == Answer::Yes) co_return true;
    if (insert) co_return false;
    m_viewOnly = true;
    co_return true;
}

bool FormWindow::claimForDelete(store::RecordClaim& claim)
{
    if (!m_openClaim.key || m_table.path().isEmpty()) return true;
    // A file open read-only refuses the delete itself, with its own message.
    if (m_table.readOnly()) return true;
    const QString key = m_openClaim.key();
    const store::RecordClaim::Result got = claim.holdForDelete(m_table.path(), key);
    if (got == store::RecordClaim::Result::Held) return true;
    // A claim that cannot be had tells nothing of who has the record open: the delete waits until
    // it can be had.
    if (got == store::RecordClaim::Result::Unavailable) {
        ErrorManager::instance().message(
            QStringLiteral("Brisanje nije moguće"),
            QStringLiteral("Zapis %1 datoteke %2 ne može da se zaključa za brisanje: %3.\n"
                           "Bez toga se ne vidi da li je zapis otvoren na drugoj radnoj stanici, pa nije obrisan.")
                .arg(key, m_table.label(), claim.error()));
        return false;
    }
    const bool here = store::RecordClaim::heldOpenHere(m_table.path(), key);
    ErrorManager::instance().message(QStringLiteral("Brisanje nije moguće"),
                                     (here ? m_openClaim.heldHere : m_openClaim.heldElsewhere).arg(key));
    return false;
}

QCoro::Task<bool> FormWindow::cancelPressed()
{
    if (m_busy || isFinished()) co_return false;
    QPointer<FormWindow> self(this);
    const uint8_t r = request();
    if (isViewMode() || (r != InsertRecord && r != ChangeRecord)) {
        finish(RequestCancelled);
        co_return true;
    }
    QWidget* focused = QApplication::focusWidget();
    bool changed = false;
    for (auto& b : m_bindings)
        if (b->isEditor() && !b->store()) changed = true;
    if (!changed && m_table.bufferEquals(m_compare)) {
        finish(RequestCancelled);
        co_return true;
    }
    m_busy = true;
    const Answer a = co_await ErrorManager::instance().question(QStringLiteral("Changes will be lost!"),
                                                               QStringLiteral("Are you sure you want to cancel?"));
    if (!self || isFinished()) co_return false;
    m_busy = false;
    if (a == Answer::Yes) {
        // The buffer goes back to the record the form was given.
        m_table.restoreBuffer(m_compare);
        m_table.setPosition(m_position);
        finish(RequestCancelled);
        co_return true;
    }
    if (focused && isAncestorOf(focused)) focused->setFocus();
    co_return false;
}

} // namespace odv::ui
