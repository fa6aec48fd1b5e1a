#ifndef BYTEPANE_H
#define BYTEPANE_H

#include "bytemap.h"

#include <QFile>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class ByteView;
class Inspector;
class MainWindow;
class PictureView;
QT_BEGIN_NAMESPACE
class QAction;
class QCheckBox;
class QDockWidget;
class QLabel;
QT_END_NAMESPACE

// "Affichage > Octets": the bytes of the window's file in a pane docked
// beside the picture, joined both ways to the picture and the inspector.
// The pixel under the cursor selects its bytes (a click on the picture
// keeps that selection while the cursor goes to the pane); a byte clicked,
// or one asked for by "Aller à l'octet…", names its field, palette entry
// or pixel, frames that pixel and selects the field in the inspector.
// Whether the pane is shown, and how offsets are written, are kept
// between runs.
class BytePane : public QObject
{
    Q_OBJECT

public:
    // Adds the pane and its commands to the window, once the view and the
    // inspector are installed, for as long as the window lives.
    static BytePane *install(MainWindow &window, PictureView &view, Inspector &inspector);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BytePane(MainWindow &window, PictureView &view, Inspector &inspector);

    void addActions();
    void load();
    void hovered(qint64 x, qint64 y);
    void clicked(qint64 x, qint64 y);
    void byteChosen(qint64 offset);
    void goToByte();
    void select(const ByteMap::Selection &selection);
    bool isShown() const;

    MainWindow &m_window;
    PictureView &m_view;
    Inspector &m_inspector;
    QDockWidget *m_dock;
    ByteView *m_bytes;
    QLabel *m_label;
    QLabel *m_swatch;
    QCheckBox *m_decimal;
    QAction *m_goTo = nullptr;

    // The file the window shows, and whether the pane has yet to read it.
    QString m_path;
    bool m_stale = false;
    QFile m_file;
    // The file that the map describes.
    QString m_mapped;
    std::shared_ptr<const ByteMap> m_map;
    // The pixel last under the cursor, looked up once the view has read
    // its part of a stream.
    QPoint m_hovered{-1, -1};
    // A selection that the cursor over the picture leaves as it is.
    bool m_pinned = false;
    QPoint m_pinnedPixel{-1, -1};
};

#endif // BYTEPANE_H
