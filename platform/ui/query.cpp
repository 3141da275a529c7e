#include "platform/ui/query.h"

#include <QComboBox>
#include <QHash>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "platform/errors/errors.h"
#include "platform/ini/inifile.h"
#include "platform/store/fold.h"
#include "platform/types/cp1250.h"
#include "platform/ui/accessnames.h"

namespace odv::ui {

namespace {

QString rtrimmed(QString s)
{
    while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    return s;
}

template <class T>
bool compareBy(QueryCondition::Op op, const T& a, const T& b)
{
    switch (op) {
    case QueryCondition::Equal: return a == b;
    case QueryCondition::NotEqual: return !(a == b);
    case QueryCondition::Less: return a < b;
    case QueryCondition::LessEqual: return a < b || a == b;
    case QueryCondition::Greater: return b < a;
    case QueryCondition::GreaterEqual: return b < a || a == b;
    default: return false;
    }
}

bool meets(const QueryCondition& q, const Column& c)
{
    const FieldRef& f = c.field;
    if (f.isText() || c.picture.kind() == Picture::Kind::String) {
        const QString have = foldCase(rtrimmed(f.text()));
        const QString want = foldCase(rtrimmed(q.value));
        if (q.op == QueryCondition::Contains) return have.contains(want);
        if (q.op == QueryCondition::BeginsWith) return have.startsWith(want);
        // Before and after as the keys and the sorted lists order texts (Š and Ž before Č), not
        // by the characters' numbers.
        if (q.op != QueryCondition::Equal && q.op != QueryCondition::NotEqual)
            return compareBy(q.op, store::foldText(f.text()), store::foldText(q.value));
        return compareBy(q.op, have, want);
    }
    std::optional<Decimal> want;
    const QString typed = q.value.trimmed();
    if (c.picture.kind() == Picture::Kind::Date) {
        if (const auto d = c.picture.parseDate(typed)) want = Decimal::fromInt(*d);
    } else if (c.picture.kind() == Picture::Kind::Time) {
        if (const auto t = c.picture.parseTime(typed)) want = Decimal::fromInt(*t);
    } else {
        want = c.picture.parseNumber(typed);
        if (!want) want = Decimal::parse(typed);
    }
    if (!want) return false;
    const Decimal have = f.number();
    if (q.op == QueryCondition::Contains || q.op == QueryCondition::BeginsWith) {
        // Over what the column shows.
        const QString shown = f.format(c.picture).trimmed();
        return q.op == QueryCondition::Contains ? shown.contains(typed) : shown.startsWith(typed);
    }
    return compareBy(q.op, compare(have, *want), 0);
}

// How a kept query names an item: its field's label with the table's prefix ("AKO:NAZIV"), so
// the same field name in two tables (the owner's and the partner's NAZIV) never clash. Where the
// items hold the same field more than once, the later ones are numbered ("ODV:DOVEZAO#2"); the
// first keeps the plain label, so every text kept before reads back as it did.
QString itemName(const std::vector<Column>& columns, size_t i)
{
    const QString label = columns[i].field.label();
    int earlier = 0;
    for (size_t j = 0; j < i; ++j)
        if (Query::isQueryColumn(columns[j]) && columns[j].field.label() == label) ++earlier;
    return earlier == 0 ? label : QStringLiteral("%1#%2").arg(label).arg(earlier + 1);
}

// The query as the totals' worker tests it (see WorkerFilter): each condition over the worker's
// own record, a looked-up column (Column::lookedUpBy) through its row read from the worker's
// session, once per code. None when a condition's column is neither.
WorkerFilter onWorker(const Query& query, const std::vector<Column>& columns, const store::Table& own)
{
    struct Condition {
        QueryCondition q;
        int field = -1;         // of the list's table, or of the related one
        Picture picture;
        store::TableDeclPtr related;
        QString relatedFile;
        int key = -1;           // the related table's key, its first field set to `code`
        int code = -1;          // the list's field naming the related row
    };
    std::vector<Condition> conditions;
    WorkerFilter w;
    for (const QueryCondition& q : query.conditions()) {
        // As matches() passes over them.
        if (q.column < 0 || q.column >= int(columns.size()) || !Query::isQueryColumn(columns[size_t(q.column)])) continue;
        const Column& c = columns[size_t(q.column)];
        Condition k;
        k.q = q;
        k.field = c.field.field;
        k.picture = c.picture;
        if (c.field.table == &own) {
            w.fields << own.decl().fields[size_t(c.field.field)].label;
        } else if (c.lookupBy.isValid() && c.lookupBy.table == &own && c.lookupKey >= 0) {
            k.related = c.field.table->declPtr();
            k.relatedFile = c.field.table->fileName();
            k.key = c.lookupKey;
            k.code = c.lookupBy.field;
            w.fields << own.decl().fields[size_t(k.code)].label;
        } else {
            return {};
        }
        conditions.push_back(std::move(k));
    }
    w.make = [conditions](store::Session& session, store::Table& t) -> std::function<bool()> {
        struct Test {
            Condition condition;
            Column column;                       // the field on the worker's table
            store::Table* related = nullptr;
            std::shared_ptr<store::TableUse> use;
            QHash<QString, bool> met;            // a related row's answer, by code
        };
        auto tests = std::make_shared<std::vector<Test>>();
        for (const Condition& k : conditions) {
            Test x;
            x.condition = k;
            store::Table* table = &t;
            if (k.related) {
                table = &session.table(k.related);
                if (!k.relatedFile.isEmpty()) table->setFileName(k.relatedFile);
                x.use = std::make_shared<store::TableUse>(*table);
                x.related = table;
            }
            x.column.field = FieldRef(*table, k.field);
            x.column.picture = k.picture;
            tests->push_back(std::move(x));
        }
        return [tests, &t] {
            for (Test& x : *tests) {
                if (!x.related) {
                    if (!meets(x.condition.q, x.column)) return false;
                    continue;
                }
                const QString code = FieldRef(t, x.condition.code).text();
                auto it = x.met.constFind(code);
                if (it == x.met.cend()) {
                    // As readRelated reads it for the list: no such row, a blank one with the code.
                    store::Table& r = *x.related;
                    const FieldRef first(r, r.decl().keys[size_t(x.condition.key)].components.front().field);
                    r.clearBuffer();
                    first.setText(code);
                    if (!r.isOpen() || r.get(x.condition.key) != store::Status::Ok) {
                        r.clearBuffer();
                        first.setText(code);
                    }
                    it = x.met.insert(code, meets(x.condition.q, x.column));
                }
                if (!*it) return false;
            }
            return true;
        };
    };
    return w;
}

QString sectionOf(const QString& name)
{
    return name + QStringLiteral(".Queries");
}

// The query a list applies, kept with the list.
class QueryState : public QObject {
public:
    explicit QueryState(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("odvQueryState")); }
    Query query;
    std::optional<std::vector<Column>> items;
};

QueryState* stateOf(const ListWindow& list)
{
    return list.findChild<QueryState*>(QStringLiteral("odvQueryState"), Qt::FindDirectChildrenOnly);
}

} // namespace

const QStringList& Query::operatorNames()
{
    static const QStringList names{QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("<"),
                                   QStringLiteral("<="), QStringLiteral(">"),  QStringLiteral(">="),
                                   QStringLiteral("Contains"), QStringLiteral("Begins with")};
    return names;
}

bool Query::matches(const std::vector<Column>& columns) const
{
    for (const QueryCondition& q : m_conditions) {
        if (q.column < 0 || q.column >= int(columns.size()) || !isQueryColumn(columns[size_t(q.column)])) continue;
        if (!meets(q, columns[size_t(q.column)])) return false;
    }
    return true;
}

QString Query::toText(const std::vector<Column>& columns) const
{
    QStringList parts;
    for (const QueryCondition& q : m_conditions) {
        if (q.column < 0 || q.column >= int(columns.size())) continue;
        parts << QStringLiteral("%1,%2,%3")
                     .arg(itemName(columns, size_t(q.column)))
                     .arg(int(q.op))
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(q.value)));
    }
    return parts.join(QLatin1Char(';'));
}

Query Query::fromText(const QString& text, const std::vector<Column>& columns, QStringList* notUnderstood)
{
    std::vector<QueryCondition> out;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = part.split(QLatin1Char(','));
        bool ok = false;
        const int op = f.size() == 3 ? f[1].toInt(&ok) : -1;
        bool taken = false;
        if (ok && op >= 0 && op < operatorNames().size()) {
            for (size_t i = 0; i < columns.size(); ++i) {
                if (!isQueryColumn(columns[i]) || itemName(columns, i) != f[0]) continue;
                out.push_back({int(i), QueryCondition::Op(op), QUrl::fromPercentEncoding(f[2].toLatin1())});
                taken = true;
                break;
            }
        }
        if (!taken && notUnderstood) *notUnderstood << part;
    }
    return Query(std::move(out));
}

// ---------------------------------------------------------------------------------------------

QueryWindow::QueryWindow(Context& context, ListWindow& list, const QString& name, const Query& current)
    : ProcedureWindow(context, name + QStringLiteral(".QBE")), m_list(list), m_queryName(name), m_result(current)
{
    setWindowTitle(QStringLiteral("Query"));
    // Over the list, framed at its designed size; Escape cancels it.
    setDialog();
    auto* grid = new QGridLayout;
    const auto& columns = queryItems(list);
    int r = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!Query::isQueryColumn(columns[i])) continue;
        QString header = columns[i].header;
        auto* label = new QLabel(header, this);
        // Heard by its column, not by the operator it shows.
        auto* op = new NamedDropList(this);
        op->addItems(Query::operatorNames());
        auto* value = new QLineEdit(this);
        value->setObjectName(columns[i].field.label());
        label->setBuddy(value);
        // Two columns may share a heading under different groups ("Br." of ULAZ and of IZLAZ):
        // heard with their group.
        const QString heard = columns[i].group.isEmpty() ? header : QStringLiteral("%1 %2").arg(columns[i].group, header);
        op->setAccessibleName(QStringLiteral("%1: uslov").arg(heard));
        value->setAccessibleName(heard);
        grid->addWidget(label, r, 0);
        grid->addWidget(op, r, 1);
        grid->addWidget(value, r, 2);
        m_rows.push_back({int(i), op, value});
        ++r;
    }
    m_name = new QComboBox(this);
    m_name->setEditable(true);
    m_name->addItems(keptNames());
    m_name->setCurrentText(QString());
    // The box's entry is what a screen reader meets: it carries the box's name.
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->lineEdit()->setAccessibleName(QStringLiteral("Name"));
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_load = new QPushButton(QStringLiteral("&Load"), this);
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_clear = new QPushButton(QStringLiteral("C&lear"), this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    for (QPushButton* b : {m_save, m_load, m_ok, m_clear, m_cancel}) b->setAutoDefault(false);
    m_ok->setDefault(true);

    auto* kept = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Name"), this);
    nameLabel->setBuddy(m_name);
    kept->addWidget(nameLabel);
    kept->addWidget(m_name, 1);
    kept->addWidget(m_save);
    kept->addWidget(m_load);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(kept);
    layout->addLayout(buttons);
    show(current);

    connect(m_save, &QPushButton::clicked, this, [this] { saveQuery(); });
    connect(m_load, &QPushButton::clicked, this, [this] { loadQuery(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { show(Query()); });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_result = entered();
        if (accepted) accepted(m_result);
        finish(RequestCompleted);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(RequestCancelled); });
}

QLineEdit* QueryWindow::valueEntry(int column) const
{
    for (const Row& r : m_rows)
        if (r.column == column) return r.value;
    return nullptr;
}

QComboBox* QueryWindow::operatorBox(int column) const
{
    for (const Row& r : m_rows)
        if (r.column == column) return r.op;
    return nullptr;
}

Query QueryWindow::entered() const
{
    std::vector<QueryCondition> out;
    for (const Row& r : m_rows) {
        // An empty value sets no condition.
        if (r.value->text().trimmed().isEmpty()) continue;
        out.push_back({r.column, QueryCondition::Op(std::max(r.op->currentIndex(), 0)), r.value->text()});
    }
    return Query(std::move(out));
}

void QueryWindow::show(const Query& q)
{
    for (const Row& r : m_rows) {
        r.op->setCurrentIndex(0);
        r.value->clear();
    }
    for (const QueryCondition& c : q.conditions()) {
        if (QComboBox* op = operatorBox(c.column)) op->setCurrentIndex(int(c.op));
        if (QLineEdit* v = valueEntry(c.column)) v->setText(c.value);
    }
}

QString QueryWindow::section() const
{
    return sectionOf(m_queryName);
}

QStringList QueryWindow::keptNames() const
{
    IniFile* ini = environment().ini;
    return ini ? ini->keys(section()) : QStringList();
}

bool QueryWindow::saveQuery()
{
    const QString name = m_name->currentText().trimmed();
    IniFile* ini = environment().ini;
    // The name is a key of the INI file: it cannot hold what ends or opens a key or a section.
    if (name.isEmpty() || !ini || name.contains(QLatin1Char('=')) || name.contains(QLatin1Char('[')) ||
        name.contains(QLatin1Char(']')) || name.contains(QLatin1Char(';')))
        return false;
    ini->setValue(section(), name, entered().toText(queryItems(m_list)));
    if (m_name->findText(name) < 0) m_name->addItem(name);
    return true;
}

bool QueryWindow::loadQuery()
{
    const QString name = m_name->currentText().trimmed();
    IniFile* ini = environment().ini;
    if (name.isEmpty() || !ini || !ini->contains(section(), name)) return false;
    QStringList notUnderstood;
    const Query kept = Query::fromText(ini->value(section(), name), queryItems(m_list), &notUnderstood);
    if (!notUnderstood.isEmpty()) {
        // Part of a query filters less than the operator asked for: none of it is taken.
        show(Query());
        ErrorManager::instance().message(QStringLiteral("Upit"),
                                         QStringLiteral("Sačuvani upit \"%1\" nije razumljiv (%2) i nije učitan: "
                                                        "lista se po njemu ne filtrira.")
                                             .arg(name, notUnderstood.join(QStringLiteral("; "))));
        return false;
    }
    show(kept);
    return true;
}

// ---------------------------------------------------------------------------------------------

Query currentQuery(const ListWindow& list)
{
    const QueryState* s = stateOf(list);
    return s ? s->query : Query();
}

void applyQuery(ListWindow& list, const Query& query)
{
    QueryState* s = stateOf(list);
    if (!s) s = new QueryState(&list);
    s->query = query;
    if (query.isEmpty()) {
        list.clearFilter(QStringLiteral("query"));
    } else {
        ListWindow* l = &list;
        list.setFilter(QStringLiteral("query"), [l, s] { return s->query.matches(queryItems(*l)); },
                       onWorker(query, queryItems(list), list.table()));
    }
    list.refresh();
}

void setQueryItems(ListWindow& list, std::vector<Column> items)
{
    QueryState* s = stateOf(list);
    if (!s) s = new QueryState(&list);
    s->items = std::move(items);
}

const std::vector<Column>& queryItems(const ListWindow& list)
{
    const QueryState* s = stateOf(list);
    return s && s->items ? *s->items : list.columns();
}

QPushButton* addQueryButton(ListWindow& list, const QString& name)
{
    ListWindow* l = &list;
    return list.addButton(QStringLiteral("&Query"), [l, name]() -> QCoro::Task<> {
        QPointer<ListWindow> guard(l);
        auto* w = new QueryWindow(l->context(), *l, name, currentQuery(*l));
        // The window deletes itself when it has ended: its query is handed over before it goes.
        auto answer = std::make_shared<std::optional<Query>>();
        w->accepted = [answer](const Query& q) { *answer = q; };
        const uint8_t r = co_await l->context().call(w, NoRequest);
        if (!guard || r != RequestCompleted || !*answer) co_return;
        applyQuery(*l, **answer);
    });
}

} // namespace odv::ui
