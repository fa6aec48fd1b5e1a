#include "zoomladder.h"

#include <algorithm>
#include <cmath>

namespace {

// The rungs 2^32 and 2^-32, out of any picture's reach, end the search.
const int topStep = 63;

// Whether `a` is below `b` by more than rounding: 1.0 / 3 and a zoom worked
// out to it are the same rung.
bool lessThan(double a, double b)
{
    return a < b * (1 - 1e-9);
}

} // namespace

ZoomLadder::ZoomLadder(double smallest, double largest) :
    m_smallest(smallest),
    m_largest(std::max(smallest, largest))
{
}

double ZoomLadder::rung(int step)
{
    if (step < 0)
        return 1 / rung(-step);
    if (step == 0)
        return 1;
    // 2, 3, 4, 6, 8, 12, ...: 2^k and 3 x 2^(k-1).
    const int k = (step + 1) / 2;
    return step % 2 ? std::ldexp(1.0, k) : std::ldexp(3.0, k - 1);
}

double ZoomLadder::above(double zoom) const
{
    for (int step = -topStep; step <= topStep; ++step) {
        const double next = rung(step);
        if (lessThan(zoom, next))
            return lessThan(m_largest, next) ? zoom : next;
    }
    return zoom;
}

double ZoomLadder::below(double zoom) const
{
    if (!lessThan(m_smallest, zoom))
        return zoom;
    for (int step = topStep; step >= -topStep; --step) {
        const double next = rung(step);
        if (lessThan(next, zoom) && !lessThan(m_largest, next))
            return lessThan(next, m_smallest) ? m_smallest : next;
    }
    return m_smallest;
}
