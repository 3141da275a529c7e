/*
 * Reads and adds rows of a remote table through Qt Sql's QODBC driver, moving values between the
 * server and the record buffer of the Table the object was built on. open() registers a connection
 * under a name of the object's own; next() and add() look it up by that name and answer NotOpen
 * when it is missing or closed. Values go out as bound parameters by way of valueOf() and come
 * back by way of setValue(), which must agree for each field type. Driver errors are kept as text
 * for lastError(); no message is shown here.
 */
#include "platform/store/odbc.h"

#include <QAtomicInteger>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include "platform/types/cp1250.h"
#include "platform/types/datetime.h"

namespace odv::store {

namespace {

// The caller picks T from the field's type. Nothing here checks it, so a new field type needs
// matching cases in both valueOf() and setValue().
template <class T>
T& member(void* buffer, const FieldDecl& f)
{
    return *reinterpret_cast<T*>(static_cast<char*>(buffer) + f.offset);
}

QVariant valueOf(const FieldDecl& f, void* buffer)
{
    switch (f.type) {
    case FieldType::Byte: return int(member<uint8_t>(buffer, f));
    case FieldType::Short: return int(member<int16_t>(buffer, f));
    case FieldType::Long: return int(member<int32_t>(buffer, f));
    // An unsigned 32-bit value goes as 64 bits, since values above 2147483647 do not fit an int.
    case FieldType::ULong: return qlonglong(member<uint32_t>(buffer, f));
    case FieldType::Real: return member<double>(buffer, f);
    // A decimal travels as a whole number of units at the field's places, and setValue() rebuilds
    // it with the same places.
    case FieldType::Decimal: return qlonglong(member<Decimal>(buffer, f).unitsAt(f.places));
    case FieldType::String:
    case FieldType::CString:
    {
        // The server cuts nothing for us: text longer than the field is cut here. An empty text
        // goes as '' (a null QString would go as NULL, which no comparison matches).
        const QString s = cp1250::rtrim(member<QString>(buffer, f).left(f.maxChars()));
        return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
    }
    }
    return {};
}

qlonglong wholeNumber(const QVariant& v)
{
    // A date or time column holds what the field keeps as a day number or hundredths.
    if (v.metaType().id() == QMetaType::QDate) return dayNumber(v.toDate());
    if (v.metaType().id() == QMetaType::QDateTime) return dayNumber(v.toDateTime().date());
    // Milliseconds to hundredths: 01:00:00 is 3600000 ms and gives 360000.
    if (v.metaType().id() == QMetaType::QTime) return v.toTime().msecsSinceStartOfDay() / 10;
    return v.toLongLong();
}

void setValue(const FieldDecl& f, void* buffer, const QVariant& v)
{
    switch (f.type) {
    case FieldType::Byte: member<uint8_t>(buffer, f) = uint8_t(wholeNumber(v)); break;
    case FieldType::Short: member<int16_t>(buffer, f) = int16_t(wholeNumber(v)); break;
    case FieldType::Long: member<int32_t>(buffer, f) = int32_t(wholeNumber(v)); break;
    case FieldType::ULong: member<uint32_t>(buffer, f) = uint32_t(wholeNumber(v)); break;
    case FieldType::Real: member<double>(buffer, f) = v.toDouble(); break;
    case FieldType::Decimal: member<Decimal>(buffer, f) = Decimal::fromUnits(v.toLongLong(), f.places); break;
    case FieldType::String:
    case FieldType::CString: member<QString>(buffer, f) = cp1250::rtrim(v.toString()).left(f.maxChars()); break;
    }
}

// A value holding a semicolon or a brace is wrapped in braces with its closing braces doubled, so
// that it does not end early in the connection string: a;b}c becomes {a;b}}c}.
QString connectionValue(const QString& v)
{
    if (!v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('}')) && !v.contains(QLatin1Char('{'))) return v;
    QString q = v;
    q.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + q + QLatin1Char('}');
}

} // namespace

OdbcTable::OdbcTable(Table& table) : m_table(table)
{
    static QAtomicInteger<int> serial;
    // Qt Sql keeps connections in one process-wide list by name, and adding a name again replaces
    // the earlier one. The serial number keeps two objects for the same declaration apart.
    m_connection = QStringLiteral("odv-odbc-%1-%2").arg(table.decl().name).arg(serial.fetchAndAddRelaxed(1));
}

OdbcTable::~OdbcTable()
{
    close();
}

QString OdbcTable::remoteName() const
{
    return m_table.decl().fileName;
}

bool OdbcTable::open(const QString& connection, int loginTimeoutSeconds)
{
    close();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))) {
        m_lastError = QStringLiteral("the ODBC driver of Qt Sql is not installed");
        return false;
    }
    {
        // The handle lives only in this inner block: removeDatabase() below must run when no
        // QSqlDatabase object for the connection is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connection);
        db.setDatabaseName(connection);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeoutSeconds));
        if (db.open()) return true;
        m_lastError = db.lastError().text();
    }
    QSqlDatabase::removeDatabase(m_connection);
    return false;
}

void OdbcTable::close()
{
    // Nothing is registered before the first open() or after a close(), so calling this again does
    // no harm.
    if (!QSqlDatabase::contains(m_connection)) return;
    {
        // The false keeps Qt from opening the connection just to hand it over.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool OdbcTable::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

// Selects the rows at or after the buffer's key values and copies the first one over the buffer. A
// row equal to those values counts too, so a caller stepping through the rows must move the key on
// before each call.
Status OdbcTable::next(int key)
{
    if (!isOpen()) return Status::NotOpen;
    const TableDecl& d = m_table.decl();
    if (key < 0 || key >= int(d.keys.size())) return Status::Error;
    const KeyDecl& k = d.keys[size_t(key)];

    QStringList columns;
    for (const FieldDecl& f : d.fields) columns << f.label;
    // At or after, component by component: the first ones equal and one beyond, or all equal.
    QStringList alternatives;
    QStringList order;
    QVariantList binds;
    // For a key of A and B the rounds give (A > ?), (A = ? AND B > ?) and (A = ? AND B = ?). The
    // last round, with i equal to the number of components, adds equalities only. The values are
    // collected in the order of their marks, so A's value is bound three times.
    for (size_t i = 0; i <= k.components.size(); ++i) {
        QStringList terms;
        for (size_t j = 0; j < i && j < k.components.size(); ++j) {
            terms << d.fields[size_t(k.components[j].field)].label + QStringLiteral(" = ?");
            binds << valueOf(d.fields[size_t(k.components[j].field)], m_table.buffer());
        }
        if (i < k.components.size()) {
            const KeyComponent& c = k.components[i];
            terms << d.fields[size_t(c.field)].label + (c.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?"));
            binds << valueOf(d.fields[size_t(c.field)], m_table.buffer());
        }
        alternatives << QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    for (const KeyComponent& c : k.components)
        order << d.fields[size_t(c.field)].label + (c.descending ? QStringLiteral(" DESC") : QString());

    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Only the first row is read, so the driver need not keep rows for going back.
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                            .arg(columns.join(QStringLiteral(", ")), remoteName(),
                                 alternatives.join(QStringLiteral(" OR ")), order.join(QStringLiteral(", ")));
    if (!q.prepare(sql)) {
        m_lastError = q.lastError().text();
        return Status::Error;
    }
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return Status::Error;
    }
    if (!q.next()) return Status::NotFound;
    // The SELECT lists the columns in field order, so one index serves both sides.
    for (size_t i = 0; i < d.fields.size(); ++i) setValue(d.fields[i], m_table.buffer(), q.value(int(i)));
    return Status::Ok;
}

Status OdbcTable::add()
{
    if (!isOpen()) return Status::NotOpen;
    const TableDecl& d = m_table.decl();
    QStringList columns, marks;
    for (const FieldDecl& f : d.fields) {
        columns << f.label;
        marks << QStringLiteral("?");
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(remoteName(), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))))) {
        m_lastError = q.lastError().text();
        return Status::Error;
    }
    // The same field order as the column list above, so each value meets its own mark.
    for (const FieldDecl& f : d.fields) q.addBindValue(valueOf(f, m_table.buffer()));
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return Status::Error;
    }
    return Status::Ok;
}

QString sqlServerConnection(const QString& server, const QString& database, const QString& user,
                            const QString& password, const QString& driver)
{
    // One arg() call fills in all five values, so a %1 inside a password is not taken for a place
    // to fill.
    return QStringLiteral("DRIVER={%1};SERVER=%2;DATABASE=%3;UID=%4;PWD=%5;")
        .arg(driver, connectionValue(server), connectionValue(database), connectionValue(user), connectionValue(password));
}

} // namespace odv::store
