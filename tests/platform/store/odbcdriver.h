#pragma once
// SQLite's ODBC driver, standing in for a remote SQL server in tests: the name to put in a
// DSN-less connection string ("DRIVER={name};Database=path;"). The driver the machine has
// registered is used; when the library is installed but not registered, it is registered for
// this process alone in a temporary ODBCSYSINI folder. Empty when there is no driver (the test
// then skips).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace odbctest {

inline QString sqliteOdbcDriver()
{
    static std::unique_ptr<QTemporaryDir> registry;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))) return QString();
    QProcess q;
    q.start(QStringLiteral("odbcinst"), {QStringLiteral("-q"), QStringLiteral("-d")});
    if (q.waitForFinished() && q.readAllStandardOutput().contains("[SQLite3]")) return QStringLiteral("SQLite3");
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                            "/usr/lib64", "/usr/local/lib"}) {
        const QString lib = QDir(QString::fromLatin1(dir)).filePath(QStringLiteral("libsqlite3odbc.so"));
        if (!QFile::exists(lib)) continue;
        registry = std::make_unique<QTemporaryDir>();
        QFile ini(registry->filePath(QStringLiteral("odbcinst.ini")));
        if (!ini.open(QIODevice::WriteOnly)) return QString();
        ini.write("[OdvSQLite3]\nDriver=" + QFile::encodeName(lib) + "\n");
        ini.close();
        qputenv("ODBCSYSINI", QFile::encodeName(registry->path()));
        return QStringLiteral("OdvSQLite3");
    }
    return QString();
}

} // namespace odbctest
