// Style sheets shared by the audio source and camera controls of the record
// panel. Image URLs are quoted: the "@120"/"@150" variants contain a character
// that an unquoted url() does not parse.
#pragma once

#include <QString>

class QPushButton;

// The dark drop-down menu of the panel's source controls.
QString controlMenuStyle();
// border-image rules for a button's normal and hover/pressed images.
QString controlImageButtonStyle(const QString &selector, const QString &normal, const QString &hover);
// url("...") of an image in the screen's scale.
QString controlImageUrl(const QString &name);
// Puts the down arrow at the right of a menu button's text; it turns to its
// hover image while the mouse is over the button.
void controlAttachMenuArrow(QPushButton *button);
