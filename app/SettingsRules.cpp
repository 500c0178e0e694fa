/*
 * Builds the list rules and checks what QSettings returns against a setting's rule. check() first
 * converts the raw value to the entry's type (flag, integer or text), rejecting anything else, and
 * then applies the rule's kind. The choice helpers map a list index to its value and back, using
 * the list's order. The sample helpers produce stored texts that check() is meant to reject, one
 * per kind.
 */
#include "app/SettingsRules.h"

#include <QRegularExpression>

namespace settings_rules {

// The order given is kept, since choiceAt and indexOfChoice treat a value's position as its list
// index.
Rule oneOf(std::initializer_list<const char *> values)
{
    Rule r = make(Rule::Kind::TextChoice);
    for (const char *v : values)
        r.texts << QString::fromUtf8(v);
    return r;
}

Rule functionKeys()
{
    Rule r = make(Rule::Kind::TextChoice);
    for (int i = 1; i <= 12; ++i)
        r.texts << QStringLiteral("F%1").arg(i);
    return r;
}

Rule modifiers()
{
    return oneOf({ "Ctrl", "Alt", "Shift" });
}

Rule fontSizes()
{
    Rule r = make(Rule::Kind::TextChoice);
    // 12, 14, … 48: nineteen entries.
    for (int size = 12; size <= 48; size += 2)
        r.texts << QString::number(size);
    return r;
}

Rule followSizes()
{
    return oneOf({ "1920*1080", "1600*900", "1280*720", "960*540", "800*600", "800*480", "600*480", "640*360",
        "300*240", "176*144" });
}

} // namespace settings_rules

using settings_rules::Rule;

namespace {

// QSettings hands back what it parsed: a QString for plain text, a
// QStringList for unquoted commas, other types for "@Type(...)" forms, and
// the written type for values set in this run.
bool toInt(const QVariant &raw, int *out)
{
    bool ok = false;
    // Only integer types and plain text are read. A double, or a QStringList made from unquoted
    // commas, gives false.
    switch (raw.type()) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        *out = raw.toInt(&ok);
        return ok;
    case QVariant::String:
        *out = raw.toString().trimmed().toInt(&ok, 10);
        return ok;
    default:
        return false;
    }
}

bool toBool(const QVariant &raw, bool *out)
{
    if (raw.type() == QVariant::Bool) {
        *out = raw.toBool();
        return true;
    }
    if (raw.type() != QVariant::String)
        return false;
    // Case does not matter, so "TRUE" is accepted, but "yes" and "on" are rejected.
    const QString text = raw.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        *out = true;
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        *out = false;
        return true;
    }
    return false;
}

bool isColour(const QString &text)
{
    // Anchored at both ends, so a match is exactly seven characters: "#1a2B3c" passes, "#1a2B3c0"
    // fails.
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return pattern.match(text).hasMatch();
}

bool isSize(const QString &text, int min, int max)
{
    const QStringList parts = text.split(QLatin1Char('*'));
    // "1920*1080" splits into two parts. "1920" or "1*2*3" is rejected.
    if (parts.size() != 2)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int v = part.toInt(&ok, 10);
        if (!ok || v < min || v > max)
            return false;
    }
    return true;
}

} // namespace

QVariant SettingEntry::check(const QVariant &raw, int choices) const
{
    // Any entry type other than Bool or Int is checked as text, and a Bool entry ignores its rule.
    switch (type) {
    case QVariant::Bool: {
        bool b = false;
        return toBool(raw, &b) ? QVariant(b) : QVariant();
    }
    case QVariant::Int: {
        int v = 0;
        if (!toInt(raw, &v))
            return QVariant();
        switch (rule.kind) {
        case Rule::Kind::Range:
            return v >= rule.min && v <= rule.max ? QVariant(v) : QVariant();
        case Rule::Kind::IntChoice:
            return rule.ints.contains(v) ? QVariant(v) : QVariant();
        case Rule::Kind::IndexOf:
            // choices defaults to -1, so an index key checked without its list's count rejects
            // every value. With functionKeys' 12 entries, 0 to 11 pass.
            return v >= 0 && v < choices ? QVariant(v) : QVariant();
        default:
            return QVariant(v);
        }
    }
    default: {
        // Only a single text passes. A stored list such as a, b arrives as a QStringList and is
        // rejected.
        if (raw.type() != QVariant::String)
            return QVariant();
        const QString text = raw.toString();
        switch (rule.kind) {
        case Rule::Kind::NonEmpty:
            // A blank text fails, but an accepted text is kept untrimmed.
            return text.trimmed().isEmpty() ? QVariant() : QVariant(text);
        case Rule::Kind::TextChoice:
            // The match is exact and case-sensitive, so "f1" fails against functionKeys.
            return rule.texts.contains(text) ? QVariant(text) : QVariant();
        case Rule::Kind::Colour:
            return isColour(text) ? QVariant(text) : QVariant();
        case Rule::Kind::Size:
            return isSize(text, rule.min, rule.max) ? QVariant(text) : QVariant();
        default:
            return QVariant(text);
        }
    }
    }
}

int SettingEntry::choiceCount() const
{
    switch (rule.kind) {
    case Rule::Kind::IntChoice:
        return rule.ints.size();
    case Rule::Kind::TextChoice:
        return rule.texts.size();
    default:
        return 0;
    }
}

QVariant SettingEntry::choiceAt(int index) const
{
    // Kinds other than the two choices count 0 here, so any index gives an invalid QVariant.
    if (index < 0 || index >= choiceCount())
        return QVariant();
    if (rule.kind == Rule::Kind::IntChoice)
        return rule.ints.at(index);
    return rule.texts.at(index);
}

int SettingEntry::indexOfChoice(const QVariant &value) const
{
    if (rule.kind == Rule::Kind::IntChoice)
        return rule.ints.indexOf(value.toInt());
    if (rule.kind == Rule::Kind::TextChoice)
        return rule.texts.indexOf(value.toString());
    return -1;
}

QString SettingEntry::wrongTypeSample() const
{
    // A rectangle in QSettings' own notation is no text, number or flag.
    if (type == QVariant::String)
        return QStringLiteral("@Rect(1 2 3 4)");
    return QStringLiteral("abc");
}

QString SettingEntry::outOfRangeSample() const
{
    switch (rule.kind) {
    case Rule::Kind::Flag:
        return QStringLiteral("2");
    case Rule::Kind::Range:
        // Widened to qint64 so the step below min cannot overflow. For range(1, 100) this gives
        // "0".
        return QString::number(qint64(rule.min) - 1);
    case Rule::Kind::IntChoice:
        // For oneOf({30, 60}) this gives "-61".
        return QString::number(rule.ints.isEmpty() ? -1 : -rule.ints.last() - 1);
    case Rule::Kind::IndexOf:
        return QStringLiteral("-1");
    case Rule::Kind::TextChoice:
        return QStringLiteral("none of these");
    case Rule::Kind::Colour:
        return QStringLiteral("#12345G");
    case Rule::Kind::Size:
        // The width goes one past max: size(16, 4096) gives "4097*0".
        return QStringLiteral("%1*0").arg(rule.max + 1);
    case Rule::Kind::NonEmpty:
        return QStringLiteral("   ");
    case Rule::Kind::Text:
        // Text accepts every text, so there is no out-of-range sample.
        return QString();
    }
    return QString();
}
