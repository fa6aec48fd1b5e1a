#ifndef WINDOWSUPPORT_H
#define WINDOWSUPPORT_H

#include "testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

// The texts of the status bar's labels, left to right.
inline QStringList statusTexts(const QWidget &window)
{
    const QStatusBar *bar = window.findChild<QStatusBar *>("statusBar");
    if (!bar)
        return {};
    QList<QLabel *> labels = bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    std::stable_sort(labels.begin(), labels.end(), [](const QLabel *a, const QLabel *b) {
        return a->x() < b->x();
    });
    QStringList texts;
    for (const QLabel *label : labels)
        texts << label->text();
    return texts;
}

// The picture a label shows; Qt 6 returns it by value only.
inline QPixmap shownPixmap(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap();
#else
    return label->pixmap(Qt::ReturnByValue);
#endif
}

// Answers the next modal dialog of type T from the event loop, so that a
// test can drive code that blocks in QDialog::exec(). It keeps watching for
// that dialog as long as it lives.
template <typename T>
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(T *)> answer)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            if (T *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
                m_timer.stop();
                m_answered = true;
                answer(dialog);
            }
        });
        m_timer.start();
    }

    bool answered() const { return m_answered; }

private:
    QTimer m_timer;
    bool m_answered = false;
};

#endif // WINDOWSUPPORT_H
