#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

QT_BEGIN_NAMESPACE
class QFile;
class QLabel;
namespace Ui { class MainWindow; }
QT_END_NAMESPACE

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow();

    // Width and height are signed (a top-down bitmap has a negative height);
    // taille holds the 32 bits of the unsigned size field.
    int largeur = 0, hauteur = 0, taille = 0;

    bool loadFile(const QString &nomFichierBmp);
    bool ouvrirFichier(QString fichier, QString *erreur = nullptr, QFile *fichierOuvert = nullptr);
    void afficherDonneesBmp();
    int rendValeur(int debut);

public slots:
    void on_actionQuitter_triggered();
    void on_actionOuvrir_triggered();

private:
    Ui::MainWindow *ui;
    unsigned char enteteBmp[54] = {};
    QLabel *largeurBMP;
    QLabel *hauteurBMP;
    QLabel *tailleBMP;

    void writeSizes(int l, int h, int t);
};

#endif // MAINWINDOW_H
