#include "app/Placeholders.h"

#include "app/look/Look.h"
#include "bottle-pages/InstallSheet.h"
#include "bottle-pages/NewBottleSheet.h"
#include "bottle-pages/OptimizeSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "steam/views/Tones.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace davlo {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QFont boldFont(TextStyle style)
{
    QFont font = scaledFont(style);
    font.setBold(true);
    return font;
}

// A page with a title and one line under it.
QWidget* simplePage(const QString& title, const QString& line, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(6);
    auto* heading = plainLabel(title, page);
    heading->setFont(boldFont(TextStyle::largeTitle));
    column->addWidget(heading);
    auto* under = plainLabel(line, page);
    QPalette palette = under->palette();
    palette.setColor(QPalette::WindowText, secondaryText(page->palette()));
    under->setPalette(palette);
    column->addWidget(under);
    column->addStretch(1);
    return page;
}

// Dims the window and offers to skip.
class TourStandIn : public QWidget
{
public:
    TourStandIn(std::function<void()> finish, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("tutorialOverlay"));
        auto* outer = new QVBoxLayout(this);
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("tutorialPanel"));
        panel->setAutoFillBackground(true);
        panel->setFixedWidth(360);
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(20, 20, 20, 20);
        auto* heading = plainLabel(QStringLiteral("DAVLO"), panel);
        heading->setFont(boldFont(TextStyle::title2));
        column->addWidget(heading);
        column->addWidget(plainLabel(L10n::tr(QStringLiteral("Install and run Windows games and apps on your Mac.")), panel));
        auto* skip = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Skip"))), panel);
        skip->setObjectName(QStringLiteral("tutorialSkip"));
        QObject::connect(skip, &QPushButton::clicked, this, [finish] {
            if (finish)
                finish();
        });
        column->addWidget(skip, 0, Qt::AlignRight);
        outer->addWidget(panel, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
    }
};

} // namespace

QWidget* makeBrandMark(QWidget* parent)
{
    auto* mark = new QLabel(QStringLiteral("DAVLO"), parent);
    mark->setObjectName(QStringLiteral("brandMark"));
    mark->setTextFormat(Qt::PlainText);
    QFont font = mark->font();
    font.setPixelSize(24);
    font.setWeight(QFont::Black);
    font.setStretch(QFont::Expanded);
    mark->setFont(font);
    mark->setAccessibleName(L10n::tr(QStringLiteral("DAVLO")));
    return mark;
}

QWidget* makeGamesPage(InstallerModel&, BottleStore&, const Services&, std::function<void()>, QWidget* parent)
{
    auto* page = simplePage(L10n::tr(QStringLiteral("section.games")),
                            QStringLiteral("Your Steam games will be listed here."), parent);
    page->setObjectName(QStringLiteral("gamesPage"));
    return page;
}

QWidget* makeBottlePage(BottleStore&, const Bottle& bottle, const Services&, std::function<void()>, QWidget* parent)
{
    auto* page = simplePage(bottle.name(), bottle.url(), parent);
    page->setObjectName(QStringLiteral("bottlePage"));
    page->setProperty("bottleID", bottle.id());
    return page;
}

QWidget* makeUpdateButton(QWidget* parent)
{
    auto* button = new QWidget(parent);
    button->setObjectName(QStringLiteral("updateButton"));
    button->hide();
    return button;
}

void startUpdateChecks() {}

QWidget* makeTutorialOverlay(const std::optional<QString>&, std::function<void()> finish, QWidget* parent)
{
    return new TourStandIn(std::move(finish), parent);
}

QDialog* makeNewBottleSheet(BottleStore& store, std::function<void(const Bottle&)> onCreated, QWidget* parent)
{
    return new NewBottleSheet(store, std::move(onCreated), parent);
}

QDialog* makeOptimizeSheet(BottleStore& store, QWidget* parent)
{
    return new OptimizeSheet(store, parent);
}

QDialog* makeInstallSheet(BottleStore& store, const std::optional<QString>& bottleID,
                          const std::optional<QString>& file, QWidget* parent)
{
    return new InstallSheet(store, bottleID, file, parent);
}

QWidget* makeSettingsWindow()
{
    auto* window = simplePage(L10n::tr(QStringLiteral("Settings")), QStringLiteral("Settings come with a later build."), nullptr);
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(L10n::tr(QStringLiteral("Settings")));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(480, 360);
    return window;
}

} // namespace davlo
