/*
 * Builds the old and new declarations of the weighings table and packs them into one Conversion.
 * Both layouts pass through the same two templates, fields first and keys last, and the new one
 * adds PLACENO in between. conv::convertTable then copies the records by label into a temporary
 * file, which replaces the old one only after the commit.
 */
#include "converters/Weighconv/weighconv.h"

namespace odv::weighconv {

using store::KeyKind;
using store::TableBuilder;

namespace {

// Odvage inherits these members, so for it &R::BROJ still has the type int32_t OldOdvage::*, a
// pointer to a member of the base. The calls change b in place, which lets callers ignore the
// returned reference.
template <class R>
TableBuilder<R>& weighingFields(TableBuilder<R>& b)
{
    return b.longField("BROJ", &R::BROJ)
        .longField("DATUM", &R::DATUM)
        .string("SH_KUL", &R::SH_KUL, 7)
        .string("NALOG", &R::NALOG, 5)
        .string("OPIS", &R::OPIS, 20)
        .string("DP", &R::DP, 5)
        .string("VLASNIK", &R::VLASNIK, 5)
        .string("DOVEZAO", &R::DOVEZAO, 5)
        .string("VOZILO", &R::VOZILO, 20)
        .decimal("BRUTO", &R::BRUTO, 6, 2)
        .decimal("TARA", &R::TARA, 6, 2)
        .decimal("NETO", &R::NETO, 6, 2)
        .decimal("VLAGA", &R::VLAGA, 3, 2)
        .decimal("PRIMESE", &R::PRIMESE, 3, 2)
        .decimal("LOM", &R::LOM, 3, 2)
        .decimal("DEFEKT", &R::DEFEKT, 3, 2)
        .decimal("GSM", &R::GSM, 3, 2)
        .decimal("HEKTOLITAR", &R::HEKTOLITAR, 3, 2)
        .decimal("JUSNETO", &R::JUSNETO, 6, 2)
        .decimal("DUGUJE", &R::DUGUJE, 6, 2)
        .decimal("POTRAZUJE", &R::POTRAZUJE, 6, 2)
        .shortField("BROJ_OBR", &R::BROJ_OBR)
        .string("VOZAC", &R::VOZAC, 20)
        .string("LK", &R::LK, 15)
        .string("SH_LOK", &R::SH_LOK, 5)
        .longField("VREME", &R::VREME)
        .byte("STATUS", &R::STATUS)
        .string("KOMENTAR", &R::KOMENTAR, 30)
        .ulong("SIROVIKUKURUZ", &R::SIROVIKUKURUZ)
        .real("UKLOM", &R::UKLOM)
        .real("UKDEFEKT", &R::UKDEFEKT)
        .real("UKPRIMESE", &R::UKPRIMESE)
        .real("UKHL", &R::UKHL)
        .real("UKVLAGA", &R::UKVLAGA)
        .real("UKGSM", &R::UKGSM)
        .decimal("OBRACUNSKAKOLICINA", &R::OBRACUNSKAKOLICINA, 6, 2)
        .real("UKSUSENJE", &R::UKSUSENJE)
        .decimal("NARASPLAGANJU", &R::NARASPLAGANJU, 6, 2);
}

// The ten keys, old and new alike; the weighing number is the auto-numbered primary key.
template <class R>
store::TableDeclPtr withKeys(TableBuilder<R>& b)
{
    // BROJ is the one key not declared with KeyKind::Duplicates: a number met twice ends the
    // conversion with "Error: Creates Duplicate Key", and the old file stays. Where BROJ closes
    // another key it orders equal entries, so weighings 12 and 15 of one DATUM come in that order
    // under ByDatum.
    return b.key("ByBroj", {"BROJ"}, KeyKind::Primary, true)
        .key("ByDatum", {"DATUM", "BROJ"}, KeyKind::Duplicates)
        .key("BySh_Kul", {"SH_KUL", "DATUM"}, KeyKind::Duplicates)
        .key("ByVlasnik", {"VLASNIK", "SH_KUL", "DATUM"}, KeyKind::Duplicates)
        .key("ByNalog", {"NALOG"}, KeyKind::Duplicates)
        .key("ByDovezao", {"DOVEZAO", "SH_KUL", "DATUM"}, KeyKind::Duplicates)
        .key("ByVrsta_obr", {"SH_KUL", "BROJ_OBR"}, KeyKind::Duplicates)
        .key("Po_Vozacu", {"VOZAC", "BROJ"}, KeyKind::Duplicates)
        .key("Po_Sh_Lok", {"SH_LOK", "SH_KUL", "DATUM", "BROJ"}, KeyKind::Duplicates)
        .key("Po_Vlasniku_Predao", {"SH_KUL", "VLASNIK", "DOVEZAO", "DATUM", "BROJ"}, KeyKind::Duplicates)
        .denyWrite()
        .build();
}

} // namespace

store::TableDeclPtr oldLayout()
{
    static const store::TableDeclPtr d = [] {
        TableBuilder<OldOdvage> b("IN", "IN", "Odvage");
        weighingFields(b);
        return withKeys(b);
    }();
    return d;
}

store::TableDeclPtr newLayout()
{
    static const store::TableDeclPtr d = [] {
        TableBuilder<Odvage> b("Odvage", "ODV", QString::fromLatin1(conv::kTempTable));
        // The old layout has no PLACENO, so copyByLabel finds no source for it and it keeps its
        // cleared value.
        weighingFields(b).byte("PLACENO", &Odvage::PLACENO);
        return withKeys(b);
    }();
    return d;
}

conv::Conversion conversion()
{
    conv::Conversion c;
    c.program = QStringLiteral("Weighconv");
    c.oldDecl = oldLayout();
    c.newDecl = newLayout();
    c.showsBuildingKeys = false;
    // A file system failure is shown as "Error: " and its text, without the driver's code.
    c.fileErrorWithCode = false;
    return c;
}

} // namespace odv::weighconv
