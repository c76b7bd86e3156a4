#pragma once

#include <algorithm>
#include <vector>

// The middle of the figures of several runs: what one slow or fast run cannot move.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
