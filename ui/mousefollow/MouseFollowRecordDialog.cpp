/*
 * A fixed-size dialog built on baseDialog's content widget: a title bar with a close button, a
 * prompt, a combo box of the offered sizes, and an OK button. The combo starts at the index stored
 * in ProjectSettings, clamped to the list. OK emits setResolution, stores both the index and the
 * text, and accepts. The close button rejects without storing anything.
 */
#include "ui/mousefollow/MouseFollowRecordDialog.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "ui/base/UiSupport.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Image names carry "@120"/"@150"; style sheet urls must be quoted for those.
QString imageButtonStyle(const QString &selector, const QString &normal, const QString &hover)
{
    // The same selector is styled three times; the pressed state reuses the hover image.
    return QStringLiteral("%1{border-image:url(\"%2\");border:none;background:transparent;}"
                          "%1:hover{border-image:url(\"%3\");}"
                          "%1:pressed{border-image:url(\"%3\");}")
        .arg(selector, uiImage(normal), uiImage(hover));
}

} // namespace

QStringList MouseFollowRecordDialog::resolutions()
{
    // Entries are "width*height" text, and their position is the index stored in settings, so
    // reordering them changes what a saved index selects.
    return {QStringLiteral("1920*1080"), QStringLiteral("1600*900"), QStringLiteral("1280*720"),
            QStringLiteral("960*540"),   QStringLiteral("800*600"),  QStringLiteral("800*480"),
            QStringLiteral("600*480"),   QStringLiteral("640*360"),  QStringLiteral("300*240"),
            QStringLiteral("176*144")};
}

MouseFollowRecordDialog::MouseFollowRecordDialog(QWidget *parent) : baseDialog(parent)
{
    // This clears any minimum size set by the base so that the fixed size below holds.
    setMinimumSize(0, 0);
    // The 4-pixel shadow band of the frameless base lies around the content.
    setFixedSize(uiScale(350) + 8, uiScale(220) + 8);
    setWindowTitle(QStringLiteral("分辨率设置"));

    content->setObjectName(QStringLiteral("mouseFollowContent"));
    content->setStyleSheet(
        QStringLiteral(
            "QWidget#mouseFollowContent{background-color:#20212D;border-radius:%1px;}"
            "QWidget#mouseFollowTitle{background-color:#212332;border-top-left-radius:%1px;"
            "border-top-right-radius:%1px;}"
            "QLabel{color:white;font-family:\"微软雅黑\";font-size:%2px;}"
            "QComboBox{background-color:#2E3140;border:1px solid #65666C;color:white;"
            "font-family:\"Microsoft YaHei\";padding-left:%3px;}"
            "QComboBox:hover{border-color:#39FFC7;}"
            "QComboBox::drop-down{border:none;width:%4px;}"
            "QComboBox::down-arrow{image:url(\"%5\");}"
            "QComboBox QAbstractItemView{background-color:#2E3140;color:white;"
            "selection-background-color:#2E3140;selection-color:#39FFC7;}"
            "QPushButton#mouseFollowOk{color:white;background-color:#19C091;border:none;border-radius:%6px;"
            "font-family:\"微软雅黑\";}"
            "QPushButton#mouseFollowOk:hover{background-color:#26C99B;}")
            .arg(uiScale(10))
            .arg(uiScale(14))
            .arg(uiScale(8))
            .arg(uiScale(24))
            .arg(uiImage(QStringLiteral("drop-down-normal")))
            .arg(uiScale(4)));

    auto *titleBar = new QWidget(content);
    titleBar->setObjectName(QStringLiteral("mouseFollowTitle"));
    // A plain QWidget paints its style sheet background only with WA_StyledBackground set.
    titleBar->setAttribute(Qt::WA_StyledBackground);
    titleBar->setFixedHeight(uiScale(40));
    auto *title = new QLabel(QStringLiteral("分辨率设置"), titleBar);
    closeBtn = new QPushButton(titleBar);
    closeBtn->setObjectName(QStringLiteral("mouseFollowClose"));
    closeBtn->setFixedSize(uiScale(22), uiScale(22));
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(imageButtonStyle(QStringLiteral("QPushButton#mouseFollowClose"),
                                               QStringLiteral("close-normal"), QStringLiteral("close-hover")));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(uiScale(15), 0, uiScale(10), 0);
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    titleLayout->addWidget(closeBtn);

    auto *prompt = new QLabel(QStringLiteral("请选择以下合适的分辨率"), content);
    prompt->setFixedSize(uiScale(200), uiScale(20));

    comboBox = new QComboBox(content);
    comboBox->setFixedSize(uiScale(200), uiScale(30));
    // The explicit QListView view lets the QAbstractItemView rules in the content's sheet style
    // the popup list.
    comboBox->setView(new QListView(comboBox));
    comboBox->addItems(resolutions());
    // A stored index outside the list is clamped. With ten entries, for example, 12 becomes 9 and
    // -1 becomes 0.
    comboBox->setCurrentIndex(qBound(0, ProjectSettings::instance()->getMouseFollowResolutionIndex(),
                                     comboBox->count() - 1));

    okBtn = new QPushButton(QStringLiteral("确定"), content);
    okBtn->setObjectName(QStringLiteral("mouseFollowOk"));
    okBtn->setFixedSize(uiScale(70), uiScale(26));
    okBtn->setCursor(Qt::PointingHandCursor);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, uiScale(20));
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addSpacing(uiScale(20));
    layout->addWidget(prompt, 0, Qt::AlignHCenter);
    layout->addSpacing(uiScale(12));
    layout->addWidget(comboBox, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addWidget(okBtn, 0, Qt::AlignHCenter);

    connect(closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(okBtn, &QPushButton::clicked, this, &MouseFollowRecordDialog::onOkBtn);
}

void MouseFollowRecordDialog::onOkBtn()
{
    // The signal is emitted before the settings are written, so a directly connected slot that
    // reads ProjectSettings still sees the previous choice.
    emit setResolution();
    ProjectSettings *settings = ProjectSettings::instance();
    // Both the index and the text are stored: the index restores the combo next time, and the text
    // is the size itself.
    settings->setMouseFollowResolutionIndex(comboBox->currentIndex());
    settings->setMouseFollowResolution(comboBox->currentText());
    LOG_DEBUG() << "mouse follow resolution:" << comboBox->currentText();
    accept();
}
