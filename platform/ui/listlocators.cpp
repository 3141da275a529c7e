// The list window's locators: what typing on the list does in the active order (a search text,
// one character, or a filter the rows must contain), the locator entry a tab may show, and the
// filters a row must pass.

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/ui/listwindow.h"

namespace odv::ui {

void ListWindow::addLocatorEntries(int charWidth)
{
    for (size_t i = 0; i < m_orders.size(); ++i) {
        SortOrder& o = m_orders[i];
        if (!o.locatorEntry) continue;
        auto* e = new QLineEdit(o.page);
        e->setObjectName(QStringLiteral("locator%1").arg(i + 1));
        const int f = o.locatorField >= 0 ? o.locatorField
                                         : m_table.decl().keys[size_t(o.key)].components[size_t(std::min(
                                               o.range, int(m_table.decl().keys[size_t(o.key)].components.size()) - 1))].field;
        const store::FieldDecl& fd = m_table.decl().fields[size_t(f)];
        if (fd.isText()) e->setMaxLength(fd.maxChars());
        e->setMaximumWidth(charWidth * (fd.isText() ? fd.maxChars() : 12) + 16);
        e->setReadOnly(o.locator != Locator::Filter);
        e->setFocusPolicy(o.locator == Locator::Filter ? Qt::StrongFocus : Qt::NoFocus);
        static_cast<QHBoxLayout*>(o.page->layout())->addWidget(e);
        static_cast<QHBoxLayout*>(o.page->layout())->addStretch(1);
        m_locatorEntries[int(i)] = e;
        connect(e, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            if (int(i) != m_tab) return;
            m_locatorText = t;
            m_model->newAction();
            applyFilterLocator();
        });
    }
}

QLineEdit* ListWindow::locatorEntry() const
{
    if (m_sortColumn >= 0) return nullptr;
    auto it = m_locatorEntries.find(m_tab);
    return it == m_locatorEntries.end() ? nullptr : it->second;
}

void ListWindow::setLocatorText(const QString& text)
{
    m_locatorText = text;
    if (QLineEdit* e = locatorEntry()) e->setText(text);
    if (activeOrder().locator == Locator::Filter) applyFilterLocator();
    else locateText();
}

void ListWindow::locateText()
{
    const ActiveOrder a = activeOrder();
    if (a.locatorField < 0 || a.locator == Locator::None || a.locator == Locator::Filter) return;
    if (QLineEdit* e = locatorEntry()) e->setText(m_locatorText);
    // A record at the typed value: the range's values first, nothing after the located field.
    const store::TableDecl& d = m_table.decl();
    std::shared_ptr<void> anchor(d.create(), [decl = m_table.declPtr()](void* p) { decl->destroy(p); });
    if (a.range > 0 && m_model->rangeValues()) {
        const auto& comps = d.keys[size_t(a.key)].components;
        for (int i = 0; i < a.range && i < int(comps.size()); ++i)
            FieldRef(m_table, comps[size_t(i)].field).copy(anchor.get(), m_model->rangeValues().get());
    }
    const FieldRef f(m_table, a.locatorField);
    if (f.isText()) {
        f.setText(anchor.get(), m_locatorText);
    } else {
        const auto v = Decimal::parse(m_locatorText.trimmed());
        if (!v) return;
        f.setNumber(anchor.get(), *v);
    }
    m_model->locate(anchor, 0, 0);
}

void ListWindow::applyFilterLocator()
{
    if (QLineEdit* e = locatorEntry(); e && e->text() != m_locatorText) e->setText(m_locatorText);
    // A sort by values holds the rows that passed when it was read: a changed filter text may let
    // others through, so the values are read again.
    if (m_model->hasValueOrder()) m_model->rowsChanged();
    m_model->loadFirst();
    afterFill();
}

bool ListWindow::acceptRow()
{
    if (!filterRow()) return false;
    if (!m_filters.empty()) {
        // Filters added at run time (a query) may test the columns of the joined tables: the
        // row's related records are read first.
        prepareRow();
        for (const auto& [id, f] : m_filters)
            if (f && !f()) return false;
    }
    const ActiveOrder a = activeOrder();
    if (a.locator == Locator::Filter && !m_locatorText.isEmpty() && a.locatorField >= 0) {
        const FieldRef f(m_table, a.locatorField);
        if (!foldCase(f.text()).contains(foldCase(m_locatorText))) return false;
    }
    return true;
}

bool ListWindow::locatorKey(QKeyEvent* e, const ActiveOrder& a)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (e->key() == Qt::Key_Backspace && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        if (a.locator == Locator::Incremental || a.locator == Locator::Filter) {
            if (!m_locatorText.isEmpty()) {
                m_locatorText.chop(1);
                if (a.locator == Locator::Filter) applyFilterLocator();
                else locateText();
            }
        }
        return true;
    }
    const QString t = e->text();
    if (mods == Qt::NoModifier && !t.isEmpty() && t.at(0).isPrint() && a.locator != Locator::None) {
        switch (a.locator) {
        case Locator::Step: m_locatorText = t.left(1); locateText(); break;
        case Locator::Incremental: m_locatorText += t; locateText(); break;
        case Locator::Filter: m_locatorText += t; applyFilterLocator(); break;
        case Locator::None: break;
        }
        return true;
    }
    return false;
}

} // namespace odv::ui
