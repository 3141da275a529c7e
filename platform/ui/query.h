#pragma once
// Query by example over a list's columns: a condition per column (an operator and a value typed
// through the column's picture), all of which a row must meet; texts compare with letter case
// ignored, and before or after in the order the list's keys give them. The list takes the query
// as one of its filters, so the rows and the totals follow it.
// Queries can be kept under a name and loaded again; they live in "Odvage.INI" in the section
// "<name>.Queries", one key per kept query.
//
//   addQueryButton(list, "VidiNalog");   // a "&Query" button under the list

#include <QCoro/QCoroTask>
#include <functional>
#include <vector>

#include "platform/ui/listwindow.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace odv::ui {

struct QueryCondition {
    enum Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Contains, BeginsWith };
    int column = -1;  // index into the list's columns
    Op op = Equal;
    QString value;    // as typed, through the column's picture
};

class Query {
public:
    // The operators as the query window offers them, in the order of Op.
    static const QStringList& operatorNames();
    // Columns that can carry a condition: those bound to a field of a table.
    static bool isQueryColumn(const Column& c) { return c.field.isValid() && !c.text; }

    Query() = default;
    explicit Query(std::vector<QueryCondition> conditions) : m_conditions(std::move(conditions)) {}
    const std::vector<QueryCondition>& conditions() const { return m_conditions; }
    bool isEmpty() const { return m_conditions.empty(); }

    // Whether the row standing in the buffers meets every condition. A value that is not one of
    // the column's picture matches nothing.
    bool matches(const std::vector<Column>& columns) const;

    // Kept form (by the field's label with its table's prefix, so a change in column order keeps
    // the query; a field the items hold twice is numbered after its first), and back; conditions
    // that do not read back (a hand-edited text, a field the list no longer offers, an unknown
    // operator) are left out and, when `notUnderstood` is given, listed there as written.
    QString toText(const std::vector<Column>& columns) const;
    static Query fromText(const QString& text, const std::vector<Column>& columns, QStringList* notUnderstood = nullptr);

private:
    std::vector<QueryCondition> m_conditions;
};

// The query window: a row per query column (header, operator, value), a name to keep the query
// under or to load a kept one, and "&OK", "C&lear", "&Cancel". Answers 1 with the query in
// query(), or 2 leaving the list's query as it was.
class QueryWindow : public ProcedureWindow {
    Q_OBJECT
public:
    QueryWindow(Context& context, ListWindow& list, const QString& name, const Query& current);

    Query query() const { return m_result; }
    // Called with the entered query when "&OK" ends the window.
    std::function<void(const Query&)> accepted;
    QLineEdit* valueEntry(int column) const;
    QComboBox* operatorBox(int column) const;
    QComboBox* nameBox() const { return m_name; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* loadButton() const { return m_load; }

    // Keeps the entered query under the name in the name box; false for an empty name.
    bool saveQuery();
    // Shows the query kept under the name in the name box; false when there is none. A kept
    // query that does not read back whole is not shown in part: the operator is told, and the
    // window shows no condition, so that the list is never taken for filtered by it.
    bool loadQuery();
    QStringList keptNames() const;

private:
    Query entered() const;
    void show(const Query& q);
    QString section() const;

    struct Row {
        int column;
        QComboBox* op;
        QLineEdit* value;
    };
    ListWindow& m_list;
    QString m_queryName;
    std::vector<Row> m_rows;
    QComboBox* m_name = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_load = nullptr;
    Query m_result;
};

// A "&Query" button under the list that opens the query window and applies what it answers.
QPushButton* addQueryButton(ListWindow& list, const QString& name);
// The query the list applies now (empty when none).
Query currentQuery(const ListWindow& list);
// Applies a query to the list (its filter "query") and refreshes it.
void applyQuery(ListWindow& list, const Query& query);
// The items a list's query is asked over: by default the list's columns; a list may offer its own
// (fields it does not show among them). Set before the first query is applied.
void setQueryItems(ListWindow& list, std::vector<Column> items);
const std::vector<Column>& queryItems(const ListWindow& list);

} // namespace odv::ui
