/*
 * Builds two placeholder pages: one with a symbol, two texts and an optional button, the other
 * with a spinner over a label. Stretches above and below each column keep its content in the
 * middle. On the first page the constructor, addAction() and a palette change all end in
 * applyColors(), the one place that picks its colours.
 */
#include "steam/views/ContentStates.h"

#include "look/BusySpinner.h"
#include "look/Look.h"
#include "look/ViewColors.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace davlo {
namespace {
constexpr int kSymbolSize = 44;
}

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& description,
                               QWidget* parent)
    : QWidget(parent), m_symbol(symbol)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch();
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignHCenter);
    setSymbolName(m_icon, symbol);
    column->addWidget(m_icon);
    column->addSpacing(4);
    m_title = new QLabel(title, this);
    // Plain text, so a title that holds markup shows as written instead of being read as rich
    // text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    QFont titleFont = scaledFont(TextStyle::title2);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    column->addWidget(m_title);
    m_description = new QLabel(description, this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setWordWrap(true);
    m_description->setFont(scaledFont(TextStyle::body));
    column->addWidget(m_description);
    column->addStretch();
    applyColors();
}

QPushButton* EmptyStateView::addAction(const QString& title, std::function<void()> action)
{
    m_button = new QPushButton(escapeMnemonic(title), this);
    m_button->setObjectName(QStringLiteral("emptyStateAction"));
    // The font is set first because the minimum size below is measured from the size hint it
    // produces.
    m_button->setFont(scaledFont(TextStyle::body));
    m_button->setCursor(Qt::PointingHandCursor);
    // Prominent: more room around the title than a plain button.
    m_button->setMinimumSize(m_button->sizeHint() + QSize(24, 8));
    // Calling an empty std::function throws, so a button made without an action does nothing when
    // clicked.
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Both go in front of the closing stretch. The constructor left six items, so the gap goes in
    // at index 5, the count becomes 7 and the button lands at 6, with the stretch still last.
    column->insertSpacing(column->count() - 1, 8);
    column->insertWidget(column->count() - 1, m_button, 0, Qt::AlignHCenter);
    applyColors();
    return m_button;
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QString EmptyStateView::description() const
{
    return m_description->text();
}

void EmptyStateView::setDescription(const QString& description)
{
    m_description->setText(description);
}

void EmptyStateView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void EmptyStateView::applyColors()
{
    const QColor secondary = secondaryTextColor(palette());
    // The pixmap has its colour and pixel ratio baked in, so it is made anew here instead of being
    // recoloured.
    m_icon->setPixmap(symbolPixmap(m_symbol, kSymbolSize, secondary, devicePixelRatioF()));
    QPalette text = m_description->palette();
    text.setColor(QPalette::WindowText, secondary);
    m_description->setPalette(text);
    // The constructor gets here before addAction() can have made a button.
    if (m_button) {
        // The prominent style: the accent behind the title.
        QPalette prominent = m_button->palette();
        prominent.setColor(QPalette::Button, fennowAccent(palette()));
        prominent.setColor(QPalette::ButtonText, onFennowAccent());
        m_button->setPalette(prominent);
    }
}

BusyStateView::BusyStateView(const QString& label, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch();
    auto* spinner = new BusySpinner(22, this);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    m_label = new QLabel(label, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setFont(scaledFont(TextStyle::body));
    column->addWidget(m_label);
    column->addStretch();
}

QString BusyStateView::label() const
{
    return m_label->text();
}

} // namespace davlo
