/*
 * Binds plain record structs to table declarations through member pointers, then joins the
 * declarations into a dictionary of relations and a lookup check. Each declaration is built on the
 * first call and handed out again afterwards, so a test that opens a table and the dictionary that
 * relates it share one declaration. The dictionary refers to fields and keys by position, which
 * ties it to the order of the builder calls.
 */
#pragma once
// Small tables for the table-layer tests: a parent with a code and a name, a child that refers to
// it, and a numbered table.

#include <QTemporaryDir>

#include "platform/store/store.h"

namespace fx {

struct Parent {
    QString CODE;
    QString NAME;
    odv::Decimal QTY;
};

struct Child {
    int32_t NO = 0;
    QString PCODE;
    QString OTHER;
    double AMOUNT = 0;
    int16_t KIND = 0;
};

struct Ranked {
    QString GROUP;
    double BAL = 0;
    QString NAME;
};

inline odv::store::TableDeclPtr parentDecl()
{
    using namespace odv::store;
    // A function-local static, so repeated calls return the same pointer. Keys are numbered in the
    // order they are added: callers that pass key 0 mean ByCode.
    static TableDeclPtr d = TableBuilder<Parent>("Parent", "PAR", "PARENT")
                                .string("CODE", &Parent::CODE, 5)
                                .string("NAME", &Parent::NAME, 25)
                                .decimal("QTY", &Parent::QTY, 3, 2)
                                .key("ByCode", {"CODE"}, KeyKind::Primary)
                                .key("ByName", {"NAME"}, KeyKind::Duplicates)
                                .build();
    return d;
}

// A second view of the parent's file, as the partner file is seen in two roles.
inline odv::store::TableDeclPtr parentViewDecl()
{
    using namespace odv::store;
    // Names the same PARENT file as parentDecl() under another table name, so fields and keys must
    // stay in step with that declaration.
    static TableDeclPtr d = TableBuilder<Parent>("ParentView", "PAV", "PARENT")
                                .string("CODE", &Parent::CODE, 5)
                                .string("NAME", &Parent::NAME, 25)
                                .decimal("QTY", &Parent::QTY, 3, 2)
                                .key("ByCode", {"CODE"}, KeyKind::Primary)
                                .key("ByName", {"NAME"}, KeyKind::Duplicates)
                                .build();
    return d;
}

inline odv::store::TableDeclPtr childDecl()
{
    using namespace odv::store;
    // Order matters here: makeDictionary() counts PCODE as field 1 and OTHER as field 2, ByParent
    // as key 1 and ByOther as key 2. Both code fields are 5 long, like the parent's CODE they are
    // matched with.
    static TableDeclPtr d = TableBuilder<Child>("Child", "CHI", "CHILD")
                                .longField("NO", &Child::NO)
                                .string("PCODE", &Child::PCODE, 5)
                                .string("OTHER", &Child::OTHER, 5)
                                .real("AMOUNT", &Child::AMOUNT)
                                .shortField("KIND", &Child::KIND)
                                .key("ByNo", {"NO"}, KeyKind::Primary, true)
                                .key("ByParent", {"PCODE", "NO"}, KeyKind::Duplicates)
                                .key("ByOther", {"OTHER"}, KeyKind::Duplicates)
                                .build();
    return d;
}

inline odv::store::TableDeclPtr rankedDecl()
{
    using namespace odv::store;
    static TableDeclPtr d = TableBuilder<Ranked>("Ranked", "RNK", "RANKED")
                                .string("GROUP", &Ranked::GROUP, 7)
                                .real("BAL", &Ranked::BAL)
                                .string("NAME", &Ranked::NAME, 10)
                                .key("ByBal", {"GROUP", "-BAL"}, KeyKind::Duplicates)
                                .key("ByName", {"NAME"}, KeyKind::Unique)
                                .build();
    return d;
}

// Parent -> Child on PCODE: restrict on delete; `changeRule` on change.
// Parent view -> Child on OTHER: restrict both ways.
// Child.PCODE must be found in Parent.
inline odv::store::Dictionary makeDictionary(odv::store::Rule changeRule)
{
    using namespace odv::store;
    // A fresh dictionary per call, so tests can pass different change rules while the table
    // declarations stay shared.
    Dictionary d;
    d.addTable(parentDecl());
    d.addTable(parentViewDecl());
    d.addTable(childDecl());
    d.addTable(rankedDecl());
    Relation r;
    r.parent = parentDecl();
    r.child = childDecl();
    r.childKey = 1;
    // Pairs parent field 0 (CODE) with child field 1 (PCODE), the leading part of key 1; NO
    // follows it there, so one parent's children lie together, in NO order.
    r.links = {{0, 1}};
    r.onChange = changeRule;
    r.onDelete = Rule::Restrict;
    d.addRelation(r);
    Relation v;
    v.parent = parentViewDecl();
    v.child = childDecl();
    v.childKey = 2;
    // CODE again, now paired with child field 2 (OTHER), which key 2 holds alone.
    v.links = {{0, 2}};
    v.onChange = Rule::Restrict;
    v.onDelete = Rule::Restrict;
    d.addRelation(v);
    FieldCheck c;
    c.table = childDecl();
    c.fieldNo = 2;
    // Here the child's field comes first: PCODE (1) is matched with CODE (0), the field of lookup
    // key 0.
    c.links = {{1, 0}};
    c.lookup = parentDecl();
    c.lookupKey = 0;
    c.fieldText = QStringLiteral("CHI:PCode");
    c.messageText = QStringLiteral("Parent");
    d.addCheck(c);
    return d;
}

} // namespace fx
