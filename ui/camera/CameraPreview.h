// What the camera dialog and the floating camera picture share: the rule that
// picks the preview's frame rate and the start of a QCamera preview.
// GUI thread only.
#pragma once

#include <QCamera>
#include <QList>
#include <QSize>

class QCameraInfo;
class QVideoWidget;

namespace CameraPreview {

// The maximum of the first range whose maximum is a whole number (within
// 0.001) and at least 10; 10 when no range qualifies. Ranges are taken in the
// camera's order and logged.
double chooseFrameRate(const QList<QCamera::FrameRateRange> &ranges);

// Creates a viewfinder camera for info showing in view, loads it, logs what it
// supports, applies the chosen maximum frame rate and starts it. The camera is
// parented to parent. *sizeInUse and *frameRate receive the picture size the
// camera uses and the chosen rate.
QCamera *start(const QCameraInfo &info, QVideoWidget *view, QObject *parent, QSize *sizeInUse,
               double *frameRate);

// Stops and deletes a preview camera; null is accepted.
void stop(QCamera *&camera);

}  // namespace CameraPreview
