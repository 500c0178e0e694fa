// What choosing a record mode may ask of the main window: a mode's own
// set-up (the region overlay, the follow size, the camera or the window to
// record) ends by entering the mode, which shows the record panel for it.
// GUI thread only.
#pragma once

#include <QString>

class QWidget;
class RecordWidget;

class ModeHost
{
public:
    // The window that owns the mode's dialogs and notices.
    virtual QWidget *hostWindow() = 0;
    virtual RecordWidget *recordPanel() const = 0;
    // Sets the record mode (mirrored for the engine) without showing the panel.
    virtual void setRecordMode(int mode) = 0;
    // Shows the record panel for the mode set.
    virtual void showRecordPanel() = 0;
    virtual void showNotice(const QString &text) = 0;
    // Both of the above: the mode is chosen and ready to record.
    void enterMode(int mode)
    {
        setRecordMode(mode);
        showRecordPanel();
    }

protected:
    ~ModeHost() = default;
};
