#include "platform/ui/accessnames.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace odv::ui {

namespace {

// Its name is its own, its value what it shows; the tool's action opens its list.
class DropListAccessible : public QAccessibleWidget {
public:
    explicit DropListAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction()) box()->showPopup();
        else QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// Asked by class name from the most derived class up: the toolkit's own answer for a combo box
// comes only after this one has answered for its own class.
QAccessibleInterface* namedDropLists(const QString& key, QObject* object)
{
    if (key != QLatin1String(NamedDropList::staticMetaObject.className())) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    return box && !box->isEditable() ? new DropListAccessible(box) : nullptr;
}

} // namespace

NamedDropList::NamedDropList(QWidget* parent) : QComboBox(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(namedDropLists);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace odv::ui
