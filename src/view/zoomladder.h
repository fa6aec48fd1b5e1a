#ifndef ZOOMLADDER_H
#define ZOOMLADDER_H

// The zooms that "Zoom avant", "Zoom arrière" and Ctrl+wheel step through:
// whole multiples above 1 (2, 3, 4, 6, 8, 12, ... each rung 1.5 or 1.33
// times the last), so that every picture pixel is a square of the same size,
// and their inverses below 1 (1/2, 1/3, 1/4, 1/6, ...), so that each screen
// pixel stands for the same number of picture pixels.
//
// The ladder ends at `smallest` (the fit, which need not be a rung) and at
// the largest rung that does not pass `largest`.
class ZoomLadder
{
public:
    ZoomLadder(double smallest, double largest);

    // The next zoom above `zoom`; `zoom` itself at the top.
    double above(double zoom) const;
    // The next zoom below `zoom`; `zoom` itself at the bottom.
    double below(double zoom) const;

    // The `step`th rung: 1 for 0, the multiples for positive steps, their
    // inverses for negative ones.
    static double rung(int step);

private:
    double m_smallest;
    double m_largest;
};

#endif // ZOOMLADDER_H
