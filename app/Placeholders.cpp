#include "app/Placeholders.h"

#include "app/look/Look.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "steam/views/Tones.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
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
    palette.setColor(QPalette::WindowText, secondaryTextColor(page->palette()));
    under->setPalette(palette);
    column->addWidget(under);
    column->addStretch(1);
    return page;
}

QDialog* simpleSheet(const QString& objectName, const QString& title, const QString& line, QWidget* parent)
{
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(objectName);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(title);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* heading = plainLabel(title, sheet);
    heading->setFont(boldFont(TextStyle::title2));
    column->addWidget(heading);
    column->addWidget(plainLabel(line, sheet));
    auto* buttons = new QDialogButtonBox(sheet);
    buttons->addButton(escapeMnemonic(L10n::tr(QStringLiteral("Close"))), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    column->addWidget(buttons);
    sheet->setFixedWidth(460);
    return sheet;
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

QDialog* makeNewBottleSheet(BottleStore&, std::function<void(const Bottle&)>, QWidget* parent)
{
    return simpleSheet(QStringLiteral("NewBottleSheet"), L10n::tr(QStringLiteral("New Bottle")),
                       QStringLiteral("Making bottles from here comes with a later build."), parent);
}

QDialog* makeOptimizeSheet(BottleStore&, QWidget* parent)
{
    return simpleSheet(QStringLiteral("OptimizeSheet"), L10n::tr(QStringLiteral("Optimize")),
                       QStringLiteral("Optimising every bottle from here comes with a later build."), parent);
}

QDialog* makeInstallSheet(BottleStore& store, const std::optional<QString>& bottleID,
                          const std::optional<QString>& file, QWidget* parent)
{
    QString bottleName;
    for (const Bottle& bottle : store.bottles())
        if (bottleID && bottle.id() == *bottleID)
            bottleName = bottle.name();
    auto* sheet =
        simpleSheet(QStringLiteral("InstallSheet"), L10n::tr(QStringLiteral("Install Software")),
                    (file ? QFileInfo(*file).fileName() : L10n::tr(QStringLiteral("No installer selected"))) +
                        (bottleName.isEmpty() ? QString() : QStringLiteral(" \u2192 ") + bottleName),
                    parent);
    sheet->setProperty("bottleID", bottleID.value_or(QString()));
    sheet->setProperty("file", file.value_or(QString()));
    return sheet;
}

} // namespace davlo
