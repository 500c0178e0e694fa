/*
 * Builds the table the settings dialog test runs: each row pairs a name, an action that drives one
 * control or group of controls on a SettingsDialog, and the exact map of keys and values that
 * action must write. Actions find controls by object name through child and setIndex from the
 * header, so a renamed control stops the test with a fatal error. Color and chooser dialogs are
 * modal, so an action first queues an answer through uitest::answerNextModal and only then clicks
 * the button that opens the dialog. Rows with an empty map check that a cancelled, rejected or
 * unreadable choice writes nothing.
 */
#include "SettingsWriteCases.h"

#include "UiTestUtil.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

namespace settingstest {

namespace {

// Queues an answer for the next modal: a QColorDialog gets color set and is then accepted or
// rejected. accept false models the user cancelling, and such a row expects no key.
void pickColorAndAnswer(const QColor &color, bool accept)
{
    uitest::answerNextModal([color, accept](QWidget *modal) {
        auto *chooser = qobject_cast<QColorDialog *>(modal);
        // Any other modal is closed unanswered, so no color is chosen.
        if (!chooser) {
            modal->close();
            return;
        }
        chooser->setCurrentColor(color);
        if (accept)
            chooser->accept();
        else
            chooser->reject();
    });
}

} // namespace

// Returns the path of a 16x16 red PNG in the temp folder and writes the file only when it is
// missing. Every call returns the same path, so the path an action passes to chooseWatermarkImage
// matches the value in its expected map.
QString markImage()
{
    const QString path = QDir::tempPath() + QStringLiteral("/vantorec-settings-mark.png");
    if (!QFile::exists(path)) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.save(path);
    }
    return path;
}

QVector<WriteCase> writeCases()
{
    // Every margin key at 50, built as corner + kind + axis: "leftTop" + "Text" + "X" gives
    // "leftTopTextX", and 4 × 2 × 2 makes 16 keys. Rows that close the dialog start from this map,
    // since closing writes every margin, not just the edited ones.
    const Values allMargins50 = [] {
        Values v;
        for (const char *corner : {"leftTop", "rightTop", "leftBottom", "rightBottom"})
            for (const char *kind : {"Text", "Image"})
                for (const char *axis : {"X", "Y"})
                    v.insert(QString::fromLatin1(corner) + kind + axis, 50);
        return v;
    }();
    // Expected map of the "margins and text on close" row: "0" is kept as 0, "7" as 7, and " 12 "
    // is read as 12 with its spaces dropped.
    Values margins = allMargins50;
    margins.insert("leftTopTextX", 0);
    margins.insert("leftTopImageY", 7);
    margins.insert("rightBottomImageX", 12);
    // The four fields given "-5", "abc", "" or "   " have no key in the expected map, so closing
    // must not write those margins at all.
    margins.remove("rightTopTextY");      // "-5"
    margins.remove("leftBottomTextX");    // "abc"
    margins.remove("rightBottomTextY");   // ""
    margins.remove("leftBottomImageY");   // "   "
    // The watermark text is expected with its leading and trailing spaces kept.
    margins.insert("watermarkText", " 水印 text ");

    // Combobox indices map to stored values as traced here: frame rate index 0 → 6, 4 → 24, 6 →
    // 60; bitrate index 2 → 196000 and 4 → 320000 (kbps times 1000); font size index 0 → "12" and
    // 18 → "48", stored as text. Hotkey key index n is F(n+1), so 7 is F8 and 10 is F11. Each
    // hotkey row expects both halves of the shortcut, the untouched half at its listed value.
    return {
        {"视频格式 flv", [](SettingsDialog *d) { setIndex(d, "videoFormatComboBox", 1); },
         {{"videoFormatIndex", 1}, {"videoFormat", "flv"}}},
        {"视频画质 标清", [](SettingsDialog *d) { setIndex(d, "videoQualityComboBox", 0); }, {{"videoQuality", 0}}},
        {"视频帧率 24fps", [](SettingsDialog *d) { setIndex(d, "videoFramerateComboBox", 4); },
         {{"videoFramerateIndex", 4}, {"videoFramerate", 24}}},
        {"视频帧率 6fps", [](SettingsDialog *d) { setIndex(d, "videoFramerateComboBox", 0); },
         {{"videoFramerateIndex", 0}, {"videoFramerate", 6}}},
        {"视频帧率 60fps", [](SettingsDialog *d) { setIndex(d, "videoFramerateComboBox", 6); },
         {{"videoFramerateIndex", 6}, {"videoFramerate", 60}}},
        {"音频格式 m4a", [](SettingsDialog *d) { setIndex(d, "audioFormatComboBox", 1); },
         {{"audioFormatIndex", 1}, {"audioFormat", "m4a"}}},
        {"采样率 44100Hz",
         [](SettingsDialog *d) {
             // Going through index 5 first makes the final setCurrentIndex(4) a real change even
             // if 4 was already selected, since QComboBox emits no change for an unchanged index.
             // Only the keys for index 4 are expected.
             setIndex(d, "audioSampleRateComboBox", 5);
             setIndex(d, "audioSampleRateComboBox", 4);
         },
         {{"audioSampleRateIndex", 4}, {"audioSampleRate", 44100}}},
        {"采样率 8000Hz", [](SettingsDialog *d) { setIndex(d, "audioSampleRateComboBox", 0); },
         {{"audioSampleRateIndex", 0}, {"audioSampleRate", 8000}}},
        {"比特率 196kbps", [](SettingsDialog *d) { setIndex(d, "audioBitrateComboBox", 2); },
         {{"audioBitrateIndex", 2}, {"audioBitrate", 196000}}},
        {"比特率 320kbps", [](SettingsDialog *d) { setIndex(d, "audioBitrateComboBox", 4); },
         {{"audioBitrateIndex", 4}, {"audioBitrate", 320000}}},
        {"分轨录制",
         [](SettingsDialog *d) {
             auto *box = child<QCheckBox>(d, "separateTracksCheckBox");
             // Checks the checkbox's label and that it sits inside the third entry of sections(),
             // not merely that a control of that name exists.
             QVERIFY(box->text() == QStringLiteral("分轨录制") && d->sections().at(2)->isAncestorOf(box));
             box->click();
         },
         {{"separateTracks", true}}},
        {"是否显示鼠标", [](SettingsDialog *d) { child<QCheckBox>(d, "mouseDisplayCheckBox")->click(); },
         {{"isDrawCursor", false}}},
        {"是否开启鼠标效果", [](SettingsDialog *d) { child<QCheckBox>(d, "mouseEffectCheckBox")->click(); },
         {{"isMouseEffect", true}}},
        {"是否鼠标高亮", [](SettingsDialog *d) { child<QCheckBox>(d, "mouseHighlightCheckBox")->click(); },
         {{"isMouseHighlight", true}}},
        {"鼠标热点大小", [](SettingsDialog *d) { child<QSlider>(d, "mouseHotspotSizeSlider")->setValue(30); },
         {{"mouseHotspotSize", 30}}},
        {"左键颜色",
         [](SettingsDialog *d) {
             // The answer must be queued before the click, because the click opens the modal color
             // dialog. The color 0x12, 0x34, 0x56 comes back as the lowercase hex "#123456".
             pickColorAndAnswer(QColor(0x12, 0x34, 0x56), true);
             child<QPushButton>(d, "mouseLeftButtonColorBtn")->click();
         },
         {{"mouseLeftButtonColor", "#123456"}}},
        {"右键颜色",
         [](SettingsDialog *d) {
             pickColorAndAnswer(QColor(0xAB, 0xCD, 0xEF), true);
             child<QPushButton>(d, "mouseRightButtonColorBtn")->click();
         },
         {{"mouseRightButtonColor", "#abcdef"}}},
        {"鼠标热点颜色 cancelled",
         [](SettingsDialog *d) {
             // The dialog is rejected, so the row's empty map requires that no hotspot color key
             // is written.
             pickColorAndAnswer(QColor(0x01, 0x02, 0x03), false);
             child<QPushButton>(d, "mouseHotspotColorBtn")->click();
         },
         {}},
        {"鼠标热点颜色",
         [](SettingsDialog *d) {
             pickColorAndAnswer(QColor(0x01, 0x02, 0x03), true);
             child<QPushButton>(d, "mouseHotspotColorBtn")->click();
         },
         {{"mouseHotspotColor", "#010203"}}},
        {"水印 无", [](SettingsDialog *d) { child<QRadioButton>(d, "watermarkNoneRadio")->click(); },
         {{"watermarkType", 0}}},
        {"水印 文字", [](SettingsDialog *d) { child<QRadioButton>(d, "watermarkTextRadio")->click(); },
         {{"watermarkType", 1}}},
        {"水印 图片",
         [](SettingsDialog *d) {
             // The image is chosen before the radio is clicked, so the click finds an image and
             // selects type 2 instead of opening the chooser as in the next row.
             d->chooseWatermarkImage(markImage());
             child<QRadioButton>(d, "watermarkImageRadio")->click();
         },
         {{"watermarkImage", markImage()}, {"watermarkType", 2}}},
        // Without an image the chooser opens; closing it keeps the type.
        {"水印 图片 without image",
         [](SettingsDialog *d) {
             // Whatever modal the radio click opens is closed without a choice.
             uitest::answerNextModal([](QWidget *modal) { modal->close(); });
             child<QRadioButton>(d, "watermarkImageRadio")->click();
             QVERIFY(child<QRadioButton>(d, "watermarkNoneRadio")->isChecked());
         },
         {}},
        {"文字 右上角", [](SettingsDialog *d) { child<QRadioButton>(d, "rightTopTextRadio")->click(); },
         {{"watermarkTextPosType", 1}}},
        {"文字 右下角", [](SettingsDialog *d) { child<QRadioButton>(d, "rightBottomTextRadio")->click(); },
         {{"watermarkTextPosType", 3}}},
        {"图片 左下角", [](SettingsDialog *d) { child<QRadioButton>(d, "leftBottomImageRadio")->click(); },
         {{"watermarkImagePosType", 2}}},
        {"图片 左上角", [](SettingsDialog *d) { child<QRadioButton>(d, "leftTopImageRadio")->click(); },
         {{"watermarkImagePosType", 0}}},
        {"字体大小 12", [](SettingsDialog *d) { setIndex(d, "watermarkFontComboBox", 0); },
         {{"textFontSizeIndex", 0}, {"textFontSize", "12"}}},
        {"字体大小 48", [](SettingsDialog *d) { setIndex(d, "watermarkFontComboBox", 18); },
         {{"textFontSizeIndex", 18}, {"textFontSize", "48"}}},
        {"字体颜色",
         [](SettingsDialog *d) {
             pickColorAndAnswer(QColor(0x00, 0xFF, 0x00), true);
             child<QPushButton>(d, "watermarkFontColorBtn")->click();
         },
         {{"textFontColor", "#00ff00"}}},
        {"水印图片", [](SettingsDialog *d) { d->chooseWatermarkImage(markImage()); },
         {{"watermarkImage", markImage()}}},
        {"水印图片 unreadable", [](SettingsDialog *d) { d->chooseWatermarkImage(QStringLiteral("/nonexistent/mark.png")); },
         {}},
        {"水印图片 cancelled", [](SettingsDialog *d) { d->chooseWatermarkImage(QString()); }, {}},
        {"保存目录", [](SettingsDialog *d) { d->chooseDir(QDir::tempPath()); }, {{"saveDir", QDir::tempPath()}}},
        {"保存目录 cancelled", [](SettingsDialog *d) { d->chooseDir(QString()); }, {}},
        {"开始/暂停 Shift", [](SettingsDialog *d) { setIndex(d, "startAndPauseControlComboBox", 2); },
         {{"lastStartAndPauseControlIndex", 2},
          {"startAndPauseControl", "Shift"},
          {"startAndPauseKey", "F8"},
          {"startAndPauseControlIndex", 2},
          {"startAndPauseKeyIndex", 7}}},
        {"开始/暂停 F9", [](SettingsDialog *d) { setIndex(d, "startAndPauseKeyComboBox", 8); },
         {{"lastStartAndPauseKeyIndex", 8},
          {"startAndPauseControl", "Ctrl"},
          {"startAndPauseKey", "F9"},
          {"startAndPauseControlIndex", 0},
          {"startAndPauseKeyIndex", 8}}},
        {"停止 F11", [](SettingsDialog *d) { setIndex(d, "stopKeyComboBox", 10); },
         {{"stopKeyIndex", 10}, {"stopControl", "Ctrl"}, {"stopKey", "F11"}, {"stopControlIndex", 0}}},
        {"停止 Shift", [](SettingsDialog *d) { setIndex(d, "stopControlComboBox", 2); },
         {{"stopControlIndex", 2}, {"stopControl", "Shift"}, {"stopKey", "F12"}, {"stopKeyIndex", 11}}},
        {"margins and text on close",
         [](SettingsDialog *d) {
             child<QLineEdit>(d, "leftTopTextXEdit")->setText("0");
             child<QLineEdit>(d, "rightTopTextYEdit")->setText("-5");
             child<QLineEdit>(d, "leftBottomTextXEdit")->setText("abc");
             child<QLineEdit>(d, "rightBottomTextYEdit")->setText("");
             child<QLineEdit>(d, "leftTopImageYEdit")->setText("7");
             child<QLineEdit>(d, "rightBottomImageXEdit")->setText(" 12 ");
             child<QLineEdit>(d, "leftBottomImageYEdit")->setText("   ");
             child<QLineEdit>(d, "watermarkTextEdit")->setText(" 水印 text ");
             // onClose writes every margin field and the watermark text together, which is why the
             // expected map holds all 16 margin keys minus the four invalid ones.
             d->onClose();
         },
         margins},
        {"Escape closes as the close button does",
         [](SettingsDialog *d) {
             child<QLineEdit>(d, "leftTopTextXEdit")->setText("7");
             // Escape must hide the dialog and write what onClose writes: the edited margin as 7,
             // the other 15 at 50, and the untouched watermark text "Orvanta".
             QTest::keyClick(d, Qt::Key_Escape);
             QVERIFY(!d->isVisible());
         },
         [&] {
             // The lambda runs at once, so the row stores the finished map rather than the lambda.
             Values v = allMargins50;
             v.insert("leftTopTextX", 7);
             v.insert("watermarkText", "Orvanta");
             return v;
         }()},
        {"blank text on close",
         [](SettingsDialog *d) {
             // Text of only spaces is not written: the expected map is allMargins50 with no
             // watermarkText key, unlike " 水印 text " in the earlier close row.
             child<QLineEdit>(d, "watermarkTextEdit")->setText("   ");
             d->onClose();
         },
         allMargins50},
    };
}

} // namespace settingstest
