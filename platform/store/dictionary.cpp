/*
 * Answers lookups over the registered checks, relations and tables. Checks belong to one
 * declaration object, while relations and views go by file, so several declarations of the same
 * file share them. Results point at the stored entries, not at copies.
 */
#include "platform/store/dictionary.h"

#include "platform/types/cp1250.h"

namespace odv::store {

namespace {
bool sameFile(const TableDecl& a, const TableDecl& b)
{
    if (&a == &b) return true;
    // Without a fixed name there is nothing to compare; otherwise two work tables of one driver
    // would pass as the same file.
    if (a.fileName.isEmpty() || b.fileName.isEmpty()) return false;
    return a.driver == b.driver && a.fileName.compare(b.fileName, Qt::CaseInsensitive) == 0;
}
} // namespace

std::vector<const FieldCheck*> Dictionary::checksOf(const TableDecl& t) const
{
    std::vector<const FieldCheck*> out;
    for (const auto& c : m_checks)
        if (c.table.get() == &t) out.push_back(&c);
    std::sort(out.begin(), out.end(), [](const FieldCheck* a, const FieldCheck* b) { return a->fieldNo < b->fieldNo; });
    return out;
}

const FieldCheck* Dictionary::check(const TableDecl& t, int fieldNo) const
{
    for (const auto& c : m_checks)
        if (c.table.get() == &t && c.fieldNo == fieldNo) return &c;
    return nullptr;
}

std::vector<const Relation*> Dictionary::asParent(const TableDecl& t) const
{
    std::vector<const Relation*> out;
    for (const auto& r : m_relations)
        if (sameFile(*r.parent, t)) out.push_back(&r);
    return out;
}

std::vector<const TableDecl*> Dictionary::views(const TableDecl& t) const
{
    std::vector<const TableDecl*> out;
    for (const auto& d : m_tables)
        if (sameFile(*d, t)) out.push_back(d.get());
    // An unregistered table counts as its own single view, so callers get at least one entry.
    if (out.empty()) out.push_back(&t);
    return out;
}

} // namespace odv::store
