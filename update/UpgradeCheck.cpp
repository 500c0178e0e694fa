#include "update/UpgradeCheck.h"

#include "app/ProjectSettings.h"

#include "logger/Logger.h"

#include <QStringList>

#include <json/json.h>

#include <array>
#include <memory>

namespace {

using Triple = std::array<int, 3>;

// "major.minor.patch"; a missing or non-numeric part counts as 0.
Triple parseVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    Triple out{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        out[i] = parts[i].trimmed().toInt();
    return out;
}

QString stringMember(const Json::Value &root, const char *name)
{
    const Json::Value &v = root[name];
    return v.isString() ? QString::fromStdString(v.asString()) : QString();
}

} // namespace

QString localVersion()
{
    return QStringLiteral("1.1.1");
}

UpgradeDecision evaluateUpgrade(const QString &response, const QString &local, bool upgradeTip)
{
    LOG_DEBUG() << "response:" << response;
    UpgradeDecision decision;

    const std::string text = response.toStdString();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (text.empty() || !reader->parse(text.data(), text.data() + text.size(), &root, &errors) ||
        !root.isObject())
        return decision;

    const QString version = stringMember(root, "version");
    const QString information = stringMember(root, "information");
    const QString minimum = stringMember(root, "minimum-version");
    const Triple v = parseVersion(version);
    const Triple m = parseVersion(minimum);
    const Triple l = parseVersion(local);
    LOG_DEBUG() << "version:" << v[0] << v[1] << v[2];
    LOG_DEBUG() << "minimumVersion:" << m[0] << m[1] << m[2];
    LOG_DEBUG() << "localVersionList:" << l[0] << l[1] << l[2];

    // std::array compares lexicographically: major first.
    if (!(v > l))
        return decision;
    decision.version = version;
    decision.information = information;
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
