#pragma once
// The reporting period dialog "UNESI PERIOD ZA PREGLED" and the helper every period-bound
// procedure starts with.
//
// The two fields show OdDatuma and DoDatuma (@d5). "&OK" takes what the fields hold into the two
// dates and ends with response 1. "&Cancel" and the close box end with response 2 and leave the
// period exactly as it was, whatever was typed. No check relates the two dates: a start after the
// end is taken as typed.

#include <QCoro/QCoroTask>

#include "platform/types/datetime.h"
#include "platform/ui/window.h"

class QLineEdit;
class QPushButton;

namespace odv::frame {

class UnosPerioda : public ui::ProcedureWindow {
    Q_OBJECT
public:
    explicit UnosPerioda(ui::Context& c);

    QLineEdit* fromField() const { return m_from; }
    QLineEdit* toField() const { return m_to; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    // A field the operator leaves: a date it holds is kept for OK; anything else shows the date
    // it held before again.
    void acceptField(QLineEdit* field, DayNumber& value);
    void ok();

    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    DayNumber m_fromValue = 0;
    DayNumber m_toValue = 0;
};

// Asks for the period first: calls UnosPerioda in the context and returns whether the operator
// confirmed it; then the context's request and response are reset to 0. A procedure that gets
// false ends without opening its window.
QCoro::Task<bool> askPeriodFirst(ui::Context& ctx);

} // namespace odv::frame
