/*
 * Lets the user pick a Windows program, by dialog or by drop, and a bottle, then hands both to the
 * store to run. Each change of file or bottle ends in refresh(), which derives the label, the note
 * and the Install button from the current state. The choice of bottle is kept by id rather than by
 * position, so it survives the refill that follows each change in the store. Drag events steer the
 * highlight and the acceptance; the dropped file itself arrives through a callback into
 * setDroppedFile().
 */
#include "bottle-pages/InstallSheet.h"

#include "bottle-pages/ElidedLabel.h"
#include "bottle-pages/SheetParts.h"
#include "bottle-pages/WindowsInstallerDrop.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/Look.h"
#include "look/Picker.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace davlo {
namespace {

// A dashed accent outline inset from the sheet's edges; it never takes a click or a drop.
class DropHighlight : public QWidget
{
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dropHighlight"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dash lengths count in line widths: 3 x 2 = 6 drawn, 6 left out.
        QPen pen(fennowAccent(palette()), 2);
        pen.setDashPattern({3, 3});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The line lies inside the shape, which is inset by 6.
        painter.drawRoundedRect(QRectF(rect()).adjusted(7, 7, -7, -7), 11, 11);
    }
};

// One local file among the URLs is enough here. Whether it is an installer is decided only at the
// drop, so a drag can be accepted and still change nothing.
bool carriesFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

InstallSheet::InstallSheet(BottleStore& store, const std::optional<QString>& bottleID,
                           const std::optional<QString>& file, QWidget* parent)
    : SheetDialog(460, 20, 14, parent), m_store(&store), m_bottleID(bottleID), m_file(file)
{
    setObjectName(QStringLiteral("InstallSheet"));
    QVBoxLayout* layout = body();
    const QString title = L10n::tr(QStringLiteral("Install Software"));
    setWindowTitle(title);
    setAcceptDrops(true);
    layout->addWidget(sheetHeading(title, this));

    auto* installerRow = new QHBoxLayout;
    m_fileLabel = new ElidedLabel(QString(), this);
    m_fileLabel->setObjectName(QStringLiteral("installerName"));
    m_fileLabel->setElideMode(Qt::ElideMiddle);
    m_fileLabel->setFont(scaledFont(TextStyle::body));
    installerRow->addWidget(m_fileLabel, 1);
    m_choose = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Choose Installer…"))), this);
    // An auto-default button would become the default while it has the focus; without this, Return
    // there would no longer mean Install.
    m_choose->setAutoDefault(false);
    installerRow->addWidget(m_choose);
    layout->addLayout(installerRow);

    layout->addWidget(new TonedLabel(L10n::tr(QStringLiteral("Or drag a .exe or .msi onto this window.")),
                                     TextStyle::caption, secondaryTone, this));

    auto* pickerRow = new QHBoxLayout;
    auto* pickerLabel = new QLabel(L10n::tr(QStringLiteral("Install into bottle")), this);
    pickerLabel->setTextFormat(Qt::PlainText);
    pickerLabel->setFont(scaledFont(TextStyle::body));
    pickerRow->addWidget(pickerLabel);
    m_picker = new Picker(this);
    m_picker->setObjectName(QStringLiteral("bottlePicker"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Keeps the picker at least twelve characters wide, also while it has no items to adjust to.
    m_picker->setMinimumContentsLength(12);
    pickerLabel->setBuddy(m_picker);
    pickerRow->addWidget(m_picker, 1);
    layout->addLayout(pickerRow);

    m_noBottles =
        new TonedLabel(L10n::tr(QStringLiteral("No bottles yet. Set up Steam or make a new bottle first.")),
                       TextStyle::caption, secondaryTone, this);
    m_noBottles->setObjectName(QStringLiteral("noBottles"));
    layout->addWidget(m_noBottles);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), this);
    m_cancel->setAutoDefault(false);
    m_install = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Install"))), this);
    m_install->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_install);
    addFooter(buttons);

    // Lies in no layout, so its geometry is set by hand, when it is shown and when the sheet is
    // resized.
    m_highlight = new DropHighlight(this);
    m_highlight->hide();

    connect(m_choose, &QPushButton::clicked, this, &InstallSheet::chooseInstaller);
    // activated comes only from the user's own choice, not from setCurrentIndex(), so refilling
    // the list cannot overwrite the chosen id.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_bottleID = m_picker->itemData(index).toString();
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_install, &QPushButton::clicked, this, &InstallSheet::installSelected);
    connect(&store, &BottleStore::bottlesChanged, this, &InstallSheet::fillBottles);

    // The bottle given by the window wins over the first one.
    if (!m_bottleID && !store.bottles().isEmpty())
        m_bottleID = store.bottles().constFirst().id();
    // Also runs the first refresh(), which gives the label, the note and the Install button their
    // starting state.
    fillBottles();
}

QWidget* InstallSheet::noBottlesNote() const
{
    return m_noBottles;
}

void InstallSheet::fillBottles()
{
    if (!m_store)
        return;
    // Clearing and refilling shift the current index along the way; the blocker keeps those
    // passing states from the picker's listeners.
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    int chosen = -1;
    for (const Bottle& bottle : m_store->bottles()) {
        // The count before adding is the index the item will get: with A and B listed and B
        // chosen, one item is present at B, so chosen becomes 1.
        if (m_bottleID && bottle.id() == *m_bottleID)
            chosen = m_picker->count();
        m_picker->addItem(bottle.name(), bottle.id());
    }
    // A chosen bottle that has gone stays chosen, shown as no item; Install then only closes.
    m_picker->setCurrentIndex(chosen);
    refresh();
}

void InstallSheet::refresh()
{
    if (m_file) {
        m_fileLabel->setText(QFileInfo(*m_file).fileName());
        m_fileLabel->setForegroundRole(QPalette::WindowText);
    } else {
        m_fileLabel->setText(L10n::tr(QStringLiteral("No installer selected")));
        m_fileLabel->setForegroundRole(QPalette::PlaceholderText);
    }
    m_noBottles->setVisible(m_store && m_store->bottles().isEmpty());
    // Asks only that a file and an id are set; whether the bottle still exists is looked up in
    // installSelected().
    m_install->setEnabled(m_file && m_bottleID);
}

void InstallSheet::chooseInstaller()
{
    if (!m_store)
        return;
    const std::optional<QString> chosen =
        m_store->chooseWindowsProgram(std::nullopt, QStringLiteral("Choose a Windows program or installer"));
    // Leaving without a choice keeps the file picked or dropped earlier.
    if (!chosen)
        return;
    m_file = chosen;
    refresh();
}

void InstallSheet::setDroppedFile(const QString& file)
{
    m_file = file;
    refresh();
}

void InstallSheet::installSelected()
{
    // Local copies, so that nothing after accept() has to read the members of a closed sheet; the
    // guarded pointer also turns null if the store is destroyed meanwhile.
    const QPointer<BottleStore> store = m_store;
    const std::optional<QString> file = m_file;
    std::optional<Bottle> target;
    // The bottle is looked up by id at the time of the click, so the store gets its current entry;
    // if none matches, target stays empty.
    if (store && file && m_bottleID)
        for (const Bottle& bottle : store->bottles())
            if (bottle.id() == *m_bottleID) {
                target = bottle;
                break;
            }
    // Closed on every path, before the store acts, so its prompt shows over the window.
    accept();
    if (store && file && target)
        store->runInstaller(*file, *target);
}

void InstallSheet::setDropTargeted(bool targeted)
{
    m_dropTargeted = targeted;
    // Sized and raised before it is shown, so the outline covers the whole sheet and lies above
    // the other widgets.
    m_highlight->setGeometry(rect());
    m_highlight->raise();
    m_highlight->setVisible(targeted);
}

void InstallSheet::dragEnterEvent(QDragEnterEvent* event)
{
    if (!carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // Qt sends the later move, leave and drop events only to a widget that accepted the enter
    // event.
    event->acceptProposedAction();
    setDropTargeted(true);
}

void InstallSheet::dragMoveEvent(QDragMoveEvent* event)
{
    if (carriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void InstallSheet::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    SheetDialog::dragLeaveEvent(event);
}

void InstallSheet::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight has to be taken down here as well.
    setDropTargeted(false);
    // Anything but an installer as the first file changes nothing.
    if (WindowsInstallerDrop::loadInstallerURL(event->mimeData(), this,
                                               [this](const QString& file) { setDroppedFile(file); }))
        event->acceptProposedAction();
    else
        event->ignore();
}

void InstallSheet::resizeEvent(QResizeEvent* event)
{
    SheetDialog::resizeEvent(event);
    m_highlight->setGeometry(rect());
}

} // namespace davlo
