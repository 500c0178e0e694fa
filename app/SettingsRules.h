// What a stored setting may hold. Each key of the settings table carries one
// rule; a value that breaks it (a hand edit, a downgrade, a damaged disk) is
// replaced by the key's default when the file is read.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <initializer_list>

namespace settings_rules {

struct Rule
{
    enum class Kind {
        Text, // any single text, empty included
        NonEmpty, // any single text but not empty or blank
        Flag, // true/false (also 1/0)
        Range, // an integer from min to max
        IntChoice, // one of ints
        TextChoice, // one of texts (exact)
        Colour, // "#" and six hexadecimal digits
        Size, // width "*" height, each from min to max
        IndexOf, // a list index of the value key `pair`
    };
    Kind kind = Kind::Text;
    int min = 0;
    int max = 0;
    QVector<int> ints;
    QStringList texts;
    const char *pair = nullptr;
};

inline Rule make(Rule::Kind kind, int min = 0, int max = 0)
{
    Rule r;
    r.kind = kind;
    r.min = min;
    r.max = max;
    return r;
}
inline Rule text()
{
    return make(Rule::Kind::Text);
}
inline Rule nonEmpty()
{
    return make(Rule::Kind::NonEmpty);
}
inline Rule flag()
{
    return make(Rule::Kind::Flag);
}
inline Rule range(int min, int max)
{
    return make(Rule::Kind::Range, min, max);
}
inline Rule oneOf(std::initializer_list<int> values)
{
    Rule r = make(Rule::Kind::IntChoice);
    r.ints = QVector<int>(values);
    return r;
}
Rule oneOf(std::initializer_list<const char *> values);
// The lists of the settings dialog and the mouse-follow dialog.
Rule functionKeys(); // "F1" to "F12"
Rule modifiers(); // "Ctrl", "Alt", "Shift"
Rule fontSizes(); // "12" to "48" in steps of 2
Rule followSizes(); // the mouse-follow sizes, "1920*1080" to "176*144"
inline Rule colour()
{
    return make(Rule::Kind::Colour);
}
inline Rule size(int min, int max)
{
    return make(Rule::Kind::Size, min, max);
}
// An index key beside the value key `valueKey`, whose rule lists the choices.
inline Rule indexOf(const char *valueKey)
{
    Rule r = make(Rule::Kind::IndexOf);
    r.pair = valueKey;
    return r;
}

} // namespace settings_rules

// One row of the settings table.
struct SettingEntry
{
    const char *key;
    QVariant::Type type; // Int, Bool or String
    QVariant def;
    settings_rules::Rule rule;

    // The checked value of raw (as QSettings returns it from the file or
    // from memory), converted to the key's type, or an invalid QVariant when
    // raw breaks the rule. An index key is checked against its value key's
    // list through choices.
    QVariant check(const QVariant &raw, int choices = -1) const;
    // The value a list index stands for, for a key whose rule is a choice.
    QVariant choiceAt(int index) const;
    int indexOfChoice(const QVariant &value) const;
    int choiceCount() const;

    // Samples of bad stored text: of the wrong type, out of range (empty when
    // the rule takes every value of the type), and empty.
    QString wrongTypeSample() const;
    QString outOfRangeSample() const;
};
