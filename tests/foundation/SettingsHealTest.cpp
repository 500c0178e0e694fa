// Settings that heal: every key of the settings table, read from a real INI
// file holding a value of the wrong type, out of range or empty, reads as its
// default with one log line, and the default reaches the file with the next
// save. Index keys and their value keys that disagree are settled.
#include "app/ProjectSettings.h"
#include "capture/LogCapture.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using Getter = std::function<QVariant(ProjectSettings &)>;

// Built from the same table as the store, so every key added there is covered.
QHash<QString, Getter> getters()
{
    QHash<QString, Getter> map;
// The settings table macro expands this once per entry, mapping the INI key to a lambda that calls
// get<Name>, so a key added to the table is tested here with no further edits.
#define VANTOREC_TEST_GETTER(T, Name, key, def, rule)                                                        \
    map.insert(QStringLiteral(key), [](ProjectSettings &s) { return QVariant(s.get##Name()); });
    VANTOREC_SETTINGS_KEYS(VANTOREC_TEST_GETTER)
#undef VANTOREC_TEST_GETTER
    return map;
}

void writeIni(const QString &dir, const QByteArray &lines)
{
    QFile file(dir + QStringLiteral("/config.ini"));
    // A failing QVERIFY here returns only from this helper, but QtTest still records the failure
    // for the running test.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Keys that belong to no group are stored under [General], so the caller's lines are read as
    // plain top-level keys.
    file.write("[General]\n" + lines);
}

QByteArray readIni(const QString &dir)
{
    QFile file(dir + QStringLiteral("/config.ini"));
    // A missing or unreadable file reads as an empty array, so before-and-after comparisons still
    // work.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSettingsHeal : public QObject
{
    Q_OBJECT
private slots:
    // One capture serves every test, and each test clears it before it counts lines.
    void initTestCase() { log = LogCapture::install(); }

    void everyKeyHealsBadValues()
    {
        const QHash<QString, Getter> get = getters();
        // Equal sizes, together with the contains check for each entry below, mean the table and
        // the getters match one to one.
        QCOMPARE(get.size(), ProjectSettings::keyTable().size());
        int freeText = 0;
        for (const SettingEntry &entry : ProjectSettings::keyTable()) {
            const QString key = QLatin1String(entry.key);
            QVERIFY2(get.contains(key), entry.key);
            struct Sample
            {
                const char *what;
                QString text;
                bool bad;
            };
            // For a Text rule the empty string is a valid value, so the "empty" sample must read
            // back as itself and must not be logged.
            const bool emptyIsGood = entry.rule.kind == settings_rules::Rule::Kind::Text;
            QVector<Sample> samples
                = { { "wrong type", entry.wrongTypeSample(), true }, { "empty", QString(), !emptyIsGood } };
            // An empty out-of-range sample marks an entry that has no range. Only free-text string
            // entries may do that, and the test counts them.
            if (entry.outOfRangeSample().isEmpty()) {
                // Free text: every single text is allowed; there is no range.
                QVERIFY2(entry.type == QVariant::String && emptyIsGood, entry.key);
                ++freeText;
            } else {
                samples.append({ "out of range", entry.outOfRangeSample(), true });
            }
            for (const Sample &sample : samples) {
                const QString what
                    = QStringLiteral("%1 %2=%3").arg(QLatin1String(sample.what), key, sample.text);
                QTemporaryDir dir;
                // For example, key videoFramerate with the sample "0" writes the single line
                // videoFramerate=0.
                const QByteArray content = key.toUtf8() + '=' + sample.text.toUtf8() + '\n';
                writeIni(dir.path(), content);
                log->clear();
                {
                    // The store lives only inside this block, so the file is read by QSettings and
                    // by a fresh store only after this one is gone.
                    ProjectSettings settings(dir.path());
                    const QVariant got = get.value(key)(settings);
                    // A good sample must come back as exactly the text that was written. A bad
                    // sample must come back as the table default.
                    const QVariant expected = sample.bad ? entry.def : QVariant(sample.text);
                    QVERIFY2(got == expected, qPrintable(what + QStringLiteral(": got ") + got.toString()));
                    const QStringList lines
                        = log->matching(QStringLiteral("bad setting, default used: ") + key + '=');
                    QVERIFY2(lines.size() == (sample.bad ? 1 : 0), qPrintable(what));
                    // A second read must not log again: for bad samples, the total number of "bad
                    // setting" lines checked next is still one.
                    get.value(key)(settings);
                    if (!sample.bad)
                        continue;
                    QCOMPARE(log->matching(QStringLiteral("bad setting")).size(), 1);
                    // The next save writes the default back.
                    settings.setCameraStatus(true);
                }
                if (!sample.bad)
                    continue;
                QSettings file(dir.path() + QStringLiteral("/config.ini"), QSettings::IniFormat);
                // Whatever the save wrote must now pass the entry's own check.
                QVERIFY2(entry.check(file.value(key), 99).isValid(), qPrintable(what));
                ProjectSettings again(dir.path());
                // A new store reads the healed file and returns the default.
                QVERIFY2(get.value(key)(again) == entry.def, qPrintable(what));
            }
        }
        // The table's free-text keys are the folders, device names and ids,
        // addresses and tokens.
        QVERIFY(freeText > 0);
    }

    void readingWritesNothing()
    {
        QTemporaryDir dir;
        // A frame rate of 0 is bad. The getter returns the default 10 on both reads, but healing
        // on read alone must leave the file unchanged byte for byte.
        writeIni(dir.path(), "videoFramerate=0\n");
        const QByteArray before = readIni(dir.path());
        {
            ProjectSettings settings(dir.path());
            QCOMPARE(settings.getVideoFramerate(), 10);
            QCOMPARE(settings.getVideoFramerate(), 10);
        }
        QCOMPARE(readIni(dir.path()), before);
    }

    // The damaged file of a hand edit, a downgrade or a damaged disk.
    void damagedFileReadsDefaults()
    {
        QTemporaryDir dir;
        writeIni(dir.path(),
            "videoFramerate=0\nvideoFramerateIndex=99\nvideoQuality=-5\ntextFontSize=abc\n"
            "mouseFollowResolution=99999*0\naudioSampleRate=1\n");
        log->clear();
        ProjectSettings settings(dir.path());
        QCOMPARE(settings.getVideoFramerate(), 10);
        // The index 99 is out of range and falls back to 1, the default index for frame rates.
        QCOMPARE(settings.getVideoFramerateIndex(), 1);
        QCOMPARE(settings.getVideoQuality(), 2);
        QCOMPARE(settings.getTextFontSize(), QStringLiteral("32"));
        // textFontSizeIndex is not in the file, yet it reads 10, the position of the default size
        // "32".
        QCOMPARE(settings.getTextFontSizeIndex(), 10);
        QCOMPARE(settings.getMouseFollowResolution(), QStringLiteral("600*480"));
        QCOMPARE(settings.getMouseFollowResolutionIndex(), 6);
        QCOMPARE(settings.getAudioSampleRate(), 44100);
        QCOMPARE(settings.getAudioSampleRateIndex(), 4);
        for (const char *line : { "videoFramerate=0", "videoFramerateIndex=99", "videoQuality=-5",
                 "textFontSize=abc", "mouseFollowResolution=99999*0", "audioSampleRate=1" })
            QCOMPARE(
                log->matching(QStringLiteral("bad setting, default used: ") + QLatin1String(line)).size(), 1);
        // Exactly six lines: one for each bad key, and none for the index keys that were only
        // derived.
        QCOMPARE(log->matching(QStringLiteral("bad setting")).size(), 6);
    }

    void indexAndValueSettle_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("valueKey");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("index");
        // A good value wins: recordings were made with it; the index follows.
        QTest::newRow("value and index disagree") << QByteArray("videoFramerate=30\nvideoFramerateIndex=1\n")
                                                  << "videoFramerate" << QVariant(30) << 5;
        QTest::newRow("bad index, good value")
            << QByteArray("audioSampleRate=48000\naudioSampleRateIndex=99\n") << "audioSampleRate"
            << QVariant(48000) << 5;
        // Only the value is in the file. F9 gives index 8, following the same count as the default
        // F12 at 11.
        QTest::newRow("value alone") << QByteArray("stopKey=F9\n") << "stopKey" << QVariant("F9") << 8;
        // A bad value takes the good index's choice, as the dialog writes it.
        QTest::newRow("bad value, good index")
            << QByteArray("videoFormat=avi\nvideoFormatIndex=1\n") << "videoFormat" << QVariant("flv") << 1;
        QTest::newRow("both bad") << QByteArray("audioBitrate=7\naudioBitrateIndex=x\n") << "audioBitrate"
                                  << QVariant(128000) << 1;
    }

    void indexAndValueSettle()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, valueKey);
        QFETCH(QVariant, value);
        QFETCH(int, index);
        const QHash<QString, Getter> get = getters();
        QTemporaryDir dir;
        writeIni(dir.path(), lines);
        {
            ProjectSettings settings(dir.path());
            QCOMPARE(get.value(valueKey)(settings).toString(), value.toString());
            QCOMPARE(get.value(valueKey + QStringLiteral("Index"))(settings).toInt(), index);
            // Any setter makes the store save, after which the value and index keys in the file
            // must agree with what the getters returned.
            settings.setCameraStatus(true);
        }
        QSettings file(dir.path() + QStringLiteral("/config.ini"), QSettings::IniFormat);
        QCOMPARE(file.value(valueKey).toString(), value.toString());
        QCOMPARE(file.value(valueKey + QStringLiteral("Index")).toInt(), index);
    }

private:
    // Set once in initTestCase and shared by every test in this class.
    LogCapture *log = nullptr;
};

QTEST_GUILESS_MAIN(TestSettingsHeal)
#include "SettingsHealTest.moc"
