/*
 * Offers an upgrade. showUpgradePrompt checks the manifest against the local version and the tip
 * setting, and shows an UpgradeBox in a modal exec. It then opens the home page, remembers a
 * declined version, or reports that the program must quit. The forced flag, set once at
 * construction, decides whether the box has a cancel button and whether reject() can close it.
 * openHomePage runs xdg-open only for an http or https address taken from the settings.
 */
#include "ui/upgrade/UpgradeBox.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "ui/base/BoxFrame.h"
#include "ui/base/UiSupport.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace {

// Opens the configured home page in the default browser. Nothing from the
// manifest is ever opened: only an http(s) address from the settings.
void openHomePage()
{
    const QString address = ProjectSettings::instance()->getHomePageUrl().trimmed();
    if (address.isEmpty()) {
        LOG_INFO() << "no home page address";
        return;
    }
    const QUrl url(address);
    // Any other scheme is refused and logged; for example, a file: address is never passed on.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        LOG_ERROR() << "home page address refused:" << url.toString();
        return;
    }
    // xdg-open may wait for the browser: never block the interface on it.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}))
        LOG_ERROR() << "xdg-open failed for" << url.toString();
}

} // namespace

UpgradeBox::UpgradeBox(bool forced, QWidget *parent) : QDialog(parent), forced(forced)
{
    // !forced is passed so that only an optional box asks buildBox for a cancel button;
    // parts.cancel can therefore be null, which the connect below checks.
    const BoxParts parts = buildBox(this, 220, 150, 30, 20, !forced);
    // The release notes may be longer than the smallest box.
    setMinimumSize(uiScale(220), uiScale(150));
    // Lifts any maximum that buildBox may have set, so that adjustSize in setContent can grow the
    // box to fit long notes.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    titleLabel = parts.title;
    contentLabel = parts.content;
    contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Plain text, so markup in the manifest's information or version is shown as written.
    contentLabel->setTextFormat(Qt::PlainText);
    titleLabel->setTextFormat(Qt::PlainText);
    ok = parts.ok;
    cancel = parts.cancel;
    connect(ok, &QPushButton::clicked, this, &UpgradeBox::onOkBtnClick);
    if (cancel)
        connect(cancel, &QPushButton::clicked, this, &UpgradeBox::onCancelBtnClick);
}

void UpgradeBox::setTitle(const QString &title)
{
    titleLabel->setText(title);
}

void UpgradeBox::setContent(const QString &content)
{
    contentLabel->setText(content);
    adjustSize();
}

void UpgradeBox::onOkBtnClick()
{
    accept();
}

void UpgradeBox::onCancelBtnClick()
{
    QDialog::reject();
}

// Escape and closing the window both end in reject(); a forced box ignores them, so its exec()
// returns only through OK.
void UpgradeBox::reject()
{
    if (!forced)
        QDialog::reject();
}

UpgradeOutcome showUpgradePrompt(const QString &response, QWidget *parent)
{
    UpgradeManifest manifest;
    // On a refused text, parseManifest leaves the manifest empty, so evaluateUpgrade decides None
    // and the result is Nothing.
    parseManifest(response.toStdString(), &manifest);
    return showUpgradePrompt(manifest, parent);
}

UpgradeOutcome showUpgradePrompt(const UpgradeManifest &manifest, QWidget *parent)
{
    ProjectSettings *settings = ProjectSettings::instance();
    const UpgradeDecision decision = evaluateUpgrade(manifest, localVersion(), settings->getUpgradeTip());
    if (decision.kind == UpgradeDecision::None)
        return UpgradeOutcome::Nothing;

    const bool forced = decision.kind == UpgradeDecision::Forced;
    UpgradeBox box(forced, parent);
    box.setObjectName(QStringLiteral("upgradeBox"));
    box.setTitle(decision.version + QStringLiteral("版本升级"));
    box.setContent(decision.information);
    const int result = box.exec();
    // For a forced box the button result is not used: the home page opens and MustQuit is
    // returned.
    if (forced) {
        openHomePage();
        return UpgradeOutcome::MustQuit;
    }
    if (result == QDialog::Accepted) {
        openHomePage();
        return UpgradeOutcome::Accepted;
    }
    // Turns the upgrade tip off, so later checks give no Optional decision; only a forced upgrade
    // can still show a box.
    rememberDeclinedUpgrade(decision.version);
    return UpgradeOutcome::Declined;
}
