// The shared look of the three small message boxes: a rounded dark panel with
// a title, a message and one or two buttons. Internal to ExMessageBox,
// ConfirmBox and InputBox.
#pragma once

#include <QDialog>

class QBoxLayout;
class QLabel;
class QPushButton;

struct BoxParts {
    QLabel *title = nullptr;
    QLabel *content = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    QBoxLayout *body = nullptr; // between the message and the buttons
};

// Builds the panel into dialog; widths and margins are logical pixels.
BoxParts buildBox(QDialog *dialog, int width, int height, int marginX, int marginY, bool withCancel);
