/*
 * Builds the audio source dialog: a title bar with a close button above two combo boxes, one
 * listing capture devices and one listing render devices, and keeps the chosen ids and names in
 * ProjectSettings. Each direction is described by a VolumeDirection record that bundles its data
 * flow, its log words and its settings accessors, so fillChooser and storeChoice serve both boxes.
 * The constructor calls fillChooser once per box; it fetches the device list into a member,
 * selects the stored device, and writes the settings itself when the stored id is empty or no
 * longer listed. Later, a user choice reaches storeChoice through the activation slots, which look
 * the chosen name up in the same member list, so the lists must be filled before any choice
 * arrives.
 */
#include "ui/audio/VolumeControlDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "ui/audio/ControlStyle.h"
#include "ui/base/UiSupport.h"

// The settings and log words of one direction.
struct VolumeDirection {
    // Passed to DeviceUtil both to list the devices and to ask for the default one.
    EDataFlow flow;
    // Spliced into log lines; the capitalised form below is used where the word follows "default",
    // "settings" or "using default".
    const char *word;     // "input" / "output"
    const char *Word;     // "Input" / "Output"
    // Reads the stored device id for this direction; setId and setName write the id and the
    // display name back.
    QString (*getId)();
    void (*setId)(const QString &);
    void (*setName)(const QString &);
};

namespace {
// Declared ahead so the constructor can use them; each returns a pointer to a static record
// defined at the end of the file.
const VolumeDirection *inputDirection();
const VolumeDirection *outputDirection();
}  // namespace

VolumeControlDialog::VolumeControlDialog(QWidget *parent) : baseDialog(parent)
{
    setWindowTitle(QStringLiteral("声音来源设置"));
    content->setObjectName(QStringLiteral("volumeContent"));
    // The placeholders are filled in order by the arg calls: %1 corner radius, %2 font size, %3
    // combo radius, %4 combo left padding, %5 drop-down width, %6 arrow image.
    content->setStyleSheet(
        QStringLiteral("QWidget#volumeContent{background-color:#1C1E2D;border-radius:%1px;}"
                       "QWidget#titleBar{background-color:#212332;border-top-left-radius:%1px;"
                       "border-top-right-radius:%1px;}"
                       "QLabel{color:white;font-family:\"微软雅黑\";font-size:%2px;background:transparent;}"
                       "QComboBox{color:white;background-color:#2E3140;border:1px solid #65666C;"
                       "border-radius:%3px;padding-left:%4px;font-family:\"微软雅黑\";font-size:%2px;}"
                       "QComboBox::drop-down{border:none;width:%5px;}"
                       "QComboBox::down-arrow{image:%6;}"
                       "QComboBox QAbstractItemView{color:white;background-color:#2E3140;"
                       "selection-background-color:#20212D;selection-color:#39FFC7;}")
            .arg(uiScale(10))
            .arg(uiScale(13))
            .arg(uiScale(3))
            .arg(uiScale(8))
            .arg(uiScale(24))
            .arg(controlImageUrl(QStringLiteral("drop-down-normal"))));

    // The object name matches the QWidget#titleBar rule in the content style sheet, and
    // WA_StyledBackground lets a plain QWidget paint that style-sheet background.
    auto *titleBar = new QWidget(content);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground);
    titleBar->setFixedHeight(uiScale(40));
    auto *title = new QLabel(QStringLiteral("声音来源设置"), titleBar);
    closeBtn = new QPushButton(titleBar);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(uiScale(22), uiScale(22));
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(controlImageButtonStyle(QStringLiteral("QPushButton#closeBtn"),
                                               QStringLiteral("close-normal"),
                                               QStringLiteral("close-hover")));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(uiScale(16), 0, uiScale(10), 0);
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    titleLayout->addWidget(closeBtn);

    microphoneComboBox = new QComboBox(content);
    microphoneComboBox->setObjectName(QStringLiteral("microphoneComboBox"));
    systemSoundComboBox = new QComboBox(content);
    systemSoundComboBox->setObjectName(QStringLiteral("systemSoundComboBox"));
    // Both boxes get the same scaled fixed size, so the two rows line up.
    for (QComboBox *box : {microphoneComboBox, systemSoundComboBox})
        box->setFixedSize(uiScale(300), uiScale(30));

    auto *form = new QGridLayout;
    form->setContentsMargins(uiScale(30), uiScale(30), uiScale(30), uiScale(30));
    form->setHorizontalSpacing(uiScale(12));
    form->setVerticalSpacing(uiScale(24));
    form->addWidget(new QLabel(QStringLiteral("麦克风："), content), 0, 0, Qt::AlignRight);
    form->addWidget(microphoneComboBox, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("系统声音："), content), 1, 0, Qt::AlignRight);
    form->addWidget(systemSoundComboBox, 1, 1);
    // The empty third row takes all spare height, keeping both rows at the top of the form.
    form->setRowStretch(2, 1);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addLayout(form, 1);

    fillChooser(*inputDirection(), microphoneComboBox, &inputDeviceList);
    fillChooser(*outputDirection(), systemSoundComboBox, &outputDeviceList);

    // textActivated is emitted only for a choice made by the user, so the setCurrentIndex calls in
    // fillChooser never reach the slots and never write the settings a second time.
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(microphoneComboBox, &QComboBox::textActivated, this,
            &VolumeControlDialog::onMicrophoneComboBoxActivated);
    connect(systemSoundComboBox, &QComboBox::textActivated, this,
            &VolumeControlDialog::onSystemsoundComboBoxActivated);
}

// Replaces list with the devices of one direction, adds their names to comboBox in list order, and
// selects one; the index in the box therefore equals the index in list.
void VolumeControlDialog::fillChooser(const VolumeDirection &d, QComboBox *comboBox, QVector<DeviceInfo> *list)
{
    const QString word = QString::fromLatin1(d.word);
    const QString Word = QString::fromLatin1(d.Word);
    *list = DeviceUtil::GetDeviceInfoList(d.flow);
    // With no devices the box stays empty and the settings are left untouched.
    if (list->isEmpty()) {
        LOG_DEBUG().noquote() << (word + QStringLiteral("DeviceList isEmpty"));
        return;
    }
    DeviceInfo defaultInfo;
    QString defaultId;
    QString defaultName;
    // If there is no default device, defaultId and defaultName stay empty.
    if (DeviceUtil::GetDefaultDeviceInfo(&defaultInfo, d.flow)) {
        defaultId = DeviceUtil::FieldToString(defaultInfo.id);
        defaultName = DeviceUtil::FieldToString(defaultInfo.name);
    }
    LOG_DEBUG().noquote() << (QStringLiteral("default") + Word + QStringLiteral("DeviceID: ")) << defaultId;
    LOG_DEBUG().noquote() << (QStringLiteral("default") + Word + QStringLiteral("DeviceName: ")) << defaultName;

    QString settingsId = d.getId();
    LOG_DEBUG().noquote() << (QStringLiteral("settings") + Word + QStringLiteral("DeviceID: ")) << settingsId;
    // An empty stored id is replaced by the default one, both in the settings and in settingsId,
    // so the loop below can still find a match.
    if (settingsId.isEmpty()) {
        LOG_DEBUG().noquote() << (QStringLiteral("settings") + Word + QStringLiteral("DeviceID is empty!"));
        d.setId(defaultId);
        d.setName(defaultName);
        settingsId = defaultId;
    }

    int current = -1;
    int defaultIndex = -1;
    for (int i = 0; i < list->size(); ++i) {
        const QString id = DeviceUtil::FieldToString(list->at(i).id);
        const QString name = DeviceUtil::FieldToString(list->at(i).name);
        comboBox->addItem(name);
        // Only the first device whose id equals the stored id is taken; an empty stored id never
        // matches.
        if (current < 0 && !settingsId.isEmpty() && id == settingsId) {
            current = i;
            LOG_DEBUG().noquote() << (QStringLiteral("using ") + word + QStringLiteral(" deviceID: ")) << id;
            LOG_DEBUG().noquote() << (QStringLiteral("using ") + word + QStringLiteral(" deviceName: ")) << name;
        }
        if (defaultIndex < 0 && id == defaultId)
            defaultIndex = i;
    }
    // A match only selects the item; the settings already hold this id and are not written.
    if (current >= 0) {
        comboBox->setCurrentIndex(current);
        return;
    }
    LOG_DEBUG().noquote() << (QStringLiteral("not found settings") + Word + QStringLiteral("DeviceID"));
    // The default may be missing from the list (a monitor, or no default at
    // all): the first device then stands in, in the box and in the settings,
    // so what is shown and what is recorded agree.
    const int fallback = defaultIndex >= 0 ? defaultIndex : 0;
    // For example, with three devices where the stored id is gone and the default sits at index 2,
    // the box shows item 2 and the settings get the default id and name; if the default is not
    // listed, item 0 and its id and name are used.
    comboBox->setCurrentIndex(fallback);
    const QString usedId = defaultIndex >= 0 ? defaultId : DeviceUtil::FieldToString(list->at(0).id);
    const QString usedName =
        defaultIndex >= 0 ? defaultName : DeviceUtil::FieldToString(list->at(0).name);
    d.setId(usedId);
    d.setName(usedName);
    LOG_DEBUG().noquote() << (QStringLiteral("using default") + Word + QStringLiteral("DeviceID: ")) << usedId;
    LOG_DEBUG().noquote() << (QStringLiteral("using default") + Word + QStringLiteral("DeviceName: ")) << usedName;
}

// Finds the device by its display name, because the slot receives the item text rather than an
// index; if no name matches, nothing is written.
void VolumeControlDialog::storeChoice(const VolumeDirection &d, const QVector<DeviceInfo> &list, const QString &text)
{
    const QString word = QString::fromLatin1(d.word);
    // Devices can share a description; the first one listed is meant.
    for (const DeviceInfo &device : list) {
        const QString name = DeviceUtil::FieldToString(device.name);
        if (name != text)
            continue;
        const QString id = DeviceUtil::FieldToString(device.id);
        LOG_DEBUG().noquote() << (QStringLiteral("current ") + word + QStringLiteral(" deviceID: ")) << id;
        LOG_DEBUG().noquote() << (QStringLiteral("current ") + word + QStringLiteral(" deviceName: ")) << name;
        d.setId(id);
        d.setName(name);
        return;
    }
}

// Routes the microphone box to the capture record and to the list filled for it.
void VolumeControlDialog::onMicrophoneComboBoxActivated(const QString &text)
{
    storeChoice(*inputDirection(), inputDeviceList, text);
}

// Routes the system sound box to the render record and to the list filled for it.
void VolumeControlDialog::onSystemsoundComboBoxActivated(const QString &text)
{
    storeChoice(*outputDirection(), outputDeviceList, text);
}

namespace {
// The record is built once, on the first call, and lives for the rest of the program, so the
// returned pointer stays valid. The lambdas capture nothing, which is what lets them convert to
// the plain function pointers in VolumeDirection.
const VolumeDirection *inputDirection()
{
    static const VolumeDirection d = {
        eCapture, "input", "Input",
        [] { return ProjectSettings::instance()->getInputDeviceID(); },
        [](const QString &v) { ProjectSettings::instance()->setInputDeviceID(v); },
        [](const QString &v) { ProjectSettings::instance()->setInputDeviceName(v); }};
    return &d;
}

const VolumeDirection *outputDirection()
{
    // Same layout as the input record, with eRender and the output accessors of ProjectSettings.
    static const VolumeDirection d = {
        eRender, "output", "Output",
        [] { return ProjectSettings::instance()->getOutputDeviceID(); },
        [](const QString &v) { ProjectSettings::instance()->setOutputDeviceID(v); },
        [](const QString &v) { ProjectSettings::instance()->setOutputDeviceName(v); }};
    return &d;
}
}  // namespace
