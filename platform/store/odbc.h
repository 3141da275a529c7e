#pragma once
// Tables on a remote SQL server, reached through Qt Sql's ODBC driver (FreeTDS for SQL Server).
//
// An OdbcTable is one connection to the server for one table instance of a session: rows are
// read into and added from that instance's record buffer, so windows see a remote row as they
// see a local one. The connection belongs to the thread that opened it: open, use and close an
// OdbcTable on one thread (a worker thread keeps a slow or unreachable server off the windows).
//
// Text longer than its field is cut to the field on the way to the server, without an error;
// trailing blanks are dropped on the way back. Dates and times are whole numbers on the server
// (day numbers, hundredths of a second); a date or time column is also read as one.

#include <QString>

#include "platform/store/store.h"

namespace odv::store {

class OdbcTable {
public:
    explicit OdbcTable(Table& table);
    ~OdbcTable();
    OdbcTable(const OdbcTable&) = delete;
    OdbcTable& operator=(const OdbcTable&) = delete;

    // Connects with an ODBC connection string ("DRIVER={FreeTDS};SERVER=...;DATABASE=...;...").
    // False, with lastError(), when the server cannot be reached. No logon dialog is ever shown.
    bool open(const QString& connection, int loginTimeoutSeconds = 15);
    void close();
    bool isOpen() const;

    // The first row whose key values are at or after the values in the buffer, in the server's
    // order of the key's columns. NotFound leaves the buffer as it was.
    Status next(int key);
    // Adds the buffer as a new row.
    Status add();

    QString lastError() const { return m_lastError; }
    // The table's name on the server: the declaration's file name.
    QString remoteName() const;

private:
    Table& m_table;
    QString m_connection;   // the Qt Sql connection name, unique per instance
    QString m_lastError;
};

// An ODBC connection string to a SQL Server through the FreeTDS driver, from the four parts of
// a connection text "server,database,user,password" (braces guard values with ';' or '}').
QString sqlServerConnection(const QString& server, const QString& database, const QString& user,
                            const QString& password, const QString& driver = QStringLiteral("FreeTDS"));

} // namespace odv::store
