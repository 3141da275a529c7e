// The data dictionary: which tables a context prepares, the rules between the master tables and
// the weighings, and the fields that must be found in another table.

#include "core/tables/tables.h"

#include "platform/store/store.h"

namespace odv {

using store::Dictionary;
using store::FieldCheck;
using store::Relation;
using store::Rule;
using store::TableDeclPtr;

namespace {

// Turns a label into its zero-based index. An unknown label ends the program through qFatal, so a
// misspelt one shows when the dictionary is first built instead of linking a wrong field.
int field(const TableDeclPtr& t, const char* label)
{
    const int i = t->fieldIndex(QString::fromLatin1(label));
    if (i < 0) qFatal("%s has no field %s", qPrintable(t->name), label);
    return i;
}

// Links as pairs of field labels: {parent or checked table's field, child or lookup field}.
using LabelLinks = std::initializer_list<std::pair<const char*, const char*>>;

// The first label of a pair is looked up in `a`, the second in `b`. A swapped pair stops the
// program unless both tables happen to have both labels.
std::vector<std::pair<int, int>> links(const TableDeclPtr& a, const TableDeclPtr& b, LabelLinks pairs)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& [fa, fb] : pairs)
        out.emplace_back(field(a, fa), field(b, fb));
    return out;
}

Relation relation(const TableDeclPtr& parent, const TableDeclPtr& child, int childKey, LabelLinks pairs,
                  Rule onChange, Rule onDelete)
{
    Relation r;
    r.parent = parent;
    r.child = child;
    r.childKey = childKey;
    r.links = links(parent, child, pairs);
    r.onChange = onChange;
    r.onDelete = onDelete;
    return r;
}

FieldCheck check(const TableDeclPtr& table, const char* fieldLabel, const TableDeclPtr& lookup, int lookupKey,
                 LabelLinks pairs, const char* fieldText, const char* messageText)
{
    FieldCheck c;
    c.table = table;
    // Field numbers here count from one while the links hold zero-based indexes: a field at index
    // 2 is stored as 3.
    c.fieldNo = field(table, fieldLabel) + 1;
    // The checked table comes first, the reverse of a relation to the same master: {"VLASNIK",
    // "SH_KOM"} here, {"SH_KOM", "VLASNIK"} there.
    c.links = links(table, lookup, pairs);
    c.lookup = lookup;
    c.lookupKey = lookupKey;
    c.fieldText = QString::fromLatin1(fieldText);
    c.messageText = QString::fromLatin1(messageText);
    return c;
}

// The table list also decides which buffers PripremiTabele clears, so a table left out of it is
// not cleared there.
Dictionary makeDictionary()
{
    const Tables& t = tables();
    Dictionary d;
    for (const TableDeclPtr& p : {t.ODV, t.OBRO, t.KOM, t.AKO, t.KUL, t.VRS, t.NAL, t.LOK, t.TVA, t.PRO, t.KCE,
                                  t.SUS, t.VZST, t.VVST, t.VKST, t.VPST, t.REK, t.RVP, t.OBR, t.TKN, t.XXL,
                                  t.LVE, t.LVEX})
        d.addTable(p);

    // A partner is guarded in both roles: the owner through Komit, the delivering partner or
    // buyer through AKomit; the store applies the rules of either view to the one file.
    d.addRelation(relation(t.KOM, t.ODV, ODV_ByVlasnik, {{"SH_KOM", "VLASNIK"}}, Rule::Restrict, Rule::Restrict));
    d.addRelation(relation(t.AKO, t.ODV, ODV_ByDovezao, {{"SH_KOM", "DOVEZAO"}}, Rule::Restrict, Rule::Restrict));
    d.addRelation(relation(t.KUL, t.ODV, ODV_BySh_Kul, {{"SH_KUL", "SH_KUL"}}, Rule::Restrict, Rule::Restrict));
    d.addRelation(relation(t.KUL, t.VRS, VRS_Po_kulturi, {{"SH_KUL", "SH_KUL"}}, Rule::Restrict, Rule::Restrict));
    // The key needs both fields, because BROJ_OBR is given per crop: the same number may stand
    // under two crops.
    d.addRelation(relation(t.VRS, t.ODV, ODV_ByVrsta_obr, {{"SH_KUL", "SH_KUL"}, {"BROJ_OBR", "BROJ_OBR"}},
                           Rule::Restrict, Rule::Restrict));
    // The change rule comes before the delete rule: a changed NALOG is carried into its weighings,
    // while an order that weighings still use cannot be deleted.
    d.addRelation(relation(t.NAL, t.ODV, ODV_ByNalog, {{"NALOG", "NALOG"}}, Rule::Cascade, Rule::Restrict));
    d.addRelation(relation(t.LOK, t.ODV, ODV_Po_Sh_Lok, {{"SH_LOK", "SH_LOK"}}, Rule::Cascade, Rule::Restrict));

    d.addCheck(check(t.ODV, "SH_KUL", t.KUL, KUL_BySh_Kul, {{"SH_KUL", "SH_KUL"}}, "ODV:Sh_Kul", "Kulture"));
    d.addCheck(check(t.ODV, "NALOG", t.NAL, NAL_ByNalog, {{"NALOG", "NALOG"}}, "ODV:Nalog", "Nalozi"));
    d.addCheck(check(t.ODV, "VLASNIK", t.KOM, KOM_BySh_Kom, {{"VLASNIK", "SH_KOM"}}, "ODV:Vlasnik", "Komit"));
    d.addCheck(check(t.ODV, "DOVEZAO", t.AKO, AKO_BySh_Kom, {{"DOVEZAO", "SH_KOM"}}, "ODV:Dovezao", "AKomit"));
    // The crop is taken from the same weighing, so number 2 passes only when that crop itself has
    // a number 2.
    d.addCheck(check(t.ODV, "BROJ_OBR", t.VRS, VRS_Po_kulturi, {{"SH_KUL", "SH_KUL"}, {"BROJ_OBR", "BROJ_OBR"}},
                     "ODV:Broj_obr", "Vrste"));
    d.addCheck(check(t.ODV, "SH_LOK", t.LOK, LOK_Po_Sh_Lok, {{"SH_LOK", "SH_LOK"}}, "ODV:Sh_Lok", "Lokacija"));
    d.addCheck(check(t.VRS, "SH_KUL", t.KUL, KUL_BySh_Kul, {{"SH_KUL", "SH_KUL"}}, "VRS:Sh_Kul", "Kulture"));
    // This check has no relation beside it: the owner must exist in Komit, but rows of t.OBR put
    // no rule on changing or deleting that partner.
    d.addCheck(check(t.OBR, "VLASNIK", t.KOM, KOM_BySh_Kom, {{"VLASNIK", "SH_KOM"}}, "OBR:Vlasnik", "Komit"));
    return d;
}

} // namespace

// Built on the first call and kept until the program ends, so the address handed to sessions stays
// valid.
const Dictionary& dictionary()
{
    static const Dictionary d = makeDictionary();
    return d;
}

// The dictionary is set before the tables are reached through the session, and each buffer then
// starts empty.
void PripremiTabele(store::Session& session)
{
    session.setDictionary(&dictionary());
    for (const TableDeclPtr& t : dictionary().tables())
        session.table(t).clearBuffer();
}

void OslobodiTabele(store::Session& session)
{
    session.closeAll();
}

} // namespace odv
