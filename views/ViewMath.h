// Small helpers of the views' script words: script values become device and logical coordinates,
// and a value beyond the int range (or no number) must never reach a conversion to int.
#pragma once
#include "platform/Numbers.h"
#include "script/ScriptEngine.h"
#include <algorithm>
#include <cmath>

// Whole (toward zero), clamped to the int range, 0 for no number.
inline int ClampInt(double v)
{
    return ToWholeInt(v);
}

// The same; the name says the truncation is meant.
inline int TruncInt(double v)
{
    return ToWholeInt(v);
}

// The 16 entries of a colour or layer map from a statement's parameters: none puts every entry
// back to its own number; a given one is read as a plain number (not evaluated) and taken when
// below 16; empty ones and those past 16 are left alone.
inline void ReadIndexMap(CScriptEngine& e, int (&map)[16])
{
    const int n = std::min(e.GetParamCount(), 16);
    if (n == 0) {
        for (int i = 0; i < 16; ++i)
            map[i] = i;
        return;
    }
    for (int i = 0; i < n; ++i) {
        const QString text = e.GetParamText(i);
        if (text.isEmpty())
            continue;
        const int v = IntValue(text);
        if (v < 16)
            map[i] = v;
    }
}
