#pragma once

#include <QString>

// The font file the text watermark draws with (FFmpeg's drawtext reads a file,
// not a family). "microsoftYaHei.ttf" in programDir wins when present, so a
// font placed beside the program keeps working; otherwise fontconfig chooses
// the installed sans-serif font that covers Simplified Chinese. Logs the file
// it settles on; empty when no such font is installed. Thread-safe.
QString watermarkFontFile(const QString &programDir);
