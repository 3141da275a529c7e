// The list window's locators: what typing on the list does in the active order (a search text,
// one character, a date, or a filter the rows must contain), the locator entry a tab may show,
// and the filters a row must pass.

#include <algorithm>

#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include "platform/ui/listwindow.h"

namespace odv::ui {

void ListWindow::addLocatorEntries(int charWidth)
{
    for (size_t i = 0; i < m_orders.size(); ++i) {
        SortOrder& o = m_orders[i];
        if (!o.locatorEntry) continue;
        auto* e = new QLineEdit(o.page);
        e->setObjectName(QStringLiteral("locator%1").arg(i + 1));
        // No label stands beside it: a screen reader names it by the tab it searches ("&1) Sifra").
        QString tab = o.tab;
        tab.remove(QRegularExpression(QStringLiteral("^&?\\d+\\)\\s*"))).remove(QLatin1Char('&'));
        e->setAccessibleName(QStringLiteral("Traži: %1").arg(tab.trimmed()));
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
    if (a.locator == Locator::Date) {
        const auto day = typedDay(m_locatorText, m_dateBase);
        if (!day) return;
        f.setNumber(anchor.get(), Decimal::fromInt(*day));
    } else if (f.isText()) {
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
    totalsStale();
    m_model->loadFirst();
    afterFill();
}

bool ListWindow::acceptRow()
{
    if (!filterRow()) return false;
    if (!m_filters.empty()) {
        if (const RowTests& t = rowTests(); t.all) {
            // Each filter's own test reads what it needs, a related row once per code.
            for (const auto& test : t.tests)
                if (!test()) return false;
        } else {
            // Filters added at run time (a query) may test the columns of the joined tables: the
            // row's related records are read first.
            prepareRow();
            for (const auto& [id, f] : m_filters)
                if (f && !f()) return false;
        }
    }
    const ActiveOrder a = activeOrder();
    if (a.locator == Locator::Filter && !m_locatorText.isEmpty() && a.locatorField >= 0) {
        const FieldRef f(m_table, a.locatorField);
        if (!foldCase(f.text()).contains(foldCase(m_locatorText))) return false;
    }
    return true;
}

ListWindow::RowTests& ListWindow::rowTests()
{
    if (m_rowTests.made) return m_rowTests;
    m_rowTests = RowTests{};
    m_rowTests.made = true;
    m_rowTests.all = true;
    for (const auto& [id, f] : m_filters) {
        const auto w = m_workerFilters.find(id);
        if (w == m_workerFilters.end() || !w->second) {
            m_rowTests.all = false;
            m_rowTests.tests.clear();
            m_rowTests.fields.clear();
            break;
        }
        m_rowTests.tests.push_back(w->second.make(m_table.session(), m_table));
        m_rowTests.fields << w->second.fields;
    }
    return m_rowTests;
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
    if (mods == Qt::NoModifier && !t.isEmpty() && t.at(0).isPrint()) {
        // An order without a locator (descending by a column) finds nothing: the key is not
        // handed on to the view's own search, which moved the highlight among the page's rows.
        switch (a.locator) {
        case Locator::Step: m_locatorText = t.left(1); locateText(); break;
        case Locator::Incremental: m_locatorText += t; locateText(); break;
        case Locator::Filter: m_locatorText += t; applyFilterLocator(); break;
        case Locator::None:
        case Locator::Date: break;   // typed in dateKey
        }
        return true;
    }
    return false;
}

bool ListWindow::dateKey(QKeyEvent* e, const ActiveOrder& a)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const QString t = e->text();
    if (mods == Qt::NoModifier && e->key() == Qt::Key_Backspace) {
        if (m_locatorText.isEmpty()) return true;
        m_locatorText.chop(1);
        if (!m_locatorText.isEmpty()) locateText();
        return true;
    }
    if (mods == Qt::NoModifier && t.size() == 1 && t.at(0).isPrint()) {
        const QChar c = t.at(0);
        const bool part = c.isDigit() || QStringLiteral("./-,").contains(c);
        // A date has no letters or blanks: they are not typed into it.
        if (!part || m_locatorText.size() >= 10) return true;
        if (m_locatorText.isEmpty()) {
            const PageRow* row = m_model->currentRow();
            m_dateBase = row ? DayNumber(FieldRef(m_table, a.locatorField).number(row->record.get()).toInt64Truncated()) : 0;
        }
        m_locatorText += c;
        locateText();
        return true;
    }
    // Any other key (a move, Enter, Escape) ends the typing and does what it does.
    m_locatorText.clear();
    if (QLineEdit* le = locatorEntry()) le->clear();
    return false;
}

std::optional<DayNumber> typedDay(const QString& typed, DayNumber base)
{
    static const QRegularExpression separators(QStringLiteral("[./\\-, ]"));
    QStringList parts;
    if (typed.contains(separators)) {
        parts = typed.split(separators);
        // A separator just typed closes its part; empty parts elsewhere name nothing.
        if (parts.size() > 1 && parts.back().isEmpty()) parts.removeLast();
    } else {
        // Digits alone, as "d5" shows them without separators: ddmmyy or ddmmyyyy.
        for (int at = 0; at < typed.size() && parts.size() < 3; at += 2)
            parts << (parts.size() == 2 ? typed.mid(at) : typed.mid(at, 2));
    }
    if (parts.isEmpty() || parts.size() > 3) return std::nullopt;
    for (const QString& p : parts)
        if (p.isEmpty() || p.size() > 4) return std::nullopt;
    const QDate from = base > 0 ? dateOf(base) : QDate::currentDate();
    const int day = parts[0].toInt();
    const int month = parts.size() > 1 ? parts[1].toInt() : from.month();
    int year = from.year();
    if (parts.size() > 2) {
        const QString& y = parts[2];
        if (y.size() == 2) year = y.toInt() < Picture::TwoDigitYearPivot ? 2000 + y.toInt() : 1900 + y.toInt();
        else if (y.size() == 4) year = y.toInt();
        else return std::nullopt;
    }
    if (parts[0].size() > 2 || (parts.size() > 1 && parts[1].size() > 2)) return std::nullopt;
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1801) return std::nullopt;
    // A day past the month's end (31 April) is the first day after it, as "at or after" reads.
    const DayNumber first = dayNumber(year, month, 1);
    if (first <= 0) return std::nullopt;
    return first + day - 1;
}

} // namespace odv::ui
