#ifndef FILEDROP_H
#define FILEDROP_H

#include <QObject>

class MainWindow;
QT_BEGIN_NAMESPACE
class QDropEvent;
QT_END_NAMESPACE

// Opens a local file dropped onto the window, as the open command does once
// its file dialog has given a name. Any other drop (several files, a remote
// URL, text) is refused as it enters, so the cursor shows no drop there.
class FileDrop : public QObject
{
    Q_OBJECT

public:
    // Makes the window accept drops and watches them, for as long as the window lives.
    static void install(MainWindow &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FileDrop(MainWindow &window);

    // The dropped file's path, or an empty string when the drop is refused.
    static QString droppedFile(const QDropEvent &event);

    MainWindow &m_window;
};

#endif // FILEDROP_H
