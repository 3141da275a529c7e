/*
 * Describes the scale types table in its old and new layouts and bundles the two for the shared
 * converter. Both start from one field list. The new layout then appends two positions the old
 * record lacks, which conv::copyByLabel leaves as its initial clear set them.
 */
#include "converters/Scaleconv/scaleconv.h"

namespace odv::scaleconv {

using store::KeyKind;
using store::TableBuilder;

namespace {
// A field listed here enters both layouts, so one that only the new record has belongs in
// newLayout().
template <class R>
TableBuilder<R>& scaleFields(TableBuilder<R>& b)
{
    return b.cstring("TIPVAGE", &R::TIPVAGE, 20)
        .cstring("COMPORT", &R::COMPORT, 6)
        .longField("BAUDRATE", &R::BAUDRATE)
        .cstring("STARTSIMBOL", &R::STARTSIMBOL, 2)
        .controlChars()   // indicators start their frames with STX and the like
        .shortField("DUZINASEKVENCE", &R::DUZINASEKVENCE)
        .byte("SELEKTOVANA", &R::SELEKTOVANA);
}
} // namespace

store::TableDeclPtr oldLayout()
{
    static const store::TableDeclPtr d = [] {
        TableBuilder<OldTvage> b("SOURCE", "SOURCE", "TVAGE");
        return scaleFields(b).key("PO_TIPU", {"TIPVAGE"}, KeyKind::Primary).denyWrite().build();
    }();
    return d;
}

store::TableDeclPtr newLayout()
{
    static const store::TableDeclPtr d = [] {
        TableBuilder<Tvage> b("TVAGE", "TVA", QString::fromLatin1(conv::kTempTable));
        // If a TIPVAGE occurs twice, the primary key refuses the second, and convertTable removes
        // the new file and keeps the old.
        return scaleFields(b)
            .shortField("ODPOZICIJE", &Tvage::ODPOZICIJE)
            .shortField("DOPOZICIJE", &Tvage::DOPOZICIJE)
            .key("PO_TIPU", {"TIPVAGE"}, KeyKind::Primary)
            .denyWrite()
            .build();
    }();
    return d;
}

conv::Conversion conversion()
{
    conv::Conversion c;
    c.program = QStringLiteral("Scaleconv");
    c.oldDecl = oldLayout();
    c.newDecl = newLayout();
    c.showsBuildingKeys = true;
    c.fileErrorWithCode = true;
    return c;
}

} // namespace odv::scaleconv
