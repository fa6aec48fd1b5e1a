/*
 * Keeps the bytes in a dock, the pixel in the picture and the field in the inspector in step. An
 * event filter on the window notes each picture opened and marks the pane stale; load() then
 * builds a ByteMap from the file, at once if the pane is visible, otherwise when it next shows.
 * Pixels hovered or clicked and bytes chosen are looked up in that map, and the result goes
 * through select() to the byte view, label and swatch. m_pinned decides whether hovering may
 * replace the selection; a null m_map means there is nothing to look up.
 */
#include "bytepane.h"

#include "byteview.h"
#include "inspector.h"
#include "mainwindow.h"
#include "pictureopenedevent.h"
#include "pictureview.h"
#include "regularfile.h"
#include "reportreader.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QVBoxLayout>

namespace {

const char shownKey[] = "bytePane/shown";
const char decimalKey[] = "bytePane/decimalOffsets";

// As RecentFiles keeps its list: under the application's name twice, in
// the format set as default.
QSettings settings()
{
    const QString name = QCoreApplication::applicationName();
    return QSettings(QSettings::defaultFormat(), QSettings::UserScope, name, name);
}

} // namespace

BytePane *BytePane::install(MainWindow &window, PictureView &view, Inspector &inspector)
{
    return new BytePane(window, view, inspector);
}

BytePane::BytePane(MainWindow &window, PictureView &view, Inspector &inspector) :
    QObject(&window),
    m_window(window),
    m_view(view),
    m_inspector(inspector),
    m_dock(new QDockWidget(tr("Octets"), &window)),
    m_bytes(new ByteView),
    m_label(new QLabel),
    m_swatch(new QLabel),
    m_decimal(new QCheckBox(tr("Positions en décimal")))
{
    m_dock->setObjectName("octetsDock");
    m_bytes->setObjectName("octetsView");
    m_label->setObjectName("octetsLbl");
    m_swatch->setObjectName("octetsSwatch");
    m_decimal->setObjectName("octetsDecimal");
    m_bytes->setAccessibleName(tr("Octets du fichier"));
    m_bytes->setAccessibleDescription(
        tr("Les octets du fichier, 16 par ligne, teintés selon la partie du fichier où ils se trouvent"));
    m_label->setAccessibleName(tr("Octets choisis"));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_swatch->hide();

    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_decimal);
    layout->addWidget(m_bytes, 1);
    auto *selection = new QHBoxLayout;
    selection->addWidget(m_swatch);
    selection->addWidget(m_label, 1);
    layout->addLayout(selection);
    m_dock->setWidget(pane);
    m_window.addDockWidget(Qt::RightDockWidgetArea, m_dock);

    // The box is set before its signal is connected, so restoring the setting does not write it
    // back.
    const bool decimal = settings().value(decimalKey, false).toBool();
    m_decimal->setChecked(decimal);
    m_bytes->setDecimalOffsets(decimal);
    connect(m_decimal, &QCheckBox::toggled, this, [this](bool checked) {
        m_bytes->setDecimalOffsets(checked);
        settings().setValue(decimalKey, checked);
    });
    connect(m_bytes, &ByteView::byteClicked, this, &BytePane::byteChosen);
    connect(&m_view, &PictureView::pixelHovered, this, &BytePane::hovered);
    connect(&m_view, &PictureView::pixelClicked, this, &BytePane::clicked);
    // hovered() declines while the view is reading a stream; once the view is ready, the last
    // hovered pixel is tried again.
    connect(&m_view, &PictureView::viewReady, this, [this] {
        if (m_hovered.x() >= 0 && m_map && m_map->hasStream())
            hovered(m_hovered.x(), m_hovered.y());
    });
    // A file opened while the pane was hidden is read only now, when the pane shows.
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && m_stale)
            load();
    });

    addActions();
    m_dock->setVisible(settings().value(shownKey, false).toBool());
    m_dock->installEventFilter(this);
    m_window.installEventFilter(this);
}

// "Octets" and "Aller à l'octet…" at the end of the "Affichage" menu.
void BytePane::addActions()
{
    auto *menu = m_window.findChild<QMenu *>("menu_Affichage");
    QAction *toggle = m_dock->toggleViewAction();
    toggle->setObjectName("actionOctets");
    toggle->setText(tr("&Octets"));
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    // triggered() comes from the user's choice, not from code that shows or hides the dock, so
    // only a deliberate change is saved here.
    connect(toggle, &QAction::triggered, this, [](bool checked) { settings().setValue(shownKey, checked); });

    m_goTo = new QAction(tr("Aller à l'&octet…"), &m_window);
    m_goTo->setObjectName("actionAllerOctet");
    m_goTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    m_goTo->setEnabled(false);
    connect(m_goTo, &QAction::triggered, this, &BytePane::goToByte);

    menu->addSeparator();
    menu->addAction(toggle);
    menu->addAction(m_goTo);
}

// Returns false in every case, so the dock and the window still handle their events; this filter
// only listens.
bool BytePane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dock) {
        // The pane's own close button.
        if (event->type() == QEvent::Close)
            settings().setValue(shownKey, false);
        return false;
    }
    // As the window closes, for a pane that "Aller à l'octet…" showed.
    if (event->type() == QEvent::Close)
        settings().setValue(shownKey, isShown());
    if (event->type() == PictureOpenedEvent::type()) {
        const QString path = static_cast<PictureOpenedEvent *>(event)->path();
        // A reload of the same path keeps the pin, so that load() can look the pinned pixel up
        // again; another file drops it.
        if (path != m_path) {
            m_pinned = false;
            m_pinnedPixel = QPoint(-1, -1);
        }
        m_hovered = QPoint(-1, -1);
        m_path = path;
        m_goTo->setEnabled(true);
        m_stale = true;
        if (isShown())
            load();
    }
    return false;
}

bool BytePane::isShown() const
{
    return m_dock->isVisible();
}

// Reads what the file's headers say. The same file again, reloaded, keeps
// the part of it shown and, as far as it still holds, the selection.
void BytePane::load()
{
    m_stale = false;
    // Taken before the byte view gets its new content, to be restored at the end.
    const qint64 top = m_bytes->topOffset();
    const qint64 selected = m_bytes->selectionFirst();
    const bool same = m_map && m_mapped == m_path;
    // With the map reset first, a file that cannot be opened leaves m_map null, and hovering,
    // clicking and choosing a byte do nothing until a later load succeeds. Otherwise the file
    // stays open, since each lookup is handed it.
    m_file.close();
    m_map.reset();
    m_mapped = m_path;

    QString error;
    if (!RegularFile::open(m_file, m_path, &error)) {
        m_bytes->clear();
        m_label->setText(error);
        m_swatch->hide();
        return;
    }
    // A picture that is no bitmap (a PNG named .bmp) shows its bytes untinted.
    HeaderReport report;
    std::optional<BitmapFormat> format;
    if (ReportReader::read(m_file, &report, &error)) {
        BitmapFormat read;
        // The report may have moved the file position, so the format is read from the start again.
        if (m_file.seek(0) && BitmapFormat::read(m_file, &read) == BitmapFormat::Status::Read)
            format = read;
    } else {
        report = HeaderReport();
        report.fileSize = m_file.size();
    }
    m_map = std::make_shared<const ByteMap>(report, format);
    m_bytes->setFile(m_path, m_map);
    // Unlike clear(), an empty text set again leaves the pane's layout be.
    m_label->setText(QString());
    m_swatch->hide();
    if (!same)
        return;
    // Scrolled both before and after the selection is set, so the part shown ends where it was
    // even if selecting moves it.
    m_bytes->scrollToOffset(top);
    // A pinned pixel is looked up by its coordinates, as its bytes may lie elsewhere in the
    // changed file; a byte selection is found again by its first offset.
    if (m_pinnedPixel.x() >= 0)
        select(m_map->ofPixel(m_file, m_pinnedPixel.x(), m_pinnedPixel.y(), m_view.streamIndex()));
    else if (selected >= 0)
        select(m_map->ofByte(m_file, selected, m_view.streamIndex()));
    m_bytes->scrollToOffset(top);
}

// In a stream, not while the view reads it: the lookup would decode, here,
// what the view has yet to note.
void BytePane::hovered(qint64 x, qint64 y)
{
    // Noted before the checks, so that viewReady can repeat a hover that was turned away here.
    m_hovered = QPoint(int(x), int(y));
    if (!isShown() || m_pinned || !m_map || (m_map->hasStream() && m_view.isBusy()))
        return;
    select(m_map->ofPixel(m_file, x, y, m_view.streamIndex()));
}

// A click pins the pixel's selection; a click on the pinned pixel lets the
// cursor choose again.
void BytePane::clicked(qint64 x, qint64 y)
{
    if (!isShown() || !m_map)
        return;
    // For example, clicking (3, 5) pins it and clicking (3, 5) again frees it, while clicking (4,
    // 5) instead moves the pin there.
    if (m_pinned && m_pinnedPixel == QPoint(int(x), int(y))) {
        m_pinned = false;
        m_pinnedPixel = QPoint(-1, -1);
        m_view.markPixel(-1, -1);
        return;
    }
    m_pinned = true;
    m_pinnedPixel = QPoint(int(x), int(y));
    select(m_map->ofPixel(m_file, x, y, m_view.streamIndex()));
    m_view.markPixel(x, y);
}

void BytePane::byteChosen(qint64 offset)
{
    if (!m_map)
        return;
    const ByteMap::Selection selection = m_map->ofByte(m_file, offset, m_view.streamIndex());
    m_pinned = true;
    // No pixel of the picture has these coordinates, so the next click on one pins it rather than
    // releasing the selection.
    m_pinnedPixel = QPoint(-1, -1);
    select(selection);
    m_view.markPixel(selection.x, selection.y);
    if (selection.field >= 0)
        m_inspector.selectField(selection.field);
}

void BytePane::goToByte()
{
    // Showing the dock can itself run load() through visibilityChanged; m_stale is tested again so
    // that the file is read once either way.
    if (m_stale || !m_map) {
        m_dock->show();
        if (m_stale)
            load();
    }
    if (!m_map)
        return;
    bool accepted = false;
    const QString text = QInputDialog::getText(&m_window, tr("Aller à l'octet"),
                                               tr("Position de l'octet (décimale, ou hexadécimale après 0x) :"),
                                               QLineEdit::Normal, QString(), &accepted)
                             .trimmed();
    if (!accepted)
        return;
    bool number = false;
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // "0x1F" loses its prefix and reads as 31; plain "31" gives the same offset. Text that is no
    // number, or one too large for 64 bits, leaves number false.
    const qint64 offset = hex ? text.mid(2).toLongLong(&number, 16) : text.toLongLong(&number, 10);
    const qint64 size = m_map->fileSize();
    if (!number || offset < 0) {
        QMessageBox::warning(&m_window, tr("Aller à l'octet"),
                             tr("« %1 » n'est pas une position d'octet : écrivez un nombre décimal, ou "
                                "hexadécimal après 0x.")
                                 .arg(text));
        return;
    }
    // Offsets count from 0: in a file of 100 bytes, 99 is the last accepted and 100 is refused.
    if (offset >= size) {
        QMessageBox::warning(&m_window, tr("Aller à l'octet"),
                             size > 0 ? tr("L'octet %1 est au-delà de la fin du fichier, qui compte %2 octets "
                                           "(le dernier est l'octet %3).")
                                            .arg(offset)
                                            .arg(size)
                                            .arg(size - 1)
                                      : tr("L'octet %1 est au-delà de la fin du fichier, qui est vide.").arg(offset));
        return;
    }
    m_dock->show();
    byteChosen(offset);
}

void BytePane::select(const ByteMap::Selection &selection)
{
    m_bytes->setSelection(selection.first, selection.last);
    m_label->setText(selection.text);
    // Only a palette entry has a colour to show; a negative index hides the swatch.
    if (selection.paletteIndex >= 0) {
        QPixmap swatch(m_label->fontMetrics().height(), m_label->fontMetrics().height());
        // The top byte is set to full opacity: 0x00102030 gives 0xFF102030.
        swatch.fill(QColor(selection.colour | 0xFF000000u));
        m_swatch->setPixmap(swatch);
        m_swatch->show();
    } else {
        m_swatch->hide();
    }
}
