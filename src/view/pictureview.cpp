#include "pictureview.h"

#include "canvasimages.h"
#include "partmemory.h"
#include "pictureopenedevent.h"
#include "pixelreadout.h"
#include "readoutpanel.h"
#include "zoomladder.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QRunnable>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <utility>

namespace {

// The window's first size and the image area's size in it.
const QSize firstWindowSize(400, 300);
const QSize firstAreaSize(401, 241);

// How far an arrow key or a wheel line moves the view, in screen pixels.
const int lineStep = 20;
// Rows of the canvas read together from an uncompressed bitmap, so that the
// area fills as they come.
const int bandHeight = 64;

QPoint positionOf(const QMouseEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return event->position().toPoint();
#else
    return event->pos();
#endif
}

QPixmap pixmapOf(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap();
#else
    return label->pixmap(Qt::ReturnByValue);
#endif
}

// The compared picture's pixels at the content pixels that `grid` shows in
// the window's picture, transparent past its edges; null when cancelled. A
// picture that cannot be read shows nothing until it is compared anew.
QImage readCompared(PictureSource &source, const SampleGrid &grid, const QVector<int> &columnIndex,
                    const QVector<int> &rowIndex, const std::function<bool()> &cancelled)
{
    const QSize size = source.size();
    SampleGrid within;
    for (const qint64 column : grid.columns) {
        if (column < size.width())
            within.columns << column;
    }
    for (const qint64 row : grid.rows) {
        if (row < size.height())
            within.rows << row;
    }
    QImage read;
    if (!within.columns.isEmpty() && !within.rows.isEmpty()) {
        QString error;
        read = source.read(within, cancelled, &error).colours;
        if (read.isNull() && cancelled())
            return {};
    }
    return CanvasImages::expandedWithin(read, columnIndex, rowIndex);
}

QString zoomText(double zoom)
{
    const double percent = zoom * 100;
    return QString::number(percent, 'f', percent < 10 ? 1 : 0).replace('.', ',') + " %";
}

// A frame around a pixel, a dark line outside a light one, crisp over any
// colour at any zoom.
class PixelFrame : public QWidget
{
public:
    explicit PixelFrame(QWidget *parent) :
        QWidget(parent)
    {
        setObjectName("pixelFrame");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(Qt::white);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
};

// The frame's lines lie outside the pixel.
const int frameWidth = 2;

} // namespace

PictureView *PictureView::install(QMainWindow &window, FileLoader loadFile)
{
    return new PictureView(window, std::move(loadFile));
}

PictureView::PictureView(QMainWindow &window, FileLoader loadFile) :
    QObject(&window),
    m_window(window),
    m_loadFile(std::move(loadFile)),
    m_central(window.centralWidget()),
    m_area(window.findChild<QWidget *>("formLayoutWidget")),
    m_image(window.findChild<QLabel *>("imageBMP")),
    m_horizontal(new QScrollBar(Qt::Horizontal, window.centralWidget())),
    m_vertical(new QScrollBar(Qt::Vertical, window.centralWidget())),
    m_corner(new QWidget(window.centralWidget())),
    m_panel(new ReadoutPanel(window.centralWidget())),
    m_frame(new PixelFrame(m_area)),
    m_partMemory(std::make_shared<PartMemory>()),
    m_indexMemory(std::make_shared<PartMemory>()),
    m_generation(std::make_shared<std::atomic<int>>(0))
{
    m_pool.setMaxThreadCount(1);
    m_repaint.setSingleShot(true);
    m_repaint.setInterval(15);
    connect(&m_repaint, &QTimer::timeout, this, &PictureView::showCanvas);
    // Both scroll bars move on a drag or a key such as Home: one view for both.
    m_viewRequest.setSingleShot(true);
    m_viewRequest.setInterval(0);
    connect(&m_viewRequest, &QTimer::timeout, this, &PictureView::requestView);

    m_corner->setAutoFillBackground(true);
    m_corner->hide();
    for (QScrollBar *bar : {m_horizontal, m_vertical}) {
        bar->hide();
        bar->setSingleStep(lineStep);
        connect(bar, &QScrollBar::valueChanged, &m_viewRequest, qOverload<>(&QTimer::start));
    }
    m_area->setMouseTracking(true);
    m_image->setMouseTracking(true);
    m_image->setAccessibleName(tr("Aucune image ouverte"));
    m_window.installEventFilter(this);
    m_area->installEventFilter(this);
    // A pane docked beside the area takes room from it.
    m_central->installEventFilter(this);
    // Another screen may have another device pixel ratio.
    if (QWindow *handle = m_window.windowHandle())
        connect(handle, &QWindow::screenChanged, this, &PictureView::requestView);

    addMenu();
    addKeys();
    layOut();
}

PictureView::~PictureView()
{
    ++*m_generation;
    m_pool.clear();
    m_pool.waitForDone();
}

void PictureView::addMenu()
{
    auto *menu = new QMenu(tr("&Affichage"), m_window.menuBar());
    menu->setObjectName("menu_Affichage");
    m_window.menuBar()->addMenu(menu);

    auto add = [&](const char *name, const QString &text, const QList<QKeySequence> &keys,
                   const std::function<void()> &slot) {
        auto *action = new QAction(text, &m_window);
        action->setObjectName(name);
        action->setShortcuts(keys);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, slot);
        menu->addAction(action);
        m_zoomActions << action;
    };
    add("actionZoomAvant", tr("Zoom &avant"), {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        [this] { zoomIn(); });
    add("actionZoomArriere", tr("Zoom a&rrière"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { zoomOut(); });
    add("actionTailleReelle", tr("&Taille réelle"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
        [this] { zoomTo(1, visibleRect().center()); });
    add("actionAjuster", tr("&Ajuster à la fenêtre"), {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { fitToWindow(); });
}

void PictureView::addKeys()
{
    auto add = [this](int key, const std::function<void()> &move) {
        auto *shortcut = new QShortcut(QKeySequence(key), &m_window);
        connect(shortcut, &QShortcut::activated, this, [this, move] {
            if (m_source)
                move();
        });
    };
    add(Qt::Key_Left, [this] { scrollBy(-m_horizontal->singleStep(), 0); });
    add(Qt::Key_Right, [this] { scrollBy(m_horizontal->singleStep(), 0); });
    add(Qt::Key_Up, [this] { scrollBy(0, -m_vertical->singleStep()); });
    add(Qt::Key_Down, [this] { scrollBy(0, m_vertical->singleStep()); });
    add(Qt::Key_PageUp, [this] { scrollBy(0, -m_vertical->pageStep()); });
    add(Qt::Key_PageDown, [this] { scrollBy(0, m_vertical->pageStep()); });
    add(Qt::Key_Home, [this] {
        m_horizontal->setValue(m_horizontal->minimum());
        m_vertical->setValue(m_vertical->minimum());
    });
    add(Qt::Key_End, [this] {
        m_horizontal->setValue(m_horizontal->maximum());
        m_vertical->setValue(m_vertical->maximum());
    });
}

bool PictureView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        if (event->type() == PictureOpenedEvent::type())
            opened(*static_cast<PictureOpenedEvent *>(event));
        else if (event->type() == QEvent::Resize)
            layOut();
        return false;
    }
    // Compared, not asked for: it still filters while the window is destroyed.
    if (watched == m_central) {
        if (event->type() == QEvent::Resize)
            layOut();
        return false;
    }

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_source || mouse->button() != Qt::LeftButton)
            return false;
        m_dragging = true;
        m_dragStart = positionOf(mouse);
        m_dragValues = QPoint(m_horizontal->value(), m_vertical->value());
        updateCursor();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_cursor = positionOf(mouse);
        m_cursorInside = true;
        if (m_dragging) {
            const QPoint moved = m_cursor - m_dragStart;
            m_horizontal->setValue(m_dragValues.x() - moved.x());
            m_vertical->setValue(m_dragValues.y() - moved.y());
        }
        updatePixelLabel();
        return m_dragging;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_dragging)
            return false;
        m_dragging = false;
        updateCursor();
        if ((positionOf(mouse) - m_dragStart).manhattanLength() < QApplication::startDragDistance()) {
            if (const std::optional<QPoint> pixel = pixelAt(positionOf(mouse)))
                emit pixelClicked(pixel->x(), pixel->y());
        }
        return true;
    }
    case QEvent::Leave:
        m_cursorInside = false;
        updatePixelLabel();
        return false;
    case QEvent::Wheel: {
        if (!m_source)
            return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        if (wheel->modifiers() & Qt::ControlModifier) {
            const ZoomLadder ladder(minimumZoom(), largestZoom());
            if (delta.y() > 0)
                zoomTo(ladder.above(m_zoom), wheel->position().toPoint());
            else if (delta.y() < 0)
                zoomTo(ladder.below(m_zoom), wheel->position().toPoint());
            return true;
        }
        const int lines = QApplication::wheelScrollLines() * lineStep;
        if (wheel->modifiers() & Qt::ShiftModifier)
            scrollBy(-(delta.y() ? delta.y() : delta.x()) * lines / 120, 0);
        else
            scrollBy(-delta.x() * lines / 120, -delta.y() * lines / 120);
        return true;
    }
    default:
        return false;
    }
}

void PictureView::setBackground(ViewBackground background)
{
    if (background == m_background)
        return;
    m_background = background;
    if (!m_canvas.isNull())
        showCanvas();
}

bool PictureView::open(const QString &path, Placement placement)
{
    m_placement = placement;
    const bool opened = m_loadFile(path);
    m_placement = Placement::TopLeft;
    return opened;
}

void PictureView::opened(const PictureOpenedEvent &event)
{
    const Placement placement = std::exchange(m_placement, Placement::TopLeft);
    const bool fitted = m_zoom == m_fittedZoom;
    Shown last{m_zoom, QPoint(m_horizontal->value(), m_vertical->value()), m_canvas, m_canvasIndices,
               m_canvasCompared, m_canvasRect, m_canvasScale};
    close();
    // Shown as any open, even when no picture shows: a reload keeps this view.
    if (placement == Placement::TopLeft || (placement == Placement::SameZoomMode && !fitted)) {
        m_zoom = 1;
        m_fittedZoom = 0;
        const QSignalBlocker horizontal(m_horizontal);
        const QSignalBlocker vertical(m_vertical);
        m_horizontal->setValue(0);
        m_vertical->setValue(0);
    }
    const QPixmap shown = pixmapOf(m_image);
    if (shown.isNull()) {
        // The window says why in the area.
        m_image->setAccessibleName(tr("Aucune image montrée"));
        m_image->setAccessibleDescription(m_image->text());
        return;
    }
    m_image->setAccessibleName(tr("Image"));
    m_image->setAccessibleDescription(QString());

    auto source = std::make_shared<PictureSource>();
    // A picture shown that cannot be read again stays as shown, without a view.
    QString error;
    if (!source->open(event.path(), event.size(), event.modified(), &error, event.decoded()))
        return;
    m_source = source;
    m_image->setAccessibleName(tr("Image de %1 × %2 pixels").arg(source->size().width()).arg(source->size().height()));
    if (source->isBitmap() && source->format().coding == BitmapFormat::Coding::Rows) {
        m_probe = std::make_unique<PictureSource>();
        if (!m_probe->open(event.path(), event.size(), event.modified(), &error))
            m_probe.reset();
    }

    m_zoom = 1;
    m_pixmap = shown;
    // Memory fresh from the system costs more to fill than the filling itself.
    m_canvas = CanvasImages::converted(shown.toImage(),
                                       placement == Placement::SamePart ? QImage() : std::move(last.canvas));
    m_canvasRect = QRect(QPoint(0, 0), m_canvas.size());
    m_canvasScale = 1;
    for (QAction *action : std::as_const(m_zoomActions))
        action->setEnabled(true);
    m_panel->setZoom("100 %");
    {
        const QSignalBlocker horizontal(m_horizontal);
        const QSignalBlocker vertical(m_vertical);
        updateScrollBars();
        m_horizontal->setValue(0);
        m_vertical->setValue(0);
    }
    if (placement == Placement::SamePart && keepPart(last)) {
        updatePixelLabel();
        return;
    }
    // The area shows the picture as the window read it; the indices that a
    // palette stream stores, and pixels finer than the screen's, are read
    // anew, and so are the colours of a picture that is not opaque, which
    // the pixmap holds premultiplied: the colour of a transparent pixel lost,
    // that of a translucent one rounded.
    if (devicePixelRatio() != 1) {
        requestView();
    } else if (source->storesIndices() || shown.hasAlphaChannel() || m_compared) {
        if (source->storesIndices())
            m_canvasIndices = CanvasImages::transparent(m_canvas.size());
        m_pending = m_canvasRect;
        startReading();
    } else {
        emit viewReady();
    }
    if (placement == Placement::SameZoomMode && fitted)
        fitToWindow();
    updatePixelLabel();
}

// Shows the new picture at the last one's zoom and part, kept inside it, the
// last pixels standing in until the new ones come. False, leaving the view
// as it was, when that part is the one every open shows.
bool PictureView::keepPart(const Shown &last)
{
    m_zoom = std::clamp(last.zoom, minimumZoom(), largestZoom());
    {
        const QSignalBlocker horizontal(m_horizontal);
        const QSignalBlocker vertical(m_vertical);
        updateScrollBars();
        m_horizontal->setValue(last.scrolled.x());
        m_vertical->setValue(last.scrolled.y());
    }
    if (m_zoom == 1 && m_horizontal->value() == 0 && m_vertical->value() == 0)
        return false;
    m_panel->setZoom(zoomText(m_zoom));
    if (m_source->storesIndices() == !last.canvasIndices.isNull()) {
        m_canvas = last.canvas;
        m_canvasIndices = last.canvasIndices;
        if (m_compared)
            m_canvasCompared = last.canvasCompared;
    } else {
        m_canvas = QImage();
        m_canvasIndices = QImage();
    }
    m_canvasRect = last.canvasRect;
    m_canvasScale = last.canvasScale;
    // All of it is to be read again.
    m_pending = m_canvasRect;
    requestView();
    // The same part at the same zoom, which requestView() leaves as it is.
    if (!m_reading) {
        startReading();
        showCanvas();
    }
    return true;
}

void PictureView::close(const QString &reason)
{
    ++*m_generation;
    m_pool.clear();
    m_source.reset();
    m_probe.reset();
    m_pending = QRegion();
    m_reading = false;
    m_repaint.stop();
    m_canvas = QImage();
    m_canvasIndices = QImage();
    m_canvasCompared = QImage();
    m_composed = QImage();
    m_pixmap = QPixmap();
    m_canvasRect = QRect();
    m_dragging = false;
    for (QAction *action : std::as_const(m_zoomActions))
        action->setEnabled(false);
    m_horizontal->hide();
    m_vertical->hide();
    m_corner->hide();
    updatePanelRoom();
    m_panel->setZoom(QString());
    m_panel->setPixel(QString());
    m_hovered = m_marked = QPoint(-1, -1);
    m_frame->hide();
    updateCursor();
    if (!reason.isEmpty()) {
        m_image->setWordWrap(true);
        m_image->setText(reason);
        m_image->setAccessibleName(tr("Aucune image montrée"));
        m_image->setAccessibleDescription(reason);
        emit viewReady();
    }
}

// The area keeps its margins to the window's edges: 401 x 241 in the
// window's first 400 x 300, growing and shrinking with the window.
void PictureView::layOut()
{
    const QSize grown = firstAreaSize + (m_window.size() - firstWindowSize);
    m_area->resize(grown.expandedTo(QSize(1, 1)));
    if (!m_source) {
        updatePanelRoom();
        return;
    }
    updateScrollBars();
    requestView();
}

// Scroll bars stand at the right and bottom edges of the space below the
// menu bar, over the area's edges where they reach it.
void PictureView::updateScrollBars()
{
    const QRect space = m_window.centralWidget()->rect();
    const QRect full = QRect(QPoint(0, 0), m_area->size()) & space;
    const double ratio = devicePixelRatio();
    const QSize device = contentSize(scale());
    const QSize content(int(std::ceil(device.width() / ratio - 1e-6)),
                        int(std::ceil(device.height() / ratio - 1e-6)));
    const int extent = m_window.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int belowArea = space.bottom() - full.bottom();
    bool horizontal = content.width() > full.width();
    bool vertical = content.height() > full.height();
    vertical = vertical || (horizontal && content.height() > full.height() - std::max(0, extent - belowArea));
    horizontal = horizontal || (vertical && content.width() > full.width() - extent);

    const int right = vertical ? space.right() - extent + 1 : space.right() + 1;
    const int bottom = horizontal ? space.bottom() - extent + 1 : space.bottom() + 1;
    m_horizontal->setGeometry(0, bottom, right, extent);
    m_vertical->setGeometry(right, 0, extent, bottom);
    m_corner->setGeometry(right, bottom, extent, extent);
    const QRect visible = visibleRect(horizontal, vertical);
    m_horizontal->setRange(0, std::max(0, content.width() - visible.width()));
    m_horizontal->setPageStep(visible.width());
    m_horizontal->setVisible(horizontal);
    m_vertical->setRange(0, std::max(0, content.height() - visible.height()));
    m_vertical->setPageStep(visible.height());
    m_vertical->setVisible(vertical);
    m_corner->setVisible(horizontal && vertical);
    updatePanelRoom();
}

void PictureView::updatePanelRoom()
{
    m_panel->setRoom(visibleRect().translated(m_area->pos()));
}

QRect PictureView::visibleRect() const
{
    return visibleRect(m_horizontal->isVisible(), m_vertical->isVisible());
}

// The part of the area that neither the window's edges nor the scroll bars hide.
QRect PictureView::visibleRect(bool horizontal, bool vertical) const
{
    QRect visible = QRect(QPoint(0, 0), m_area->size()) & m_window.centralWidget()->rect();
    if (vertical)
        visible.setRight(std::min(visible.right(), m_vertical->x() - 1));
    if (horizontal)
        visible.setBottom(std::min(visible.bottom(), m_horizontal->y() - 1));
    return visible;
}

qreal PictureView::devicePixelRatio() const
{
    return m_image->devicePixelRatioF();
}

QSize PictureView::contentSize(double scale) const
{
    const QSize picture = m_source ? m_source->size() : QSize();
    return QSize(int(std::ceil(picture.width() * scale - 1e-6)), int(std::ceil(picture.height() * scale - 1e-6)));
}

QPoint PictureView::deviceOffset() const
{
    const qreal ratio = devicePixelRatio();
    return QPoint(qRound(m_horizontal->value() * ratio), qRound(m_vertical->value() * ratio));
}

// Makes the canvas cover what the area shows now: what it already holds is
// kept, moved or scaled, and what it lacks is read.
void PictureView::requestView()
{
    m_viewRequest.stop();
    if (!m_source)
        return;
    const double newScale = scale();
    const QSize areaSize = m_area->size() * devicePixelRatio();
    const QRect target = QRect(deviceOffset(), areaSize) & QRect(QPoint(0, 0), contentSize(newScale));
    if (newScale == m_canvasScale && target == m_canvasRect)
        return;

    // Left null while nothing of the old canvas stands in: the parts fill it.
    QImage canvas;
    QImage indices;
    QImage compared;
    auto makeCanvas = [&] {
        canvas = CanvasImages::transparent(target.size());
        if (m_source->storesIndices())
            indices = CanvasImages::transparent(target.size());
        if (m_compared)
            compared = CanvasImages::transparent(target.size());
    };
    QRegion pending(target);
    // A pan that keeps the canvas's size moves what stays in view within
    // the canvas's memory: memory fresh from the system costs more to fill
    // than the filling itself.
    auto reusable = [&](const QImage &image) {
        return image.size() == target.size() && image.format() == QImage::Format_ARGB32;
    };
    const QRect kept = target & m_canvasRect;
    if (newScale == m_canvasScale && !kept.isEmpty() && reusable(m_canvas)
        && (!m_source->storesIndices() || reusable(m_canvasIndices)) && (!m_compared || reusable(m_canvasCompared))) {
        const QRect from = kept.translated(-m_canvasRect.topLeft());
        const QPoint to = kept.topLeft() - target.topLeft();
        canvas = std::move(m_canvas);
        CanvasImages::shiftInPlace(&canvas, from, to);
        if (m_source->storesIndices()) {
            indices = std::move(m_canvasIndices);
            CanvasImages::shiftInPlace(&indices, from, to);
        }
        if (m_compared) {
            compared = std::move(m_canvasCompared);
            CanvasImages::shiftInPlace(&compared, from, to);
        }
        pending = (m_pending & target) + (QRegion(target) - kept);
    } else if (newScale == m_canvasScale) {
        if (!kept.isEmpty() && !m_canvas.isNull()) {
            makeCanvas();
            const QRect from = kept.translated(-m_canvasRect.topLeft());
            const QPoint to = kept.topLeft() - target.topLeft();
            CanvasImages::copyInto(&canvas, to, m_canvas, from);
            if (!indices.isNull() && !m_canvasIndices.isNull())
                CanvasImages::copyInto(&indices, to, m_canvasIndices, from);
            if (!compared.isNull() && !m_canvasCompared.isNull())
                CanvasImages::copyInto(&compared, to, m_canvasCompared, from);
            pending = (m_pending & target) + (QRegion(target) - kept);
        }
    } else if (m_canvasScale > 0 && !m_canvas.isNull()) {
        // The old canvas, scaled, stands in until the new pixels come.
        const double factor = newScale / m_canvasScale;
        const QRectF shown = QRectF(target.x() / factor, target.y() / factor, target.width() / factor,
                                    target.height() / factor)
                             & QRectF(m_canvasRect);
        if (!shown.isEmpty()) {
            makeCanvas();
            const QRectF to(shown.x() * factor - target.x(), shown.y() * factor - target.y(),
                            shown.width() * factor, shown.height() * factor);
            QPainter(&canvas).drawImage(to, m_canvas, shown.translated(-m_canvasRect.topLeft()));
            if (!compared.isNull() && !m_canvasCompared.isNull())
                QPainter(&compared).drawImage(to, m_canvasCompared, shown.translated(-m_canvasRect.topLeft()));
        }
    }

    m_canvas = std::move(canvas);
    m_canvasIndices = std::move(indices);
    m_canvasCompared = std::move(compared);
    m_canvasRect = target;
    m_canvasScale = newScale;
    m_pending = pending;
    startReading();
    showCanvas();
    updatePixelLabel();
    placeFrame();
}

// Reads the pending parts on the worker thread, superseding any earlier
// reading. Uncompressed rows come in bands; a stream is read in one pass.
void PictureView::startReading()
{
    const int generation = ++*m_generation;
    m_pool.clear();
    m_reading = !m_pending.isEmpty();
    updateCursor();
    if (!m_reading) {
        emit viewReady();
        return;
    }

    QVector<QRect> rects;
    if (m_source->isBitmap() && m_source->format().coding != BitmapFormat::Coding::Rows) {
        rects << m_pending.boundingRect();
    } else {
        for (const QRect &rect : m_pending) {
            for (int y = rect.top(); y <= rect.bottom(); y += bandHeight)
                rects << QRect(rect.left(), y, rect.width(), std::min(bandHeight, rect.bottom() - y + 1));
        }
    }

    const std::shared_ptr<PictureSource> source = m_source;
    const std::shared_ptr<PictureSource> comparedSource = m_compared;
    const std::shared_ptr<PartMemory> memory = m_partMemory;
    const std::shared_ptr<PartMemory> indexMemory = m_indexMemory;
    const std::shared_ptr<std::atomic<int>> counter = m_generation;
    const double scale = m_canvasScale;
    const QRect canvas = m_canvasRect;
    m_pool.start(QRunnable::create([this, source, comparedSource, memory, indexMemory, counter, generation, rects,
                                    scale, canvas] {
        const bool storesIndices = source->storesIndices();
        memory->start(canvas.size());
        if (storesIndices)
            indexMemory->start(canvas.size());
        const auto cancelled = [counter, generation] { return counter->load() != generation; };
        const QSize picture = source->size();
        QString error;
        for (const QRect &rect : rects) {
            QVector<int> columnIndex, rowIndex;
            SampleGrid grid;
            grid.columns = CanvasImages::samples(rect.left(), rect.right(), scale, picture.width(), &columnIndex);
            grid.rows = CanvasImages::samples(rect.top(), rect.bottom(), scale, picture.height(), &rowIndex);
            const QRect place = rect.translated(-canvas.topLeft());
            const bool sampledAsShown = grid.size() == rect.size();
            // The compared picture is read on a thread of its own meanwhile.
            std::future<QImage> compared;
            if (comparedSource) {
                compared = std::async(std::launch::async, [&] {
                    return readCompared(*comparedSource, grid, columnIndex, rowIndex, cancelled);
                });
            }
            PictureSource::Part part;
            if (sampledAsShown) {
                part = source->read(grid, cancelled, &error, memory->at(place),
                                    storesIndices ? indexMemory->at(place) : QImage());
            } else {
                part = source->read(grid, cancelled, &error);
            }
            if (part.colours.isNull())
                break;
            if (!sampledAsShown)
                part.colours = CanvasImages::expanded(part.colours, columnIndex, rowIndex, memory->at(place));
            part.indices = CanvasImages::expanded(part.indices, columnIndex, rowIndex,
                                                  storesIndices ? indexMemory->at(place) : QImage());
            const QImage comparedPart = compared.valid() ? compared.get() : QImage();
            if (cancelled())
                break;
            QMetaObject::invokeMethod(
                this,
                [this, generation, rect, part, comparedPart] { received(generation, rect, part, comparedPart); },
                Qt::QueuedConnection);
        }
        if (!cancelled()) {
            QMetaObject::invokeMethod(
                this, [this, generation, error] { finished(generation, error); }, Qt::QueuedConnection);
        }
    }));
}

void PictureView::received(int generation, const QRect &rect, const PictureSource::Part &part,
                           const QImage &compared)
{
    if (generation != *m_generation)
        return;
    if (rect == m_canvasRect) {
        m_canvas = part.colours;
        m_canvasIndices = part.indices;
        m_canvasCompared = compared;
    } else {
        if (m_canvas.isNull()) {
            m_canvas = CanvasImages::transparent(m_canvasRect.size());
            if (!part.indices.isNull())
                m_canvasIndices = CanvasImages::transparent(m_canvasRect.size());
        }
        if (!compared.isNull() && m_canvasCompared.size() != m_canvasRect.size())
            m_canvasCompared = CanvasImages::transparent(m_canvasRect.size());
        const QPoint to = rect.topLeft() - m_canvasRect.topLeft();
        CanvasImages::copyInto(&m_canvas, to, part.colours, part.colours.rect());
        if (!part.indices.isNull() && !m_canvasIndices.isNull())
            CanvasImages::copyInto(&m_canvasIndices, to, part.indices, part.indices.rect());
        if (!compared.isNull())
            CanvasImages::copyInto(&m_canvasCompared, to, compared, compared.rect());
    }
    m_pending -= rect;
    if (!m_repaint.isActive())
        m_repaint.start();
    updatePixelLabel();
}

void PictureView::finished(int generation, const QString &error)
{
    if (generation != *m_generation)
        return;
    if (!error.isEmpty()) {
        close(error);
        return;
    }
    m_pending = QRegion();
    m_reading = false;
    showCanvas();
    updateCursor();
    emit viewReady();
}

void PictureView::showCanvas()
{
    m_repaint.stop();
    if (m_canvas.isNull()) {
        m_image->clear();
        return;
    }
    // The canvas is painted into the pixmap shown so far, whose memory thus
    // serves paint after paint; the label lets go of it first, or painting
    // would copy it. Over a background of its own, the canvas's pixels are
    // blended; over the window's colour they keep their alpha, which the
    // label blends as it draws.
    m_image->clear();
    if (m_pixmap.size() != m_canvas.size())
        m_pixmap = QPixmap(m_canvas.size());
    if (!m_pixmap.hasAlphaChannel())
        m_pixmap.fill(Qt::transparent);
    m_pixmap.setDevicePixelRatio(1);
    {
        QPainter painter(&m_pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QBrush background = viewBackgroundBrush(m_background, devicePixelRatio());
        if (background.style() != Qt::NoBrush) {
            // Squares fixed to the area, whose top-left corner the pixmap's is.
            painter.fillRect(m_pixmap.rect(), background);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (m_compared || m_channel != ViewChannel::All) {
            const QRect common = comparedContent();
            const ComparedView view = m_compared ? m_comparedView : ComparedView::A;
            int largest = 0;
            if (view == ComparedView::Difference) {
                largest = m_largest ? m_largest->of(m_channel)
                                    : ShownPixels::largestDifference(m_canvas, m_canvasCompared, m_channel, common);
            }
            m_composed = ShownPixels::compose(m_canvas, m_canvasCompared, view, m_channel, common, largest,
                                              std::move(m_composed));
            painter.drawImage(0, 0, m_composed);
        } else {
            m_composed = QImage();
            painter.drawImage(0, 0, m_canvas);
        }
        drawMark(painter);
    }
    m_pixmap.setDevicePixelRatio(devicePixelRatio());
    m_image->setPixmap(m_pixmap);
}

// The part of the canvas that shows the common part of the compared
// pictures: the canvas pixels whose picture pixel lies in both.
QRect PictureView::comparedContent() const
{
    if (!m_compared)
        return QRect(QPoint(0, 0), m_canvasRect.size());
    const QSize picture = m_source ? m_source->size() : QSize();
    // The last content pixels show the picture's last pixel where it ends
    // before their centre: all of them are compared when B is as large.
    const auto shown = [this](int common, int whole) {
        return common >= whole ? std::numeric_limits<int>::max() / 2
                               : int(std::ceil(common * m_canvasScale - 0.5 - 1e-6));
    };
    return QRect(-m_canvasRect.topLeft(), QSize(shown(m_comparedSize.width(), picture.width()),
                                                shown(m_comparedSize.height(), picture.height())));
}

// A square ring around the marked pixel, large enough to be seen at any
// zoom, in two colours that stand out on any picture.
void PictureView::drawMark(QPainter &painter) const
{
    if (!m_mark)
        return;
    const QPointF centre = (QPointF(*m_mark) + QPointF(0.5, 0.5)) * m_canvasScale - QPointF(m_canvasRect.topLeft());
    const qreal ratio = devicePixelRatio();
    const qreal half = std::max(m_canvasScale / 2, 3 * ratio) + 2 * ratio;
    const QRectF ring(centre - QPointF(half, half), centre + QPointF(half, half));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 3 * ratio));
    painter.drawRect(ring);
    painter.setPen(QPen(QColor(255, 0, 255), ratio));
    painter.drawRect(ring);
}

void PictureView::setChannel(ViewChannel channel)
{
    if (channel == m_channel)
        return;
    m_channel = channel;
    if (!m_canvas.isNull())
        showCanvas();
}

void PictureView::setCompared(std::shared_ptr<PictureSource> picture)
{
    m_compared = std::move(picture);
    m_comparedSize = m_compared ? m_compared->size() : QSize();
    m_largest.reset();
    // A new reading of B shows the last one until its pixels come.
    if (!m_compared) {
        m_canvasCompared = QImage();
        m_comparedView = ComparedView::A;
    }
    if (!m_source)
        return;
    // All of the view is read again, the last pixels standing in.
    m_pending = m_canvasRect;
    startReading();
    showCanvas();
    updatePixelLabel();
}

void PictureView::showCompared(ComparedView view)
{
    m_comparedView = view;
    if (!m_canvas.isNull())
        showCanvas();
}

void PictureView::setLargestDifferences(const std::optional<ChannelDifferences> &largest)
{
    m_largest = largest;
    if (!m_canvas.isNull())
        showCanvas();
}

void PictureView::markPixel(const std::optional<QPoint> &pixel)
{
    m_mark = pixel;
    if (pixel && m_source) {
        const QRect visible = visibleRect();
        const QPointF centre = (QPointF(*pixel) + QPointF(0.5, 0.5)) * m_zoom;
        m_horizontal->setValue(qRound(centre.x() - visible.width() / 2.0));
        m_vertical->setValue(qRound(centre.y() - visible.height() / 2.0));
        requestView();
    }
    if (!m_canvas.isNull())
        showCanvas();
}

void PictureView::updateCursor()
{
    if (m_dragging)
        m_area->setCursor(Qt::ClosedHandCursor);
    else if (isBusy())
        m_area->setCursor(Qt::BusyCursor);
    else
        m_area->unsetCursor();
}

// What the file stores at the pixel under the cursor and the colour shown.
void PictureView::updatePixelLabel()
{
    m_panel->setAvoided(m_cursorInside ? std::optional<QPoint>(m_area->pos() + m_cursor) : std::nullopt);
    const std::optional<QPoint> pixel = m_cursorInside ? pixelAt(m_cursor) : std::nullopt;
    if (!pixel) {
        m_panel->setPixel(QString());
        m_hovered = QPoint(-1, -1);
        return;
    }
    const qreal ratio = devicePixelRatio();
    const QPoint local(int(m_cursor.x() * ratio), int(m_cursor.y() * ratio));
    const QPoint device = m_canvasRect.topLeft() + local;
    QString text = QString("x=%1 y=%2").arg(pixel->x()).arg(pixel->y());
    if (m_compared) {
        if (!m_pending.contains(device)) {
            const bool inCompared = pixel->x() < m_comparedSize.width() && pixel->y() < m_comparedSize.height();
            text += PixelReadout::compared(m_canvas.pixel(local),
                                           inCompared && !m_canvasCompared.isNull()
                                               ? std::optional<QRgb>(m_canvasCompared.pixel(local))
                                               : std::nullopt);
        }
    } else if (!m_pending.contains(device)) {
        const QRgb index = m_canvasIndices.isNull() ? 0 : m_canvasIndices.pixel(local);
        text += PixelReadout::value(*m_source, m_probe.get(), pixel->x(), pixel->y(), m_canvas.pixel(local), index);
    }
    m_panel->setPixel(text);
    if (*pixel != m_hovered) {
        m_hovered = *pixel;
        emit pixelHovered(pixel->x(), pixel->y());
    }
}

std::optional<QPoint> PictureView::pixelAt(const QPoint &point) const
{
    const qreal ratio = devicePixelRatio();
    const QPoint local(int(point.x() * ratio), int(point.y() * ratio));
    if (!m_source || !visibleRect().contains(point) || !m_canvas.rect().contains(local))
        return std::nullopt;
    // The picture pixel drawn there: the last one where the picture ends
    // partway through a device pixel.
    const QPoint device = m_canvasRect.topLeft() + local;
    const QSize picture = m_source->size();
    return QPoint(std::min(int(std::floor((device.x() + 0.5) / m_canvasScale)), picture.width() - 1),
                  std::min(int(std::floor((device.y() + 0.5) / m_canvasScale)), picture.height() - 1));
}

const StreamIndex *PictureView::streamIndex() const
{
    return m_source ? m_source->streamIndex() : nullptr;
}

void PictureView::markPixel(qint64 x, qint64 y)
{
    if (!m_source || x < 0 || y < 0 || x >= m_source->size().width() || y >= m_source->size().height()) {
        m_marked = QPoint(-1, -1);
        m_frame->hide();
        return;
    }
    m_marked = QPoint(int(x), int(y));
    const QRect visible = visibleRect();
    const QRectF pixel(x * m_zoom - m_horizontal->value(), y * m_zoom - m_vertical->value(), m_zoom, m_zoom);
    if (!QRectF(visible).contains(pixel)) {
        const QSignalBlocker horizontal(m_horizontal);
        const QSignalBlocker vertical(m_vertical);
        if (pixel.left() < visible.left() || pixel.right() > visible.right())
            m_horizontal->setValue(qRound((x + 0.5) * m_zoom - visible.width() / 2.0));
        if (pixel.top() < visible.top() || pixel.bottom() > visible.bottom())
            m_vertical->setValue(qRound((y + 0.5) * m_zoom - visible.height() / 2.0));
        requestView();
    }
    placeFrame();
}

// Puts the frame around the marked pixel where the area shows it now.
void PictureView::placeFrame()
{
    if (m_marked.x() < 0 || !m_source) {
        m_frame->hide();
        return;
    }
    const QRectF pixel(m_marked.x() * m_zoom - m_horizontal->value(), m_marked.y() * m_zoom - m_vertical->value(),
                       m_zoom, m_zoom);
    const QRect frame = pixel.toAlignedRect().adjusted(-frameWidth, -frameWidth, frameWidth, frameWidth);
    m_frame->setGeometry(frame);
    m_frame->setVisible(frame.intersects(visibleRect()));
    m_frame->raise();
}

void PictureView::zoomIn()
{
    zoomTo(ZoomLadder(minimumZoom(), largestZoom()).above(m_zoom), visibleRect().center());
}

void PictureView::zoomOut()
{
    zoomTo(ZoomLadder(minimumZoom(), largestZoom()).below(m_zoom), visibleRect().center());
}

// Zooms keeping the picture point under `fixed` (in the area) where it is.
void PictureView::zoomTo(double zoom, const QPoint &fixed)
{
    zoom = std::clamp(zoom, minimumZoom(), largestZoom());
    if (!m_source || zoom == m_zoom)
        return;
    const qreal ratio = devicePixelRatio();
    const QPointF centre(std::floor(fixed.x() * ratio) + 0.5, std::floor(fixed.y() * ratio) + 0.5);
    const QPointF picture = (QPointF(deviceOffset()) + centre) / scale();
    m_zoom = zoom;
    {
        const QSignalBlocker horizontal(m_horizontal);
        const QSignalBlocker vertical(m_vertical);
        updateScrollBars();
        const QPointF offset = (picture * scale() - centre) / ratio;
        m_horizontal->setValue(qRound(offset.x()));
        m_vertical->setValue(qRound(offset.y()));
    }
    m_panel->setZoom(zoomText(m_zoom));
    requestView();
}

void PictureView::fitToWindow()
{
    zoomTo(fitZoom(), QPoint(0, 0));
    m_horizontal->setValue(0);
    m_vertical->setValue(0);
    m_fittedZoom = m_zoom;
}

// The zoom at which the whole picture fits the area; a whole number above 1,
// so that every picture pixel is a square of the same size. The zoomed
// picture takes whole device pixels, which must fit in the area's: at a
// ratio of 1.5, 241 pixels hold 361 device pixels, not 361.5.
double PictureView::fitZoom() const
{
    const QRect full = QRect(QPoint(0, 0), m_area->size()) & m_window.centralWidget()->rect();
    const QSize picture = m_source ? m_source->size() : QSize(1, 1);
    const qreal ratio = devicePixelRatio();
    const double fit = std::min(std::floor(full.width() * ratio + 1e-6) / picture.width(),
                                std::floor(full.height() * ratio + 1e-6) / picture.height())
                       / ratio;
    return fit >= 1 ? std::min(std::floor(fit), maximumZoom) : fit;
}

double PictureView::minimumZoom() const
{
    return std::min(1.0, fitZoom());
}

// 3200 %, or less for a picture so long that, zoomed, it would pass the
// range of the toolkit's coordinates.
double PictureView::largestZoom() const
{
    const QSize picture = m_source ? m_source->size() : QSize(1, 1);
    const double longest = std::max(picture.width(), picture.height()) * devicePixelRatio();
    return std::min(maximumZoom, std::numeric_limits<int>::max() / 2 / longest);
}

void PictureView::scrollBy(int dx, int dy)
{
    m_horizontal->setValue(m_horizontal->value() + dx);
    m_vertical->setValue(m_vertical->value() + dy);
}
