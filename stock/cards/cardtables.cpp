// The cards of the weighings per owner, per delivering partner, per crop and per direction, and
// their printed reports: what each one differs in from the card pattern (card.h).

#include "core/tables/tables.h"
#include "stock/cards/card.h"

namespace odv::stock {

namespace {

// Short names keep each table row on one line. C centres horizontally and sets no vertical
// alignment.
constexpr Qt::Alignment L = Qt::AlignLeft;
constexpr Qt::Alignment R = Qt::AlignRight;
constexpr Qt::Alignment C = Qt::AlignHCenter;
// Group heading for the quality columns. Columns that carry it must stay next to each other,
// because a group is one heading spanning neighbours.
constexpr const char* Q = "KVALITET";

using W = Src;

// The owner's and the partner's card list the same columns.
std::vector<CardColumn> partyColumns()
{
    // The headers "ULAZ" and "IZLAZ" are also keys: kPartyTotals names them in `under` to place
    // its sums, so a renamed header needs the same change there. The five cards built on this list
    // pass -1 as line break, so each weighing takes one line and columns can be inserted without
    // shifting an index.
    return {
        {"Datum", W::Weighing, "DATUM", "@d5", C},
        {"Vreme", W::Weighing, "VREME", "@t1", C},
        {"Odvaga", W::Weighing, "BROJ", "@n05", C},
        {"Nalog", W::Weighing, "NALOG", "@s5", L},
        {"Vozilo", W::Weighing, "VOZILO", "@s20", L},
        {"Neto", W::Weighing, "NETO", "@n-12", R},
        {"ULAZ", W::Weighing, "DUGUJE", "@n-12b", R},
        {"IZLAZ", W::Weighing, "POTRAZUJE", "@n-12b", R},
        {"VL.", W::Weighing, "VLAGA", "@n6.2", R},
        {"PR.", W::Weighing, "PRIMESE", "@n6.2", R},
        {"LOM", W::Weighing, "LOM", "@n6.2", R},
        {"DEF.", W::Weighing, "DEFEKT", "@n6.2", R},
        {"GSM", W::Weighing, "GSM", "@n6.2", R},
        {"HL", W::Weighing, "HEKTOLITAR", "@n6.2", R},
        {"Opis", W::Weighing, "OPIS", "@s20", L},
    };
}

// Columns of the card of one crop across its owners. Unlike partyColumns it reads the partner's
// name, so this list depends on the AKomit record of each row, and its quality figures share one
// group heading.
std::vector<CardColumn> cropColumns()
{
    // kPartyTotals serves this list too, so "ULAZ" and "IZLAZ" must keep exactly the spelling they
    // have in partyColumns.
    return {
        {"Datum", W::Weighing, "DATUM", "@d5", C},
        {"Vreme", W::Weighing, "VREME", "@t1", C},
        {"Odvaga", W::Weighing, "BROJ", "@n05", C},
        {"Nalog", W::Weighing, "NALOG", "@s5", L},
        {"Neto", W::Weighing, "NETO", "@n-12", R},
        {"Vl.", W::Weighing, "VLAGA", "@n6.2B", R, Q},
        {"Pr.", W::Weighing, "PRIMESE", "@n6.2B", R, Q},
        {"Lom", W::Weighing, "LOM", "@n6.2B", R, Q},
        {"Def.", W::Weighing, "DEFEKT", "@n6.2B", R, Q},
        {"GSM", W::Weighing, "GSM", "@n6.2B", R, Q},
        {"HLT", W::Weighing, "HEKTOLITAR", "@n6.2B", R, Q},
        {"ULAZ", W::Weighing, "DUGUJE", "@n-12b", R},
        {"IZLAZ", W::Weighing, "POTRAZUJE", "@n-12b", R},
        {"Opis", W::Weighing, "OPIS", "@s20", L},
        {"Predao", W::Partner, "NAZIV", "@s25", L},
        {"Vozac", W::Weighing, "VOZAC", "@s20", L},
    };
}

// The intake and outbound cards: two lines per weighing, "VLASNIK" ends the first.
std::vector<CardColumn> directionColumns(bool intake)
{
    // Position matters here: cardTable passes 3 as lineBreakAfter, counted from 0 (Broj 0, Datum
    // 1, Vreme 2, VLASNIK 3), so a column inserted before VLASNIK means changing that number in
    // both cards. "VLASNIK" and "Vlasnik" are two different columns, the owner's name and the
    // owner's code. The choice between ULAZ and IZLAZ spells out CardColumn because a bare braced
    // list cannot be an operand of ?:.
    return {
        {"Broj", W::Weighing, "BROJ", "@n05", R},
        {"Datum", W::Weighing, "DATUM", "@d5", R},
        {"Vreme", W::Weighing, "VREME", "@t1", R},
        {"VLASNIK", W::Owner, "NAZIV", "@s25", L},
        {intake ? "PREDAO" : "KUPAC", W::Partner, "NAZIV", "@s25", L},
        {"Bruto", W::Weighing, "BRUTO", "@n-12", R},
        {"Tara", W::Weighing, "TARA", "@n-12", R},
        {"Neto", W::Weighing, "NETO", "@n-12", R},
        intake ? CardColumn{"ULAZ", W::Weighing, "DUGUJE", "@n-12", R}
               : CardColumn{"IZLAZ", W::Weighing, "POTRAZUJE", "@n-14.2", R},
        {"Vl.", W::Weighing, "VLAGA", "@n6.2", R},
        {"Pr.", W::Weighing, "PRIMESE", "@n6.2", R},
        {"Lom", W::Weighing, "LOM", "@n6.2", R},
        {"Def.", W::Weighing, "DEFEKT", "@n6.2", R},
        {"GSM", W::Weighing, "GSM", "@n6.2", R},
        {"HL", W::Weighing, "HEKTOLITAR", "@n6.2", R},
        {"Opis", W::Weighing, "OPIS", "@s20", L},
        {"Nalog", W::Weighing, "NALOG", "@s5", L},
        {"Vlasnik", W::Weighing, "VLASNIK", "@s5", L},
        {"Dovezao", W::Weighing, "DOVEZAO", "@s5", L},
        {"Vozilo", W::Weighing, "VOZILO", "@s20", L},
    };
}

// The order is part of the meaning: a card's balance is totals[0] less totals[1]. With 40 000
// under ULAZ and 25 000 under IZLAZ the balance is 15 000; swapped, it would be -15 000. The
// vector is copied into the table on the first call of cardTable(), so that call belongs after
// static initialisation has finished.
const std::vector<CardTotal> kPartyTotals{
    {"UKDUGUJE", Amount::Duguje, "ULAZ", "@n-13"},
    {"UKPOTRAZUJE", Amount::Potrazuje, "IZLAZ", "@n-13"},
};

// Sums for a card that shows one direction only. The fourth total follows the same flag as
// directionColumns, so both must be called with the same value; otherwise the total would look for
// a header the list does not have. Its display is named UKJUS in both directions.
std::vector<CardTotal> directionTotals(bool intake)
{
    // Each third value must equal a header of directionColumns letter for letter: "Bruto" finds
    // its column, "BRUTO" is no header there.
    return {
        {"UKBRUTO", Amount::Bruto, "Bruto", "@n-11"},
        {"UKTARA", Amount::Tara, "Tara", "@n-11"},
        {"UKNETO", Amount::Neto, "Neto", "@n-11"},
        {"UKJUS", intake ? Amount::Duguje : Amount::Potrazuje, intake ? "ULAZ" : "IZLAZ", "@n-11"},
    };
}

// What the query of the KarticaKulture card offers, in window order. The crop reports name that
// card in queryOf, so the same items also read the query handed to the print: an item removed here
// is lost to both.
std::vector<CardColumn> cropQueryItems()
{
    // Parties can be asked for by code only, as each item reads the weighing itself. The alignment
    // is left out and falls back to the left, and the headers serve as titles in the query window,
    // so they need not match the list's headers.
    return {
        {"BROJ ODVAGE", W::Weighing, "BROJ", "@n05"},
        {"Datum", W::Weighing, "DATUM", "@d5"},
        {"Nalog", W::Weighing, "NALOG", "@s5"},
        {"Opis", W::Weighing, "OPIS", "@s20"},
        {"Ulaz - Izlaz", W::Weighing, "DP", "@s5"},
        {"Sifra vlasnika", W::Weighing, "VLASNIK", "@s5"},
        {"Dovezao", W::Weighing, "DOVEZAO", "@s5"},
        {"Vozilo", W::Weighing, "VOZILO", "@s20"},
        {"Bruto", W::Weighing, "BRUTO", "@n-14.2"},
        {"Tara", W::Weighing, "TARA", "@n-14.2"},
        {"Neto", W::Weighing, "NETO", "@n-14.2"},
        {"Vlaga", W::Weighing, "VLAGA", "@n6.2"},
        {"Primese", W::Weighing, "PRIMESE", "@n6.2"},
        {"Lom", W::Weighing, "LOM", "@n6.2"},
        {"Defekt", W::Weighing, "DEFEKT", "@n6.2"},
        {"GSM", W::Weighing, "GSM", "@n6.2"},
        {"Hektolitar", W::Weighing, "HEKTOLITAR", "@n6.2"},
        {"Neto (JUS)", W::Weighing, "JUSNETO", "@n-14.2"},
        {"Vozac", W::Weighing, "VOZAC", "@s20"},
        {"Broj licne karte", W::Weighing, "LK", "@s15"},
        {"Vreme", W::Weighing, "VREME", "@t1"},
        {"Sifra lokacije", W::Weighing, "SH_LOK", "@s5"},
    };
}

// The intake and outbound cards ask over weighing fields they do not list (the ID card, the
// location, the standard net, the status, the calculation kind) and over both parties' names.
std::vector<CardColumn> directionQueryItems(bool intake)
{
    // The pieces whose place differs between the two windows are named once here and inserted
    // below where each window wants them. Only the two partner captions depend on the direction;
    // the fields behind them are the same, DOVEZAO for the code and the partner's NAZIV for the
    // name.
    const CardColumn partnerCode{intake ? "Sifra predao" : "Sifra kupca", W::Weighing, "DOVEZAO", "@s5"};
    const CardColumn partnerName{intake ? "Naziv predao" : "Naziv kupca", W::Partner, "NAZIV", "@s25"};
    const CardColumn owner{"Naziv vlasnika", W::Owner, "NAZIV", "@s25"};
    const CardColumn driver{"Vozac", W::Weighing, "VOZAC", "@s20"};
    const CardColumn kind{"Vrsta obracuna", W::Weighing, "BROJ_OBR", "@n03"};
    const CardColumn bruto{"Bruto", W::Weighing, "BRUTO", "@n-11."};
    const CardColumn tara{"Tara", W::Weighing, "TARA", "@n-11."};
    const CardColumn neto{"Neto", W::Weighing, "NETO", "@n-11."};
    // The order of the appends below is the order the operator sees. The blocks hold 7, 3, 7, 1
    // and 3 items, then 4 for intake or 3 for outbound, which makes 25 items for intake and 24 for
    // outbound.
    std::vector<CardColumn> out{
        {"Broj odvage", W::Weighing, "BROJ", "@n05"}, {"Datum", W::Weighing, "DATUM", "@d5"},
        {"Nalog", W::Weighing, "NALOG", "@s5"},       {"Potvrda", W::Weighing, "OPIS", "@s20"},
        {"Sifra vlasnika", W::Weighing, "VLASNIK", "@s5"}, partnerCode,
        {"Vozilo", W::Weighing, "VOZILO", "@s20"},
    };
    // Intake puts the weights straight after the vehicle. Outbound puts the driver and both names
    // here and gets its weights at the very end.
    if (intake) out.insert(out.end(), {bruto, tara, neto});
    else out.insert(out.end(), {driver, partnerName, owner});
    out.insert(out.end(), {{"Vlaga", W::Weighing, "VLAGA", "@n6.2"},      {"Primese", W::Weighing, "PRIMESE", "@n6.2"},
                           {"Lom", W::Weighing, "LOM", "@n6.2"},          {"Defekt", W::Weighing, "DEFEKT", "@n6.2"},
                           {"GSM", W::Weighing, "GSM", "@n6.2"},          {"Hektolitar", W::Weighing, "HEKTOLITAR", "@n6.2"},
                           {"JUS", W::Weighing, "JUSNETO", "@n-11."}});
    // The item left over on each side comes later or earlier: intake has its calculation kind in
    // the last block, outbound had its driver in the second.
    out.push_back(intake ? driver : kind);
    out.insert(out.end(), {{"Broj LK", W::Weighing, "LK", "@s15"}, {"Sifra lokacije", W::Weighing, "SH_LOK", "@s5"},
                           {"Odbijeno", W::Weighing, "STATUS", "@n1"}});
    // PLACENO is offered for intake only. This last block also completes the set: after it both
    // windows hold the weights, the driver, both names and the calculation kind.
    if (intake) out.insert(out.end(), {partnerName, owner, kind, {"Placeno", W::Weighing, "PLACENO", "@n3"}});
    else out.insert(out.end(), {bruto, tara, neto});
    return out;
}

} // namespace

// The table is built once, on the first call, and never changes afterwards. That matters because
// an open Card keeps a reference to its row, so the rows must neither move nor be destroyed while
// a window lives.
const std::vector<CardConfig>& cardTable()
{
    // Rows are filled by position, so a new CardConfig member belongs at the end with a default;
    // placed earlier it would shift the values of each row. CardFrom::Buffers is written out where
    // later members follow it. The key must begin with the fields of the chosen range. VidiUlaz
    // and VidiIzlaz disable their print button on an empty list, while the other cards print an
    // empty card. In VidiKarticuKuk the displays UKPOTRAZUJE and UKSALDO hold the sums of SIROVI
    // and SUV, not a balance, and the prompts move its totals to the bottom row.
    static const std::vector<CardConfig> table{
        {"VidiKarticu", "KARTICA", "&1) Kartica", ODV_ByVlasnik, CardRange::OwnerCrop, "", partyColumns(), -1,
         kPartyTotals, "Saldo:", "UKSALDO", "@n-13",
         {{"KARTICA", "IspisKartice", false}, {"PREDAO", "IspisKarticaVlasnikPredao", false}}, "", false, false, true,
         false, QSize(900, 460)},
        {"VidiKarticuPredao", "KARTICA (PREDAO/KUPAC)", "&1) Kartica", ODV_ByDovezao, CardRange::PartnerCrop, "",
         partyColumns(), -1, kPartyTotals, "Saldo:", "UKSALDO", "@n-13", {{"KARTICA", "IspisKarticePredao", false}}, "",
         false, false, true, false, QSize(900, 460)},
        {"KarticaKulture", "KARTICA KULTURE", "&1) Kultura", ODV_BySh_Kul, CardRange::Crop, "", cropColumns(), -1,
         kPartyTotals, "SALDO:", "SALDO", "@n-13",
         {{"ISPIS (A4)", "IspisKarticeKulture", false}, {"ISPIS (12\"", "IspisKarticeKulture12", false}},
         "KarticaKulture", true, false, false, true, QSize(1000, 520), CardFrom::Buffers, "", cropQueryItems()},
        {"VidiUlaz", "KARTICA ULAZA KULTURE", "&1) Broj", ODV_BySh_Kul, CardRange::Crop, "Ulaz", directionColumns(true), 3,
         directionTotals(true), "", "", "", {{"ISPIS", "IspisKartUlaz", true}}, "VidiUlaz", false, true, false, false,
         QSize(1000, 480), CardFrom::Buffers, "", directionQueryItems(true), true, true},
        {"VidiIzlaz", "KARTICA IZLAZA KULTURE", "&1) Broj", ODV_BySh_Kul, CardRange::Crop, "Izlaz",
         directionColumns(false), 3, directionTotals(false), "", "", "", {{"ISPIS", "IspisKartIzlaz", true}},
         // Both cards keep their queries under the intake card's name.
         "VidiUlaz", false, false, false, false, QSize(1000, 480), CardFrom::Buffers, "", directionQueryItems(false), true,
         true},
        // The cards behind a row of the stock and recap lists.
        {"VidiRekKarticu", "KARTICA", "&1) Kartica", ODV_ByVlasnik, CardRange::OwnerCrop, "", partyColumns(), -1,
         kPartyTotals, "Saldo:", "UKSALDO", "@n-13",
         {{"KARTICA", "IspisKartice", false}, {"PREDAO", "IspisKarticaVlasnikPredao", false}}, "", false, false, true,
         false, QSize(900, 480), CardFrom::RecapRow, "Neto saldo:"},
        {"VidiKarticuVlasnika", "KARTICA", "&1) Kartica", ODV_ByVlasnik, CardRange::OwnerCrop, "", partyColumns(), -1,
         kPartyTotals, "Saldo:", "UKSALDO", "@n-13",
         {{"KARTICA", "IspisKartice", false}, {"PREDAO", "IspisKarticaVlasnikPredao", false}}, "", false, false, true,
         false, QSize(900, 480), CardFrom::OwnerStockRow, "Neto saldo:"},
        {"VidiKarticuPst", "KARTICA (PREDAO/KUPAC)", "&1) Kartica", ODV_ByDovezao, CardRange::PartnerCrop, "",
         partyColumns(), -1, kPartyTotals, "Saldo:", "UKSALDO", "@n-13", {}, "", false, false, true, false,
         QSize(900, 460), CardFrom::PartnerStockRow},
        // The raw-maize purchase card: the owner's intakes with their raw and dry quantities.
        {"VidiKarticuKuk", "KARTICA OTKUPA", "&1) Kartica", ODV_ByVlasnik, CardRange::OwnerCrop, "Ulaz",
         {{"Datum", W::Weighing, "DATUM", "@d5", C},
          {"Vreme", W::Weighing, "VREME", "@t1", C},
          {"Odvaga", W::Weighing, "BROJ", "@n05", C},
          {"Nalog", W::Weighing, "NALOG", "@s5", L},
          {"Vozilo", W::Weighing, "VOZILO", "@s20", L},
          {"Neto", W::Weighing, "NETO", "@n-12", R},
          {"SIROVI", W::Weighing, "SIROVIKUKURUZ", "@n7", R},
          {"SUV", W::Weighing, "DUGUJE", "@n-12b", R},
          {"VL.", W::Weighing, "VLAGA", "@n6.2", R},
          {"PR.", W::Weighing, "PRIMESE", "@n6.2", R},
          {"LOM", W::Weighing, "LOM", "@n6.2", R},
          {"DEF.", W::Weighing, "DEFEKT", "@n6.2", R},
          {"GSM", W::Weighing, "GSM", "@n6.2", R},
          {"HL", W::Weighing, "HEKTOLITAR", "@n6.2", R},
          {"Opis", W::Weighing, "OPIS", "@s20", L}},
         -1,
         {{"UKDUGUJE", Amount::Neto, "Neto", "@n-14.2", "NETO:"},
          {"UKPOTRAZUJE", Amount::Sirovi, "SIROVI", "@n-14.2", "SIROVI:"},
          {"UKSALDO", Amount::Duguje, "SUV", "@n-14.2", "SUV:"}},
         "", "", "", {{"KARTICA", "IspisKarticeKuk", false}, {"PREDAO", "IspisKarticaVPKuk", false}}, "", false, false,
         true, false, QSize(900, 460)},
        // The intake card with drying: the reductions the weighing form stored for each load.
        {"VidiKarticuSus", "KARTICA ULAZA", "&1) Kartica", ODV_ByVlasnik, CardRange::OwnerCrop, "Ulaz",
         {{"Datum", W::Weighing, "DATUM", "@d5", C},
          {"Vreme", W::Weighing, "VREME", "@t1", C},
          {"Odvaga", W::Weighing, "BROJ", "@n05", C},
          {"Vozilo", W::Weighing, "VOZILO", "@s20", L},
          {"Neto", W::Weighing, "NETO", "@n-12", R},
          {"Lom", W::Weighing, "UKLOM", "@n-12.2b", R},
          {"Defekt", W::Weighing, "UKDEFEKT", "@n-12.2b", R},
          {"Primese", W::Weighing, "UKPRIMESE", "@n-12.2b", R},
          {"SIROVI", W::Weighing, "SIROVIKUKURUZ", "@n7", R},
          {"Vlaga", W::Weighing, "UKVLAGA", "@n-12.2b", R},
          {"Obr.kolicina", W::Weighing, "OBRACUNSKAKOLICINA", "@n-14.2", R},
          {"Susenje", W::Weighing, "UKSUSENJE", "@n-12.2b", R},
          {"Raspolozivo", W::Weighing, "NARASPLAGANJU", "@n-14.2", R}},
         -1,
         {{"NETO", Amount::Neto, "Neto", "@n-14.2"},
          {"UKLOM", Amount::UkLom, "Lom", "@n-12.2"},
          {"UKDEFEKT", Amount::UkDefekt, "Defekt", "@n-12.2"},
          {"UKPRIMESE", Amount::UkPrimese, "Primese", "@n-12.2"},
          {"SIROVIKUKURUZ", Amount::Sirovi, "SIROVI", "@n10"},
          {"UKVLAGA", Amount::UkVlaga, "Vlaga", "@n-12.2"},
          {"OBRACUNSKAKOLICINA", Amount::ObracunskaKolicina, "Obr.kolicina", "@n-14.2"},
          {"UKSUSENJE", Amount::UkSusenje, "Susenje", "@n-12.2b"},
          {"NARASPLAGANJU", Amount::NaRaspolaganju, "Raspolozivo", "@n-14.2"}},
         "", "", "", {{"KARTICA", "IspisKarticeSus", false}, {"PREDAO", "IspisKarticaVPSus", false}}, "", false, false,
         true, false, QSize(1000, 460)},
    };
    return table;
}

namespace {

using RC = CardReportColumn;

// Six columns of equal width, so the block takes six times `width` of the paper: 72 mm at 12, 66
// mm at 11. The picture is kept as a pointer, not copied, so pass a string literal or something
// else that outlives the report table.
std::vector<RC> quality(const char* picture, double width)
{
    return {{"VL.", W::Weighing, "VLAGA", picture, width, Q},   {"PR.", W::Weighing, "PRIMESE", picture, width, Q},
            {"LOM", W::Weighing, "LOM", picture, width, Q},     {"DEF.", W::Weighing, "DEFEKT", picture, width, Q},
            {"GSM", W::Weighing, "GSM", picture, width, Q},     {"HL", W::Weighing, "HEKTOLITAR", picture, width, Q}};
}

// Chains column blocks into one list. A bare braced list cannot be deduced as a template argument,
// which is why callers write std::vector<RC>{...} around theirs.
template <class... Parts>
std::vector<RC> join(Parts&&... parts)
{
    // The fold over the comma operator runs the inserts from left to right, so columns print in
    // argument order. Elements are copied, also out of temporaries, and a call without arguments
    // would give an empty list.
    std::vector<RC> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

// Columns of the owner's printed card, used both in its plain form and grouped by delivering
// partner. ROBU PREDAO reads the partner's record, so a report using them has to set joinPartner.
std::vector<RC> ownerCardColumns()
{
    // Widths add up to 95 + 72 + 114 = 281 mm. A4 landscape is 297 mm wide, which leaves 16 mm for
    // both margins together, so a wider column has to take its space from another.
    return join(std::vector<RC>{{"DATUM", W::Weighing, "DATUM", "@d5", 16},
                                {"BROJ", W::Weighing, "BROJ", "@n05", 12},
                                {"ROBU PREDAO", W::Partner, "NAZIV", "@s25", 45},
                                {"NETO", W::Weighing, "NETO", "@n-12.2", 22}},
                quality("@n6.2B", 12),
                std::vector<RC>{{"VOZILO", W::Weighing, "VOZILO", "@s20", 35},
                                {"OPIS", W::Weighing, "OPIS", "@s20", 35},
                                {"ULAZ", W::Weighing, "DUGUJE", "@n-12b", 22},
                                {"IZLAZ", W::Weighing, "POTRAZUJE", "@n-12b", 22}});
}

// Sums are exact; the pictures hold a year of a busy silo (tens of millions of kilograms).
std::vector<CardReportSum> ownerCardSums(const char* balancePrompt)
{
    // The balance has no column of its own: it stands under OPIS, with its prompt in the column
    // before, VOZILO. Partner footers pass an empty prompt and show the bare number, the closing
    // line passes "SALDO:". NETO adds intake and outbound nets alike, so it is not a balance: 1000
    // in and 400 out print 1400 there, against 600 in kCropCardSums.
    return {{Amount::Neto, "NETO", "@n-17.2"},
            {Amount::Stanje, "OPIS", "@n-13", balancePrompt},
            {Amount::Duguje, "ULAZ", "@n12"},
            {Amount::Potrazuje, "IZLAZ", "@n12"}};
}

// Columns of the crop's printed card, shared by the A4 and the 12-inch form. They read both the
// owner's and the partner's name, so cropReport sets both joins.
std::vector<RC> cropCardColumns()
{
    // The first column is 26 mm wide because it holds the time beside the date. The widths sum to
    // 172 + 66 + 40 = 278 mm, within the 297 mm of A4 landscape.
    return join(std::vector<RC>{{"DATUM", W::Weighing, "DATUM", "@d5", 26, "", "VREME", "@t1"},
                                {"BROJ", W::Weighing, "BROJ", "@n05", 12},
                                {"VLASNIK", W::Owner, "NAZIV", "@s25", 42},
                                {"PREDAO/KUPAC", W::Partner, "NAZIV", "@s25", 42},
                                {"VOZILO", W::Weighing, "VOZILO", "@s20", 30},
                                {"NETO", W::Weighing, "NETO", "@n12B", 20}},
                quality("@n6.2B", 11),
                std::vector<RC>{{"ULAZ", W::Weighing, "DUGUJE", "@n12B", 20},
                                {"IZLAZ", W::Weighing, "POTRAZUJE", "@n12B", 20}});
}

// NetoU counts outbound weighings as negative, so 1000 in and 400 out give 600 under NETO. The
// balance borrows the PREDAO/KUPAC column and its prompt falls in VLASNIK, the column before.
// Reordering cropCardColumns therefore moves the prompt as well.
const std::vector<CardReportSum> kCropCardSums{{Amount::NetoU, "NETO", "@n-14"},
                                               {Amount::Stanje, "PREDAO/KUPAC", "@n-14", "STANJE:"},
                                               {Amount::Duguje, "ULAZ", "@n12"},
                                               {Amount::Potrazuje, "IZLAZ", "@n12"}};

// Columns of the printed weighing lists. "Neto (jus)" reads DUGUJE for intake and POTRAZUJE for
// outbound, and weighingsSums picks its amount by the same flag, so the footer adds up the column
// it stands under.
std::vector<RC> weighingsColumns(bool intake)
{
    // This list has five quality columns, without GSM and without a group heading, so it does not
    // go through quality(). The widths sum to 115 + 68 + 55 + 42 = 280 mm, which fits A4 landscape
    // with 17 mm to spare.
    const char* q = "@n6`2b";
    return {{"Broj", W::Weighing, "BROJ", "@n05", 12},
            {"Datum", W::Weighing, "DATUM", "@d5", 14},
            {"Vreme", W::Weighing, "VREME", "@T1", 10},
            {"Vlasnik", W::Owner, "NAZIV", "@s25", 39},
            {intake ? "Predao" : "Kupac", W::Partner, "NAZIV", "@s25", 40},
            // Wider than a truck needs: an order item booked without weighing may carry any quantity.
            {"Bruto", W::Weighing, "BRUTO", "@n11.", 17},
            {"Tara", W::Weighing, "TARA", "@n11.", 17},
            {"Neto", W::Weighing, "NETO", "@n11.", 17},
            {"Neto (jus)", W::Weighing, intake ? "DUGUJE" : "POTRAZUJE", "@n11.", 17},
            {"Vlaga", W::Weighing, "VLAGA", q, 11},
            {"Prim.", W::Weighing, "PRIMESE", q, 11},
            {"Lom", W::Weighing, "LOM", q, 11},
            {"Defekt", W::Weighing, "DEFEKT", q, 11},
            {"HL", W::Weighing, "HEKTOLITAR", q, 11},
            {"Vozilo", W::Weighing, "VOZILO", "@s20", 30},
            {"Lokacija", W::Weighing, "SH_LOK", "@s5", 12}};
}

// The count and the sums of a crop's weighings; wide enough for a busy silo's year.
std::vector<CardReportSum> weighingsSums(bool intake)
{
    // Count adds 1 per weighing and prints in the owner's name column, where the row has text and
    // not a figure. The label for it, "Ukupno odvaga:", comes from the report's groupPrompt, so
    // the sum carries no prompt of its own.
    return {{Amount::Count, "Vlasnik", "@n9."},
            {Amount::Bruto, "Bruto", "@n13."},
            {Amount::Tara, "Tara", "@n13."},
            {Amount::Neto, "Neto", "@n13."},
            {intake ? Amount::Duguje : Amount::Potrazuje, "Neto (jus)", "@n13."}};
}

// Builds the print behind the ISPIS button of the intake or the outbound card. The direction, the
// title, the columns and the sums all hang on the one flag, so the two reports cannot drift apart
// in layout.
CardReportConfig weighingsReport(bool intake)
{
    // The range fixes a single crop, so grouping by crop yields one footer, which already is the
    // closing line; that is why the totals at the end are empty. queryOf must name the card of the
    // same direction, because the two cards offer different query items. Both joins are needed for
    // the Vlasnik and the Predao or Kupac columns.
    return {intake ? "IspisKartUlaz" : "IspisKartIzlaz",
            report::Paper::A4,
            QPageLayout::Landscape,
            ODV_BySh_Kul,
            {"SH_KUL"},
            intake ? "Ulaz" : "Izlaz",
            intake ? "VidiUlaz" : "VidiIzlaz",
            ReportHeader::Weighings,
            intake ? "KANTARSKE POTVRDE - ULAZ" : "KANTARSKE POTVRDE - IZLAZ",
            "",
            true,
            true,
            weighingsColumns(intake),
            ReportGroup::Crop,
            "Ukupno odvaga:",
            weighingsSums(intake),
            {}};
}

// One layout for two papers: only the procedure name and the paper vary.
CardReportConfig cropReport(const char* procedure, report::Paper paper)
{
    // The range is the crop alone, so there is no party to show and the party label stays empty.
    // queryOf points at KarticaKulture, whose items read the query the card hands over.
    return {procedure, paper, QPageLayout::Landscape, ODV_BySh_Kul, {"SH_KUL"}, "", "KarticaKulture",
            ReportHeader::Card, "KARTICA", "", true, true, cropCardColumns(), ReportGroup::None, "", {}, kCropCardSums};
}

// The printed purchase cards: in date order, or grouped by delivering partner with subtotals.
CardReportConfig purchaseReport(bool byPartner)
{
    // The grouped form gets the wider picture for the raw quantity; the column stays 18 mm wide in
    // both.
    const char* raw = byPartner ? "@n12" : "@n7";
    // Portrait paper is the limit here: 90 + 66 + 36 = 192 mm out of 210 mm.
    std::vector<RC> columns = join(std::vector<RC>{{"DATUM", W::Weighing, "DATUM", "@d5", 16},
                                                   {"BROJ", W::Weighing, "BROJ", "@n05", 12},
                                                   {"ROBU PREDAO", W::Partner, "NAZIV", "@s25", 40},
                                                   {"NETO", W::Weighing, "NETO", "@n-12.2", 22}},
                                   quality("@n6.2B", 11),
                                   std::vector<RC>{{"SIROVI", W::Weighing, "SIROVIKUKURUZ", raw, 18},
                                                   {"SUV", W::Weighing, "DUGUJE", "@n12", 18}});
    // One list of sums for both forms. The grouped report uses it twice, for each partner's footer
    // and for the closing line, so a change shows in both places.
    const std::vector<CardReportSum> sums{{Amount::Neto, "NETO", "@n-17.2"},
                                          {Amount::Sirovi, "SIROVI", byPartner ? "@n12" : "@n9"},
                                          {Amount::Duguje, "SUV", "@n12"}};
    // Subtotals restart when the partner changes, so a partner's weighings have to arrive
    // together; the key changes along with the grouping for that reason. The range fields follow
    // the order of the key, here crop before owner.
    if (byPartner)
        return {"IspisKarticaVPKuk", report::Paper::A4, QPageLayout::Portrait, ODV_Po_Vlasniku_Predao, {"SH_KUL", "VLASNIK"},
                "Ulaz", "", ReportHeader::Card, "KARTICA", "VLASNIK:", false, true, columns, ReportGroup::Partner, "",
                sums, sums};
    // This key leads with the owner, so the range fields are the other way round from the grouped
    // form. Swapping key or range alone would select the wrong rows.
    return {"IspisKarticeKuk", report::Paper::A4, QPageLayout::Portrait, ODV_ByVlasnik, {"VLASNIK", "SH_KUL"}, "Ulaz", "",
            ReportHeader::Card, "KARTICA", "VLASNIK:", false, true, columns, ReportGroup::None, "", {}, sums};
}

// The printed intake cards with drying: one total line at the end, or one per delivering partner
// and none over all of them.
CardReportConfig dryingReport(bool byPartner)
{
    // Field names are table labels and must match letter for letter: NARASPLAGANJU is spelled as
    // in the VidiKarticuSus card, although the Amount is NaRaspolaganju. The widths sum to 262 mm
    // of the 297 mm of A4 landscape.
    const std::vector<RC> columns{{"DATUM", W::Weighing, "DATUM", "@d5", 16},
                                  {"BROJ", W::Weighing, "BROJ", "@n05", 12},
                                  {"ROBU PREDAO", W::Partner, "NAZIV", "@s25", 40},
                                  {"NETO", W::Weighing, "NETO", "@n-12.2", 22},
                                  {"LOM", W::Weighing, "UKLOM", "@n-12.2b", 20},
                                  {"DEFEKT", W::Weighing, "UKDEFEKT", "@n-12.2b", 20},
                                  {"PRIMESE", W::Weighing, "UKPRIMESE", "@n-12.2b", 20},
                                  {"SIROVI", W::Weighing, "SIROVIKUKURUZ", "@n12.2", 22},
                                  {"VLAGA", W::Weighing, "UKVLAGA", "@n-12.2b", 20},
                                  {"OBR. KOLIČINA", W::Weighing, "OBRACUNSKAKOLICINA", "@n-14.2", 25},
                                  {"SUŠENJE", W::Weighing, "UKSUSENJE", "@n-12.2b", 20},
                                  {"RASPOLOŽIVO", W::Weighing, "NARASPLAGANJU", "@n-14.2", 25}};
    // Headings are matched as text, so the accented letters in "OBR. KOLIČINA", "SUŠENJE" and
    // "RASPOLOŽIVO" must be the same here as in the columns above. The sums run over unrounded
    // amounts, so a total may differ from the sum of the printed rows: two deductions of -0.0040
    // make -0.0080, not zero.
    const std::vector<CardReportSum> sums{{Amount::Neto, "NETO", "@n-14.2"},
                                          {Amount::UkLom, "LOM", "@n-12.2"},
                                          {Amount::UkDefekt, "DEFEKT", "@n-12.2"},
                                          {Amount::UkPrimese, "PRIMESE", "@n-12.2"},
                                          {Amount::Sirovi, "SIROVI", "@n12.2"},
                                          {Amount::UkVlaga, "VLAGA", "@n-12.2"},
                                          {Amount::ObracunskaKolicina, "OBR. KOLIČINA", "@n-14.2"},
                                          {Amount::UkSusenje, "SUŠENJE", "@n-12.2"},
                                          {Amount::NaRaspolaganju, "RASPOLOŽIVO", "@n-14.2"}};
    // Uses the key that keeps a partner's weighings together, with crop before owner in the range.
    // The last, empty list is what leaves out the closing line.
    if (byPartner)
        return {"IspisKarticaVPSus", report::Paper::A4, QPageLayout::Landscape, ODV_Po_Vlasniku_Predao, {"SH_KUL", "VLASNIK"},
                "Ulaz", "", ReportHeader::Card, "KARTICA", "VLASNIK:", false, true, columns, ReportGroup::Partner, "",
                sums, {}};
    // Without groups the same sums move to the closing totals, and the group list stays empty.
    return {"IspisKarticeSus", report::Paper::A4, QPageLayout::Landscape, ODV_ByVlasnik, {"VLASNIK", "SH_KUL"}, "Ulaz", "",
            ReportHeader::Card, "KARTICA", "VLASNIK:", false, true, columns, ReportGroup::None, "", {}, sums};
}

// The drying-charge statement of an owner's wet intakes of a crop, straight from its picker.
CardReportConfig dryingChargeStatement()
{
    // OBRAČUN has no field: the empty name and the final `true` make the column show the computed
    // drying charge, and the three empty strings between only fill group, field2 and picture2 to
    // reach that flag. The closing sum uses Amount::DryingCharge, so it adds the same figure the
    // rows show. Widths come to 86 + 66 + 38 = 190 mm of 210 mm portrait.
    CardReportConfig c{"IspisKarticeSusenja", report::Paper::A4, QPageLayout::Portrait, ODV_ByVlasnik, {"VLASNIK", "SH_KUL"},
                       "Ulaz", "", ReportHeader::Card, "SPECIFIKACIJA ZA OBRAČUN SUŠENJA", "VLASNIK:", false, true,
                       join(std::vector<RC>{{"DATUM", W::Weighing, "DATUM", "@d5", 16},
                                            {"BROJ", W::Weighing, "BROJ", "@n05", 12},
                                            {"ROBU PREDAO", W::Partner, "NAZIV", "@s25", 38},
                                            {"NETO", W::Weighing, "NETO", "@n-12", 20}},
                            quality("@n6.2B", 11),
                            std::vector<RC>{{"ULAZ", W::Weighing, "DUGUJE", "@n-12b", 20},
                                            {"OBRAČUN", W::Weighing, "", "@n10", 18, "", "", "", true}}),
                       ReportGroup::None, "", {},
                       {{Amount::Duguje, "ULAZ", "@n12"}, {Amount::DryingCharge, "OBRAČUN", "@n10"}}};
    // No card runs before this report to put the owner and crop into the Odvage buffer, so they
    // are taken from the Komit and Kulture buffers the picker leaves.
    c.rangeFromPicker = true;
    // 1510 units at two places is 15.10, and the limit itself is included: a load at 15.10 is
    // listed, one at 15.09 is not. At 15.10 it falls in the band above 15 up to 16, charged at 5
    // %, so an intake of 10 000 costs 500.
    c.minMoisture = Decimal::fromUnits(1510, 2);
    // The minimum lies above 15, where the first band starts, and the last band is open upwards,
    // so each listed load belongs to exactly one band of this breakdown.
    c.moistureBands = true;
    return c;
}

} // namespace

// Built on the first call and kept for the life of the program, so pointers and references to its
// rows stay valid. It copies kCropCardSums, so the first call must not come from another file's
// static initialiser.
const std::vector<CardReportConfig>& cardReportTable()
{
    // The names in the first position are what the buttons in cardTable run, so renaming one means
    // changing both tables; IspisKarticeSusenja has no such button. IspisKarticaVlasnikPredao
    // takes ownerCardSums twice, without a prompt for the partner footers and with "SALDO:" for
    // the end. IspisKarticePredao joins no party because its columns read only the weighing, the
    // owner appearing as a code; its widths total 78 + 72 + 44 = 194 mm of 210 mm.
    static const std::vector<CardReportConfig> table{
        {"IspisKartice", report::Paper::A4, QPageLayout::Landscape, ODV_ByVlasnik, {"VLASNIK", "SH_KUL"}, "", "",
         ReportHeader::Card, "KARTICA", "VLASNIK:", false, true, ownerCardColumns(), ReportGroup::None, "", {},
         ownerCardSums("SALDO:")},
        {"IspisKarticaVlasnikPredao", report::Paper::A4, QPageLayout::Landscape, ODV_Po_Vlasniku_Predao,
         {"SH_KUL", "VLASNIK"}, "", "", ReportHeader::Card, "KARTICA", "VLASNIK:", false, true, ownerCardColumns(),
         ReportGroup::Partner, "UKUPNO:", ownerCardSums(""), ownerCardSums("SALDO:")},
        {"IspisKarticePredao", report::Paper::A4, QPageLayout::Portrait, ODV_ByDovezao, {"DOVEZAO", "SH_KUL"}, "", "",
         ReportHeader::Card, "KARTICA", "PREDAO:", false, false,
         join(std::vector<RC>{{"DATUM", W::Weighing, "DATUM", "@d5", 16},
                              {"BROJ", W::Weighing, "BROJ", "@n05", 14},
                              {"ŠIFRA VLASNIKA", W::Weighing, "VLASNIK", "@s5", 24},
                              {"NETO", W::Weighing, "NETO", "@n-12.2", 24}},
              quality("@n6.2B", 12),
              std::vector<RC>{{"ULAZ", W::Weighing, "DUGUJE", "@n-12b", 22}, {"IZLAZ", W::Weighing, "POTRAZUJE", "@n-12b", 22}}),
         ReportGroup::None, "", {},
         {{Amount::Neto, "NETO", "@n-17.2"},
          {Amount::Stanje, "ŠIFRA VLASNIKA", "@n-13", "SALDO:"},
          {Amount::Duguje, "ULAZ", "@n12"},
          {Amount::Potrazuje, "IZLAZ", "@n12"}}},
        purchaseReport(false),
        purchaseReport(true),
        dryingReport(false),
        dryingReport(true),
        dryingChargeStatement(),
        cropReport("IspisKarticeKulture", report::Paper::A4),
        cropReport("IspisKarticeKulture12", report::Paper::Fanfold12),
        weighingsReport(true),
        weighingsReport(false),
    };
    return table;
}

} // namespace odv::stock
