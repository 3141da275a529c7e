// The declarations of the program's tables against their stored layouts, their keys, the data
// dictionary's rules and checks, and the helpers on the records.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <set>

#include "core/tables/tables.h"
#include "platform/errors/errors.h"
#include "platform/store/store.h"

using namespace odv;
using store::Driver;
using store::FieldType;
using store::KeyKind;
using store::Rule;
using store::TableDecl;
using store::TableDeclPtr;

namespace {

// The order matters: dictionaryTables() compares this list with the dictionary's tables position
// by position. A new table goes in at the same place here as there, and it also needs its rows in
// the data functions, because a table without rows is covered only by the tests that loop over
// this list.
std::vector<TableDeclPtr> allTables()
{
    const Tables& t = tables();
    return {t.ODV, t.OBRO, t.KOM, t.AKO, t.KUL, t.VRS, t.NAL, t.LOK, t.TVA, t.PRO, t.KCE, t.SUS,
            t.VZST, t.VVST, t.VKST, t.VPST, t.REK, t.RVP, t.OBR, t.TKN, t.XXL, t.LVE, t.LVEX};
}

// The match is exact, letter case included. An unknown prefix gives a null pointer, so the callers
// check the result with QVERIFY before they use it.
TableDeclPtr byPrefix(const QString& prefix)
{
    for (const TableDeclPtr& t : allTables())
        if (t->prefix == prefix) return t;
    return nullptr;
}

// Relations and checks name their tables in the test rows by full name, not by prefix. A misspelt
// name gives null, which then fails the comparison with the declaration the dictionary holds.
TableDeclPtr byName(const QString& name)
{
    for (const TableDeclPtr& t : allTables())
        if (t->name == name) return t;
    return nullptr;
}

// Adds up the sizes of the fields that stand before this one, since stored fields follow each
// other without padding. In ODV, SH_KUL has index 2, so its place is 4 + 4 = 8. This is not
// FieldDecl::offset, which is the member's place in the record in memory.
int storedOffset(const TableDecl& t, int field)
{
    int off = 0;
    for (int i = 0; i < field; ++i) off += t.fields[size_t(i)].size;
    return off;
}

// Writes a key as one line of field labels in component order, with a minus before a descending
// one, so that a key is compared as a single string. Po_Stanju of REK becomes "SH_KUL,-STANJE".
QString components(const TableDecl& t, int key)
{
    QStringList parts;
    for (const store::KeyComponent& c : t.keys[size_t(key)].components)
        parts << (c.descending ? QStringLiteral("-") : QString()) + t.fields[size_t(c.field)].label;
    return parts.join(QLatin1Char(','));
}

// The first message shown, for a failure's description.
QString firstMessage(const RecorderSink& r)
{
    // The test for an empty list has to come first, as front() may not be called when nothing was
    // recorded.
    return r.messages().empty() ? QString() : r.messages().front().title + QStringLiteral(": ") + r.messages().front().text;
}

// In each pair the first index belongs to table a and the second to table b, so the order of the
// arguments counts. The Komit relation reads "SH_KOM=VLASNIK" from parent to child, while the
// check on the same fields reads "VLASNIK=SH_KOM" from checked table to lookup.
QString linkText(const TableDecl& a, const TableDecl& b, const std::vector<std::pair<int, int>>& links)
{
    QStringList parts;
    for (const auto& [fa, fb] : links)
        parts << a.fields[size_t(fa)].label + QLatin1Char('=') + b.fields[size_t(fb)].label;
    return parts.join(QLatin1Char(','));
}

// Adds the layout rows of one table: label, type, size, places and the stored offset.
struct Layout {
    // Goes into each row twice: as the column by which layout() finds the table, and in the row's
    // name, which keeps labels shared by several tables, such as SH_KUL, apart.
    QString prefix;
    int shift = 0;   // added to the offsets (the figure block of the stock tables)

    // The values must follow the order of the columns added in layout_data(). The enum travels as
    // an int, so the type column needs no registered metatype and a failure prints plain numbers.
    void add(const char* label, FieldType type, int size, int places, int offset) const
    {
        QTest::newRow(qPrintable(prefix + QLatin1Char(':') + QLatin1String(label)))
            << prefix << QString::fromLatin1(label) << int(type) << size << places << offset + shift;
    }
    // The helpers from here on fix the size that goes with a type, so a row gives only what
    // varies. Numbers other than decimals have one size each; strings and decimals take theirs as
    // an argument.
    void byte(const char* l, int off) const { add(l, FieldType::Byte, 1, 0, off); }
    void shortF(const char* l, int off) const { add(l, FieldType::Short, 2, 0, off); }
    void longF(const char* l, int off) const { add(l, FieldType::Long, 4, 0, off); }
    void ulong(const char* l, int off) const { add(l, FieldType::ULong, 4, 0, off); }
    void real(const char* l, int off) const { add(l, FieldType::Real, 8, 0, off); }
    // b is the stored size in bytes, not the number of digits. Two decimal places are the default;
    // the whole-number sums pass 0.
    void dec(const char* l, int b, int off, int places = 2) const { add(l, FieldType::Decimal, b, places, off); }
    void str(const char* l, int n, int off) const { add(l, FieldType::String, n, 0, off); }
    void cstr(const char* l, int n, int off) const { add(l, FieldType::CString, n, 0, off); }
};

// ODV and OBRO must agree in these 39 fields, so both are checked against the same rows. The
// offsets are written out rather than added up, so a field that is inserted, removed or resized
// shows up in the rows after it. The last one, PLACENO, is one byte at 278, which gives ODV its
// length of 279.
void weighingRows(const Layout& r)
{
    r.longF("BROJ", 0);
    r.longF("DATUM", 4);
    r.str("SH_KUL", 7, 8);
    r.str("NALOG", 5, 15);
    r.str("OPIS", 20, 20);
    r.str("DP", 5, 40);
    r.str("VLASNIK", 5, 45);
    r.str("DOVEZAO", 5, 50);
    r.str("VOZILO", 20, 55);
    r.dec("BRUTO", 6, 75);
    r.dec("TARA", 6, 81);
    r.dec("NETO", 6, 87);
    r.dec("VLAGA", 3, 93);
    r.dec("PRIMESE", 3, 96);
    r.dec("LOM", 3, 99);
    r.dec("DEFEKT", 3, 102);
    r.dec("GSM", 3, 105);
    r.dec("HEKTOLITAR", 3, 108);
    r.dec("JUSNETO", 6, 111);
    r.dec("DUGUJE", 6, 117);
    r.dec("POTRAZUJE", 6, 123);
    r.shortF("BROJ_OBR", 129);
    r.str("VOZAC", 20, 131);
    r.str("LK", 15, 151);
    r.str("SH_LOK", 5, 166);
    r.longF("VREME", 171);
    r.byte("STATUS", 175);
    r.str("KOMENTAR", 30, 176);
    r.ulong("SIROVIKUKURUZ", 206);
    r.real("UKLOM", 210);
    r.real("UKDEFEKT", 218);
    r.real("UKPRIMESE", 226);
    r.real("UKHL", 234);
    r.real("UKVLAGA", 242);
    r.real("UKGSM", 250);
    r.dec("OBRACUNSKAKOLICINA", 6, 258);
    r.real("UKSUSENJE", 264);
    r.dec("NARASPLAGANJU", 6, 272);
    r.byte("PLACENO", 278);
}

// Shared by KOM and AKO, which are two declarations of one file and so have to agree byte for
// byte. RACUN ends at 115 + 20 = 135, the length that declarations() expects for both.
void partnerRows(const Layout& r)
{
    r.str("SH_KOM", 5, 0);
    r.str("NAZIV", 25, 5);
    r.str("ADRESA", 25, 30);
    r.str("MESTO", 20, 55);
    r.str("PIB", 20, 75);
    r.str("BPR", 20, 95);
    r.str("RACUN", 20, 115);
}

// The figures as they stand in VZSTANJE; `nameBytes` is the size of the name fields that the
// other stock tables put between STANJEJUS and PUVLAGA.
void figureRows(Layout r, int nameBytes)
{
    // The counts are LONG: a busy silo's year has more weighings of a crop than a SHORT holds.
    r.longF("UKU", 7);
    // The averages in this block are 8-byte reals, while the counts before them take 4 bytes, so
    // UVLAGA stands at 7 + 4 = 11. The offsets are those of a table whose key is SH_KUL alone; the
    // shift moves them for the others.
    r.real("UVLAGA", 11);
    r.real("UPRIM", 19);
    r.real("ULOM", 27);
    r.real("UDEFEKT", 35);
    r.real("UHL", 43);
    // The sums and products are DECIMAL(10,0): a year at the field maxima fits them.
    r.dec("UNETO", 10, 51, 0);
    r.dec("UJUS", 10, 61, 0);
    r.longF("UKI", 71);
    r.real("IVLAGA", 75);
    r.real("IPRIM", 83);
    r.real("ILOM", 91);
    r.real("IDEFEKT", 99);
    r.real("IHL", 107);
    r.dec("INETO", 10, 115, 0);
    r.dec("IJUS", 10, 125, 0);
    r.dec("STANJE", 10, 135, 0);
    r.dec("STANJEJUS", 10, 145, 0);
    // From here on the name fields lie in front as well. r is a copy, so the larger shift ends
    // with this call. In VPST the shift grows from 10 to 60, which puts PUVLAGA at 155 + 60 = 215.
    r.shift += nameBytes;
    const char* tail[] = {"PUVLAGA", "PUPRIM", "PULOM", "PUDEFEKT", "PUHL", "PIVLAGA", "PIPRIM",
                          "PILOM", "PIDEFEKT", "PIHL", "UNETOV", "UNETOP", "UNETOL", "UNETOD",
                          "UNETOH", "INETOV", "INETOP", "INETOL", "INETOD", "INETOH"};
    // STANJEJUS starts at 145 and takes 10 bytes, so the tail begins at 155. Its 20 fields of 10
    // bytes end at 355, the full length of VZST. With the shifts added the same sum gives 385 for
    // VVST and VKST, and 415 for VPST.
    int off = 155;
    for (const char* l : tail) {
        r.dec(l, 10, off, 0);
        off += 10;
    }
}

} // namespace

// Qt Test calls the private slots in the order declared. A slot whose name ends in _data is not a
// test: it fills the table of rows for the slot of the same name, which then runs once for each
// row. Slots without such a partner run once and loop by themselves where they need to.
class TestTables : public QObject {
    Q_OBJECT

private slots:
    void declarations_data();
    void declarations();
    void layout_data();
    void layout();
    void membersDistinct();
    void keys_data();
    void keys();
    void dictionaryTables();
    void relations_data();
    void relations();
    void checks_data();
    void checks();
    void prepareAndRelease();
    void tablesOpenInAnEmptyFolder();
    void plainSqliteShellChecksEveryFile();
    void partnerViewsShareOneFile();
    void intake_data();
    void intake();
    void stamp_data();
    void stamp();
};

void TestTables::declarations_data()
{
    // The columns are typed, and QFETCH in declarations() must name the same types. The row helper
    // below streams its values in exactly this order.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("denyWrite");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("fieldCount");
    QTest::addColumn<int>("keyCount");

    const int native = int(Driver::Native);
    // The table's name serves as the row's name, so a single table can be picked on the command
    // line. length is the stored record, equal to the end of the last field in layout_data(), and
    // fields is the number of its layout rows. Changing a declaration therefore means changing
    // both places.
    auto row = [](const char* prefix, const char* name, const char* file, int driver, const char* password,
                  bool denyWrite, int length, int fields, int keys) {
        QTest::newRow(name) << QString::fromLatin1(prefix) << QString::fromLatin1(name)
                            << QString::fromLatin1(file) << driver << QString::fromLatin1(password) << denyWrite
                            << length << fields << keys;
    };
    row("ODV", "Odvage", "ODVAGE", native, "", false, 279, 39, 10);
    row("OBRO", "OBRISANI", "OBRISANI", native, "", false, 309, 40, 2);
    row("KOM", "Komit", "Komit", native, "", false, 135, 7, 2);
    // AKO repeats KOM's file name, length and counts under another table name: it is a second view
    // of the same file, which lets two partners be held in two buffers at once.
    row("AKO", "AKomit", "Komit", native, "", false, 135, 7, 2);
    row("KUL", "Kulture", "KULTURE", native, "", false, 58, 9, 2);
    row("VRS", "Vrste", "VRSTE", native, "", false, 88, 15, 1);
    row("NAL", "Nalozi", "NALOZI", native, "", false, 29, 3, 1);
    row("LOK", "Lokacija", "LOKACIJA", native, "", false, 30, 2, 1);
    row("TVA", "TVAGE", "TVAGE", native, "", false, 39, 8, 1);
    row("PRO", "Prolaz", "PROLAZ", native, "'KeM'", false, 19, 2, 1);
    row("KCE", "KCenov", "KCENOV", native, "", false, 24, 3, 1);
    row("SUS", "SUSENJE", "SUSENJE", native, "", false, 40, 5, 1);
    row("VZST", "VZSTANJE", "", native, "", false, 355, 39, 1);
    row("VVST", "VVSTANJE", "", native, "", false, 385, 41, 2);
    row("VKST", "VKSTANJE", "", native, "", false, 385, 41, 2);
    row("VPST", "VPSTANJE", "", native, "", false, 415, 43, 3);
    row("REK", "Rekap", "", native, "", true, 208, 25, 3);
    row("RVP", "RVP", "", native, "", true, 202, 21, 1);
    row("OBR", "OBRSUS", "OBRSUS_DAT", native, "", true, 45, 9, 2);
    row("TKN", "TKnjiga", "", native, "", false, 137, 7, 2);
    // The text table has one field and no key, so it has no rows in keys_data().
    row("XXL", "XXLOG", "XXLOG", int(Driver::Text), "", false, 1024, 1, 0);
    row("LVE", "LVER", "LVER", int(Driver::Odbc), "", false, 1047, 4, 1);
    row("LVEX", "LVERX", "LVERX", int(Driver::Odbc), "", false, 68, 5, 1);
}

void TestTables::declarations()
{
    QFETCH(QString, prefix);
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QFETCH(int, driver);
    QFETCH(QString, password);
    QFETCH(bool, denyWrite);
    QFETCH(int, length);
    QFETCH(int, fieldCount);
    QFETCH(int, keyCount);

    const TableDeclPtr t = byPrefix(prefix);
    // QVERIFY leaves the function when it fails, so the lines below never use a null declaration.
    QVERIFY(t);
    QCOMPARE(t->name, name);
    QCOMPARE(t->label(), name);   // what messages show for %File
    QCOMPARE(t->fileName, fileName);
    QCOMPARE(int(t->driver), driver);
    QCOMPARE(t->password, password);
    QCOMPARE(t->denyWrite, denyWrite);
    // This is the sum of the stored field sizes. The size of the record in memory, recordSize, is
    // a different number and is used in membersDistinct().
    QCOMPARE(t->storedRecordLength(), length);
    // The counts complete the layout rows: layout() looks up only the fields it is told of, so a
    // field added to a declaration without a row is noticed here and by the length.
    QCOMPARE(int(t->fields.size()), fieldCount);
    QCOMPARE(int(t->keys.size()), keyCount);
}

void TestTables::layout_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("places");
    QTest::addColumn<int>("offset");

    weighingRows({"ODV"});
    weighingRows({"OBRO"});
    // The deleted weighings carry one field more, placed right after the copied ones: 279 + 30 =
    // 309, the length of OBRO.
    Layout{"OBRO"}.str("RECID", 30, 279);

    partnerRows({"KOM"});
    partnerRows({"AKO"});

    const Layout kul{"KUL"};
    kul.str("SH_KUL", 7, 0);
    kul.str("NAZIV", 25, 7);
    kul.dec("VLAGA", 3, 32);
    kul.dec("PRIMESE", 3, 35);
    kul.dec("LOM", 3, 38);
    kul.dec("DEFEKT", 3, 41);
    kul.dec("GSM", 3, 44);
    kul.dec("HEKTOLITAR", 3, 47);
    kul.real("CENA", 50);

    const Layout vrs{"VRS"};
    vrs.str("SH_KUL", 7, 0);
    vrs.shortF("BROJ_OBR", 7);
    vrs.str("NAZIV", 50, 9);
    vrs.str("OBR_VLAGE", 2, 59);
    vrs.dec("GG_VLAGE", 3, 61);
    vrs.str("OBR_PRIMESE", 2, 64);
    vrs.dec("GG_PRIMESE", 3, 66);
    vrs.str("OBR_LOM", 2, 69);
    vrs.dec("GG_LOMA", 3, 71);
    vrs.str("OBR_DEFEKT", 2, 74);
    vrs.dec("GG_DEFEKTA", 3, 76);
    vrs.str("OBR_HEKTO", 2, 79);
    vrs.dec("GG_HEKTO", 3, 81);
    vrs.str("OBR_GSM", 2, 84);
    vrs.str("OBR_MANIP", 2, 86);

    const Layout nal{"NAL"};
    nal.str("NALOG", 5, 0);
    nal.longF("DATUM", 5);
    nal.str("OPIS", 20, 9);

    const Layout lok{"LOK"};
    lok.str("SH_LOK", 5, 0);
    lok.str("NAZIVLOK", 25, 5);

    const Layout tva{"TVA"};
    tva.cstr("TIPVAGE", 20, 0);
    tva.cstr("COMPORT", 6, 20);
    tva.longF("BAUDRATE", 26);
    tva.cstr("STARTSIMBOL", 2, 30);
    tva.shortF("DUZINASEKVENCE", 32);
    tva.byte("SELEKTOVANA", 34);
    tva.shortF("ODPOZICIJE", 35);
    tva.shortF("DOPOZICIJE", 37);

    const Layout pro{"PRO"};
    pro.longF("RBR", 0);
    pro.str("LOZINKA", 15, 4);

    const Layout kce{"KCE"};
    kce.real("ODVLAGE", 0);
    kce.real("DOVLAGE", 8);
    kce.real("CENA", 16);

    const Layout sus{"SUS"};
    sus.real("ODVLAGE", 0);
    sus.real("DOVLAGE", 8);
    sus.real("KOEF", 16);
    sus.real("KVLAGE", 24);
    sus.real("KSUSENJA", 32);

    // The stock table by SH_KUL alone is the base form of the figure block: the 7 bytes of the
    // code come first, and with no further key or name fields the offsets in figureRows() hold
    // unshifted.
    const Layout vz{"VZST"};
    vz.str("SH_KUL", 7, 0);
    figureRows(vz, 0);

    const Layout vv{"VVST"};
    vv.str("SH_KUL", 7, 0);
    vv.str("VLASNIK", 5, 7);
    // VLASNIK adds 5 bytes before the figures, hence the shift. The 25 bytes are NAZIVV, which
    // stands at 155 + 5 = 160, between the two parts of the block.
    figureRows({"VVST", 5}, 25);
    vv.str("NAZIVV", 25, 160);

    const Layout vk{"VKST"};
    vk.str("SH_KUL", 7, 0);
    vk.str("DOVEZAO", 5, 7);
    figureRows({"VKST", 5}, 25);
    vk.str("NAZIVV", 25, 160);

    const Layout vp{"VPST"};
    vp.str("SH_KUL", 7, 0);
    vp.str("VLASNIK", 5, 7);
    vp.str("DOVEZAO", 5, 12);
    // Two codes of 5 bytes precede the figures here and two names of 25 bytes split them. NAZIVV
    // is at 155 + 10 = 165, NAZIVP at 190, and the figures go on at 215.
    figureRows({"VPST", 10}, 50);
    vp.str("NAZIVV", 25, 165);
    vp.str("NAZIVP", 25, 190);

    const Layout rek{"REK"};
    rek.str("SH_KOM", 5, 0);
    rek.str("NAZIV", 25, 5);
    rek.str("SH_KUL", 7, 30);
    rek.str("NAZIVKULTURE", 25, 37);
    rek.real("ULAZ", 62);
    rek.real("IZLAZ", 70);
    rek.real("STANJE", 78);
    rek.real("STANJEPRE", 86);
    rek.dec("VLAGA", 3, 94);
    rek.dec("LOM", 3, 97);
    rek.dec("PRIMESE", 3, 100);
    rek.dec("DEFEKT", 3, 103);
    rek.dec("HEKTOLITAR", 3, 106);
    rek.dec("GSM", 3, 109);
    // The drying sums of a year: as wide as the stock sums.
    rek.dec("SIROVIKUKURUZ", 10, 112, 0);
    rek.real("UKLOM", 122);
    rek.real("UKDEFEKT", 130);
    rek.real("UKPRIMESE", 138);
    rek.real("UKHL", 146);
    rek.real("UKVLAGA", 154);
    rek.real("UKGSM", 162);
    rek.dec("OBRACUNSKAKOLICINA", 10, 170);
    rek.real("UKSUSENJE", 180);
    rek.dec("NARASPLAGANJU", 10, 188);
    rek.dec("NETO", 10, 198);

    // The first eight fields match REK, but then the two part ways. RVP has DOVEZAO and its name
    // instead of the six grade fields, keeps SIROVIKUKURUZ as a 4-byte ULONG, and has 6-byte
    // decimals where REK has 10. A change to one must not be copied to the other unthinkingly.
    const Layout rvp{"RVP"};
    rvp.str("SH_KOM", 5, 0);
    rvp.str("NAZIV", 25, 5);
    rvp.str("SH_KUL", 7, 30);
    rvp.str("NAZIVKULTURE", 25, 37);
    rvp.real("ULAZ", 62);
    rvp.real("IZLAZ", 70);
    rvp.real("STANJE", 78);
    rvp.real("STANJEPRE", 86);
    rvp.str("DOVEZAO", 5, 94);
    rvp.str("NAZIVDOVEZAO", 25, 99);
    rvp.ulong("SIROVIKUKURUZ", 124);
    rvp.real("UKLOM", 128);
    rvp.real("UKDEFEKT", 136);
    rvp.real("UKPRIMESE", 144);
    rvp.real("UKHL", 152);
    rvp.real("UKVLAGA", 160);
    rvp.real("UKGSM", 168);
    rvp.dec("OBRACUNSKAKOLICINA", 6, 176);
    rvp.real("UKSUSENJE", 182);
    rvp.dec("NARASPLAGANJU", 6, 190);
    rvp.dec("NETO", 6, 196);

    const Layout obr{"OBR"};
    obr.longF("BROJ", 0);
    obr.longF("DATUM", 4);
    obr.str("VLASNIK", 5, 8);
    obr.str("DOVEZAO", 5, 13);
    obr.dec("VLAGA", 3, 18);
    obr.dec("JUSNETO", 6, 21);
    obr.ulong("SIROVIKUKURUZ", 27);
    obr.real("KOEF", 31);
    obr.dec("DUGUJE", 6, 39);

    const Layout tkn{"TKN"};
    tkn.longF("RB", 0);
    tkn.longF("DATUM", 4);
    tkn.cstr("OPIS", 101, 8);
    tkn.real("ZADUZENJE", 109);
    tkn.real("RAZDUZENJE", 117);
    tkn.longF("DATUMUPLATE", 125);
    tkn.real("IZNOSUPLATE", 129);

    Layout{"XXL"}.str("RED", 1024, 0);

    const Layout lve{"LVE"};
    lve.cstr("SH_PROG", 9, 0);
    lve.cstr("VERZIJA", 10, 9);
    lve.longF("DATUM", 19);
    lve.cstr("OPIS", 1024, 23);

    const Layout lvex{"LVEX"};
    lvex.cstr("COMP_NAME", 40, 0);
    lvex.cstr("SH_PROG", 10, 40);
    lvex.cstr("STARA", 10, 50);
    lvex.longF("DATUM", 60);
    lvex.longF("VREME", 64);
}

// Looks a field up by label and compares its type, size and places with the row, then works out
// the stored offset from the fields before it. A wrong size therefore fails for the field itself
// and also for the offsets of those behind it.
void TestTables::layout()
{
    QFETCH(QString, prefix);
    QFETCH(QString, label);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(int, places);
    QFETCH(int, offset);

    const TableDeclPtr t = byPrefix(prefix);
    QVERIFY(t);
    const int i = t->fieldIndex(label);
    // A missing field gives a negative index, which must be caught before it is used as a
    // subscript.
    QVERIFY2(i >= 0, "field missing");
    const store::FieldDecl& f = t->fields[size_t(i)];
    QCOMPARE(f.label, label);   // exact spelling, not only a case-insensitive match
    QCOMPARE(int(f.type), type);
    QCOMPARE(f.size, size);
    QCOMPARE(f.places, places);
    QCOMPARE(storedOffset(*t, i), offset);
}

// Every field is bound to a member of its own: a field bound twice would read and write
// another field's value.
void TestTables::membersDistinct()
{
    for (const TableDeclPtr& t : allTables()) {
        // A new set for each table, because the member offsets start again with each record.
        std::set<size_t> seen;
        for (const store::FieldDecl& f : t->fields) {
            // insert() reports false in second when the offset is already there, which means two
            // fields are bound to the same member. The label of the field that came second is
            // shown.
            QVERIFY2(seen.insert(f.offset).second, qPrintable(t->fieldLabel(t->fieldIndex(f.label))));
            // A member must also start inside the record it belongs to.
            QVERIFY2(f.offset < t->recordSize, qPrintable(t->name));
        }
    }
}

void TestTables::keys_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("components");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("autoNumber");

    // Kept as int for the same reason as the field types: the column then needs no registered
    // metatype.
    const int P = int(KeyKind::Primary), U = int(KeyKind::Unique), D = int(KeyKind::Duplicates);
    // index is the constant that the program passes to the store, such as KUL_ByNaziv, so the rows
    // tie each constant to the key it stands for. The order of the rows does not matter, but
    // reordering the keys of a declaration without its constants fails here.
    auto row = [](const char* prefix, const char* label, int index, const char* comps, int kind,
                  bool autoNumber = false) {
        QTest::newRow(qPrintable(QStringLiteral("%1:%2").arg(QLatin1String(prefix), QLatin1String(label))))
            << QString::fromLatin1(prefix) << QString::fromLatin1(label) << index << QString::fromLatin1(comps)
            << kind << autoNumber;
    };
    row("ODV", "ByBroj", ODV_ByBroj, "BROJ", P, true);
    row("ODV", "ByDatum", ODV_ByDatum, "DATUM,BROJ", D);
    row("ODV", "BySh_Kul", ODV_BySh_Kul, "SH_KUL,DATUM", D);
    row("ODV", "ByVlasnik", ODV_ByVlasnik, "VLASNIK,SH_KUL,DATUM", D);
    row("ODV", "ByNalog", ODV_ByNalog, "NALOG", D);
    row("ODV", "ByDovezao", ODV_ByDovezao, "DOVEZAO,SH_KUL,DATUM", D);
    row("ODV", "ByVrsta_obr", ODV_ByVrsta_obr, "SH_KUL,BROJ_OBR", D);
    row("ODV", "Po_Vozacu", ODV_Po_Vozacu, "VOZAC,BROJ", D);
    row("ODV", "Po_Sh_Lok", ODV_Po_Sh_Lok, "SH_LOK,SH_KUL,DATUM,BROJ", D);
    row("ODV", "Po_Vlasniku_Predao", ODV_Po_Vlasniku_Predao, "SH_KUL,VLASNIK,DOVEZAO,DATUM,BROJ", D);
    row("OBRO", "ByRECID", OBRO_ByRECID, "RECID", P);
    row("OBRO", "ByBroj", OBRO_ByBroj, "BROJ", D);
    row("KOM", "BySh_Kom", KOM_BySh_Kom, "SH_KOM", P);
    row("KOM", "ByNaziv", KOM_ByNaziv, "NAZIV", D);
    row("AKO", "BySh_Kom", AKO_BySh_Kom, "SH_KOM", P);
    row("AKO", "ByNaziv", AKO_ByNaziv, "NAZIV", D);
    row("KUL", "BySh_Kul", KUL_BySh_Kul, "SH_KUL", P);
    row("KUL", "ByNaziv", KUL_ByNaziv, "NAZIV", D);
    row("VRS", "Po_kulturi", VRS_Po_kulturi, "SH_KUL,BROJ_OBR", P);
    row("NAL", "ByNalog", NAL_ByNalog, "NALOG", P);
    row("LOK", "Po_Sh_Lok", LOK_Po_Sh_Lok, "SH_LOK", P);
    row("TVA", "PO_TIPU", TVA_PO_TIPU, "TIPVAGE", P);
    row("PRO", "Po_rbr", PRO_Po_rbr, "RBR", P);
    row("KCE", "Po_Vlagi", KCE_Po_Vlagi, "ODVLAGE", P);
    // Unique but not primary, so keys() makes no statement about primaryKey() for this table.
    row("SUS", "Po_Vlagi", SUS_Po_Vlagi, "ODVLAGE", U);
    row("VZST", "PO_SHKUL", VZST_PO_SHKUL, "SH_KUL", P);
    row("VVST", "PO_SHKUL", VVST_PO_SHKUL, "SH_KUL,VLASNIK", P);
    row("VVST", "PO_NAZIVV", VVST_PO_NAZIVV, "SH_KUL,NAZIVV", D);
    row("VKST", "PO_SHKUL", VKST_PO_SHKUL, "SH_KUL,DOVEZAO", P);
    row("VKST", "PO_NAZIVV", VKST_PO_NAZIVV, "SH_KUL,NAZIVV", D);
    row("VPST", "PO_NAZIVP", VPST_PO_NAZIVP, "SH_KUL,VLASNIK,NAZIVP", D);
    row("VPST", "PO_SHKUL", VPST_PO_SHKUL, "SH_KUL,VLASNIK,DOVEZAO", P);
    row("VPST", "PO_DOVEZAO", VPST_PO_DOVEZAO, "SH_KUL,DOVEZAO,NAZIVV", D);
    row("REK", "Po_Kulturi", REK_Po_Kulturi, "SH_KUL,SH_KOM", P);
    row("REK", "Po_Komitentu", REK_Po_Komitentu, "SH_KOM,SH_KUL", U);
    // The minus marks STANJE as descending: within one SH_KUL the largest STANJE comes first.
    row("REK", "Po_Stanju", REK_Po_Stanju, "SH_KUL,-STANJE", D);
    row("RVP", "Po_Kulturi", RVP_Po_Kulturi, "SH_KUL,SH_KOM,DOVEZAO", P);
    row("OBR", "Po_Broju", OBR_Po_Broju, "BROJ", P);
    row("OBR", "Po_Vlasniku", OBR_Po_Vlasniku, "VLASNIK,DATUM", D);
    row("TKN", "Po_RB", TKN_Po_RB, "RB", P);
    row("TKN", "Po_Datumu", TKN_Po_Datumu, "DATUM,RB", D);
    row("LVE", "PO_PROGRAMU", LVE_PO_PROGRAMU, "SH_PROG,VERZIJA", P);
    row("LVEX", "PO_COMP", LVEX_PO_COMP, "COMP_NAME,SH_PROG,STARA,DATUM,VREME", P);
}

void TestTables::keys()
{
    QFETCH(QString, prefix);
    QFETCH(QString, label);
    QFETCH(int, index);
    QFETCH(QString, components);
    QFETCH(int, kind);
    QFETCH(bool, autoNumber);

    const TableDeclPtr t = byPrefix(prefix);
    QVERIFY(t);
    // Both ends are checked before the index is used as a subscript.
    QVERIFY(index >= 0 && index < int(t->keys.size()));
    const store::KeyDecl& k = t->keys[size_t(index)];
    QCOMPARE(k.label, label);
    // The full label with the table's prefix, such as "ODV:ByBroj", must lead back to the same
    // index.
    QCOMPARE(t->keyIndex(prefix + QLatin1Char(':') + label), index);
    // The leading colons are needed: QFETCH has declared a local string named components, which
    // hides the function.
    QCOMPARE(::components(*t, index), components);
    QCOMPARE(int(k.kind), kind);
    QCOMPARE(k.autoNumber, autoNumber);
    // Checked only for a key that is declared to number itself; that no other table has one is
    // checked in dictionaryTables().
    if (autoNumber) QCOMPARE(t->autoNumberKey(), index);
    if (kind == int(KeyKind::Primary)) QCOMPARE(t->primaryKey(), index);
}

void TestTables::dictionaryTables()
{
    const std::vector<TableDeclPtr> expected = allTables();
    const std::vector<TableDeclPtr>& listed = dictionary().tables();
    // The sizes must agree first, since the loop uses one index for both lists.
    QCOMPARE(listed.size(), expected.size());
    std::set<QString> names;
    for (size_t i = 0; i < listed.size(); ++i) {
        QCOMPARE(listed[i], expected[i]);   // the very declarations of tables(), not copies
        // Folding to upper case makes two names that differ only in letter case count as a
        // duplicate.
        QVERIFY2(names.insert(listed[i]->name.toUpper()).second, qPrintable(listed[i]->name));
    }
    // Numbering belongs to the weighings alone.
    for (const TableDeclPtr& t : listed)
        QCOMPARE(t->autoNumberKey(), t == tables().ODV ? ODV_ByBroj : -1);
}

void TestTables::relations_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("child");
    QTest::addColumn<QString>("childKey");
    QTest::addColumn<QString>("links");
    QTest::addColumn<int>("onChange");
    QTest::addColumn<int>("onDelete");

    const int R = int(Rule::Restrict), C = int(Rule::Cascade);
    int i = 0;
    // The index is counted up as the rows are added, so the rows must stand in the dictionary's
    // own order. A relation inserted in the middle there has to be inserted at the same place
    // here.
    auto row = [&i](const char* parent, const char* child, const char* key, const char* links, int change,
                    int del) {
        QTest::newRow(qPrintable(QStringLiteral("%1 -> %2").arg(QLatin1String(parent), QLatin1String(child))))
            << i++ << QString::fromLatin1(parent) << QString::fromLatin1(child) << QString::fromLatin1(key)
            << QString::fromLatin1(links) << change << del;
    };
    row("Komit", "Odvage", "ODV:ByVlasnik", "SH_KOM=VLASNIK", R, R);
    row("AKomit", "Odvage", "ODV:ByDovezao", "SH_KOM=DOVEZAO", R, R);
    row("Kulture", "Odvage", "ODV:BySh_Kul", "SH_KUL=SH_KUL", R, R);
    row("Kulture", "Vrste", "VRS:Po_kulturi", "SH_KUL=SH_KUL", R, R);
    row("Vrste", "Odvage", "ODV:ByVrsta_obr", "SH_KUL=SH_KUL,BROJ_OBR=BROJ_OBR", R, R);
    // For Nalozi and Lokacija a change of the parent's code is Cascade, while a deletion is
    // Restrict as in the other relations.
    row("Nalozi", "Odvage", "ODV:ByNalog", "NALOG=NALOG", C, R);
    row("Lokacija", "Odvage", "ODV:Po_Sh_Lok", "SH_LOK=SH_LOK", C, R);
}

void TestTables::relations()
{
    QFETCH(int, index);
    QFETCH(QString, parent);
    QFETCH(QString, child);
    QFETCH(QString, childKey);
    QFETCH(QString, links);
    QFETCH(int, onChange);
    QFETCH(int, onDelete);

    const auto& all = dictionary().relations();
    // The number equals the count of rows in relations_data(). It catches a relation added without
    // a row and keeps the subscript below in range.
    QCOMPARE(int(all.size()), 7);
    const store::Relation& r = all[size_t(index)];
    QCOMPARE(r.parent, byName(parent));
    QCOMPARE(r.child, byName(child));
    // childKey is an index into the child's keys; its full label is compared, so a failure names
    // the key instead of a number.
    QCOMPARE(r.child->keyLabel(r.childKey), childKey);
    QCOMPARE(linkText(*r.parent, *r.child, r.links), links);
    QCOMPARE(int(r.onChange), onChange);
    QCOMPARE(int(r.onDelete), onDelete);
    // The child key starts with the linking fields, so the children of a parent are one range.
    const store::KeyDecl& k = r.child->keys[size_t(r.childKey)];
    // The key may be longer than the links, but not shorter, or the loop would read past its
    // components. For Komit the one link VLASNIK is followed in the key by SH_KUL and DATUM; for
    // Vrste both components of ByVrsta_obr are linked.
    QVERIFY(k.components.size() >= r.links.size());
    for (size_t j = 0; j < r.links.size(); ++j)
        QCOMPARE(k.components[j].field, r.links[j].second);
}

void TestTables::checks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("fieldNo");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("lookupKey");
    QTest::addColumn<QString>("links");
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<QString>("messageText");

    int i = 0;
    // As with the relations, the row order is the dictionary's order. no counts the fields from 1,
    // and fieldText is the row's name, so it has to differ from row to row. Its spelling, as in
    // "ODV:Sh_Kul", is not that of the field's label.
    auto row = [&i](const char* table, int no, const char* field, const char* lookup, const char* key,
                    const char* links, const char* fieldText, const char* messageText) {
        QTest::newRow(fieldText) << i++ << QString::fromLatin1(table) << no << QString::fromLatin1(field)
                                 << QString::fromLatin1(lookup) << QString::fromLatin1(key)
                                 << QString::fromLatin1(links) << QString::fromLatin1(fieldText)
                                 << QString::fromLatin1(messageText);
    };
    row("Odvage", 3, "SH_KUL", "Kulture", "KUL:BySh_Kul", "SH_KUL=SH_KUL", "ODV:Sh_Kul", "Kulture");
    row("Odvage", 4, "NALOG", "Nalozi", "NAL:ByNalog", "NALOG=NALOG", "ODV:Nalog", "Nalozi");
    row("Odvage", 7, "VLASNIK", "Komit", "KOM:BySh_Kom", "VLASNIK=SH_KOM", "ODV:Vlasnik", "Komit");
    row("Odvage", 8, "DOVEZAO", "AKomit", "AKO:BySh_Kom", "DOVEZAO=SH_KOM", "ODV:Dovezao", "AKomit");
    // The only check with two links: the key of Vrste is made of SH_KUL and BROJ_OBR, so the
    // number alone does not identify a row. The check hangs on field 22 but takes the code from
    // field 3 of the same record.
    row("Odvage", 22, "BROJ_OBR", "Vrste", "VRS:Po_kulturi", "SH_KUL=SH_KUL,BROJ_OBR=BROJ_OBR", "ODV:Broj_obr",
        "Vrste");
    row("Odvage", 25, "SH_LOK", "Lokacija", "LOK:Po_Sh_Lok", "SH_LOK=SH_LOK", "ODV:Sh_Lok", "Lokacija");
    row("Vrste", 1, "SH_KUL", "Kulture", "KUL:BySh_Kul", "SH_KUL=SH_KUL", "VRS:Sh_Kul", "Kulture");
    row("OBRSUS", 3, "VLASNIK", "Komit", "KOM:BySh_Kom", "VLASNIK=SH_KOM", "OBR:Vlasnik", "Komit");
}

void TestTables::checks()
{
    QFETCH(int, index);
    QFETCH(QString, table);
    QFETCH(int, fieldNo);
    QFETCH(QString, field);
    QFETCH(QString, lookup);
    QFETCH(QString, lookupKey);
    QFETCH(QString, links);
    QFETCH(QString, fieldText);
    QFETCH(QString, messageText);

    // The reference is needed: the last line compares addresses, and a copy of the list would have
    // other ones.
    const auto& all = dictionary().checks();
    QCOMPARE(int(all.size()), 8);
    const store::FieldCheck& c = all[size_t(index)];
    QCOMPARE(c.table, byName(table));
    QCOMPARE(c.fieldNo, fieldNo);
    // Field numbers start at 1 and the vector at 0, hence the subtraction: SH_KUL is field 3 of
    // Odvage and has index 2.
    QCOMPARE(c.table->fields[size_t(fieldNo - 1)].label, field);
    QCOMPARE(c.lookup, byName(lookup));
    QCOMPARE(c.lookup->keyLabel(c.lookupKey), lookupKey);
    QCOMPARE(linkText(*c.table, *c.lookup, c.links), links);
    QCOMPARE(c.fieldText, fieldText);
    QCOMPARE(c.messageText, messageText);
    // The links fill the lookup key from its first component on, in key order.
    const store::KeyDecl& k = c.lookup->keys[size_t(c.lookupKey)];
    // Stricter than for relations: the links must cover the lookup key completely, because a check
    // has to reach one row and not a range.
    QCOMPARE(k.components.size(), c.links.size());
    for (size_t j = 0; j < c.links.size(); ++j)
        QCOMPARE(k.components[j].field, c.links[j].second);
    // A form finds the check by its table and field number.
    QCOMPARE(dictionary().check(*c.table, fieldNo), &c);
}

void TestTables::prepareAndRelease()
{
    // Declared before the session, so it is destroyed after it, and the folder is removed only
    // when the session is gone.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScopedRecorder recorder;
    store::Session s(dir.path());

    // A buffer left with a value is cleared again when the session is prepared.
    rec<Kulture>(s.table(tables().KUL)).SH_KUL = QStringLiteral("PSE");
    rec<Odvage>(s.table(tables().ODV)).BROJ = 5;
    PripremiTabele(s);
    QCOMPARE(s.dictionary(), &dictionary());
    for (const TableDeclPtr& t : allTables())
        QVERIFY2(s.find(*t), qPrintable(t->name));
    QCOMPARE(rec<Kulture>(s.table(tables().KUL)).SH_KUL, QString());
    QCOMPARE(rec<Odvage>(s.table(tables().ODV)).BROJ, 0);

    store::Table& kul = s.table(tables().KUL);
    store::Table& kom = s.table(tables().KOM);
    QVERIFY(kul.open());
    // Opening a table that is already open must succeed too. The one call of OslobodiTabele()
    // below must still close it, although it was opened twice.
    QVERIFY(kul.open());
    QVERIFY(kom.open());
    OslobodiTabele(s);
    QVERIFY(!kul.isOpen());
    QVERIFY(!kom.isOpen());
    // The whole course, including the creation of new files, has to pass without a message to the
    // user.
    QVERIFY2(recorder->messages().empty(), qPrintable(firstMessage(*recorder)));
}

// Every declaration of a local file is one the store can create, close and open again: the
// stored layout of a newly created file matches the declaration it was made from.
void TestTables::tablesOpenInAnEmptyFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScopedRecorder recorder;
    store::Session s(dir.path());
    PripremiTabele(s);
    for (const TableDeclPtr& d : allTables()) {
        // ODBC tables have no file in the folder. The text log does, and goes through the same
        // steps as the native ones.
        if (d->driver == Driver::Odbc) continue;
        store::Table& t = s.table(d);
        // A table declared without a file name must be given one before it is opened. The name is
        // built from the first four characters of the table's name, for example "VZST" for
        // VZSTANJE.
        if (d->fileName.isEmpty())
            t.setFileName(store::freshFileName(dir.path(), d->name.left(4), QString()));
        QVERIFY2(t.open(), qPrintable(d->name));
        t.close();
        // The first open creates the file and the second finds it there, so only the second
        // compares a stored layout with the declaration. For AKO even the first open meets a file,
        // the one made for KOM.
        QVERIFY2(t.open(), qPrintable(d->name));
        t.close();
    }
    QVERIFY2(recorder->messages().empty(), qPrintable(firstMessage(*recorder)));
    // The names are checked with their letter case, upper case with the extension TPS, which
    // matters on a file system that tells cases apart.
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("ODVAGE.TPS"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("OBRSUS_DAT.TPS"))));
}

// Every table file the program makes is an ordinary SQLite file: the stock shell, with nothing of
// the program loaded, checks it and reads a text key in the program's order.
void TestTables::plainSqliteShellChecksEveryFile()
{
    const QString shell = QStringLiteral("/usr/bin/sqlite3");
    if (!QFileInfo::exists(shell)) QSKIP("no sqlite3 shell");
    // Returns what the shell printed, errors included, so a failed statement spoils the comparison
    // with the expected text instead of passing as an empty answer. -bail stops at the first
    // error, the wait is limited to 30 seconds, and trimming removes the final line break.
    auto run = [&](const QString& path, const QString& sql) {
        QProcess p;
        p.start(shell, {QStringLiteral("-bail"), path, sql});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    };
    QTemporaryDir dir;
    ScopedRecorder recorder;
    store::Session s(dir.path());
    PripremiTabele(s);
    QStringList files;
    for (const TableDeclPtr& d : allTables()) {
        // The start-password file is enciphered on purpose; the log is a text file.
        if (d->driver != Driver::Native || !d->password.isEmpty()) continue;
        store::Table& t = s.table(d);
        if (d->fileName.isEmpty()) t.setFileName(store::freshFileName(dir.path(), d->name.left(4), QString()));
        QVERIFY2(t.open(), qPrintable(d->name));
        // The row must be added once per file: a second blank row through AKO would meet the
        // primary key that the one through KOM already holds.
        if (files.contains(t.path())) continue;   // the second view of the partners file
        t.clearBuffer();
        QCOMPARE(t.add(false), store::Status::Ok);
        files << t.path();
    }
    store::Table& kul = s.table(tables().KUL);
    // Chosen for what the order depends on: letter case, trailing blanks, letters outside ASCII, a
    // digit, and one text that is the beginning of another, such as "Ab" and "abc".
    const QStringList codes{"čaj", "ZOB  ", "Ćup", "abc", "ČAK", "Ab", "aB ", "šlj", "Ž", "z", "Ł", "ä", "ß", "1"};
    for (const QString& c : codes) {
        kul.clearBuffer();
        rec<Kulture>(kul).SH_KUL = c;
        rec<Kulture>(kul).NAZIV = c;
        const store::Status st = kul.add(false);
        // Duplicate is allowed because SH_KUL is the primary key and "aB " equals "Ab" there.
        // Which rows went in is settled by the comparison of the whole list below.
        QVERIFY(st == store::Status::Ok || st == store::Status::Duplicate);
    }
    QStringList programOrder;
    // Reads along ByNaziv; next() puts each record into the table's buffer, from which the name is
    // collected. ByNaziv allows duplicates, so only the primary key keeps a name out of this list.
    store::Cursor c(kul, KUL_ByNaziv);
    c.setStart();
    while (c.next() == store::Status::Ok) programOrder << rec<Kulture>(kul).NAZIV;
    // "Ab" and "aB " are one code: the second was refused. With the blank row added first, every
    // other text is in the list once.
    // Upper-cased Windows-1250 bytes: Z (5A) < Š (8A) < Ž (8E) < Ł (A3) < Ä (C4) < Ć (C6) < Č (C8) < ß (DF).
    QCOMPARE(programOrder, (QStringList{"", "1", "Ab", "abc", "z", "ZOB", "šlj", "Ž", "Ł", "ä", "Ćup", "čaj", "ČAK", "ß"}));
    // The tables are closed before the shell starts, so it works on finished files that this
    // session no longer holds open.
    s.closeAll();

    for (const QString& f : files) QCOMPARE(run(f, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    const QString kulPath = dir.filePath(QStringLiteral("KULTURE.TPS"));
    // Through the key's own index (the shell refuses the query if it cannot use it).
    const QString byIndex =
        run(kulPath, QStringLiteral("SELECT NAZIV FROM data INDEXED BY key_BYNAZIV WHERE NAZIV <> '' ORDER BY fold_NAZIV, rowid;"));
    QCOMPARE(byIndex.split(QLatin1Char('\n')), QStringList(programOrder.mid(1)));
    // Confirms that the entry dropped by mid(1) was the blank one.
    QCOMPARE(programOrder.first(), QString());
    // The folded key is stored as bytes, and in SQLite a text never equals a blob, hence the cast.
    // The row was added as "ZOB  " and is found as 'Zob', so neither letter case nor trailing
    // blanks are part of the key. upper() of the stock shell folds ASCII letters only, which is
    // enough for this code.
    QCOMPARE(run(kulPath, QStringLiteral("SELECT count(*) FROM data INDEXED BY key_BYSH_KUL WHERE fold_SH_KUL = CAST(upper('Zob') AS BLOB);")),
             QStringLiteral("1"));
}

// Both partner views are one file: a partner added as owner is found as delivering partner.
void TestTables::partnerViewsShareOneFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScopedRecorder recorder;
    store::Session s(dir.path());
    PripremiTabele(s);
    store::Table& kom = s.table(tables().KOM);
    store::Table& ako = s.table(tables().AKO);
    // Both views are open before the row is added, so the second one has to see a row written
    // through the first without being opened again.
    QVERIFY(kom.open());
    QVERIFY(ako.open());
    QCOMPARE(kom.path(), ako.path());

    rec<Komit>(kom).SH_KOM = QStringLiteral("00017");
    rec<Komit>(kom).NAZIV = QStringLiteral("Poljoprivredno dobro");
    QCOMPARE(kom.add(), store::Status::Ok);

    // The key value is put into this view's own buffer first; get() then looks it up by the given
    // key and fills the rest of the record.
    rec<AKomit>(ako).SH_KOM = QStringLiteral("00017");
    QCOMPARE(ako.get(AKO_BySh_Kom), store::Status::Ok);
    QCOMPARE(rec<AKomit>(ako).NAZIV, QStringLiteral("Poljoprivredno dobro"));
    // The owner's buffer is untouched by the second view's read.
    QCOMPARE(rec<Komit>(kom).SH_KOM, QStringLiteral("00017"));
    OslobodiTabele(s);
    QVERIFY2(recorder->messages().empty(), qPrintable(firstMessage(*recorder)));
}

void TestTables::intake_data()
{
    // The two answers are separate columns because they are not opposites: a blank or unknown text
    // is neither intake nor outbound, so code must not take one as the negation of the other.
    QTest::addColumn<QString>("dp");
    QTest::addColumn<bool>("intake");
    QTest::addColumn<bool>("outbound");
    QTest::newRow("Ulaz") << QStringLiteral("Ulaz") << true << false;
    // DP is 5 characters wide, so "Ulaz" can come with one blank behind it, while "Izlaz" fills
    // the field. Blanks at the end are ignored in any number; those in front are not.
    QTest::newRow("padded to the field") << QStringLiteral("Ulaz ") << true << false;
    QTest::newRow("several blanks") << QStringLiteral("Ulaz   ") << true << false;
    QTest::newRow("Izlaz") << QStringLiteral("Izlaz") << false << true;
    QTest::newRow("Izlaz padded") << QStringLiteral("Izlaz ") << false << true;
    QTest::newRow("blank") << QString() << false << false;
    QTest::newRow("leading blank counts") << QStringLiteral(" Ulaz") << false << false;
    QTest::newRow("letter case counts") << QStringLiteral("ULAZ") << false << false;
    QTest::newRow("letter case counts, outbound") << QStringLiteral("izlaz") << false << false;
    QTest::newRow("prefix only") << QStringLiteral("Ula") << false << false;
    QTest::newRow("longer word") << QStringLiteral("Ulazi") << false << false;
}

void TestTables::intake()
{
    QFETCH(QString, dp);
    QFETCH(bool, intake);
    QFETCH(bool, outbound);
    QCOMPARE(isIntake(dp), intake);
    QCOMPARE(isOutbound(dp), outbound);
}

void TestTables::stamp_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QString>("stamp");
    const QDate day(2024, 3, 7);
    QTest::newRow("afternoon") << QDateTime(day, QTime(14, 5, 9)) << 1 << QStringLiteral("2024.03.07-14:05:09");
    // An hour below ten is padded with a blank, not a zero, which keeps the stamp at 19
    // characters. As a blank sorts before a digit, " 9" still comes before "10" in text order.
    QTest::newRow("before ten") << QDateTime(day, QTime(9, 5, 3)) << 1 << QStringLiteral("2024.03.07- 9:05:03");
    QTest::newRow("ten o'clock") << QDateTime(day, QTime(10, 0, 0)) << 1 << QStringLiteral("2024.03.07-10:00:00");
    QTest::newRow("midnight") << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)) << 1
                              << QStringLiteral("2024.01.01- 0:00:00");
    QTest::newRow("last second of the year") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)) << 1
                                             << QStringLiteral("2023.12.31-23:59:59");
    // RECID is the primary key of OBRO, and the stamp is exact only to the second. From 2 on, the
    // sequence number is appended after a hyphen, which tells apart copies made within one second.
    QTest::newRow("second copy in one second") << QDateTime(day, QTime(9, 5, 3)) << 2
                                               << QStringLiteral("2024.03.07- 9:05:03-2");
    QTest::newRow("sequence below one is the plain stamp") << QDateTime(day, QTime(9, 5, 3)) << 0
                                                            << QStringLiteral("2024.03.07- 9:05:03");
}

void TestTables::stamp()
{
    QFETCH(QDateTime, at);
    QFETCH(int, sequence);
    QFETCH(QString, stamp);
    const QString s = deletionStamp(at, sequence);
    QCOMPARE(s, stamp);
    // The stamp must fit RECID, or its end, the part that tells copies apart, would be at risk.
    // The field has 30 characters: 19 for the plain stamp leave 11, enough for the hyphen and the
    // 10 digits of the largest 32-bit int.
    QVERIFY(s.size() <= tables().OBRO->fields[size_t(tables().OBRO->fieldIndex(QStringLiteral("RECID")))].size);
}

// This main creates a QCoreApplication without a GUI, so the tests run without a display. The moc
// file is included below because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
