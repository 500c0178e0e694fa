#include "app/ProjectSettings.h"

#include <QStandardPaths>

#include <memory>

namespace {

const char *const kSettingsFileName = "/config.ini";

std::mutex instanceLock;
QString configuredDir;
std::unique_ptr<ProjectSettings> current;

template <typename T> T convert(const QVariant &v);
template <> int convert<int>(const QVariant &v) { return v.toInt(); }
template <> bool convert<bool>(const QVariant &v) { return v.toBool(); }
template <> QString convert<QString>(const QVariant &v) { return v.toString(); }

} // namespace

ProjectSettings::ProjectSettings(const QString &dir)
    : settings(dir + QLatin1String(kSettingsFileName), QSettings::IniFormat), dir(dir)
{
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
    settings.sync();
}

QVariant ProjectSettings::read(const char *key, const QVariant &def) const
{
    std::lock_guard<std::mutex> locker(lock);
    return settings.value(QLatin1String(key), def);
}

void ProjectSettings::write(const char *key, const QVariant &value)
{
    std::lock_guard<std::mutex> locker(lock);
    settings.setValue(QLatin1String(key), value);
}

#define VANTOREC_DEFINE_RW(T, Name, key, def)                                                   \
    T ProjectSettings::get##Name() const { return convert<T>(read(key, QVariant(def))); }     \
    void ProjectSettings::set##Name(settings_detail::Arg<T>::type value) { write(key, value); }
#define VANTOREC_DEFINE_W(T, Name, key)                                                         \
    void ProjectSettings::set##Name(settings_detail::Arg<T>::type value) { write(key, value); }
VANTOREC_SETTINGS_KEYS(VANTOREC_DEFINE_RW)
VANTOREC_SETTINGS_WRITE_ONLY_KEYS(VANTOREC_DEFINE_W)
#undef VANTOREC_DEFINE_RW
#undef VANTOREC_DEFINE_W
