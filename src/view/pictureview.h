#ifndef PICTUREVIEW_H
#define PICTUREVIEW_H

#include "picturesource.h"
#include "shownpixels.h"
#include "viewbackground.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PartMemory;
class ReadoutPanel;
class PictureOpenedEvent;
QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
class QMainWindow;
class QPainter;
class QScrollBar;
QT_END_NAMESPACE

// Lets the user see the whole picture of the file the window shows, at any
// size: the image area grows with the window, scroll bars, dragging, the
// wheel and the keys pan, the "Affichage" menu and Ctrl+wheel zoom, and a
// panel over the area says which pixel lies under the cursor and at what zoom.
//
// The area shows a canvas: the part of the zoomed picture that it covers,
// in device pixels, each showing the picture pixel under its centre
// (nearest neighbour: crisp squares when zoomed in, one pixel in many when
// zoomed out). Only the canvas is kept; the parts it lacks after a pan, a
// zoom or a resize are read from the file off the GUI thread, and shown as
// they come.
class PictureView : public QObject
{
    Q_OBJECT

public:
    // Opens a file through the window, with its checks and warnings; false
    // when it cannot be shown.
    using FileLoader = std::function<bool(const QString &path)>;

    // Adds the view to the window, once shown, for as long as the window
    // lives. The window's image area is the QLabel "imageBMP" inside the
    // widget "formLayoutWidget"; `loadFile` opens a file there.
    static PictureView *install(QMainWindow &window, FileLoader loadFile);
    ~PictureView() override;

    // How a file opened through open() is shown, after the last one.
    enum class Placement {
        TopLeft,        // its top-left part at 100 %, as any open
        SameZoomMode,   // fitted if the last one was, otherwise as any open
        SamePart,       // the last one's zoom and part, kept inside the new picture
    };
    // Opens the file through the window, with its checks and warnings, and
    // shows it as `placement` says.
    bool open(const QString &path, Placement placement);

    // The zoom, in screen pixels a picture pixel.
    double zoom() const { return m_zoom; }
    // What the area shows behind transparent pixels; at first the
    // window's colour.
    ViewBackground background() const { return m_background; }
    void setBackground(ViewBackground background);

    // The channels shown, of every picture the view shows.
    ViewChannel channel() const { return m_channel; }
    void setChannel(ViewChannel channel);

    // Reads `picture` (B) beside the window's (A), at the same zoom and
    // place, so that either or their difference can be shown: only the
    // common top-left part of both is compared. It stays through the
    // window's opens until it is set again; null ends the comparison.
    void setCompared(std::shared_ptr<PictureSource> picture);
    bool isComparing() const { return m_compared != nullptr; }
    ComparedView comparedView() const { return m_comparedView; }
    void showCompared(ComparedView view);
    // The largest differences over the whole pictures, which scale the
    // difference shown; until they are known, those of the part shown.
    void setLargestDifferences(const std::optional<ChannelDifferences> &largest);
    // Brings the picture pixel `pixel` to the middle of the area and marks
    // it; none takes the mark away.
    void markPixel(const std::optional<QPoint> &pixel);
    std::optional<QPoint> markedPixel() const { return m_mark; }

    // Whether parts of the area are still being read.
    bool isBusy() const { return m_reading || m_viewRequest.isActive(); }

    static constexpr double maximumZoom = 32;

    // Where reads have found the rows of a run-length or Huffman stream;
    // null for other pictures and when none is shown.
    const StreamIndex *streamIndex() const;
    // Frames the pixel at column x and row y, scrolling it into view when
    // it is not; a negative x takes the frame away.
    void markPixel(qint64 x, qint64 y);

signals:
    // The area shows all of the view it should, or has said why it cannot.
    void viewReady();
    // The picture pixel under the cursor, each time another one is.
    void pixelHovered(qint64 x, qint64 y);
    // A click on the picture, the mouse not moved while pressed.
    void pixelClicked(qint64 x, qint64 y);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PictureView(QMainWindow &window, FileLoader loadFile);

    void addMenu();
    void addKeys();

    // What the area showed of the last file.
    struct Shown
    {
        double zoom;
        QPoint scrolled;
        QImage canvas;
        QImage canvasIndices;
        QImage canvasCompared;
        QRect canvasRect;
        double canvasScale;
    };

    void opened(const PictureOpenedEvent &event);
    bool keepPart(const Shown &last);
    void close(const QString &reason = QString());
    void layOut();
    void updateScrollBars();
    void updatePanelRoom();
    void requestView();
    void startReading();
    void received(int generation, const QRect &rect, const PictureSource::Part &part, const QImage &compared);
    void finished(int generation, const QString &error);
    void showCanvas();
    QRect comparedContent() const;
    void drawMark(QPainter &painter) const;
    void updateCursor();
    void updatePixelLabel();
    // The picture pixel at `point` of the area, if one is shown there.
    std::optional<QPoint> pixelAt(const QPoint &point) const;
    void placeFrame();

    void zoomIn();
    void zoomOut();
    void zoomTo(double zoom, const QPoint &fixed);
    void fitToWindow();
    double fitZoom() const;
    double minimumZoom() const;
    double largestZoom() const;
    void scrollBy(int dx, int dy);

    qreal devicePixelRatio() const;
    double scale() const { return m_zoom * devicePixelRatio(); }
    QSize contentSize(double scale) const;
    QRect visibleRect() const;
    QRect visibleRect(bool horizontal, bool vertical) const;
    QPoint deviceOffset() const;

    QMainWindow &m_window;
    FileLoader m_loadFile;
    QWidget *m_central;
    QWidget *m_area;
    QLabel *m_image;
    QScrollBar *m_horizontal;
    QScrollBar *m_vertical;
    QWidget *m_corner;
    ReadoutPanel *m_panel;
    QWidget *m_frame;
    QList<QAction *> m_zoomActions;

    // The picture read on the worker thread, and the same file read here
    // for the values it stores.
    std::shared_ptr<PictureSource> m_source;
    std::unique_ptr<PictureSource> m_probe;
    // The memory of the parts' colours, and of their indices.
    std::shared_ptr<PartMemory> m_partMemory;
    std::shared_ptr<PartMemory> m_indexMemory;
    double m_zoom = 1;
    // The zoom that "Ajuster à la fenêtre" last gave, and how to show the next file.
    double m_fittedZoom = 0;
    Placement m_placement = Placement::TopLeft;
    ViewBackground m_background = ViewBackground::Window;

    // The picture compared with the window's, read beside it, and its size.
    std::shared_ptr<PictureSource> m_compared;
    QSize m_comparedSize;
    ComparedView m_comparedView = ComparedView::A;
    std::optional<ChannelDifferences> m_largest;
    std::optional<QPoint> m_mark;
    ViewChannel m_channel = ViewChannel::All;

    // The canvas, in content coordinates: device pixels of the zoomed
    // picture; and the compared picture's pixels there.
    QImage m_canvas;
    QImage m_canvasIndices;
    QImage m_canvasCompared;
    QRect m_canvasRect;
    double m_canvasScale = 0;
    // The pixels drawn of one channel, of the compared picture or of the
    // difference, in memory that serves paint after paint.
    QImage m_composed;
    // The canvas as the area shows it.
    QPixmap m_pixmap;
    // The parts of the canvas still to read.
    QRegion m_pending;
    bool m_reading = false;

    QThreadPool m_pool;
    std::shared_ptr<std::atomic<int>> m_generation;
    QTimer m_repaint;
    QTimer m_viewRequest;

    bool m_dragging = false;
    QPoint m_dragStart;
    QPoint m_dragValues;
    QPoint m_cursor;
    bool m_cursorInside = false;
    QPoint m_hovered{-1, -1};
    QPoint m_marked{-1, -1};
};

#endif // PICTUREVIEW_H
