// The update manifest: parsed and checked on the update thread, then decided
// on from its three plain values. Nothing here throws; apart from their log
// lines the functions are pure (rememberDeclinedUpgrade aside).
#pragma once

#include <QMetaType>
#include <QString>

#include <string>

// What the GUI thread gets from the feed. All empty when nothing usable came:
// no answer, or an answer refused by parseManifest.
struct UpgradeManifest
{
    QString version;
    QString information;
    QString minimumVersion;
};
Q_DECLARE_METATYPE(UpgradeManifest)

// Bounds on what a manifest may hold; anything beyond is refused as a whole.
constexpr int kManifestMaxDepth = 32;            // nesting of arrays and objects
constexpr int kManifestMaxVersionChars = 32;     // version and minimum-version
constexpr int kManifestMaxInformationChars = 4000;

struct UpgradeDecision
{
    enum Kind { None, Optional, Forced };
    Kind kind = None;
    QString version;
    QString information;
};

// The version of this build.
QString localVersion();

// text: the manifest as received (may be empty, partial or hostile). A JSON
// object whose "version" is a string; "information" and "minimum-version" are
// strings when present; other members are ignored. On refusal logs one
// warning line, leaves *out empty and returns false.
bool parseManifest(const std::string &text, UpgradeManifest *out);

// upgradeTip: whether optional upgrades are still offered.
UpgradeDecision evaluateUpgrade(const UpgradeManifest &manifest, const QString &local, bool upgradeTip);

// The user turned an optional upgrade down: remember it and offer no more optional ones.
void rememberDeclinedUpgrade(const QString &version);
