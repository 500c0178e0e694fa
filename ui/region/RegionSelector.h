// Region selection over the whole desktop: one overlay per monitor, each with
// its own frozen picture. A rectangle is dragged out on one monitor; the first
// one finished, or Escape on any, closes them all. In a Wayland session only
// the monitor the screen cast shows is covered, with the cast's picture.
// GUI thread only. Deletes itself when its overlays are gone.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class SelectedAreasWidget;

class RegionSelector : public QObject
{
    Q_OBJECT
public:
    explicit RegionSelector(QObject *parent = nullptr);
    // Shows the overlays.
    void start();
    QList<SelectedAreasWidget *> overlays() const;

signals:
    // Global logical coordinates.
    void selected(QRect rect);

private:
    void closeAll();

    QList<QPointer<SelectedAreasWidget>> shown;
};
