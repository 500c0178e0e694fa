// Decides from an update manifest whether to offer an upgrade. Pure apart
// from its log lines; called on the GUI thread.
#pragma once

#include <QString>

struct UpgradeDecision
{
    enum Kind { None, Optional, Forced };
    Kind kind = None;
    QString version;
    QString information;
};

// The version of this build.
QString localVersion();

// response: the manifest text as received (may be empty or partial).
// upgradeTip: whether optional upgrades are still offered.
UpgradeDecision evaluateUpgrade(const QString &response, const QString &local, bool upgradeTip);

// The user turned an optional upgrade down: remember it and offer no more optional ones.
void rememberDeclinedUpgrade(const QString &version);
