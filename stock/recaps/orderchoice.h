#pragma once
// "Select the Order": the small window a drying recap report opens before it reads its rows.
// It lists the orders the report can print in, the first one highlighted. "&OK", Enter or a
// double click on an item take the highlighted order; "&Cancel", Esc and the close box take
// none, and the report then ends without opening or printing anything.

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>

#include "platform/ui/window.h"

class QListWidget;
class QPushButton;

namespace odv::stock {

class IzborRedosleda : public ui::ProcedureWindow {
    Q_OBJECT
public:
    // `chosen` receives the text of the accepted item (the window deletes itself when it ends).
    IzborRedosleda(ui::Context& context, const QString& items, std::shared_ptr<QString> chosen);

    QListWidget* list() const { return m_list; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void accept();

    std::shared_ptr<QString> m_chosen;
    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Calls the window in the context with the items of `items` (separated by "|"); the chosen text,
// or nothing when the operator cancelled.
QCoro::Task<std::optional<QString>> chooseOrder(ui::Context& context, QString items);

} // namespace odv::stock
