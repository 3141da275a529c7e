/*
 * Both names are read afresh from the system at each call and stripped of trailing blanks; the
 * user name falls through three sources until one is not empty.
 */
#include "eventports/desktop/sysinfo.h"

#include "eventports/desktop/lasterror.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace odv::eventports {

namespace {

QString rtrimmed(QString s)
{
    while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    return s;
}

QString loginFromPasswordDatabase()
{
    // sysconf gives -1 when the system states no limit, hence the fixed size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buf(static_cast<size_t>(size));
    struct passwd pw;
    struct passwd* result = nullptr;
    // A user id without an entry returns 0 with a null result. pw_name points into buf, so it is
    // copied into a QString before buf goes.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result || !result->pw_name) return QString();
    return QString::fromLocal8Bit(result->pw_name);
}

} // namespace

QString ds_GetWorkstationName()
{
    lastError().enterFunction(QStringLiteral("ds_GetWorkstationName"));
    const QString name = rtrimmed(QSysInfo::machineHostName());
    return name.isEmpty() ? QStringLiteral("0") : name;
}

QString ds_GetUserName()
{
    lastError().enterFunction(QStringLiteral("ds_GetUserName"));
    QString name = loginFromPasswordDatabase();
    if (name.isEmpty()) name = qEnvironmentVariable("USER");
    if (name.isEmpty()) name = qEnvironmentVariable("LOGNAME");
    return rtrimmed(name);
}

} // namespace odv::eventports
