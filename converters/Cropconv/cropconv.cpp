/*
 * Declares the crops table twice, as it was stored and as it is to be, and packs both into one
 * Conversion. The two records get their common fields from one template, so labels and types agree
 * and conv::copyByLabel can pair them. The new table is written under a temporary name until
 * conv::convertTable renames it over the old file.
 */
#include "converters/Cropconv/cropconv.h"

namespace odv::cropconv {

using store::KeyKind;
using store::TableBuilder;

namespace {
template <class R>
TableBuilder<R>& cropFields(TableBuilder<R>& b)
{
    return b.string("SH_KUL", &R::SH_KUL, 7)
        .string("NAZIV", &R::NAZIV, 25)
        .decimal("VLAGA", &R::VLAGA, 3, 2)
        .decimal("PRIMESE", &R::PRIMESE, 3, 2)
        .decimal("LOM", &R::LOM, 3, 2)
        .decimal("DEFEKT", &R::DEFEKT, 3, 2)
        .decimal("GSM", &R::GSM, 3, 2)
        .decimal("HEKTOLITAR", &R::HEKTOLITAR, 3, 2);
}
} // namespace

store::TableDeclPtr oldLayout()
{
    static const store::TableDeclPtr d = [] {
        TableBuilder<OldKulture> b("SOURCE", "SOURCE", "Kulture");
        return cropFields(b)
            .key("BySh_Kul", {"SH_KUL"}, KeyKind::Primary)
            .key("ByNaziv", {"NAZIV"}, KeyKind::Duplicates)
            .denyWrite()
            .build();
    }();
    return d;
}

store::TableDeclPtr newLayout()
{
    static const store::TableDeclPtr d = [] {
        TableBuilder<Kulture> b("Kulture", "KUL", QString::fromLatin1(conv::kTempTable));
        return cropFields(b)
            .real("CENA", &Kulture::CENA)
            .key("BySh_Kul", {"SH_KUL"}, KeyKind::Primary)
            .key("ByNaziv", {"NAZIV"}, KeyKind::Duplicates)
            .denyWrite()
            .build();
    }();
    return d;
}

conv::Conversion conversion()
{
    conv::Conversion c;
    c.program = QStringLiteral("Cropconv");
    c.oldDecl = oldLayout();
    c.newDecl = newLayout();
    c.showsBuildingKeys = true;
    // With the code, a refused rename reads "File System Error: (13) Permission denied"; without
    // it, describe() gives "Error: Permission denied".
    c.fileErrorWithCode = true;
    return c;
}

} // namespace odv::cropconv
