/*
 * Builds the tile shared by the two sound controls and connects its parts to the Traits callbacks.
 * The constructor lays out the icon, menu button, slider and level meter, then shows the stored
 * on/off state and the device volume. The menu's on/off actions go to switchOn or switchOff, which
 * repaint the tile through showState and then store the choice through Traits. Slider moves go to
 * applyVolume, which sets the chosen and default endpoint volumes; initVolume fills the slider
 * with signals blocked, so opening the tile never writes a volume.
 */
#include "ui/audio/AudioSourceWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "logger/Logger.h"
#include "ui/audio/ControlStyle.h"
#include "ui/audio/LevelMeter.h"
#include "ui/audio/VolumeControlDialog.h"
#include "ui/base/UiSupport.h"


AudioSourceWidget::AudioSourceWidget(const Traits &traits, QWidget *parent)
    : QWidget(parent), traits(traits)
{
    uiInitSupport();
    // The panel's source tile: a darker rounded box of fixed size.
    setObjectName(QStringLiteral("audioSourceWidget"));
    // Without WA_StyledBackground, a plain QWidget subclass does not paint the style sheet's
    // background colour and rounded corners.
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(uiScale(150), uiScale(100));
    setStyleSheet(QStringLiteral("QWidget#audioSourceWidget{background-color:#262836;border-radius:%1px;}")
                      .arg(uiScale(6)));
    icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedSize(uiScale(36), uiScale(36));

    button = new QPushButton(this);
    button->setObjectName(QStringLiteral("sourceBtn"));
    button->setCursor(Qt::PointingHandCursor);
    controlAttachMenuArrow(button);
    button->setStyleSheet(QStringLiteral("QPushButton#sourceBtn{color:white;background:transparent;border:none;"
                                         "font-family:\"微软雅黑\";font-size:%1px;}"
                                         "QPushButton#sourceBtn:hover{color:#39FFC7;}")
                              .arg(uiScale(13)));

    volumeSlider = new QSlider(Qt::Vertical, this);
    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setFixedSize(uiScale(12), uiScale(50));
    // Slider values are volume percent from 0 to 100; the 50 is shown only until initVolume reads
    // the device.
    volumeSlider->setRange(0, 100);
    volumeSlider->setValue(50);
    volumeSlider->setCursor(Qt::PointingHandCursor);
    volumeSlider->setStyleSheet(
        QStringLiteral("QSlider::groove:vertical{background:#3A3C4A;width:%1px;border-radius:%2px;}"
                       "QSlider::add-page:vertical{background:#19C091;border-radius:%2px;}"
                       "QSlider::sub-page:vertical{background:#3A3C4A;border-radius:%2px;}"
                       "QSlider::handle:vertical{background:white;height:%3px;margin:0 -%2px;"
                       "border-radius:%2px;}")
            .arg(uiScale(4))
            .arg(uiScale(2))
            .arg(uiScale(8)));

    // The icon sits above the text button, and stretches on both sides keep this group and the
    // bars centred in the fixed-size tile.
    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(icon, 0, Qt::AlignHCenter);
    left->addWidget(button, 0, Qt::AlignHCenter);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(uiScale(8), uiScale(8), uiScale(8), uiScale(8));
    layout->addStretch();
    layout->addLayout(left);
    layout->addSpacing(uiScale(6));
    layout->addWidget(volumeSlider, 0, Qt::AlignVCenter);
    // The live level beside the slider: a dead device shows before a start.
    levelMeter = new LevelMeter(traits.direction, Qt::Vertical, this);
    levelMeter->setFixedSize(uiScale(6), uiScale(50));
    layout->addSpacing(uiScale(4));
    layout->addWidget(levelMeter, 0, Qt::AlignVCenter);
    layout->addStretch();

    connect(button, &QPushButton::clicked, this, &AudioSourceWidget::showMenu);
    connect(volumeSlider, &QSlider::valueChanged, this, &AudioSourceWidget::applyVolume);

    // showState must run after the icon's fixed size is set, because it paints into a pixmap of
    // icon->size().
    showState(traits.getStatus());
    initVolume();
}

void AudioSourceWidget::showState(bool on)
{
    sourceOn = on;
    button->setText(on ? traits.onText : traits.offText);
    // The image is scaled into the label's whole square rather than kept at its own pixel size.
    const QSize size = icon->size();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawPixmap(pixmap.rect(), QPixmap(uiImage(on ? traits.onImage : traits.offImage)));
    painter.end();
    icon->setPixmap(pixmap);
    icon->setProperty("sourceOn", on);
}

void AudioSourceWidget::initVolume()
{
    // With no device in this direction, the slider keeps its current value.
    const QVector<DeviceInfo> devices = DeviceUtil::GetDeviceInfoList(traits.direction);
    if (devices.isEmpty())
        return;
    const QString chosen = traits.getDeviceId();
    QString id;
    // The stored id is used only if it is non-empty and still listed. A stored microphone that was
    // unplugged therefore shows the default device's volume instead.
    for (const DeviceInfo &device : devices) {
        if (DeviceUtil::FieldToString(device.id) == chosen && !chosen.isEmpty()) {
            id = chosen;
            break;
        }
    }
    if (id.isEmpty()) {
        DeviceInfo fallback;
        // If there is no default either, or its volume cannot be read, the slider is left as it
        // was.
        if (!DeviceUtil::GetDefaultDeviceInfo(&fallback, traits.direction))
            return;
        id = DeviceUtil::FieldToString(fallback.id);
    }
    float volume = 0;
    if (!DeviceUtil::GetDeviceVolume(id, &volume))
        return;
    LOG_DEBUG() << "volume:" << volume;
    // Showing the chosen device's level must not write it onto the default
    // device: only the user's own slider moves set volumes.
    // Pulse stores volumes in steps of 1/65536: a device set to 80% reads
    // back as 79.9988%, so the level is rounded rather than cut.
    const int value = qBound(0, qRound(volume * 100), 100);
    volumeSlider->blockSignals(true);
    volumeSlider->setValue(value);
    volumeSlider->blockSignals(false);
    volumeSlider->setToolTip(QString::number(value));
}

void AudioSourceWidget::showMenu()
{
    // A new menu is made on each click and deleted when it closes, so menus and their connections
    // never pile up on the widget.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sourceMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFixedSize(uiScale(170), uiScale(120));
    menu->setStyleSheet(controlMenuStyle());
    // The exclusive group keeps exactly one of on and off checked; the one matching sourceOn
    // starts checked.
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    QAction *onAction = menu->addAction(traits.onText);
    QAction *offAction = menu->addAction(traits.offText);
    onAction->setCheckable(true);
    offAction->setCheckable(true);
    group->addAction(onAction);
    group->addAction(offAction);
    (sourceOn ? onAction : offAction)->setChecked(true);
    menu->addSeparator();
    QAction *options = menu->addAction(QStringLiteral("高级选项"));
    connect(onAction, &QAction::triggered, this, &AudioSourceWidget::switchOn);
    connect(offAction, &QAction::triggered, this, &AudioSourceWidget::switchOff);
    connect(options, &QAction::triggered, this, &AudioSourceWidget::openOptions);
    menu->move(button->mapToGlobal(button->pos()) + QPoint(button->width(), -button->height()));
    menu->show();
}

void AudioSourceWidget::switchOn()
{
    showState(true);
    // The tile is repainted first, then the choice is stored through the Traits setter for the
    // next recording.
    traits.setStatus(true);
}

void AudioSourceWidget::switchOff()
{
    showState(false);
    traits.setStatus(false);
}

void AudioSourceWidget::openOptions()
{
    auto *dialog = new VolumeControlDialog(this);
    // The dialog deletes itself when closed, and it is modal, so the panel takes no input while it
    // is open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setContentsMargins(0, 0, 0, 0);
    dialog->setMinimumSize(0, 0);
    dialog->setFixedSize(uiScale(500), uiScale(300));
    dialog->setStyleSheet(QStringLiteral("background-color:#1C1E2D; border-radius:10px;"));
    dialog->setModal(true);
    dialog->show();
}

void AudioSourceWidget::applyVolume(int value)
{
    // The default device gets the value whenever it is known. The stored device also gets it, but
    // only when it is non-empty, listed and different from the default. Example: stored device A,
    // default B, slider at 70 sets A to 70 and then B to 70; a stored id equal to B sets B once.
    const QVector<DeviceInfo> devices = DeviceUtil::GetDeviceInfoList(traits.direction);
    if (devices.isEmpty())
        return;
    const QString chosen = traits.getDeviceId();
    QString defaultId;
    DeviceInfo fallback;
    if (DeviceUtil::GetDefaultDeviceInfo(&fallback, traits.direction))
        defaultId = DeviceUtil::FieldToString(fallback.id);
    for (const DeviceInfo &device : devices) {
        const QString id = DeviceUtil::FieldToString(device.id);
        // The default is set below in any case; once is enough.
        if (!chosen.isEmpty() && id == chosen && id != defaultId) {
            DeviceUtil::SetDeviceVolume(id, value);
            volumeSlider->setToolTip(QString::number(value));
            break;
        }
    }
    // With no default found and the stored device not listed, a slider move changes no device and
    // the tooltip keeps its old number.
    if (!defaultId.isEmpty()) {
        DeviceUtil::SetDeviceVolume(defaultId, value);
        volumeSlider->setToolTip(QString::number(value));
    }
}
