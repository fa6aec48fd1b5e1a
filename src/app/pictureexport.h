#ifndef PICTUREEXPORT_H
#define PICTUREEXPORT_H

#include <QObject>
#include <QString>

class MainWindow;
QT_BEGIN_NAMESPACE
class QAction;
QT_END_NAMESPACE

// "Fichier > Exporter en PNG…" and "Édition > Copier l'image": the picture
// of the window's file handed to other programs, as a PNG file or on the
// clipboard, and following the window from file to file.
class PictureExport : public QObject
{
    Q_OBJECT

public:
    // Adds the commands to the window for as long as it lives.
    static PictureExport *install(MainWindow &window);

    // Pictures larger than this many pixels are not put on the clipboard,
    // which would hold them whole, decoded, in every program that pastes.
    static constexpr qint64 clipboardPixelLimit = qint64(256) << 20;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PictureExport(MainWindow &window);

    void exportPicture();
    void copyPicture();

    MainWindow &m_window;
    QAction *m_export = nullptr;
    QAction *m_copy = nullptr;
    QString m_path;
};

#endif // PICTUREEXPORT_H
