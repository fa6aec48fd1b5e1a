#ifndef PARTMEMORY_H
#define PARTMEMORY_H

#include <QImage>
#include <QRect>
#include <QSize>

// The memory that the parts of a view take as the worker thread reads them,
// each at its place in the view's canvas, so that view after view reuses the
// same memory: memory fresh from the system costs more to fill than the
// filling itself. Two canvases' worth: one is taken again once no part in
// it is held any longer, by the GUI thread or as a canvas, and is written
// only through its parts. Used on one thread at a time.
class PartMemory
{
public:
    // Makes ready the memory of a view whose canvas has `size`.
    void start(const QSize &size);

    // An ARGB32 image of the part of the canvas at `place`, which keeps the
    // memory alive for as long as it lives.
    QImage at(const QRect &place) const;

private:
    struct Canvas
    {
        QImage image;
        uchar *bits = nullptr;
    };
    Canvas m_canvases[2];
    Canvas *m_current = nullptr;
};

#endif // PARTMEMORY_H
