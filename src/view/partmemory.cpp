#include "partmemory.h"

void PartMemory::start(const QSize &size)
{
    for (Canvas &canvas : m_canvases) {
        if (canvas.image.size() == size && canvas.image.isDetached()) {
            m_current = &canvas;
            return;
        }
    }
    // Memory that parts still hold stays theirs.
    Canvas &first = m_canvases[0];
    m_current = first.image.isNull() || first.image.isDetached() ? &first : &m_canvases[1];
    m_current->image = QImage(size, QImage::Format_ARGB32);
    // Taken while nothing else holds the image: its parts write there.
    m_current->bits = m_current->image.bits();
}

QImage PartMemory::at(const QRect &place) const
{
    // An image of no pixels would not hold the memory, nor let it go.
    if (place.isEmpty())
        return QImage();
    const qsizetype bytesPerLine = m_current->image.bytesPerLine();
    return QImage(m_current->bits + place.y() * bytesPerLine + place.x() * 4, place.width(), place.height(),
                  bytesPerLine, QImage::Format_ARGB32, [](void *memory) { delete static_cast<QImage *>(memory); },
                  new QImage(m_current->image));
}
