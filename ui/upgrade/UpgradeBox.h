// The box that offers (or, when forced, demands) an upgrade. A forced box has
// no cancel button and cannot be dismissed with Escape.
#pragma once

#include "update/UpgradeCheck.h"

#include <QDialog>

class QLabel;
class QPushButton;

class UpgradeBox : public QDialog
{
    Q_OBJECT
public:
    explicit UpgradeBox(bool forced, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setContent(const QString &content);
    QPushButton *okButton() const { return ok; }
    QPushButton *cancelButton() const { return cancel; }

public slots:
    void onOkBtnClick();
    void onCancelBtnClick();
    void reject() override;

private:
    bool forced;
    QLabel *titleLabel;
    QLabel *contentLabel;
    QPushButton *ok;
    QPushButton *cancel;
};

enum class UpgradeOutcome {
    Nothing,  // no newer version, or optional upgrades are off
    Declined, // the optional upgrade was turned down and remembered
    Accepted, // the home page was opened
    MustQuit, // a forced upgrade: the home page was opened and the program has to end
};

// Evaluates the checked manifest and shows the box when an upgrade is due.
// GUI thread; blocks in the box's own event loop while it is open.
UpgradeOutcome showUpgradePrompt(const UpgradeManifest &manifest, QWidget *parent);
// The same from manifest text, parsed here with parseManifest (a refused
// text shows nothing).
UpgradeOutcome showUpgradePrompt(const QString &response, QWidget *parent);
