// Construction of the settings dialog. Object names of the controls:
// saveDirEdit, chooseDirBtn; videoFormatComboBox, videoQualityComboBox,
// videoFramerateComboBox; audioFormatComboBox, audioSampleRateComboBox,
// audioBitrateComboBox, separateTracksCheckBox; mouseDisplayCheckBox, mouseEffectCheckBox,
// mouseHighlightCheckBox, mouseLeftButtonColorBtn, mouseRightButtonColorBtn,
// mouseHotspotSizeSlider, mouseHotspotSizeLabel, mouseHotspotColorBtn;
// watermarkNoneRadio, watermarkTextRadio, watermarkImageRadio,
// {leftTop,rightTop,leftBottom,rightBottom}{Text,Image}Radio and
// ...{Text,Image}XEdit / ...YEdit, watermarkTextEdit,
// watermarkFontComboBox, watermarkFontColorBtn, watermarkImageEdit,
// watermarkImageBtn; startAndPauseControlComboBox,
// startAndPauseKeyComboBox, startAndPauseConflictLabel, stopControlComboBox,
// stopKeyComboBox, stopConflictLabel, saveReplayControlComboBox,
// saveReplayKeyComboBox, saveReplayConflictLabel; replaySecondsComboBox;
// closeBtn.
#include "ui/settings/SettingsDialog.h"

#include "app/ProjectSettings.h"
#include "app/Utils.h"
#include "platform/screen/ScreenGeometry.h"
#include "platform/desktop/Desktop.h"
#include "ui/RecordWidget.h"
#include "ui/base/UiSupport.h"
#include "ui/settings/SettingsRows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Image names carry "@120"/"@150"; style sheet urls must be quoted for those.
QString imageButtonStyle(const QString &selector, const QString &normal, const QString &hover)
{
    // %1 is the selector and is used three times. The normal image is shown at rest, and the hover
    // image is shown both on hover and while pressed.
    return QStringLiteral("%1{border-image:url(\"%2\");border:none;background:transparent;}"
                          "%1:hover{border-image:url(\"%3\");}"
                          "%1:pressed{border-image:url(\"%3\");}")
        .arg(selector, uiImage(normal), uiImage(hover));
}

} // namespace

// The order here is the order of the navigation buttons, of sectionWidgets and of sectionSlots in
// connectControls. The build functions also read their own title from it by index 0 to 5.
const char *const settingsSectionTitles[6] = {"通用设置", "视频设置", "音频设置", "鼠标设置", "水印设置", "热键设置"};

namespace {

// Both arrays are indexed by corner 0 to 3. That index is also the corner's button-group id, the
// row and column in its grid, and the pair margins[corner * 2], margins[corner * 2 + 1].
const char *const cornerNames[] = {"leftTop", "rightTop", "leftBottom", "rightBottom"};
const char *const cornerTexts[] = {"左上角", "右上角", "左下角", "右下角"};

// The stored colour string goes into the style sheet unchanged as the button's background.
QString colorButtonStyle(const QString &color)
{
    return QStringLiteral("QPushButton{background-color:%1;border-radius:2px;}").arg(color);
}

} // namespace

using settingsrows::row;

// buildFrame must run before connectControls, because connectControls dereferences every control
// pointer that the build functions create.
SettingsDialog::SettingsDialog(RecordWidget *recordPanel, QWidget *parent) : baseDialog(parent), panel(recordPanel)
{
    setMinimumSize(0, 0);
    // The 8 is added after scaling, so it stays 8 pixels at every scale. For example, if
    // uiScale(560) is 840, the width is 848.
    setFixedSize(uiScale(560) + 8, uiScale(440) + 8);
    setWindowTitle(QStringLiteral("设置"));
    setModal(true);
    buildFrame();
    // Every control holds its initial value by now, so none of these
    // connections fires during construction and building writes no setting.
    connectControls();
}

void SettingsDialog::buildFrame()
{
    content->setObjectName(QStringLiteral("settingsContent"));
    // Arguments in order: %1 corner radius 10, %2 text size 13, %3 section title size 15, %4
    // navigation padding 20, %5 input padding 5, %6 folder image. %1 and %2 are reused by several
    // rules, all through uiScale.
    content->setStyleSheet(
        QStringLiteral(
            "QWidget#settingsContent{background-color:#20212D;border-radius:%1px;}"
            "QWidget#settingsTitle{background-color:#181A28;border-top-left-radius:%1px;border-top-right-radius:%1px;}"
            "QWidget#settingsNav{background-color:#181A28;border-bottom-left-radius:%1px;}"
            "QWidget#settingsPage{background-color:#20212D;}"
            "QScrollArea{background:transparent;border:none;}"
            "QLabel,QCheckBox,QRadioButton{color:#DDDDDD;font-family:\"微软雅黑\";font-size:%2px;}"
            "QLabel#sectionTitle{color:white;font-size:%3px;}"
            "QLabel#startAndPauseConflictLabel,QLabel#stopConflictLabel{color:red;}"
            "QPushButton[nav=\"true\"]{color:#DDDDDD;background:transparent;border:none;text-align:left;"
            "padding-left:%4px;font-family:\"微软雅黑\";font-size:%2px;}"
            "QPushButton[nav=\"true\"]:hover,QPushButton[nav=\"true\"]:checked{color:#39FFC7;background-color:#2E303F;}"
            "QComboBox,QLineEdit{color:#DDDDDD;background-color:#2E303F;border:1px solid #3C3E4E;"
            "border-radius:2px;padding-left:%5px;font-family:\"微软雅黑\";}"
            "QComboBox:hover{border-color:#39FFC7;}"
            "QComboBox QAbstractItemView{color:#DDDDDD;background-color:#2E303F;"
            "selection-background-color:#2E303F;selection-color:#39FFC7;}"
            "QPushButton#watermarkImageBtn{color:white;background-color:#26BBA9;border:none;border-radius:2px;}"
            "QPushButton#chooseDirBtn{border:none;border-image:url(\"%6\");}")
            .arg(uiScale(10))
            .arg(uiScale(13))
            .arg(uiScale(15))
            .arg(uiScale(20))
            .arg(uiScale(5))
            .arg(uiImage(QStringLiteral("settings-folder"))));

    auto *titleBar = new QWidget(content);
    titleBar->setObjectName(QStringLiteral("settingsTitle"));
    // A plain QWidget paints a style sheet background only with WA_StyledBackground set. Without
    // it, the title and navigation colours would not show.
    titleBar->setAttribute(Qt::WA_StyledBackground);
    titleBar->setFixedHeight(uiScale(40));
    auto *title = new QLabel(QStringLiteral("设置"), titleBar);
    closeBtn = new QPushButton(titleBar);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(uiScale(22), uiScale(22));
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(imageButtonStyle(QStringLiteral("QPushButton#closeBtn"), QStringLiteral("close-normal"),
                                               QStringLiteral("close-hover")));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(uiScale(15), 0, uiScale(10), 0);
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    titleLayout->addWidget(closeBtn);

    auto *nav = new QWidget(content);
    nav->setObjectName(QStringLiteral("settingsNav"));
    nav->setAttribute(Qt::WA_StyledBackground);
    nav->setFixedWidth(uiScale(110));
    auto *navLayout = new QVBoxLayout(nav);
    navLayout->setContentsMargins(0, uiScale(10), 0, 0);
    navLayout->setSpacing(uiScale(4));
    // One checkable button per section title. The nav property matches the QPushButton[nav="true"]
    // rules, and appending in order keeps navButtons[i] paired with section i.
    for (const char *text : settingsSectionTitles) {
        auto *button = new QPushButton(QString::fromUtf8(text), nav);
        button->setProperty("nav", true);
        button->setCheckable(true);
        button->setFixedHeight(uiScale(32));
        button->setCursor(Qt::PointingHandCursor);
        navLayout->addWidget(button);
        navButtons.append(button);
    }
    navLayout->addStretch();
    // There are six titles, so navButtons is never empty here, and the first section starts
    // highlighted.
    navButtons.first()->setChecked(true);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(uiScale(20), uiScale(10), uiScale(20), 0);
    pageLayout->setSpacing(uiScale(20));
    // The build functions run in this order and fill the control members that connectControls
    // later connects. The list order must match settingsSectionTitles and navButtons.
    sectionWidgets = {buildGeneralSection(), buildVideoSection(), buildAudioSection(),
                      buildMouseSection(),   buildWatermarkSection(), buildHotkeySection()};
    for (QWidget *section : sectionWidgets)
        pageLayout->addWidget(section);
    // Room below the last section so that every section, the last included,
    // can be scrolled to the top and its navigation button stays highlighted.
    pageLayout->addSpacing(uiScale(440 - 40 - 60));

    // setWidgetResizable lets the page follow the viewport's width, which matters because the
    // horizontal bar is off. The viewport does not fill its background, so the style sheet colours
    // underneath show.
    scroll = new QScrollArea(content);
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(nav);
    body->addWidget(scroll);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addLayout(body);
}

// Returns a section whose layout is a QVBoxLayout with the title label as item 0. The build
// functions cast section->layout() back to QVBoxLayout, and their stretch loops start at 1 to skip
// that title.
QWidget *SettingsDialog::newSection(const QString &titleText)
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(uiScale(12));
    auto *title = new QLabel(titleText, section);
    title->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(title);
    return section;
}

// The box is created without a parent and is reparented when a row adds it. An index outside the
// list falls back to 0; for example, a stored index 7 with three items selects the first item.
QComboBox *SettingsDialog::newComboBox(const QString &name, const QStringList &items, int index)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->setView(new QListView(box));
    box->addItems(items);
    box->setFixedSize(uiScale(140), uiScale(28));
    box->setCurrentIndex(index >= 0 && index < items.size() ? index : 0);
    // Wheel turns over a combo box scroll the page instead (eventFilter).
    box->setFocusPolicy(Qt::StrongFocus);
    // The same filter object also watches the hotspot slider.
    box->installEventFilter(this);
    return box;
}

// Example: with monitors A (primary) and B, a stored "B" selects index 1, an empty or unknown name
// selects A at 0, and kAllScreens selects the last item, index 2. Each item's data holds the
// monitor name, not its label.
QComboBox *SettingsDialog::newRecordScreenBox(const QString &stored)
{
    // Each monitor by name and size, then the whole desktop; the stored name
    // is selected, the primary when it is empty or that monitor is gone.
    auto *box = newComboBox(QStringLiteral("recordScreenComboBox"), {}, 0);
    box->setFixedWidth(uiScale(240));
    int selected = -1;
    int primary = 0;
    for (const MonitorInfo &monitor : ScreenGeometry::monitors()) {
        if (monitor.primary)
            primary = box->count();
        // count() is read before addItem, so it is the index the monitor is about to get.
        if (monitor.name == stored)
            selected = box->count();
        box->addItem(ScreenGeometry::label(monitor), monitor.name);
    }
    if (stored == QLatin1String(ScreenGeometry::kAllScreens))
        selected = box->count();
    box->addItem(QStringLiteral("全部屏幕"), QString::fromLatin1(ScreenGeometry::kAllScreens));
    box->setCurrentIndex(selected >= 0 ? selected : primary);
    // The box keeps its computed selection even when disabled, so the stored choice is still
    // shown.
    if (!Desktop::capabilities().monitorChoice) {
        // The desktop asks which monitor to share; the program cannot choose.
        box->setEnabled(false);
        box->setToolTip(QStringLiteral("Wayland 桌面在共享屏幕时由系统询问录制哪个屏幕"));
    }
    return box;
}

QPushButton *SettingsDialog::newColorButton(const QString &name, const QString &color)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setFixedSize(uiScale(40), uiScale(20));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(colorButtonStyle(color));
    return button;
}

QWidget *SettingsDialog::buildGeneralSection()
{
    QWidget *section = newSection(QString::fromUtf8(settingsSectionTitles[0]));
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    QHBoxLayout *line = row(layout, QStringLiteral("保存目录"), section);
    // The field is read-only, so the directory changes only through chooseDirBtn and
    // onChooseDirBtnClick.
    saveDirEdit = new QLineEdit(getSaveDir(), section);
    saveDirEdit->setObjectName(QStringLiteral("saveDirEdit"));
    saveDirEdit->setReadOnly(true);
    saveDirEdit->setFixedHeight(uiScale(28));
    chooseDirBtn = new QPushButton(section);
    chooseDirBtn->setObjectName(QStringLiteral("chooseDirBtn"));
    chooseDirBtn->setFixedSize(uiScale(24), uiScale(24));
    chooseDirBtn->setCursor(Qt::PointingHandCursor);
    line->addWidget(saveDirEdit);
    line->addWidget(chooseDirBtn);
    return section;
}

QWidget *SettingsDialog::buildVideoSection()
{
    ProjectSettings *settings = ProjectSettings::instance();
    QWidget *section = newSection(QString::fromUtf8(settingsSectionTitles[1]));
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    videoFormatBox = newComboBox(QStringLiteral("videoFormatComboBox"), {QStringLiteral("mp4"), QStringLiteral("flv")},
                                 settings->getVideoFormatIndex());
    videoQualityBox = newComboBox(QStringLiteral("videoQualityComboBox"),
                                  {QStringLiteral("标清"), QStringLiteral("高清"), QStringLiteral("原画")},
                                  settings->getVideoQuality());
    videoFramerateBox = newComboBox(QStringLiteral("videoFramerateComboBox"),
                                    {QStringLiteral("6fps"), QStringLiteral("10fps"), QStringLiteral("15fps"),
                                     QStringLiteral("20fps"), QStringLiteral("24fps"), QStringLiteral("30fps"),
                                     QStringLiteral("60fps")},
                                    settings->getVideoFramerateIndex());
    recordScreenBox = newRecordScreenBox(settings->getRecordScreen());
    row(layout, QStringLiteral("录制屏幕"), section)->addWidget(recordScreenBox);
    row(layout, QStringLiteral("视频格式"), section)->addWidget(videoFormatBox);
    row(layout, QStringLiteral("视频画质"), section)->addWidget(videoQualityBox);
    row(layout, QStringLiteral("视频帧率"), section)->addWidget(videoFramerateBox);
    // How much an instant replay keeps.
    const int replayChoices[] = {30, 60, 120, 300, 600};
    replaySecondsBox = newComboBox(QStringLiteral("replaySecondsComboBox"),
                                   {QStringLiteral("30秒"), QStringLiteral("1分钟"), QStringLiteral("2分钟"),
                                    QStringLiteral("5分钟"), QStringLiteral("10分钟")},
                                   2);
    for (int i = 0; i < 5; ++i) {
        // The item data holds the seconds, which the replaySecondsBox connection writes back as
        // they are, for example 300 for index 3.
        replaySecondsBox->setItemData(i, replayChoices[i]);
        if (replayChoices[i] == settings->getReplaySeconds())
            replaySecondsBox->setCurrentIndex(i);
    }
    row(layout, QStringLiteral("回放时长"), section)->addWidget(replaySecondsBox);
    // Every item after the title must be a row layout. The loop casts itemAt(i)->layout() and adds
    // a stretch so each row's controls sit to the left.
    for (int i = 1; i < layout->count(); ++i)
        static_cast<QHBoxLayout *>(layout->itemAt(i)->layout())->addStretch();
    return section;
}

QWidget *SettingsDialog::buildAudioSection()
{
    ProjectSettings *settings = ProjectSettings::instance();
    QWidget *section = newSection(QString::fromUtf8(settingsSectionTitles[2]));
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    audioFormatBox = newComboBox(QStringLiteral("audioFormatComboBox"), {QStringLiteral("mp3"), QStringLiteral("m4a")},
                                 settings->getAudioFormatIndex());
    audioSampleRateBox = newComboBox(QStringLiteral("audioSampleRateComboBox"),
                                     {QStringLiteral("8000Hz"), QStringLiteral("11025Hz"), QStringLiteral("22050Hz"),
                                      QStringLiteral("32000Hz"), QStringLiteral("44100Hz"), QStringLiteral("48000Hz")},
                                     settings->getAudioSampleRateIndex());
    audioBitrateBox = newComboBox(QStringLiteral("audioBitrateComboBox"),
                                  {QStringLiteral("96kbps"), QStringLiteral("128kbps"), QStringLiteral("196kbps"),
                                   QStringLiteral("256kbps"), QStringLiteral("320kbps")},
                                  settings->getAudioBitrateIndex());
    row(layout, QStringLiteral("音频格式"), section)->addWidget(audioFormatBox);
    row(layout, QStringLiteral("采样率"), section)->addWidget(audioSampleRateBox);
    row(layout, QStringLiteral("比特率"), section)->addWidget(audioBitrateBox);
    // Sound in a video is always 44100 Hz AAC at 128 kbit/s.
    const QString soundOnly = QStringLiteral("只用于“仅录声音”的录制；视频中的声音固定为 44100Hz、128kbps。");
    audioFormatBox->setToolTip(QStringLiteral("“仅录声音”的文件格式。"));
    audioSampleRateBox->setToolTip(soundOnly);
    audioBitrateBox->setToolTip(soundOnly);
    // This loop runs before separateTracksBox is added. That item is a widget whose layout() is
    // null, so it must not be reached by the cast.
    for (int i = 1; i < layout->count(); ++i)
        static_cast<QHBoxLayout *>(layout->itemAt(i)->layout())->addStretch();
    separateTracksBox = new QCheckBox(QStringLiteral("分轨录制"), section);
    separateTracksBox->setObjectName(QStringLiteral("separateTracksCheckBox"));
    separateTracksBox->setChecked(settings->getSeparateTracks());
    separateTracksBox->setCursor(Qt::PointingHandCursor);
    separateTracksBox->setToolTip(
        QStringLiteral("同时录制麦克风和系统声音时，MP4 视频和 M4A 音频除混合音轨外，"
                       "另存“麦克风”和“系统声音”两条音轨，便于在编辑软件中分别调整音量。"
                       "FLV 和 MP3 只能保存一条音轨。"));
    layout->addWidget(separateTracksBox);
    return section;
}

QWidget *SettingsDialog::buildMouseSection()
{
    ProjectSettings *settings = ProjectSettings::instance();
    QWidget *section = newSection(QString::fromUtf8(settingsSectionTitles[3]));
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    // Each box is parented to the section and is checked from its stored value before any
    // connection exists.
    auto checkBox = [section](const QString &name, const QString &text, bool checked) {
        auto *box = new QCheckBox(text, section);
        box->setObjectName(name);
        box->setChecked(checked);
        box->setCursor(Qt::PointingHandCursor);
        return box;
    };
    mouseDisplayBox = checkBox(QStringLiteral("mouseDisplayCheckBox"), QStringLiteral("是否显示鼠标"),
                               settings->getIsDrawCursor());
    mouseEffectBox = checkBox(QStringLiteral("mouseEffectCheckBox"), QStringLiteral("是否开启鼠标效果"),
                              settings->getIsMouseEffect());
    mouseHighlightBox = checkBox(QStringLiteral("mouseHighlightCheckBox"), QStringLiteral("是否鼠标高亮"),
                                 settings->getIsMouseHighlight());
    mouseLeftColorBtn = newColorButton(QStringLiteral("mouseLeftButtonColorBtn"), settings->getMouseLeftButtonColor());
    mouseRightColorBtn =
        newColorButton(QStringLiteral("mouseRightButtonColorBtn"), settings->getMouseRightButtonColor());
    hotspotColorBtn = newColorButton(QStringLiteral("mouseHotspotColorBtn"), settings->getMouseHotspotColor());

    hotspotSlider = new QSlider(Qt::Horizontal, section);
    hotspotSlider->setObjectName(QStringLiteral("mouseHotspotSizeSlider"));
    // QSlider clamps a stored size outside 0 to 99, and the label shows the clamped value rather
    // than the stored one. The value is set before valueChanged is connected, so nothing is
    // written back here.
    hotspotSlider->setRange(0, 99);
    hotspotSlider->setTracking(true);
    hotspotSlider->setCursor(Qt::PointingHandCursor);
    hotspotSlider->setFixedWidth(uiScale(180));
    hotspotSlider->setValue(settings->getMouseHotspotSize());
    hotspotSlider->installEventFilter(this);
    hotspotValueLabel = new QLabel(QString::number(hotspotSlider->value()), section);
    hotspotValueLabel->setObjectName(QStringLiteral("mouseHotspotSizeLabel"));

    // Click circles and the highlight need the pointer's position, which a
    // Wayland desktop gives only through its screen cast's cursor metadata;
    // clicks are then seen over the desktop's X11 windows only.
    const DesktopCapabilities desktop = Desktop::capabilities();
    // Without a known pointer position, both effect boxes are disabled and explain why. Otherwise,
    // only the click-effect box gets a tooltip when clicks are not seen everywhere. The display
    // box stays enabled in every case.
    if (!Desktop::pointerKnown()) {
        const QString why = QStringLiteral("Wayland 桌面不提供全局鼠标事件，无法绘制此效果");
        for (QAbstractButton *box : {mouseEffectBox, mouseHighlightBox}) {
            box->setEnabled(false);
            box->setToolTip(why);
        }
    } else if (!desktop.clicksEverywhere) {
        mouseEffectBox->setToolTip(QStringLiteral("Wayland 桌面下，仅能看到在 X11 窗口上的点击"));
    }
    layout->addWidget(mouseDisplayBox);
    layout->addWidget(mouseEffectBox);
    QHBoxLayout *left = row(layout, QStringLiteral("左键颜色"), section);
    left->addWidget(mouseLeftColorBtn);
    left->addStretch();
    QHBoxLayout *right = row(layout, QStringLiteral("右键颜色"), section);
    right->addWidget(mouseRightColorBtn);
    right->addStretch();
    layout->addWidget(mouseHighlightBox);
    QHBoxLayout *size = row(layout, QStringLiteral("鼠标热点大小"), section);
    size->addWidget(hotspotSlider);
    size->addWidget(hotspotValueLabel);
    size->addStretch();
    QHBoxLayout *color = row(layout, QStringLiteral("鼠标热点颜色"), section);
    color->addWidget(hotspotColorBtn);
    color->addStretch();
    return section;
}

QWidget *SettingsDialog::buildWatermarkSection()
{
    ProjectSettings *settings = ProjectSettings::instance();
    QWidget *section = newSection(QString::fromUtf8(settingsSectionTitles[4]));
    auto *layout = static_cast<QVBoxLayout *>(section->layout());

    auto radio = [section](const QString &name, const QString &text) {
        auto *button = new QRadioButton(text, section);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    // Ids 0, 1 and 2 are none, text and image, and the stored type is looked up by id. A type
    // outside that range leaves no radio checked. Radio buttons that share a parent are otherwise
    // mutually exclusive as one set, so each group keeps its own choice.
    auto *typeGroup = new QButtonGroup(section);
    watermarkNoneRadio = radio(QStringLiteral("watermarkNoneRadio"), QStringLiteral("无"));
    watermarkTextRadio = radio(QStringLiteral("watermarkTextRadio"), QStringLiteral("文字"));
    watermarkImageRadio = radio(QStringLiteral("watermarkImageRadio"), QStringLiteral("图片"));
    // An empty label gives the type radios a row of their own with no caption.
    QHBoxLayout *typeRow = row(layout, QString(), section);
    int typeId = 0;
    for (QAbstractButton *button : {watermarkNoneRadio, watermarkTextRadio, watermarkImageRadio}) {
        typeGroup->addButton(button, typeId++);
        typeRow->addWidget(button);
    }
    typeRow->addStretch();
    if (QAbstractButton *checked = typeGroup->button(settings->getWatermarkType()))
        checked->setChecked(true);

    // The margins are stored as X, Y pairs in cornerNames order. For example, the right-bottom Y
    // is margins[3 * 2 + 1], which is entry 7.
    const int textMargins[] = {settings->getLeftTopTextX(),     settings->getLeftTopTextY(),
                               settings->getRightTopTextX(),    settings->getRightTopTextY(),
                               settings->getLeftBottomTextX(),  settings->getLeftBottomTextY(),
                               settings->getRightBottomTextX(), settings->getRightBottomTextY()};
    const int imageMargins[] = {settings->getLeftTopImageX(),     settings->getLeftTopImageY(),
                                settings->getRightTopImageX(),    settings->getRightTopImageY(),
                                settings->getLeftBottomImageX(),  settings->getLeftBottomImageY(),
                                settings->getRightBottomImageX(), settings->getRightBottomImageY()};
    // Four corner radios, each with its X and Y fields, in a 2 × 2 grid.
    auto cornerGrid = [&](const QString &kind, const int *margins, int checkedCorner, QVector<QAbstractButton *> *radios,
                          QVector<QLineEdit *> *edits) {
        // Each call creates its own group, so the text corner and the image corner are chosen
        // independently.
        auto *group = new QButtonGroup(section);
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(uiScale(8));
        grid->setVerticalSpacing(uiScale(8));
        for (int corner = 0; corner < 4; ++corner) {
            const QString prefix = QString::fromLatin1(cornerNames[corner]) + kind;
            QAbstractButton *button = radio(prefix + QStringLiteral("Radio"), QString::fromUtf8(cornerTexts[corner]));
            group->addButton(button, corner);
            radios->append(button);
            auto *cell = new QHBoxLayout;
            cell->setSpacing(uiScale(4));
            cell->addWidget(button);
            for (int axis = 0; axis < 2; ++axis) {
                auto *label = new QLabel(axis == 0 ? QStringLiteral("X") : QStringLiteral("Y"), section);
                auto *edit = new QLineEdit(QString::number(margins[corner * 2 + axis]), section);
                edit->setObjectName(prefix + (axis == 0 ? QStringLiteral("XEdit") : QStringLiteral("YEdit")));
                edit->setFixedSize(uiScale(44), uiScale(24));
                edits->append(edit);
                cell->addWidget(label);
                cell->addWidget(edit);
            }
            cell->addStretch();
            // Grid cell (corner / 2, corner % 2) puts leftTop at (0,0), rightTop at (0,1),
            // leftBottom at (1,0) and rightBottom at (1,1).
            grid->addLayout(cell, corner / 2, corner % 2);
        }
        // A stored position outside 0 to 3 leaves no corner checked.
        if (QAbstractButton *checked = group->button(checkedCorner))
            checked->setChecked(true);
        layout->addLayout(grid);
    };
    // The text corner grid is laid out above the text, font and image rows, and the image grid
    // comes last, because layout order follows the call order.
    cornerGrid(QStringLiteral("Text"), textMargins, settings->getWatermarkTextPosType(), &textCornerRadios,
               &textMarginEdits);

    watermarkTextEdit = new QLineEdit(settings->getWatermarkText(), section);
    watermarkTextEdit->setObjectName(QStringLiteral("watermarkTextEdit"));
    watermarkTextEdit->setFixedHeight(uiScale(28));
    row(layout, QStringLiteral("水印文字"), section)->addWidget(watermarkTextEdit);

    QStringList sizes;
    // The sizes run 12, 14, …, 48, which makes 19 items. The stored font size is an index into
    // this list, and an invalid index shows 12.
    for (int size = 12; size <= 48; size += 2)
        sizes << QString::number(size);
    fontSizeBox = newComboBox(QStringLiteral("watermarkFontComboBox"), sizes, settings->getTextFontSizeIndex());
    QHBoxLayout *sizeRow = row(layout, QStringLiteral("字体大小"), section);
    sizeRow->addWidget(fontSizeBox);
    sizeRow->addStretch();
    fontColorBtn = newColorButton(QStringLiteral("watermarkFontColorBtn"), settings->getTextFontColor());
    QHBoxLayout *colorRow = row(layout, QStringLiteral("字体颜色"), section);
    colorRow->addWidget(fontColorBtn);
    colorRow->addStretch();

    watermarkImageEdit = new QLineEdit(settings->getWatermarkImage(), section);
    watermarkImageEdit->setObjectName(QStringLiteral("watermarkImageEdit"));
    // The path is read-only and changes only through watermarkImageBtn.
    watermarkImageEdit->setReadOnly(true);
    watermarkImageEdit->setFixedHeight(uiScale(28));
    watermarkImageBtn = new QPushButton(QStringLiteral("选择文件"), section);
    watermarkImageBtn->setObjectName(QStringLiteral("watermarkImageBtn"));
    watermarkImageBtn->setFixedSize(uiScale(70), uiScale(26));
    watermarkImageBtn->setCursor(Qt::PointingHandCursor);
    QHBoxLayout *imageRow = row(layout, QStringLiteral("水印图片"), section);
    imageRow->addWidget(watermarkImageEdit);
    imageRow->addWidget(watermarkImageBtn);

    cornerGrid(QStringLiteral("Image"), imageMargins, settings->getWatermarkImagePosType(), &imageCornerRadios,
               &imageMarginEdits);
    return section;
}

void SettingsDialog::connectControls()
{
    // Every build function must already have run, because each connection here dereferences a
    // control created there.
    connect(closeBtn, &QPushButton::clicked, this, &SettingsDialog::onClose);
    connect(chooseDirBtn, &QPushButton::clicked, this, &SettingsDialog::onChooseDirBtnClick);
    // This order must match settingsSectionTitles. navButtons[i] is connected to sectionSlots[i],
    // so both must hold six entries.
    void (SettingsDialog::*const sectionSlots[])() = {
        &SettingsDialog::onOtherParamBtnClick, &SettingsDialog::onVideoParamBtnClick,
        &SettingsDialog::onAudioParamBtnClick, &SettingsDialog::onMouseParamBtnClick,
        &SettingsDialog::onWatermarkParamBtnClick, &SettingsDialog::onHotkeyParamBtnClick};
    for (int i = 0; i < navButtons.size(); ++i) {
        // Qt calls the slots for one signal in connection order, so onBtnClick runs before the
        // section's own slot.
        connect(navButtons[i], &QPushButton::clicked, this, &SettingsDialog::onBtnClick);
        connect(navButtons[i], &QPushButton::clicked, this, sectionSlots[i]);
    }
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &SettingsDialog::onValueChanged);

    // QOverload picks the int form of the signal by pointer, since currentIndexChanged is
    // overloaded in Qt 5.
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    // activated fires only on a user choice, even when the same item is chosen again. It stores
    // the item data, a monitor name or kAllScreens, rather than the visible label.
    connect(recordScreenBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        ProjectSettings::instance()->setRecordScreen(recordScreenBox->itemData(index).toString());
    });
    connect(videoFormatBox, changed, this, &SettingsDialog::onVideoFormatComboBoxChanged);
    connect(videoQualityBox, changed, this, &SettingsDialog::onVideoQualityComboBoxChanged);
    connect(videoFramerateBox, changed, this, &SettingsDialog::onVideoFramerateComboBoxChanged);
    connect(replaySecondsBox, changed, this, [this](int index) {
        ProjectSettings::instance()->setReplaySeconds(replaySecondsBox->itemData(index).toInt());
    });
    connect(audioFormatBox, changed, this, &SettingsDialog::onAudioFormatComboBoxChanged);
    connect(audioSampleRateBox, changed, this, &SettingsDialog::onAudioSampleRateComboBoxChanged);
    connect(audioBitrateBox, changed, this, &SettingsDialog::onAudioBitrateComboBoxChanged);
    // The check state goes straight to the settings, with no dialog slot in between.
    connect(separateTracksBox, &QAbstractButton::toggled, this,
            [](bool on) { ProjectSettings::instance()->setSeparateTracks(on); });
    connect(mouseDisplayBox, &QAbstractButton::toggled, this, &SettingsDialog::onMouseDisplayCheckBoxToggled);
    connect(mouseEffectBox, &QAbstractButton::toggled, this, &SettingsDialog::onMouseEffectCheckBoxToggled);
    connect(mouseHighlightBox, &QAbstractButton::toggled, this, &SettingsDialog::onMouseHighlightCheckBoxToggled);
    connect(mouseLeftColorBtn, &QPushButton::clicked, this, &SettingsDialog::onMouseLeftButtonColorBtnClicked);
    connect(mouseRightColorBtn, &QPushButton::clicked, this, &SettingsDialog::onMouseRightButtonColorBtnClicked);
    connect(hotspotSlider, &QSlider::valueChanged, this, &SettingsDialog::onMouseHotspotSizeSliderChanged);
    connect(hotspotColorBtn, &QPushButton::clicked, this, &SettingsDialog::onMouseHotspotColorBtnClicked);
    // clicked is emitted for user clicks but not for setChecked, so the checks made during
    // building write nothing.
    connect(watermarkNoneRadio, &QAbstractButton::clicked, this, &SettingsDialog::onWatermarkNoneRadioClicked);
    connect(watermarkTextRadio, &QAbstractButton::clicked, this, &SettingsDialog::onWatermarkTextRadioClicked);
    connect(watermarkImageRadio, &QAbstractButton::clicked, this, &SettingsDialog::onWatermarkImageRadioClicked);
    connect(textCornerRadios[0], &QAbstractButton::clicked, this, &SettingsDialog::onLeftTopTextRadioClicked);
    connect(textCornerRadios[1], &QAbstractButton::clicked, this, &SettingsDialog::onRightTopTextRadioClicked);
    connect(textCornerRadios[2], &QAbstractButton::clicked, this, &SettingsDialog::onLeftBottomTextRadioClicked);
    connect(textCornerRadios[3], &QAbstractButton::clicked, this, &SettingsDialog::onRightBottomTextRadioClicked);
    connect(fontSizeBox, changed, this, &SettingsDialog::onWatermarkFontComboBoxChanged);
    connect(fontColorBtn, &QPushButton::clicked, this, &SettingsDialog::onWatermarkFontColorBtnClicked);
    connect(imageCornerRadios[0], &QAbstractButton::clicked, this, &SettingsDialog::onLeftTopImageRadioClicked);
    connect(imageCornerRadios[1], &QAbstractButton::clicked, this, &SettingsDialog::onRightTopImageRadioClicked);
    connect(imageCornerRadios[2], &QAbstractButton::clicked, this, &SettingsDialog::onLeftBottomImageRadioClicked);
    connect(imageCornerRadios[3], &QAbstractButton::clicked, this, &SettingsDialog::onRightBottomImageRadioClicked);
    connect(watermarkImageBtn, &QPushButton::clicked, this, &SettingsDialog::onWatermarkImageBtnClicked);
    // The hotkey boxes are created by buildHotkeySection, which buildFrame calls, and they are
    // filled by the time this runs.
    connect(startControlBox, changed, this, &SettingsDialog::onStartAndPauseControlComboBoxChanged);
    connect(startKeyBox, changed, this, &SettingsDialog::onStartAndPauseKeyComboBoxChanged);
    connect(stopControlBox, changed, this, &SettingsDialog::onStopControlComboBoxChanged);
    connect(stopKeyBox, changed, this, &SettingsDialog::onStopKeyComboBoxChanged);
    // Choosing the shown combination again changes no index; while that
    // hotkey is not in force it is a request to try again.
    const auto chosen = QOverload<int>::of(&QComboBox::activated);
    for (QComboBox *box : {startControlBox, startKeyBox})
        connect(box, chosen, this, [this] { retryRefusedHotkey(HotkeyRow::StartAndPause); });
    for (QComboBox *box : {stopControlBox, stopKeyBox})
        connect(box, chosen, this, [this] { retryRefusedHotkey(HotkeyRow::Stop); });
    // The save-replay row uses one rebindHotkey handler for both of its boxes instead of a slot
    // per box. A new combination triggers both rebindHotkey and retryRefusedHotkey, while choosing
    // the shown combination again triggers only the retry.
    for (QComboBox *box : {replayControlBox, replayKeyBox}) {
        connect(box, changed, this, [this] { rebindHotkey(HotkeyRow::SaveReplay); });
        connect(box, chosen, this, [this] { retryRefusedHotkey(HotkeyRow::SaveReplay); });
    }
}
