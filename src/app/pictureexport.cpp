/*
 * Writes the current bitmap to a PNG file or puts it on the clipboard, through two menu commands.
 * Both stay disabled until a PictureOpenedEvent reaches the window; the event filter then records
 * its path, the only state the two commands share. Each command goes back to the file at that path
 * instead of using the pixels on screen, so its result does not depend on how the picture is
 * displayed. A copy that is too large can turn into an export.
 */
#include "pictureexport.h"

#include "filemenu.h"
#include "mainwindow.h"
#include "pictureopenedevent.h"
#include "picturesource.h"
#include "pngexport.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <numeric>

PictureExport *PictureExport::install(MainWindow &window)
{
    // The window is the new object's QObject parent and deletes it, so callers need not keep the
    // pointer.
    return new PictureExport(window);
}

PictureExport::PictureExport(MainWindow &window) :
    QObject(&window),
    m_window(window)
{
    m_export = new QAction(tr("Exporter en PNG…"), &m_window);
    m_export->setObjectName("actionExporter");
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_export->setEnabled(false);
    connect(m_export, &QAction::triggered, this, &PictureExport::exportPicture);
    addFileMenuGroup(m_window, {m_export});

    m_copy = new QAction(tr("Copier l'image"), &m_window);
    m_copy->setObjectName("actionCopierImage");
    m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_copy->setEnabled(false);
    connect(m_copy, &QAction::triggered, this, &PictureExport::copyPicture);
    // The edit menu, right after the file menu.
    auto *edit = new QMenu(tr("&Édition"), &m_window);
    edit->setObjectName("menu_Edition");
    edit->addAction(m_copy);
    QMenuBar *bar = m_window.menuBar();
    const QList<QAction *> menus = bar->actions();
    const int fileAt = int(menus.indexOf(m_window.findChild<QMenu *>("menu_Fichier")->menuAction()));
    // A null action makes insertMenu() append, which covers a file menu that is last in the bar.
    bar->insertMenu(fileAt + 1 < menus.size() ? menus.at(fileAt + 1) : nullptr, edit);

    m_window.installEventFilter(this);
}

// Returns false even for the event it uses, so that the window and its other filters still receive
// it.
bool PictureExport::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == PictureOpenedEvent::type()) {
        m_path = static_cast<PictureOpenedEvent *>(event)->path();
        m_export->setEnabled(true);
        m_copy->setEnabled(true);
    }
    return false;
}

void PictureExport::exportPicture()
{
    // Only the last suffix is replaced in the proposed name: "scan.v2.bmp" gives "scan.v2.png", in
    // the same folder.
    const QFileInfo shown(m_path);
    QString target = QFileDialog::getSaveFileName(&m_window, tr("Exporter en PNG"),
                                                  shown.dir().filePath(shown.completeBaseName() + ".png"),
                                                  tr("Images PNG (*.png)"));
    if (target.isEmpty())
        return;
    if (QFileInfo(target).suffix().isEmpty())
        target += ".png";

    QProgressDialog progress(tr("Exportation de %1 en PNG…").arg(shown.fileName()), tr("Annuler"), 0, 1000,
                             &m_window);
    progress.setWindowTitle(tr("Exporter en PNG"));
    // Keeps the user from working in the main window while setValue() handles events in the middle
    // of write().
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    PngExport pngExport(m_path);
    // A modal progress dialog handles the events at each value it is given.
    const PngExport::Result result = pngExport.write(target, [&progress](qint64 done, qint64 total) {
        // Progress is scaled to thousandths in 64 bits before narrowing, so byte or row counts
        // beyond int still fit: 1 of 4 gives 250.
        progress.setValue(int(done * 1000 / total));
        return !progress.wasCanceled();
    });
    progress.reset();
    // A result that is neither Failed nor Written ends without a message.
    if (result == PngExport::Result::Failed) {
        QMessageBox::warning(&m_window, tr("Exporter en PNG"),
                             tr("L'image n'a pas été exportée. %1 : %2")
                                 .arg(QDir::toNativeSeparators(pngExport.failedFile()), pngExport.errorString()));
    } else if (result == PngExport::Result::Written && pngExport.hadUndefinedPixels()) {
        QMessageBox::information(&m_window, tr("Exporter en PNG"), PngExport::undefinedNote());
    }
}

void PictureExport::copyPicture()
{
    // Size and modification time are read from the disk now, not taken from the event that
    // announced the picture.
    const QFileInfo info(m_path);
    PictureSource source;
    QString error;
    if (!source.open(m_path, info.size(), info.lastModified(), &error)) {
        QMessageBox::warning(&m_window, tr("Copier l'image"), tr("L'image n'a pas été copiée : %1").arg(error));
        return;
    }
    const QSize size = source.size();
    // Widened before multiplying, as the product can exceed an int. 16384 × 16384 is exactly the
    // limit and is still copied; one more column brings up the question.
    if (qint64(size.width()) * size.height() > clipboardPixelLimit) {
        QMessageBox question(QMessageBox::Question, tr("Copier l'image"),
                             tr("L'image a %1 × %2 pixels : au-delà de 256 mégapixels, elle est trop grande pour "
                                "le presse-papiers. Vous pouvez l'exporter en PNG.")
                                 .arg(size.width())
                                 .arg(size.height()),
                             QMessageBox::Cancel, &m_window);
        QPushButton *exportButton = question.addButton(tr("Exporter en PNG…"), QMessageBox::AcceptRole);
        question.setDefaultButton(exportButton);
        question.exec();
        if (question.clickedButton() == exportButton)
            exportPicture();
        return;
    }
    // Takes every column and row once, for a full-size picture. The indices must ascend, since
    // BitmapDecoder finds rows and columns by binary search.
    SampleGrid grid;
    grid.columns.resize(size.width());
    std::iota(grid.columns.begin(), grid.columns.end(), 0);
    grid.rows.resize(size.height());
    std::iota(grid.rows.begin(), grid.rows.end(), 0);
    const QImage picture = source.read(grid, [] { return false; }, &error).colours;
    if (picture.isNull()) {
        QMessageBox::warning(&m_window, tr("Copier l'image"), tr("L'image n'a pas été copiée : %1").arg(error));
        return;
    }
    QGuiApplication::clipboard()->setImage(picture);
}
