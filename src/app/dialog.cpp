/*
 * Puts the caller's three texts into the labels of a form; despite its name, getTexte() returns
 * nothing.
 */
#include "dialog.h"
#include "ui_dialog.h"

Dialog::Dialog(QWidget *parent) :
    QDialog(parent),
    ui(new Ui::Dialog)
{
    ui->setupUi(this);
}

Dialog::~Dialog()
{
    delete ui;
}

void Dialog::getTexte(QString l, QString h, QString t)
{
    ui->largeurLbl->setText(l);
    ui->hauteurLbl->setText(h);
    ui->tailleLbl->setText(t);
}
