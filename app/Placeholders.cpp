#include "app/Placeholders.h"

#include "app/look/Look.h"
#include "app/look/SpinningD.h"
#include "bottle-pages/BottlePage.h"
#include "steam/views/GameLibraryView.h"
#include "bottle-pages/InstallSheet.h"
#include "bottle-pages/NewBottleSheet.h"
#include "bottle-pages/OptimizeSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace davlo {


QWidget* makeBrandMark(QWidget* parent)
{
    // The turning "D" and the still "AVLO" beside it, read as one name.
    auto* mark = new QWidget(parent);
    mark->setObjectName(QStringLiteral("brandMark"));
    mark->setAccessibleName(QStringLiteral("DAVLO"));
    auto* row = new QHBoxLayout(mark);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(new SpinningD(mark));
    auto* rest = new QLabel(QStringLiteral("AVLO"), mark);
    rest->setTextFormat(Qt::PlainText);
    QFont font = scaledFont(TextStyle::title);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::PercentageSpacing, 110);
    rest->setFont(font);
    row->addWidget(rest);
    row->addStretch(1);
    return mark;
}

QWidget* makeGamesPage(InstallerModel& model, BottleStore& store, const Services& services,
                       std::function<void()> openManagement, QWidget* parent)
{
    auto* page = new GameLibraryView(model, store, services, std::move(openManagement), parent);
    page->setObjectName(QStringLiteral("gamesPage"));
    return page;
}

QWidget* makeBottlePage(BottleStore& store, const Bottle& bottle, const Services& services, std::function<void()>,
                        QWidget* parent)
{
    auto* page = new BottlePage(store, bottle, services, parent);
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
