#include "app/Placeholders.h"

#include "app/look/Look.h"
#include "bottle-pages/InstallSheet.h"
#include "bottle-pages/NewBottleSheet.h"
#include "bottle-pages/OptimizeSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "steam/views/Tones.h"

#include <QLabel>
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
    palette.setColor(QPalette::WindowText, secondaryTextColor(page->palette()));
    under->setPalette(palette);
    column->addWidget(under);
    column->addStretch(1);
    return page;
}

} // namespace

QWidget* makeGamesPage(InstallerModel&, BottleStore&, const Services&, std::function<void()>, QWidget* parent)
{
    auto* page = simplePage(L10n::tr(QStringLiteral("section.games")),
                            QStringLiteral("Your Steam games will be listed here."), parent);
    page->setObjectName(QStringLiteral("gamesPage"));
    return page;
}

QWidget* makeBottlePage(BottleStore&, const Bottle& bottle, const Services&, std::function<void()>,
                        QWidget* parent)
{
    auto* page = simplePage(bottle.name(), bottle.url(), parent);
    page->setObjectName(QStringLiteral("bottlePage"));
    page->setProperty("bottleID", bottle.id());
    return page;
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

} // namespace davlo
