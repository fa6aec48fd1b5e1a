#include "filedrop.h"

#include "mainwindow.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

FileDrop::FileDrop(MainWindow &window) :
    QObject(&window),
    m_window(window)
{
}

void FileDrop::install(MainWindow &window)
{
    auto *drop = new FileDrop(window);
    window.setAcceptDrops(true);
    window.installEventFilter(drop);
}

QString FileDrop::droppedFile(const QDropEvent &event)
{
    // Viewing a file is a copy: accepting a move would let the file manager
    // delete the file once it is dropped.
    if (!(event.possibleActions() & Qt::CopyAction))
        return {};
    const QList<QUrl> urls = event.mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

// Watches the window alone, as install() set it up.
bool FileDrop::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString file = droppedFile(*drop);
        if (file.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The file manager waits for the drop to end: a warning must not hold
        // it, so the file opens once the drop is over.
        if (event->type() == QEvent::Drop) {
            MainWindow *window = &m_window;
            QMetaObject::invokeMethod(window, [window, file] { window->loadFile(file); },
                                      Qt::QueuedConnection);
        }
        return true;
    }
    default:
        return false;
    }
}
