#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "headercheck.h"
#include "pictureopenedevent.h"
#include "picturereader.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Size of the OS/2 1.x information header, whose width and height are 16-bit.
const int tailleEnteteOs2 = 12;

} // namespace

MainWindow::MainWindow(QWidget *parent) :
    QMainWindow(parent),
    ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    largeurBMP = new QLabel();
    hauteurBMP = new QLabel();
    tailleBMP = new QLabel();
    ui->statusBar->addWidget(largeurBMP, 1);
    ui->statusBar->addWidget(hauteurBMP, 2);
    ui->statusBar->addWidget(tailleBMP, 3);

    writeSizes(0, 0, 0);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::on_actionQuitter_triggered()
{
    close();
}

void MainWindow::on_actionOuvrir_triggered()
{
    const QString nomFichierBmp = QFileDialog::getOpenFileName(this, "Ouvrir une image", QString(),
                                                               "Images (*.bmp)");
    if (!nomFichierBmp.isEmpty())
        loadFile(nomFichierBmp);
}

// Shows the header values and the picture of the named file, both read from
// one open of the file. A header that cannot be read is reported and changes
// nothing on screen.
bool MainWindow::loadFile(const QString &nomFichierBmp)
{
    QFile fichierBmp;
    QString erreur;
    if (!ouvrirFichier(nomFichierBmp, &erreur, &fichierBmp)) {
        HeaderCheck::warn(this, nomFichierBmp, erreur);
        return false;
    }
    afficherDonneesBmp();

    // A picture that must be decoded whole can take seconds, during which the
    // window cannot answer.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    PictureReader lecteur(fichierBmp, ui->formLayoutWidget->size());
    QImage image = lecteur.read();
    QGuiApplication::restoreOverrideCursor();

    if (image.isNull()) {
        // The reason may be wider than the image area, which clips it.
        ui->imageBMP->setWordWrap(true);
        ui->imageBMP->setText(lecteur.errorString());
    } else {
        // A word-wrapping label takes the height its text would need, none
        // for a picture.
        ui->imageBMP->setWordWrap(false);
        ui->imageBMP->setPixmap(QPixmap::fromImage(std::move(image)));
    }
    PictureOpenedEvent opened(nomFichierBmp, fichierBmp.size(),
                              fichierBmp.fileTime(QFileDevice::FileModificationTime), lecteur.wholePicture());
    QCoreApplication::sendEvent(this, &opened);
    return true;
}

// Reads the first bytes of the file into enteteBmp. Only a successful read
// replaces the header, and it replaces all of it: bytes past the end of a
// short file are zero, never left over from an earlier file. The file stays
// open in `fichierOuvert` when one is given, for reading the picture.
bool MainWindow::ouvrirFichier(QString fichier, QString *erreur, QFile *fichierOuvert)
{
    auto echec = [erreur](const QString &raison) {
        if (erreur)
            *erreur = raison;
        return false;
    };

    QFile fichierLocal;
    QFile &fichierBmp = fichierOuvert ? *fichierOuvert : fichierLocal;
    QString raison;
    unsigned char entete[sizeof enteteBmp] = {};
    if (!HeaderCheck::read(fichierBmp, fichier, entete, sizeof entete, &raison))
        return echec(raison);

    std::copy(std::begin(entete), std::end(entete), std::begin(enteteBmp));
    return true;
}

void MainWindow::afficherDonneesBmp()
{
    taille = rendValeur(2);
    if (rendValeur(14) == tailleEnteteOs2) {
        largeur = qFromLittleEndian<quint16>(enteteBmp + 18);
        hauteur = qFromLittleEndian<quint16>(enteteBmp + 20);
    } else {
        largeur = rendValeur(18);
        hauteur = rendValeur(22);
    }
    writeSizes(largeur, hauteur, taille);
}

int MainWindow::rendValeur(int debut)
{
    if (debut < 0 || debut > int(sizeof enteteBmp) - 4)
        return 0;
    return qFromLittleEndian<qint32>(enteteBmp + debut);
}

void MainWindow::writeSizes(int l, int h, int t)
{
    largeurBMP->setText("Largeur=" + QString::number(l) + " pixels");
    hauteurBMP->setText("Hauteur=" + QString::number(h) + " pixels");
    // The size field is unsigned: sizes of 2 GiB and more arrive as negative ints.
    tailleBMP->setText("Taille=" + QString::number(static_cast<quint32>(t)) + " octets");
}
