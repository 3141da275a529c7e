/*
 * Builds the fixture the UI tests run on: two table declarations, a dictionary that links them, a
 * form and a list over the items, and a temporary folder filled with rows. A World comes first,
 * because it points the global environment at its folder, dictionary and settings and writes the
 * rows; windows and sessions opened later work on those. The form and list read the current item
 * from the table's record buffer, so their hooks see whichever row was loaded last. Counters in
 * both classes let a test check how often a hook ran.
 */
#pragma once
// A small table of items with a list and a form over it, for the tests of the list and form
// bases: a code key, a name key with duplicates, a key by group and code (ranges), a field that
// must be found in a table of groups (field checks), and hooks that count and record.

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <memory>

#include "platform/ini/inifile.h"
#include "platform/store/store.h"
#include "platform/ui/formwindow.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/lookup.h"

namespace itest {

using namespace odv;
using namespace odv::ui;

struct Item {
    QString CODE;
    QString NAME;
    Decimal AMOUNT;
    int32_t GRP = 0;
    QString ACTIVE;
    QString KIND;
};

struct Group {
    int32_t GRP = 0;
    QString TITLE;
};

// These numbers are positions in the order of the key() calls in items() and groups(); reordering
// the calls without changing them would select another key.
inline constexpr int ITM_ByCode = 0;
inline constexpr int ITM_ByName = 1;
inline constexpr int ITM_ByGroup = 2;
inline constexpr int GRP_ByGrp = 0;

inline const store::TableDeclPtr& items()
{
    static const store::TableDeclPtr d = store::TableBuilder<Item>("Items", "ITM", "ITEMS")
                                             .string("CODE", &Item::CODE, 10)
                                             .string("NAME", &Item::NAME, 30)
                                             .decimal("AMOUNT", &Item::AMOUNT, 5, 2)
                                             .longField("GRP", &Item::GRP)
                                             .string("ACTIVE", &Item::ACTIVE, 2)
                                             .string("KIND", &Item::KIND, 1)
                                             .key("ByCode", {"CODE"}, store::KeyKind::Primary)
                                             .key("ByName", {"NAME"}, store::KeyKind::Duplicates)
                                             .key("ByGroup", {"GRP", "CODE"}, store::KeyKind::Unique)
                                             .build();
    return d;
}

inline const store::TableDeclPtr& groups()
{
    static const store::TableDeclPtr d = store::TableBuilder<Group>("Groups", "GRP", "GROUPS")
                                             .longField("GRP", &Group::GRP)
                                             .string("TITLE", &Group::TITLE, 20)
                                             .key("ByGrp", {"GRP"}, store::KeyKind::Primary)
                                             .build();
    return d;
}

// ITM:GRP must be found in Groups.
inline const store::Dictionary& itemDictionary()
{
    // Built on first use and kept for the whole run, so the plain pointer that World puts in the
    // environment stays valid.
    static const store::Dictionary d = [] {
        store::Dictionary x;
        x.addTable(items());
        x.addTable(groups());
        store::FieldCheck c;
        c.table = items();
        // fieldNo is one higher than the index, while the link below takes the index as it is and
        // pairs it with 0, the place of GRP in Groups.
        c.fieldNo = items()->fieldIndex(QStringLiteral("GRP")) + 1;
        c.links = {{items()->fieldIndex(QStringLiteral("GRP")), 0}};
        c.lookup = groups();
        c.lookupKey = GRP_ByGrp;
        c.fieldText = QStringLiteral("ITM:Grp");
        c.messageText = QStringLiteral("Groups");
        x.addCheck(c);
        return x;
    }();
    return d;
}

class ItemForm : public FormWindow {
public:
    // Shared by all forms of the run, so a test that compares counts must reset them or note the
    // starting value.
    static inline int created = 0;
    static inline int completions = 0;

    explicit ItemForm(Context& c) : FormWindow(c, QStringLiteral("UpdateItems"), items(), QStringLiteral("Form Items"))
    {
        ++created;
        addTab(QStringLiteral("&1) General"));
        code = &addEntry(QStringLiteral("Code"), QStringLiteral("CODE"), QStringLiteral("@s10")).withHistory();
        name = &addEntry(QStringLiteral("Name"), QStringLiteral("NAME"), QStringLiteral("@s30"))
                    .withHistory()
                    .onAccept([this] { return checkName(); });
        amount = &addEntry(QStringLiteral("Amount"), QStringLiteral("AMOUNT"), QStringLiteral("@n-9.2"));
        group = &addEntry(QStringLiteral("Group"), QStringLiteral("GRP"), QStringLiteral("@n3"));
        active = &addCheck(QStringLiteral("Active"), QStringLiteral("ACTIVE"));
        // Each pair is the button's text and the value stored for it: choosing the second button,
        // "Out", puts "I" in KIND.
        kind = &addRadios(QStringLiteral("Kind"), QStringLiteral("KIND"),
                          {{QStringLiteral("In"), QStringLiteral("U")}, {QStringLiteral("Out"), QStringLiteral("I")}});
    }
    // The cast is unchecked: pass only bindings made by addEntry, not active or kind.
    QLineEdit* edit(Binding* b) const { return static_cast<QLineEdit*>(b->widget()); }
    QCheckBox* check() const { return static_cast<QCheckBox*>(active->widget()); }
    // Buttons count from 0 in the order given to addRadios; i is not range checked, so only 0 and
    // 1 are valid.
    QRadioButton* radio(int i) const { return static_cast<QRadioButton*>(kind->inputs()[i]); }

    Binding* code = nullptr;
    Binding* name = nullptr;
    Binding* amount = nullptr;
    Binding* group = nullptr;
    Binding* active = nullptr;
    Binding* kind = nullptr;

protected:
    void primeRecord() override
    {
        Item& r = store::rec<Item>(table());
        r.ACTIVE = QStringLiteral("Ne");
        r.KIND = QStringLiteral("U");
    }
    QCoro::Task<bool> completeRecord() override
    {
        // Counts attempts, not saved records: an insert refused by the store for its group and
        // then put right counts two.
        ++completions;
        co_return true;
    }

private:
    QCoro::Task<bool> checkName()
    {
        // Surrounding blanks are ignored but case matters, so " BAD " is refused and "bad" passes.
        co_return store::rec<Item>(table()).NAME.trimmed() != QStringLiteral("BAD");
    }
};

class ItemList : public ListWindow {
public:
    // Static, so a value set by one test stays for later lists until it is put back.
    static inline int groupInRange = 2;

    explicit ItemList(Context& c) : ListWindow(c, QStringLiteral("BrowseItems"), items())
    {
        setWindowTitle(QStringLiteral("ITEMS"));
        addSortOrder(QStringLiteral("&1) Code"), ITM_ByCode, Locator::Incremental);
        addSortOrder(QStringLiteral("&2) Name"), ITM_ByName, Locator::Filter).withLocatorEntry();
        // The range fixes the first part of the key, GRP, which primeRange supplies; CODE orders
        // the rows within it.
        addSortOrder(QStringLiteral("&3) Group"), ITM_ByGroup, Locator::Step).withRange(1);
        addColumn(QStringLiteral("Code"), QStringLiteral("CODE"), QStringLiteral("@s10"));
        addColumn(QStringLiteral("Name"), QStringLiteral("NAME"), QStringLiteral("@s30"));
        addColumn(QStringLiteral("Amount"), QStringLiteral("AMOUNT"), QStringLiteral("@n-9.2"));
        addColumn(QStringLiteral("Group"), QStringLiteral("GRP"), QStringLiteral("@n3"));
        // The column reads a member, not the table, so prepareRow must have run for the row before
        // its text is taken.
        addColumn(QStringLiteral("Half"), [this] { return half; }, Qt::AlignRight);
        setSortHeader(true);
        setTotals(true);
        setForm<ItemForm>();
    }
    Decimal total;
    int totalRows = 0;
    int fills = 0;
    QString half;

protected:
    void prepareRow() override
    {
        // An AMOUNT of -7 becomes "-3.50"; trimming drops the blanks the picture may pad with.
        half = Picture(QStringLiteral("@n-9.2")).format(Decimal::divide(store::rec<Item>(table()).AMOUNT, Decimal::fromInt(2), 2)).trimmed();
    }
    RowStyle rowStyle() override
    {
        RowStyle s;
        if (store::rec<Item>(table()).AMOUNT.isNegative()) {
            s.text = QColor(255, 0, 0);
            s.selectedBackground = QColor(255, 0, 0);
        }
        return s;
    }
    // With the default 2 and World's rows, the range holds C01, C04, C07 and so on.
    void primeRange() override { store::rec<Item>(table()).GRP = groupInRange; }
    void beginTotals() override
    {
        // Each pass must start from zero, or it would add to the previous sum; all 40 default rows
        // give 380.
        total = Decimal();
        totalRows = 0;
    }
    void addToTotals() override
    {
        total += store::rec<Item>(table()).AMOUNT;
        ++totalRows;
    }
    void filled() override { ++fills; }
};

// A working folder with Odvage.INI, and items "C00".."C<n-1>" (names "Name <n>", amounts i - 10,
// groups 1 to 3 in turn), groups 1 to 3.
struct World {
    // Declared before ini so that it is destroyed after it, and the folder outlives the settings
    // object using it.
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;

    explicit World(int rows = 40)
    {
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("Odvage.INI")));
        // The environment is global, so a second World alive at the same time would replace this
        // one's settings, and whichever ends first clears them.
        environment() = Environment{};
        environment().folder = dir.path();
        environment().dictionary = &itemDictionary();
        environment().ini = ini.get();
        store::Session s(dir.path(), &itemDictionary());
        // Groups are filled before items because the dictionary's check refuses an item whose
        // group is not found.
        store::Table& g = s.table(groups());
        g.open();
        for (int i = 1; i <= 3; ++i) {
            g.clearBuffer();
            store::rec<Group>(g).GRP = i;
            store::rec<Group>(g).TITLE = QStringLiteral("Group %1").arg(i);
            g.add();
        }
        store::Table& t = s.table(items());
        t.open();
        store::Transaction tx(t);
        for (int i = 0; i < rows; ++i) {
            t.clearBuffer();
            Item& r = store::rec<Item>(t);
            r.CODE = QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
            // Names run against the codes: with 5 rows C00 is "Name 05" and C04 is "Name 01", so
            // ordering by name reverses ordering by code.
            r.NAME = QStringLiteral("Name %1").arg(rows - i, 2, 10, QLatin1Char('0'));
            r.AMOUNT = Decimal::fromInt(i - 10);
            r.GRP = 1 + i % 3;
            r.ACTIVE = QStringLiteral("Da");
            r.KIND = QStringLiteral("U");
            t.add();
        }
        tx.commit();
    }
    // Runs before the members are destroyed, so the environment never keeps a pointer to a deleted
    // ini.
    ~World() { environment() = Environment{}; }
};

// A window that ends resumes its caller from the event loop: let that happen.
inline void settle()
{
    // Handling one event can post another, hence several rounds; the count is fixed, so this
    // cannot hang, but it does not wait for timers still running.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

inline QString codeOf(store::Table& t)
{
    return store::rec<Item>(t).CODE;
}

} // namespace itest
