#pragma once
// The reporting period dialog "UNESI PERIOD ZA PREGLED", the two date fields every period dialog
// has, and the helper every period-bound procedure starts with.
//
// The two fields show OdDatuma and DoDatuma (@d5). "&OK" takes what the fields hold into the two
// dates and ends with response 1. "&Cancel", Escape and the close box end with response 2 and
// leave the period exactly as it was, whatever was typed. A field that holds no date (empty
// included) is refused where it is left, and a start after the end when the end is left or OK is
// pressed.

#include <QCoro/QCoroTask>

#include "platform/types/datetime.h"
#include "platform/ui/window.h"

class QLineEdit;
class QPushButton;

namespace odv::frame {

// The "Od datuma" and "do datuma" fields of a period dialog. Leaving a field (Tab, Enter, a click
// on another control) takes the date it holds; anything else (31/02/26, aa/bb/cc, nothing) is refused with
// the message the forms give, and the focus goes back to the field with the text kept to mend.
// Leaving for a control passed over (Cancel; OK by a click, which takes both fields itself)
// checks nothing.
class PeriodFields : public QObject {
    Q_OBJECT
public:
    PeriodFields(ui::ProcedureWindow& dialog, DayNumber from, DayNumber to);

    QLineEdit* from() const { return m_from; }
    QLineEdit* to() const { return m_to; }
    DayNumber fromValue() const { return m_fromValue; }
    DayNumber toValue() const { return m_toValue; }
    void passOver(QPushButton* cancel, QPushButton* ok);
    // Takes both fields (OK): false when one holds no date or the start is after the end; it is
    // refused as above.
    bool take();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool accept(QLineEdit* field);
    // The start after the end: refused on the end field.
    bool inOrder();
    void refocus(QLineEdit* field);

    ui::ProcedureWindow& m_dialog;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    DayNumber m_fromValue = 0;
    DayNumber m_toValue = 0;
};

class UnosPerioda : public ui::ProcedureWindow {
    Q_OBJECT
public:
    explicit UnosPerioda(ui::Context& c);

    QLineEdit* fromField() const { return m_period->from(); }
    QLineEdit* toField() const { return m_period->to(); }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void ok();

    PeriodFields* m_period = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Asks for the period first: calls UnosPerioda in the context and returns whether the operator
// confirmed it; then the context's request and response are reset to 0. A procedure that gets
// false ends without opening its window.
QCoro::Task<bool> askPeriodFirst(ui::Context& ctx);

} // namespace odv::frame
