// Shared window helpers: DPI scaling of sizes and images, and the one-time
// set-up every window relies on (compiled-in images, a CJK font for the
// Chinese labels). GUI thread only.
#pragma once

#include <QString>

// Images and fonts; safe to call more than once. Every window base calls it.
void uiInitSupport();

// A logical pixel size scaled for the screen (rounded down).
int uiScale(int px);

// ":/image/<name>.png" in the scale chosen for the screen.
QString uiImage(const QString &name);

// A style sheet rule "border-image:url(...)" for normal, hover and pressed
// states of a button of the given selector.
QString uiButtonImageStyle(const QString &selector, const QString &normal, const QString &hover);

// A tooltip that shows text exactly as it is: Qt reads a tooltip as rich
// text when it looks like markup, so outside text (a file name such as
// "<b>x.mp4") is escaped inside a paragraph that keeps its spaces.
QString uiPlainToolTip(const QString &text);

// The style sheet rule of tooltips in the dark theme, in the application's
// sheet. A tooltip also takes the sheets of the widget it is shown for and
// its parents, and theirs win: a rule there without a selector (a
// transparent background, a grey text) reaches the tooltip, so such rules
// name their widget's exact class (".QWidget{...}").
QString uiToolTipRule();
