#include "update/UpgradeCheck.h"

#include "app/ProjectSettings.h"

#include "logger/Logger.h"

#include <QStringList>

#include <json/json.h>

#include <array>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// The manifest is a few hundred bytes; the download is capped at the same size.
constexpr size_t kManifestMaxBytes = 64 * 1024;

using Triple = std::array<quint32, 3>;

// "major.minor.patch"; a missing or non-numeric part, or one beyond 32 bits,
// counts as 0. Only compared afterwards, never added to: nothing can overflow.
Triple parseVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    Triple out{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const uint value = parts[i].trimmed().toUInt(&ok, 10);
        out[i] = ok ? value : 0;
    }
    return out;
}

// Reads one optional string member into *out. Absent is fine (empty);
// anything but a string, or a string over maxChars, refuses the manifest.
bool readString(const Json::Value &root, const char *name, int maxChars, QString *out, std::string *reason)
{
    const Json::Value *value = root.find(name, name + std::strlen(name));
    if (!value)
        return true;
    if (!value->isString()) {
        *reason = std::string(name) + " is not a string";
        return false;
    }
    const char *begin = nullptr;
    const char *end = nullptr;
    value->getString(&begin, &end);
    // A UTF-8 sequence gives at least one UTF-16 unit per four bytes: the
    // byte count bounds the conversion before it is made.
    if (end - begin > qptrdiff(maxChars) * 4) {
        *reason = std::string(name) + " longer than " + std::to_string(maxChars) + " characters";
        return false;
    }
    const QString text = QString::fromUtf8(begin, int(end - begin));
    if (text.size() > maxChars) {
        *reason = std::string(name) + " longer than " + std::to_string(maxChars) + " characters";
        return false;
    }
    *out = text;
    return true;
}

bool parseChecked(const std::string &text, UpgradeManifest *out, std::string *reason)
{
    if (text.empty()) {
        *reason = "empty";
        return false;
    }
    if (text.size() > kManifestMaxBytes) {
        *reason = "larger than " + std::to_string(kManifestMaxBytes) + " bytes";
        return false;
    }
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // Strict mode allows 1,000 levels; a manifest has two.
    builder["stackLimit"] = kManifestMaxDepth;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            *reason = "not JSON";
            return false;
        }
    } catch (const Json::Exception &e) {
        // The reader throws (rather than fails) past stackLimit.
        const std::string what = e.what();
        *reason = what.find("stackLimit") != std::string::npos
                      ? "nested deeper than " + std::to_string(kManifestMaxDepth) + " levels"
                      : "parser error: " + what;
        return false;
    }
    if (!root.isObject()) {
        *reason = "not an object";
        return false;
    }
    if (!root.isMember("version")) {
        *reason = "no version";
        return false;
    }
    UpgradeManifest manifest;
    if (!readString(root, "version", kManifestMaxVersionChars, &manifest.version, reason) ||
        !readString(root, "minimum-version", kManifestMaxVersionChars, &manifest.minimumVersion, reason) ||
        !readString(root, "information", kManifestMaxInformationChars, &manifest.information, reason))
        return false;
    if (manifest.version.trimmed().isEmpty()) {
        *reason = "version is empty";
        return false;
    }
    *out = manifest;
    return true;
}

} // namespace

QString localVersion()
{
    return QStringLiteral("1.1.1");
}

bool parseManifest(const std::string &text, UpgradeManifest *out)
{
    *out = UpgradeManifest();
    std::string reason;
    bool accepted = false;
    try {
        accepted = parseChecked(text, out, &reason);
    } catch (const Json::Exception &e) {
        reason = std::string("parser error: ") + e.what();
    } catch (const std::exception &e) {
        reason = std::string("error: ") + e.what();
    }
    if (accepted)
        return true;
    *out = UpgradeManifest();
    reason += " (" + std::to_string(text.size()) + " bytes)";
    LOG_WARNING() << "update manifest rejected:" << reason.c_str();
    return false;
}

UpgradeDecision evaluateUpgrade(const UpgradeManifest &manifest, const QString &local, bool upgradeTip)
{
    UpgradeDecision decision;
    // An empty manifest stands for no answer or a refused one, both logged already.
    if (manifest.version.isEmpty())
        return decision;

    const Triple v = parseVersion(manifest.version);
    const Triple m = parseVersion(manifest.minimumVersion);
    const Triple l = parseVersion(local);
    LOG_DEBUG() << "version:" << v[0] << v[1] << v[2];
    LOG_DEBUG() << "minimumVersion:" << m[0] << m[1] << m[2];
    LOG_DEBUG() << "localVersionList:" << l[0] << l[1] << l[2];

    // std::array compares lexicographically: major first.
    if (!(v > l))
        return decision;
    decision.version = manifest.version;
    decision.information = manifest.information;
    if (l < m)
        decision.kind = UpgradeDecision::Forced;
    else if (upgradeTip)
        decision.kind = UpgradeDecision::Optional;
    return decision;
}

void rememberDeclinedUpgrade(const QString &version)
{
    ProjectSettings::instance()->setNewVersion(version);
    ProjectSettings::instance()->setUpgradeTip(false);
}
