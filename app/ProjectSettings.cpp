/*
 * Implements the settings store around one key table built from VANTOREC_SETTINGS_KEYS. The
 * KeyIndex enum and the typed accessors are built from the same list, so their positions match the
 * table. When the store is built with a folder, heal() checks every stored value and settles each
 * index key with its value key. It collects the replacements in healed. Reads see healed first,
 * and the replacements reach the file on the next write() or sync(). The process-wide instance
 * sits behind its own mutex, and setConfigDir() swaps it out.
 */
#include "app/ProjectSettings.h"

#include "logger/Logger.h"

#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace {

const char *const kSettingsFileName = "/config.ini";

// These guard configuredDir and current only; each store has its own lock for its data.
std::mutex instanceLock;
QString configuredDir;
std::unique_ptr<ProjectSettings> current;

// Only int, bool and QString are specialised. A key of any other type needs both a convert and a
// typeOf specialisation, or the build fails.
template <typename T> T convert(const QVariant &v);
template <> int convert<int>(const QVariant &v)
{
    return v.toInt();
}
template <> bool convert<bool>(const QVariant &v)
{
    return v.toBool();
}
template <> QString convert<QString>(const QVariant &v)
{
    return v.toString();
}

template <typename T> constexpr QVariant::Type typeOf();
template <> constexpr QVariant::Type typeOf<int>()
{
    return QVariant::Int;
}
template <> constexpr QVariant::Type typeOf<bool>()
{
    return QVariant::Bool;
}
template <> constexpr QVariant::Type typeOf<QString>()
{
    return QVariant::String;
}

// The kName enumerators follow the key list's order, so each one is that key's index in
// keyTable().
enum KeyIndex {
#define VANTOREC_KEY_INDEX(T, Name, key, def, rule) k##Name,
    VANTOREC_SETTINGS_KEYS(VANTOREC_KEY_INDEX)
#undef VANTOREC_KEY_INDEX
};

// How a stored value looks in the log: lists and other parsed forms too.
QString rawText(const QVariant &raw)
{
    // QSettings returns an INI value that contains commas as a string list.
    if (raw.type() == QVariant::StringList)
        return raw.toStringList().join(QStringLiteral(", "));
    if (raw.canConvert<QString>())
        return raw.toString();
    return QString::fromLatin1(raw.typeName());
}

int indexOfKey(const char *key)
{
    const QVector<SettingEntry> &table = ProjectSettings::keyTable();
    for (int i = 0; i < table.size(); ++i)
        if (qstrcmp(table.at(i).key, key) == 0)
            return i;
    return -1;
}

} // namespace

const QVector<SettingEntry> &ProjectSettings::keyTable()
{
    using namespace settings_rules;
    // The table is built once, on first use. Rule helpers such as oneOf resolve from
    // settings_rules, and each default is converted to T before it is wrapped.
    static const QVector<SettingEntry> table = {
#define VANTOREC_KEY_SPEC(T, Name, key, def, rule) SettingEntry { key, typeOf<T>(), QVariant(T(def)), rule },
        VANTOREC_SETTINGS_KEYS(VANTOREC_KEY_SPEC)
#undef VANTOREC_KEY_SPEC
    };
    return table;
}

ProjectSettings::ProjectSettings(const QString &dir)
    : settings(dir + QLatin1String(kSettingsFileName), QSettings::IniFormat)
    , dir(dir)
{
    // Only a configured store reads a file worth checking; the one used
    // before start-up knows its folder reads nothing.
    if (!dir.isEmpty())
        heal();
}

ProjectSettings *ProjectSettings::instance()
{
    std::lock_guard<std::mutex> locker(instanceLock);
    if (!current)
        current.reset(new ProjectSettings(configuredDir));
    return current.get();
}

void ProjectSettings::setConfigDir(const QString &dir)
{
    std::lock_guard<std::mutex> locker(instanceLock);
    configuredDir = dir;
    // Replacing the store deletes the previous one, so callers fetch instance() again after this
    // call.
    if (current)
        current.reset(new ProjectSettings(dir));
}

QString ProjectSettings::getAppDataPath() const
{
    if (!dir.isEmpty())
        return dir;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void ProjectSettings::sync()
{
    std::lock_guard<std::mutex> locker(lock);
    // Healed values go into QSettings first, so this sync writes them too.
    flushHealed();
    settings.sync();
}

QVariant ProjectSettings::checked(int index) const
{
    const SettingEntry &entry = keyTable().at(index);
    const QString key = QLatin1String(entry.key);
    if (!settings.contains(key))
        return entry.def;
    const QVariant raw = settings.value(key);
    // choices stays -1 for a key that is not an index key. For an index key it is the paired key's
    // choice count, or 0 if the pair is missing from the table.
    int choices = -1;
    if (entry.rule.kind == settings_rules::Rule::Kind::IndexOf) {
        const int pair = indexOfKey(entry.rule.pair);
        choices = pair >= 0 ? keyTable().at(pair).choiceCount() : 0;
    }
    const QVariant value = entry.check(raw, choices);
    if (value.isValid())
        return value;
    const QString text = rawText(raw);
    // A bad value is logged once per key and text. Reading the same bad text again is silent, and
    // a different bad text logs again.
    if (!reported.contains(key) || reported.value(key) != text) {
        reported.insert(key, text);
        LOG_WARNING().noquote() << QStringLiteral("bad setting, default used: %1=%2").arg(key, text);
    }
    return QVariant();
}

void ProjectSettings::heal()
{
    const QVector<SettingEntry> &table = keyTable();
    QVector<QVariant> values(table.size());
    for (int i = 0; i < table.size(); ++i) {
        values[i] = checked(i);
        // A bad stored value is replaced by the key's default, which waits in healed.
        if (!values[i].isValid())
            healed.insert(QLatin1String(table.at(i).key), table.at(i).def);
    }
    // An index key and its value key that disagree: the value key is what
    // recordings have been made with, so it wins when it is good; the index
    // follows it as the settings dialog would have written the pair.
    for (int i = 0; i < table.size(); ++i) {
        const SettingEntry &indexSpec = table.at(i);
        if (indexSpec.rule.kind != settings_rules::Rule::Kind::IndexOf)
            continue;
        const int v = indexOfKey(indexSpec.rule.pair);
        if (v < 0)
            continue;
        const SettingEntry &valueSpec = table.at(v);
        const QVariant storedValue = values.at(v);
        const QVariant storedIndex = values.at(i);
        int index = -1;
        // The index comes from the good stored value first, then from a good stored index, then
        // from the value key's default. For example, a bad audioFormat with a good
        // audioFormatIndex of 1 takes choiceAt(1) as the format.
        if (storedValue.isValid())
            index = valueSpec.indexOfChoice(storedValue);
        else if (storedIndex.isValid())
            index = storedIndex.toInt();
        else
            index = valueSpec.indexOfChoice(valueSpec.def);
        const QVariant value = valueSpec.choiceAt(index);
        if (!value.isValid())
            continue;
        const QString indexKey = QLatin1String(indexSpec.key);
        const QString valueKey = QLatin1String(valueSpec.key);
        if (storedIndex.isValid() && storedIndex.toInt() != index)
            LOG_INFO().noquote() << QStringLiteral("setting settled: %1=%2 (%3=%4)")
                                        .arg(indexKey)
                                        .arg(index)
                                        .arg(valueKey, value.toString());
        if (!storedIndex.isValid() || storedIndex.toInt() != index)
            healed.insert(indexKey, index);
        // These inserts override any default the first loop put in healed for the same key.
        if (!storedValue.isValid() || storedValue != value)
            healed.insert(valueKey, value);
    }
}

void ProjectSettings::flushHealed()
{
    for (auto it = healed.constBegin(); it != healed.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
    healed.clear();
}

QVariant ProjectSettings::read(int index) const
{
    std::lock_guard<std::mutex> locker(lock);
    const SettingEntry &entry = keyTable().at(index);
    // A pending healed value wins, so a read matches what the next flush will store.
    const auto it = healed.constFind(QLatin1String(entry.key));
    if (it != healed.constEnd())
        return it.value();
    const QVariant value = checked(index);
    return value.isValid() ? value : entry.def;
}

void ProjectSettings::write(const char *key, const QVariant &value)
{
    std::lock_guard<std::mutex> locker(lock);
    // Without this remove, read() would keep returning the healed value instead of the one written
    // here. The other pending entries are flushed now.
    healed.remove(QLatin1String(key));
    flushHealed();
    settings.setValue(QLatin1String(key), value);
}

// Getters convert read(kName) to T. Setters store the value unchecked, so a bad value is caught
// only on the next read.
#define VANTOREC_DEFINE_RW(T, Name, key, def, rule)                                                          \
    T ProjectSettings::get##Name() const                                                                     \
    {                                                                                                        \
        return convert<T>(read(k##Name));                                                                    \
    }                                                                                                        \
    void ProjectSettings::set##Name(settings_detail::Arg<T>::type value)                                     \
    {                                                                                                        \
        write(key, value);                                                                                   \
    }
// Write-only keys have no table entry, so they are never checked or healed.
#define VANTOREC_DEFINE_W(T, Name, key)                                                                      \
    void ProjectSettings::set##Name(settings_detail::Arg<T>::type value)                                     \
    {                                                                                                        \
        write(key, value);                                                                                   \
    }
VANTOREC_SETTINGS_KEYS(VANTOREC_DEFINE_RW)
VANTOREC_SETTINGS_WRITE_ONLY_KEYS(VANTOREC_DEFINE_W)
#undef VANTOREC_DEFINE_RW
#undef VANTOREC_DEFINE_W
