// Endpoint lists, defaults and volume against the private sound server.
#include <QtTest>

#include "AudioTestUtil.h"
#include "engine/audio/DeviceUtil.h"

using namespace audiotest;

namespace {

// Ids in the order the list gives them, which lists() relies on.
QStringList ids(const QVector<DeviceInfo> &list)
{
    QStringList out;
    for (const DeviceInfo &d : list)
        out << DeviceUtil::FieldToString(d.id);
    return out;
}

QString nameOf(const QVector<DeviceInfo> &list, const QString &id)
{
    for (const DeviceInfo &d : list) {
        if (DeviceUtil::FieldToString(d.id) == id)
            return DeviceUtil::FieldToString(d.name);
    }
    // An empty string means the id was not found, so a comparison against a real name fails.
    return QString();
}

} // namespace

class AudioDevicesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VANTOREC_REQUIRE_ENV("PULSE_SERVER");
        VANTOREC_REQUIRE_TOOLS("pactl");
    }

    void lists()
    {
        QVector<DeviceInfo> render = DeviceUtil::GetDeviceInfoList(eRender);
        QVector<DeviceInfo> capture = DeviceUtil::GetDeviceInfoList(eCapture);
        QStringList r = ids(render), c = ids(capture);
        // Sinks in server order; sources without the monitors.
        QVERIFY2(r.indexOf("spk") >= 0 && r.indexOf("spk") < r.indexOf("spk2"), qPrintable(r.join(',')));
        QVERIFY2(c.contains("mic") && c.contains("mic2"), qPrintable(c.join(',')));
        for (const QString &id : c)
            QVERIFY2(!id.endsWith(".monitor"), qPrintable(id));
        QCOMPARE(nameOf(render, "spk"), QStringLiteral("Speakers"));
        QCOMPARE(nameOf(capture, "mic"), QStringLiteral("Microphone"));
    }

    void defaults()
    {
        DeviceInfo info;
        QVERIFY(DeviceUtil::GetDefaultDeviceInfo(&info, eRender));
        QCOMPARE(DeviceUtil::FieldToString(info.id), QStringLiteral("spk"));
        QCOMPARE(DeviceUtil::FieldToString(info.name), QStringLiteral("Speakers"));
        QVERIFY(DeviceUtil::GetDefaultDeviceInfo(&info, eCapture));
        QCOMPARE(DeviceUtil::FieldToString(info.id), QStringLiteral("mic"));
    }

    void volume_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("level");
        QTest::newRow("sink 50") << "spk2" << 50;
        QTest::newRow("sink 0") << "spk2" << 0;
        QTest::newRow("sink 100") << "spk2" << 100;
        QTest::newRow("source 75") << "mic2" << 75;
    }
    void volume()
    {
        QFETCH(QString, id);
        QFETCH(int, level);
        QVERIFY(DeviceUtil::SetDeviceVolume(id, level));
        float v = -1;
        QVERIFY(DeviceUtil::GetDeviceVolume(id, &v));
        // Example: a level of 50 must read back between 0.494 and 0.506.
        QVERIFY2(qAbs(v * 100 - level) < 0.6, qPrintable(QString::number(v)));
        // pactl, as mixers show it, agrees.
        Run r = run("pactl", {id.startsWith("spk") ? "get-sink-volume" : "get-source-volume", id});
        // pactl prints the level as a percentage, e.g. "50%".
        QVERIFY2(r.out.contains(QByteArray::number(level) + "%"), r.out.constData());
        // Puts the endpoint back at full volume for the rows and tests that follow.
        DeviceUtil::SetDeviceVolume(id, 100);
    }

    void unknownEndpoint()
    {
        float v = 0;
        QVERIFY(!DeviceUtil::GetDeviceVolume("no-such-device", &v));
        QVERIFY(!DeviceUtil::SetDeviceVolume("no-such-device", 50));
    }

    void chineseDescription()
    {
        const QString description = QStringLiteral("测试麦克风（内置）");
        Run load = run("pactl", {"load-module", "module-null-source", "source_name=zhmic",
                                 "description=" + description});
        QCOMPARE(load.exitCode, 0);
        const QString module = QString::fromUtf8(load.out).trimmed();
        QVector<DeviceInfo> capture = DeviceUtil::GetDeviceInfoList(eCapture);
        // The module is unloaded before the comparison, so a failure does not leave zhmic behind.
        run("pactl", {"unload-module", module});
        QCOMPARE(nameOf(capture, "zhmic"), description);
    }

    void utf8Rule()
    {
        char buf[512];
        // 511 ASCII characters take 511 bytes, leaving one byte of the 512 for the terminator.
        QCOMPARE(DeviceUtil::Utf8Copy(QString(511, 'a'), buf, sizeof(buf)), 511);
        QCOMPARE(DeviceUtil::FieldToString(buf).size(), 511);
        // 171 three-byte characters are 513 bytes: stored empty.
        QCOMPARE(DeviceUtil::Utf8Copy(QString(171, QChar(0x4E2D)), buf, sizeof(buf)), 0);
        QCOMPARE(DeviceUtil::FieldToString(buf), QString());
    }
};

QTEST_MAIN(AudioDevicesTest)
#include "AudioDevicesTest.moc"
