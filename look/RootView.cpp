#include "look/RootView.h"

#include "look/AppSettings.h"
#include "look/Look.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace davlo {

RootView::RootView(ContentFactory factory, QWidget* parent)
    : QWidget(parent), m_makeContent(std::move(factory)), m_layout(new QVBoxLayout(this))
{
    installApplicationLook();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (AppSettings* settings = AppSettings::shared())
        connect(settings, &AppSettings::changed, this, &RootView::settingChanged);
    // Sheets and alerts are windows of their own: they inherit no font unless told to.
    qApp->installEventFilter(this);
    m_textScale = storedTextScale();
    // Before the content exists: views that read a colour while they are built must see the
    // stored appearance, not the one the application started with.
    applyStoredAppearance();
    makeContent();
}

RootView::~RootView()
{
    qApp->removeEventFilter(this);
}

double RootView::storedTextScale()
{
    const AppSettings* settings = AppSettings::shared();
    return settings ? settings->defaults().doubleValue(QStringLiteral("textScale"), 1.0) : 1.0;
}

void RootView::makeContent()
{
    setFont(scaledFont(TextStyle::body));
    m_content = m_makeContent ? m_makeContent() : new QWidget;
    m_layout->addWidget(m_content);
}

void RootView::settingChanged(const QString& key)
{
    if (key == QLatin1String("appearance")) {
        applyStoredAppearance();
    } else if (key == QLatin1String("textScale")) {
        // The same size written again, or in another form, rebuilds nothing.
        if (storedTextScale() != m_textScale)
            rebuild();
    }
}

bool RootView::belongsToWindow(const QWidget* widget) const
{
    const QWidget* parent = widget->parentWidget();
    return parent && (parent == this || isAncestorOf(parent) || parent == window());
}

void RootView::rebuild()
{
    m_textScale = storedTextScale();
    // Sheets and alerts of the window (its modal windows) go with the content they belong to.
    // Later, not now: the change may come from a control inside them.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window() && top->windowModality() != Qt::NonModal && belongsToWindow(top)) {
            top->hide();
            top->deleteLater();
        }
    }
    if (QWidget* old = m_content) {
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    makeContent();
    emit contentRebuilt(m_content);
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget != window() && belongsToWindow(widget)) {
            widget->setAttribute(Qt::WA_WindowPropagation);
            // Takes the window's font unless the sheet chose one of its own.
            if (!widget->testAttribute(Qt::WA_SetFont))
                widget->setFont(QFont());
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace davlo
