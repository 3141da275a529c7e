// Declarations of the program's tables: field order, types, sizes and places as stored, and the
// keys in the order the windows and the numbering rely on (see the key constants in tables.h).

#include "core/tables/tables.h"

namespace odv {

using store::Driver;
using store::KeyKind;
using store::TableBuilder;
using store::TableDeclPtr;

namespace {

// The 39 fields of a weighing, shared by Odvage and its archive copy OBRISANI.
template <class R>
void weighingFields(TableBuilder<R>& b)
{
    // The builder takes the fields in the order of these calls, and that order is the stored
    // layout, so a field moved, resized or inserted here changes the record of both tables at
    // once. In the decimals the first number is the size in bytes and the second the decimal
    // places: 3, 2 reaches 999.99 and 6, 2 reaches 999,999,999.99.
    b.longField("BROJ", &R::BROJ)
        .date("DATUM", &R::DATUM)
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
        .time("VREME", &R::VREME)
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
        .decimal("NARASPLAGANJU", &R::NARASPLAGANJU, 6, 2)
        .byte("PLACENO", &R::PLACENO);
}

// The ten keys are added in the order of the ODV_ constants 0 to 9 in tables.h. Code picks a key
// by that index, so a new key belongs at the end, with its own constant; one put in the middle
// would make the later constants select the wrong order without any compile error.
TableDeclPtr makeOdvage()
{
    // The builder is a named variable here because the shared field template has to work on it
    // before the keys are chained on.
    TableBuilder<Odvage> b("Odvage", "ODV", "ODVAGE");
    weighingFields(b);
    // The last argument marks BROJ as the auto-numbered key. Since BROJ is unique, the keys that
    // end in it also settle ties: two weighings of one DATUM come in BROJ order under ByDatum.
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
        .build();
}

// The archive record is the weighing's 39 fields in the same order, with RECID added behind them.
// A change in weighingFields therefore reaches the archive too, while a field meant only for the
// archive is added in this function.
TableDeclPtr makeObrisani()
{
    TableBuilder<OBRISANI> b("OBRISANI", "OBRO", "OBRISANI");
    weighingFields(b);
    // RECID holds the text made by deletionStamp and is what tells archived copies apart. BROJ is
    // unique in Odvage but allows duplicates here, so the key does not stop several archived rows
    // from carrying the same weighing number.
    return b.string("RECID", &OBRISANI::RECID, 30)
        .key("ByRECID", {"RECID"}, KeyKind::Primary)
        .key("ByBroj", {"BROJ"}, KeyKind::Duplicates)
        .build();
}

// Both views of the partner file declare the same record and the same two keys.
template <class R>
TableDeclPtr makePartners(const char* name, const char* prefix)
{
    // Only the table name and prefix vary; the file name is fixed to Komit, so both instantiations
    // describe the same stored file. Declaring the fields once in the template keeps the two
    // layouts identical, which they must be, as a row written through one view is read through the
    // other.
    return TableBuilder<R>(QString::fromLatin1(name), QString::fromLatin1(prefix), QStringLiteral("Komit"))
        .string("SH_KOM", &R::SH_KOM, 5)
        .string("NAZIV", &R::NAZIV, 25)
        .string("ADRESA", &R::ADRESA, 25)
        .string("MESTO", &R::MESTO, 20)
        .string("PIB", &R::PIB, 20)
        .string("BPR", &R::BPR, 20)
        .string("RACUN", &R::RACUN, 20)
        .key("BySh_Kom", {"SH_KOM"}, KeyKind::Primary)
        .key("ByNaziv", {"NAZIV"}, KeyKind::Duplicates)
        .build();
}

// SH_KUL is 7 characters wide here and in the other tables that carry it, such as Odvage, Vrste
// and the stock tables. The widths have to change together, or a code that fits in one table would
// not fit in another.
TableDeclPtr makeKulture()
{
    return TableBuilder<Kulture>("Kulture", "KUL", "KULTURE")
        .string("SH_KUL", &Kulture::SH_KUL, 7)
        .string("NAZIV", &Kulture::NAZIV, 25)
        .decimal("VLAGA", &Kulture::VLAGA, 3, 2)
        .decimal("PRIMESE", &Kulture::PRIMESE, 3, 2)
        .decimal("LOM", &Kulture::LOM, 3, 2)
        .decimal("DEFEKT", &Kulture::DEFEKT, 3, 2)
        .decimal("GSM", &Kulture::GSM, 3, 2)
        .decimal("HEKTOLITAR", &Kulture::HEKTOLITAR, 3, 2)
        .real("CENA", &Kulture::CENA)
        .key("BySh_Kul", {"SH_KUL"}, KeyKind::Primary)
        .key("ByNaziv", {"NAZIV"}, KeyKind::Duplicates)
        .build();
}

// BROJ_OBR is unique only within one SH_KUL: number 1 may exist under every SH_KUL, so a row is
// found by both values. Odvage's key ByVrsta_obr is built from the same pair. Not each OBR_ field
// has a GG_ partner: OBR_GSM and OBR_MANIP stand alone, so code that walks the fields in pairs
// must leave those two out.
TableDeclPtr makeVrste()
{
    return TableBuilder<Vrste>("Vrste", "VRS", "VRSTE")
        .string("SH_KUL", &Vrste::SH_KUL, 7)
        .shortField("BROJ_OBR", &Vrste::BROJ_OBR)
        .string("NAZIV", &Vrste::NAZIV, 50)
        .string("OBR_VLAGE", &Vrste::OBR_VLAGE, 2)
        .decimal("GG_VLAGE", &Vrste::GG_VLAGE, 3, 2)
        .string("OBR_PRIMESE", &Vrste::OBR_PRIMESE, 2)
        .decimal("GG_PRIMESE", &Vrste::GG_PRIMESE, 3, 2)
        .string("OBR_LOM", &Vrste::OBR_LOM, 2)
        .decimal("GG_LOMA", &Vrste::GG_LOMA, 3, 2)
        .string("OBR_DEFEKT", &Vrste::OBR_DEFEKT, 2)
        .decimal("GG_DEFEKTA", &Vrste::GG_DEFEKTA, 3, 2)
        .string("OBR_HEKTO", &Vrste::OBR_HEKTO, 2)
        .decimal("GG_HEKTO", &Vrste::GG_HEKTO, 3, 2)
        .string("OBR_GSM", &Vrste::OBR_GSM, 2)
        .string("OBR_MANIP", &Vrste::OBR_MANIP, 2)
        .key("Po_kulturi", {"SH_KUL", "BROJ_OBR"}, KeyKind::Primary)
        .build();
}

// NALOG has the same 5 characters as the NALOG field of a weighing. It is unique here, while
// Odvage's ByNalog allows duplicates, so many weighings can carry one NALOG.
TableDeclPtr makeNalozi()
{
    return TableBuilder<Nalozi>("Nalozi", "NAL", "NALOZI")
        .string("NALOG", &Nalozi::NALOG, 5)
        .date("DATUM", &Nalozi::DATUM)
        .string("OPIS", &Nalozi::OPIS, 20)
        .key("ByNalog", {"NALOG"}, KeyKind::Primary)
        .build();
}

// Odvage has a key with the same label, Po_Sh_Lok, but with three more fields and at index 8
// instead of 0. The prefix of the constant, LOK_ or ODV_, tells them apart, and they cannot be
// exchanged.
TableDeclPtr makeLokacija()
{
    return TableBuilder<Lokacija>("Lokacija", "LOK", "LOKACIJA")
        .string("SH_LOK", &Lokacija::SH_LOK, 5)
        .string("NAZIVLOK", &Lokacija::NAZIVLOK, 25)
        .key("Po_Sh_Lok", {"SH_LOK"}, KeyKind::Primary)
        .build();
}

// TIPVAGE is the primary key, so each type has one row. SELEKTOVANA is in no key: finding the rows
// where it is set means reading through the table, and the keys do not limit how many rows have it
// set. The controlChars() call concerns STARTSIMBOL and has to stay directly behind that field.
TableDeclPtr makeTvage()
{
    return TableBuilder<TVAGE>("TVAGE", "TVA", "TVAGE")
        .cstring("TIPVAGE", &TVAGE::TIPVAGE, 20)
        .cstring("COMPORT", &TVAGE::COMPORT, 6)
        .longField("BAUDRATE", &TVAGE::BAUDRATE)
        .cstring("STARTSIMBOL", &TVAGE::STARTSIMBOL, 2)
        .controlChars()   // indicators start their frames with STX and the like
        .shortField("DUZINASEKVENCE", &TVAGE::DUZINASEKVENCE)
        .byte("SELEKTOVANA", &TVAGE::SELEKTOVANA)
        .shortField("ODPOZICIJE", &TVAGE::ODPOZICIJE)
        .shortField("DOPOZICIJE", &TVAGE::DOPOZICIJE)
        .key("PO_TIPU", {"TIPVAGE"}, KeyKind::Primary)
        .build();
}

TableDeclPtr makeProlaz()
{
    // The file password is the five-character literal with its quotes: files written by other
    // workstations are enciphered under exactly this text.
    return TableBuilder<Prolaz>("Prolaz", "PRO", "PROLAZ")
        .longField("RBR", &Prolaz::RBR)
        .string("LOZINKA", &Prolaz::LOZINKA, 15)
        .key("Po_rbr", {"RBR"}, KeyKind::Primary)
        .password(QStringLiteral("'KeM'"))
        .build();
}

// The key holds ODVLAGE alone. It keeps two rows from starting at the same value and returns the
// rows in rising ODVLAGE, but it does not compare a row's DOVLAGE with the next row's ODVLAGE, so
// gaps or overlaps between rows are not caught by the key.
TableDeclPtr makeKcenov()
{
    return TableBuilder<KCenov>("KCenov", "KCE", "KCENOV")
        .real("ODVLAGE", &KCenov::ODVLAGE)
        .real("DOVLAGE", &KCenov::DOVLAGE)
        .real("CENA", &KCenov::CENA)
        .key("Po_Vlagi", {"ODVLAGE"}, KeyKind::Primary)
        .build();
}

// The key has the label and field of the one in KCenov but is declared Unique, not Primary, so
// this table has no primary key. Duplicate ODVLAGE values are still refused; code that looks for a
// table's primary key must not expect one here.
TableDeclPtr makeSusenje()
{
    return TableBuilder<SUSENJE>("SUSENJE", "SUS", "SUSENJE")
        .real("ODVLAGE", &SUSENJE::ODVLAGE)
        .real("DOVLAGE", &SUSENJE::DOVLAGE)
        .real("KOEF", &SUSENJE::KOEF)
        .real("KVLAGE", &SUSENJE::KVLAGE)
        .real("KSUSENJA", &SUSENJE::KSUSENJA)
        .key("Po_Vlagi", {"ODVLAGE"}, KeyKind::Unique)
        .build();
}

// The stock tables' sums and products: DECIMAL(10,0) holds every whole number of 64 bits, so no
// year (a million weighings at the largest net a weighing holds, times a hectolitre mass of
// 999.99) is cut at the field's limit. The work tables are the program's own temporary files.
constexpr int kStockSumBytes = 10;

// The block of figures of the stock tables, up to STANJEJUS ...
template <class R>
void stockFiguresHead(TableBuilder<R>& b)
{
    // The first eight fields, UKU to UJUS, and the next eight, UKI to IJUS, follow the same order,
    // and the two STANJE fields close the block. Sums with 0 decimal places hold whole units only,
    // unlike the two places of a weighing's NETO. Each table calls this after its code fields, and
    // the order of the calls is the order of the stored fields.
    b.longField("UKU", &R::UKU)
        .real("UVLAGA", &R::UVLAGA)
        .real("UPRIM", &R::UPRIM)
        .real("ULOM", &R::ULOM)
        .real("UDEFEKT", &R::UDEFEKT)
        .real("UHL", &R::UHL)
        .decimal("UNETO", &R::UNETO, kStockSumBytes, 0)
        .decimal("UJUS", &R::UJUS, kStockSumBytes, 0)
        .longField("UKI", &R::UKI)
        .real("IVLAGA", &R::IVLAGA)
        .real("IPRIM", &R::IPRIM)
        .real("ILOM", &R::ILOM)
        .real("IDEFEKT", &R::IDEFEKT)
        .real("IHL", &R::IHL)
        .decimal("INETO", &R::INETO, kStockSumBytes, 0)
        .decimal("IJUS", &R::IJUS, kStockSumBytes, 0)
        .decimal("STANJE", &R::STANJE, kStockSumBytes, 0)
        .decimal("STANJEJUS", &R::STANJEJUS, kStockSumBytes, 0);
}

// ... and from PUVLAGA on (the name fields of a table stand between the two).
template <class R>
void stockFiguresTail(TableBuilder<R>& b)
{
    // Ten P fields come first, five for each side, then ten UNETO and INETO fields whose last
    // letter runs V, P, L, D, H in the same order as the P fields. The width carries the largest
    // case named above: 1,000,000 weighings x 999,999,999.99 x 999.99 is about 10^18, below the
    // 64-bit limit of about 9.2 x 10^18.
    b.decimal("PUVLAGA", &R::PUVLAGA, kStockSumBytes, 0)
        .decimal("PUPRIM", &R::PUPRIM, kStockSumBytes, 0)
        .decimal("PULOM", &R::PULOM, kStockSumBytes, 0)
        .decimal("PUDEFEKT", &R::PUDEFEKT, kStockSumBytes, 0)
        .decimal("PUHL", &R::PUHL, kStockSumBytes, 0)
        .decimal("PIVLAGA", &R::PIVLAGA, kStockSumBytes, 0)
        .decimal("PIPRIM", &R::PIPRIM, kStockSumBytes, 0)
        .decimal("PILOM", &R::PILOM, kStockSumBytes, 0)
        .decimal("PIDEFEKT", &R::PIDEFEKT, kStockSumBytes, 0)
        .decimal("PIHL", &R::PIHL, kStockSumBytes, 0)
        .decimal("UNETOV", &R::UNETOV, kStockSumBytes, 0)
        .decimal("UNETOP", &R::UNETOP, kStockSumBytes, 0)
        .decimal("UNETOL", &R::UNETOL, kStockSumBytes, 0)
        .decimal("UNETOD", &R::UNETOD, kStockSumBytes, 0)
        .decimal("UNETOH", &R::UNETOH, kStockSumBytes, 0)
        .decimal("INETOV", &R::INETOV, kStockSumBytes, 0)
        .decimal("INETOP", &R::INETOP, kStockSumBytes, 0)
        .decimal("INETOL", &R::INETOL, kStockSumBytes, 0)
        .decimal("INETOD", &R::INETOD, kStockSumBytes, 0)
        .decimal("INETOH", &R::INETOH, kStockSumBytes, 0);
}

// One row per SH_KUL. There is no name field in this table, so the head and tail blocks follow
// each other directly.
TableDeclPtr makeVzstanje()
{
    TableBuilder<VZSTANJE> b("VZSTANJE", "VZST", QString());
    b.string("SH_KUL", &VZSTANJE::SH_KUL, 7);
    stockFiguresHead(b);
    stockFiguresTail(b);
    return b.key("PO_SHKUL", {"SH_KUL"}, KeyKind::Primary).build();
}

// One row per SH_KUL and VLASNIK. Both keys begin with SH_KUL, so a window can walk the rows of
// one SH_KUL by code or by name and stop when SH_KUL changes.
TableDeclPtr makeVvstanje()
{
    TableBuilder<VVSTANJE> b("VVSTANJE", "VVST", QString());
    b.string("SH_KUL", &VVSTANJE::SH_KUL, 7).string("VLASNIK", &VVSTANJE::VLASNIK, 5);
    stockFiguresHead(b);
    // The name has to be declared between the two blocks to keep its place in the record. Its 25
    // characters match NAZIV in the partner file, so a full name fits. PO_NAZIVV allows duplicates
    // because two partners may bear the same name.
    b.string("NAZIVV", &VVSTANJE::NAZIVV, 25);
    stockFiguresTail(b);
    return b.key("PO_SHKUL", {"SH_KUL", "VLASNIK"}, KeyKind::Primary)
        .key("PO_NAZIVV", {"SH_KUL", "NAZIVV"}, KeyKind::Duplicates)
        .build();
}

// The same shape as VVSTANJE with DOVEZAO in the place of VLASNIK. The name field is still called
// NAZIVV and the key indexes are equal, but the record types differ, so a correction to one of the
// two functions usually has to be made in the other.
TableDeclPtr makeVkstanje()
{
    TableBuilder<VKSTANJE> b("VKSTANJE", "VKST", QString());
    b.string("SH_KUL", &VKSTANJE::SH_KUL, 7).string("DOVEZAO", &VKSTANJE::DOVEZAO, 5);
    stockFiguresHead(b);
    b.string("NAZIVV", &VKSTANJE::NAZIVV, 25);
    stockFiguresTail(b);
    return b.key("PO_SHKUL", {"SH_KUL", "DOVEZAO"}, KeyKind::Primary)
        .key("PO_NAZIVV", {"SH_KUL", "NAZIVV"}, KeyKind::Duplicates)
        .build();
}

// The most detailed of the four stock tables: one row for each combination of SH_KUL, VLASNIK and
// DOVEZAO, with a name field for each of the two partner codes.
TableDeclPtr makeVpstanje()
{
    TableBuilder<VPSTANJE> b("VPSTANJE", "VPST", QString());
    b.string("SH_KUL", &VPSTANJE::SH_KUL, 7)
        .string("VLASNIK", &VPSTANJE::VLASNIK, 5)
        .string("DOVEZAO", &VPSTANJE::DOVEZAO, 5);
    stockFiguresHead(b);
    b.string("NAZIVV", &VPSTANJE::NAZIVV, 25).string("NAZIVP", &VPSTANJE::NAZIVP, 25);
    stockFiguresTail(b);
    // The primary key is the second one declared, so index 0 gives the order by NAZIVP and not the
    // primary order. Swapping the first two calls would silently exchange the meaning of
    // VPST_PO_NAZIVP and VPST_PO_SHKUL.
    return b.key("PO_NAZIVP", {"SH_KUL", "VLASNIK", "NAZIVP"}, KeyKind::Duplicates)
        .key("PO_SHKUL", {"SH_KUL", "VLASNIK", "DOVEZAO"}, KeyKind::Primary)
        .key("PO_DOVEZAO", {"SH_KUL", "DOVEZAO", "NAZIVV"}, KeyKind::Duplicates)
        .build();
}

// The drying sums of a recap row add up a year of weighings: as wide as the stock sums.
TableDeclPtr makeRekap()
{
    // SIROVIKUKURUZ is a ulong in a weighing but a wide decimal here, since a sum of many such
    // values can outgrow the single field. The first two keys hold the same pair in opposite
    // order, so a row accepted by Po_Kulturi cannot clash in Po_Komitentu. The minus sign in
    // Po_Stanju sorts downwards: balances 500, 900 and 200 under one SH_KUL are read as 900, 500,
    // 200.
    return TableBuilder<Rekap>("Rekap", "REK", QString())
        .string("SH_KOM", &Rekap::SH_KOM, 5)
        .string("NAZIV", &Rekap::NAZIV, 25)
        .string("SH_KUL", &Rekap::SH_KUL, 7)
        .string("NAZIVKULTURE", &Rekap::NAZIVKULTURE, 25)
        .real("ULAZ", &Rekap::ULAZ)
        .real("IZLAZ", &Rekap::IZLAZ)
        .real("STANJE", &Rekap::STANJE)
        .real("STANJEPRE", &Rekap::STANJEPRE)
        .decimal("VLAGA", &Rekap::VLAGA, 3, 2)
        .decimal("LOM", &Rekap::LOM, 3, 2)
        .decimal("PRIMESE", &Rekap::PRIMESE, 3, 2)
        .decimal("DEFEKT", &Rekap::DEFEKT, 3, 2)
        .decimal("HEKTOLITAR", &Rekap::HEKTOLITAR, 3, 2)
        .decimal("GSM", &Rekap::GSM, 3, 2)
        .decimal("SIROVIKUKURUZ", &Rekap::SIROVIKUKURUZ, kStockSumBytes, 0)
        .real("UKLOM", &Rekap::UKLOM)
        .real("UKDEFEKT", &Rekap::UKDEFEKT)
        .real("UKPRIMESE", &Rekap::UKPRIMESE)
        .real("UKHL", &Rekap::UKHL)
        .real("UKVLAGA", &Rekap::UKVLAGA)
        .real("UKGSM", &Rekap::UKGSM)
        .decimal("OBRACUNSKAKOLICINA", &Rekap::OBRACUNSKAKOLICINA, kStockSumBytes, 2)
        .real("UKSUSENJE", &Rekap::UKSUSENJE)
        .decimal("NARASPLAGANJU", &Rekap::NARASPLAGANJU, kStockSumBytes, 2)
        .decimal("NETO", &Rekap::NETO, kStockSumBytes, 2)
        .key("Po_Kulturi", {"SH_KUL", "SH_KOM"}, KeyKind::Primary)
        .key("Po_Komitentu", {"SH_KOM", "SH_KUL"}, KeyKind::Unique)
        .key("Po_Stanju", {"SH_KUL", "-STANJE"}, KeyKind::Duplicates)
        .denyWrite()
        .build();
}

// Here DOVEZAO is part of the primary key, so one SH_KOM can have several rows under the same
// SH_KUL, one for each DOVEZAO, where Rekap has a single row. A lookup has to fill all three key
// fields.
TableDeclPtr makeRvp()
{
    return TableBuilder<RVP>("RVP", "RVP", QString())
        .string("SH_KOM", &RVP::SH_KOM, 5)
        .string("NAZIV", &RVP::NAZIV, 25)
        .string("SH_KUL", &RVP::SH_KUL, 7)
        .string("NAZIVKULTURE", &RVP::NAZIVKULTURE, 25)
        .real("ULAZ", &RVP::ULAZ)
        .real("IZLAZ", &RVP::IZLAZ)
        .real("STANJE", &RVP::STANJE)
        .real("STANJEPRE", &RVP::STANJEPRE)
        .string("DOVEZAO", &RVP::DOVEZAO, 5)
        .string("NAZIVDOVEZAO", &RVP::NAZIVDOVEZAO, 25)
        .ulong("SIROVIKUKURUZ", &RVP::SIROVIKUKURUZ)
        .real("UKLOM", &RVP::UKLOM)
        .real("UKDEFEKT", &RVP::UKDEFEKT)
        .real("UKPRIMESE", &RVP::UKPRIMESE)
        .real("UKHL", &RVP::UKHL)
        .real("UKVLAGA", &RVP::UKVLAGA)
        .real("UKGSM", &RVP::UKGSM)
        .decimal("OBRACUNSKAKOLICINA", &RVP::OBRACUNSKAKOLICINA, 6, 2)
        .real("UKSUSENJE", &RVP::UKSUSENJE)
        .decimal("NARASPLAGANJU", &RVP::NARASPLAGANJU, 6, 2)
        .decimal("NETO", &RVP::NETO, 6, 2)
        .key("Po_Kulturi", {"SH_KUL", "SH_KOM", "DOVEZAO"}, KeyKind::Primary)
        .denyWrite()
        .build();
}

// The prefix is OBR, easily confused with OBRO, the archive of weighings. BROJ is unique, so a
// weighing has at most one row here, and the fields that also exist in Odvage repeat its types and
// sizes, which lets their values be carried over without loss.
TableDeclPtr makeObrsus()
{
    return TableBuilder<OBRSUS>("OBRSUS", "OBR", "OBRSUS_DAT")
        .longField("BROJ", &OBRSUS::BROJ)
        .date("DATUM", &OBRSUS::DATUM)
        .string("VLASNIK", &OBRSUS::VLASNIK, 5)
        .string("DOVEZAO", &OBRSUS::DOVEZAO, 5)
        .decimal("VLAGA", &OBRSUS::VLAGA, 3, 2)
        .decimal("JUSNETO", &OBRSUS::JUSNETO, 6, 2)
        .ulong("SIROVIKUKURUZ", &OBRSUS::SIROVIKUKURUZ)
        .real("KOEF", &OBRSUS::KOEF)
        .decimal("DUGUJE", &OBRSUS::DUGUJE, 6, 2)
        .key("Po_Broju", {"BROJ"}, KeyKind::Primary)
        .key("Po_Vlasniku", {"VLASNIK", "DATUM"}, KeyKind::Duplicates)
        .denyWrite()
        .build();
}

// RB numbers the rows and is unique, so as the second part of Po_Datumu it fixes the order of rows
// with the same DATUM. That key is declared with duplicates, yet no two of its entries can be
// equal.
TableDeclPtr makeTknjiga()
{
    return TableBuilder<TKnjiga>("TKnjiga", "TKN", QString())
        .longField("RB", &TKnjiga::RB)
        .date("DATUM", &TKnjiga::DATUM)
        .cstring("OPIS", &TKnjiga::OPIS, 101)
        .real("ZADUZENJE", &TKnjiga::ZADUZENJE)
        .real("RAZDUZENJE", &TKnjiga::RAZDUZENJE)
        .date("DATUMUPLATE", &TKnjiga::DATUMUPLATE)
        .real("IZNOSUPLATE", &TKnjiga::IZNOSUPLATE)
        .key("Po_RB", {"RB"}, KeyKind::Primary)
        .key("Po_Datumu", {"DATUM", "RB"}, KeyKind::Duplicates)
        .build();
}

// A text file with one field per row, up to 1024 characters. Without a key the rows can only be
// taken in file order, which is why tables.h has no index constant for this table.
TableDeclPtr makeXxlog()
{
    return TableBuilder<XXLOG>("XXLOG", "XXL", "XXLOG")
        .string("RED", &XXLOG::RED, 1024)
        .driver(Driver::Text)
        .build();
}

// With the Odbc driver the third name stands for a table on the SQL server, not for a file in the
// working folder. A program has one row per VERZIJA.
TableDeclPtr makeLver()
{
    return TableBuilder<LVER>("LVER", "LVE", "LVER")
        .cstring("SH_PROG", &LVER::SH_PROG, 9)
        .cstring("VERZIJA", &LVER::VERZIJA, 10)
        .date("DATUM", &LVER::DATUM)
        .cstring("OPIS", &LVER::OPIS, 1024)
        .key("PO_PROGRAMU", {"SH_PROG", "VERZIJA"}, KeyKind::Primary)
        .driver(Driver::Odbc)
        .build();
}

// The primary key takes in all five fields, so the whole record is the key: rows may agree in four
// of the fields, and only a row equal in every field is refused as a duplicate.
TableDeclPtr makeLverx()
{
    return TableBuilder<LVERX>("LVERX", "LVEX", "LVERX")
        .cstring("COMP_NAME", &LVERX::COMP_NAME, 40)
        .cstring("SH_PROG", &LVERX::SH_PROG, 10)
        .cstring("STARA", &LVERX::STARA, 10)
        .date("DATUM", &LVERX::DATUM)
        .time("VREME", &LVERX::VREME)
        .key("PO_COMP", {"COMP_NAME", "SH_PROG", "STARA", "DATUM", "VREME"}, KeyKind::Primary)
        .driver(Driver::Odbc)
        .build();
}

// Each maker works by itself, so the order of the assignments only mirrors the struct. A member
// added to Tables needs its line here as well; without it the pointer keeps its default value and
// the gap shows only when the table is used.
Tables makeTables()
{
    Tables t;
    t.ODV = makeOdvage();
    t.OBRO = makeObrisani();
    // The record type, name and prefix of one view must be given together. The compiler would also
    // accept AKomit with the prefix KOM, and then the messages would name the wrong view.
    t.KOM = makePartners<Komit>("Komit", "KOM");
    t.AKO = makePartners<AKomit>("AKomit", "AKO");
    t.KUL = makeKulture();
    t.VRS = makeVrste();
    t.NAL = makeNalozi();
    t.LOK = makeLokacija();
    t.TVA = makeTvage();
    t.PRO = makeProlaz();
    t.KCE = makeKcenov();
    t.SUS = makeSusenje();
    t.VZST = makeVzstanje();
    t.VVST = makeVvstanje();
    t.VKST = makeVkstanje();
    t.VPST = makeVpstanje();
    t.REK = makeRekap();
    t.RVP = makeRvp();
    t.OBR = makeObrsus();
    t.TKN = makeTknjiga();
    t.XXL = makeXxlog();
    t.LVE = makeLver();
    t.LVEX = makeLverx();
    return t;
}

} // namespace

// The static is built on the first call, and C++ makes other threads that arrive meanwhile wait
// for it. Later calls return the same object, so the reference can be kept. The make functions
// must not call tables() themselves, as re-entering the initialisation of a static is undefined.
const Tables& tables()
{
    static const Tables t = makeTables();
    return t;
}

namespace {

// DP is 5 characters wide: Izlaz fills it, while Ulaz is stored with one padding blank, so a plain
// comparison would miss it. Only trailing blanks are dropped; a leading blank makes the comparison
// fail.
bool directionIs(const QString& dp, QLatin1String direction)
{
    // Counts down to the length without blanks instead of copying the string: "Ulaz " goes from 5
    // to 4. The n > 0 test must come first, or an empty or all-blank text would read before its
    // start. Such a text ends with n = 0 and matches neither direction.
    qsizetype n = dp.size();
    while (n > 0 && dp.at(n - 1) == QLatin1Char(' '))
        --n;
    return QStringView(dp).left(n) == direction;
}

} // namespace

bool isIntake(const QString& dp)
{
    return directionIs(dp, QLatin1String("Ulaz"));
}

// Trimming shortens only the local view, so the caller's buffer stays as it was. The word is plain
// ASCII, which UTF-8 stores one byte per letter, so comparing bytes gives the same answer as the
// QString overload.
bool isIntake(std::string_view dp)
{
    while (!dp.empty() && dp.back() == ' ') dp.remove_suffix(1);
    return dp == "Ulaz";
}

// Not the opposite of isIntake: for a blank or unknown DP both return false, so code that sorts
// weighings into the two directions has to test for each.
bool isOutbound(const QString& dp)
{
    return directionIs(dp, QLatin1String("Izlaz"));
}

QString deletionStamp(const QDateTime& at, int sequence)
{
    const QDate d = at.date();
    const QTime t = at.time();
    // Fixed widths make the text sort by time. The hour is padded with a blank, which sorts before
    // the digits, so " 9" still comes before "10".
    QString s = QStringLiteral("%1.%2.%3-%4:%5:%6")
                    .arg(d.year(), 4, 10, QLatin1Char('0'))
                    .arg(d.month(), 2, 10, QLatin1Char('0'))
                    .arg(d.day(), 2, 10, QLatin1Char('0'))
                    .arg(t.hour(), 2, 10, QLatin1Char(' '))
                    .arg(t.minute(), 2, 10, QLatin1Char('0'))
                    .arg(t.second(), 2, 10, QLatin1Char('0'));
    // Sequence 1 and anything lower adds nothing. The stamp is 19 characters long, so 11 of
    // RECID's 30 remain for the suffix, enough for the hyphen and the ten digits of the largest
    // 32-bit int.
    if (sequence > 1)
        s += QLatin1Char('-') + QString::number(sequence);
    return s;
}

} // namespace odv
