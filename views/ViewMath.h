// Small numeric helpers of the views: script values become device and logical coordinates, and
// a value beyond the int range (or no number) must never reach a conversion to int.
#pragma once
#include <climits>
#include <cmath>

inline int ClampInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

// Truncated toward zero, clamped.
inline int TruncInt(double v)
{
    return ClampInt(std::trunc(v));
}
