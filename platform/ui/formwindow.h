#pragma once
// The base of every record form: controls bound to fields of the record buffers through
// pictures, the title by request, view mode, the preparation of the record by request, the
// accept-all pass on OK, Cancel with change detection, and the history key Ctrl+H.
//
// A concrete form is mostly declarations made in its constructor:
//
//   UpdateKulture::UpdateKulture(Context& c) : FormWindow(c, "UpdateKulture", tables().KUL, "Form Kulture")
//   {
//       addTab("&1) General");
//       addEntry("Sifra", "SH_KUL", "@s7").withHistory();
//       addEntry("Vlaga:", "VLAGA", "@n6.2B").withHistory();
//   }
//
// plus the hooks its own behaviour needs: a field's accept hook (a check or a lookup, awaited),
// primeRecord (a new record's own values), completeRecord (before the save), recordSaved (after
// it), beforeDisplay (related values shown beside the fields).
//
// Requests: 1 adds the record, 2 writes it back (the record the list left in the buffer), 3 asks
// "Confirm Delete" and deletes without showing the window, 6 shows the record read-only. The
// answer is 1 when the record was added, changed or deleted, else 2. A refused save (a duplicate
// key, a relation rule, a field check) keeps the form open.
//
// Two variants for forms that need them:
// - delete in the form (setDeleteInForm): a delete request opens the window with the record
//   read-only, caption "Record Will Be Deleted"; OK runs completeRecord and then eraseRecord,
//   Cancel keeps the record;
// - a record added at the opening (prepareNewRecord calls newRecordAdded, e.g. after taking a
//   number that must be reserved at once): OK writes that record back, and a form that ends
//   without OK removes it again.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/types/picture.h"
#include "platform/ui/fieldvalue.h"
#include "platform/ui/window.h"

class QFormLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;

namespace odv::store {
class RecordClaim;
}

namespace odv::ui {

class FormWindow;

// The message that refuses what was typed into a control ("Neispravan unos", naming the control,
// what was typed and what the control takes), with a beep: every form and dialog gives the same.
void refuseTyped(const QString& controlName, const QString& typed, const QString& accepts);
// What a date entry takes, as the refusal says it: "datum, na primer 13/12/26".
QString dateAccepts(const Picture& picture);

// A field's label is its accessible name (what a screen reader says for it): the label's text
// without its mnemonic "&" and closing colon. Done for every window of the program where a label
// is bound to its field (QLabel::setBuddy) when the label is shown; a name the window set itself
// stands.
void nameFieldByLabel(const QLabel* label);

// One control bound to one field.
class Binding {
public:
    enum class Kind { Entry, Check, Radio, Display };
    virtual ~Binding() = default;

    Kind kind() const { return m_kind; }
    const FieldRef& field() const { return m_field; }
    QWidget* widget() const { return m_widget; }
    QLabel* prompt() const { return m_prompt; }
    // The prompt's text as a name (no mnemonic, no closing colon); empty without a prompt.
    QString promptName() const;
    // The control's row: room beside it for a lookup button or a display.
    QHBoxLayout* row() const { return m_row; }
    bool isEditor() const { return m_kind != Kind::Display; }

    // Ctrl+H in the control puts back the field's value from the history buffer.
    Binding& withHistory(bool on = true) { m_history = on; return *this; }
    bool hasHistory() const { return m_history; }
    // Entering the entry counts as a change: leaving it always runs its accept hook (a code
    // entry whose lookup must run even when the operator only passed through a blank field).
    Binding& withAcceptOnLeave(bool on = true) { m_acceptOnLeave = on; return *this; }
    bool acceptsOnLeave() const { return m_acceptOnLeave; }
    // The field's own check or lookup, run when the control is accepted and again by the
    // accept-all pass of OK; false puts the focus back on the control (and stops the pass).
    // Capture only `this` of the form (the hook lives as long as the form), e.g.
    // [this] { return checkCode(); } with checkCode a member coroutine.
    Binding& onAccept(std::function<QCoro::Task<bool>()> hook) { m_accept = std::move(hook); return *this; }
    const std::function<QCoro::Task<bool>()>& acceptHook() const { return m_accept; }

    // The least value a number entry takes (a weight is never below zero); what is typed below it
    // is refused like any other value the field does not take.
    Binding& withMinimum(const Decimal& least) { m_minimum = least; return *this; }
    const std::optional<Decimal>& minimum() const { return m_minimum; }
    // The greatest value a number entry takes (a percentage is at most 100), refused likewise.
    Binding& withMaximum(const Decimal& most) { m_maximum = most; return *this; }
    const std::optional<Decimal>& maximum() const { return m_maximum; }

    // Record to control.
    virtual void load() = 0;
    // Control to record; false (nothing written) when the control's text is not a value of the field.
    virtual bool store() = 0;
    // What the control takes, for the message that refuses anything else ("ceo broj od 0 do 999").
    virtual QString accepts() const { return QString(); }
    // Why the last store() refused, when the general message would not say it (a character the
    // field cannot hold); empty otherwise.
    virtual QString refusal() const { return QString(); }
    // The name the operator knows the control by: its prompt without the '&' and the colon.
    QString name() const;
    // Read-only controls show the field and take nothing (a click on a read-only check box or
    // radio is undone).
    void setReadOnly(bool on) { m_readOnly = on; applyReadOnly(on); }
    bool isReadOnly() const { return m_readOnly; }
    // What the control holds now (to tell whether the operator changed it since it was accepted).
    virtual QString shown() const = 0;
    // The widgets that take keys (an entry; each radio of a pair).
    virtual QList<QWidget*> inputs() const { return {m_widget}; }

protected:
    Binding(Kind k, FieldRef f) : m_kind(k), m_field(f) {}
    virtual void applyReadOnly(bool) {}

private:
    friend class FormWindow;
    Kind m_kind;
    FieldRef m_field;
    QWidget* m_widget = nullptr;
    QLabel* m_prompt = nullptr;
    QHBoxLayout* m_row = nullptr;
    bool m_history = false;
    bool m_acceptOnLeave = false;
    bool m_entered = false;
    bool m_readOnly = false;
    std::optional<Decimal> m_minimum;
    std::optional<Decimal> m_maximum;
    std::function<QCoro::Task<bool>()> m_accept;
    QString m_accepted;

protected:
    void setWidget(QWidget* w) { m_widget = w; }
};

class FormWindow : public ProcedureWindow {
    Q_OBJECT
public:
    enum Button { OkButton, CancelButton, HelpButton };

    FormWindow(Context& context, const QString& procedureName, const store::TableDeclPtr& table, const QString& caption);
    ~FormWindow() override;

    store::Table& table() { return m_table; }
    // Viewing: asked so, or a change whose record could not be claimed, shown read-only at the
    // clerk's choice.
    bool isViewMode() const { return request() == ViewRecord || m_viewOnly; }
    QString caption() const { return m_caption; }

    // ---- Declarations (constructor) ----------------------------------------------------------
    // A tab; the controls declared after it go on it (a form without a tab gets one without a title).
    QWidget* addTab(const QString& title);
    // A text, number, date or time entry through its picture.
    Binding& addEntry(const QString& prompt, const QString& field, const QString& picture);
    Binding& addEntry(const QString& prompt, const FieldRef& field, const QString& picture);
    // A check box writing one of two values ("Da"/"Ne" into a text field, "1"/"0" into a number).
    Binding& addCheck(const QString& text, const QString& field, const QString& on = QStringLiteral("Da"),
                      const QString& off = QStringLiteral("Ne"));
    Binding& addCheck(const QString& text, const FieldRef& field, const QString& on, const QString& off);
    // Radios, each writing its value into the field: {{"Da", "Da"}, {"Ne", "Ne"}} as (text, value).
    Binding& addRadios(const QString& prompt, const QString& field, const QList<QPair<QString, QString>>& choices);
    Binding& addRadios(const QString& prompt, const FieldRef& field, const QList<QPair<QString, QString>>& choices);
    // A read-only display of a field of any table (a related name beside a code).
    Binding& addDisplay(const QString& prompt, const FieldRef& field, const QString& picture);
    // The current tab's layout, for texts and controls of the form's own.
    QFormLayout* tabLayout() const { return m_layout; }
    // Moves a declared control (with its prompt, if any) into the row of an earlier one: a limit
    // beside its switch, a name beside its code. Its own row goes; the tab order and the order of
    // the accept-all pass stay the order of declaration.
    void placeBeside(Binding& anchor, Binding& b);
    // Another table the form uses: opened with the form, closed at its end.
    void useTable(const store::TableDeclPtr& decl);
    void setHelpId(const QString& id) { m_helpId = id; }
    QString helpId() const { return m_helpId; }
    void setDesignedSize(int width, int height);
    // A table that numbers its records as they are created (the weighings' auto-number): for an
    // insert, after primeRecord, the default prepareNewRecord adds the record with the next number
    // (`number` puts the number into the buffer, adds the record and leaves it current; a failure
    // keeps the window closed); OK writes the record back with the field checks, and a form that
    // ends otherwise (Cancel, closing down) removes the record again.
    using Numbering = std::function<QCoro::Task<store::Status>(store::Table&)>;
    void setNumbering(Numbering number) { m_numbering = std::move(number); }
    // Records held open where every program on the folder sees it (store/recordclaim.h): while
    // the form holds its record open for insert or change, a delete of that record in another
    // window or program is refused. `key` names the record in the buffer; the refusal says
    // `heldElsewhere`, or `heldHere` when a window of this program holds it, with %1 the key.
    struct OpenClaim {
        std::function<QString()> key;
        QString heldElsewhere;
        QString heldHere;
    };
    void setOpenClaim(OpenClaim claim) { m_openClaim = std::move(claim); }
    // A delete request opens the form; OK deletes (see the top of this file).
    void setDeleteInForm(bool on) { m_deleteInForm = on; }
    bool isDeleteInForm() const { return m_deleteInForm; }
    // The sheet of tabs (a form hides a tab or moves to one).
    QTabWidget* tabs() const { return m_tabs; }

    QPushButton* button(Button b) const;
    const std::vector<std::unique_ptr<Binding>>& bindings() const { return m_bindings; }
    Binding* bindingOf(const FieldRef& f) const;

    // ---- Operation --------------------------------------------------------------------------
    // Controls from the record (beforeDisplay first, except during the accept-all pass).
    void refreshControls();
    // Every control into the record; false at the first that does not hold a value of its field,
    // which is then refused as refuseInput says.
    bool storeControls();
    // A control whose text is no value of its field: a beep, a message naming the control and what
    // it takes, and the focus back on it. Nothing is written.
    void refuseInput(Binding& b);
    void focusBinding(const Binding& b);
    // The focus put on a field to show the operator what is missing there: leaving it again
    // untouched is no passing through it (a code's lookup does not open for its placeholder).
    void pointAt(Binding& b);
    // A field accept or the OK pass is running (a lookup may be open).
    bool isBusy() const { return m_busy; }
    bool inAcceptAll() const { return m_acceptAll; }
    // The history buffer of this procedure in this context (a record of the form's table).
    std::shared_ptr<void> historyRecord();

    // The buttons: OK runs the accept-all pass and saves; Cancel asks when something changed.
    // Each returns whether the form ended.
    QCoro::Task<bool> okPressed();
    QCoro::Task<bool> cancelPressed();
    // Accepts one control as the operator leaving it does.
    QCoro::Task<bool> acceptBinding(Binding& b);
    // The frame's toolbar on this form: the previous value (Ctrl+H in the focused history field)
    // and help; for a form of a list's row (change or view) also the record moves (first, prior
    // and next page and record, last): the form ends as OK ends it, and the list opens it again
    // on the row it moves to (the context's navigation request carries the button).
    bool toolbarAction(int button, bool perform) override;
    // Set by the list that calls the form for one of its rows.
    void setListNavigation(bool on) { m_listNavigation = on; }

protected:
    QCoro::Task<bool> init() override;
    void opened() override;
    void kill() override;
    void closeRequested() override { cancelPressed(); }
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    // ---- Hooks --------------------------------------------------------------------------------
    // A new record's own values (after the list cleared it and put its range values in).
    virtual void primeRecord() {}
    // Before the record is saved, after the accept-all pass; false keeps the form open.
    virtual QCoro::Task<bool> completeRecord() { co_return true; }
    // After the record was added or written back.
    virtual void recordSaved() {}
    // Before the controls show the record (related values beside the fields).
    virtual void beforeDisplay() {}
    // A new record, after primeRecord and before the window opens; false keeps the window closed.
    // By default the numbering of setNumbering, if any.
    virtual QCoro::Task<bool> prepareNewRecord();
    // Called by prepareNewRecord when it has already added the record (at the table's current
    // position): OK then writes it back, and the form ending any other way removes it.
    void newRecordAdded();
    // Before OK does anything (also in view mode); false refuses OK and the form stays open.
    virtual QCoro::Task<bool> okAllowed() { co_return true; }
    // The delete of a form that deletes through OK, at the record's position; a status other than
    // Ok keeps the form open.
    virtual store::Status eraseRecord() { return m_table.erase(); }
    // Why the last eraseRecord failed, for the message that reports it.
    virtual QString eraseErrorText() const { return m_table.lastError(); }

private:
    Binding& add(std::unique_ptr<Binding> b, const QString& prompt, bool promptBeside = true);
    void ensureTab();
    void buttonsAfterTheFields();
    void restoreFromHistory(Binding& b);
    QCoro::Task<> navigateList(int button);
    // Deletes the record at its position until it goes or the operator gives up: a delete that
    // fails for a reason already told (a relation rule, a transaction that could not start) ends
    // there; any other failure is reported and the delete-error question asked, Yes tries again.
    QCoro::Task<bool> eraseWithRetry();
    // The claim of a record held open (setOpenClaim): taken for an insert or a change. A claim that
    // cannot be made is said, and the clerk chooses: go on knowingly, or (a change) view the record
    // only, (an insert) give it up. False when the form does not open.
    QCoro::Task<bool> holdRecordOpen();
    // False (and the operator told) when another window or program holds the record open.
    bool claimForDelete(store::RecordClaim& claim);
    // The record at the form's position read from its file (message 1 when it is gone).
    bool readStoredRecord();
    // A save found the record changed by another workstation: its values go into the form, the
    // operator's own changes of other fields stay, and the operator is told which fields changed.
    void takeOtherChanges(const std::shared_ptr<void>& stored);
    void reportRefusedChecks();
    bool focusGoesToOwnButton() const;
    uint8_t saveAction() const;

    store::Table& m_table;
    QString m_caption;
    QString m_helpId;
    std::vector<store::TableDeclPtr> m_used;
    std::vector<store::Table*> m_opened;
    std::vector<std::unique_ptr<Binding>> m_bindings;
    std::shared_ptr<void> m_compare;
    int64_t m_position = 0;
    bool m_busy = false;
    bool m_acceptAll = false;
    bool m_listNavigation = false;
    Numbering m_numbering;
    bool m_deleteInForm = false;
    bool m_addedAtOpening = false;
    OpenClaim m_openClaim;
    std::unique_ptr<store::RecordClaim> m_claim;
    bool m_viewOnly = false;
    // The control refused in this turn of the event loop: the editing-finished signal that follows
    // the same leaving does not refuse it a second time.
    Binding* m_justRefused = nullptr;

    QTabWidget* m_tabs = nullptr;
    QFormLayout* m_layout = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
};

} // namespace odv::ui
