/*
 * Links a form field to records in another table. Linked values are copied into that table's
 * buffer to seed a lookup by key or a selection list, and a completed selection is copied back to
 * the form. Accepting the field tries the key first, while the button goes straight to the list.
 * Both suspend while the list runs, so they recheck the form before using members again.
 */
#include "platform/ui/lookup.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace odv::ui {

// After a failed get the buffer is cleared and the key set again, so setKey may run twice and must
// be repeatable.
void readRelated(Context& context, const store::TableDeclPtr& decl, int key, const std::function<void(store::Table&)>& setKey)
{
    store::Table& t = context.table(decl);
    if (!t.isOpen()) return;
    t.clearBuffer();
    setKey(t);
    if (t.get(key) != store::Status::Ok) {
        t.clearBuffer();
        setKey(t);
    }
}

void readRelated(Context& context, const store::TableDeclPtr& decl, int key, const QString& field, const QString& code)
{
    readRelated(context, decl, key, [&](store::Table& t) { FieldRef(t, field).setText(code); });
}

// The delegated constructor runs first, so m_listTable is ready here. Fields pair by position and
// extras are dropped: three listFields with one entry in more give two links.
Lookup::Lookup(FormWindow& form, Binding& field, const store::TableDeclPtr& listTable, int key,
               const QStringList& listFields, ListFactory list, const std::vector<FieldRef>& more)
    : Lookup(form, field, listTable, key, std::vector<Link>{}, std::move(list))
{
    std::vector<FieldRef> mine{field.field()};
    mine.insert(mine.end(), more.begin(), more.end());
    for (int i = 0; i < listFields.size() && i < int(mine.size()); ++i)
        m_links.push_back({mine[size_t(i)], FieldRef(m_listTable, listFields[i])});
}

Lookup::Lookup(FormWindow& form, Binding& field, const store::TableDeclPtr& listTable, int key, std::vector<Link> links,
               ListFactory list)
    : QObject(&form), m_form(form), m_field(field), m_listTable(form.context().table(listTable)), m_key(key),
      m_links(std::move(links)), m_list(std::move(list))
{
    form.useTable(listTable);
    field.onAccept([this] { return accept(); });
}

void Lookup::toList()
{
    for (const auto& l : m_links) copyValue(l.theirs, l.mine);
}

void Lookup::fromList()
{
    for (const auto& l : m_links) copyValue(l.mine, l.theirs);
}

QCoro::Task<bool> Lookup::accept()
{
    toList();
    if (m_listTable.get(m_key) == store::Status::Ok) co_return true;
    // This pointer lives in the coroutine frame, so it stays readable even if the form is
    // destroyed during the wait.
    QPointer<FormWindow> form(&m_form);
    const uint8_t r = co_await m_form.context().call(m_list(m_form.context()), SelectRecord);
    if (!form || form->isFinished()) co_return false;
    if (r != RequestCompleted) co_return false;
    fromList();
    m_field.load();
    co_return true;
}

QCoro::Task<bool> Lookup::choose()
{
    if (m_form.isBusy() || m_form.isFinished() || m_form.isViewMode()) co_return false;
    QPointer<FormWindow> form(&m_form);
    // Typed text must reach the fields before toList copies them.
    m_form.storeControls();
    toList();
    const uint8_t r = co_await m_form.context().call(m_list(m_form.context()), SelectRecord);
    if (!form || form->isFinished()) co_return false;
    if (r == RequestCompleted) fromList();
    m_form.refreshControls();
    co_return r == RequestCompleted;
}

QPushButton* Lookup::addButton(const QString& text)
{
    auto* b = new QPushButton(text, m_field.widget()->parentWidget());
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    // Every such button shows the same "...": a screen reader names it by its field's prompt.
    const QString field = m_field.promptName();
    b->setAccessibleName(QStringLiteral("Izbor: %1").arg(field.isEmpty() ? m_field.field().label() : field));
    m_field.row()->insertWidget(1, b);
    connect(b, &QPushButton::clicked, this, [this]() -> void {
        // The lambda captures nothing: a parameter is copied into the coroutine frame, whereas
        // captures would die with the temporary lambda at the first suspension.
        [](Lookup* self) -> QCoro::Task<> {
            QPointer<Lookup> guard(self);
            const bool ok = co_await self->choose();
            if (guard && self->chosen) self->chosen(ok);
        }(this);
    });
    return b;
}

} // namespace odv::ui
