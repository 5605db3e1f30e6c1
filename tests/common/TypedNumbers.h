// Texts a user types into a field that reads a number, and what the one typed-number rule of the
// program reads of each: the table that the tests of every such field run over (the dialogs, the
// options, the grids), so that every field is held to the same rule. A field then applies its own
// range; an empty field is each field's own case.
#pragma once
#include <QString>
#include <vector>

struct STypedNumber {
    const char* typed;
    const char* number;   // the number read, with a point ("2.5"); null: no number
    bool whole;           // a whole number: whole-number fields take it

    QString Typed() const { return QString::fromLatin1(typed); }
    double Number() const { return QString::fromLatin1(number).toDouble(); }
    // Taken by a field of that kind within low to high.
    bool TakenBy(bool wholeField, double low, double high) const
    {
        return number && (whole || !wholeField) && Number() >= low && Number() <= high;
    }
};

inline const std::vector<STypedNumber>& TypedNumbers()
{
    static const std::vector<STypedNumber> cases = {
        {"7", "7", true},         {" 7 ", "7", true},        {"+7", "7", true},       {"007", "7", true},
        {"-3", "-3", true},       {"5,0", "5", true},        {"5.0", "5", true},      {"5,", "5", true},
        {"2,5", "2.5", false},    {"2.5", "2.5", false},     {",5", "0.5", false},    {"-0,25", "-0.25", false},
        {"99999999999", "99999999999", true},
        {"1e3", nullptr, false},  {"1E3", nullptr, false},   {"1.000,5", nullptr, false},
        {"1,000.5", nullptr, false}, {"1 000", nullptr, false}, {"1'000", nullptr, false},
        {"abc", nullptr, false},  {"0x10", nullptr, false},  {"inf", nullptr, false}, {"-", nullptr, false},
        {",", nullptr, false},    {"--5", nullptr, false},   {"5-", nullptr, false},
    };
    return cases;
}
