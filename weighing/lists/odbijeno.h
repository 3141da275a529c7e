#pragma once
// BrowseOdbijeno, "ODBIJENA ROBA": the loads the operator turned away (weighings with status 1),
// with the comment that says why. Read-only: no form and no printing; a rejected load is changed
// or printed from the weighing lists, which show it too. Outbound rows are red.

#include "platform/ui/listwindow.h"

class QLabel;

namespace odv::weighing {

class BrowseOdbijeno : public ui::ListWindow {
    Q_OBJECT
public:
    explicit BrowseOdbijeno(ui::Context& context);

    // The displays under the list: the delivering partner and the time of the highlighted row.
    QLabel* delivererDisplay() const { return m_predao; }
    QLabel* timeDisplay() const { return m_vreme; }

protected:
    bool filterRow() override;
    // What filterRow tests: a sort's pass by a looked-up column reads it alone.
    QStringList totalsFields() const override { return {QStringLiteral("STATUS")}; }
    void prepareRow() override;
    ui::RowStyle rowStyle() override;
    void rowChanged() override;

private:
    QLabel* m_predao = nullptr;
    QLabel* m_vreme = nullptr;
};

} // namespace odv::weighing
