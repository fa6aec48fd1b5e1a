/*
 * Shows a header report as tabs of tables and forms above a list of anomalies. m_report is the
 * single source: showReport and showError replace it and call fill, which rebuilds each section
 * from it, while showStreamChecked refreshes the anomalies alone. Rows of the fields table and of
 * the anomaly list have the same indices as the report's vectors, which the selection code relies
 * on. Choosing an anomaly selects its field, and the table's selection signal then shows that
 * field's meaning below. The helpers at the top build cells, labels and names, and keep text from
 * the file from being read as markup.
 */
#include "inspectorwindow.h"

#include "bitdiagram.h"
#include "rangebar.h"
#include "reportformats.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// A light red behind what is wrong, a light yellow behind bytes nothing uses.
const QColor faultBackground(0xff, 0xd8, 0xd8);
// Both backgrounds are used by fillStructure, where a fault wins over a hole; fillAnomalies uses
// the red one for fields.
const QColor holeBackground(0xff, 0xf4, 0xc8);

// Returned without a parent: the layout or tab widget it is added to takes ownership. Single
// selection of whole rows is what lets showFieldMeaning take the row of the first selected item.
QTableWidget *table(const QStringList &headers, const char *name)
{
    auto *table = new QTableWidget(0, int(headers.size()));
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
    return table;
}

QString plainToolTip(const QString &text)
{
    // The paragraph tag makes Qt treat the text as rich text, which wraps long lines and shows the
    // escaped characters as they were. Empty text gives a null string, hence no tooltip at all.
    return text.isEmpty() ? QString() : "<p>" + text.toHtmlEscaped() + "</p>";
}

// Each cell's whole text is its tooltip too, for the cells that the
// table's width cuts.
void setRow(QTableWidget *table, int row, const QStringList &texts)
{
    for (int column = 0; column < texts.size(); ++column) {
        auto *item = new QTableWidgetItem(texts.at(column));
        item->setToolTip(plainToolTip(texts.at(column)));
        // The table owns the new item and deletes the one it replaces, along with its icon,
        // alignment and background. Callers must therefore set those after this call.
        table->setItem(row, column, item);
    }
}

void setRowBackground(QTableWidget *table, int row, const QBrush &brush)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        // A cell that was never given an item returns null and is skipped.
        if (QTableWidgetItem *item = table->item(row, column))
            item->setBackground(brush);
    }
}

QString hex(qint64 value)
{
    return "0x" + QString::number(value, 16).toUpper();
}

// A tooltip shows markup that it finds: text from the file is escaped.
QString offsetText(qint64 offset)
{
    // Offset 54 reads "54 (0x36)", so that it can be matched with the byte view in either base.
    return QString("%1 (%2)").arg(offset).arg(hex(offset));
}

QIcon swatch(const QColor &colour, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    // A one-pixel pen draws the far edges at x + width, so the frame needs size - 1 to stay inside
    // the pixmap.
    painter.drawRect(0, 0, size - 1, size - 1);
    return QIcon(pixmap);
}

QString channelName(HeaderReport::Mask::Channel channel)
{
    // There is no default case, so a compiler that warns about unhandled enumerators will point
    // here when a channel is added. The return after the switch covers values outside the
    // enumeration. InspectorWindow::tr gives these free functions the window's translation
    // context.
    switch (channel) {
    case HeaderReport::Mask::Channel::Red:
        return InspectorWindow::tr("Rouge");
    case HeaderReport::Mask::Channel::Green:
        return InspectorWindow::tr("Vert");
    case HeaderReport::Mask::Channel::Blue:
        return InspectorWindow::tr("Bleu");
    case HeaderReport::Mask::Channel::Alpha:
        return InspectorWindow::tr("Alpha");
    }
    return {};
}

QColor channelColour(HeaderReport::Mask::Channel channel)
{
    switch (channel) {
    case HeaderReport::Mask::Channel::Red:
        return QColor(0xd6, 0x27, 0x28);
    case HeaderReport::Mask::Channel::Green:
        return QColor(0x2c, 0xa0, 0x2c);
    case HeaderReport::Mask::Channel::Blue:
        return QColor(0x1f, 0x77, 0xb4);
    case HeaderReport::Mask::Channel::Alpha:
        return QColor(0x7f, 0x7f, 0x7f);
    }
    return Qt::gray;
}

QString colourSpaceName(HeaderReport::ColourSpace::Kind kind)
{
    using Kind = HeaderReport::ColourSpace::Kind;
    // Like channelName, this lists each kind with no default; a new kind needs its sentence here,
    // and perhaps its own rows in fillColourSpace.
    switch (kind) {
    case Kind::None:
        return InspectorWindow::tr("aucun : l'en-tête n'en déclare pas, les couleurs sont prises telles quelles");
    case Kind::Calibrated:
        return InspectorWindow::tr("calibré, par les valeurs ci-dessous");
    case Kind::Srgb:
        return InspectorWindow::tr("sRGB");
    case Kind::WindowsDefault:
        return InspectorWindow::tr("l'espace par défaut de Windows");
    case Kind::Embedded:
        return InspectorWindow::tr("profil ICC intégré au fichier");
    case Kind::Linked:
        return InspectorWindow::tr("profil ICC lié : un autre fichier");
    case Kind::Unknown:
        return InspectorWindow::tr("inconnu");
    }
    return {};
}

// A colour-space type by its four characters, as it is meant to be read.
QString typeCharacters(quint32 type)
{
    // Zero is the calibrated type and has no characters to show, so it is named outright.
    if (type == 0)
        return QStringLiteral("0 (LCS_CALIBRATED_RGB)");
    QString text;
    // Read from the high byte down: 0x73524742 gives 0x73, 0x52, 0x47, 0x42, shown as 'sRGB'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(type >> shift & 0xFF);
        // One unprintable byte is enough to show the whole value in hexadecimal. Bytes from 0x80
        // up are refused whether char is signed, and so negative, or unsigned, and so above 0x7E.
        if (c < 0x20 || c > 0x7E)
            return hex(type);
        text += QLatin1Char(c);
    }
    return "'" + text + "'";
}

QString intentName(quint32 intent)
{
    switch (intent) {
    case 1:
        return InspectorWindow::tr("saturation (LCS_GM_BUSINESS)");
    case 2:
        return InspectorWindow::tr("colorimétrie relative (LCS_GM_GRAPHICS)");
    case 4:
        return InspectorWindow::tr("perceptif (LCS_GM_IMAGES)");
    case 8:
        return InspectorWindow::tr("colorimétrie absolue (LCS_GM_ABS_COLORIMETRIC)");
    default:
        // Zero does not come here from the form: fillColourSpace leaves the row out when no intent
        // is given.
        return InspectorWindow::tr("inconnu (%1)").arg(intent);
    }
}

// What the file says, never read as markup: a profile's name or
// description could otherwise load images or links.
QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel *wrappedLabel(const QString &text)
{
    QLabel *label = plainLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The widgets are made without a parent and adopted further down by the tabs, layouts and
// splitter. The members that the slots use thus exist before the first signal is connected.
InspectorWindow::InspectorWindow(QWidget *parent) :
    QWidget(parent, Qt::Window),
    m_error(wrappedLabel(QString())),
    m_sections(new QTabWidget),
    m_ranges(table({tr("Position"), tr("Hexadécimal"), tr("Longueur"), tr("Présents"), tr("Partie"),
                    tr("Remarque")},
                   "ranges")),
    m_rangeBar(new RangeBar),
    m_fields(table({tr("Position"), tr("Octets"), tr("Champ"), tr("Nom usuel"), tr("Valeur"),
                    tr("Signification")},
                   "fields")),
    m_masks(new QScrollArea),
    m_paletteCounts(wrappedLabel(QString())),
    m_palette(new QListWidget),
    m_colourSpace(new QScrollArea),
    m_anomalies(new QListWidget),
    m_checking(new QLabel),
    m_fieldMeaning(wrappedLabel(QString()))
{
    // Closing the main window ends the program, even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_sections->setObjectName("sections");
    m_masks->setObjectName("masks");
    m_palette->setObjectName("palette");
    m_colourSpace->setObjectName("colourSpace");
    m_anomalies->setObjectName("anomalies");
    m_checking->setObjectName("checkingStream");
    m_error->setObjectName("error");
    m_fieldMeaning->setObjectName("fieldMeaning");
    m_error->hide();
    m_fieldMeaning->hide();
    // Replaces the mouse-only selection set by plainLabel, so that the meaning can also be reached
    // and selected from the keyboard.
    m_fieldMeaning->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_sections->setAccessibleName(tr("Sections du rapport"));
    m_ranges->setAccessibleName(tr("La structure du fichier"));
    m_ranges->setAccessibleDescription(tr("Les parties du fichier dans l'ordre, avec leur position et leur longueur"));
    m_rangeBar->setAccessibleName(tr("Barre des parties du fichier"));
    m_rangeBar->setAccessibleDescription(tr("Chaque partie aussi longue que sa part du fichier"));
    m_fields->setAccessibleName(tr("Les champs"));
    m_fields->setAccessibleDescription(tr("Chaque champ des en-têtes dans l'ordre du fichier, avec sa valeur et "
                                          "sa signification"));
    m_masks->setAccessibleName(tr("Les masques"));
    m_palette->setAccessibleName(tr("La palette"));
    m_colourSpace->setAccessibleName(tr("L'espace de couleur"));
    m_anomalies->setAccessibleName(tr("Les anomalies"));
    m_fieldMeaning->setAccessibleName(tr("Signification du champ choisi"));
    m_checking->setMinimumHeight(m_checking->fontMetrics().height());

    auto *structure = new QWidget;
    auto *structureLayout = new QVBoxLayout(structure);
    structureLayout->addWidget(m_rangeBar);
    structureLayout->addWidget(m_ranges);
    m_sections->addTab(structure, tr("La structure du fichier"));
    m_sections->addTab(m_fields, tr("Les champs"));
    m_masks->setWidgetResizable(true);
    m_sections->addTab(m_masks, tr("Les masques"));
    auto *palette = new QWidget;
    auto *paletteLayout = new QVBoxLayout(palette);
    paletteLayout->addWidget(m_paletteCounts);
    paletteLayout->addWidget(m_palette);
    m_palette->setViewMode(QListView::IconMode);
    m_palette->setIconSize(QSize(24, 24));
    m_palette->setGridSize(QSize(44, 44));
    m_palette->setUniformItemSizes(true);
    // Icon mode lets items be dragged about by default; static movement keeps the colours in index
    // order, and Adjust lays them out again when the list is resized.
    m_palette->setMovement(QListView::Static);
    m_palette->setResizeMode(QListView::Adjust);
    m_sections->addTab(palette, tr("La palette"));
    m_colourSpace->setWidgetResizable(true);
    m_sections->addTab(m_colourSpace, tr("L'espace de couleur"));

    auto *anomalies = new QWidget;
    auto *anomaliesLayout = new QVBoxLayout(anomalies);
    anomaliesLayout->setContentsMargins(0, 0, 0, 0);
    auto *anomaliesTitle = new QLabel(tr("Les anomalies"));
    QFont bold = anomaliesTitle->font();
    bold.setBold(true);
    anomaliesTitle->setFont(bold);
    anomaliesLayout->addWidget(anomaliesTitle);
    anomaliesLayout->addWidget(m_anomalies);
    anomaliesLayout->addWidget(m_checking);
    anomaliesLayout->addWidget(m_fieldMeaning);
    connect(m_fields, &QTableWidget::itemSelectionChanged, this, &InspectorWindow::showFieldMeaning);
    m_anomalies->setWordWrap(true);
    // This follows the current row, so moving through the list with the keyboard shows the fields
    // as well.
    connect(m_anomalies, &QListWidget::currentRowChanged, this, &InspectorWindow::showAnomalyField);
    // A click on the anomaly already chosen shows its field again.
    connect(m_anomalies, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { showAnomalyField(m_anomalies->row(item)); });

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName("splitter");
    splitter->addWidget(m_sections);
    splitter->addWidget(anomalies);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto *copyButton = new QPushButton(tr("Copier"));
    copyButton->setObjectName("copy");
    copyButton->setToolTip(tr("Met le rapport entier dans le presse-papiers, en texte"));
    connect(copyButton, &QPushButton::clicked, this, &InspectorWindow::copy);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(copyButton);

    // Added widgets become direct children of the window: the error label, the splitter and the
    // copy button. showReport and showError enable or disable exactly this level, and the splitter
    // passes its state on to what it holds.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_error);
    layout->addWidget(splitter);
    layout->addLayout(buttons);
    resize(960, 640);
}

void InspectorWindow::showReport(const HeaderReport &report)
{
    m_report = report;
    setWindowTitle(QFileInfo(report.fileName).fileName());
    m_error->hide();
    // Undoes what showError disabled, since the same window may show a readable file after an
    // unreadable one.
    for (QWidget *widget : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        widget->setEnabled(true);
    fill();
}

void InspectorWindow::showStreamChecked(const HeaderReport &report)
{
    // Only the anomalies are drawn again, so the new report must have the same fields, ranges and
    // palette as the one shown; otherwise the tabs and the copied text would disagree.
    m_report = report;
    fillAnomalies();
}

void InspectorWindow::setCheckingStream(bool checking)
{
    // The line keeps its room, so that the list does not jump when it ends.
    m_checking->setText(checking ? tr("Lecture des pixels en cours…") : QString());
}

void InspectorWindow::showError(const QString &path, const QString &reason)
{
    m_report = HeaderReport();
    setWindowTitle(QFileInfo(path).fileName());
    m_error->setText(tr("Impossible de lire les en-têtes de ce fichier : %1").arg(reason));
    m_error->show();
    // Filling from an empty report wipes the previous file's contents out of each section.
    fill();
    // Must follow fill, which adds the "no anomaly" line for an empty list; that would be a false
    // statement about a file that could not be read.
    m_anomalies->clear();
    for (QWidget *widget : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget != m_error)
            widget->setEnabled(false);
    }
}

void InspectorWindow::copy()
{
    // The text is built from the stored report, not from the widgets, so it does not depend on the
    // tab shown or on cut cells.
    QGuiApplication::clipboard()->setText(reportText(m_report));
}

void InspectorWindow::showAnomalyField(int row)
{
    // The row is -1 when nothing is current, and the "no anomaly" line is row 0 of an empty
    // vector; both stop here.
    if (row < 0 || row >= m_report.anomalies.size())
        return;
    selectField(m_report.anomalies.at(row).field);
}

void InspectorWindow::selectField(int field)
{
    // An anomaly tied to no field carries a negative index, and then the current tab stays as it
    // is.
    if (field < 0 || field >= m_fields->rowCount())
        return;
    m_sections->setCurrentWidget(m_fields);
    // A change of selection here triggers showFieldMeaning through the table's signal, so the
    // meaning needs no call of its own.
    m_fields->selectRow(field);
    m_fields->scrollToItem(m_fields->item(field, 0), QAbstractItemView::PositionAtCenter);
}

// The meaning of the field chosen, whole, however narrow its column.
void InspectorWindow::showFieldMeaning()
{
    const QList<QTableWidgetItem *> selected = m_fields->selectedItems();
    const int row = selected.isEmpty() ? -1 : selected.first()->row();
    if (row < 0 || row >= m_report.fields.size()) {
        m_fieldMeaning->hide();
        return;
    }
    const HeaderReport::Field &field = m_report.fields.at(row);
    // The three texts go through one arg call, which replaces them in a single pass. Chained calls
    // would also replace a "%1" found inside a text already inserted.
    m_fieldMeaning->setText(tr("%1 (%2) : %3").arg(field.conventionalName, field.name, field.meaning));
    m_fieldMeaning->show();
}

void InspectorWindow::fill()
{
    // fillFields has to run before fillAnomalies, which sizes its marks by the table's rows and
    // colours the items that fillFields has just created.
    fillStructure();
    fillFields();
    fillMasks();
    fillPalette();
    fillColourSpace();
    fillAnomalies();
}

void InspectorWindow::fillStructure()
{
    using Kind = HeaderReport::Range::Kind;
    m_rangeBar->setRanges(m_report.ranges, m_report.fileSize);
    m_ranges->setRowCount(int(m_report.ranges.size()));
    for (int row = 0; row < m_report.ranges.size(); ++row) {
        const HeaderReport::Range &range = m_report.ranges.at(row);
        QStringList remarks;
        if (range.overlaps)
            remarks << tr("chevauche la partie précédente");
        // A part wholly outside the file gets this remark instead of a byte count. One of 20 bytes
        // with 10 present is said to pass the end by 10, and an empty part gets neither.
        if (range.present == 0 && range.length > 0)
            remarks << tr("hors du fichier");
        else if (range.present < range.length)
            remarks << tr("passe la fin du fichier de %1 octets").arg(range.length - range.present);
        if (range.kind == Kind::Gap)
            remarks << tr("trou : octets que rien n'utilise");
        setRow(m_ranges, row,
               {QString::number(range.offset), hex(range.offset), QString::number(range.length),
                QString::number(range.present), range.name, remarks.join(tr(" ; "))});
        // Column 4 is the part's name; its swatch uses the colour that the byte view tints the
        // same part with.
        m_ranges->item(row, 4)->setIcon(swatch(RangeBar::colour(range.kind), 12));
        for (int column : {0, 1, 2, 3})
            m_ranges->item(row, column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A gap that also overlaps or passes the end of the file is painted as a fault, the more
        // serious of the two.
        if (range.overlaps || range.present < range.length)
            setRowBackground(m_ranges, row, faultBackground);
        else if (range.kind == Kind::Gap)
            setRowBackground(m_ranges, row, holeBackground);
    }
    m_ranges->resizeColumnsToContents();
}

void InspectorWindow::fillFields()
{
    m_fields->setRowCount(int(m_report.fields.size()));
    for (int row = 0; row < m_report.fields.size(); ++row) {
        const HeaderReport::Field &field = m_report.fields.at(row);
        QString bytes = QString::fromLatin1(field.raw.toHex(' ').toUpper());
        // Fewer raw bytes than the field's size means the file ended inside the field, so the
        // bytes shown are followed by a note.
        if (field.raw.size() < field.size)
            bytes += tr(" (le fichier s'arrête là)");
        setRow(m_fields, row,
               {offsetText(field.offset), bytes, field.name, field.conventionalName, field.shownValue,
                field.meaning});
    }
    m_fields->resizeColumnsToContents();
}

void InspectorWindow::fillMasks()
{
    // A new page is built for each report. QScrollArea::setWidget at the end deletes the previous
    // page with its labels and diagrams, so no pointer to them may be kept.
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    const QStringList headers = {tr("Canal"), tr("Masque"), tr("Bits 31 à 0"), tr("Largeur"),
                                 tr("Position"), tr("Remarque")};
    if (m_report.masks.isEmpty()) {
        grid->addWidget(wrappedLabel(tr("Aucun masque : seuls les pixels de 16 et 32 bits en ont.")), 0, 0);
    } else {
        for (int column = 0; column < headers.size(); ++column)
            grid->addWidget(new QLabel("<b>" + headers.at(column) + "</b>"), 0, column);
    }
    for (int i = 0; i < m_report.masks.size(); ++i) {
        const HeaderReport::Mask &mask = m_report.masks.at(i);
        // Row 0 holds the headers, so mask i goes on row i + 1.
        const int row = i + 1;
        QStringList remarks;
        if (mask.mask == 0)
            remarks << tr("vide");
        if (mask.overlaps)
            remarks << tr("recouvre un autre masque");
        if (mask.gaps)
            remarks << tr("a des trous");
        if (mask.pastDepth)
            remarks << tr("dépasse les %1 bits du pixel").arg(m_report.bitsPerPixel);
        grid->addWidget(new QLabel(channelName(mask.channel)), row, 0);
        // Padded to eight digits, as in 0x00FF0000. Only the digits are put in upper case, before
        // the prefix is joined, so the "x" stays small.
        grid->addWidget(new QLabel("0x" + QString("%1").arg(mask.mask, 8, 16, QLatin1Char('0')).toUpper()), row, 1);
        grid->addWidget(new BitDiagram(mask.mask, channelColour(mask.channel), m_report.bitsPerPixel), row, 2);
        // French uses the singular for 0 as well as for 1, so an empty mask reads "0 bit".
        grid->addWidget(new QLabel((mask.width > 1 ? tr("%1 bits") : tr("%1 bit")).arg(mask.width)), row, 3);
        // A negative offset marks a mask that is implied rather than stored in the file, so there
        // is no position to show.
        grid->addWidget(new QLabel(mask.offset < 0 ? tr("implicite") : offsetText(mask.offset)), row, 4);
        auto *remark = new QLabel(remarks.join(tr(" ; ")));
        if (!remarks.isEmpty())
            remark->setStyleSheet("color: #b00000");
        grid->addWidget(remark, row, 5);
    }
    // The row after the last one used takes the spare height, which keeps the masks together at
    // the top.
    grid->setRowStretch(grid->rowCount(), 1);
    grid->setColumnStretch(headers.size() - 1, 1);
    m_masks->setWidget(page);
}

void InspectorWindow::fillPalette()
{
    const HeaderReport::Palette &palette = m_report.palette;
    // Cleared before the test below, so that a file without a palette does not keep the previous
    // file's colours.
    m_palette->clear();
    if (!m_report.hasPalette) {
        m_paletteCounts->setText(tr("Aucune palette : les pixels de %1 bits stockent leurs couleurs.")
                                     .arg(m_report.bitsPerPixel));
        return;
    }
    m_paletteCounts->setText(
        tr("Entrées de %1 octets à la position %2. Déclarées : %3 ; présentes avant les pixels : %4 ; "
           "utilisées par les pixels de %5 bits : %6. Les entrées inutilisées sont grisées.")
            .arg(palette.entrySize)
            .arg(offsetText(palette.offset))
            .arg(palette.declared)
            .arg(palette.present)
            .arg(m_report.bitsPerPixel)
            .arg(palette.used));
    // One item a colour: the list lays them out in one pass.
    m_palette->setUpdatesEnabled(false);
    for (int index = 0; index < palette.colours.size(); ++index) {
        const QRgb colour = palette.colours.at(index);
        // The mask drops the alpha byte, so 0xFF1F77B4 is named "#1f77b4".
        const QString name = QString::asprintf("#%06x", colour & 0xFFFFFF);
        auto *item = new QListWidgetItem(swatch(QColor(colour | 0xFF000000u), 24), QString::number(index));
        // Pixels reach only the first `used` entries: with 20 colours and 16 used, items 16 to 19
        // are disabled, which greys them.
        if (index >= palette.used) {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setToolTip(tr("%1 : %2, inutilisée").arg(index).arg(name));
        } else {
            item->setToolTip(tr("%1 : %2").arg(index).arg(name));
        }
        m_palette->addItem(item);
    }
    m_palette->setUpdatesEnabled(true);
}

void InspectorWindow::fillColourSpace()
{
    using Kind = HeaderReport::ColourSpace::Kind;
    const HeaderReport::ColourSpace &space = m_report.colourSpace;
    auto *page = new QWidget;
    auto *form = new QFormLayout;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(form);
    pageLayout->addStretch();
    form->addRow(tr("Espace :"), wrappedLabel(colourSpaceName(space.kind)));
    // A type of 0 is shown only for the calibrated kind, where it is a real value; elsewhere it
    // means there is nothing to show.
    if (space.type != 0 || space.kind == Kind::Calibrated)
        form->addRow(tr("Type :"), plainLabel(typeCharacters(space.type)));
    if (space.kind == Kind::Calibrated) {
        auto *values = new QWidget;
        auto *grid = new QGridLayout(values);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(16);
        const QStringList axes = {"X", "Y", "Z", tr("gamma")};
        const QStringList channels = {tr("rouge"), tr("vert"), tr("bleu")};
        for (int column = 0; column < axes.size(); ++column)
            grid->addWidget(new QLabel(axes.at(column)), 0, column + 1, Qt::AlignRight);
        for (int channel = 0; channel < 3; ++channel) {
            grid->addWidget(new QLabel(channels.at(channel)), channel + 1, 0);
            for (int column = 0; column < 4; ++column) {
                // Columns 0 to 2 are the channel's X, Y and Z, and column 3 is its gamma, in the
                // order of `axes`.
                const double value = column < 3 ? space.endpoints[channel][column] : space.gammas[channel];
                grid->addWidget(new QLabel(QString::number(value, 'f', 4)), channel + 1, column + 1, Qt::AlignRight);
            }
        }
        // Column 0 holds the channel names and 1 to 4 the values; the empty column 5 takes the
        // spare width so that the numbers stay close together.
        grid->setColumnStretch(5, 1);
        form->addRow(tr("Extrémités (CIE XYZ) et gammas :"), values);
    }
    if (space.kind == Kind::Embedded) {
        form->addRow(tr("Profil :"), plainLabel(tr("%1 octets à la position %2")
                                                    .arg(space.profileSize)
                                                    .arg(offsetText(space.profileOffset))));
        form->addRow(tr("Description :"),
                     wrappedLabel(space.profileValid
                                      ? space.profileDescription
                                      : tr("illisible : les couleurs sont prises telles quelles")));
    }
    if (space.kind == Kind::Linked)
        form->addRow(tr("Fichier nommé :"),
                     wrappedLabel(tr("%1 (jamais ouvert)").arg(space.linkedFileName)));
    if (space.intent != 0)
        form->addRow(tr("Rendu :"), new QLabel(intentName(space.intent)));
    m_colourSpace->setWidget(page);
}

void InspectorWindow::fillAnomalies()
{
    m_anomalies->clear();
    // One mark per row of the fields table, gathered first and painted afterwards, so that several
    // anomalies on one field still paint it once.
    QVector<bool> faulty(m_fields->rowCount(), false);
    for (const HeaderReport::Anomaly &anomaly : std::as_const(m_report.anomalies)) {
        auto *item = new QListWidgetItem(anomaly.sentence, m_anomalies);
        item->setToolTip(anomaly.code);
        // Anomalies without a field, or with an index past the table, are still listed but colour
        // no row.
        if (anomaly.field >= 0 && anomaly.field < faulty.size())
            faulty[anomaly.field] = true;
    }
    if (m_report.anomalies.isEmpty()) {
        auto *none = new QListWidgetItem(tr("Aucune anomalie."), m_anomalies);
        // Enabled but not selectable: the line reads normally and cannot be chosen as if it were
        // an anomaly.
        none->setFlags(Qt::ItemIsEnabled);
    }
    // Rows without a fault get an empty brush, which removes the red left by an earlier call; this
    // matters after showStreamChecked, which reuses the table's items.
    for (int row = 0; row < faulty.size(); ++row)
        setRowBackground(m_fields, row, faulty.at(row) ? QBrush(faultBackground) : QBrush());
}
