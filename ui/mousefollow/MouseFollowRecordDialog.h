// Chooses the size of the area that mouse-follow recording moves with the
// cursor. OK emits setResolution() and stores the choice; the close button
// leaves mode and settings untouched. GUI thread only.
#pragma once

#include "ui/base/BaseDialog.h"

#include <QStringList>

class QComboBox;
class QPushButton;

class MouseFollowRecordDialog : public baseDialog
{
    Q_OBJECT
public:
    explicit MouseFollowRecordDialog(QWidget *parent = nullptr);

    // The offered sizes, index 0 first, as stored in mouseFollowResolution.
    static QStringList resolutions();

    QComboBox *resolutionComboBox() const { return comboBox; }
    QPushButton *okButton() const { return okBtn; }
    QPushButton *closeButton() const { return closeBtn; }

signals:
    void setResolution();

public slots:
    void onOkBtn();

private:
    QComboBox *comboBox;
    QPushButton *okBtn;
    QPushButton *closeBtn;
};
