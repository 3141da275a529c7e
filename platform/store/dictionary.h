#pragma once
// The rules between tables: which fields must be found in which table, and what happens to the
// child rows when a parent's linking fields change or the parent is deleted.

#include <vector>
#include <QString>

#include "platform/store/decl.h"

namespace odv::store {

enum class Rule : uint8_t { None, Restrict, Cascade };

struct Relation {
    TableDeclPtr parent;
    TableDeclPtr child;
    int childKey = -1;                           // key of the child that holds the linking fields
    std::vector<std::pair<int, int>> links;      // (parent field, child field)
    Rule onChange = Rule::None;
    Rule onDelete = Rule::None;
};

// A field (or fields) of `table` that must be found in `lookup` by `lookupKey`.
struct FieldCheck {
    TableDeclPtr table;
    int fieldNo = 0;                              // the checked field, counted from 1 as forms name it
    std::vector<std::pair<int, int>> links;      // (table field, lookup field), in key order
    TableDeclPtr lookup;
    int lookupKey = -1;
    QString fieldText;                            // %Field of message 18
    QString messageText;                          // %Message of message 18
};

class Dictionary {
public:
    void addTable(TableDeclPtr t) { m_tables.push_back(std::move(t)); }
    void addRelation(Relation r) { m_relations.push_back(std::move(r)); }
    void addCheck(FieldCheck c) { m_checks.push_back(std::move(c)); }

    const std::vector<TableDeclPtr>& tables() const { return m_tables; }
    const std::vector<Relation>& relations() const { return m_relations; }
    const std::vector<FieldCheck>& checks() const { return m_checks; }

    // Checks of a table in field order.
    std::vector<const FieldCheck*> checksOf(const TableDecl& t) const;
    const FieldCheck* check(const TableDecl& t, int fieldNo) const;
    // Relations in which the table, or another declaration of the same file (a second view of
    // one file), is the parent: a row of that file is guarded in every role it plays.
    std::vector<const Relation*> asParent(const TableDecl& t) const;
    // Declarations that share the file of `t` (t itself included).
    std::vector<const TableDecl*> views(const TableDecl& t) const;

private:
    std::vector<TableDeclPtr> m_tables;
    std::vector<Relation> m_relations;
    std::vector<FieldCheck> m_checks;
};

} // namespace odv::store
