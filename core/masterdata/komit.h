#pragma once
// Partners: one file seen in two roles. The owner of the goods through Komit (BrowseKomitenti,
// UpdateKomit), the delivering partner or buyer through AKomit (BrowseAKomit, UpdateAkomit). Both
// pairs read and write the same rows, so a partner added through either is at once there in both
// roles. The lists are also the owner and deliverer lookups of the forms that name a partner.

#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"

class QLabel;

namespace odv {

// The list of either view: by name with a filter locator, by code with an incremental one, and
// the highlighted partner's tax decision and account under the list.
class PartnerList : public ui::ListWindow {
    Q_OBJECT
public:
    QLabel* taxDecision() const { return m_bpr; }
    QLabel* account() const { return m_racun; }

protected:
    PartnerList(ui::Context& context, const QString& procedureName, const store::TableDeclPtr& view);
    void rowChanged() override;

private:
    QLabel* m_bpr = nullptr;
    QLabel* m_racun = nullptr;
};

// The form of either view: seven fields, all history fields, nothing of its own; what it refuses
// comes from the partner keys and the rules that guard a partner's weighings.
class PartnerForm : public ui::FormWindow {
    Q_OBJECT
protected:
    PartnerForm(ui::Context& context, const QString& procedureName, const store::TableDeclPtr& view,
                const QString& caption, const QString& codePrompt);
};

class BrowseKomitenti : public PartnerList {
    Q_OBJECT
public:
    explicit BrowseKomitenti(ui::Context& context);
};

class BrowseAKomit : public PartnerList {
    Q_OBJECT
public:
    explicit BrowseAKomit(ui::Context& context);
};

class UpdateKomit : public PartnerForm {
    Q_OBJECT
public:
    explicit UpdateKomit(ui::Context& context);
};

class UpdateAkomit : public PartnerForm {
    Q_OBJECT
public:
    explicit UpdateAkomit(ui::Context& context);
};

} // namespace odv
