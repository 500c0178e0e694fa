// A resizable frameless top-level window whose whole area is one content
// panel; subclasses add their controls to contentWidget().
#pragma once

#include "ui/base/AbsFrameLessAutoSize.h"
#include "ui/base/Widget.h"

class baseWindow : public AbsFrameLessAutoSize
{
    Q_OBJECT
public:
    explicit baseWindow(QWidget *parent = nullptr);

    Widget *contentWidget() const { return content; }

protected:
    Widget *content;
};
