/*
 * Checks how the [comports] section of an INI file and the built-in defaults together turn a port
 * name into a device path. Each data row writes the same small INI file into a temporary folder of
 * its own, builds the map from it and compares one lookup.
 */
#include "eventports/devicemap.h"
#include "platform/ini/inifile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace odv;
using namespace odv::ports;

class TestDeviceMap : public QObject {
    Q_OBJECT
private slots:
    void devicePath_data();
    void devicePath();
};

void TestDeviceMap::devicePath_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1 by default") << "COM1" << "/dev/ttyS0";
    QTest::newRow("COM12 from the section, every digit") << "COM12" << "/dev/ttyUSB3";
    QTest::newRow("letter case ignored") << "com12" << "/dev/ttyUSB3";
    // The file also has COM2=/dev/null, but under [Other]; getting /dev/ttyS1 shows that the key
    // counts in [comports] alone.
    QTest::newRow("COM2 by default next to a mapped COM12") << "COM2" << "/dev/ttyS1";
    QTest::newRow("COM255 by default") << "COM255" << "/dev/ttyS254";
    QTest::newRow("COM256 has none") << "COM256" << "";
    QTest::newRow("COM0 has none") << "COM0" << "";
    QTest::newRow("LPT1 mapped") << "LPT1" << "/dev/usb/lp0";
    QTest::newRow("LPT2 has none") << "LPT2" << "";
}

void TestDeviceMap::devicePath()
{
    QFETCH(QString, port);
    QFETCH(QString, device);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Odvage.INI"));
    {
        // The inner block ends the QFile, which flushes and closes it, before IniFile opens the
        // same path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[comports]\r\ncom12=/dev/ttyUSB3\r\nLPT1 = /dev/usb/lp0\r\n[Other]\r\nCOM2=/dev/null\r\n");
    }
    IniFile ini(path);
    const auto map = deviceMapFromIni(ini);
    QCOMPARE(map->devicePath(port), device);
}

QTEST_GUILESS_MAIN(TestDeviceMap)
#include "tst_devicemap.moc"
