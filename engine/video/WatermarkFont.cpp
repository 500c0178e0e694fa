#include "engine/video/WatermarkFont.h"

#include <QFileInfo>

#include <fontconfig/fontconfig.h>

#include <memory>

#include "logger/Logger.h"

namespace {

struct PatternDeleter {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet *s) const { FcFontSetDestroy(s); }
};

// Families asked for, best first: the interface's own font, then the CJK sans
// faces Debian ships. fontconfig appends its own fallbacks for the language.
const char *const kFamilies[] = {"Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                 "Source Han Sans SC", "sans-serif"};
const char kLanguage[] = "zh-cn";

bool coversLanguage(FcPattern *font)
{
    FcLangSet *langs = nullptr;
    return FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
           FcLangSetHasLang(langs, reinterpret_cast<const FcChar8 *>(kLanguage)) == FcLangEqual;
}

QString systemCjkFont()
{
    if (!FcInit()) {
        LOG_ERROR() << "FcInit error";
        return QString();
    }
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    for (const char *family : kFamilies)
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcLangSet *langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8 *>(kLanguage));
    FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
    FcLangSetDestroy(langs);
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    // The best match alone may be a Latin face (family outranks language in
    // fontconfig's scoring), so walk the sorted list for the first font that
    // really covers Chinese. drawtext opens face 0 of a collection file, so a
    // face at index 0 is preferred over a better-ranked one further inside.
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
        FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (!fonts) {
        LOG_ERROR() << "FcFontSort error,result=" << int(result);
        return QString();
    }
    QString fallback;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern *font = fonts->fonts[i];
        FcChar8 *file = nullptr;
        FcBool outline = FcFalse;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !coversLanguage(font))
            continue;
        if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        const QString path = QString::fromLocal8Bit(reinterpret_cast<const char *>(file));
        if (index == 0)
            return path;
        if (fallback.isEmpty())
            fallback = path;
    }
    return fallback;
}

} // namespace

QString watermarkFontFile(const QString &programDir)
{
    const QString beside = programDir + QStringLiteral("/microsoftYaHei.ttf");
    if (QFileInfo(beside).isFile()) {
        LOG_INFO() << "watermark font beside the program:" << beside;
        return beside;
    }
    const QString found = systemCjkFont();
    if (found.isEmpty())
        LOG_ERROR() << "no CJK font found for the watermark, looked for" << beside
                    << "and fontconfig language" << kLanguage;
    else
        LOG_INFO() << "watermark font from fontconfig:" << found;
    return found;
}
